#pragma once

#include "tools/editorhost/AudioThread.h"
#include "tools/editorhost/ParameterRecorder.h"
#include "tools/editorhost/XDesktop.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Hosts the built VST3 module with its editor in a real window, as a host application does: JUCE's
// VST3 hosting loads the bundle, an optional audio thread plays a test signal through it, and the
// editor sits at a known place in a top-level window of its own (no window manager is assumed, so a
// window appears where it is put). The hosted editor is an X child window of the plug-in's own
// (XEmbed), so its pixels come from the X server, never from a component snapshot.
//
// Use it on the message thread of a program that holds a juce::ScopedJuceInitialiser_GUI, with
// DISPLAY naming an X server (tools/with-xvfb.sh gives a private one). Input positions are
// editor-local; they are turned into screen positions from the window's place on the screen.
class EditorHost
{
public:
    struct Options
    {
        juce::String bundle = defaultBundle();
        double sampleRate = 48000.0;
        int blockSize = 512;
        bool mono = false;                            // main input and output mono (else stereo)
        juce::Point<int> windowPosition { 40, 40 };   // top-left of the editor on the screen
    };

    static juce::String defaultBundle();              // the bundle this build made

    EditorHost();
    explicit EditorHost (Options options);
    ~EditorHost();

    bool isLoaded() const                           { return instance != nullptr; }
    const juce::String& loadError() const           { return error; }
    juce::AudioPluginInstance& plugin()             { return *instance; }
    const Options& options() const                  { return settings; }

    // Audio on a thread of its own, at the pace of real time, while the message thread runs the window.
    void startAudio (AudioThread::Signal signal = {});
    void stopAudio();
    juce::int64 audioBlocks() const;

    // State, as a host saves and restores it. restoreState takes a host state or the plug-in's own
    // block (a preset file holds one); false when the bytes are neither.
    juce::MemoryBlock hostState();
    bool restoreState (const juce::MemoryBlock& hostStateOrPluginBlock);
    juce::MemoryBlock pluginBlock();                   // the plug-in's own block inside the host state
    std::unique_ptr<juce::XmlElement> pluginXml();     // its XML; null if it cannot be found
    juce::StringPairArray extras();                    // its EXTRA entries, id -> value

    // Parameters from the host side. A key is the plug-in's parameter id ("hx_w37_soul_btn"), the
    // VST3 id as a number, or the parameter's name ("Soul").
    juce::AudioProcessorParameter* parameter (const juce::String& key);
    int parameterIndex (const juce::String& key);     // -1 when there is none
    bool setParameter (const juce::String& key, float normalised);   // as host automation does
    float parameterValue (const juce::String& key);   // normalised; NaN when there is none
    ParameterRecorder& recorder()                   { return *parameterLog; }

    // The editor in its window. openEditor waits until the plug-in's window shows on the screen (its
    // X window viewable and its pixels not one flat colour); false when it did not within the time.
    // showEditor only creates the editor and its window, without waiting (false when the plug-in gave
    // no editor); pluginWindow is the plug-in's own X window once it is viewable (else 0).
    bool openEditor (int timeoutMs = 10000);
    bool showEditor();
    XDesktop::WindowId pluginWindow() const             { return findPluginWindow(); }
    void closeEditor();
    bool isEditorOpen() const                       { return editorComponent != nullptr; }
    juce::AudioProcessorEditor* editor()            { return editorComponent.get(); }
    juce::Rectangle<int> editorScreenBounds() const;   // the host-side editor on the screen
    juce::Rectangle<int> pluginWindowBounds() const;   // the plug-in's own X window on the screen
    XDesktop::WindowId windowId() const;               // the top-level window holding the editor

    // Asks for a size as a host does when its window is resized: the editor's view constrains it and
    // the window follows. Returns the editor's bounds once the size has settled.
    juce::Rectangle<int> requestEditorSize (int width, int height, int settleMs = 150);

    // Input through the X server, at editor-local positions.
    juce::Point<int> toScreen (juce::Point<int> local) const;
    bool moveTo (juce::Point<int> local);
    bool click (juce::Point<int> local, int button = 1);
    bool drag (juce::Point<int> from, juce::Point<int> to, int steps = 10, juce::ModifierKeys modifiers = {},
               int holdMs = 0);
    bool keyDown (juce::ModifierKeys modifiers);
    bool keyUp (juce::ModifierKeys modifiers);

    // The editor's screen area as an image, also written to `png` when one is given.
    juce::Image screenshot (const juce::File& png = {}) const;

    static void pump (int milliseconds)             { XDesktop::pump (milliseconds); }
    static bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        return XDesktop::waitUntil (condition, timeoutMs);
    }

private:
    class Window;

    XDesktop::WindowId findPluginWindow() const;

    Options settings;
    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<ParameterRecorder> parameterLog;
    std::unique_ptr<AudioThread> audio;
    std::unique_ptr<juce::AudioProcessorEditor> editorComponent;
    std::unique_ptr<Window> window;
};

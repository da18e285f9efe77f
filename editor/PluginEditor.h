#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "controls/ButtonLAF.h"
#include "controls/PrescaledImage.h"
#include "editor/PicturePrefetch.h"
#include "editor/VersionWindowGui.h"
#include "editor/W37GUI.h"

#include <functional>
#include <memory>

class PluginProcessor;

// The plug-in's window: the main panel, the window's size rules (a fixed aspect ratio that follows the
// full or compact layout, limits from the displays, the width stored in the state), the switch between
// the two layouts behind the panel's cover fade, the options button with its menu, the user guides and
// the About overlay, and the panel's controls brought back in line after a preset load.
// Message thread only.
class PluginEditor : public juce::AudioProcessorEditor,
                     public juce::Button::Listener,
                     public juce::Slider::Listener,
                     public juce::MultiTimer
{
public:
    explicit PluginEditor (PluginProcessor&);
    ~PluginEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;
    int getControlParameterIndex (juce::Component&) override;

    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override {}
    void timerCallback (int timerID) override;

    // Window size from the state (stored width, compact view) and the size rules.
    void restoreSizeFromState();
    void applyWindowSize();

    // At full cover of a compact-view switch: the window takes the new layout's height.
    void applyCompactMode();

    // "Set Default Size": the size written into the Default preset.
    void saveDefaultSize (float width, float height);

    void setAboutVisible (bool hidden);
    void placeOverlay (int y, int w, int h, juce::Component&);

    // The options menu as it is shown, and what a choice does (0: dismissed, nothing).
    juce::PopupMenu buildOptionsMenu() const;
    void handleOptionsMenuResult (int result);

    void openUserGuide (const juce::File&);
    void showMissingFileWarning();
    void showAboutOverlay();

    static constexpr int aboutAndHissTimer = 7;   // 30 ms

    // The user guides' file names after "W37 Tavik User Guide-", in menu order, and their menu ids.
    static constexpr int userGuideIds[] = { 4, 6, 8, 11, 13, 15 };

    //==============================================================================
    // The processor as this plug-in's own type, beside the framework's reference to the same object.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow-field")
    PluginProcessor& processor;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    W37GUI mainPanel;
    juce::PopupMenu optionsMenu;
    bool optionsMenuShown = false;   // from the options button's click until the menu's result
    LAFs::ButtonLAF optionsButtonLAF { 9, false, true };
    juce::ToggleButton optionsButton;
    PrescaledImage scaledBackground;   // the panel's background at the window's size
    juce::Image aboutBackdrop;
    juce::Colour veilColour { 0xff232323 };
    VersionWindowGui aboutBox;
    juce::StringArray userGuidePaths;

    // What the editor asks of the platform, replaceable in tests: the area of all displays (their user
    // areas' bounding box), opening a document with its default application (false when it could not be
    // handed over), the missing-file warning and showing the options menu.
    std::function<juce::Rectangle<int>()> displayArea;
    std::function<bool (const juce::File&)> openDocument;
    std::function<void()> missingFileWarning;
    std::function<void (juce::PopupMenu&, std::function<void (int)>)> showOptionsMenu;

    // Once the editor is on the screen, the pictures its first paint will draw are decoded ahead,
    // in parallel; destroyed first, it waits for the decodes under way.
    std::unique_ptr<PicturePrefetch> prefetch;

private:
    juce::Point<int> sizeLimit() const;
    void startPrefetchOnceShown();
    void buildUserGuidePaths();
    void resyncAfterPresetLoad();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};

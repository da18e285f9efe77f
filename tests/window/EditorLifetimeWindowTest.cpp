#include "tools/editorhost/EditorHost.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

// The editor's lifetime through the built VST3, as a host drives it: several instances with audio
// running and another thread automating every parameter, their editors opened and closed again and
// again (most before they have even shown), instances released right after their editors; editors
// closed with their options menu, preset list, save dialog or "WARNING" dialog open, in the middle
// of a cover fade or a hover fade, or while Ctrl and Alt hold a stage off; and a second editor asked
// for while one is open.
namespace
{
    constexpr int waitMs = 10000;

    // Editor-local places at 962 x 411 (the full layout a fresh instance opens in).
    const juce::Point<int> optionsButton { 945, 11 }, presetList { 429, 11 }, saveAsButton { 568, 11 },
                           compactToggle { 893, 39 }, thresholdKnob { 145, 160 }, mixKnob { 588, 345 },
                           attackKnob { 53, 150 };

    // From the moment the options menu shows: User Guide, Print Mode, English.
    const juce::StringArray printModeEnglish { "Down", "Down", "Right", "Right", "Return" };

    juce::Array<XDesktop::WindowId> windowsNamed (const juce::String& pattern) { return XDesktop::findWindows (pattern); }
    juce::Array<XDesktop::WindowId> menus()                                 { return windowsNamed ("^menu$"); }

    // A plug-in's top-level windows besides the host's own (menus, dialogs).
    bool noPluginWindowsLeft()
    {
        return menus().isEmpty() && windowsNamed ("^WARNING$").isEmpty() && windowsNamed ("^Save Current Preset$").isEmpty();
    }

    // The peak of channel 0 over the last few blocks, as the audio thread saw them.
    struct OutputLevel
    {
        std::array<std::atomic<float>, 8> peaks {};
        std::atomic<int> next { 0 };

        AudioThread::Signal signal()
        {
            AudioThread::Signal s;
            s.afterBlock = [this] (const juce::AudioBuffer<float>& block)
            {
                peaks[(size_t) (next.fetch_add (1) % (int) peaks.size())] = block.getMagnitude (0, 0, block.getNumSamples());
            };
            return s;
        }

        float recent() const
        {
            float highest = 0.0f;

            for (const auto& p : peaks)
                highest = juce::jmax (highest, p.load());

            return highest;
        }
    };

    //==============================================================================================
    TEST (EditorLifetimeWindow, ManyOpeningsOnSeveralInstancesWhileAudioAndAutomationRunAndInstancesGoRightAfterTheirEditors)
    {
        constexpr int instances = 3, openings = 60, replaceEvery = 10;
        std::vector<std::unique_ptr<EditorHost>> hosts;
        std::vector<std::unique_ptr<std::mutex>> locks;

        const auto makeHost = [] (int i)
        {
            EditorHost::Options options;
            options.windowPosition = { 20 + 30 * i, 20 + 30 * i };
            auto host = std::make_unique<EditorHost> (options);
            EXPECT_TRUE (host->isLoaded()) << host->loadError();
            host->startAudio();
            return host;
        };

        for (int i = 0; i < instances; ++i)
        {
            hosts.push_back (makeHost (i));
            locks.push_back (std::make_unique<std::mutex>());
        }

        // Host automation of every parameter, from a thread of its own.
        std::atomic<bool> automating { true };
        std::atomic<int> changes { 0 };
        std::thread automation ([&]
        {
            juce::Random random (20);

            while (automating.load())
            {
                for (int i = 0; i < instances; ++i)
                {
                    const std::lock_guard<std::mutex> guard (*locks[(size_t) i]);
                    auto& parameters = hosts[(size_t) i]->plugin().getParameters();

                    for (int n = 0; n < 4; ++n)
                    {
                        parameters[random.nextInt (parameters.size())]->setValue (random.nextFloat());
                        ++changes;
                    }
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

        juce::Random random (37);
        int shown = 0, released = 0;

        for (int opening = 0; opening < openings; ++opening)
        {
            SCOPED_TRACE (opening);
            const int i = opening % instances;
            auto& host = *hosts[(size_t) i];

            // Every third editor is left to show on the screen; the others close before they have.
            const bool waitForIt = opening % 3 == 0;
            const bool isShowing = host.openEditor (waitForIt ? waitMs : 0);
            ASSERT_TRUE (host.isEditorOpen());
            shown += isShowing ? 1 : 0;

            if (waitForIt)
            {
                EXPECT_TRUE (isShowing);
            }

            EditorHost::pump (random.nextInt (60));
            host.closeEditor();

            if ((opening + 1) % replaceEvery == 0)
            {
                // The instance goes right after its editor, before any message is handled.
                const std::lock_guard<std::mutex> guard (*locks[(size_t) i]);
                hosts[(size_t) i] = makeHost (i);
                ++released;
            }
        }

        automating = false;
        automation.join();

        EXPECT_GE (shown, openings / 3);
        EXPECT_EQ (released, openings / replaceEvery);
        EXPECT_GT (changes.load(), 1000);
        EXPECT_TRUE (EditorHost::waitUntil (noPluginWindowsLeft, waitMs));

        for (auto& host : hosts)
        {
            // Each instance still plays, saves its state and opens its editor.
            const auto blocks = host->audioBlocks();
            EXPECT_TRUE (EditorHost::waitUntil ([&] { return host->audioBlocks() > blocks + 2; }, waitMs));
            EXPECT_NE (host->pluginXml(), nullptr);
            EXPECT_TRUE (host->openEditor (waitMs));
            host->closeEditor();

            for (int index = 0; index < host->plugin().getParameters().size(); ++index)
            {
                EXPECT_EQ (host->recorder().count (index, ParameterRecorder::Kind::gestureBegin),
                           host->recorder().count (index, ParameterRecorder::Kind::gestureEnd)) << index;
            }
        }
    }

    //==============================================================================================
    // Closing the editor in the middle of something: each case puts the open editor there, the
    // editor is closed, and what it opened must go with it (or, for the independent "WARNING"
    // dialog, close on its own later); the instance then opens a working editor again.
    TEST (EditorLifetimeWindow, ClosingInTheMiddleOfAFadeAMenuAListOrADialogLeavesNothingBehind)
    {
        struct Case
        {
            const char* name;
            std::function<bool (EditorHost&)> arrange;   // false when the moment could not be reached
            juce::String outlives;                        // a window that stays after the close ("" none)
        };

        const auto waitFor = [] (const juce::String& pattern)
        {
            return EditorHost::waitUntil ([pattern] { return ! XDesktop::findWindows (pattern).isEmpty(); }, waitMs);
        };

        const Case cases[] = {
            { "cover fade", [] (EditorHost& h) { const bool ok = h.click (compactToggle); EditorHost::pump (20); return ok; }, {} },
            { "hover fade", [] (EditorHost& h) { const bool ok = h.moveTo (thresholdKnob); EditorHost::pump (60); return ok; }, {} },
            { "slider flash", [] (EditorHost& h) { return h.drag (attackKnob, attackKnob.translated (0, -40), 4); }, {} },
            { "options menu", [&] (EditorHost& h) { return h.click (optionsButton) && waitFor ("^menu$"); }, {} },
            { "preset list", [&] (EditorHost& h) { return h.click (presetList) && waitFor ("^menu$"); }, {} },
            { "save dialog", [&] (EditorHost& h) { return h.click (saveAsButton) && waitFor ("^Save Current Preset$"); }, {} },
            { "WARNING dialog", [&] (EditorHost& h)
              {
                  return h.click (optionsButton) && waitFor ("^menu$") && XDesktop::pressKeys (printModeEnglish)
                      && waitFor ("^WARNING$");
              }, "^WARNING$" },
        };

        EditorHost host;
        ASSERT_TRUE (host.isLoaded()) << host.loadError();
        host.startAudio();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            ASSERT_TRUE (host.openEditor (waitMs));
            EditorHost::pump (600);   // no double click with an earlier click
            ASSERT_TRUE (c.arrange (host)) << "the moment was not reached";

            host.closeEditor();

            if (c.outlives.isNotEmpty())
            {
                // The dialog is a window of its own; it stays until it is closed, and then goes quietly.
                EXPECT_FALSE (XDesktop::findWindows (c.outlives).isEmpty());

                for (auto window : XDesktop::findWindows (c.outlives))
                    XDesktop::closeWindow (window);
            }

            EXPECT_TRUE (EditorHost::waitUntil (noPluginWindowsLeft, waitMs)) << "a window of the closed editor stayed";
            ASSERT_TRUE (host.openEditor (waitMs)) << "the instance did not open its editor again";
            host.closeEditor();
        }

        EXPECT_NE (host.pluginXml(), nullptr);
    }

    //==============================================================================================
    // Ctrl and Alt held over Mix switch its stage off (the output is the fully wet path, 18 dB down
    // with Makeup at its minimum, instead of the dry input); closing the editor with the keys still
    // held switches it on again.
    TEST (EditorLifetimeWindow, ClosingTheEditorDuringACtrlAltAuditionSwitchesTheStageBackOn)
    {
        EditorHost host;
        ASSERT_TRUE (host.isLoaded()) << host.loadError();
        OutputLevel level;
        host.startAudio (level.signal());
        ASSERT_TRUE (host.setParameter ("hx_w37_mix_sldr", 1.0f));       // 100 % dry
        ASSERT_TRUE (host.setParameter ("hx_w37_cleanout_sldr", 0.0f));    // -18 dB on the wet path
        ASSERT_TRUE (host.openEditor (waitMs));

        const auto dry = [&level] { return level.recent() > 0.2f; };
        const auto wet = [&level] { return level.recent() < 0.1f; };
        ASSERT_TRUE (EditorHost::waitUntil (dry, waitMs)) << "output " << level.recent();

        const auto ctrlAlt = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier);
        ASSERT_TRUE (host.moveTo (mixKnob));
        ASSERT_TRUE (host.keyDown (ctrlAlt));
        EXPECT_TRUE (EditorHost::waitUntil (wet, waitMs)) << "the stage was not auditioned: output " << level.recent();

        host.closeEditor();
        EXPECT_TRUE (EditorHost::waitUntil (dry, waitMs)) << "the stage stayed off: output " << level.recent();
        ASSERT_TRUE (host.keyUp (ctrlAlt));

        // A new editor sees no keys held and leaves the stage on.
        ASSERT_TRUE (host.openEditor (waitMs));
        EditorHost::pump (300);
        EXPECT_TRUE (dry()) << "output " << level.recent();
    }

    //==============================================================================================
    TEST (EditorLifetimeWindow, ASecondEditorOfAnInstanceIsRefusedWhileOneIsOpen)
    {
        EditorHost host;
        ASSERT_TRUE (host.isLoaded()) << host.loadError();
        ASSERT_TRUE (host.openEditor (waitMs));
        const auto bounds = host.editorScreenBounds();

        // A host asking the module for another view gets none; the open editor is untouched.
        std::unique_ptr<juce::AudioProcessorEditor> second (host.plugin().createEditor());
        EXPECT_EQ (second, nullptr);
        EXPECT_EQ (host.plugin().createEditorIfNeeded(), host.editor());
        EditorHost::pump (200);
        EXPECT_EQ (host.editorScreenBounds(), bounds);
        EXPECT_EQ (host.pluginWindowBounds(), bounds);

        // Once it is closed, a new one opens.
        host.closeEditor();
        second.reset (host.plugin().createEditor());
        EXPECT_NE (second, nullptr);
        second.reset();
        EXPECT_TRUE (host.openEditor (waitMs));
    }
}

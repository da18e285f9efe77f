#include "window/WindowTestSupport.h"

#include "tools/editorhost/PluginState.h"

#include <atomic>

// The harness itself, shown on whatever editor the module has: the editor opens in a real window at
// a known place, its pixels come back from the X server, the state reads back, it survives being
// closed and reopened with audio running, and a host can resize it. (Host changes reaching the
// controls: PanelBindingTest.)
namespace
{
    using namespace WindowTest;

    TEST (EditorWindow, OpensWhereItIsPutAndItsScreenshotShowsThePluginsPixels)
    {
        for (const bool mono : { false, true })
        {
            SCOPED_TRACE (mono ? "mono" : "stereo");
            EditorHost::Options options;
            options.mono = mono;
            options.windowPosition = { 100, 60 };
            EditorHost host (options);
            ASSERT_TRUE (host.isLoaded()) << host.loadError();
            EXPECT_EQ (host.plugin().getMainBusNumInputChannels(), mono ? 1 : 2);
            ASSERT_TRUE (host.openEditor (timeoutMs));

            const auto bounds = host.editorScreenBounds();
            EXPECT_EQ (bounds.getPosition(), juce::Point<int> (100, 60));
            EXPECT_GT (bounds.getWidth(), 100);
            EXPECT_GT (bounds.getHeight(), 100);
            EXPECT_EQ (XDesktop::windowScreenBounds (host.windowId()), bounds);
            EXPECT_EQ (host.pluginWindowBounds(), bounds) << "the plug-in's window fills the editor";
            EXPECT_EQ (XDesktop::windowName (host.windowId()), "W37 Editor Host");

            const auto shot = settledScreenshot (host);
            ASSERT_TRUE (shot.isValid());
            EXPECT_EQ (shot.getBounds(), bounds.withZeroOrigin());
            EXPECT_GT (distinctColours (shot), 16) << "drawn, not a flat fill";

            // The crop is the editor's place: a wider capture holds the same pixels inside a ring of
            // the bare screen.
            const int margin = 8;
            const auto around = XDesktop::screenshot (bounds.expanded (margin));
            ASSERT_TRUE (around.isValid());
            EXPECT_TRUE (samePixels (around.getClippedImage (shot.getBounds() + juce::Point<int> (margin, margin)), shot));
            const auto screen = around.getPixelAt (0, 0);
            EXPECT_EQ (around.getPixelAt (around.getWidth() - 1, around.getHeight() - 1), screen);
            EXPECT_EQ (around.getPixelAt (margin - 1, around.getHeight() / 2), screen);
            EXPECT_EQ (distinctColours (around.getClippedImage ({ 0, 0, around.getWidth(), margin })), 1);
        }
    }

    TEST (EditorWindow, TheSavedStateReadsBackWithTheEditorOpenAndAStateWithChangedEntriesRestores)
    {
        EditorHost host;
        ASSERT_TRUE (host.isLoaded()) << host.loadError();
        host.startAudio();
        ASSERT_TRUE (host.openEditor (timeoutMs));

        // A fresh instance starts from the Default preset, whose name is in its state.
        EXPECT_EQ (host.extras()["hx_w37_presetname"], "Default");

        ASSERT_TRUE (host.setParameter (thresholdId, 0.5f));
        auto xml = host.pluginXml();
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->getTagName().equalsIgnoreCase ("W37"));
        ASSERT_NE (xml->getChildByAttribute ("id", thresholdId), nullptr);
        EXPECT_NEAR (xml->getChildByAttribute ("id", thresholdId)->getDoubleAttribute ("value"), -25.0, 1.0e-3);
        const auto saved = host.hostState();

        // The plug-in's own block with an EXTRA entry and a parameter edited, as the review command does.
        PluginState::setExtra (*xml, "hx_w37_width", "1443");
        xml->getChildByAttribute ("id", thresholdId)->setAttribute ("value", -40.0);
        ASSERT_TRUE (host.restoreState (PluginState::blockOfXml (*xml)));
        EXPECT_EQ (host.extras()["hx_w37_width"], "1443");
        EXPECT_NEAR (host.parameterValue (thresholdId), 0.2f, 1.0e-5f);

        // A host's saved state brings the earlier one back.
        ASSERT_TRUE (host.restoreState (saved));
        EXPECT_NEAR (host.parameterValue (thresholdId), 0.5f, 1.0e-5f);
        EXPECT_FALSE (host.extras().containsKey ("hx_w37_width"));

        // A preset file is the same block.
        const auto preset = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                .getChildFile ("Zelvar Quennet/W37 Tavik/Presets/Default.W37Preset");
        juce::MemoryBlock presetBytes;
        ASSERT_TRUE (preset.loadFileAsData (presetBytes)) << preset.getFullPathName();
        EXPECT_TRUE (host.restoreState (presetBytes));
        EXPECT_NEAR (host.parameterValue (thresholdId), 0.8f, 1.0e-5f);   // the default, -10 dB

        EXPECT_FALSE (host.restoreState (juce::MemoryBlock ("not a state", 11)));
        EXPECT_GT (host.audioBlocks(), 0);
    }

    TEST (EditorWindow, ClosingAndReopeningTenTimesWithAudioRunningIsClean)
    {
        EditorHost host;
        ASSERT_TRUE (host.isLoaded()) << host.loadError();
        std::atomic<float> outputPeak { 0.0f };
        AudioThread::Signal signal;
        signal.afterBlock = [&] (const juce::AudioBuffer<float>& block)
        {
            outputPeak = std::max (outputPeak.load(), block.getMagnitude (0, 0, block.getNumSamples()));
        };
        host.startAudio (signal);
        ASSERT_TRUE (EditorHost::waitUntil ([&] { return host.audioBlocks() > 2; }, timeoutMs));

        juce::Rectangle<int> firstBounds;

        for (int round = 0; round < 10; ++round)
        {
            SCOPED_TRACE (round);
            const auto blocksBefore = host.audioBlocks();
            ASSERT_TRUE (host.openEditor (timeoutMs));

            if (round == 0)
                firstBounds = host.editorScreenBounds();

            EXPECT_EQ (host.editorScreenBounds(), firstBounds);
            EXPECT_EQ (host.plugin().getActiveEditor(), host.editor());
            EXPECT_EQ (XDesktop::findWindows ("^W37 Editor Host$").size(), 1);

            host.closeEditor();
            EXPECT_EQ (host.plugin().getActiveEditor(), nullptr);
            EXPECT_TRUE (EditorHost::waitUntil ([] { return XDesktop::findWindows ("^W37 Editor Host$").isEmpty(); }, timeoutMs));
            EXPECT_TRUE (EditorHost::waitUntil ([&] { return host.audioBlocks() > blocksBefore; }, timeoutMs))
                << "the audio thread kept running";
        }

        // No gesture was left open, sound came out all along, and the instance still answers.
        for (int index = 0; index < host.plugin().getParameters().size(); ++index)
            EXPECT_EQ (host.recorder().count (index, ParameterRecorder::Kind::gestureBegin),
                       host.recorder().count (index, ParameterRecorder::Kind::gestureEnd)) << index;

        host.stopAudio();
        EXPECT_GT (outputPeak.load(), 0.01f);
        EXPECT_NE (host.pluginXml(), nullptr);
    }

    TEST (EditorWindow, AHostResizeReachesTheViewAndTheWindowAndThePluginsWindowFollow)
    {
        EditorHost host;
        ASSERT_TRUE (host.isLoaded()) << host.loadError();
        ASSERT_TRUE (host.openEditor (timeoutMs));
        const auto opened = host.editorScreenBounds();

        for (const auto request : { juce::Point<int> (600, 300), juce::Point<int> (5000, 5000), juce::Point<int> (100, 100),
                                    opened.getBottomRight() - opened.getPosition() })
        {
            SCOPED_TRACE (request.toString());
            const auto result = host.requestEditorSize (request.x, request.y);
            EXPECT_EQ (result.getPosition(), opened.getPosition());
            EXPECT_GT (result.getWidth(), 0);
            EXPECT_EQ (XDesktop::windowScreenBounds (host.windowId()), result);
            EXPECT_TRUE (EditorHost::waitUntil ([&] { return host.pluginWindowBounds() == result; }, timeoutMs))
                << "the plug-in's window is " << host.pluginWindowBounds().toString() << ", the editor " << result.toString();
        }

        EXPECT_EQ (host.editorScreenBounds(), opened);
    }

    // A JUCE window of this process: a stand-in for a dialog the editor opens (such as "WARNING"), or
    // for a window under the pointer.
    class NamedWindow : public juce::Component
    {
    public:
        explicit NamedWindow (const juce::String& name)
        {
            setName (name);
            setBounds (300, 200, 200, 100);
            addToDesktop (juce::ComponentPeer::windowHasCloseButton);
            setVisible (true);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::orange); }
        void userTriedToCloseWindow() override  { ++closeRequests; }

        int closeRequests = 0;
    };

    // Keys held over a window with no click (as for a stage audition): JUCE takes the modifier state
    // from the X events its windows receive.
    TEST (EditorWindow, ModifierKeysHeldThroughTheXServerReachJuceWithoutAClick)
    {
        NamedWindow window ("HOVERED");
        ASSERT_TRUE (EditorHost::waitUntil ([] { return ! XDesktop::findWindows ("^HOVERED$").isEmpty(); }, timeoutMs));
        ASSERT_TRUE (XDesktop::moveTo ({ 400, 250 }));

        const auto ctrlAlt = [] (bool shouldBeDown)
        {
            return [shouldBeDown]
            {
                const auto now = juce::ModifierKeys::getCurrentModifiersRealtime();
                return now.isCtrlDown() == shouldBeDown && now.isAltDown() == shouldBeDown && ! now.isShiftDown();
            };
        };

        ASSERT_TRUE (XDesktop::keyDown (XDesktop::keyNamesOf (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier)));
        EXPECT_TRUE (EditorHost::waitUntil (ctrlAlt (true), timeoutMs));
        ASSERT_TRUE (XDesktop::keyUp ({ "ctrl", "alt" }));
        EXPECT_TRUE (EditorHost::waitUntil (ctrlAlt (false), timeoutMs));
    }

    TEST (EditorWindow, FindsTopLevelWindowsByNameAndAsksThemToClose)
    {
        NamedWindow dialog ("WARNING");
        NamedWindow other ("WARNING 2");
        juce::Array<XDesktop::WindowId> found;
        ASSERT_TRUE (EditorHost::waitUntil ([&] { found = XDesktop::findWindows ("^WARNING$"); return ! found.isEmpty(); }, timeoutMs));
        ASSERT_EQ (found.size(), 1);
        EXPECT_EQ (XDesktop::windowName (found[0]), "WARNING");
        EXPECT_EQ (XDesktop::windowScreenBounds (found[0]), juce::Rectangle<int> (300, 200, 200, 100));
        EXPECT_TRUE (EditorHost::waitUntil ([] {
            return XDesktop::screenshot ({ 350, 230, 4, 4 }).getPixelAt (1, 1) == juce::Colours::orange; }, timeoutMs));

        ASSERT_TRUE (XDesktop::closeWindow (found[0]));
        EXPECT_TRUE (EditorHost::waitUntil ([&] { return dialog.closeRequests == 1; }, timeoutMs));
        EXPECT_EQ (other.closeRequests, 0);

        EXPECT_TRUE (XDesktop::findWindows ("^no such window$").isEmpty());
        EXPECT_FALSE (XDesktop::closeWindow (0x7ffffff0));
    }
}


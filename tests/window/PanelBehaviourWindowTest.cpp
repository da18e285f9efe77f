#include "window/WindowTestSupport.h"

#include <atomic>
#include <cmath>

// The main panel's behaviour through the built VST3, where a host or a listener notices it: the
// hidden "InfoDump" gesture after a change the host cannot see, the stage audition with Ctrl and Alt
// held over a control (heard in the audio), and the switch between the full and the compact view.
namespace
{
    using namespace WindowTest;
    using Item = PanelLayout::Item;

    // The time from just before a click's input starts to an event, in ms.
    double since (double start, double eventMs) { return eventMs - start; }

    TEST (PanelHostNotification, AThemeToggleClickStoresTheStateAndSendsOneInfoDumpGestureWithinATick)
    {
        EditorHost host;
        ASSERT_TRUE (host.isLoaded()) << host.loadError();
        ASSERT_TRUE (host.openEditor (timeoutMs));
        const int infoDump = host.parameterIndex (infoDumpId);
        ASSERT_GE (infoDump, 0);
        const auto toggle = panelRect (Item::themeToggle).getCentre();

        // A fresh instance shows the bright theme with the toggle on; each click flips it. The first
        // switch to a theme decodes its pictures on the message thread (over a second here), which
        // holds the panel's timer back, so the tick is timed once both themes have been shown.
        const struct { const char* stored; bool bright; bool timed; } clicks[] = {
            { "1", false, false }, { "2", true, false }, { "1", false, true }, { "2", true, true } };

        for (const auto& c : clicks)
        {
            SCOPED_TRACE (juce::String ("to ") + (c.bright ? "bright" : "dark") + (c.timed ? ", timed" : ""));
            EditorHost::pump (600);   // no double click
            host.recorder().clear();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            ASSERT_TRUE (host.click (toggle));

            ASSERT_TRUE (EditorHost::waitUntil ([&] { return gesturesOf (host, infoDump).ends > 0; }, timeoutMs));
            EditorHost::pump (400);   // room for a second gesture, which must not come

            EXPECT_EQ (host.extras()["hx_w37_theme_btn"], c.stored);

            // The panel's 100 ms timer clicks the hidden toggle; a loaded machine may add a little.
            const auto events = host.recorder().eventsFor (infoDump);
            ASSERT_FALSE (events.empty());
            if (c.timed)
            {
                EXPECT_LE (since (start, events.front().timeMs), 250.0);
            }

            const auto seen = gesturesOf (host, infoDump);
            EXPECT_EQ (seen.begins, 1);
            EXPECT_EQ (seen.values, 1);
            EXPECT_EQ (seen.ends, 1);
            EXPECT_TRUE (seen.valuesInsideGestures) << describeEvents (host, infoDump);

            // The host sees nothing else: the theme is no parameter.
            for (const auto& event : host.recorder().events())
                EXPECT_EQ (event.parameterIndex, infoDump);

            const auto shot = settledScreenshot (host);
            keepForReview (shot, juce::String ("behaviour/theme-toggle-") + (c.bright ? "bright" : "dark"));
            EXPECT_EQ (meanBrightness (shot) > 0.5f, c.bright);
        }
    }

    //==============================================================================
    // Ctrl and Alt held with the pointer over Mix switch the Mix stage off: the output is then fully
    // wet. Mix is set fully dry and the wet path 18 dB down (Makeup at -18 dB; Out comes after the
    // mix), so the output level tells the two apart: the input's level while the stage runs, far below
    // it while the stage is off.
    class StageAudition : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (host.isLoaded()) << host.loadError();
            ASSERT_TRUE (setParameterAndWait (host, "hx_w37_mix_sldr", 1.0f));       // 100 % dry
            ASSERT_TRUE (setParameterAndWait (host, "hx_w37_cleanout_sldr", 0.0f));  // -18 dB

            AudioThread::Signal signal;
            signal.afterBlock = [this] (const juce::AudioBuffer<float>& block)
            {
                const auto ratio = block.getRMSLevel (0, 0, block.getNumSamples()) / inputRms;
                lastRatio = ratio;
                lowestRatio = std::min (lowestRatio.load(), ratio);
            };
            host.startAudio (signal);
            ASSERT_TRUE (host.openEditor (timeoutMs));
            movePointerAway();
            ASSERT_TRUE (EditorHost::waitUntil ([this] { return stageOn(); }, timeoutMs)) << "dry to start with: " << lastRatio.load();
        }

        void TearDown() override
        {
            host.keyUp (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier);
            host.stopAudio();
        }

        bool stageOn() const  { return std::abs (juce::Decibels::gainToDecibels (lastRatio.load())) < 1.0f; }
        bool stageOff() const { return lastRatio.load() < 0.25f; }

        // The stage stays on for a while (four of the panel's 100 ms ticks).
        bool staysOn()
        {
            lowestRatio = 1.0e9f;
            EditorHost::pump (400);
            return lowestRatio.load() > juce::Decibels::decibelsToGain (-1.0f);
        }

        juce::Point<int> overMix() const { return pointIn (panelRect (Item::mix), 0.5f, 0.38f); }

        static constexpr float inputRms = 0.25f / juce::MathConstants<float>::sqrt2;   // the default sine
        EditorHost host;
        std::atomic<float> lastRatio { 0.0f }, lowestRatio { 1.0e9f };
    };

    TEST_F (StageAudition, CtrlAndAltOverMixSwitchTheStageOffUntilEitherKeyIsReleased)
    {
        using Keys = juce::ModifierKeys;
        const auto ctrl = Keys (Keys::ctrlModifier), alt = Keys (Keys::altModifier);
        const auto both = Keys (Keys::ctrlModifier | Keys::altModifier);

        // Keys held alone, or both with the pointer elsewhere on the panel, change nothing.
        const struct { const char* what; Keys keys; bool overMix; } idle[] = {
            { "Ctrl only over Mix", ctrl, true },
            { "Alt only over Mix", alt, true },
            { "Ctrl and Alt over the threshold knob", both, false },
        };

        for (const auto& c : idle)
        {
            SCOPED_TRACE (c.what);
            ASSERT_TRUE (host.moveTo (c.overMix ? overMix() : pointIn (panelRect (Item::threshold), 0.5f, 0.45f)));
            ASSERT_TRUE (host.keyDown (c.keys));
            EXPECT_TRUE (staysOn()) << "lowest output " << lowestRatio.load() << " of the input";
            ASSERT_TRUE (host.keyUp (c.keys));
        }

        // Both over Mix: the stage goes off and the knob greys; releasing either key brings it back.
        const auto mixArea = panelRect (Item::mix);
        ASSERT_TRUE (host.moveTo (overMix()));
        const auto running = settledArea (host, mixArea);

        for (const auto released : { ctrl, alt })
        {
            SCOPED_TRACE (released.isCtrlDown() ? "releasing Ctrl" : "releasing Alt");
            ASSERT_TRUE (host.keyDown (both));
            EXPECT_TRUE (EditorHost::waitUntil ([this] { return stageOff(); }, timeoutMs)) << "output " << lastRatio.load();
            const auto auditioned = settledArea (host, mixArea);
            EXPECT_TRUE (looksDifferent (auditioned, running)) << "the auditioned knob is greyed";
            keepForReview (auditioned, "behaviour/mix-auditioned");

            ASSERT_TRUE (host.keyUp (released));
            EXPECT_TRUE (EditorHost::waitUntil ([this] { return stageOn(); }, timeoutMs)) << "output " << lastRatio.load();
            EXPECT_TRUE (EditorHost::waitUntil ([&] { return looksSame (editorArea (host, mixArea), running); }, timeoutMs));
            ASSERT_TRUE (host.keyUp (both));
        }
    }

    TEST_F (StageAudition, ClosingTheEditorWhileTheKeysAreHeldBringsTheStageBack)
    {
        ASSERT_TRUE (host.moveTo (overMix()));
        ASSERT_TRUE (host.keyDown (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier));
        ASSERT_TRUE (EditorHost::waitUntil ([this] { return stageOff(); }, timeoutMs)) << "output " << lastRatio.load();

        host.closeEditor();
        EXPECT_TRUE (EditorHost::waitUntil ([this] { return stageOn(); }, timeoutMs)) << "output " << lastRatio.load();
        EXPECT_TRUE (staysOn()) << "with the keys still held and no editor";

        ASSERT_TRUE (host.keyUp (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier));
        EXPECT_TRUE (staysOn());
    }

    //==============================================================================
    // The compact-view switch at 1200 wide: the window takes the compact height behind the cover
    // fade, the Default preset keeps the view and the width, the host is told once, and the cover
    // fades out again. Back again, the full height.
    TEST (CompactView, ARoundTripAt1200WideResizesStoresTheViewAndTellsTheHostOnce)
    {
        EditorHost host;
        ASSERT_TRUE (host.isLoaded()) << host.loadError();
        ASSERT_TRUE (host.openEditor (timeoutMs));
        const auto requested = host.requestEditorSize (1200, 1200);
        ASSERT_EQ (requested.getWidth(), 1200);
        const int infoDump = host.parameterIndex (infoDumpId);

        const struct { bool compact; int height; const char* stored; } clicks[] = {
            { true, 350, "2" },    // 1200 x 281 / 962
            { false, 512, "1" },   // 1200 x 411 / 962
        };

        for (const auto& c : clicks)
        {
            SCOPED_TRACE (c.compact ? "to compact" : "to full");
            const auto size = host.editorScreenBounds();
            const auto toggle = panelRect (Item::compactToggle, { size.getWidth(), size.getHeight() }, ! c.compact).getCentre();
            EditorHost::pump (600);   // no double click
            host.recorder().clear();

            const auto start = juce::Time::getMillisecondCounterHiRes();
            ASSERT_TRUE (host.click (toggle));

            // The resize comes at full cover: the window is dark when it takes its new size.
            double resizedAfter = -1.0;
            float brightnessAtResize = 1.0f;
            EXPECT_TRUE (XDesktop::waitUntil ([&]
            {
                const auto b = host.editorScreenBounds();

                if (b.getWidth() != 1200 || b.getHeight() != c.height)
                    return false;

                resizedAfter = since (start, juce::Time::getMillisecondCounterHiRes());
                brightnessAtResize = meanBrightness (host.screenshot());
                return true;
            }, timeoutMs, 1)) << host.editorScreenBounds().toString();
            EXPECT_LT (brightnessAtResize, 0.35f) << "resized under the cover";
            EXPECT_TRUE (EditorHost::waitUntil ([&] { return host.pluginWindowBounds() == host.editorScreenBounds(); }, timeoutMs));

            // Then the cover fades out and the bright panel shows again.
            double uncoveredAfter = -1.0;
            juce::Image shot;
            EXPECT_TRUE (XDesktop::waitUntil ([&]
            {
                shot = host.screenshot();

                if (meanBrightness (shot) < 0.5f)
                    return false;

                uncoveredAfter = since (start, juce::Time::getMillisecondCounterHiRes());
                return true;
            }, timeoutMs, 1));
            keepForReview (shot, juce::String ("behaviour/compact-uncovered-") + (c.compact ? "compact" : "full"));

            // The fade is 10 steps of 5 ms in, one at full cover and 10 out, each a repaint of the whole
            // editor: here about 150 ms to the resize and 250 ms to the end. The bounds leave room for a
            // loaded machine, on which the repaints take longer.
            ::testing::Test::RecordProperty (c.compact ? "resizedToCompactMs" : "resizedToFullMs", static_cast<int> (resizedAfter));
            ::testing::Test::RecordProperty (c.compact ? "uncoveredInCompactMs" : "uncoveredInFullMs", static_cast<int> (uncoveredAfter));
            EXPECT_LE (resizedAfter, 600.0);
            EXPECT_LE (uncoveredAfter, 900.0);

            const auto preset = presetExtras (defaultPreset());
            EXPECT_EQ (preset["hx_j468_easy_btn"], c.stored);
            EXPECT_EQ (preset["hx_w37_width"], "1200");
            EXPECT_EQ (host.extras()["hx_j468_easy_btn"], c.stored);
            EXPECT_EQ (host.extras()["hx_w37_width"], "1200");

            EditorHost::pump (200);
            const auto seen = gesturesOf (host, infoDump);
            EXPECT_EQ (seen.begins, 1);
            EXPECT_EQ (seen.values, 1);
            EXPECT_EQ (seen.ends, 1);

            // Nothing is left over the panel: a click reaches the controls again.
            const auto bypass = panelRect (Item::bypass, { 1200, c.height }, c.compact).getCentre();
            const auto bypassBefore = host.parameterValue (bypassId);
            ASSERT_TRUE (host.click (bypass));
            EXPECT_TRUE (EditorHost::waitUntil ([&] { return host.parameterValue (bypassId) != bypassBefore; }, timeoutMs));
        }
    }
}

#include "window/WindowTestSupport.h"

// Pointer input through the X server reaches the plug-in, and a host sees the gestures: shown on
// JUCE's generic editor, which the module shows today. Its geometry: one 40-pixel row per parameter in
// layout order, below a 20-pixel indent and a 100-pixel name; a toggle starts 8 pixels into the control
// area, a slider 6 pixels in and ends at the 80-pixel value box.
namespace
{
    using namespace WindowTest;
    using Kind = ParameterRecorder::Kind;

    constexpr int rowHeight = 40;
    constexpr int bypassRow = 1, overDriveRow = 9;

    int rowCentre (int row) { return row * rowHeight + rowHeight / 2; }

    class GenericEditorInput : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (host.isLoaded()) << host.loadError();
            host.startAudio();
            ASSERT_TRUE (host.openEditor (timeoutMs));

            if (! isGenericEditor (host))
                GTEST_SKIP() << "the module's editor is no longer JUCE's generic one: these clicks need its geometry";

            settledScreenshot (host);
            host.recorder().clear();
        }

        // The kinds of a parameter's events, in order.
        std::vector<Kind> kindsOf (int index)
        {
            std::vector<Kind> kinds;

            for (const auto& event : host.recorder().eventsFor (index))
                kinds.push_back (event.kind);

            return kinds;
        }

        EditorHost host;
    };

    TEST_F (GenericEditorInput, AClickOnAToggleReachesThePluginAndTheHostSeesOneGesture)
    {
        const int bypass = host.parameterIndex (bypassId);
        ASSERT_GE (bypass, 0);
        EXPECT_EQ (host.parameterValue (bypassId), 0.0f);

        ASSERT_TRUE (host.click ({ 140, rowCentre (bypassRow) }));
        ASSERT_TRUE (EditorHost::waitUntil ([&] { return host.recorder().count (bypass, Kind::gestureEnd) > 0; }, timeoutMs));

        EXPECT_EQ (kindsOf (bypass), (std::vector<Kind> { Kind::gestureBegin, Kind::value, Kind::gestureEnd }));
        EXPECT_EQ (host.parameterValue (bypassId), 1.0f);
        EXPECT_EQ (host.pluginXml()->getChildByAttribute ("id", bypassId)->getDoubleAttribute ("value"), 1.0);

        // Only that parameter moved.
        for (const auto& event : host.recorder().events())
            EXPECT_EQ (event.parameterIndex, bypass);

        ASSERT_TRUE (host.click ({ 140, rowCentre (bypassRow) }));
        ASSERT_TRUE (EditorHost::waitUntil ([&] { return host.recorder().count (bypass, Kind::gestureEnd) > 1; }, timeoutMs));
        EXPECT_EQ (host.parameterValue (bypassId), 0.0f);
    }

    TEST_F (GenericEditorInput, ADragOnASliderMovesItsParameterInsideOneGestureWithTimestampsInOrder)
    {
        const int overDrive = host.parameterIndex (overDriveId);
        ASSERT_GE (overDrive, 0);
        EXPECT_EQ (host.parameterValue (overDriveId), 0.0f);

        ASSERT_TRUE (host.drag ({ 140, rowCentre (overDriveRow) }, { 270, rowCentre (overDriveRow) }, 8));
        ASSERT_TRUE (EditorHost::waitUntil ([&] { return host.recorder().count (overDrive, Kind::gestureEnd) > 0; }, timeoutMs));

        const auto events = host.recorder().eventsFor (overDrive);
        ASSERT_GE (events.size(), 4u);
        EXPECT_EQ (events.front().kind, Kind::gestureBegin);
        EXPECT_EQ (events.back().kind, Kind::gestureEnd);
        EXPECT_EQ (host.recorder().count (overDrive, Kind::gestureBegin), 1);
        EXPECT_EQ (host.recorder().count (overDrive, Kind::gestureEnd), 1);
        EXPECT_GE (host.recorder().count (overDrive, Kind::value), 3) << "the value follows the pointer";

        float previous = 0.0f;

        for (size_t i = 1; i < events.size(); ++i)
        {
            EXPECT_GE (events[i].timeMs, events[i - 1].timeMs);

            if (events[i].kind == Kind::value)
            {
                EXPECT_GE (events[i].value, previous) << "a drag to the right only raises it";
                previous = events[i].value;
            }
        }

        EXPECT_GT (host.parameterValue (overDriveId), 0.6f);
        EXPECT_EQ (host.parameterValue (overDriveId), previous);

    }

    // JUCE's sliders go back to their default on a click with Alt held, rather than jumping to the
    // pointer: Alt held with keyDown or through a drag's modifiers reaches the plug-in.
    TEST_F (GenericEditorInput, AModifierHeldThroughTheXServerReachesThePlugin)
    {
        enum class Alt { none, heldWithKeyDown, heldThroughTheDrag };
        struct Case { Alt alt; int x; bool resetsToDefault; };
        // Each at its own place, so that no two clicks make a double click.
        const Case cases[] = { { Alt::none, 188, false }, { Alt::heldWithKeyDown, 208, true }, { Alt::heldThroughTheDrag, 228, true } };
        const int overDrive = host.parameterIndex (overDriveId);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (static_cast<int> (c.alt));
            const juce::Point<int> at { c.x, rowCentre (overDriveRow) };

            // The slider must show the host's value first: going back to a default it already shows
            // would change nothing.
            const auto before = settledScreenshot (host);
            ASSERT_TRUE (host.setParameter (overDriveId, 0.9f));
            ASSERT_TRUE (EditorHost::waitUntil ([&] { return ! samePixels (host.screenshot(), before); }, timeoutMs));
            host.recorder().clear();

            if (c.alt == Alt::heldThroughTheDrag)
            {
                ASSERT_TRUE (host.drag (at, at + juce::Point<int> (10, 0), 2, juce::ModifierKeys::altModifier));
            }
            else
            {
                if (c.alt == Alt::heldWithKeyDown)
                {
                    ASSERT_TRUE (host.keyDown (juce::ModifierKeys::altModifier));
                }

                ASSERT_TRUE (host.click (at));

                if (c.alt == Alt::heldWithKeyDown)
                {
                    ASSERT_TRUE (host.keyUp (juce::ModifierKeys::altModifier));
                }
            }

            ASSERT_TRUE (EditorHost::waitUntil ([&] { return host.recorder().count (overDrive, Kind::gestureEnd) > 0; }, timeoutMs));
            EXPECT_EQ (host.recorder().count (overDrive, Kind::gestureBegin), 1);

            if (c.resetsToDefault)
                EXPECT_EQ (host.parameterValue (overDriveId), host.parameter (overDriveId)->getDefaultValue());
            else
                EXPECT_NEAR (host.parameterValue (overDriveId), 0.5f, 0.2f);
        }
    }
}

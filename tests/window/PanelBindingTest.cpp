#include "window/WindowTestSupport.h"

// The main panel through the built VST3 at 962 x 411, as a host sees it: every parameter's control
// shows a host change in its own area (and looks as before once the value is back), and moving the
// control with the pointer changes the parameter inside one begin/perform/end gesture. Then the hit
// areas that decide which control a click reaches.
namespace
{
    using namespace WindowTest;
    using Item = PanelLayout::Item;

    enum class Input { click, dragUp, dragRight };

    struct Setting { const char* id; float normalised; };

    struct Control
    {
        const char* id;
        Item item;
        Input input;
        float fx, fy;                   // where the pointer goes, as fractions of the control's area
        float shownA, shownB;           // two host values whose pictures differ
        std::vector<Setting> needs {};  // host settings under which the control is shown
    };

    // The step modes are off in every case: the stepped sliders over attack, release and link are not
    // bound to parameters and would take the pointer.
    const std::vector<Setting> stepModesOff { { stepSwitchId, 0.0f }, { linkStepSwitchId, 0.0f } };

    // Two-state switches: a click on the control. Those of the top row, and those on the panel.
    const std::vector<Control> topRowSwitches {
        { "hx_w37_bypass_btn",        Item::bypass,           Input::click, 0.5f, 0.5f, 0.0f, 1.0f },
        { "hx_w37_phaseflip_btn",     Item::phaseFlip,        Input::click, 0.5f, 0.5f, 0.0f, 1.0f },
        { "hx_w37_os_btn",            Item::oversampling,     Input::click, 0.5f, 0.5f, 0.0f, 1.0f },
        { "hx_w37_sc_btn",            Item::sideChain,        Input::click, 0.5f, 0.5f, 0.0f, 1.0f },
        { "hx_j468_hiss_btn",         Item::hiss,             Input::click, 0.5f, 0.5f, 0.0f, 1.0f },
        { "hx_j468_sub_btn",          Item::sub,              Input::click, 0.5f, 0.5f, 0.0f, 1.0f },
    };

    const std::vector<Control> panelSwitches {
        { "hx_w37_lookahead_btn",     Item::lookAhead,        Input::click, 0.5f, 0.3f, 0.0f, 1.0f },
        { "hx_w37_ratiofeel_btn",     Item::ratioFeel,        Input::click, 0.5f, 0.5f, 0.0f, 1.0f },
        { "hx_w37_schpffeel_btn",     Item::scHpfFeel,        Input::click, 0.5f, 0.5f, 0.0f, 1.0f },
        { "hx_j468_linkstepcont_btn", Item::linkStepSwitch,   Input::click, 0.5f, 0.5f, 0.0f, 1.0f },
        { "hx_w37_soul_btn",          Item::soul,             Input::click, 0.5f, 0.3f, 0.0f, 1.0f },
        { "hx_j468_stepcont_btn",     Item::stepSwitch,       Input::click, 0.5f, 0.5f, 0.0f, 1.0f },
    };

    // The click-stepped switches (sliders that step on each click): 0 -> 1 of 2 or 3 steps.
    const std::vector<Control> steppedSwitches {
        { "hx_w37_ostype_sldr",       Item::oversamplingType, Input::click, 0.5f, 0.5f, 0.0f, 1.0f, { { "hx_w37_os_btn", 1.0f } } },
        { "hx_w37_bwlimitermode_sldr", Item::finalMode,       Input::click, 0.5f, 0.5f, 0.0f, 0.5f },
        { "hx_j468_hammer_sldr",      Item::hammer,           Input::click, 0.5f, 0.5f, 0.0f, 1.0f },
    };

    // Knobs and faders: a drag that starts on the control's hit shape (its arc or circle), upward for
    // the vertical and both-ways drag styles, to the right for the horizontal ones. In two tables, so
    // that they run side by side: the compressor's knobs, and the level and filter knobs.
    const std::vector<Control> compressorKnobs {
        { "hx_w37_overdrive_sldr",    Item::overDrive, Input::dragUp,    0.5f,  0.45f, 0.2f, 0.8f },
        { "hx_w37_threshold_sldr",    Item::threshold, Input::dragUp,    0.5f,  0.45f, 0.2f, 0.8f },
        { "hx_w37_attack_sldr",       Item::attack,    Input::dragUp,    0.38f, 0.43f, 0.2f, 0.8f },
        { "hx_w37_release_sldr",      Item::release,   Input::dragUp,    0.7f,  0.43f, 0.2f, 0.8f },
        { "hx_w37_knee_sldr",         Item::knee,      Input::dragUp,    0.45f, 0.2f,  0.0f, 1.0f },
        { "hx_w37_ratio_sldr",        Item::ratio,     Input::dragUp,    0.5f,  0.45f, 0.0f, 1.0f },
        { "hx_w37_psi_sldr",          Item::psi,       Input::dragUp,    0.38f, 0.43f, 0.2f, 0.8f },
        { "hx_w37_link_sldr",         Item::link,      Input::dragRight, 0.46f, 0.52f, 0.2f, 0.8f },
    };

    const std::vector<Control> levelKnobs {
        { "hx_w37_limiter_sldr",      Item::dynamics,  Input::dragRight, 0.46f, 0.52f, 0.2f, 0.8f },
        { "hx_w37_input_sldr",        Item::txIn,      Input::dragUp,    0.5f,  0.38f, 0.2f, 0.8f },
        { "hx_w37_trimout_sldr",      Item::out,       Input::dragUp,    0.49f, 0.3f,  0.2f, 0.8f },
        { "hx_w37_txgain_sldr",       Item::bias,      Input::dragUp,    0.5f,  0.38f, 0.2f, 0.8f },
        { "hx_w37_mix_sldr",          Item::mix,       Input::dragUp,    0.5f,  0.38f, 0.2f, 0.8f },
        { "hx_w37_cleanout_sldr",     Item::makeup,    Input::dragUp,    0.5f,  0.38f, 0.2f, 0.8f },
        { "hx_w37_schpf_freq_sldr",   Item::scHpf,     Input::dragRight, 0.46f, 0.18f, 0.0f, 1.0f },
    };

    // The final stage's value fields, shown by its mode: 1 limiter (threshold, release), 2 clipper (knee).
    const std::vector<Control> fields {
        { "hx_w37_bwlimiterthr_sldr", Item::limiterThreshold, Input::dragUp, 0.5f, 0.5f, 0.2f, 0.8f, { { "hx_w37_bwlimitermode_sldr", 0.5f } } },
        { "hx_w37_bwlimiterrls_sldr", Item::limiterRelease,   Input::dragUp, 0.5f, 0.5f, 0.2f, 0.8f, { { "hx_w37_bwlimitermode_sldr", 0.5f } } },
        { "hx_w37_clpknee_sldr",      Item::clipKnee,         Input::dragUp, 0.5f, 0.5f, 0.2f, 0.8f, { { "hx_w37_bwlimitermode_sldr", 1.0f } } },
    };

    class PanelBinding : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (host.isLoaded()) << host.loadError();
            ASSERT_TRUE (host.openEditor (timeoutMs));
            ASSERT_EQ (host.editorScreenBounds().getWidth(), 962);
            ASSERT_EQ (host.editorScreenBounds().getHeight(), 411);
            apply (stepModesOff);
        }

        void apply (const std::vector<Setting>& settings)
        {
            for (const auto& s : settings)
                ASSERT_TRUE (host.setParameter (s.id, s.normalised)) << s.id;

            // The panel's timers (30 and 100 ms) show and hide what depends on the settings.
            EditorHost::pump (250);
        }

        void setAndWait (const char* id, float normalised)
        {
            ASSERT_TRUE (setParameterAndWait (host, id, normalised)) << id;
        }

        // The host's change shows in the control's area and going back restores its picture.
        void expectHostChangeShown (const Control& c, juce::Rectangle<int> area)
        {
            movePointerAway();
            setAndWait (c.id, c.shownA);
            const auto pictureA = settledArea (host, area);
            setAndWait (c.id, c.shownB);

            juce::Image pictureB;
            EXPECT_TRUE (EditorHost::waitUntil ([&] { pictureB = editorArea (host, area); return looksDifferent (pictureB, pictureA); }, timeoutMs))
                << "a host change of " << c.id << " does not show in " << area.toString();
            keepForReview (pictureA, juce::String ("binding/") + c.id + "-a");
            keepForReview (settledArea (host, area), juce::String ("binding/") + c.id + "-b");

            setAndWait (c.id, c.shownA);
            juce::Image back;
            EXPECT_TRUE (EditorHost::waitUntil ([&] { back = editorArea (host, area); return looksSame (back, pictureA); }, timeoutMs))
                << c.id << " does not look as before once the host's value is back";
            keepForReview (back, juce::String ("binding/") + c.id + "-back");
        }

        // The pointer moves the control: one gesture, every value change inside it, the value moved
        // the way the input goes (up or right raises it, a click steps it on).
        void expectPointerMovesParameter (const Control& c, juce::Rectangle<int> area, bool inOneGesture)
        {
            const int index = host.parameterIndex (c.id);
            const float start = c.input == Input::click ? c.shownA : 0.5f;
            setAndWait (c.id, start);
            EditorHost::pump (150);
            host.recorder().clear();

            const auto at = pointIn (area, c.fx, c.fy);

            switch (c.input)
            {
                case Input::click:     ASSERT_TRUE (host.click (at)); break;
                case Input::dragUp:    ASSERT_TRUE (host.drag (at, at - juce::Point<int> (0, 60), 12)); break;
                case Input::dragRight: ASSERT_TRUE (host.drag (at, at + juce::Point<int> (60, 0), 12)); break;
            }

            EXPECT_TRUE (EditorHost::waitUntil ([&] { return gesturesOf (host, index).values > 0; }, timeoutMs))
                << "the host saw no change of " << c.id << " after input at " << at.toString();
            EditorHost::pump (150);

            const auto seen = gesturesOf (host, index);
            EXPECT_GE (seen.values, 1) << c.id;

            if (inOneGesture)
            {
                EXPECT_EQ (seen.begins, 1) << c.id;
                EXPECT_EQ (seen.ends, 1) << c.id;
                EXPECT_TRUE (seen.valuesInsideGestures) << c.id << ": " << describeEvents (host, index);
            }

            EXPECT_GT (host.parameterValue (c.id), start) << c.id << " did not move up from " << start;
            EXPECT_EQ (host.parameterValue (c.id), seen.lastValue) << c.id;

            // Nothing else was edited (a drag may move another knob's label, never its parameter).
            for (const auto& event : host.recorder().events())
                EXPECT_EQ (event.parameterIndex, index) << c.id << " also moved parameter " << event.parameterIndex;
        }

        void checkControls (const std::vector<Control>& controls, bool inOneGesture = true)
        {
            for (const auto& c : controls)
            {
                SCOPED_TRACE (c.id);
                auto* parameter = host.parameter (c.id);
                ASSERT_NE (parameter, nullptr);
                apply (c.needs);

                const auto area = panelRect (c.item);
                expectHostChangeShown (c, area);
                expectPointerMovesParameter (c, area, inOneGesture);

                ASSERT_TRUE (host.setParameter (c.id, parameter->getDefaultValue()));
                EditorHost::pump (50);
            }
        }

        // Low enough on the screen for the upward drags on the top row's fields.
        static EditorHost::Options placed()
        {
            EditorHost::Options options;
            options.windowPosition = { 40, 200 };
            return options;
        }

        EditorHost host { placed() };
    };

    TEST_F (PanelBinding, EveryTopRowSwitchShowsTheHostsValueAndAClickChangesItInOneGesture)
    {
        checkControls (topRowSwitches);
    }

    TEST_F (PanelBinding, EveryPanelSwitchShowsTheHostsValueAndAClickChangesItInOneGesture)
    {
        checkControls (panelSwitches);
    }

    TEST_F (PanelBinding, EveryClickSteppedSwitchShowsTheHostsValueAndAClickStepsItInOneGesture)
    {
        checkControls (steppedSwitches);
    }

    // A click-stepped switch disables itself at its first press, when the slider's own drag gesture
    // starts; later clicks start none. Every click must still be one edit inside one gesture, or a host
    // recording automation by touch misses it.
    TEST_F (PanelBinding, EveryClickOfAClickSteppedSwitchEditsInsideOneGesture)
    {
        for (const auto& c : steppedSwitches)
        {
            SCOPED_TRACE (c.id);
            apply (c.needs);
            const int index = host.parameterIndex (c.id);
            const auto at = panelRect (c.item).getCentre();

            for (int click = 0; click < 2; ++click)
            {
                host.recorder().clear();
                ASSERT_TRUE (host.click (at));
                EXPECT_TRUE (EditorHost::waitUntil ([&] { return gesturesOf (host, index).values > 0; }, timeoutMs));
                EditorHost::pump (600);   // apart from the next click, so they make no double click

                const auto seen = gesturesOf (host, index);
                EXPECT_EQ (seen.begins, 1) << "click " << click << ": " << describeEvents (host, index);
                EXPECT_EQ (seen.ends, 1) << "click " << click;
                EXPECT_TRUE (seen.valuesInsideGestures) << "click " << click << ": " << describeEvents (host, index);
            }
        }
    }

    TEST_F (PanelBinding, EveryCompressorKnobShowsTheHostsValueAndADragOnItsShapeMovesItInOneGesture)
    {
        checkControls (compressorKnobs);
    }

    TEST_F (PanelBinding, EveryLevelAndFilterKnobShowsTheHostsValueAndADragOnItsShapeMovesItInOneGesture)
    {
        checkControls (levelKnobs);
    }

    TEST_F (PanelBinding, TheFinalStagesFieldsShowTheHostsValueAndADragMovesThemInOneGesture)
    {
        checkControls (fields);
    }

    // Every parameter the host sees but the hidden "InfoDump" has its control in one of the tables.
    TEST_F (PanelBinding, TheTablesHoldEveryParameterButInfoDump)
    {
        std::set<juce::String> covered;

        for (const auto* table : { &topRowSwitches, &panelSwitches, &steppedSwitches, &compressorKnobs, &levelKnobs, &fields })
            for (const auto& c : *table)
                covered.insert (c.id);

        EXPECT_EQ (covered.size(), 33u);

        for (auto* p : host.plugin().getParameters())
        {
            const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
            ASSERT_NE (hosted, nullptr);
            const auto name = p->getName (64);

            if (name == "InfoDump")
                continue;

            const bool found = std::any_of (covered.begin(), covered.end(), [&] (const juce::String& id)
                                            { return host.parameter (id) == p; });
            EXPECT_TRUE (found) << name;
        }

        EXPECT_EQ (host.plugin().getParameters().size(), 34);
    }
}

namespace
{
    using namespace WindowTest;
    using Item = PanelLayout::Item;

    class PanelHitAreas : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (host.isLoaded()) << host.loadError();
            ASSERT_TRUE (host.openEditor (timeoutMs));
            ASSERT_EQ (host.editorScreenBounds().getWidth(), 962);
            ASSERT_EQ (host.editorScreenBounds().getHeight(), 411);
        }

        // Clicks and waits long enough that the next click makes no double click.
        void clickAndSettle (juce::Point<int> at)
        {
            host.recorder().clear();
            ASSERT_TRUE (host.click (at));
            EditorHost::pump (600);
        }

        EditorHost host;
    };

    // Soul lies over the upper part of the look-ahead switch and answers only in its own upper 60 %;
    // look-ahead answers in its upper 60 % too, so its lower edge takes no click.
    TEST_F (PanelHitAreas, TheStackedSoulAndLookAheadSwitchesAnswerOnlyInTheirUpperParts)
    {
        const auto soul = panelRect (Item::soul), lookAhead = panelRect (Item::lookAhead);
        ASSERT_LT (lookAhead.getY(), soul.getBottom()) << "the two overlap";

        const struct { const char* where; int y; bool soulToggles, lookAheadToggles; } cases[] = {
            { "upper part of Soul",                      soul.getY() + soul.getHeight() * 3 / 10, true, false },
            { "lower part of Soul, over look-ahead",     lookAhead.getY() + 2,                    false, true },
            { "lower part of look-ahead",                lookAhead.getY() + lookAhead.getHeight() * 8 / 10, false, false },
        };

        const int soulIndex = host.parameterIndex ("Soul"), lookAheadIndex = host.parameterIndex ("LookAhead SW");
        ASSERT_GE (soulIndex, 0);
        ASSERT_GE (lookAheadIndex, 0);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.where);
            const auto soulBefore = host.parameterValue ("Soul"), lookAheadBefore = host.parameterValue ("LookAhead SW");
            clickAndSettle ({ soul.getCentreX(), c.y });

            EXPECT_EQ (host.parameterValue ("Soul") != soulBefore, c.soulToggles);
            EXPECT_EQ (host.parameterValue ("LookAhead SW") != lookAheadBefore, c.lookAheadToggles);
            EXPECT_EQ (gesturesOf (host, soulIndex).begins, c.soulToggles ? 1 : 0);
            EXPECT_EQ (gesturesOf (host, lookAheadIndex).begins, c.lookAheadToggles ? 1 : 0);

            if (! c.soulToggles && ! c.lookAheadToggles)
            {
                EXPECT_TRUE (host.recorder().events().empty()) << "no parameter changed";
            }
        }
    }

    // The value buttons over the labels around the ratio knob: button i sets step i (of 0 to 6).
    TEST_F (PanelHitAreas, EachRatioValueButtonSetsTheRatioToItsStep)
    {
        const auto knob = panelRect (Item::ratio);
        const int ratioIndex = host.parameterIndex ("Ratio");
        ASSERT_GE (ratioIndex, 0);

        // In an order that changes the value each time (the default is step 2).
        for (const int step : { 6, 0, 3, 1, 5, 2, 4 })
        {
            SCOPED_TRACE ("step " + juce::String (step));
            const auto& offset = PanelLayout::ratioButtonOffsets[step];
            const juce::Rectangle<int> button (static_cast<int> (knob.getX() + offset.x * knob.getWidth()),
                                               static_cast<int> (knob.getY() + offset.y * knob.getHeight()), 25, 20);
            clickAndSettle (button.getCentre());

            EXPECT_NEAR (host.parameterValue ("Ratio"), step / 6.0f, 1.0e-6f);
            EXPECT_GE (gesturesOf (host, ratioIndex).values, 1);

            for (const auto& event : host.recorder().events())
                EXPECT_EQ (event.parameterIndex, ratioIndex);
        }
    }

    // A drag on TX IN with Shift held moves Makeup by the opposite amount in dB; without Shift, Makeup
    // stays. Both are linear in dB: TX IN -9 to 9, Makeup -18 to 18.
    TEST_F (PanelHitAreas, AShiftDragOnTxInMovesMakeupTheOppositeWay)
    {
        const auto txInDb = [this] { return -9.0f + 18.0f * host.parameterValue ("TX IN"); };
        const auto makeupDb = [this] { return -18.0f + 36.0f * host.parameterValue ("Makeup"); };
        const auto knob = pointIn (panelRect (Item::txIn), 0.5f, 0.38f);

        const struct { juce::ModifierKeys keys; int dy; bool coupled; } cases[] = {
            { {}, -30, false },
            { juce::ModifierKeys::shiftModifier, -30, true },
            { juce::ModifierKeys::shiftModifier, 25, true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE ((c.coupled ? "Shift, dy " : "no key, dy ") + juce::String (c.dy));
            ASSERT_TRUE (setParameterAndWait (host, "hx_w37_input_sldr", 0.5f));
            ASSERT_TRUE (setParameterAndWait (host, "hx_w37_cleanout_sldr", 0.5f));
            EditorHost::pump (150);
            const auto txBefore = txInDb(), makeupBefore = makeupDb();

            // The coupling steps every 50 ms, so the pointer rests before it is released.
            ASSERT_TRUE (host.drag (knob, knob + juce::Point<int> (0, c.dy), 10, c.keys, 200));
            EditorHost::pump (200);

            const auto moved = txInDb() - txBefore;
            EXPECT_GT (std::abs (moved), 2.0f) << "TX IN follows the drag";
            EXPECT_EQ (moved > 0.0f, c.dy < 0);
            EXPECT_NEAR (makeupDb() - makeupBefore, c.coupled ? -moved : 0.0f, 0.02f);
        }
    }
}

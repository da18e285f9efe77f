// The linked mover: which keys couple a drag, the opposite move, the target's range limit, the dB
// mode, both directions, and the listeners it leaves behind (none).

#include "controls/CrossMovement.h"
#include "support/ControlTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    struct Pair
    {
        Pair()
        {
            for (auto* s : { &source, &target })
            {
                s->setRange (-18.0, 18.0);
                s->setValue (0.0, juce::dontSendNotification);
            }
        }

        ~Pair() { juce::ModifierKeys::currentModifiers = {}; }

        void press (juce::Component& on, juce::ModifierKeys keys)
        {
            juce::ModifierKeys::currentModifiers = keys.withFlags (juce::ModifierKeys::leftButtonModifier);
            mover.mouseDown (ControlTest::mouseEvent (on, juce::ModifierKeys::currentModifiers));
        }

        void release (juce::Component& on)
        {
            mover.mouseUp (ControlTest::mouseEvent (on, {}));
            juce::ModifierKeys::currentModifiers = {};
        }

        void tick() { mover.timerCallback (CrossMovement::stepTimer); }

        juce::Slider source { "hx_w37_input_sldr" };
        juce::Slider target { "hx_w37_cleanout_sldr" };
        CrossMovement mover { source, target };
    };

    const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };
    const juce::ModifierKeys ctrl { juce::ModifierKeys::ctrlModifier };
    const juce::ModifierKeys shiftCtrl { juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier };
}

TEST (CrossMovement, StartsInModeOneIdleLinearAndOneWay)
{
    Pair pair;
    EXPECT_EQ (pair.mover.mode, 1);
    EXPECT_EQ (pair.mover.dragSourceName, "empty");
    EXPECT_FALSE (pair.mover.dragging);
    EXPECT_FALSE (pair.mover.bidirectional);
    EXPECT_FALSE (pair.mover.dbMode);
    EXPECT_FALSE (pair.mover.isVisible());
}

TEST (CrossMovement, OnlyTheModesKeysCoupleADrag)
{
    struct Case { int mode; juce::ModifierKeys keys; bool coupled; const char* what; };
    const std::vector<Case> cases {
        { 1, shift, true, "Shift in mode 1" },
        { 1, shiftCtrl, false, "Shift and Ctrl in mode 1" },
        { 1, {}, false, "no keys in mode 1" },
        { 1, ctrl, false, "Ctrl in mode 1" },
        { 1, juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier), true, "Shift and Alt in mode 1" },
        { 2, ctrl, true, "Ctrl in mode 2" },
        { 2, shiftCtrl, false, "Shift and Ctrl in mode 2" },
        { 6, shiftCtrl, true, "Shift and Ctrl in mode 6" },
        { 6, shift, false, "Shift in mode 6" },
        { 3, shift, false, "Shift in mode 3" },
        { 0, shiftCtrl, false, "Shift and Ctrl in mode 0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Pair pair;
        pair.mover.mode = c.mode;
        pair.press (pair.source, c.keys);
        EXPECT_EQ (pair.mover.dragging, c.coupled);
        EXPECT_EQ (pair.mover.isTimerRunning (CrossMovement::stepTimer), c.coupled);

        pair.source.setValue (3.0, juce::dontSendNotification);
        pair.tick();
        EXPECT_EQ (pair.target.getValue(), c.coupled ? -3.0 : 0.0);
        EXPECT_EQ (pair.source.getValue(), 3.0);
    }
}

TEST (CrossMovement, TheTargetMovesByTheOppositeAmountEveryStep)
{
    Pair pair;
    pair.target.setValue (2.0, juce::dontSendNotification);
    pair.press (pair.source, shift);
    EXPECT_EQ (pair.mover.dragSourceName, "hx_w37_input_sldr");
    EXPECT_EQ (pair.mover.getTimerInterval (CrossMovement::stepTimer), 50);

    const std::vector<std::pair<double, double>> steps { { 3.0, -1.0 }, { 3.0, -1.0 }, { 1.5, 0.5 }, { -6.0, 8.0 } };

    for (const auto& [sourceValue, targetValue] : steps)
    {
        pair.source.setValue (sourceValue, juce::dontSendNotification);
        pair.tick();
        EXPECT_EQ (pair.target.getValue(), targetValue) << "source at " << sourceValue;
    }

    // releasing the keys does not end the drag; the mouse-up does
    juce::ModifierKeys::currentModifiers = {};
    pair.source.setValue (-5.0, juce::dontSendNotification);
    pair.tick();
    EXPECT_EQ (pair.target.getValue(), 7.0);

    pair.release (pair.source);
    EXPECT_FALSE (pair.mover.dragging);
    EXPECT_EQ (pair.mover.dragSourceName, "empty");
    EXPECT_FALSE (pair.mover.isTimerRunning (CrossMovement::stepTimer));
    pair.source.setValue (0.0, juce::dontSendNotification);
    pair.tick();
    EXPECT_EQ (pair.target.getValue(), 7.0);
}

TEST (CrossMovement, ATargetAtItsLimitStaysThereAndComesBackByTheSourcesMove)
{
    Pair pair;
    pair.target.setValue (-16.0, juce::dontSendNotification);
    pair.press (pair.source, shift);

    pair.source.setValue (3.0, juce::dontSendNotification);
    pair.tick();
    EXPECT_EQ (pair.target.getValue(), -18.0);

    pair.source.setValue (1.0, juce::dontSendNotification);
    pair.tick();
    EXPECT_EQ (pair.target.getValue(), -16.0);
}

TEST (CrossMovement, APressOnAChildOfTheSourceCouplesNothing)
{
    Pair pair;
    juce::Label valueText ("value text");
    pair.source.addAndMakeVisible (valueText);
    pair.press (valueText, shift);
    EXPECT_TRUE (pair.mover.dragging);
    EXPECT_EQ (pair.mover.dragSourceName, "value text");

    pair.source.setValue (3.0, juce::dontSendNotification);
    pair.tick();
    EXPECT_EQ (pair.target.getValue(), 0.0);
    pair.source.removeChildComponent (&valueText);
}

TEST (CrossMovement, TheNameComparisonIgnoresCase)
{
    Pair pair;
    juce::Slider upper ("HX_W37_INPUT_SLDR");
    pair.press (upper, shift);
    pair.source.setValue (4.0, juce::dontSendNotification);
    pair.tick();
    EXPECT_EQ (pair.target.getValue(), -4.0);
}

TEST (CrossMovement, InDbModeTheMoveIsOppositeInDecibels)
{
    Pair pair;

    for (auto* s : { &pair.source, &pair.target })
    {
        s->setRange (0.0, 1.0e6);
        s->setValue (1.0, juce::dontSendNotification);
    }

    pair.mover.dbMode = true;
    pair.press (pair.source, shift);
    EXPECT_EQ (pair.mover.lastSource, 0.0);

    pair.source.setValue (2.0, juce::dontSendNotification);    // +6.02 dB
    pair.tick();
    EXPECT_NEAR (pair.target.getValue(), 0.5, 1.0e-12);

    pair.source.setValue (8.0, juce::dontSendNotification);    // +12.04 dB more
    pair.tick();
    EXPECT_NEAR (pair.target.getValue(), 0.125, 1.0e-12);

    // at -100 dB or below the target becomes 0, which reads as the -100 dB floor
    pair.source.setValue (8.0e5, juce::dontSendNotification);  // +100 dB more
    pair.tick();
    EXPECT_EQ (pair.target.getValue(), 0.0);
    EXPECT_EQ (pair.mover.lastTarget, -100.0);
}

TEST (CrossMovement, BidirectionalCouplingMovesTheSourceFromTheTarget)
{
    for (bool bidirectional : { false, true })
    {
        Pair pair;
        pair.mover.bidirectional = bidirectional;
        pair.source.setValue (5.0, juce::dontSendNotification);
        pair.press (pair.target, shift);
        pair.target.setValue (2.0, juce::dontSendNotification);
        pair.tick();
        EXPECT_EQ (pair.source.getValue(), bidirectional ? 3.0 : 5.0);
        EXPECT_EQ (pair.target.getValue(), 2.0);
    }
}

TEST (CrossMovement, ItLeavesNoListenerBehind)
{
    // destroyed before its sliders: their notifications and presses no longer reach it (the sanitizer
    // build shows a call into the freed object)
    juce::Slider source ("a"), target ("b");
    auto mover = std::make_unique<CrossMovement> (source, target);
    mover.reset();

    for (auto* s : { &source, &target })
    {
        s->setValue (s->getValue() + 1.0, juce::sendNotificationSync);
        s->setValue (s->getValue() + 1.0, juce::sendNotificationAsync);
    }

    ControlTest::pumpMessages (20);

    // destroyed after its sliders: it does not touch them
    auto first = std::make_unique<juce::Slider> ("c");
    auto second = std::make_unique<juce::Slider> ("d");
    auto late = std::make_unique<CrossMovement> (*first, *second);
    juce::ModifierKeys::currentModifiers = shift;
    late->mouseDown (ControlTest::mouseEvent (*first, shift));
    juce::ModifierKeys::currentModifiers = {};
    first.reset();
    second.reset();
    late->timerCallback (CrossMovement::stepTimer);
    late.reset();
    SUCCEED();
}

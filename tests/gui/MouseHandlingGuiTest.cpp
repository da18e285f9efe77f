// The look-and-feels through the framework's own mouse handling: a window on a (virtual) display,
// mouse events synthesised at its peer, so that hit tests, the component under the mouse, the
// controls' own handlers and the mouse listeners all run as they do for a user.

#include "controls/ButtonLAF.h"
#include "controls/MSlider.h"
#include "controls/MToggleButton.h"
#include "controls/SliderLAF.h"
#include "support/ControlTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    class Window : public juce::Component
    {
    public:
        Window()
        {
            setBounds (100, 100, 300, 300);
            setOpaque (true);
            addToDesktop (0);
            setVisible (true);
        }

        ~Window() override { removeFromDesktop(); }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }

        juce::ComponentPeer& peer() { return *getPeer(); }

        // Runs the message loop until the condition holds (or two seconds have passed).
        bool waitFor (std::function<bool()> condition)
        {
            for (int waited = 0; waited < 2000 && ! condition(); waited += 10)
                ControlTest::pumpMessages (10);

            return condition();
        }

        void mouse (juce::Point<float> position, juce::ModifierKeys buttons)
        {
            time += 700;    // presses far enough apart not to count as double clicks
            juce::ModifierKeys::currentModifiers = buttons;
            peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                                     juce::MouseInputSource::defaultPressure, 0.0f, time);
        }

        void click (juce::Point<float> position, juce::ModifierKeys button)
        {
            mouse (position, {});
            mouse (position, button);
            mouse (position, {});
        }

        juce::int64 time = juce::Time::currentTimeMillis();
    };

    const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
    const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };
}

TEST (MouseHandling, ASteppedSwitchStepsOnEveryPressAndDisablesItselfAtTheFirst)
{
    Window window;
    ASSERT_NE (window.getPeer(), nullptr);

    LAFs::SliderLAF laf (33, true, false);
    MSlider modeSwitch ("hx_w37_lmtmode_sldr");
    modeSwitch.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    modeSwitch.setRange (0.0, 2.0, 1.0);
    modeSwitch.setLookAndFeel (&laf);
    window.addAndMakeVisible (modeSwitch);
    modeSwitch.setBounds (50, 50, 75, 114);
    laf.setGeometry (75, 114, 0, 0, 0, 0);

    // the framework's own painting attaches the look-and-feel
    ASSERT_TRUE (window.waitFor ([&] { return ! laf.attachPending; }));
    EXPECT_TRUE (modeSwitch.isEnabled());

    const juce::Point<float> centre { 87.0f, 107.0f };
    window.click (centre, left);
    EXPECT_EQ (modeSwitch.getValue(), 1.0);
    EXPECT_FALSE (modeSwitch.isEnabled());

    window.click (centre, left);
    EXPECT_EQ (modeSwitch.getValue(), 2.0);
    window.click (centre, left);
    EXPECT_EQ (modeSwitch.getValue(), 0.0);
    window.click (centre, right);
    EXPECT_EQ (modeSwitch.getValue(), 2.0);

    // a press steps; the drag that follows it changes nothing
    window.mouse (centre, {});
    window.mouse (centre, left);
    EXPECT_EQ (modeSwitch.getValue(), 0.0);

    for (float dy = 5.0f; dy <= 100.0f; dy += 5.0f)
        window.mouse (centre.translated (dy, -dy), left);

    window.mouse (centre.translated (100.0f, -100.0f), {});
    EXPECT_EQ (modeSwitch.getValue(), 0.0);
    EXPECT_FALSE (modeSwitch.isEnabled());

    // outside its shape the press reaches the window, not the switch
    modeSwitch.hitShape = 1;
    modeSwitch.rectH = 0.5f;
    window.click ({ 87.0f, 150.0f }, left);
    EXPECT_EQ (modeSwitch.getValue(), 0.0);
    window.click ({ 87.0f, 60.0f }, left);
    EXPECT_EQ (modeSwitch.getValue(), 1.0);

    modeSwitch.setLookAndFeel (nullptr);
}

TEST (MouseHandling, AKnobStaysDraggableAndItsLabelFadesInWhileHovered)
{
    Window window;
    LAFs::SliderLAF laf (21, false, false);
    MSlider knob ("hx_w37_input_sldr");
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setRange (-18.0, 18.0);
    knob.setLookAndFeel (&laf);
    window.addAndMakeVisible (knob);
    knob.setBounds (50, 50, 138, 160);
    laf.setGeometry (138, 160, 0, 0, 0, 0);
    ASSERT_TRUE (window.waitFor ([&] { return ! laf.attachPending; }));

    auto* label = laf.valueLabel.getComponent();
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getAlpha(), 0.0f);

    window.mouse ({ 119.0f, 110.0f }, {});
    EXPECT_TRUE (window.waitFor ([&] { return label->getAlpha() >= 1.0f; }));
    EXPECT_TRUE (label->isEditableOnSingleClick());

    // a drag moves a knob; it does not disable it
    window.mouse ({ 119.0f, 110.0f }, left);

    for (float dy = 2.0f; dy <= 40.0f; dy += 2.0f)
        window.mouse ({ 119.0f, 110.0f - dy }, left);

    window.mouse ({ 119.0f, 70.0f }, {});
    EXPECT_GT (knob.getValue(), 0.0);
    EXPECT_TRUE (knob.isEnabled());

    knob.setLookAndFeel (nullptr);
}

TEST (MouseHandling, AMomentaryButtonClicksOnceAndReleasesItselfSilently)
{
    Window window;
    LAFs::ButtonLAF laf (12, false, true);
    laf.releaseDelayMs = 100;
    MToggleButton button ("store");
    button.setClickingTogglesState (true);
    button.setLookAndFeel (&laf);
    window.addAndMakeVisible (button);
    button.setBounds (20, 20, 70, 38);
    laf.setGeometry (70, 38, 0, 0, 0, 0);

    int clicks = 0;
    bool stateAtClick = false;
    button.onClick = [&] { ++clicks; stateAtClick = button.getToggleState(); };

    ASSERT_TRUE (window.waitFor ([&] { return ! laf.attachPending; }));
    window.click ({ 55.0f, 39.0f }, left);
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (stateAtClick);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_TRUE (laf.isTimerRunning (LAFs::ButtonLAF::releaseTimer));

    EXPECT_TRUE (window.waitFor ([&] { return ! button.getToggleState(); }));
    ControlTest::pumpMessages (50);
    EXPECT_EQ (clicks, 1);

    button.setLookAndFeel (nullptr);
}

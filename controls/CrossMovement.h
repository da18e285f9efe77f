#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Couples two sliders: while the source slider is dragged with the mode's modifier keys held at the
// press, the target moves by the opposite amount (every 50 ms, by the difference since the last
// step, so the target keeps what its own range clamped). It works through listener registrations
// on both sliders and is never shown; it removes them when destroyed.
//
// mode: 1 Shift without Ctrl, 2 Ctrl without Shift, 6 Shift and Ctrl, any other value off.
class CrossMovement : public juce::Component,
                      public juce::MultiTimer,
                      public juce::Slider::Listener
{
public:
    CrossMovement (juce::Slider& source, juce::Slider& target);
    ~CrossMovement() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback (int timerID) override;
    void sliderValueChanged (juce::Slider*) override {}

    // Whether the modifier keys match the mode.
    static bool modifiersMatch (int mode, juce::ModifierKeys);

    static constexpr int stepTimer = 4;
    static constexpr int stepPeriodMs = 50;
    static constexpr double dbFloor = -100.0;

    bool dragging = false;
    double lastSource = 0.0;            // the dragged slider's value at the previous step (dB in dB mode)
    double lastTarget = 0.0;            // the other slider's value at the previous step (dB in dB mode)
    juce::String dragSourceName { "empty" };
    juce::Slider& source;
    juce::Slider& target;
    bool bidirectional = false;         // dragging the target also moves the source
    bool dbMode = false;                // the opposite move is worked out in dB of the slider values
    int mode = 1;

    // How the target takes each opposite move. Unset, it is set with an asynchronous notification; an
    // owner that binds the target to a parameter sets it inside a gesture of its own.
    std::function<void (juce::Slider&, double)> moveTarget;

private:
    double reading (double value) const;
    bool applyOppositeMove (juce::Slider& from, juce::Slider& to);

    juce::Component::SafePointer<juce::Slider> sourceAlive, targetAlive;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrossMovement)
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// A linear smoother for a meter value. The audio thread owns and moves it; every change is
// published to an atomic, so meter timers on the message thread read a whole, current value
// without touching the smoother itself.
class MeterSmoother
{
public:
    // New ramp length; the value jumps to its target and no ramp is pending.
    void reset (int rampLengthSamples) noexcept
    {
        value.reset (rampLengthSamples);
        publish();
    }

    void setCurrentAndTargetValue (double newValue) noexcept
    {
        value.setCurrentAndTargetValue (newValue);
        publish();
    }

    // Starts a linear ramp of the reset length from the current value; an unchanged target
    // leaves a running ramp as it is.
    void setTargetValue (double newValue) noexcept
    {
        value.setTargetValue (newValue);
        publish();
    }

    void skip (int numSamples) noexcept
    {
        if (numSamples > 0)
            value.skip (numSamples);

        publish();
    }

    // Any thread.
    double getCurrentValue() const noexcept   { return published.load (std::memory_order_relaxed); }

    // Audio thread.
    double getTargetValue() const noexcept    { return value.getTargetValue(); }
    bool isSmoothing() const noexcept         { return value.isSmoothing(); }

private:
    void publish() noexcept   { published.store (value.getCurrentValue(), std::memory_order_relaxed); }

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> value;
    std::atomic<double> published { 0.0 };
};

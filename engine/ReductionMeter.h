#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// Gain-reduction meter in dB: a rise shows at once, a fall ramps linearly over a fixed number of samples.
// The audio thread updates it; any thread reads the published current value.
class ReductionMeter
{
public:
    // Sets the fall time in samples and shows value, with no ramp pending.
    void reset (int rampLengthSamples, double value) noexcept
    {
        smoother.reset (rampLengthSamples);
        smoother.setCurrentAndTargetValue (value);
        publish();
    }

    // Advances the running fall by numSamples, then takes in the newest reading: a higher one at once,
    // a lower one as the target of a fresh fall from where the meter stands (unless it is the target already).
    void update (double newValue, int numSamples) noexcept
    {
        smoother.skip (numSamples);
        const double current = smoother.getCurrentValue();

        if (newValue < current)
            smoother.setTargetValue (newValue);
        else if (newValue > current)
            smoother.setCurrentAndTargetValue (newValue);

        publish();
    }

    double getCurrentValue() const noexcept { return shown.load (std::memory_order_relaxed); }
    double getTargetValue() const noexcept  { return target.load (std::memory_order_relaxed); }

private:
    void publish() noexcept
    {
        shown.store (smoother.getCurrentValue(), std::memory_order_relaxed);
        target.store (smoother.getTargetValue(), std::memory_order_relaxed);
    }

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> smoother;
    std::atomic<double> shown { 0.0 };
    std::atomic<double> target { 0.0 };
};

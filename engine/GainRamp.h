#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// Click-free gain: each block glides linearly from the gain the previous block ended on to the target.
// Any thread may set the target while the audio thread processes; both values are exchanged atomically,
// and a target set during a block takes effect at the next one. A fresh ramp is silent (gain 0) until a
// target is set. Gains are linear; callers convert from dB themselves.
class GainRamp
{
public:
    void setTarget (double gain) noexcept   { target.exchange (gain); }

    // The next block runs at this gain throughout.
    void setImmediate (double gain) noexcept
    {
        previous.exchange (gain);
        target.exchange (gain);
    }

    double getTarget() const noexcept   { return target.load(); }

    // Audio thread. Every channel gets the same ramp; sample k of n is multiplied by
    // start + k (end - start) / n, so the next block starts exactly at the target. A block marked clear,
    // or one of no samples, is left as it is (no step is computed for n = 0); either way the ramp moves on
    // to the target.
    void process (juce::AudioBuffer<double>& buffer) noexcept
    {
        const double start = previous.load();
        const double end = target.load();
        const int numSamples = buffer.getNumSamples();

        if (numSamples > 0 && ! buffer.hasBeenCleared())
        {
            juce::ScopedNoDenormals noDenormals;

            if (start == end && start == 1.0)
            {
                // Unity throughout: every sample stays as it is, bit for bit.
            }
            else if (start == end)
            {
                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    juce::FloatVectorOperations::multiply (buffer.getWritePointer (channel), start, numSamples);
            }
            else
            {
                const double step = (end - start) / (float) numSamples;

                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                {
                    auto* samples = buffer.getWritePointer (channel);

                    for (int k = 0; k < numSamples; ++k)
                        samples[k] *= start + k * step;
                }
            }
        }

        previous.exchange (end);
    }

private:
    static_assert (std::atomic<double>::is_always_lock_free, "gain targets must cross threads without a lock");

    std::atomic<double> target { 0.0 };
    std::atomic<double> previous { 0.0 };
};

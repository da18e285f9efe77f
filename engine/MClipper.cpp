/*
 * Clips audio in place and turns the overshoot measured by clip() into a peak-hold meter.
 * process() only sets the meter's level or target, while time passes in advanceMeter(); without
 * those calls the hold would not run out and the meter would not fall. Hold and ramp lengths both
 * follow the rate given to prepare().
 */
#include "engine/MClipper.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double holdSeconds = 0.005;

    int holdLength (double sampleRate) noexcept
    {
        return std::max (0, (int) std::floor (holdSeconds * sampleRate));
    }

    inline double levelDb (double x) noexcept
    {
        return x > 0.0 ? std::max (20.0 * std::log10 (x), -100.0) : -100.0;
    }
}

MClipper::MClipper (int clipperMode)
    : holdSamples (holdLength (spec.sampleRate)),
      mode (clipperMode)
{
    juce::ignoreUnused (mode);
}

void MClipper::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    // 0.7f lies just below 0.7, so 48000 Hz gives 33599 steps, not 33600.
    meter.reset ((int) std::floor ((double) 0.7f * spec.sampleRate));
    meter.setCurrentAndTargetValue (0.0);
    holdSamples = holdLength (spec.sampleRate);
    holdRemaining = 0;
    holdExpired = false;
}

void MClipper::reset() noexcept
{
    meter.setTargetValue (0.0);
}

void MClipper::clip (const juce::dsp::AudioBlock<double>& block, int numSamples, double (&overshoot)[2]) noexcept
{
    overshoot[0] = overshoot[1] = 0.0;

    numSamples = std::clamp (numSamples, 0, (int) block.getNumSamples());

    const double threshold = thresholdDb.load (std::memory_order_relaxed);
    const double knee = kneeWidthDb.load (std::memory_order_relaxed);

    const double ceiling = threshold <= -100.0 ? 0.0 : std::pow (10.0, threshold * 0.05);
    const bool hasKnee = knee > 0.0;
    const double kneeStart = std::pow (10.0, (threshold - knee / 2.0) / 20.0);
    const double kneeEnd = std::pow (10.0, (threshold + knee / 2.0) / 20.0);
    const float ceilingFloat = (float) ceiling;
    const float kneeStartFloat = (float) kneeStart;

    for (size_t channel = 0; channel < block.getNumChannels(); ++channel)
    {
        auto* samples = block.getChannelPointer (channel);
        bool changed = false;
        double largestChanged = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const double x = samples[i];
            // With this operand order a NaN fails the comparison and comes out as the ceiling.
            double f = std::max (-ceiling, std::min (ceiling, x));

            if (hasKnee && kneeStart <= x && x <= kneeEnd)
            {
                // Two nested interpolations give start + (ceiling - start) * (2t - t * t). At
                // threshold 0 and knee 10 the knee runs from 0.562 to 1.778, so x = 1 gives t =
                // 0.36 and about 0.821.
                const float t = (float) ((x - kneeStart) / (kneeEnd - kneeStart));
                const float v = (ceilingFloat - kneeStartFloat) * t + kneeStartFloat;
                f = (double) ((ceilingFloat - v) * t + v);
            }

            // Knee samples below the threshold count as changed too; their negative overshoot is
            // raised to 0 below.
            if (f != x)
            {
                largestChanged = changed ? std::max (largestChanged, x) : x;
                changed = true;
            }

            samples[i] = f;
        }

        // The dB scale rises with the sample, so the largest changed sample gives the largest overshoot.
        if (changed && channel < 2)
            overshoot[channel] = std::max (0.0, levelDb (largestChanged) - threshold);
    }
}

void MClipper::process (const juce::dsp::AudioBlock<double>& block) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    clip (block, (int) block.getNumSamples(), overshootDb);

    const float overshoot = (float) std::max (overshootDb[0], overshootDb[1]);

    // Equality counts as a rise, so a steady overshoot keeps restarting the hold.
    if (overshoot >= meter.getCurrentValue())
    {
        meter.setCurrentAndTargetValue (overshoot);
        holdExpired = false;
        holdRemaining = holdSamples;
    }
    else if (holdExpired && meter.getCurrentValue() > overshoot)
    {
        // A new target restarts the full-length ramp from the current value; a repeated one lets
        // it run on.
        meter.setTargetValue (overshoot);
    }
}

void MClipper::advanceMeter (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    meter.skip (numSamples);

    if (! holdExpired)
    {
        holdRemaining -= numSamples;

        // The hold ends on a chunk boundary: 220 samples in chunks of 64 leave 156, 92, 28 and
        // -36, so it expires after the fourth.
        if (holdRemaining <= 0)
            holdExpired = true;
    }
}

/*
 * Blends a wet buffer into a dry one in place, using two gains that are the squared sines of
 * complementary angles and so add up to 1. A new proportion just moves the gain targets; mix then
 * runs a fixed-gain loop, or draws one gain per sample while a glide lasts. prepare has to run
 * again after a rate change, because it turns the glide time into a number of samples.
 */
#include "engine/DryWetMix.h"
#include "engine/VectorClones.h"

#include <cmath>

namespace
{
    constexpr double glideSeconds = 0.05;

    // The steady case: both gains fixed for the whole run.
    W37_VECTOR_CLONES void mixAtFixedGains (double* dry, const double* wet, double wetGain, double dryGain, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            dry[i] = wet[i] * wetGain + dry[i] * dryGain;
    }
}

DryWetMix::DryWetMix()
{
    updateGains();
    prepare (sampleRate);
}

void DryWetMix::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // The targets go in before the resets, because a reset jumps a gain to the target it holds.
    updateGains();
    dryGain.reset (sampleRate, glideSeconds);
    wetGain.reset (sampleRate, glideSeconds);
}

void DryWetMix::setWetMixProportion (double newProportion)
{
    proportion = juce::jlimit (0.0, 1.0, newProportion);
    updateGains();
}

void DryWetMix::updateGains()
{
    // At proportion 0.25 the angles are 67.5 and 22.5 degrees, giving 0.854 dry and 0.146 wet.
    const auto halfPi = 0.5 * juce::MathConstants<double>::pi;
    dryGain.setTargetValue (std::pow (std::sin (halfPi * (1.0 - proportion)), 2.0));
    wetGain.setTargetValue (std::pow (std::sin (halfPi * proportion), 2.0));
}

void DryWetMix::mix (const juce::AudioBuffer<double>& wet, juce::AudioBuffer<double>& dry) noexcept
{
    const int numChannels = juce::jmin (wet.getNumChannels(), dry.getNumChannels());
    const int numSamples = juce::jmin (wet.getNumSamples(), dry.getNumSamples());

    // Both gains must have arrived, or the one still gliding would jump.
    if (! wetGain.isSmoothing() && ! dryGain.isSmoothing())
    {
        const double w = wetGain.getTargetValue();
        const double d = dryGain.getTargetValue();

        for (int ch = 0; ch < numChannels; ++ch)
            mixAtFixedGains (dry.getWritePointer (ch), wet.getReadPointer (ch), w, d, numSamples);

        return;
    }

    // Gliding: every channel takes the same gains sample by sample; a gain that has arrived stays put.
    const bool wetGlides = wetGain.isSmoothing();
    const bool dryGlides = dryGain.isSmoothing();
    const double wetFixed = wetGain.getTargetValue();
    const double dryFixed = dryGain.getTargetValue();

    for (int i = 0; i < numSamples; ++i)
    {
        const double w = wetGlides ? wetGain.getNextValue() : wetFixed;
        const double d = dryGlides ? dryGain.getNextValue() : dryFixed;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* out = dry.getWritePointer (ch);
            out[i] = wet.getReadPointer (ch)[i] * w + out[i] * d;
        }
    }
}

#include "engine/SaturationStage.h"

#include <algorithm>
#include <cmath>

namespace
{
    // dB to gain, 0 at or below -100 dB.
    double decibelsToGain (double dB) noexcept
    {
        return dB <= -100.0 ? 0.0 : std::pow (10.0, dB / 20.0);
    }
}

//==============================================================================
SaturationStage::SaturationStage (stk::DSPContext* dspContext) noexcept
    : context (dspContext), shaperA (dspContext), shaperB (dspContext)
{
}

void SaturationStage::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    shaperA.prepare (spec);
    shaperB.prepare (spec);
    shaperA.setMode (1);
    shaperB.setMode (0);
    shaperA.setCutoff (cutoffHz);
    shaperB.setCutoff (cutoffHz);
    shaperA.setDrive (0.0f);
    shaperB.setDrive (0.0f);
}

double SaturationStage::trimGain() const noexcept
{
    return decibelsToGain (static_cast<double> (trimDb));
}

void SaturationStage::process (juce::AudioBuffer<double>& buffer) noexcept
{
    process (juce::dsp::AudioBlock<double> (buffer));
}

void SaturationStage::process (const juce::dsp::AudioBlock<double>& block) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    if (numSamples == 0)
        return;

    // The shapers keep their state per channel, so each can take a whole channel at a time.
    for (size_t c = 0; c < numChannels; ++c)
    {
        auto* samples = block.getChannelPointer (c);
        shaperB.processChannel (samples, static_cast<int> (numSamples), static_cast<int> (c));
        shaperA.processChannel (samples, static_cast<int> (numSamples), static_cast<int> (c));
    }

    block.multiplyBy (trimGain());
}

//==============================================================================
DifferenceSaturator::DifferenceSaturator (stk::DSPContext* dspContext) noexcept
    : context (dspContext), low1 (dspContext), high1 (dspContext), low2 (dspContext), high2 (dspContext)
{
}

void DifferenceSaturator::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    for (auto* shaper : { &low1, &high1, &low2, &high2 })
        shaper->prepare (spec);

    low1.setMode (0);
    high1.setMode (0);
    low2.setMode (1);
    high2.setMode (1);

    for (auto* shaper : { &low1, &high1, &low2, &high2 })
    {
        shaper->setCutoff (cutoffHz);
        shaper->setDrive (0.0f);
    }
}

void DifferenceSaturator::setDrive (float amount, float lowDrive1, float lowDrive2) noexcept
{
    const auto gainDb = -2.5f * amount;
    outputGain = static_cast<float> (decibelsToGain (static_cast<double> (gainDb)));

    const auto highDrive = [amount] (float low) { return (low + 0.22f - low) * (amount * 150.0f) / 150.0f + low; };

    low1.setDrive (lowDrive1);
    low2.setDrive (lowDrive2);
    high1.setDrive (highDrive (lowDrive1));
    high2.setDrive (highDrive (lowDrive2));
}

void DifferenceSaturator::processChannel (double* samples, int numSamples, int channel) noexcept
{
    const auto gain = static_cast<double> (outputGain);

    // Each shaper keeps its own state, so each chain can take a run of samples at a time.
    constexpr int run = 64;
    double high[run], low[run];

    for (int start = 0; start < numSamples; start += run)
    {
        const int n = std::min (run, numSamples - start);
        auto* x = samples + start;
        std::copy (x, x + n, high);
        std::copy (x, x + n, low);
        high1.processChannel (high, n, channel);
        high2.processChannel (high, n, channel);
        low1.processChannel (low, n, channel);
        low2.processChannel (low, n, channel);

        for (int i = 0; i < n; ++i)
            x[i] = (high[i] - low[i] + x[i]) * gain;
    }
}

void DifferenceSaturator::process (juce::AudioBuffer<double>& buffer) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        processChannel (buffer.getWritePointer (c), buffer.getNumSamples(), c);
}

void DifferenceSaturator::process (const juce::dsp::AudioBlock<double>& block) noexcept
{
    if (block.getNumSamples() == 0)
        return;

    for (size_t c = 0; c < block.getNumChannels(); ++c)
        processChannel (block.getChannelPointer (c), static_cast<int> (block.getNumSamples()), static_cast<int> (c));
}

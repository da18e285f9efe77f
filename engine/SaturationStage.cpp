/*
 * Saturates audio in place, in one of two ways. SaturationStage sends each channel through
 * shaperB, then shaperA, and scales the result by a trim gain. DifferenceSaturator drives two
 * copies of the signal through parallel two-step chains, adds the difference between them to the
 * dry input and scales the sum. The shapers carry state per channel from call to call, so a signal
 * must keep its channel index. Both classes need prepare before processing, and
 * DifferenceSaturator needs setDrive after it, because prepare sets the drives back to zero.
 */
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
    // Mode 1 makes shaperA the fold, which process runs second; shaperB in mode 0 comes before it.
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
    // The block only refers to the buffer's memory, so the result lands in the buffer itself.
    process (juce::dsp::AudioBlock<double> (buffer));
}

void SaturationStage::process (const juce::dsp::AudioBlock<double>& block) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    if (numSamples == 0)
        return;

    // The shapers keep their state per channel, so each can take a whole channel at a time; the fold
    // takes the first two channels side by side, its two DC trackers' recursions overlapping.
    const auto n = static_cast<int> (numSamples);

    for (size_t c = 0; c < numChannels; ++c)
        shaperB.processChannel (block.getChannelPointer (c), n, static_cast<int> (c));

    // With three channels the pair takes 0 and 1 and the loop below starts at 2; with one channel
    // the loop does all the work.
    size_t c = 0;

    if (numChannels >= 2)
    {
        const Z_264::Lane pair[] = { { &shaperA, block.getChannelPointer (0), 0 }, { &shaperA, block.getChannelPointer (1), 1 } };
        Z_264::processSideBySide (pair, 2, n);
        c = 2;
    }

    for (; c < numChannels; ++c)
        shaperA.processChannel (block.getChannelPointer (c), n, static_cast<int> (c));

    // Trimming last leaves the level that reaches the shapers unchanged. The gain is worked out
    // once per block, and a trim of -100 dB or less silences it.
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
    processChannels (samples, nullptr, numSamples, channel);
}

// Two channels side by side when channel1 is given, channel 1 the second: each shaper keeps its own
// state per channel, so the chains can take a run of samples at a time, and the four sine folds of a run
// (both chains, both channels) go together, their DC trackers' recursions overlapping.
void DifferenceSaturator::processChannels (double* channel0, double* channel1, int numSamples, int channel) noexcept
{
    const auto gain = static_cast<double> (outputGain);
    const int numChannels = channel1 != nullptr ? 2 : 1;

    constexpr int run = Z_264::runLength;
    double high[2][run], low[2][run];

    for (int start = 0; start < numSamples; start += run)
    {
        // The last run may be shorter: 2.5 runs' worth of samples is taken as two full runs and a
        // half one.
        const int n = std::min (run, numSamples - start);
        double* x[2] = { channel0 + start, channel1 != nullptr ? channel1 + start : nullptr };

        Z_264::Lane cubics[4], folds[4];
        int numLanes = 0;

        for (int c = 0; c < numChannels; ++c)
        {
            std::copy (x[c], x[c] + n, high[c]);
            std::copy (x[c], x[c] + n, low[c]);
            // A cubic and its fold share one buffer and one channel index, so the fold picks up
            // what the cubic wrote.
            cubics[numLanes] = { &high1, high[c], channel + c };
            folds[numLanes++] = { &high2, high[c], channel + c };
            cubics[numLanes] = { &low1, low[c], channel + c };
            folds[numLanes++] = { &low2, low[c], channel + c };
        }

        // All cubics must finish before the folds start, as the folds work on their output.
        Z_264::processSideBySide (cubics, numLanes, n);
        Z_264::processSideBySide (folds, numLanes, n);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                x[c][i] = (high[c][i] - low[c][i] + x[c][i]) * gain;
    }
}

void DifferenceSaturator::process (juce::AudioBuffer<double>& buffer) noexcept
{
    int c = 0;

    if (buffer.getNumChannels() >= 2)
    {
        processChannels (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples(), 0);
        c = 2;
    }

    for (; c < buffer.getNumChannels(); ++c)
        processChannel (buffer.getWritePointer (c), buffer.getNumSamples(), c);
}

void DifferenceSaturator::process (const juce::dsp::AudioBlock<double>& block) noexcept
{
    if (block.getNumSamples() == 0)
        return;

    const auto numSamples = static_cast<int> (block.getNumSamples());
    size_t c = 0;

    if (block.getNumChannels() >= 2)
    {
        processChannels (block.getChannelPointer (0), block.getChannelPointer (1), numSamples, 0);
        c = 2;
    }

    for (; c < block.getNumChannels(); ++c)
        processChannel (block.getChannelPointer (c), numSamples, static_cast<int> (c));
}

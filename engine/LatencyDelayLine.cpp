#include "engine/LatencyDelayLine.h"

#include <cmath>

LatencyDelayLine::LatencyDelayLine (int maximumDelay)
    : size (juce::jmax (maximumDelay + 1, 4))
{
    for (auto& d : delays)
        d.store (0.0);

    for (auto& d : integerDelays)
        d.store (0);
}

void LatencyDelayLine::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;

    // A rate below 4 Hz is no rate at all; keep the line usable rather than dividing by zero.
    const auto newSize = juce::jmax ((int) spec.sampleRate, 4);
    const auto channels = (int) spec.numChannels;

    buffer.setSize (channels, newSize, false, true, false);
    writePositions.assign ((size_t) channels, 0);
    readPositions.assign ((size_t) channels, 0);
    size.store (newSize);
    reset();
}

void LatencyDelayLine::reset() noexcept
{
    std::fill (writePositions.begin(), writePositions.end(), 0);
    std::fill (readPositions.begin(), readPositions.end(), 0);
    buffer.clear();
}

void LatencyDelayLine::setDelay (double samples, int channel) noexcept
{
    if (std::isnan (samples))
        samples = 0.0;

    const auto clamped = juce::jlimit (0.0, (double) (getSize() - 1), samples);
    const auto whole = (int) std::floor (clamped);

    for (int ch = 0; ch < numDelayedChannels; ++ch)
    {
        if (channel == -1 || channel == ch)
        {
            delays[(size_t) ch].store (clamped);
            integerDelays[(size_t) ch].store (whole);
        }
    }

    jassert (channel >= -1 && channel < numDelayedChannels);
}

double LatencyDelayLine::getDelay (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, numDelayedChannels) ? delays[(size_t) channel].load() : 0.0;
}

int LatencyDelayLine::getDelayInSamples (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, numDelayedChannels) ? integerDelays[(size_t) channel].load() : 0;
}

int LatencyDelayLine::wrappedDelay (int channel) const noexcept
{
    // A delay set before a prepare to a shorter line is not re-clamped; wrap it into the line.
    const auto delay = channel < numDelayedChannels ? integerDelays[(size_t) channel].load() : 0;
    return delay % buffer.getNumSamples();
}

void LatencyDelayLine::push (int channel, double x) noexcept
{
    if (! juce::isPositiveAndBelow (channel, buffer.getNumChannels()))
        return;

    const auto length = buffer.getNumSamples();
    auto& position = writePositions[(size_t) channel];
    buffer.setSample (channel, position, x);
    position = (position + length - 1) % length;
}

double LatencyDelayLine::pop (int channel) noexcept
{
    if (! juce::isPositiveAndBelow (channel, buffer.getNumChannels()))
        return 0.0;

    const auto length = buffer.getNumSamples();
    auto& position = readPositions[(size_t) channel];
    const auto result = buffer.getSample (channel, (position + wrappedDelay (channel)) % length);
    position = (position + length - 1) % length;
    return result;
}

void LatencyDelayLine::process (juce::AudioBuffer<double>& audio) noexcept
{
    process (juce::dsp::AudioBlock<double> (audio));
}

void LatencyDelayLine::process (const juce::dsp::AudioBlock<double>& block) noexcept
{
    const auto channels = juce::jmin ((int) block.getNumChannels(), numDelayedChannels, buffer.getNumChannels());
    const auto numSamples = (int) block.getNumSamples();
    const auto length = buffer.getNumSamples();

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = block.getChannelPointer ((size_t) ch);
        auto* line = buffer.getWritePointer (ch);
        const auto delay = wrappedDelay (ch);
        auto writePosition = writePositions[(size_t) ch];
        auto readPosition = readPositions[(size_t) ch];

        for (int i = 0; i < numSamples; ++i)
        {
            line[writePosition] = samples[i];

            auto index = readPosition + delay;
            if (index >= length)
                index -= length;

            samples[i] = line[index];

            writePosition = (writePosition == 0 ? length : writePosition) - 1;
            readPosition = (readPosition == 0 ? length : readPosition) - 1;
        }

        writePositions[(size_t) ch] = writePosition;
        readPositions[(size_t) ch] = readPosition;
    }
}

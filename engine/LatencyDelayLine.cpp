#include "engine/LatencyDelayLine.h"

#include <cmath>
#include <cstring>

namespace
{
    // The positions count down through the ring; position p is kept in slot length - 1 - p, so that
    // the samples of a block lie in ascending slots and whole runs of them move with one copy.
    inline int slotOf (int position, int length) noexcept   { return length - 1 - position; }

    // The slots of positions position, position - 1, ... for n samples: two runs where the ring wraps.
    template <typename Move>
    void forRunsCountingDown (int length, int position, int n, Move&& move) noexcept
    {
        const int first = juce::jmin (n, position + 1);
        move (slotOf (position, length), 0, first);
        move (0, first, n - first);
    }
}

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
    buffer.setSample (channel, slotOf (position, length), x);
    position = (position + length - 1) % length;
}

double LatencyDelayLine::pop (int channel) noexcept
{
    if (! juce::isPositiveAndBelow (channel, buffer.getNumChannels()))
        return 0.0;

    const auto length = buffer.getNumSamples();
    auto& position = readPositions[(size_t) channel];
    const auto result = buffer.getSample (channel, slotOf ((position + wrappedDelay (channel)) % length, length));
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

        // Sample i is read from ahead + delay - i and written at writePosition - i (both counting down
        // the ring). Unless a read finds a place that a later sample of this block writes, storing the
        // whole block first and then reading it all gives what push and pop give sample by sample.
        const int firstRead = readPosition + delay < length ? readPosition + delay : readPosition + delay - length;
        const int lead = firstRead >= writePosition ? firstRead - writePosition : firstRead - writePosition + length;

        if (numSamples <= length && (lead == 0 || numSamples + lead <= length))
        {
            forRunsCountingDown (length, writePosition, numSamples, [&] (int slot, int offset, int count)
            {
                std::memcpy (line + slot, samples + offset, sizeof (double) * (size_t) count);
            });

            forRunsCountingDown (length, firstRead, numSamples, [&] (int slot, int offset, int count)
            {
                std::memcpy (samples + offset, line + slot, sizeof (double) * (size_t) count);
            });

            const int step = numSamples % length;
            writePosition = writePosition >= step ? writePosition - step : writePosition - step + length;
            readPosition = readPosition >= step ? readPosition - step : readPosition - step + length;
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                line[slotOf (writePosition, length)] = samples[i];

                auto index = readPosition + delay;
                if (index >= length)
                    index -= length;

                samples[i] = line[slotOf (index, length)];

                writePosition = (writePosition == 0 ? length : writePosition) - 1;
                readPosition = (readPosition == 0 ? length : readPosition) - 1;
            }
        }

        writePositions[(size_t) ch] = writePosition;
        readPositions[(size_t) ch] = readPosition;
    }
}

/*
 * Delays audio in place through a circular buffer: a piece is written into the ring, then the same
 * number of samples is read back from delay positions earlier. BlockDelay turns seconds and a
 * sample rate into a sample count and passes whole buffers to RingDelay, which splits them to the
 * prepared size. Until prepare has given the ring a capacity, process leaves the audio unchanged.
 */
#include "engine/BlockDelay.h"

#include <algorithm>
#include <cstring>
#include <limits>

void RingDelay::prepare (int numChannels, int delaySamples, int maximumBlockSize)
{
    delay = std::max (0, delaySamples);
    capacity = std::max (0, maximumBlockSize);
    // A delay of 96 with blocks of 512 gives 608 slots, so writing a full block still leaves the
    // 96 earlier samples intact.
    ringSize = delay + capacity;

    ring.setSize (std::max (0, numChannels), ringSize, false, true, false);
    ring.clear();

    writePosition = ringSize > 0 ? writePosition % ringSize : 0;
}

void RingDelay::process (juce::AudioBuffer<double>& buffer, int numChannels, int startSample, int numSamples) noexcept
{
    numChannels = std::min ({ numChannels, buffer.getNumChannels(), ring.getNumChannels() });

    startSample = std::max (0, startSample);
    // A start beyond the buffer's end makes this negative, which the test below turns into no
    // work.
    numSamples = std::min (numSamples, buffer.getNumSamples() - startSample);

    if (delay == 0 || capacity == 0 || numChannels == 0 || numSamples <= 0)
        return;

    for (int done = 0; done < numSamples;)
    {
        const int piece = std::min (capacity, numSamples - done);
        processPiece (buffer, numChannels, startSample + done, piece);
        done += piece;
    }
}

void RingDelay::processPiece (juce::AudioBuffer<double>& buffer, int numChannels, int startSample, int numSamples) noexcept
{
    // Adding ringSize keeps the dividend from going negative: position 10, delay 96 and size 608
    // give 522.
    const int readPosition = (writePosition + ringSize - delay) % ringSize;
    const int writeFirst = std::min (numSamples, ringSize - writePosition);
    const int readFirst = std::min (numSamples, ringSize - readPosition);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* audio = buffer.getWritePointer (channel, startSample);
        auto* stored = ring.getWritePointer (channel);

        // Writing comes first because the read overwrites audio, and a delay shorter than the
        // piece reads samples stored just now. From position 500 of 608, 512 samples split into
        // 108 here and 404 at the ring's start.
        std::memcpy (stored + writePosition, audio, sizeof (double) * (size_t) writeFirst);
        std::memcpy (stored, audio + writeFirst, sizeof (double) * (size_t) (numSamples - writeFirst));

        std::memcpy (audio, stored + readPosition, sizeof (double) * (size_t) readFirst);
        std::memcpy (audio + readFirst, stored, sizeof (double) * (size_t) (numSamples - readFirst));
    }

    // Once per block, after every channel: moving on per channel would shift each further channel.
    writePosition = (writePosition + numSamples) % ringSize;
}

//==============================================================================
void BlockDelay::setSeconds (float newSeconds)
{
    if (newSeconds > 0.0f)
    {
        // A positive time leaves the disabled flag as it is; only setEnabled turns the line back
        // on.
        seconds = newSeconds;
    }
    else
    {
        seconds = 0.0f;
        disabled = true;
    }

    prepare (spec);
}

void BlockDelay::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;

    const double samples = spec.sampleRate > 0.0 ? (double) seconds * spec.sampleRate : 0.0;
    // The cap keeps the conversion within int and leaves room for adding the block size. The
    // fraction is dropped: 0.002 s at 44100 Hz is 88.2, so 88 samples.
    const int delay = (int) std::min (samples, (double) std::numeric_limits<int>::max() / 2);

    ring.prepare ((int) spec.numChannels, delay, (int) spec.maximumBlockSize);
    ring.resetWritePosition();
}

void BlockDelay::process (juce::AudioBuffer<double>& buffer) noexcept
{
    if (disabled)
        return;

    ring.process (buffer, buffer.getNumChannels(), 0, buffer.getNumSamples());
}

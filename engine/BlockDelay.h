#pragma once

#include <juce_dsp/juce_dsp.h>

// Delays whole blocks by a fixed number of samples through a ring of delay + maximum block size samples.
// All channels share one write position, which moves on once per block after every channel is done.
class RingDelay
{
public:
    // Not while the audio thread processes. The ring starts from silence; the write position
    // carries over (wrapped into the new ring), which makes no audible difference on a cleared ring.
    void prepare (int numChannels, int delaySamples, int maximumBlockSize);

    void resetWritePosition() noexcept   { writePosition = 0; }

    // Delays the first numChannels channels (at most the prepared count) of
    // buffer[startSample, startSample + numSamples) in place; further channels are left untouched.
    // A block longer than the prepared maximum is processed in pieces of at most that size, so the
    // ring never overwrites samples that are still to be read.
    void process (juce::AudioBuffer<double>& buffer, int numChannels, int startSample, int numSamples) noexcept;

    int getDelay() const noexcept       { return delay; }
    int getRingSize() const noexcept    { return ringSize; }
    int getNumChannels() const noexcept { return ring.getNumChannels(); }

private:
    void processPiece (juce::AudioBuffer<double>& buffer, int numChannels, int startSample, int numSamples) noexcept;

    juce::AudioBuffer<double> ring;
    int ringSize = 0;
    int delay = 0;
    int capacity = 0;
    int writePosition = 0;
};

// A compensation delay of a fixed time for whole blocks, applied in place.
class BlockDelay
{
public:
    // seconds: the value when above 0, else 0 and the line is disabled; then prepares again with the
    // stored spec. Not while the audio thread processes.
    void setSeconds (float newSeconds);

    void setEnabled (bool shouldBeEnabled) noexcept   { disabled = ! shouldBeEnabled; }

    // delay := (int)(seconds x rate); the ring is cleared and writing restarts at 0. A spec without a
    // sample rate (the construction state) gives no delay. Not while the audio thread processes.
    void prepare (const juce::dsp::ProcessSpec& newSpec);

    // Audio thread. Nothing happens while disabled. Channels beyond the prepared count are left as they are;
    // blocks longer than the prepared maximum are delayed in pieces.
    void process (juce::AudioBuffer<double>& buffer) noexcept;

    int getDelaySamples() const noexcept   { return ring.getDelay(); }
    float getSeconds() const noexcept      { return seconds; }
    bool isDisabled() const noexcept       { return disabled; }

private:
    juce::dsp::ProcessSpec spec { -1.0, 0, 0 };
    RingDelay ring;
    float seconds = 0.0f;
    bool disabled = true;
};

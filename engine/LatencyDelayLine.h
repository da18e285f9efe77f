#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

// Integer delay for channels 0 and 1, used to keep dry and bypass copies in step with a latency.
// Holds one second of audio once prepared. The delays may be set from any thread: processing picks
// up the new value at its next call and reads it from the history that is already there.
class LatencyDelayLine
{
public:
    explicit LatencyDelayLine (int maximumDelay);

    // One second of history per channel (the rate truncated); clears it. Delays already set are kept
    // as they are.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // channel -1 sets both channels, 0 or 1 one of them. Clamped to [0, size - 1]; the floor is used.
    void setDelay (double samples, int channel = -1) noexcept;
    double getDelay (int channel) const noexcept;
    int getDelayInSamples (int channel) const noexcept;
    int getSize() const noexcept   { return size.load (std::memory_order_relaxed); }

    void push (int channel, double x) noexcept;
    double pop (int channel) noexcept;

    // Delays channels 0 and 1 in place (push, then pop, per sample); further channels are untouched,
    // and so are channels this line was not prepared for.
    void process (juce::AudioBuffer<double>& buffer) noexcept;
    void process (const juce::dsp::AudioBlock<double>& block) noexcept;

private:
    static constexpr int numDelayedChannels = 2;

    int wrappedDelay (int channel) const noexcept;

    double sampleRate = 44100.0;
    juce::AudioBuffer<double> buffer;
    std::vector<int> writePositions, readPositions;
    std::array<std::atomic<double>, numDelayedChannels> delays;
    std::array<std::atomic<int>, numDelayedChannels> integerDelays;
    std::atomic<int> size;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LatencyDelayLine)
};

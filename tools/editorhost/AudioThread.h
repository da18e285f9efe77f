#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

// A host's audio thread: calls processBlock on a prepared processor at the pace of real time (one block
// per block duration), with a test signal on the main input and silence on the other inputs. The
// processor's callback lock is held around each block, as JUCE's AudioProcessorPlayer does.
class AudioThread : private juce::Thread
{
public:
    struct Signal
    {
        float level = 0.25f;          // peak of the default sine
        double frequencyHz = 220.0;

        // Replaces the default sine: fills the main input channels of a block that starts at sample
        // position `start`. Runs on the audio thread.
        std::function<void (juce::AudioBuffer<float>& block, int mainInputChannels, juce::int64 start)> fill;

        // Sees each block after processing (on the audio thread).
        std::function<void (const juce::AudioBuffer<float>& block)> afterBlock;
    };

    AudioThread (juce::AudioProcessor& processor, double sampleRate, int blockSize);
    ~AudioThread() override;

    void start (Signal signal);
    void stop();
    bool isRunning() const { return isThreadRunning(); }
    juce::int64 blocksProcessed() const { return blocks.load(); }

private:
    void run() override;
    void fillDefault (juce::AudioBuffer<float>& block, int mainInputChannels);

    juce::AudioProcessor& processor;
    const double sampleRate;
    const int blockSize;
    Signal signal;
    double phase = 0.0;                // of the default sine, in radians; the audio thread's own
    std::atomic<juce::int64> blocks { 0 };
};

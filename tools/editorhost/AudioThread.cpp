#include "tools/editorhost/AudioThread.h"

#include <cmath>

AudioThread::AudioThread (juce::AudioProcessor& p, double rate, int block)
    : juce::Thread ("w37 host audio"), processor (p), sampleRate (rate), blockSize (block)
{
}

AudioThread::~AudioThread()
{
    stop();
}

void AudioThread::start (Signal newSignal)
{
    stop();
    signal = std::move (newSignal);
    phase = 0.0;
    startThread (juce::Thread::Priority::high);
}

void AudioThread::stop()
{
    stopThread (5000);
}

void AudioThread::fillDefault (juce::AudioBuffer<float>& block, int mainInputChannels)
{
    const double step = juce::MathConstants<double>::twoPi * signal.frequencyHz / sampleRate;

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const auto value = signal.level * static_cast<float> (std::sin (phase));
        phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi);

        for (int ch = 0; ch < mainInputChannels; ++ch)
            block.setSample (ch, i, value);
    }
}

void AudioThread::run()
{
    const int channels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    const int mainInputs = processor.getMainBusNumInputChannels();
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    const double blockMs = 1000.0 * blockSize / sampleRate;
    double due = juce::Time::getMillisecondCounterHiRes();
    juce::int64 position = 0;

    while (! threadShouldExit())
    {
        block.clear();

        if (signal.fill)
            signal.fill (block, mainInputs, position);
        else
            fillDefault (block, mainInputs);

        {
            const juce::ScopedLock callbackLock (processor.getCallbackLock());
            processor.processBlock (block, midi);
        }

        if (signal.afterBlock)
            signal.afterBlock (block);

        midi.clear();
        position += blockSize;
        blocks.fetch_add (1);

        // Keep to real time; after a stall (a debugger, a loaded machine) start counting afresh
        // rather than catching up with a burst.
        due += blockMs;
        const double now = juce::Time::getMillisecondCounterHiRes();

        if (now > due + 10.0 * blockMs)
            due = now;
        else if (due > now)
            wait (static_cast<int> (due - now));
    }
}

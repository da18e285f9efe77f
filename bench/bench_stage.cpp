// Cost of one compressor stage and of the dynamic-equaliser units at 48 kHz stereo, in nanoseconds per
// sample frame ("ns_per_sample", both channels together), for blocks of 512 samples. The stage runs at
// the chain's default settings with "Soul" off and on, and with the post-stage oversampled by either
// method; each block gets a fresh copy of the same noise and is keyed by that copy, as the chain keys it.

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include "engine/SubProcessor.h"
#include "engine/V81.h"

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int numChannels = 2;
    constexpr int blockSize = 512;

    juce::AudioBuffer<double> noise()
    {
        juce::AudioBuffer<double> buffer (numChannels, blockSize);
        juce::Random random (1);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 0.6 * (2.0 * random.nextDouble() - 1.0));

        return buffer;
    }

    void reportPerSample (benchmark::State& state)
    {
        state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void refill (juce::AudioBuffer<double>& work, const juce::AudioBuffer<double>& source)
    {
        for (int c = 0; c < numChannels; ++c)
            work.copyFrom (c, 0, source, c, 0, blockSize);
    }

    // What the processor sends a stage for the parameters' defaults.
    void applyDefaults (SubProcessor& stage, float soul, float osSwitch, float osType)
    {
        const std::pair<int, float> settings[] = {
            { SubProcessor::osSwitch, osSwitch }, { SubProcessor::osType, osType }, { SubProcessor::ratioFeel, 1.0f },
            { SubProcessor::scHpfFeel, 1.0f }, { SubProcessor::attack, 6.85408f }, { SubProcessor::threshold, -10.0f },
            { SubProcessor::ratio, 2.0f }, { SubProcessor::release, 12.9442f }, { SubProcessor::knee, 0.0f },
            { SubProcessor::scHpf, 0.0f }, { SubProcessor::keyLimiterThreshold, -0.0f }, { SubProcessor::psi, 0.0f },
            { SubProcessor::stereoLink, 97.0f }, { SubProcessor::soul, soul }, { SubProcessor::osSwitch, osSwitch },
            { SubProcessor::scSwitch, 0.0f }, { SubProcessor::lookAhead, 0.0f }, { SubProcessor::sub, 0.0f } };

        for (const auto& [index, value] : settings)
            stage.setParameter (index, value);
    }

    // range(0): Soul, range(1): OS SW, range(2): OS Type
    void CompressorStage (benchmark::State& state)
    {
        stk::DSPContext context;
        context.setSampleRate (sampleRate);
        SubProcessor stage (&context, "processor1");
        stage.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels });
        applyDefaults (stage, (float) state.range (0), (float) state.range (1), (float) state.range (2));

        const auto source = noise();
        auto work = source;
        auto key = source;

        for (auto _ : state)
        {
            refill (work, source);
            stage.process (work, key);
            benchmark::DoNotOptimize (work.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        reportPerSample (state);
    }

    void DynamicEqualiser (benchmark::State& state)
    {
        V81 unit;
        unit.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels });

        // The 130.155 Hz unit as the processor sets it up, at the default threshold and ratio.
        const std::pair<int, float> settings[] = {
            { V81::enable, 1.0f }, { V81::bandFrequency, 130.155f }, { V81::bandQ, 1.0f }, { V81::bandGain, 0.0f },
            { V81::direction, 0.0f }, { V81::knee, 0.0f }, { V81::keyHighPassFrequency, 60.0f },
            { V81::keyLowPassFrequency, 320.31f }, { V81::listen, 0.0f }, { V81::threshold, -10.0f },
            { V81::ratio, 4.23606f }, { V81::release, 13.70816f }, { V81::attack, 6.85408f } };

        for (const auto& [index, value] : settings)
            unit.setParameter (index, value);

        const auto source = noise();
        auto work = source;

        for (auto _ : state)
        {
            refill (work, source);
            unit.process (work, work);   // keyed by its own input, copied inside before the band runs
            benchmark::DoNotOptimize (work.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        reportPerSample (state);
    }

    // The processor's two units, 6012.7 Hz then 130.155 Hz, each keyed by its own input; range(0) 1 takes
    // them together (V81::processInSeries), 0 one after the other.
    void DynamicEqualiserPair (benchmark::State& state)
    {
        V81 high, low;

        const std::pair<int, float> highSettings[] = {
            { V81::enable, 1.0f }, { V81::bandFrequency, 6012.7f }, { V81::bandQ, 10.0f }, { V81::bandGain, 0.0f },
            { V81::direction, 1.0f }, { V81::attack, 24.1f }, { V81::release, 5.3f }, { V81::knee, 0.0f },
            { V81::keyHighPassFrequency, 60.0f }, { V81::keyLowPassFrequency, 20000.0f }, { V81::listen, 0.0f },
            { V81::threshold, -16.18f }, { V81::ratio, 4.23606f } };
        const std::pair<int, float> lowSettings[] = {
            { V81::enable, 1.0f }, { V81::bandFrequency, 130.155f }, { V81::bandQ, 1.0f }, { V81::bandGain, 0.0f },
            { V81::direction, 0.0f }, { V81::knee, 0.0f }, { V81::keyHighPassFrequency, 60.0f },
            { V81::keyLowPassFrequency, 320.31f }, { V81::listen, 0.0f }, { V81::threshold, -10.0f },
            { V81::ratio, 4.23606f }, { V81::release, 13.70816f }, { V81::attack, 6.85408f } };

        for (auto* unit : { &high, &low })
        {
            unit->prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels });

            for (const auto& [index, value] : unit == &high ? highSettings : lowSettings)
                unit->setParameter (index, value);
        }

        const auto source = noise();
        auto work = source;

        for (auto _ : state)
        {
            refill (work, source);

            if (state.range (0) != 0)
            {
                V81::processInSeries (high, low, work);
            }
            else
            {
                high.process (work, work);
                low.process (work, work);
            }

            benchmark::DoNotOptimize (work.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        reportPerSample (state);
    }

    void BufferCopy (benchmark::State& state)
    {
        const auto source = noise();
        auto work = source;

        for (auto _ : state)
        {
            refill (work, source);
            benchmark::DoNotOptimize (work.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        reportPerSample (state);
    }
}

BENCHMARK (BufferCopy);
BENCHMARK (CompressorStage)->ArgNames ({ "soul", "os", "type" })
    ->Args ({ 0, 0, 0 })->Args ({ 0, 1, 1 })->Args ({ 1, 0, 0 })->Args ({ 1, 1, 0 })->Args ({ 1, 1, 1 });
BENCHMARK (DynamicEqualiser);
BENCHMARK (DynamicEqualiserPair)->ArgName ("together")->Arg (0)->Arg (1);

int main (int argc, char** argv)
{
    // The stage's equaliser bands run framework timers, which want a message manager.
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

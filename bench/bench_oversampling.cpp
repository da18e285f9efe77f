// Cost of the oversampling paths and the compensation delay line per sample per channel at the
// host rate (the "time/sample/ch" column, in seconds: "25n" is 25 ns), for 512-sample stereo blocks.
#include <benchmark/benchmark.h>

#include "engine/OversamplingManager.h"

#include <cmath>
#include <random>

namespace
{
    // The buffers, the prepare calls and the per-sample counter share these two sizes, so changing
    // one changes the workload and its divisor together.
    constexpr int blockSize = 512;
    constexpr int channels = 2;

    struct PathConfig
    {
        const char* name;
        int enabled;
        int mode;
        double rate;
    };

    // managerPath picks an entry by its index, so the first argument list at its registration must
    // cover this table: a new entry needs a new index there.
    const PathConfig paths[] = {
        { "disabled_1x", 0, 1, 44100.0 },
        { "own_2x", 1, 0, 44100.0 },
        { "juce_2x", 1, 1, 44100.0 },
        { "juce_4x_96k", 1, 2, 96000.0 },
        { "juce_8x_44k", 1, 2, 44100.0 },
    };

    // The fixed seed gives every benchmark and every run the same noise. One generator fills the
    // first channel and then the second, so the two differ.
    juce::AudioBuffer<double> makeBlock()
    {
        std::mt19937 random (1);
        std::uniform_real_distribution<double> noise (-0.5, 0.5);
        juce::AudioBuffer<double> buffer (channels, blockSize);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, noise (random));

        return buffer;
    }

    // Works in place and takes its sizes from the block, so it also fits a block holding more
    // samples than the host's.
    void shape (juce::dsp::AudioBlock<double>& block)
    {
        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
        {
            auto* samples = block.getChannelPointer (ch);

            for (size_t i = 0; i < block.getNumSamples(); ++i)
                samples[i] = std::tanh (1.5 * samples[i]);
        }
    }

    void setPerSampleCounter (benchmark::State& state)
    {
        // The rate is 1024 samples times iterations over the time, and kInvert turns it into time
        // per sample. An iteration of 25.6 us gives 25.6 us / 1024 = 25 ns.
        state.counters["time/sample/ch"] = benchmark::Counter ((double) blockSize * channels,
                                                             benchmark::Counter::kIsIterationInvariantRate
                                                                 | benchmark::Counter::kInvert);
    }

    // The shaper straight on the host-rate block: the cost without any oversampling.
    void hostRateShaper (benchmark::State& state)
    {
        auto buffer = makeBlock();
        const auto original = buffer;

        for (auto _ : state)
        {
            // The shaper overwrites the buffer, so without this copy each iteration would shape
            // the last one's output again. The copy is timed too, here and in managerPath.
            buffer.makeCopyOf (original, true);
            juce::dsp::AudioBlock<double> block (buffer);
            shape (block);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        setPerSampleCounter (state);
    }

    // range(0): path; range(1): 0 an empty function (the resampling alone), 1 the shaper.
    void managerPath (benchmark::State& state)
    {
        const auto& path = paths[(size_t) state.range (0)];
        const auto withShaper = state.range (1) != 0;

        OversamplingManager manager;
        manager.setMode (path.mode);
        manager.setEnabled (path.enabled);
        manager.prepare ({ path.rate, (juce::uint32) blockSize, (juce::uint32) channels });

        auto buffer = makeBlock();
        const auto original = buffer;

        for (auto _ : state)
        {
            buffer.makeCopyOf (original, true);

            if (withShaper)
                manager.process (buffer, shape);
            else
                manager.process (buffer, [] (juce::dsp::AudioBlock<double>&) {});

            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.SetLabel (std::string (path.name) + (withShaper ? " +shaper" : " empty"));
        setPerSampleCounter (state);
    }

    void compensationLine (benchmark::State& state)
    {
        LatencyDelayLine line (500);
        line.prepare ({ 44100.0, (juce::uint32) blockSize, (juce::uint32) channels });
        line.setDelay (49.0);
        auto buffer = makeBlock();

        for (auto _ : state)
        {
            // Nothing refills the buffer here: each iteration delays the previous one's output,
            // and the figure holds no copying cost.
            line.process (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        setPerSampleCounter (state);
    }
}

BENCHMARK (hostRateShaper);
// Five paths, each with and without the shaper, make ten runs.
BENCHMARK (managerPath)->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 0, 1 } });
BENCHMARK (compensationLine);

BENCHMARK_MAIN();

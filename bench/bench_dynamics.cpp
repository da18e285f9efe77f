// Cost of each dynamics block, in nanoseconds per sample per channel ("per_sample_channel"), at 48 kHz
// stereo for blocks of 64 and 512 samples. Blocks that change their input for good (the compressors,
// the limiter, the clipper) are given a fresh copy of the same noise every block; "BufferCopy" shows what
// that copy costs on its own.

#include <benchmark/benchmark.h>

#include "engine/BlockDelay.h"
#include "engine/CompressorCore.h"
#include "engine/EnvelopeDetector.h"
#include "engine/GainRamp.h"
#include "engine/LimiterChain.h"
#include "engine/MClipper.h"

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int numChannels = 2;

    // Blocks are prepared for the same channel count and size as the buffers from noise.
    juce::dsp::ProcessSpec specFor (int blockSize)
    {
        return { sampleRate, (juce::uint32) blockSize, (juce::uint32) numChannels };
    }

    // Uniform noise from -1 up to 1. The seed is fixed, so calls with the same size return the
    // same samples, while the two channels differ because they draw from one generator in turn.
    juce::AudioBuffer<double> noise (int blockSize)
    {
        juce::AudioBuffer<double> buffer (numChannels, blockSize);
        juce::Random random (1);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, 2.0 * random.nextDouble() - 1.0);

        return buffer;
    }

    // Call it after the timing loop, when the iteration count is final. An inverted rate is
    // elapsed time divided by the count: 1000 iterations of 64 samples on 2 channels are 128000,
    // and if they took 0.64 ms the counter shows 5 ns.
    void reportPerSampleChannel (benchmark::State& state, int blockSize)
    {
        state.counters["per_sample_channel"] = benchmark::Counter ((double) state.iterations() * blockSize * numChannels,
                                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    // Copies into storage that already exists, so no allocation gets into the timing. Both buffers
    // must have the same size.
    void refill (juce::AudioBuffer<double>& work, const juce::AudioBuffer<double>& source)
    {
        for (int c = 0; c < numChannels; ++c)
            work.copyFrom (c, 0, source, c, 0, source.getNumSamples());
    }

    // The settings are written before updateCoefficients, so that it works from these values and
    // not from the defaults. Only the knee varies between cases.
    void setUpCore (CompressorCore& core, double kneeDb, int blockSize)
    {
        core.thresholdDb = -20.0;
        core.ratio = 4.0;
        core.kneeWidthDb = kneeDb;
        core.attackMs = 5.0;
        core.releaseMs = 100.0;
        core.updateCoefficients();
        core.prepare (specFor (blockSize));
    }

    //==============================================================================
    void BufferCopy (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        const auto source = noise (n);
        auto work = source;

        for (auto _ : state)
        {
            refill (work, source);
            // Together with ClobberMemory this makes the compiler treat the copied samples as
            // used; otherwise it could drop the writes.
            benchmark::DoNotOptimize (work.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        reportPerSampleChannel (state, n);
    }

    // The gain stays at exactly 1, so the same buffer can be processed over and over without a
    // refill and without changing level.
    void GainRampConstant (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        auto work = noise (n);
        GainRamp ramp;
        ramp.setImmediate (1.0);

        for (auto _ : state)
        {
            ramp.process (work);
            benchmark::ClobberMemory();
        }

        reportPerSampleChannel (state, n);
    }

    // Keeps the ramp moving by giving it a new target before each block.
    void GainRampGliding (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        auto work = noise (n);
        GainRamp ramp;
        ramp.setImmediate (1.0);
        bool up = false;

        for (auto _ : state)
        {
            // The targets lie on either side of 1, first 0.999 and then 1.001, so successive
            // blocks pull the level in opposite directions while the buffer is processed in place
            // again and again.
            ramp.setTarget (up ? 1.001 : 0.999);
            up = ! up;
            ramp.process (work);
            benchmark::ClobberMemory();
        }

        reportPerSampleChannel (state, n);
    }

    void BlockDelayTwoMs (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        auto work = noise (n);
        BlockDelay line;
        line.prepare (specFor (n));
        line.setEnabled (true);
        // 2 ms at 48 kHz is 96 samples, so the delay is longer than the 64-sample block and
        // shorter than the 512-sample one.
        line.setSeconds (0.002f);

        for (auto _ : state)
        {
            line.process (work);
            benchmark::ClobberMemory();
        }

        reportPerSampleChannel (state, n);
    }

    // The detector only reads its input, so the noise needs no refill. The channel index goes in
    // with each sample, and a channel is finished before the next one starts.
    void EnvelopeDetectorStep (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        const auto source = noise (n);
        EnvelopeDetector detector;
        detector.prepare (specFor (n));
        detector.setTimes (5.0, 100.0);
        double sum = 0.0;

        for (auto _ : state)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                const auto* x = source.getReadPointer (c);

                for (int i = 0; i < n; ++i)
                    sum += detector.processSample (c, x[i]);
            }

            // The running sum depends on each result, so using it here keeps the compiler from
            // removing the calls.
            benchmark::DoNotOptimize (sum);
        }

        reportPerSampleChannel (state, n);
    }

    // The template flag picks both the core's name and the method that is timed. The key is the
    // untouched source, while work is overwritten, so each block meets the same key.
    template <bool lookahead>
    void CompressorCoreKeyed (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        // Benchmark arguments are integers, so the knee comes in thousandths of a dB: 4712 becomes
        // 4.712 dB.
        const double knee = (double) state.range (1) / 1000.0;
        const auto source = noise (n);
        auto work = source;
        CompressorCore core (lookahead ? "processor1" : "processor2");
        setUpCore (core, knee, n);

        for (auto _ : state)
        {
            refill (work, source);
            const auto reduction = lookahead ? core.processWithLookahead (work, source) : core.process (work, source);
            benchmark::DoNotOptimize (reduction);
            benchmark::ClobberMemory();
        }

        reportPerSampleChannel (state, n);
    }

    // No separate key is passed: the core gets only the block it overwrites. The knee is 0, which
    // makes this comparable with the zero-knee keyed cases.
    void CompressorCoreSelfKeyed (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        const auto source = noise (n);
        auto work = source;
        CompressorCore core ("noID");
        setUpCore (core, 0.0, n);

        for (auto _ : state)
        {
            // Without a fresh copy, each pass would work on the output of the previous one and the
            // level would move away from the -20 dB setting.
            refill (work, source);
            juce::dsp::AudioBlock<double> block (work);
            core.processContext (juce::dsp::ProcessContextReplacing<double> (block));
            benchmark::ClobberMemory();
        }

        reportPerSampleChannel (state, n);
    }

    void LimiterChainProcess (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        const auto source = noise (n);
        auto work = source;
        LimiterChain chain;
        // The two fields are set before applySettings, which is called before prepare.
        chain.thresholdDb = -6.0;
        chain.releaseMs = 4.0;
        chain.applySettings();
        chain.prepare (specFor (n));

        for (auto _ : state)
        {
            refill (work, source);
            juce::dsp::AudioBlock<double> block (work);
            chain.process (block);
            benchmark::ClobberMemory();
        }

        reportPerSampleChannel (state, n);
    }

    void ClipperProcess (benchmark::State& state)
    {
        const int n = (int) state.range (0);
        const auto source = noise (n);
        auto work = source;
        MClipper clipper;
        clipper.prepare (specFor (n));
        clipper.setThreshold (-6.0);
        // Thousandths of a dB again: 5000 is a 5 dB knee.
        clipper.kneeWidthDb = (double) state.range (1) / 1000.0;

        for (auto _ : state)
        {
            refill (work, source);
            juce::dsp::AudioBlock<double> block (work);
            clipper.process (block);
            // Called once per block with the block's length, so the cost of metering is part of
            // the figure.
            clipper.advanceMeter (n);
            benchmark::ClobberMemory();
        }

        reportPerSampleChannel (state, n);
    }
}

BENCHMARK (BufferCopy)->Arg (64)->Arg (512);
BENCHMARK (GainRampConstant)->Arg (64)->Arg (512);
BENCHMARK (GainRampGliding)->Arg (64)->Arg (512);
BENCHMARK (BlockDelayTwoMs)->Arg (64)->Arg (512);
BENCHMARK (EnvelopeDetectorStep)->Arg (64)->Arg (512);
// The arguments are the block size and then the knee, in the order in which range (0) and range
// (1) read them. The wide knee is timed at 512 samples only.
BENCHMARK_TEMPLATE (CompressorCoreKeyed, false)->ArgNames ({ "block", "knee_mdB" })->Args ({ 64, 0 })->Args ({ 512, 0 })->Args ({ 512, 4712 });
BENCHMARK_TEMPLATE (CompressorCoreKeyed, true)->ArgNames ({ "block", "knee_mdB" })->Args ({ 64, 0 })->Args ({ 512, 0 });
BENCHMARK (CompressorCoreSelfKeyed)->Arg (64)->Arg (512);
BENCHMARK (LimiterChainProcess)->Arg (64)->Arg (512);
BENCHMARK (ClipperProcess)->ArgNames ({ "block", "knee_mdB" })->Args ({ 64, 0 })->Args ({ 512, 0 })->Args ({ 512, 5000 });

BENCHMARK_MAIN();

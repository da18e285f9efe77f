// Cost of the filter, saturation and hiss blocks, in nanoseconds per sample per channel
// ("ns/sample/ch", shown with an SI prefix: 5.2n = 5.2 ns). Stereo, 48 kHz, blocks of 64 and 512.
// The "2x" cases run the block inside the framework's 2x equiripple oversampler (as the Bias shaper
// and the compressor stage's post-stage run when "OS SW" is on) and count host samples.
#include <benchmark/benchmark.h>

#include "engine/API5500.h"
#include "engine/FilterSection.h"
#include "engine/HissStage.h"
#include "engine/SaturationStage.h"
#include "engine/Z_264.h"

#include <juce_events/juce_events.h>

#include <random>
#include <tuple>

namespace
{
    constexpr double rate = 48000;
    constexpr int numChannels = 2;

    // Fills all channels from one generator with a fixed seed, so the channels differ but each
    // case gets the same noise for a given block size. The default level keeps samples within half
    // of full scale.
    void fillNoise (juce::AudioBuffer<double>& buffer, double level = 0.5)
    {
        std::mt19937 rng (1);
        std::uniform_real_distribution<double> noise (-level, level);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, noise (rng));
    }

    // blockSize is the host's block, also in the 2x cases, so their figures can be set directly
    // against those without oversampling. The inverted rate divides the elapsed time by this
    // count.
    void reportPerSample (benchmark::State& state, int blockSize)
    {
        const auto samples = static_cast<double> (state.iterations()) * blockSize * numChannels;
        state.counters["ns/sample/ch"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    juce::dsp::ProcessSpec specFor (int blockSize, double sampleRate = rate)
    {
        return { sampleRate, static_cast<juce::uint32> (blockSize), numChannels };
    }

    // Keeps the input level steady: each iteration filters a fresh copy of the same noise.
    template <typename Process>
    void runBlocks (benchmark::State& state, Process&& process)
    {
        // Both buffers are allocated before timing starts. The copy in the loop is timed along
        // with the block, so each figure here carries the same small overhead.
        const auto blockSize = static_cast<int> (state.range (0));
        juce::AudioBuffer<double> source (numChannels, blockSize), work (numChannels, blockSize);
        fillNoise (source);

        for (auto _ : state)
        {
            // The second argument tells JUCE to keep the existing storage when it is large enough,
            // so the loop does not allocate.
            work.makeCopyOf (source, true);
            process (work);
            // Marks the output as used, so the compiler cannot discard the processing.
            benchmark::DoNotOptimize (work.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        reportPerSample (state, blockSize);
    }

    //==============================================================================
    void FilterSectionSettled (benchmark::State& state)
    {
        FilterSection section (FilterSection::peak);
        section.prepare (specFor (static_cast<int> (state.range (0))));
        section.setFrequency (800.0f);
        // The gain is linear: 1.0035 is about 0.03 dB. That is small, but it keeps the bell from
        // being the identity that the 0 dB case measures.
        section.setGain (1.0035f);
        // One second at 48 kHz, run before timing so that only settled coefficients are measured.
        juce::AudioBuffer<double> warmUp (numChannels, 48000);
        section.process (warmUp);   // glide finished

        runBlocks (state, [&] (auto& buffer) { section.process (buffer); });
    }

    // A bell at 0 dB after its glide and its state's decay: settled on an identity.
    void FilterSectionSettledAt0dB (benchmark::State& state)
    {
        FilterSection section (FilterSection::peak);
        section.prepare (specFor (static_cast<int> (state.range (0))));
        section.setFrequency (800.0f);
        // A linear gain of 1 is 0 dB, where a bell passes its input unchanged.
        section.setGain (1.0f);
        juce::AudioBuffer<double> warmUp (numChannels, 48000);
        section.process (warmUp);

        runBlocks (state, [&] (auto& buffer) { section.process (buffer); });
    }

    // The key chain's two settled band-passes, each over its own copy of the block, in turn and in one
    // pass (figures per sample per channel for both).
    void twoSettledBandPasses (benchmark::State& state, bool sideBySide)
    {
        FilterSection low (FilterSection::bandPass), high (FilterSection::bandPass);
        const auto blockSize = static_cast<int> (state.range (0));
        low.setFrequency (666.0f);
        high.setFrequency (2530.0f);
        // The copy is allocated here and captured by reference, so the timed lambda only refills
        // it.
        juce::AudioBuffer<double> warmUp (numChannels, 48000), copy (numChannels, blockSize);

        for (auto* section : { &low, &high })
        {
            section->prepare (specFor (blockSize));
            section->process (warmUp);
        }

        runBlocks (state, [&] (auto& buffer)
        {
            // Made in both variants, so the difference between their figures comes from the
            // filtering alone.
            copy.makeCopyOf (buffer, true);

            if (sideBySide)
            {
                // Each filter has its own block: low overwrites the caller's buffer and high
                // overwrites the copy.
                FilterSection::processSideBySide (low, juce::dsp::AudioBlock<double> (buffer), high, juce::dsp::AudioBlock<double> (copy));
            }
            else
            {
                low.process (buffer);
                high.process (copy);
            }

            // runBlocks only marks its own buffer as used. Without this the compiler could treat
            // the high band's output as unneeded.
            benchmark::DoNotOptimize (copy.getReadPointer (0));
        });
    }

    void TwoBandPassesInTurn (benchmark::State& state)       { twoSettledBandPasses (state, false); }
    void TwoBandPassesSideBySide (benchmark::State& state)   { twoSettledBandPasses (state, true); }

    // There is no warm-up here, unlike in the settled cases, because the glide itself is what is
    // timed.
    void FilterSectionGliding (benchmark::State& state)
    {
        FilterSection section (FilterSection::peak);
        section.prepare (specFor (static_cast<int> (state.range (0))));
        section.setFrequency (800.0f);
        float gain = 1.0f;

        // A new target every block, as the drift does at most: the coefficients never settle.
        runBlocks (state, [&] (auto& buffer)
        {
            // Climbs in steps of 0.0001 and falls back to 1 once past 1.003, a cycle of about 30
            // blocks. Consecutive blocks therefore never get the same target.
            gain = gain > 1.003f ? 1.0f : gain + 0.0001f;
            section.setGain (gain);
            section.process (buffer);
        });
    }

    // The key chain's three shelves after their glides, run in turn and in one pass (figures per sample
    // per channel for all three).
    void threeSettledShelves (benchmark::State& state, bool inSeries)
    {
        FilterSection shelf700 (FilterSection::highShelf), shelf45 (FilterSection::highShelf), lowShelf (FilterSection::lowShelf);
        // The pairs hold pointers, so the loop below sets up the filters themselves and not copies
        // of them.
        const std::pair<FilterSection*, float> settings[] = { { &shelf700, 700.0f }, { &shelf45, 4500.0f }, { &lowShelf, 100.0f } };

        for (auto [section, hz] : settings)
        {
            section->prepare (specFor (static_cast<int> (state.range (0))));
            section->setFrequency (hz);
            // About 2.9 dB on each shelf, so none of the three is an identity.
            section->setGain (1.4f);
            juce::AudioBuffer<double> warmUp (numChannels, 48000);
            section->process (warmUp);   // glide finished
        }

        runBlocks (state, [&] (auto& buffer)
        {
            if (inSeries)
            {
                // Same filters in the same order as the separate calls below, so both variants do
                // the same filtering and differ only in how they pass over the block.
                FilterSection::processInSeries ({ &shelf700, &shelf45, &lowShelf }, buffer);
            }
            else
            {
                shelf700.process (buffer);
                shelf45.process (buffer);
                lowShelf.process (buffer);
            }
        });
    }

    void ThreeShelvesInTurn (benchmark::State& state)     { threeSettledShelves (state, false); }
    void ThreeShelvesInSeries (benchmark::State& state)   { threeSettledShelves (state, true); }

    // The whole settled key chain at its default settings: high-pass, the two band-passes added onto the
    // key, the three shelves (one of them at 0 dB). Step by step as separate passes, and in one pass
    // (figures per sample per channel for all of it).
    void settledKeyChain (benchmark::State& state, bool onePass)
    {
        // All six filters are built and settled in both variants; onePass only decides how they
        // are run.
        FilterSection highPass (FilterSection::highPass), low (FilterSection::bandPass), high (FilterSection::bandPass),
                      shelf700 (FilterSection::highShelf), shelf45 (FilterSection::highShelf), lowShelf (FilterSection::lowShelf);
        const auto blockSize = static_cast<int> (state.range (0));
        const std::tuple<FilterSection*, float, float> settings[] = { { &highPass, 19.0f, 1.0f }, { &low, 666.0f, 1.0f },
                                                                      { &high, 2530.0f, 1.0f }, { &shelf700, 700.0f, 1.0f },
                                                                      { &shelf45, 45.0f, 1.0035f }, { &lowShelf, 9000.0f, 1.7f } };
        // One copy per band-pass, allocated outside the timed part. The one-pass route does not
        // use them.
        juce::AudioBuffer<double> lowCopy (numChannels, blockSize), highCopy (numChannels, blockSize);

        // Each entry is a filter, its frequency in Hz and its linear gain. shelf700 has gain 1,
        // which makes it the 0 dB shelf.
        for (auto [section, hz, gain] : settings)
        {
            section->prepare (specFor (blockSize));
            section->setFrequency (hz);
            section->setGain (gain);
            // A new one-second buffer for each filter, so none is warmed up on another's output.
            juce::AudioBuffer<double> warmUp (numChannels, 48000);
            section->process (warmUp);   // glide finished
        }

        runBlocks (state, [&] (auto& buffer)
        {
            // processSummed reports whether it handled the block. If it returns false, control
            // falls through to the separate passes, and KeyChainOnePass then times those as well.
            // Keep this in mind when its figure comes close to that of KeyChainInPasses.
            if (onePass && FilterSection::processSummed (&highPass, low, high, { &shelf700, &shelf45, &lowShelf }, buffer))
                return;

            // Has to run before the copies are taken, because both band-passes work on the
            // high-passed key.
            highPass.process (buffer);
            lowCopy.makeCopyOf (buffer, true);
            highCopy.makeCopyOf (buffer, true);
            // The bands run in parallel, each from the same high-passed signal, and not one after
            // the other.
            FilterSection::processSideBySide (low, juce::dsp::AudioBlock<double> (lowCopy), high, juce::dsp::AudioBlock<double> (highCopy));

            for (int c = 0; c < numChannels; ++c)
            {
                // Adds the bands onto the key, so the shelves that follow filter the sum of all
                // three signals.
                buffer.addFrom (c, 0, lowCopy, c, 0, blockSize);
                buffer.addFrom (c, 0, highCopy, c, 0, blockSize);
            }

            FilterSection::processInSeries ({ &shelf700, &shelf45, &lowShelf }, buffer);
        });
    }

    void KeyChainInPasses (benchmark::State& state)   { settledKeyChain (state, false); }
    void KeyChainOnePass (benchmark::State& state)    { settledKeyChain (state, true); }

    // The drift's two peaks, retargeted every block so that they keep gliding, in turn and in one pass
    // (figures for both together).
    void twoGlidingPeaks (benchmark::State& state, bool inSeries)
    {
        // No warm-up follows, since both filters are meant to be gliding while they are timed.
        FilterSection peak800 (FilterSection::peak), peak2520 (FilterSection::peak);
        peak800.setFrequency (800.0f);
        peak2520.setFrequency (2520.0f);

        for (auto* section : { &peak800, &peak2520 })
            section->prepare (specFor (static_cast<int> (state.range (0))));

        float gain = 1.0f;

        runBlocks (state, [&] (auto& buffer)
        {
            gain = gain > 1.003f ? 1.0f : gain + 0.0001f;
            peak800.setGain (gain);
            // Mirrors the first gain, so the peaks move in opposite directions: when gain is 1.001
            // this one gets 1.005, and both meet at 1.003.
            peak2520.setGain (2.006f - gain);

            if (inSeries)
            {
                // Takes the peaks in the same order as the separate calls below.
                FilterSection::processInSeries ({ &peak800, &peak2520 }, buffer);
            }
            else
            {
                peak800.process (buffer);
                peak2520.process (buffer);
            }
        });
    }

    void TwoGlidingPeaksInTurn (benchmark::State& state)     { twoGlidingPeaks (state, false); }
    void TwoGlidingPeaksInSeries (benchmark::State& state)   { twoGlidingPeaks (state, true); }

    // The band is fully configured and prepared before its timer callback is invoked, so the
    // callback works with the final settings.
    void TransformerBell (benchmark::State& state)
    {
        API5500<double> band ("TXTR");
        band.setType (API5500<double>::bell);
        band.setFrequency (18.0);
        band.setQ (1.41);
        band.setBaseGain (1.377);
        band.setJitterPercent (1.6);
        band.prepare (specFor (static_cast<int> (state.range (0))));
        // JUCE delivers timer callbacks through the message loop, which does not run during the
        // benchmarks. Calling it once by hand does the timer's work before timing, and no further
        // callback interrupts the measurement.
        band.timerCallback (band.timerId);

        runBlocks (state, [&] (auto& buffer) { band.process (buffer); });
    }

    // The transformer's bell and high-pass, run in turn and in one pass (figures for both together).
    void transformerBands (benchmark::State& state, bool inSeries)
    {
        // The bell has the same settings as in TransformerBell, so subtracting that figure from
        // the pair's gives an idea of what the high-pass adds.
        API5500<double> bell ("TXTR"), highPass ("TXHP");
        bell.setType (API5500<double>::bell);
        bell.setFrequency (18.0);
        bell.setQ (1.41);
        bell.setBaseGain (1.377);
        highPass.setType (API5500<double>::highPassOut);
        highPass.setFrequency (12.0);
        highPass.setQ (0.7);

        for (auto* band : { &bell, &highPass })
        {
            band->setJitterPercent (1.6);
            band->prepare (specFor (static_cast<int> (state.range (0))));
            // One manual callback per band, each with its own timer id, for the same reason as in
            // TransformerBell.
            band->timerCallback (band->timerId);
        }

        runBlocks (state, [&] (auto& buffer)
        {
            if (inSeries)
            {
                // The bell comes first here too, matching the order of the separate calls.
                API5500<double>::processInSeries (bell, highPass, buffer);
            }
            else
            {
                bell.process (buffer);
                highPass.process (buffer);
            }
        });
    }

    void TransformerBandsInTurn (benchmark::State& state)     { transformerBands (state, false); }
    void TransformerBandsInSeries (benchmark::State& state)   { transformerBands (state, true); }

    //==============================================================================
    void shaperBlocks (benchmark::State& state, int mode, float drive)
    {
        // The shaper is given a pointer to the context, so the context is declared first: locals
        // are destroyed in reverse order, and it outlives the shaper. Its sample rate is set
        // before the shaper is built.
        stk::DSPContext context;
        context.setSampleRate (rate);
        Z_264 shaper (&context);
        shaper.prepare (specFor (static_cast<int> (state.range (0))));
        shaper.setMode (mode);
        shaper.setCutoff (20.0f);
        shaper.setDrive (drive);

        // The shaper overwrites its input, so the fresh copy from runBlocks keeps it from shaping
        // its own output again and again.
        runBlocks (state, [&] (auto& buffer) { shaper.process (buffer); });
    }

    // This case and the next share drive and cutoff, so their figures differ only through the
    // mode.
    void ShaperCubic (benchmark::State& state)      { shaperBlocks (state, 0, 0.6f); }
    void ShaperSineFold (benchmark::State& state)   { shaperBlocks (state, 1, 0.6f); }

    // The shaper inside the framework's 2x oversampler, per host sample (the oversampler's own cost included).
    void ShaperSineFold2x (benchmark::State& state)
    {
        const auto blockSize = static_cast<int> (state.range (0));
        stk::DSPContext context;
        context.setSampleRate (rate);
        Z_264 shaper (&context);
        shaper.prepare (specFor (blockSize));
        // Mode, cutoff and drive match ShaperSineFold, so the gap between the two figures is the
        // price of running at 2x.
        shaper.setMode (1);
        shaper.setCutoff (20.0f);
        shaper.setDrive (0.6f);

        // The second argument is an exponent: 1 means one doubling, so 2x. The last two ask for
        // the highest filter quality and no rounding of the latency to whole samples.
        juce::dsp::Oversampling<double> oversampling (numChannels, 1, juce::dsp::Oversampling<double>::filterHalfBandFIREquiripple, true, false);
        // Reserves the oversampler's internal storage for the largest block, and must be done
        // before the first processSamplesUp.
        oversampling.initProcessing (static_cast<size_t> (blockSize));

        runBlocks (state, [&] (auto& buffer)
        {
            juce::dsp::AudioBlock<double> block (buffer);
            // The returned block refers to the oversampler's own storage and has twice the
            // samples: 512 become 1024. The shaper changes it there, and processSamplesDown then
            // filters that storage back into the caller's buffer.
            auto up = oversampling.processSamplesUp (block);
            shaper.process (up);
            oversampling.processSamplesDown (block);
        });
    }

    void SaturationStageDefault (benchmark::State& state)
    {
        stk::DSPContext context;
        context.setSampleRate (rate);
        SaturationStage stage (&context);
        stage.prepare (specFor (static_cast<int> (state.range (0))));
        // PostStageShapers2x uses the same drives, so the two cases can be compared.
        stage.setDrives (0.023f, 0.023f);

        runBlocks (state, [&] (auto& buffer) { stage.process (buffer); });
    }

    void DifferenceSaturatorDefault (benchmark::State& state)
    {
        stk::DSPContext context;
        context.setSampleRate (rate);
        DifferenceSaturator saturator (&context);
        saturator.prepare (specFor (static_cast<int> (state.range (0))));
        // Same three values as in PostStageShapers2x. Adding this figure to that of
        // SaturationStageDefault gives the cost of both shapers without oversampling.
        saturator.setDrive (0.019f, 0.023f, 0.023f);

        runBlocks (state, [&] (auto& buffer) { saturator.process (buffer); });
    }

    // The compressor stage's post-stage shapers (saturation stage and difference saturator) at 2x.
    void PostStageShapers2x (benchmark::State& state)
    {
        const auto blockSize = static_cast<int> (state.range (0));
        stk::DSPContext context;
        context.setSampleRate (rate);
        // Both shapers share one context, which is declared before them and so outlives them.
        SaturationStage stage (&context);
        DifferenceSaturator saturator (&context);
        stage.prepare (specFor (blockSize));
        stage.setDrives (0.023f, 0.023f);
        saturator.prepare (specFor (blockSize));
        saturator.setDrive (0.019f, 0.023f, 0.023f);

        juce::dsp::Oversampling<double> oversampling (numChannels, 1, juce::dsp::Oversampling<double>::filterHalfBandFIREquiripple, true, false);
        oversampling.initProcessing (static_cast<size_t> (blockSize));

        runBlocks (state, [&] (auto& buffer)
        {
            juce::dsp::AudioBlock<double> block (buffer);
            auto up = oversampling.processSamplesUp (block);
            // The saturation stage feeds the difference saturator within a single trip up and
            // down, so the oversampler's cost is counted once for the pair.
            stage.process (up);
            saturator.process (up);
            oversampling.processSamplesDown (block);
        });
    }

    // Times noise being added to the block, so the output depends on the input as well as on the
    // hiss.
    void HissStageDefault (benchmark::State& state)
    {
        stk::DSPContext context;
        context.setSampleRate (rate);
        // The cutoff is read from the shared context and not passed to the stage, so it is set
        // before the stage is built and prepared.
        context.sharedCutoffHz = 20.0f;
        HissStage hiss (&context);
        hiss.prepareHiss (specFor (static_cast<int> (state.range (0))));

        runBlocks (state, [&] (auto& buffer) { hiss.addHiss (buffer); });
    }
}

// The argument is the block size that each case reads through range (0). Comparing 64 with 512
// shows how much of the cost is fixed per block, because the figures are already per sample.
BENCHMARK (FilterSectionSettled)->Arg (64)->Arg (512);
BENCHMARK (FilterSectionSettledAt0dB)->Arg (64)->Arg (512);
BENCHMARK (TwoBandPassesInTurn)->Arg (64)->Arg (512);
BENCHMARK (TwoBandPassesSideBySide)->Arg (64)->Arg (512);
BENCHMARK (FilterSectionGliding)->Arg (64)->Arg (512);
BENCHMARK (ThreeShelvesInTurn)->Arg (64)->Arg (512);
BENCHMARK (ThreeShelvesInSeries)->Arg (64)->Arg (512);
BENCHMARK (KeyChainInPasses)->Arg (64)->Arg (512);
BENCHMARK (KeyChainOnePass)->Arg (64)->Arg (512);
BENCHMARK (TwoGlidingPeaksInTurn)->Arg (64)->Arg (512);
BENCHMARK (TwoGlidingPeaksInSeries)->Arg (64)->Arg (512);
BENCHMARK (TransformerBell)->Arg (64)->Arg (512);
BENCHMARK (TransformerBandsInTurn)->Arg (64)->Arg (512);
BENCHMARK (TransformerBandsInSeries)->Arg (64)->Arg (512);
BENCHMARK (ShaperCubic)->Arg (64)->Arg (512);
BENCHMARK (ShaperSineFold)->Arg (64)->Arg (512);
BENCHMARK (ShaperSineFold2x)->Arg (64)->Arg (512);
BENCHMARK (SaturationStageDefault)->Arg (64)->Arg (512);
BENCHMARK (DifferenceSaturatorDefault)->Arg (64)->Arg (512);
BENCHMARK (PostStageShapers2x)->Arg (64)->Arg (512);
BENCHMARK (HissStageDefault)->Arg (64)->Arg (512);

int main (int argc, char** argv)
{
    // Declared first, so it stays alive until all benchmarks have run and main returns.
    juce::ScopedJuceInitialiser_GUI juce;   // the transformer band starts a timer when built
    benchmark::Initialize (&argc, argv);

    // Initialize has already taken out the flags it knows, so anything left is a mistyped option.
    // The program then stops with status 1 before running a benchmark.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

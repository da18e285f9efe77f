// The dynamics blocks on the audio thread: processing, setting changes and meter reads neither
// allocate, lock nor open files, also for blocks longer than prepared and for empty ones.

#include <gtest/gtest.h>

#include "realtime/RealtimeGuard.h"
#include "engine/BlockDelay.h"
#include "engine/CompressorCore.h"
#include "engine/GainRamp.h"
#include "engine/LimiterChain.h"
#include "engine/MClipper.h"
#include "support/DspTestHelpers.h"

namespace
{
    using RealtimeGuard::Counts;
    using RealtimeGuard::ScopedWatch;

    constexpr int maximumBlockSize = 256;

    // Constructs and sets up the blocks in one go, so that creating it before the watch leaves
    // only processing and setting changes to be counted.
    struct Blocks
    {
        Blocks()
        {
            const auto spec = DspTest::makeSpec (48000.0, maximumBlockSize, 2);

            // Both cores get the same settings; the test then runs one through the plain path and
            // the other through the look-ahead path.
            for (auto* core : { &lookahead, &plain })
            {
                core->thresholdDb = -20.0;
                core->ratio = 4.0;
                core->kneeWidthDb = 2.912;
                core->updateCoefficients();
                core->prepare (spec);
            }

            limiter.thresholdDb = -6.0;
            limiter.applySettings();
            limiter.prepare (spec);

            clipper.prepare (spec);
            clipper.setThreshold (-6.0);
            clipper.kneeWidthDb = 2.0;

            line.prepare (spec);
            line.setEnabled (true);
            // 2 ms at 48 kHz is 96 samples, which is longer than the 1-sample and 64-sample blocks
            // and shorter than the 256-sample ones.
            line.setSeconds (0.002f);

            ramp.setImmediate (1.0);
        }

        CompressorCore lookahead { "processor1" };
        CompressorCore plain { "processor2" };
        LimiterChain limiter;
        MClipper clipper;
        BlockDelay line;
        GainRamp ramp;
    };

    TEST (DynamicsRealtime, ProcessingAndSettingChangesNeitherAllocateNorLock)
    {
        ASSERT_TRUE (RealtimeGuard::isActive());

        Blocks blocks;
        std::vector<juce::AudioBuffer<double>> inputs;

        // The lengths are 256, 1, 0, 773 and 64, so the size also jumps up and down from call to
        // call.
        for (const int length : { maximumBlockSize, 1, 0, 3 * maximumBlockSize + 5, 64 })
            inputs.push_back (DspTest::noiseBuffer (2, length, 2.0, length));

        // Copied before the watch. work is processed in place and not refilled, so later rounds
        // take in what earlier ones put out, while keys stays unchanged.
        auto work = inputs;
        auto keys = inputs;
        // Adds up the readings so that they are used; a NaN or infinity in one of them also
        // carries through to the check at the end.
        double sink = 0.0;

        Counts seen;
        {
            ScopedWatch watch (seen);

            for (int round = 0; round < 20; ++round)
            {
                for (size_t k = 0; k < inputs.size(); ++k)
                {
                    auto& audio = work[k];
                    const auto& key = keys[k];

                    // Goes from -20 dB to -39 dB over the 20 rounds, so the coefficients are
                    // worked out for a new value in each.
                    blocks.plain.thresholdDb = -20.0 - round;
                    blocks.plain.updateCoefficients();
                    blocks.plain.detector.timeFactor = 100.0f + (float) round;
                    blocks.plain.detector.updateCoefficients();
                    sink += blocks.plain.process (audio, key).channel0;
                    sink += blocks.lookahead.processWithLookahead (audio, key).channel1;

                    juce::dsp::AudioBlock<double> block (audio);
                    blocks.plain.processContext (juce::dsp::ProcessContextReplacing<double> (block));

                    blocks.limiter.releaseMs = 3.0 + round % 7;
                    blocks.limiter.applySettings();
                    blocks.limiter.process (block);

                    // From 0 down to -17, then 0 and -1 in the last two rounds.
                    blocks.clipper.setThreshold (-(double) (round % 18));
                    blocks.clipper.process (block);
                    blocks.clipper.advanceMeter (audio.getNumSamples());

                    blocks.lookahead.mixCompensation.process (audio);
                    blocks.line.process (audio);

                    // The target changes with the round, not with the buffer, so the five lengths
                    // of a round share one target.
                    blocks.ramp.setTarget (round % 2 == 0 ? 0.5 : 1.0);
                    blocks.ramp.process (audio);

                    sink += blocks.plain.getReductionDb() + blocks.limiter.getReductionDb() + blocks.clipper.getMeterDb();
                }
            }
        }

        EXPECT_EQ (seen.allocations, 0u);
        EXPECT_EQ (seen.frees, 0u);
        EXPECT_EQ (seen.locks, 0u);
        EXPECT_EQ (seen.fileOpens, 0u);
        EXPECT_TRUE (std::isfinite (sink));
    }
}

/*
 * Checks the compressor core's numbers from the outside: the static gain curve, the detector's
 * timing, the reduction meter, the look-ahead delay and the cases where audio has to pass
 * untouched. A test builds a named core, loads settings with apply, normally calls prepare with a
 * rate, block size and channel count, and then drives computeGain or one of the process methods.
 * Expected values come from formulas written out again here, so a deliberate change to the core's
 * maths has to be made in both places. Where nothing may be reduced, samples are compared exactly
 * instead of within a tolerance.
 */
#include <gtest/gtest.h>

#include "engine/CompressorCore.h"
#include "support/DspTestHelpers.h"

#include <atomic>
#include <cmath>
#include <thread>

using DspTest::gainFromDb;
using DspTest::dbFromGain;
using DspTest::makeSpec;

namespace
{
    using DspTest::CoreSettings;
    using DspTest::apply;

    // The static curve in dB: no reduction up to the knee, (d + w/2)^2 (1/R - 1) / (2w) inside it,
    // d (1/R - 1) above it, never below -50 dB.
    double expectedCurveDb (double levelDb, double thresholdDb, double ratio, double kneeDb)
    {
        // The slope is zero or negative for ratios of 1 and above, so the curve is a gain in dB,
        // not an amount of reduction. At 4:1 it is -0.75, and 10 dB over the threshold gives -7.5
        // dB.
        const double over = levelDb - thresholdDb;
        const double slope = 1.0 / ratio - 1.0;
        double curve;

        // The branch order takes care of a hard knee: with kneeDb 0 the first branch takes
        // everything up to the threshold and the second everything above it, so the division by
        // kneeDb is never reached. The quadratic joins its neighbours without a step: at over =
        // kneeDb / 2 it gives kneeDb * slope / 2, the same as the straight line.
        if (over <= -kneeDb / 2.0)
            curve = 0.0;
        else if (over > kneeDb / 2.0)
            curve = over * slope;
        else
            curve = (over + kneeDb / 2.0) * (over + kneeDb / 2.0) * slope / (2.0 * kneeDb);

        // The curve is negative, so max sets the floor. At 1000:1 and 60 dB over the threshold the
        // line gives -59.94 dB, which becomes -50 dB.
        return std::max (curve, -50.0);
    }

    // Builds a new core for each point, so no detector level carries over from an earlier one. The
    // gain is taken from a single computeGain call, which means the attack left at the
    // CoreSettings default has to let the detector reach the level on its first sample.
    double curveGainDb (double levelDb, double thresholdDb, double ratio, double kneeDb)
    {
        CompressorCore core ("curve");
        apply (core, { thresholdDb, ratio, kneeDb });
        core.prepare (makeSpec (48000.0, 64, 1));
        return dbFromGain (core.computeGain (0, gainFromDb (levelDb)));
    }

    //==============================================================================
    struct CurveCase
    {
        const char* what;
        double ratio, kneeDb, thresholdDb, levelDb, expectedDb;
    };

    // GoogleTest prints a parameter through this operator in its reports. Without it, a failing
    // case would appear as the raw bytes of the struct.
    std::ostream& operator<< (std::ostream& os, const CurveCase& c)   { return os << c.what; }

    class StaticCurve : public ::testing::TestWithParam<CurveCase> {};

    TEST_P (StaticCurve, GainMatchesTheCurve)
    {
        const auto& c = GetParam();
        EXPECT_NEAR (curveGainDb (c.levelDb, c.thresholdDb, c.ratio, c.kneeDb), c.expectedDb, 1e-4);
    }

    // Expected values are written as the formula where that shows their origin. Half way up the 4
    // dB knee the level is 1 dB over, so (1 + 2)^2 * (0.5 - 1) / 8 = -0.5625 dB. In the last case
    // the level is raised from -130 to -100 dB, which is 10 dB over the -110 dB threshold and
    // gives -7.5 dB at 4:1, where the bare curve would give 0.
    INSTANTIATE_TEST_SUITE_P (Cases, StaticCurve, ::testing::Values (
        CurveCase { "hard knee 4:1, 10 dB over",              4.0, 0.0, -10.0, 0.0, -7.5 },
        CurveCase { "hard knee, exactly at the threshold",    10.0, 0.0, -10.0, -10.0, 0.0 },
        CurveCase { "hard knee, below the threshold",         10.0, 0.0, -10.0, -10.5, 0.0 },
        CurveCase { "4 dB knee, at the threshold",            4.0, 4.0, -10.0, -10.0, (0.25 - 1.0) / 2.0 },
        CurveCase { "4 dB knee, at its lower edge",           4.0, 4.0, -10.0, -12.0, 0.0 },
        CurveCase { "4 dB knee, at its upper edge",           4.0, 4.0, -10.0, -8.0, 2.0 * (0.25 - 1.0) },
        CurveCase { "4 dB knee, half way up",                 2.0, 4.0, -20.0, -19.0, 9.0 * (0.5 - 1.0) / 8.0 },
        CurveCase { "7.625 dB knee, outside above",           2.61803, 7.625, 0.0, 6.0, 6.0 * (1.0 / 2.61803 - 1.0) },
        CurveCase { "range limit, 1000:1 60 dB over",         1000.0, 0.0, -30.0, 30.0, -50.0 },
        CurveCase { "range limit with a knee",                1000.0, 7.625, -60.0, 0.0, -50.0 },
        CurveCase { "range limit, 2:1 120 dB over",           2.0, 0.0, -120.0, 0.0, -50.0 },
        CurveCase { "key below -100 dB counts as -100 dB",    4.0, 0.0, -110.0, -130.0, -7.5 }));

    // The lowest level reached here is -40 - 20 = -60 dB. That stays clear of the -100 dB floor on
    // the key, which expectedCurveDb does not model.
    TEST (CompressorCore, StaticCurveFollowsTheFormulasAcrossRatiosKneesAndThresholds)
    {
        // The offsets sit 0.05 dB on either side of both knee edges, where a wrong comparison or a
        // step between the branches would show. With a knee of 0 they fall together into points at
        // and just around the threshold.
        for (const double ratio : { 1.618033, 4.23606, 22.1802, 1000.0 })
            for (const double knee : { 0.0, 1.112, 2.912, 4.712, 7.625 })
                for (const double threshold : { -40.0, -10.0, 0.0 })
                    for (const double offset : { -20.0, -knee / 2.0 - 0.05, -knee / 2.0 + 0.05, -knee / 4.0, 0.0,
                                                 knee / 4.0, knee / 2.0 - 0.05, knee / 2.0 + 0.05, 3.0, 12.0, 40.0 })
                    {
                        const double level = threshold + offset;
                        // The 660 combinations share one assertion, so the trace is what tells
                        // which of them failed.
                        SCOPED_TRACE (testing::Message() << "ratio " << ratio << ", knee " << knee
                                                         << ", threshold " << threshold << ", level " << level);
                        EXPECT_NEAR (curveGainDb (level, threshold, ratio, knee),
                                     expectedCurveDb (level, threshold, ratio, knee), 1e-4);
                    }
    }

    // 60 dB over at 1000:1 asks for -59.94 dB, so the limit has to act. The expected gain is
    // 10^(-50/20) = 10^-2.5, about 0.00316, and it is compared to within a few units in the last
    // place, far tighter than the 1e-4 dB of the curve tests.
    TEST (CompressorCore, RangeLimitGivesExactlyMinusFiftyDecibels)
    {
        CompressorCore core ("range");
        apply (core, { -60.0, 1000.0, 0.0 });
        core.prepare (makeSpec (48000.0, 64, 1));

        EXPECT_DOUBLE_EQ (core.computeGain (0, 1.0), std::pow (10.0, -2.5));
        EXPECT_FLOAT_EQ (core.lastGain, (float) std::pow (10.0, -2.5));
    }

    // A key of zero has no finite level in dB, so the gain must still come out as exactly 1. Even
    // taken as -100 dB it lies well below the knee, which starts at -62 dB.
    TEST (CompressorCore, ASilentKeyGivesUnityGainAndNoReduction)
    {
        CompressorCore core ("silent");
        apply (core, { -60.0, 20.0, 4.0, 1.0, 100.0 });
        core.prepare (makeSpec (48000.0, 64, 2));

        EXPECT_EQ (core.computeGain (0, 0.0), 1.0);

        auto main = DspTest::constantBuffer (2, 64, 0.0);
        const auto key = main;
        const auto reduction = core.process (main, key);

        EXPECT_EQ (reduction.channel0, 0.0);
        EXPECT_EQ (reduction.channel1, 0.0);
        EXPECT_EQ (core.getReductionDb(), 0.0);
    }

    // The block has a constant level, so the mean reduction over it equals the curve's value only
    // if the detector is at its final level from the first sample on.
    TEST (CompressorCore, ProcessAppliesTheCurveAndReportsItsMeanReductionPerChannel)
    {
        CompressorCore core ("report");
        apply (core, { -20.0, 4.0, 0.0 });
        core.prepare (makeSpec (48000.0, 64, 2));

        // Channel 0 8 dB and channel 1 16 dB over the threshold: 6 and 12 dB of reduction.
        auto main = DspTest::makeBuffer (2, 64, [] (int c, int) { return gainFromDb (c == 0 ? -12.0 : -4.0); });
        const auto key = main;
        const auto reduction = core.process (main, key);

        EXPECT_NEAR (reduction.channel0, 6.0, 1e-4);
        EXPECT_NEAR (reduction.channel1, 12.0, 1e-4);
        // The single meter value is expected to be 12 dB, the larger of the two channels, and not
        // their mean of 9 dB.
        EXPECT_NEAR (core.getReductionDb(), 12.0, 1e-4);
        // The input level less the reduction: -12 - 6 = -18 dB here and -4 - 12 = -16 dB on
        // channel 1.
        EXPECT_NEAR (dbFromGain (main.getSample (0, 63)), -18.0, 1e-4);
        EXPECT_NEAR (dbFromGain (main.getSample (1, 63)), -16.0, 1e-4);

        // A mono block reports nothing for channel 1.
        CompressorCore mono ("mono");
        apply (mono, { -20.0, 4.0, 0.0 });
        mono.prepare (makeSpec (48000.0, 64, 1));
        auto single = DspTest::constantBuffer (1, 64, gainFromDb (-12.0));
        const auto singleKey = single;
        const auto monoReduction = mono.process (single, singleKey);
        EXPECT_NEAR (monoReduction.channel0, 6.0, 1e-4);
        EXPECT_EQ (monoReduction.channel1, 0.0);
    }

    // With threshold -100 dB and 2:1 the gain in dB is -(level dB + 100) / 2, so the output of a unit
    // input shows the detector's level.
    double levelFromUnitInputGain (double gain)
    {
        // Solves g = -(L + 100) / 2 for L. The full level of 0 dB gives g = -50 dB, which just
        // touches the range limit without being cut by it, so the conversion holds for all levels
        // from -100 to 0 dB.
        return gainFromDb (-2.0 * dbFromGain (gain) - 100.0);
    }

    // Follows the detector sample by sample against a one-pole model, through five blocks that
    // share one running level. It shows that a changed time is inert until updateCoefficients and
    // that the level continues without a jump when the coefficient changes.
    TEST (CompressorCore, TheDetectorRunsWithTheCoresTimesFromTheNextBlockAfterUpdateCoefficients)
    {
        const double rate = 48000.0;
        CompressorCore core ("times");
        apply (core, { -100.0, 2.0, 0.0, 10.0, 100.0 });
        core.prepare (makeSpec (rate, 64, 1));

        // The share of the remaining distance to the target that is left after one sample. At 48
        // kHz and 10 ms it is exp(-0.001309), about 0.99869; at 40 ms it is about 0.99967. The 100
        // is the time factor that the last block raises to 400.
        auto coefficient = [rate] (double ms) { return std::exp (-2.0 * juce::MathConstants<double>::pi * 100.0 / rate / ms); };

        // Kept outside runBlock, since the detector carries its level from block to block. It
        // starts at zero, as the detector does after prepare.
        double expectedLevel = 0.0;
        int checked = 0;

        auto runBlock = [&] (double attackCoefficient)
        {
            auto main = DspTest::constantBuffer (1, 64, 1.0);
            const auto key = main;
            core.process (main, key);

            for (int i = 0; i < 64; ++i)
            {
                // One-pole step towards the unit input. The first sample gives 1 - 0.99869 =
                // 0.00131, about -58 dB, which is already far above the -100 dB threshold, so the
                // conversion from gain to level is valid from the start.
                expectedLevel = 1.0 - (1.0 - expectedLevel) * attackCoefficient;
                // The tolerance scales with the level, because an error in dB is a relative error
                // in the level. A failing ASSERT leaves only this lambda, not the test.
                ASSERT_NEAR (levelFromUnitInputGain (main.getSample (0, i)), expectedLevel, 2e-5 * expectedLevel);
                ++checked;
            }
        };

        runBlock (coefficient (10.0));
        runBlock (coefficient (10.0));

        core.attackMs = 40.0;              // no effect until updateCoefficients
        runBlock (coefficient (10.0));

        core.updateCoefficients();
        runBlock (coefficient (40.0));

        // The coefficient depends on factor / time, and 400 / 40 equals 100 / 10, so the 10 ms
        // coefficient is expected again. The detector recalculates from the times it already
        // holds, so the core's own update is not needed.
        core.detector.timeFactor = 400.0f;  // a time factor four times as large: 40 ms acts as 10 ms
        core.detector.updateCoefficients();
        runBlock (coefficient (10.0));

        // Five blocks of 64 make 320 samples. A lower count means that some block stopped early.
        EXPECT_EQ (checked, 5 * 64);
    }

    TEST (CompressorCore, ReductionMeterJumpsUpAtOnceAndFallsLinearlyOverTenMilliseconds)
    {
        const double rate = 48000.0;
        // 480 samples are 7.5 blocks of 64, so the fall ends in the middle of the eighth block.
        const int ramp = (int) std::floor (rate * 0.01);   // 480 samples
        CompressorCore core ("meter");
        apply (core, { -20.0, 10.0, 0.0 });
        core.prepare (makeSpec (rate, 64, 1));

        auto runBlock = [&core] (double level)
        {
            auto main = DspTest::constantBuffer (1, 64, level);
            const auto key = main;
            core.process (main, key);
            return core.getReductionDb();
        };

        const double peak = -expectedCurveDb (0.0, -20.0, 10.0, 0.0);   // 18 dB
        EXPECT_NEAR (runBlock (1.0), peak, 1e-4);
        // The reading itself is kept, not the theoretical 18 dB, so that the fall can be checked
        // to 1e-9 without the curve's own error.
        const double held = core.getReductionDb();

        // The fall starts with the block that shrinks the reduction and runs over the ramp length.
        EXPECT_EQ (runBlock (0.0), held);

        for (int block = 1; block <= 9; ++block)
        {
            // Each block takes off 64 / 480 of the held value: from 18 dB the first reads 15.6 dB
            // and the seventh 1.2 dB. For the eighth and ninth the line has passed zero, and max
            // holds the expectation there.
            const double expected = std::max (0.0, held * (1.0 - 64.0 * block / ramp));
            EXPECT_NEAR (runBlock (0.0), expected, 1e-9) << "block " << block;
        }

        EXPECT_EQ (core.getReductionDb(), 0.0);

        // A rise during a fall jumps at once.
        runBlock (1.0);
        // Two silent blocks are needed: the first only starts the fall and still reads the held
        // value, and the second is the first to read lower.
        runBlock (0.0);
        runBlock (0.0);
        EXPECT_LT (core.getReductionDb(), held);
        EXPECT_NEAR (runBlock (1.0), peak, 1e-4);
    }

    //==============================================================================
    struct LookaheadCase
    {
        double sampleRate;
        int maximumBlockSize;
        // Sizes may be 0 or larger than maximumBlockSize; the output has to be the same however
        // the input is cut.
        std::vector<int> blockSizes;
        // 2 ms in whole samples: 88.2 at 44.1 kHz gives 88, and 176.4 at 88.2 kHz gives 176.
        int expectedLookahead;
    };

    std::ostream& operator<< (std::ostream& os, const LookaheadCase& c)
    {
        return os << c.sampleRate << " Hz, maximum block " << c.maximumBlockSize;
    }

    class Lookahead : public ::testing::TestWithParam<LookaheadCase>
    {
    protected:
        // Each block serves as its own key, so the detector and the delayed audio start from the
        // same samples. The core keeps its state between blocks, so a test can run the whole input
        // as one continuous signal.
        juce::AudioBuffer<double> runLookahead (CompressorCore& core, const juce::AudioBuffer<double>& input)
        {
            return DspTest::runInBlocks (input, GetParam().blockSizes, [&core] (juce::AudioBuffer<double>& block)
            {
                const auto key = block;
                core.processWithLookahead (block, key);
            });
        }
    };

    TEST_P (Lookahead, DelaysTheAudioByExactlyTheLookaheadWhenNothingIsReduced)
    {
        const auto& c = GetParam();
        // The name decides the behaviour: a core called processor1 delays in processWithLookahead,
        // while one called processor2 is expected to add no delay.
        CompressorCore core ("processor1");
        apply (core, { 0.0, 4.0, 0.0, 1.0, 100.0 });
        core.prepare (makeSpec (c.sampleRate, c.maximumBlockSize, 2));

        // Read after prepare, which sets it for the rate.
        const int lookahead = core.lookaheadSamples;
        EXPECT_EQ (lookahead, c.expectedLookahead);

        const auto input = DspTest::noiseBuffer (2, 3000, 0.5, 7);
        const auto output = runLookahead (core, input);

        // The first lookahead samples must be exact zeros. At 48 kHz output sample 96 is input
        // sample 0, bit for bit, because a gain of exactly 1 changes nothing.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (channel, i), i >= lookahead ? input.getSample (channel, i - lookahead) : 0.0)
                    << "channel " << channel << ", sample " << i;

        // The dry-signal lines delay by the same amount.
        for (auto* line : { &core.mixCompensation, &core.bypassCompensation })
        {
            EXPECT_EQ (line->getDelaySamples(), lookahead);
            const auto delayed = DspTest::runInBlocks (input, c.blockSizes, [line] (auto& block) { line->process (block); });

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (delayed.getSample (channel, i), i >= lookahead ? input.getSample (channel, i - lookahead) : 0.0);
        }
    }

    TEST_P (Lookahead, GainReductionArrivesHalfTheLookaheadBeforeTheTransient)
    {
        const auto& c = GetParam();
        CompressorCore core ("processor1");
        // The very short attack lets the detector reach the full level on the onset sample itself.
        // With a slower one the gain would still be moving at the points checked below.
        apply (core, { -20.0, 10.0, 0.0, 0.0005, 100.0 });
        core.prepare (makeSpec (c.sampleRate, c.maximumBlockSize, 2));

        const int lookahead = core.lookaheadSamples;
        // The gain is delayed by half as much as the audio. At 48 kHz the audio comes 96 samples
        // late and the gain 48, so the step at input sample 1500 lowers the output from sample
        // 1548 and appears itself at 1596.
        const int gainDelay = lookahead / 2;
        // Has to be larger than the longest look-ahead, 384 samples, so that there is quiet output
        // to check, and early enough for the delayed step to fall within the 3000 samples.
        const int onset = 1500;
        // -40 dB, 20 dB below the threshold, so the gain is exactly 1 and the quiet part can be
        // compared for equality.
        const double quiet = 0.01;
        const auto input = DspTest::makeBuffer (2, 3000, [=] (int, int i) { return i < onset ? quiet : 1.0; });
        const auto output = runLookahead (core, input);

        const double loudGain = gainFromDb (expectedCurveDb (0.0, -20.0, 10.0, 0.0));   // -18 dB

        for (int channel = 0; channel < 2; ++channel)
        {
            // Untouched, only delayed, until the reduction arrives...
            for (int i = lookahead; i < onset + gainDelay; ++i)
                ASSERT_EQ (output.getSample (channel, i), quiet) << "sample " << i;

            // ...lookahead - lookahead / 2 samples before the delayed transient...
            EXPECT_NEAR (output.getSample (channel, onset + gainDelay), quiet * loudGain, 1e-6 * quiet);
            // The last quiet sample before the transient equals the first reduced one, so the gain
            // has settled and does not drift in between.
            EXPECT_EQ (output.getSample (channel, onset + lookahead - 1), output.getSample (channel, onset + gainDelay));

            // ...so the transient itself comes out already reduced.
            EXPECT_NEAR (output.getSample (channel, onset + lookahead), loudGain, 1e-6);
            EXPECT_NEAR (output.getSample (channel, 2999), loudGain, 1e-6);
        }
    }

    // Runs the same input through both methods on two equal cores. The audio must match to the
    // bit, so for this name processWithLookahead has to do the same arithmetic as process.
    TEST_P (Lookahead, ACoreWithAnotherNameComputesTheSameGainsWithoutAnyDelay)
    {
        const auto& c = GetParam();
        CompressorCore withLookahead ("processor2"), plain ("processor2");

        for (auto* core : { &withLookahead, &plain })
        {
            apply (*core, { -24.0, 4.0, 2.912, 1.0, 30.0 });
            core->prepare (makeSpec (c.sampleRate, c.maximumBlockSize, 2));
        }

        // Switches every 300 samples between 0.05, about -26 dB and just below the knee, and a
        // loud level, so that attack and release both run. The loud level differs per channel, 0.9
        // and 0.8, which would expose swapped channels.
        const auto input = DspTest::makeBuffer (2, 3000, [] (int ch, int i) { return (i / 300) % 2 == 0 ? 0.05 : 0.9 - 0.1 * ch; });

        // Overwritten with every block, so the comparison at the end covers the last block only.
        GainReductionPair first, second;
        const auto a = DspTest::runInBlocks (input, c.blockSizes, [&] (auto& block)
        {
            const auto key = block;
            first = withLookahead.processWithLookahead (block, key);
        });
        const auto b = DspTest::runInBlocks (input, c.blockSizes, [&] (auto& block)
        {
            const auto key = block;
            second = plain.process (block, key);
        });

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (channel, i), b.getSample (channel, i));

        EXPECT_NEAR (first.channel0, second.channel0, 1e-9);
        EXPECT_NEAR (first.channel1, second.channel1, 1e-9);
        EXPECT_EQ (withLookahead.getReductionDb(), plain.getReductionDb());
    }

    INSTANTIATE_TEST_SUITE_P (Rates, Lookahead, ::testing::Values (
        LookaheadCase { 44100.0, 512, { 512 }, 88 },
        LookaheadCase { 48000.0, 256, { 100, 1, 256, 37 }, 96 },
        LookaheadCase { 88200.0, 128, { 128, 0, 77 }, 176 },
        LookaheadCase { 96000.0, 64, { 64, 1000, 5 }, 192 },      // 1000: longer than prepared, done in pieces
        LookaheadCase { 192000.0, 512, { 512, 33 }, 384 }));

    // The second prepare changes both the rate and the block size after the delay has been filled
    // with 0.5.
    TEST (CompressorCore, PrepareStartsTheLookaheadFromSilenceAndFollowsTheNewRate)
    {
        CompressorCore core ("processor1");
        apply (core, { 0.0, 4.0, 0.0, 1.0, 100.0 });
        core.prepare (makeSpec (44100.0, 64, 2));

        for (int n = 0; n < 5; ++n)
        {
            auto block = DspTest::constantBuffer (2, 50, 0.5);   // leaves the ring positions mid-way
            const auto key = block;
            core.processWithLookahead (block, key);
        }

        core.prepare (makeSpec (48000.0, 32, 2));
        EXPECT_EQ (core.lookaheadSamples.load(), 96);
        EXPECT_EQ (core.mixCompensation.getDelaySamples(), 96);

        const auto input = DspTest::constantBuffer (2, 200, 0.5);
        const auto output = DspTest::runInBlocks (input, { 32 }, [&core] (auto& block)
        {
            const auto key = block;
            core.processWithLookahead (block, key);
        });

        // Any of the old 0.5 left in the delay would come out within the first 96 samples, where
        // zeros are expected. The new audio starts at sample 96, not at the 88 of the earlier
        // rate.
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ (output.getSample (1, i), i < 96 ? 0.0 : 0.5) << "sample " << i;
    }

    TEST (CompressorCore, PrepareZeroesTheDetector)
    {
        CompressorCore core ("zero");
        apply (core, { -20.0, 10.0, 0.0, 0.0005, 10000.0 });   // a release so slow that the level would hold
        core.prepare (makeSpec (48000.0, 64, 1));
        core.computeGain (0, 1.0);
        // Confirms that the level of the loud sample is still held on a silent one. Only then does
        // the unity gain after the second prepare show that prepare cleared it.
        EXPECT_LT (core.computeGain (0, 0.0), 0.5);

        core.prepare (makeSpec (48000.0, 64, 1));
        EXPECT_EQ (core.computeGain (0, 0.0), 1.0);
    }

    //==============================================================================
    // Channels the core was not prepared for, or that have no key, are left untouched.
    struct RefusalCase
    {
        const char* what;
        int preparedChannels;    // 0: never prepared
        int keyChannels;
        std::function<void (CompressorCore&, juce::AudioBuffer<double>&, const juce::AudioBuffer<double>&)> run;
    };

    std::ostream& operator<< (std::ostream& os, const RefusalCase& c)   { return os << c.what; }

    class Refusal : public ::testing::TestWithParam<RefusalCase> {};

    TEST_P (Refusal, ChannelsWithoutPreparedStateOrKeyPassUntouched)
    {
        const auto& c = GetParam();
        // This name adds no delay, so a changed sample can only come from the gain. With a delay,
        // sample 63 would be leading silence and differ from 1.0 even without any reduction.
        CompressorCore core ("processor2");
        apply (core, { -20.0, 10.0, 0.0 });

        if (c.preparedChannels > 0)
            core.prepare (makeSpec (48000.0, 64, c.preparedChannels));

        auto main = DspTest::constantBuffer (3, 64, 1.0);
        const auto key = DspTest::constantBuffer (c.keyChannels, 64, 1.0);
        c.run (core, main, key);

        // A channel needs both prepared state and a key. With 3 prepared and 1 in the key, channel
        // 0 is reduced and channels 1 and 2 stay at 1.0; a core that was never prepared processes
        // none.
        const int processed = std::min (c.preparedChannels, c.keyChannels);

        for (int channel = 0; channel < 3; ++channel)
            EXPECT_EQ (main.getSample (channel, 63) == 1.0, channel >= processed) << "channel " << channel;
    }

    const auto viaProcess = [] (CompressorCore& core, juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key)
    { core.process (main, key); };

    const auto viaLookahead = [] (CompressorCore& core, juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key)
    { core.processWithLookahead (main, key); };

    // The context carries no separate key, so the block keys itself and the key argument is
    // ignored. Its cases therefore give keyChannels as 3, the channel count of main, to keep the
    // expected count right.
    const auto viaContext = [] (CompressorCore& core, juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>&)
    {
        juce::dsp::AudioBlock<double> block (main);
        core.processContext (juce::dsp::ProcessContextReplacing<double> (block));
    };

    INSTANTIATE_TEST_SUITE_P (Cases, Refusal, ::testing::Values (
        RefusalCase { "process before any prepare", 0, 3, viaProcess },
        RefusalCase { "look-ahead before any prepare", 0, 3, viaLookahead },
        RefusalCase { "self-keyed before any prepare", 0, 3, viaContext },
        RefusalCase { "process, more channels than prepared", 1, 3, viaProcess },
        RefusalCase { "look-ahead, more channels than prepared", 2, 3, viaLookahead },
        RefusalCase { "self-keyed, more channels than prepared", 2, 3, viaContext },
        RefusalCase { "process, a key with fewer channels", 3, 1, viaProcess },
        RefusalCase { "look-ahead, a key with fewer channels", 3, 2, viaLookahead }));

    TEST (CompressorCore, ABypassedContextOnlyCopiesItsInput)
    {
        CompressorCore core ("bypass");
        apply (core, { -20.0, 10.0, 0.0 });
        core.prepare (makeSpec (48000.0, 64, 2));

        const auto input = DspTest::constantBuffer (2, 64, 1.0);
        // Starts at zero, so a 1.0 in it can only have been copied from the input.
        auto output = DspTest::constantBuffer (2, 64, 0.0);
        juce::dsp::AudioBlock<const double> in (input);
        juce::dsp::AudioBlock<double> out (output);
        juce::dsp::ProcessContextNonReplacing<double> context (in, out);
        // Has to be set before the call. The input is 20 dB over the threshold and would otherwise
        // lose 18 dB.
        context.isBypassed = true;
        core.processContext (context);

        EXPECT_EQ (output.getSample (1, 63), 1.0);
        EXPECT_EQ (core.getReductionDb(), 0.0);
    }

    TEST (CompressorCore, DetectorLevelsNeverTurnSubnormalThroughALongSilence)
    {
        CompressorCore core ("tail");
        apply (core, { -20.0, 4.0, 0.0, 1.0, 1.0 });
        core.prepare (makeSpec (48000.0, 512, 2));

        auto loud = DspTest::constantBuffer (2, 512, 1.0);
        auto loudKey = loud;
        core.process (loud, loudKey);

        // Unflushed, the release would pass through the subnormal range after about 54000 samples.
        for (int block = 0; block < 200; ++block)
        {
            auto silence = DspTest::constantBuffer (2, 512, 0.0);
            const auto key = silence;
            core.process (silence, key);

            // One check per block is enough: with a 1 ms release the level would need more than
            // 2700 samples to cross the subnormal range, about five blocks of 512.
            for (int channel = 0; channel < 2; ++channel)
                ASSERT_NE (std::fpclassify (core.detector.getStates()[channel]), FP_SUBNORMAL) << "block " << block;

            ASSERT_EQ (DspTest::peakOf (silence), 0.0);
        }

        // Exactly zero, not merely small: 200 blocks are 102400 samples, well past the point where
        // the level would have become subnormal.
        EXPECT_EQ (core.detector.getStates()[0], 0.0);
    }

    TEST (CompressorCore, SettingsChangedFromAnotherThreadNeverProduceInvalidGains)
    {
        CompressorCore core ("processor2");
        apply (core, { -20.0, 4.0, 0.0, 1.0, 50.0 });
        core.prepare (makeSpec (48000.0, 64, 2));

        std::atomic<bool> stop { false };
        std::thread writer ([&]
        {
            juce::Random random (3);

            while (! stop.load())
            {
                // The settings are stored one after another, so the processing thread can meet a
                // mixture of old and new ones. Every value stays in a range where each mixture is
                // valid: the ratio is at least 1 and the times are above zero, which matters
                // because they are divided by.
                core.thresholdDb = -40.0 * random.nextDouble();
                core.ratio = 1.0 + 39.0 * random.nextDouble();
                core.kneeWidthDb = 7.625 * random.nextDouble();
                core.attackMs = 0.0005 + 20.0 * random.nextDouble();
                core.releaseMs = 0.0005 + 200.0 * random.nextDouble();
                core.updateCoefficients();
                core.detector.timeFactor = (float) (10.0 + 990.0 * random.nextDouble());
                core.detector.updateCoefficients();
                std::this_thread::yield();
            }
        });

        for (int block = 0; block < 3000; ++block)
        {
            const auto input = DspTest::noiseBuffer (2, 64, 2.0, block);
            auto main = input;
            // Alternates the two methods on one core, so they share its detector while the
            // settings move.
            const auto reduction = block % 2 == 0 ? core.process (main, input) : core.processWithLookahead (main, input);

            ASSERT_TRUE (std::isfinite (reduction.channel0) && std::isfinite (reduction.channel1));
            ASSERT_TRUE (std::isfinite (core.getReductionDb()));

            // Each output sample is compared with the input at the same index, which works because
            // this core adds no delay. It limits the gain to between -1 and 1, and a NaN fails
            // too, since comparisons with NaN are false.
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 64; ++i)
                    ASSERT_LE (std::abs (main.getSample (channel, i)), std::abs (input.getSample (channel, i)));
        }

        // Set before the join, because the writer loops until it sees the flag.
        stop = true;
        writer.join();
    }
}

/*
 * Runs steady levels, noise and silence through a two-stage limiter and compares the output and
 * reduction readings with figures worked out from the stages' ratios, with a second chain, or with
 * the input itself. The public settings are written first and handed over by applySettings, then
 * prepare sets rate, block size and channels, and process works on each block in place. Detected
 * levels carry over between blocks, so successive runs on one chain act as one continuous signal
 * until reset. One test drives the two stages directly, and another changes the settings from a
 * second thread while audio is running.
 */
#include <gtest/gtest.h>

#include "engine/LimiterChain.h"
#include "support/DspTestHelpers.h"

#include <atomic>
#include <thread>

using DspTest::dbFromGain;
using DspTest::gainFromDb;
using DspTest::makeSpec;

namespace
{
    // Writing the field and applying it belong together, as the setting is handed over to the
    // stages by applySettings.
    void setThreshold (LimiterChain& chain, double thresholdDb)
    {
        chain.thresholdDb = thresholdDb;
        chain.applySettings();
    }

    // Feeds the input to the chain in blocks and returns the result. The chain is taken by
    // reference and is not reset, so a second call carries on with the levels the first one left
    // behind.
    juce::AudioBuffer<double> runChain (LimiterChain& chain, const juce::AudioBuffer<double>& input, int blockSize = 256)
    {
        return DspTest::runInBlocks (input, { blockSize }, [&chain] (juce::AudioBuffer<double>& block)
        {
            // The AudioBlock is a view of the buffer's memory, so the processed samples land in
            // the block itself.
            juce::dsp::AudioBlock<double> audio (block);
            chain.process (audio);
        });
    }

    //==============================================================================
    struct SteadyCase
    {
        double inputDb;
        double thresholdDb;
    };

    // Lets GoogleTest name the levels when a case fails; otherwise it would print the raw bytes of
    // the struct.
    std::ostream& operator<< (std::ostream& os, const SteadyCase& c)
    {
        return os << "steady " << c.inputDb << " dBFS, threshold " << c.thresholdDb << " dB";
    }

    class LimiterSteadyState : public ::testing::TestWithParam<SteadyCase> {};

    // Stage 1 takes 3/4 of the excess over -1 dB, stage 2 999/1000 of what is left over its threshold.
    TEST_P (LimiterSteadyState, EachStageTakesItsRatiosShareOfTheExcess)
    {
        const auto& c = GetParam();
        // Works through the stages by hand. An input of 5 dB is 6 dB over -1 dB, of which stage 1
        // takes 4.5 dB, leaving 0.5 dB for stage 2. With a threshold of -18 dB that is 18.5 dB too
        // much, and stage 2 takes 18.4815 dB. The maximum with zero covers levels below a
        // threshold, where nothing is taken.
        const double stage1Db = std::max (0.0, (c.inputDb + 1.0) * (1.0 - 1.0 / 4.0));
        const double betweenDb = c.inputDb - stage1Db;
        const double stage2Db = std::max (0.0, (betweenDb - c.thresholdDb) * (1.0 - 1.0 / 1000.0));

        LimiterChain chain;
        setThreshold (chain, c.thresholdDb);
        chain.prepare (makeSpec (48000.0, 512, 2));

        // One second of constant level gives the detectors time to settle, so the readings and the
        // last sample can be held against the static curve.
        const auto output = runChain (chain, DspTest::constantBuffer (2, 48000, gainFromDb (c.inputDb)), 512);

        EXPECT_NEAR (chain.stage1.getReductionDb(), stage1Db, 1e-4);
        EXPECT_NEAR (chain.stage2.getReductionDb(), stage2Db, 1e-4);
        // Twice the tolerance of a single stage, because the errors of the two readings add up.
        EXPECT_NEAR (chain.getReductionDb(), stage1Db + stage2Db, 2e-4);

        // Looks at the audio itself, so a meter that reads correctly while the wrong gain is
        // applied does not pass.
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (dbFromGain (output.getSample (channel, 47999)), c.inputDb - stage1Db - stage2Db, 1e-4);
    }

    INSTANTIATE_TEST_SUITE_P (Cases, LimiterSteadyState, ::testing::Values (
        SteadyCase { 5.0, 0.0 },       // stage 1 to +0.5 dBFS (4.5 dB), stage 2 a further 0.4995 dB
        SteadyCase { 43.0, -10.0 },    // 20 dB over -10 dB after stage 1: stage 2 takes 19.98 dB
        SteadyCase { 5.0, -18.0 },
        SteadyCase { -3.0, -10.0 },    // stage 2 alone
        SteadyCase { -20.0, -10.0 })); // below both: untouched

    //==============================================================================
    struct CeilingCase
    {
        double sampleRate;
        double thresholdDb;
        double amplitude;
        double releaseMs;
    };

    // Puts the whole setting into the failure message, as a failing case is hard to recognise by
    // its index.
    std::ostream& operator<< (std::ostream& os, const CeilingCase& c)
    {
        return os << "noise of amplitude " << c.amplitude << ", threshold " << c.thresholdDb << " dB, release "
                  << c.releaseMs << " ms at " << c.sampleRate << " Hz";
    }

    class LimiterCeiling : public ::testing::TestWithParam<CeilingCase> {};

    // Stage 2 lets 1/1000 of any excess through, so no sample ends above threshold + excess / 1000 (in dB),
    // the excess being at most the input's peak over the threshold. Its attack of 0.001 ms is not quite
    // instant: a rising level is detected as at least (1 - a) of itself, a the attack coefficient
    // (2e-6 at 48 kHz, 1.4e-3 at 96 kHz), which lets up to that much more through.
    TEST_P (LimiterCeiling, NoSampleEndsAboveTheThresholdPlusAThousandthOfTheExcess)
    {
        const auto& c = GetParam();
        // The attack coefficient for 0.001 ms at this rate. It grows as the rate drops away from
        // the attack's reach per sample: doubling the rate halves the exponent, so the case at 96
        // kHz has by far the largest allowance.
        const double attack = std::exp (-2.0 * juce::MathConstants<double>::pi * 100.0 / c.sampleRate / 0.001);
        LimiterChain chain;
        chain.thresholdDb = c.thresholdDb;
        chain.releaseMs = c.releaseMs;
        chain.applySettings();
        chain.prepare (makeSpec (c.sampleRate, 256, 2));

        const auto input = DspTest::noiseBuffer (2, 48000, c.amplitude, 21);
        const auto output = runChain (chain, input);

        // Uses the peak before stage 1, which can only lower it. The bound is thus slightly
        // generous but needs no model of the first stage.
        const double excessDb = std::max (0.0, dbFromGain (c.amplitude) - c.thresholdDb);
        // Amplitude 10 is 20 dB, 30 dB over a threshold of -10 dB, so the ceiling lies 0.03 dB
        // above the threshold. The division accounts for the detector: a level read too low by the
        // factor 1 - a raises the gain by that factor to the power -0.999. The last factor leaves
        // room for rounding.
        const double ceiling = gainFromDb (c.thresholdDb + excessDb / 1000.0) / std::pow (1.0 - attack, 0.999) * (1.0 + 1e-5);

        EXPECT_LE (DspTest::peakOf (output), ceiling);
        EXPECT_GT (DspTest::peakOf (output), gainFromDb (c.thresholdDb) * 0.9);   // it limits, it does not mute
        EXPECT_TRUE (DspTest::allFinite (output));
    }

    // The cases vary rate, threshold, loudness and release. Each amplitude lies above its
    // threshold, so the limiter has work to do in all of them.
    INSTANTIATE_TEST_SUITE_P (Cases, LimiterCeiling, ::testing::Values (
        CeilingCase { 48000.0, -10.0, 1.0, 10.0 },
        CeilingCase { 48000.0, -10.0, 10.0, 3.0 },
        CeilingCase { 48000.0, 0.0, 4.0, 10.0 },
        CeilingCase { 48000.0, -18.0, 3.0, 4.0 },
        CeilingCase { 44100.0, -6.0, 1.0, 3.0 },
        CeilingCase { 96000.0, -1.0, 2.0, 10.0 }));

    //==============================================================================
    TEST (LimiterChain, AChangedReleaseActsOnlyAfterApplySettings)
    {
        // Alternates 300 loud samples with 300 quiet ones, 6.25 ms each at 48 kHz. 0.9 is above
        // the -10 dB threshold and 0.05 well below it, so the gain recovers in each quiet stretch
        // and the release time becomes audible in the samples.
        const auto input = DspTest::makeBuffer (2, 24000, [] (int, int i) { return (i / 300) % 2 == 0 ? 0.9 : 0.05; });

        LimiterChain reference, unapplied, applied;

        for (auto* chain : { &reference, &unapplied, &applied })
        {
            setThreshold (*chain, -10.0);
            chain->prepare (makeSpec (48000.0, 256, 2));
        }

        // Both chains get the new release after prepare, and just one of them applies it.
        unapplied.releaseMs = 3.0;
        applied.releaseMs = 3.0;
        applied.applySettings();

        const auto a = runChain (reference, input);
        const auto b = runChain (unapplied, input);
        const auto c = runChain (applied, input);

        bool differs = false;

        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            // An exact match shows that the bare field has no influence at all. The third chain
            // needs to differ in one sample or more, which proves that the signal does react to
            // the release.
            ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << "sample " << i;
            differs = differs || a.getSample (0, i) != c.getSample (0, i);
        }

        EXPECT_TRUE (differs);
    }

    TEST (LimiterChain, AddsNoLatencyAndLeavesQuietAudioUntouched)
    {
        LimiterChain chain;
        setThreshold (chain, -6.0);
        chain.prepare (makeSpec (48000.0, 256, 2));

        const auto input = DspTest::noiseBuffer (2, 4000, 0.4, 9);   // below -6 dB and -1 dB
        const auto output = runChain (chain, input);

        // Exact equality at the same index shows two things at once: the gain is exactly 1, and
        // nothing is shifted in time.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (channel, i), input.getSample (channel, i));
    }

    TEST (LimiterChain, SilenceGivesSilenceAndTheReductionsFallToZero)
    {
        LimiterChain chain;
        setThreshold (chain, -10.0);
        chain.prepare (makeSpec (48000.0, 512, 2));

        // Starts from silence because a level of zero has no finite value in dB. The output and
        // the reading still have to be exactly zero.
        const auto silence = DspTest::constantBuffer (2, 48000, 0.0);
        EXPECT_EQ (DspTest::peakOf (runChain (chain, silence, 512)), 0.0);
        EXPECT_EQ (chain.getReductionDb(), 0.0);

        runChain (chain, DspTest::constantBuffer (2, 24000, gainFromDb (5.0)), 512);
        // At 5 dB in, stage 1 settles near 4.5 dB and stage 2 near 10.49 dB. The looser limits
        // just make sure that both stages are really at work before the tail begins.
        EXPECT_GT (chain.stage1.getReductionDb(), 4.0);
        EXPECT_GT (chain.stage2.getReductionDb(), 9.0);

        // Three seconds are many times the release, enough for the readings to arrive at exactly
        // zero and not merely close to it.
        const auto tail = DspTest::constantBuffer (2, 3 * 48000, 0.0);
        EXPECT_EQ (DspTest::peakOf (runChain (chain, tail, 512)), 0.0);
        EXPECT_EQ (chain.stage1.getReductionDb(), 0.0);
        EXPECT_EQ (chain.stage2.getReductionDb(), 0.0);
    }

    TEST (LimiterChain, ResetForgetsTheDetectedLevel)
    {
        LimiterChain chain;
        setThreshold (chain, -10.0);
        chain.prepare (makeSpec (48000.0, 512, 2));
        runChain (chain, DspTest::constantBuffer (2, 24000, 1.0), 512);

        // At -20 dB the signal is below both thresholds, so any change to it can only stem from
        // the loud passage before.
        const auto quiet = DspTest::constantBuffer (2, 512, gainFromDb (-20.0));
        // The counterpart without a reset. It proves that the loud passage still affects the first
        // quiet sample, without which the check after the reset would say nothing.
        LimiterChain held;
        setThreshold (held, -10.0);
        held.prepare (makeSpec (48000.0, 512, 2));
        runChain (held, DspTest::constantBuffer (2, 24000, 1.0), 512);
        EXPECT_LT (runChain (held, quiet, 512).getSample (0, 0), quiet.getSample (0, 0));   // still releasing

        chain.reset();
        const auto afterReset = runChain (chain, quiet, 512);
        // The very first sample counts here, as a level that was merely released quickly would
        // still lower it.
        EXPECT_EQ (afterReset.getSample (0, 0), quiet.getSample (0, 0));
        EXPECT_EQ (afterReset.getSample (1, 511), quiet.getSample (1, 511));
    }

    // The chain runs its stages side by side, the second a run of samples behind the first; each stage
    // on its own, one after the other, is what that must give to the last bit: samples, meters, the
    // last gains and the detector levels, with blocks of every length around a run's.
    TEST (LimiterChain, StagesSideBySideGiveWhatTheyGiveOneAfterTheOther)
    {
        for (const int numChannels : { 1, 2, 4 })
        {
            SCOPED_TRACE (testing::Message() << numChannels << " channels");

            // One chain runs as a whole, the other just lends its two stages, which are called one
            // by one. Both are set up alike, so their stages start from the same state.
            LimiterChain chain, apart;

            for (auto* c : { &chain, &apart })
            {
                setThreshold (*c, -6.0);
                c->prepare (makeSpec (48000.0, 512, numChannels));
            }

            // Silence, a swell from below stage 1's threshold to well over stage 2's, and loud noise.
            const auto input = DspTest::makeBuffer (numChannels, 12000, [] (int channel, int i)
            {
                if (i < 700)
                    return 0.0;

                // The swell climbs from -30 to +10 dB over 5300 samples and passes -10 dB at
                // sample 3350, so the stages begin to act at different moments.
                const double swell = i < 6000 ? gainFromDb (-30.0 + 40.0 * (i - 700) / 5300.0) : 2.0;
                // A generator seeded per sample makes the value depend on the position alone, not
                // on the order in which the buffer is filled. The factor 5 keeps the seeds of up
                // to four channels apart.
                juce::Random random (i * 5 + channel);
                return swell * (2.0 * random.nextDouble() - 1.0);
            });

            // The nine lengths differ widely and add up to 1262, so over 12000 samples the block
            // borders keep falling on new places in the signal.
            const int sizes[] = { 512, 1, 63, 64, 65, 0, 130, 127, 300 };

            for (int position = 0, k = 0; position < input.getNumSamples(); ++k)
            {
                // The last block is cut to what is left. An empty block does not move the
                // position, but k still advances, so the loop goes on.
                const int n = std::min (sizes[k % 9], input.getNumSamples() - position);
                auto together = DspTest::slice (input, position, n);
                auto oneByOne = together;

                juce::dsp::AudioBlock<double> block (together), view (oneByOne);
                chain.process (block);
                // A replacing context reads and writes the same block, so stage 2 receives what
                // stage 1 has just written. The order of the two calls matters.
                const juce::dsp::ProcessContextReplacing<double> context (view);
                apart.stage1.processContext (context);
                apart.stage2.processContext (context);

                for (int ch = 0; ch < numChannels; ++ch)
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (together.getSample (ch, i), oneByOne.getSample (ch, i)) << "sample " << position + i << " channel " << ch;

                // The inner state is compared after each block, not just at the end. A wrong
                // detector level can leave the samples of the current block intact and do harm
                // later; this way it is reported where it arises.
                for (int stage = 0; stage < 2; ++stage)
                {
                    const auto& a = stage == 0 ? chain.stage1 : chain.stage2;
                    const auto& b = stage == 0 ? apart.stage1 : apart.stage2;
                    ASSERT_EQ (a.getReductionDb(), b.getReductionDb()) << "stage " << stage + 1 << " at " << position;
                    ASSERT_EQ (a.lastGain, b.lastGain) << "stage " << stage + 1 << " at " << position;

                    for (int ch = 0; ch < numChannels; ++ch)
                        ASSERT_EQ (a.detector.getStates()[ch], b.detector.getStates()[ch]) << "stage " << stage + 1 << " at " << position;
                }

                position += n;
            }
        }
    }

    TEST (LimiterChain, SettingsAppliedFromAnotherThreadKeepTheOutputBounded)
    {
        LimiterChain chain;
        setThreshold (chain, -6.0);
        chain.prepare (makeSpec (48000.0, 64, 2));

        std::atomic<bool> stop { false };
        // From here until the join, the settings are written by this thread alone, while the loop
        // below processes audio.
        std::thread writer ([&]
        {
            juce::Random random (17);

            while (! stop.load())
            {
                // Keeps the threshold between -18 and 0 dB and the release between 3 and 10 ms.
                // The ceiling below is worked out from this range and has to change with it.
                chain.thresholdDb = -18.0 * random.nextDouble();
                chain.releaseMs = 3.0 + 7.0 * random.nextDouble();
                chain.applySettings();
                std::this_thread::yield();
            }
        });

        const double amplitude = 4.0;
        // Amplitude 4 is about 12.04 dB, at most 30.04 dB over the lowest threshold. A thousandth
        // of that on top of the highest threshold, 0 dB, gives about 0.03 dB or a gain of 1.0035.
        // This holds for whatever threshold is in force at the moment.
        const double ceiling = gainFromDb (dbFromGain (amplitude) / 1000.0 + 18.0 / 1000.0) * (1.0 + 1e-5);

        for (int block = 0; block < 3000; ++block)
        {
            // The block number is the seed, so each block brings different noise.
            auto audio = DspTest::noiseBuffer (2, 64, amplitude, block);
            juce::dsp::AudioBlock<double> view (audio);
            chain.process (view);

            ASSERT_TRUE (DspTest::allFinite (audio));
            ASSERT_LE (DspTest::peakOf (audio), ceiling);
            ASSERT_TRUE (std::isfinite (chain.getReductionDb()));
        }

        // The flag has to be set before the join, which would otherwise wait for a loop that does
        // not end.
        stop = true;
        writer.join();
    }
}

/*
 * Checks the stage that mixes a very quiet, shaped and high-passed copy of one channel into the
 * other. The helpers rebuild the expected gain from formulas: the level, the shaper response and
 * the high-pass magnitude multiply to one figure, which is compared in dB with the tone measured
 * on the opposite channel. The fixture owns the context that the stages point to and cuts the
 * material into blocks, and each test prepares its stage before running audio. Where nothing may
 * be added, samples are compared exactly instead of within a tolerance.
 */
#include <gtest/gtest.h>

#include "engine/HissStage.h"
#include "support/SignalMeasure.h"

#include <complex>

using namespace SignalMeasure;

namespace
{
    constexpr double rate = 48000;
    constexpr int blockSize = 512;

    // The hiss level, the fold's slope and the responses of the 60 Hz high-pass and of the fold's
    // DC tracker, from their design formulas.
    const double hissLevel = std::pow (10.0, static_cast<double> (-91.9f) / 20.0);

    // Differentiates the fold by the chain rule at zero input, where the inner sine sits at -0.1.
    // There s2 is about -0.0998 and arg3 about -0.1997, so ds3 is about 0.971 and the outer factor
    // about 0.603, giving a slope near 0.586. A slope describes small signals only.
    double foldSlopeAtZero()
    {
        const auto s2 = std::sin (-0.1);
        const auto arg3 = std::pow (s2, 4.0) + s2 - 0.1;
        const auto ds3 = std::cos (arg3) * (4.0 * s2 * s2 * s2 + 1.0) * std::cos (-0.1);
        return (2.0 * std::sin (arg3) + 1.0) * ds3;
    }

    // Adds the dry share 1 - drive to the folded share, which carries a gain of 10^0.2 and passes
    // the DC tracker. Both are complex because the tracker shifts phase near its corner, so
    // magnitudes alone would not add up. At drive 0.04 and 1 kHz the result is about 0.997, or
    // -0.025 dB.
    std::complex<double> shaperResponse (double frequency, double drive)
    {
        // Rounded to float first, so the model uses a single-precision coefficient; it comes to
        // about 0.9974.
        const auto a = static_cast<double> (static_cast<float> (std::exp (-twoPi * 20.0 / rate)));
        const auto z1 = std::polar (1.0, -twoPi * frequency / rate);
        // The numerator vanishes at 0 Hz, so a constant input leaves only the dry share; well
        // above 20 Hz the quotient is close to 1.
        const auto tracker = a * (1.0 - z1) / (1.0 - a * z1);
        return 1.0 - drive + drive * std::pow (10.0, 0.2) * foldSlopeAtZero() * tracker;
    }

    // Magnitude of a second-order high-pass with w as the frequency relative to the cutoff. At 60
    // Hz w is 1 and the formula reduces to q, 0.707 or -3.01 dB; at 20 Hz w is about 1/3, which
    // gives about -19 dB.
    double highPassMagnitude (double frequency)
    {
        const auto q = static_cast<double> (0.707f);
        // The ratio of tangents reproduces the frequency warping of the bilinear transform, which
        // a plain frequency / 60 would miss towards the top of the band.
        const auto w = std::tan (juce::MathConstants<double>::pi * frequency / rate) / std::tan (juce::MathConstants<double>::pi * 60.0 / rate);
        return w * w / std::sqrt ((1.0 - w * w) * (1.0 - w * w) + (w / q) * (w / q));
    }

    struct HissFixture : public ::testing::Test
    {
        HissFixture()
        {
            context.setSampleRate (rate);
            context.sharedCutoffHz = 20.0f;   // as the Bias shaper's preparation leaves it
        }

        // Runs two channels through the stage in host-sized blocks; returns the output.
        juce::AudioBuffer<double> run (HissStage& stage, const std::vector<double>& left, const std::vector<double>& right, int block = blockSize)
        {
            const auto total = static_cast<int> (left.size());
            juce::AudioBuffer<double> out (2, total);
            juce::AudioBuffer<double> chain (2, block);

            // The last block is cut to what remains: 144000 samples in blocks of 512 end with one
            // of 128. Both inputs must have the same length, since only the left one sets the
            // total.
            for (int start = 0; start < total; start += block)
            {
                const int n = std::min (block, total - start);
                chain.setSize (2, n, false, false, true);
                chain.copyFrom (0, 0, left.data() + start, n);
                chain.copyFrom (1, 0, right.data() + start, n);
                stage.addHiss (chain);
                out.copyFrom (0, start, chain, 0, 0, n);
                out.copyFrom (1, start, chain, 1, 0, n);
            }

            return out;
        }

        stk::DSPContext context;
    };

    struct CrossFeedCase
    {
        const char* name;
        double frequency;
        int toneChannel;
    };

    std::ostream& operator<< (std::ostream& os, const CrossFeedCase& c) { return os << c.name; }

    class HissCrossFeed : public HissFixture, public ::testing::WithParamInterface<CrossFeedCase> {};

    TEST_P (HissCrossFeed, AddsAShapedHighPassedCopyToTheOtherChannel)
    {
        const auto& c = GetParam();
        HissStage stage (&context);
        stage.prepareHiss ({ rate, blockSize, 2 });

        // The first second is left out of the measurement so that the start-up transient of the
        // filters has died away.
        const int settle = 48000, measured = wholePeriods (c.frequency, rate, 96000);
        const auto tone = sine (c.frequency, rate, settle + measured, 0.01);
        const std::vector<double> silence (tone.size(), 0.0);
        const auto out = c.toneChannel == 0 ? run (stage, tone, silence) : run (stage, silence, tone);
        const auto other = 1 - c.toneChannel;

        // The tone's own channel is untouched: the silent channel's copy adds exactly nothing.
        for (size_t i = 0; i < tone.size(); ++i)
            ASSERT_EQ (out.getSample (c.toneChannel, static_cast<int> (i)), tone[i]);

        const auto expected = hissLevel * std::abs (shaperResponse (c.frequency, 0.04)) * highPassMagnitude (c.frequency);
        const auto gain = amplitudeAt (out.getReadPointer (other) + settle, measured, c.frequency, rate) / 0.01;
        EXPECT_NEAR (toDb (gain), toDb (expected), 0.01);
    }

    // The last argument turns each case's name into the test's suffix, so names must be unique and
    // hold only letters, digits and underscores.
    INSTANTIATE_TEST_SUITE_P (Tones, HissCrossFeed, ::testing::Values (
        CrossFeedCase { "LeftAt1kHzIntoRight", 1000, 0 },
        CrossFeedCase { "RightAt1kHzIntoLeft", 1000, 1 },
        CrossFeedCase { "LeftAtTheCutoffIntoRight", 60, 0 },
        CrossFeedCase { "LeftAt20HzIntoRight", 20, 0 },
        CrossFeedCase { "RightAt8kHzIntoLeft", 8000, 1 }),
        [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

    TEST_F (HissFixture, TheCopyIs91point9dBDownAndThreedBLowerAtTheCutoff)
    {
        HissStage stage (&context);
        EXPECT_EQ (stage.hissGain(), 0.0);           // nothing before preparation
        stage.prepareHiss ({ rate, blockSize, 2 });
        // Compared with the widened float, because -91.9 as a double is a slightly different
        // number and would fail an exact test.
        EXPECT_EQ (stage.hissLevelDb, static_cast<double> (-91.9f));
        EXPECT_NEAR (stage.hissGain(), 2.54097e-5, 1e-10);
        EXPECT_EQ (stage.hissShaper.getMode(), 1);
        EXPECT_FLOAT_EQ (stage.hissShaper.getDrive(), 0.04f);

        const int settle = 48000, measured = 96000;
        const auto kilo = sine (1000, rate, settle + measured, 0.01);
        const auto cutoff = sine (60, rate, settle + measured, 0.01);
        const std::vector<double> silence (kilo.size(), 0.0);

        const auto atKilo = run (stage, kilo, silence);
        // A second stage keeps whatever the 1 kHz run left behind out of the 60 Hz measurement.
        HissStage fresh (&context);
        fresh.prepareHiss ({ rate, blockSize, 2 });
        const auto atCutoff = run (fresh, cutoff, silence);

        const auto kiloDb = toDb (amplitudeAt (atKilo.getReadPointer (1) + settle, measured, 1000, rate) / 0.01);
        const auto cutoffDb = toDb (amplitudeAt (atCutoff.getReadPointer (1) + settle, measured, 60, rate) / 0.01);
        EXPECT_NEAR (kiloDb, -91.9, 0.05);
        EXPECT_NEAR (cutoffDb - kiloDb, -3.01, 0.05);   // the fold's DC tracker takes a few hundredths more
    }

    TEST_F (HissFixture, SilenceStaysSilence)
    {
        HissStage stage (&context);
        stage.prepareHiss ({ rate, blockSize, 2 });
        const std::vector<double> silence (48000, 0.0);
        const auto out = run (stage, silence, silence);

        EXPECT_EQ (out.getMagnitude (0, 0, out.getNumSamples()), 0.0);
        EXPECT_EQ (out.getMagnitude (1, 0, out.getNumSamples()), 0.0);
    }

    TEST_F (HissFixture, DCOnOneSideLeavesNoDCOnTheOther)
    {
        HissStage stage (&context);
        stage.prepareHiss ({ rate, blockSize, 2 });
        const std::vector<double> offset (96000, 0.5), silence (96000, 0.0);
        const auto out = run (stage, offset, silence);

        // The first half is skipped while the step at the start decays. Without a high-pass, 0.5
        // of DC would leave about 1.2e-5 here, far above the limit.
        EXPECT_LT (std::abs (mean (out.getReadPointer (1) + 48000, 48000)), 1.0e-12);
    }

    TEST_F (HissFixture, AMonoInstanceGetsNoHiss)
    {
        HissStage stage (&context);
        // The channel count given at preparation decides: prepared for one channel, the stage must
        // leave even a two-channel chain alone.
        stage.prepareHiss ({ rate, blockSize, 1 });
        const auto tone = sine (1000, rate, 4096, 0.5);

        const auto stereoOut = run (stage, tone, tone);

        for (int i = 0; i < 4096; ++i)
        {
            ASSERT_EQ (stereoOut.getSample (0, i), tone[static_cast<size_t> (i)]);
            ASSERT_EQ (stereoOut.getSample (1, i), tone[static_cast<size_t> (i)]);
        }

        juce::AudioBuffer<double> mono (1, blockSize);
        mono.copyFrom (0, 0, tone.data(), blockSize);
        stage.addHiss (mono);

        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (mono.getSample (0, i), tone[static_cast<size_t> (i)]);
    }

    TEST_F (HissFixture, AStereoStageGivenAOneChannelChainLeavesItAlone)
    {
        HissStage stage (&context);
        stage.prepareHiss ({ rate, blockSize, 2 });
        juce::AudioBuffer<double> mono (1, blockSize);
        mono.clear();
        mono.setSample (0, 10, 0.5);
        stage.addHiss (mono);
        EXPECT_EQ (mono.getSample (0, 10), 0.5);
        EXPECT_EQ (mono.getMagnitude (0, 0, 10), 0.0);
    }

    TEST_F (HissFixture, BlocksLongerThanPreparedGiveTheSameHiss)
    {
        const auto tone = sine (440, rate, 6000, 0.3);
        const auto other = sine (97, rate, 6000, 0.2);

        HissStage prepared (&context), overlong (&context);
        prepared.prepareHiss ({ rate, 64, 2 });
        overlong.prepareHiss ({ rate, 64, 2 });

        const auto small = run (prepared, tone, other, 64);
        // Blocks of 1500 exceed the prepared 64 many times over. The hiss itself is of the order
        // of 1e-6, so the tolerance of 1e-15 would expose a dropped, repeated or restarted
        // stretch.
        const auto large = run (overlong, tone, other, 1500);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 6000; ++i)
                ASSERT_NEAR (large.getSample (c, i), small.getSample (c, i), 1.0e-15);
    }
}

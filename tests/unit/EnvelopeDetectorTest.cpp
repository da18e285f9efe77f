/*
 * Checks an envelope detector's attack and release by comparing its output, sample by sample, with
 * closed-form exponentials worked out here from rate, time and time factor. The timing cases run
 * through a parameterised fixture, and separate tests cover scaling by the time factor, near-zero
 * times, clearing of state and channel indices out of range. Each test builds its own detector and
 * configures it through one shared helper before feeding samples, so no level carries over between
 * tests.
 */
#include <gtest/gtest.h>

#include "engine/EnvelopeDetector.h"
#include "support/DspTestHelpers.h"

#include <cmath>

namespace
{
    struct TimingCase
    {
        double sampleRate;
        double attackMs;
        double releaseMs;
        float timeFactor;
    };

    // GoogleTest finds this by argument-dependent lookup and prints the case in readable form when
    // a parameterised test fails; it must stay in the namespace of TimingCase.
    std::ostream& operator<< (std::ostream& os, const TimingCase& c)
    {
        return os << c.sampleRate << " Hz, attack " << c.attackMs << " ms, release " << c.releaseMs
                  << " ms, time factor " << c.timeFactor;
    }

    // exp(-2 pi timeFactor / (rate ms)): the per-sample coefficient of a time in ms.
    double coefficientFor (double sampleRate, double ms, float timeFactor)
    {
        // At 48000 Hz, 10 ms and factor 100 the exponent is about -0.00131, giving a coefficient
        // near 0.99869.
        return std::exp (-2.0 * juce::MathConstants<double>::pi * (double) timeFactor / sampleRate / ms);
    }

    void setUpDetector (EnvelopeDetector& detector, const TimingCase& c)
    {
        detector.prepare (DspTest::makeSpec (c.sampleRate, 512, 2));
        detector.timeFactor = c.timeFactor;
        detector.updateCoefficients();
        detector.setTimes (c.attackMs, c.releaseMs);
    }

    class DetectorTiming : public ::testing::TestWithParam<TimingCase> {};

    TEST_P (DetectorTiming, AttackRisesByItsCoefficientAndReachesOneMinusOneOverEAfterOneTimeConstant)
    {
        const auto& c = GetParam();
        EnvelopeDetector detector;
        setUpDetector (detector, c);

        const double a = coefficientFor (c.sampleRate, c.attackMs, c.timeFactor);
        // Solves a^n = 1/e for n. At 44100 Hz, 1 ms and factor 100 this is about 70.2, so sample
        // 70 must still be at or below the target and sample 71 at or above it.
        const double timeConstant = -1.0 / std::log (a);   // in samples
        const int before = (int) std::floor (timeConstant);
        const double target = 1.0 - std::exp (-1.0);

        double levelBefore = 0.0, levelAfter = 0.0;

        for (int n = 1; n <= before + 1; ++n)
        {
            const double level = detector.processSample (0, n % 2 == 0 ? 1.0 : -1.0);   // the magnitude counts
            // Closed form of a one-pole rise from zero towards 1, which holds only because the
            // detector starts with a cleared level.
            ASSERT_NEAR (level, 1.0 - std::pow (a, n), 1e-12) << "sample " << n;

            if (n == before)     levelBefore = level;
            if (n == before + 1) levelAfter = level;
        }

        EXPECT_LE (levelBefore, target);
        EXPECT_GE (levelAfter, target);

        // Channels keep their own level.
        EXPECT_EQ (detector.processSample (1, 0.0), 0.0);
    }

    TEST_P (DetectorTiming, ReleaseFallsByItsCoefficientAndLosesAllButOneOverEAfterOneTimeConstant)
    {
        const auto& c = GetParam();
        EnvelopeDetector detector;
        setUpDetector (detector, c);

        double start = 0.0;

        // Charges the level without requiring it to settle. With the 30 ms, factor 10 case it only
        // reaches about 0.58, so the checks below scale by start instead of assuming 1.
        for (int n = 0; n < 20000; ++n)
            start = detector.processSample (0, 1.0);

        const double r = coefficientFor (c.sampleRate, c.releaseMs, c.timeFactor);
        const double timeConstant = -1.0 / std::log (r);
        const int before = (int) std::floor (timeConstant);

        double levelBefore = 0.0, levelAfter = 0.0;

        for (int n = 1; n <= before + 1; ++n)
        {
            const double level = detector.processSample (0, 0.0);
            ASSERT_NEAR (level, start * std::pow (r, n), 1e-12) << "sample " << n;

            if (n == before)     levelBefore = level;
            if (n == before + 1) levelAfter = level;
        }

        EXPECT_GE (levelBefore, start * std::exp (-1.0));
        EXPECT_LE (levelAfter, start * std::exp (-1.0));
    }

    // Loop lengths follow from these values: the last case releases over about 229,000 samples, so
    // longer times or smaller factors slow the suite.
    INSTANTIATE_TEST_SUITE_P (Cases, DetectorTiming, ::testing::Values (
        TimingCase { 48000.0, 10.0, 100.0, 100.0f },    // about 764 samples to 63 %
        TimingCase { 44100.0, 1.0, 50.0, 100.0f },
        TimingCase { 96000.0, 2.0, 200.0, 1000.0f },    // the largest time factor
        TimingCase { 48000.0, 10.0, 100.0, 253.0f },    // PSI 10
        TimingCase { 48000.0, 30.0, 300.0, 10.0f }));   // the smallest time factor

    TEST (EnvelopeDetector, ATimeFactorShortensEveryTimeInProportion)
    {
        auto samplesTo63Percent = [] (float timeFactor)
        {
            EnvelopeDetector detector;
        setUpDetector (detector, { 48000.0, 10.0, 100.0, timeFactor });
            int n = 0;

            while (detector.processSample (0, 1.0) < 1.0 - std::exp (-1.0))
                ++n;

            // n counts the samples still below the target, so the one that reached it is n + 1:
            // 764 for factor 100 and 302 for 253, a ratio of about 2.53.
            return n + 1;
        };

        const int slow = samplesTo63Percent (100.0f);
        const int fast = samplesTo63Percent (253.0f);

        EXPECT_NEAR (slow, 48000.0 * 10.0 / (2.0 * juce::MathConstants<double>::pi * 100.0), 1.0);
        EXPECT_NEAR ((double) slow / fast, 2.53, 0.01);
    }

    TEST (EnvelopeDetector, TimesBelowAThousandthOfAMillisecondFollowTheInputAtOnce)
    {
        EnvelopeDetector detector;
        setUpDetector (detector, { 48000.0, 0.0009, 0.0005, 100.0f });

        // Exact equality matters: smoothing with 0.0009 ms would still leave a coefficient near
        // 5e-7. The drop from 1.0 to 0.0 exercises the release side too.
        for (const double x : { 0.5, -0.25, 1.0, 0.0, 0.125, -0.75 })
            EXPECT_EQ (detector.processSample (0, x), std::abs (x));
    }

    TEST (EnvelopeDetector, PrepareZeroesEveryChannelAndResetDoesTheSame)
    {
        EnvelopeDetector detector;
        // The long release makes leftover state visible: an uncleared level would barely fall in
        // one zero sample.
        setUpDetector (detector, { 48000.0, 1.0, 1000.0, 100.0f });

        for (int n = 0; n < 1000; ++n)
            for (int channel = 0; channel < 2; ++channel)
                detector.processSample (channel, 1.0);

        detector.reset();
        EXPECT_EQ (detector.processSample (0, 0.0), 0.0);
        EXPECT_EQ (detector.processSample (1, 0.0), 0.0);

        for (int n = 0; n < 1000; ++n)
            detector.processSample (0, 1.0);

        detector.prepare (DspTest::makeSpec (44100.0, 64, 3));
        EXPECT_EQ (detector.getNumChannels(), 3);
        EXPECT_EQ (detector.processSample (0, 0.0), 0.0);
    }

    TEST (EnvelopeDetector, AChannelOutsideThePreparedOnesReadsNothingOutOfBounds)
    {
        EnvelopeDetector detector;
        setUpDetector (detector, { 48000.0, 1.0, 100.0, 100.0f });

        // With two channels prepared, 2 is the first index past the end. The result is the
        // unsmoothed magnitude; a 1 ms attack would have given only about 0.0065.
        EXPECT_EQ (detector.processSample (2, -0.5), 0.5);
        EXPECT_EQ (detector.processSample (-1, 0.25), 0.25);
    }
}

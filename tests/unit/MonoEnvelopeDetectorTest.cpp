/*
 * Checks the envelope detector by reading its public fields and by comparing single steps with a
 * recursion written out by hand. Times in milliseconds become one-pole coefficients, exp
 * (exponentFactor / ms), and processSample uses them to pull the state towards the squared input
 * (rms) or its magnitude (peak). The times may be set before or after prepare.
 */
#include <gtest/gtest.h>

#include "engine/MonoEnvelopeDetector.h"

#include <cmath>

namespace
{
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

    juce::dsp::ProcessSpec specAt (double rate) { return { rate, 512, 1 }; }

    TEST (MonoEnvelopeDetector, StartsWithItsConstructionValues)
    {
        MonoEnvelopeDetector detector;
        EXPECT_FLOAT_EQ (detector.timeFactor, 1000.0f);
        EXPECT_EQ (detector.state, 0.0f);
        EXPECT_EQ (detector.mode, MonoEnvelopeDetector::rms);
        EXPECT_NEAR (detector.exponentFactor, -0.142476, 1.0e-6);   // -2 pi 1000 / 44100
        // Before any setter call the coefficients already stand for an attack of 1 ms and a
        // release of 100 ms at 44100 Hz.
        EXPECT_NEAR (detector.attackCoefficient, std::exp (-twoPi * 1000.0 / 44100.0), 1.0e-15);
        EXPECT_NEAR (detector.releaseCoefficient, std::exp (-twoPi * 1000.0 / 44100.0 / 100.0), 1.0e-15);
    }

    struct CoefficientCase { double rate; double milliseconds; double expected; };

    class MonoEnvelopeCoefficients : public ::testing::TestWithParam<CoefficientCase> {};

    TEST_P (MonoEnvelopeCoefficients, FollowTheTimeInMilliseconds)
    {
        // Both setters get the same time and must reach the same coefficient. At 44100 Hz and 0.5
        // ms the exponent is -0.142476 / 0.5 = -0.28495, and exp of that is 0.75205.
        const auto& c = GetParam();
        MonoEnvelopeDetector detector;
        detector.prepare (specAt (c.rate));
        detector.setAttack (c.milliseconds);
        detector.setRelease (c.milliseconds);
        EXPECT_NEAR (detector.attackCoefficient, c.expected, 1.0e-5);
        EXPECT_NEAR (detector.releaseCoefficient, c.expected, 1.0e-5);
    }

    INSTANTIATE_TEST_SUITE_P (DetectorTimes, MonoEnvelopeCoefficients, ::testing::Values (
        CoefficientCase { 44100.0, 0.5, 0.75205 },     // the I/O meter's needle times
        CoefficientCase { 44100.0, 0.7, 0.81584 },
        CoefficientCase { 48000.0, 10.0, std::exp (-twoPi * 1000.0 / (48000.0 * 10.0)) },
        CoefficientCase { 48000.0, 0.0009, 0.0 },     // below a microsecond: follows at once
        CoefficientCase { 48000.0, 0.0, 0.0 }));

    TEST (MonoEnvelopeDetector, PrepareClearsTheStateAndKeepsTheTimes)
    {
        MonoEnvelopeDetector detector;
        // These times are set while the rate is still 44100 Hz, so prepare has to work both
        // coefficients out again for 96000 Hz.
        detector.setAttack (3.0);
        detector.setRelease (30.0);
        detector.processSample (0.5);
        detector.prepare (specAt (96000.0));

        EXPECT_EQ (detector.state, 0.0f);
        EXPECT_DOUBLE_EQ (detector.exponentFactor, -twoPi * 1000.0 / 96000.0);
        EXPECT_DOUBLE_EQ (detector.attackCoefficient, std::exp (-twoPi * 1000.0 / 96000.0 / 3.0));
        EXPECT_DOUBLE_EQ (detector.releaseCoefficient, std::exp (-twoPi * 1000.0 / 96000.0 / 30.0));
    }

    TEST (MonoEnvelopeDetector, OneStepFollowsItsRecursion)
    {
        MonoEnvelopeDetector detector;
        detector.prepare (specAt (48000.0));
        detector.setAttack (2.0);
        detector.setRelease (20.0);

        // Rising: attack coefficient on the squared input.
        const double ka = detector.attackCoefficient, kr = detector.releaseCoefficient;
        // ka is exp (-0.1309 / 2) = 0.93665, so the state becomes 0.25 * (1 - ka) = 0.01584 and
        // the output its root, about 0.126.
        double expected = (0.0 - 0.25) * ka + 0.25;
        EXPECT_NEAR (detector.processSample (-0.5), std::sqrt (expected), 1.0e-7);

        // Falling: release coefficient; the state is kept in single precision.
        expected = ((double) (float) expected - 0.0) * kr;
        EXPECT_NEAR (detector.processSample (0.0), std::sqrt (expected), 1.0e-7);

        detector.mode = MonoEnvelopeDetector::peak;
        // Changing the mode does not convert the state: the squared level left by rms is the
        // starting level for peak, which takes no root.
        const double s = detector.state;
        EXPECT_NEAR (detector.processSample (-0.8), (s - 0.8) * ka + 0.8, 1.0e-7);
    }

    TEST (MonoEnvelopeDetector, RmsOfASteadySineSettlesAtItsRmsLevel)
    {
        MonoEnvelopeDetector detector;
        detector.prepare (specAt (48000.0));
        detector.setAttack (500.0);    // slow and symmetric, so the ripple is small
        detector.setRelease (500.0);

        double e = 0.0;
        // One second at 500 ms shrinks the starting error by exp (-0.1309 * 48000 / 500), about
        // 3.5e-6, so little but ripple is left.
        for (int i = 0; i < 48000; ++i)
            e = detector.processSample (0.8 * std::sin (twoPi * 1000.0 * i / 48000.0));

        EXPECT_NEAR (e, 0.8 / std::sqrt (2.0), 1.0e-3);
    }
}

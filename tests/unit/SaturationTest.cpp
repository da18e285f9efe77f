/*
 * Checks the waveshaper Z_264, the two processors built from it, the fold's float sine and the
 * context's rate notifications against double-precision models and hand-worked numbers. Shaper
 * tests mostly build a shaper on the fixture's context, prepare it, set mode, cutoff and drive,
 * then run samples through it. The order matters because prepare puts the drive ramps back to 0
 * and a drive set afterwards is approached gradually, so steady-state checks first run enough
 * samples to pass the ramp. For tiny signals the curves are replaced by their slope at 0, which
 * lets whole chains be predicted as products and sums of complex gains. The sine tests work on
 * float bit patterns instead, since their bounds are one unit in the last place or exact equality.
 */
#include <gtest/gtest.h>

#include "engine/FloatMath.h"
#include "engine/SaturationStage.h"
#include "engine/Z_264.h"
#include "support/SignalMeasure.h"

#include <cfloat>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace SignalMeasure;

namespace
{
    // Output gains of the two curves in double precision, 0.63096 (-4 dB) for the cubic and
    // 1.58489 (+4 dB) for the fold. They are computed here rather than read from Z_264, so a
    // changed constant there makes the tests fail.
    const double cubicGain = std::pow (10.0, -0.2);
    const double foldGain = std::pow (10.0, 0.2);

    // The triple cubic soft clip in double precision: three passes of 1.5b - 0.5b^3 on the clamped input.
    double cubicReference (double u)
    {
        // Without the clamp the cubic would turn back beyond 1 and grow without bound. At the
        // limits 1.5 - 0.5 = 1, so a clamped value stays put through the three passes and the
        // output saturates at cubicGain.
        auto b = std::max (-1.0, std::min (1.0, u));

        for (int pass = 0; pass < 3; ++pass)
            b = 1.5 * b - 0.5 * b * b * b;

        return b * cubicGain;
    }

    // Slope at 0 of the raw sine fold s3^2 + s3 - 0.1 of s3 = sin (s2^4 + s2 - 0.1), s2 = sin (s1^8 + s1 - 0.1),
    // s1 = sin u; by the chain rule.
    double foldSlopeAtZero()
    {
        const auto s2 = std::sin (-0.1);
        // At u = 0, s1 is 0, so the slope of s1^8 vanishes and cos u is 1. What is left of the
        // chain rule for s2 is cos (-0.1).
        const auto ds2 = std::cos (-0.1);
        const auto arg3 = std::pow (s2, 4.0) + s2 - 0.1;
        const auto s3 = std::sin (arg3);
        const auto ds3 = std::cos (arg3) * (4.0 * s2 * s2 * s2 + 1.0) * ds2;
        // In numbers: s2 = -0.09983, s3 = -0.19841 and ds3 = 0.97134, which gives 0.60318 x
        // 0.97134 = 0.5859. Times foldGain this is 0.9286, the -0.64 dB expected at drive 1.
        return (2.0 * s3 + 1.0) * ds3;
    }

    // One-pole DC tracker removed from the fold: a (1 - z^-1) / (1 - a z^-1).
    std::complex<double> trackerResponse (double frequency, double rate, double a)
    {
        // z1 is one sample of delay at this frequency. At 0 Hz it equals 1 and the numerator
        // vanishes, so a constant is removed completely. Well above the cutoff the response
        // approaches 1.
        const auto z1 = std::polar (1.0, -twoPi * frequency / rate);
        return a * (1.0 - z1) / (1.0 - a * z1);
    }

    // The rounding through float mirrors the float coefficient the shaper stores. Several tests
    // compare the two with EXPECT_EQ, which a plain double result would fail.
    double trackerCoefficient (double cutoff, double rate) { return static_cast<double> (static_cast<float> (std::exp (-twoPi * cutoff / rate))); }

    // Small-signal gain of a shaper at drive d and the given frequency.
    std::complex<double> cubicSmallSignal (double d)   { return 1.0 - d + d * 3.375 * cubicGain; }
    // The dry part 1 - d and the curve are added as complex numbers because the tracker shifts the
    // phase near its cutoff, so adding magnitudes would give a wrong gain. The drive scales the
    // curve's input, hence the factor d on its slope. In cubicSmallSignal the slope 3.375 is
    // 1.5^3, one factor 1.5 per pass.
    std::complex<double> foldSmallSignal (double d, double frequency, double rate, double cutoff)
    {
        return 1.0 - d + d * foldGain * foldSlopeAtZero() * trackerResponse (frequency, rate, trackerCoefficient (cutoff, rate));
    }

    // GoogleTest builds a new fixture for each test, so a cutoff or rate divisor changed in the
    // context does not leak into the next one. The context is a member and therefore outlives the
    // shapers that test bodies create with its address.
    struct ShaperFixture : public ::testing::Test
    {
        ShaperFixture() { context.setSampleRate (44100); }

        // Runs silence through the shaper until every ramp has finished.
        static void finishRamps (Z_264& shaper)
        {
            // A ramp advances only as samples are processed, and each channel has its own, so both
            // are run. At 44100 Hz a ramp takes 2205 samples, well under 5000. Silence also leaves
            // the fold's tracker at its resting value, so measurements start from a known state.
            for (int i = 0; i < 5000; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    // process overwrites its argument, so a fresh zero is needed for every call.
                    double zero = 0.0;
                    shaper.process (zero, c);
                }
        }

        double gainOfTone (Z_264& shaper, double frequency, double amplitude, int channel)
        {
            // The first 20000 outputs are thrown away. They cover the 2205-sample drive ramp and
            // let the tracker's start transient die out: at 20 Hz it shrinks by 0.99715 per
            // sample, to far below float precision.
            const int settle = 20000, measured = wholePeriods (frequency, 44100, 44100);
            const auto x = sine (frequency, 44100, settle + measured, amplitude);
            std::vector<double> y (x);

            for (auto& sample : y)
                shaper.process (sample, channel);

            return amplitudeAt (y.data() + settle, measured, frequency, 44100) / amplitude;
        }

        stk::DSPContext context;
        juce::dsp::ProcessSpec spec { 44100, 512, 2 };
    };

    //==============================================================================
    struct TransferCase
    {
        float drive;
        double input;
    };

    class CubicTransfer : public ShaperFixture, public ::testing::WithParamInterface<TransferCase> {};

    // The model is (1 - d) x + f (d x): the drive both scales the curve's input and fades out the
    // dry signal. For drive 0.25 and input 2 the curve sees 0.5 and gives 0.61537, so the output
    // is 1.5 + 0.61537 = 2.11537. For drive 0.6 and input 4 it sees 2.4, clamps, and the sum is
    // 1.6 + 0.63096.
    TEST_P (CubicTransfer, IsTheWetDryMixOfTheTripleCubic)
    {
        const auto c = GetParam();
        Z_264 shaper (&context);
        shaper.prepare (spec);
        shaper.setDrive (c.drive);
        finishRamps (shaper);

        // The drive is read back from the shaper because the rows with 3.0 and 1e-4 end up at
        // another value than they ask for.
        const auto d = static_cast<double> (shaper.getDrive());
        auto y = c.input;
        shaper.process (y, 0);
        // The tolerance is absolute up to an input of 1 and grows with the input beyond that, as
        // float rounding does.
        EXPECT_NEAR (y, (1.0 - d) * c.input + cubicReference (d * c.input), 3e-7 * std::max (1.0, std::abs (c.input)));
    }

    INSTANTIATE_TEST_SUITE_P (DrivesAndLevels, CubicTransfer, ::testing::Values (
        TransferCase { 0.0f, 0.7 }, TransferCase { 0.0f, -3.0 },
        TransferCase { 0.023f, 0.5 }, TransferCase { 0.023f, -0.9 },
        TransferCase { 0.25f, 0.1 }, TransferCase { 0.25f, 2.0 },
        TransferCase { 0.6f, -0.5 }, TransferCase { 0.6f, 1.0 }, TransferCase { 0.6f, 4.0 },
        TransferCase { 1.0f, 0.3 }, TransferCase { 1.0f, -0.8 }, TransferCase { 1.0f, 1.5 },
        TransferCase { 3.0f, 0.5 },          // above 1: limited to 1
        TransferCase { 1.0e-4f, 0.5 }));     // at 1e-4: treated as 0

    struct KnownValue
    {
        float drive;
        double input, expected;
    };

    class CubicKnownValues : public ShaperFixture, public ::testing::WithParamInterface<KnownValue> {};

    // The expected values are literals, so an error shared by the shaper and cubicReference would
    // still show here. For the curve of 0.5 the passes give 0.6875, 0.86877 and 0.97530, and the
    // last times 0.63096 is 0.61537. Channel 1 is used, where the previous test uses channel 0.
    TEST_P (CubicKnownValues, MatchHandWorkedResults)
    {
        const auto c = GetParam();
        Z_264 shaper (&context);
        shaper.prepare (spec);
        shaper.setDrive (c.drive);
        finishRamps (shaper);

        auto y = c.input;
        shaper.process (y, 1);
        EXPECT_NEAR (y, c.expected, 1e-6);
    }

    INSTANTIATE_TEST_SUITE_P (Values, CubicKnownValues, ::testing::Values (
        KnownValue { 0.0f, 0.7, 0.7 },                 // drive 0: the input itself
        KnownValue { 1.0f, 0.5, 0.6153725 },           // drive 1: the curve alone
        KnownValue { 1.0f, 1.0, 0.6309574 },           // the fixed point 1 maps to 10^-0.2
        KnownValue { 1.0f, 3.0, 0.6309574 },           // clamped beyond 1
        KnownValue { 1.0f, -2.0, -0.6309574 },
        KnownValue { 0.5f, 1.0, 0.5 + 0.6153725 }));   // half dry, plus the curve of 0.5

    // No ramp has to be finished first: prepare leaves the drive at 0 and the target is 0 as well.
    // Equality is exact, so the dry path may neither clamp 12.0 nor round 1e-9.
    TEST_F (ShaperFixture, DriveZeroPassesTheInputExactly)
    {
        Z_264 shaper (&context);
        shaper.prepare (spec);
        shaper.setDrive (0.0f);

        for (const double x : { 0.3, -1.7, 1.0e-9, 12.0 })
        {
            auto y = x;
            shaper.process (y, 0);
            EXPECT_EQ (y, x);
        }
    }

    TEST_F (ShaperFixture, DriveRampsLinearlyOver50ms)
    {
        Z_264 shaper (&context);
        shaper.prepare (spec);
        shaper.setDrive (0.6f);

        const int rampLength = 2205;   // floor (0.05 x 44100)
        const double x = 0.5;

        // n counts processed samples from 1 because the first sample after setDrive already uses
        // the first step, 0.6 / 2205 = 0.000272, rather than 0.
        for (int n = 1; n <= 3000; ++n)
        {
            auto y = x;
            shaper.process (y, 0);

            if (n == 1 || n == 700 || n == 1500 || n == rampLength || n == 3000)
            {
                // The multiplication by 0.6 comes first and makes the expression double; min (n,
                // rampLength) / rampLength alone would be an integer division and give 0 until the
                // end. After 1500 samples d is 0.40816, and from 2205 on it stays at 0.6.
                const auto d = static_cast<double> (static_cast<float> (0.6 * std::min (n, rampLength) / rampLength));
                EXPECT_NEAR (y, (1.0 - d) * x + cubicReference (d * x), 2e-6) << "sample " << n;
            }

            // The check at sample 1500 depends on this call. A ramp restarted here from 0.2721
            // would have reached only about 0.346 by then, instead of 0.408.
            if (n == 1000)
                shaper.setDrive (0.6f);   // the same drive again does not restart the ramp
        }

        // Channel 1 has its own ramp, untouched so far.
        EXPECT_EQ (shaper.getCurrentDrive (1), 0.0);
    }

    // Walks through the life of the ramp in order: a drive set before prepare applies immediately,
    // prepare drops the current value to 0, and a later drive starts a ramp from wherever the
    // current value stands.
    TEST_F (ShaperFixture, ANewDriveRampsFromTheCurrentValueAndPrepareStartsFromDry)
    {
        Z_264 shaper (&context);
        shaper.setDrive (0.6f);    // before any prepare: at once
        EXPECT_DOUBLE_EQ (shaper.getCurrentDrive (0), static_cast<double> (0.6f));

        shaper.prepare (spec);     // ramps restart from 0
        EXPECT_EQ (shaper.getCurrentDrive (0), 0.0);
        auto y = 0.5;
        shaper.process (y, 0);
        EXPECT_EQ (y, 0.5);        // still dry until the next drive arrives

        // The ramp to 0.2 is completed first, so that the next one starts from a value other than
        // 0. Halfway, after 1102 of 2205 steps, the drive must be 0.29995; a ramp that began at 0
        // would be near 0.2.
        shaper.setDrive (0.2f);
        finishRamps (shaper);
        shaper.setDrive (0.4f);

        for (int n = 0; n < 1102; ++n)
        {
            double zero = 0.0;
            shaper.process (zero, 0);
        }

        EXPECT_NEAR (shaper.getCurrentDrive (0), 0.2 + 0.2 * 1102.0 / 2205.0, 1e-7);
    }

    // The state here is what a shaper has without prepare, setMode or setCutoff. The tracker
    // starts at the fold's output for a zero input, s3^2 + s3 - 0.1 = 0.03937 - 0.19841 - 0.1 =
    // -0.25904, which is what lets silence come out as silence from the first sample.
    TEST_F (ShaperFixture, StartsWithItsConstructionValues)
    {
        Z_264 shaper (&context);
        EXPECT_EQ (shaper.getDrive(), 0.5f);
        EXPECT_EQ (shaper.getMode(), 0);
        EXPECT_EQ (shaper.getSampleRate(), 44100);
        EXPECT_EQ (shaper.getCurve(), &Z_264::cubicCurve);

        for (const int c : { 0, 1 })
        {
            EXPECT_EQ (shaper.getTracker (c).a, 1.0f);
            EXPECT_NEAR (shaper.getTracker (c).y, -0.2590427f, 1e-7f);   // the fold's raw value for silence
            EXPECT_EQ (shaper.getTracker (c).context, &context);
        }

        EXPECT_FLOAT_EQ (Z_264::cubicOutputGain, 0.6309574f);
        EXPECT_FLOAT_EQ (Z_264::sineFoldOutputGain, 1.5848932f);
        EXPECT_NE (Z_264::create (&context), nullptr);
    }

    // A new shaper reports drive 0.5 yet passes its input untouched until setDrive has been
    // called. A drive of 0 counts as such a call, so isActive tells whether a drive was set, not
    // whether the sound is changed.
    TEST_F (ShaperFixture, IsInertUntilItsFirstDrive)
    {
        Z_264 shaper (&context);
        shaper.prepare (spec);
        shaper.setMode (1);
        EXPECT_FALSE (shaper.isActive());

        auto y = 0.8;
        shaper.process (y, 0);
        EXPECT_EQ (y, 0.8);

        shaper.setDrive (0.0f);
        EXPECT_TRUE (shaper.isActive());
        EXPECT_EQ (shaper.getDrive(), 0.0f);
    }

    // The mode number and the curve are expected separately, since an unknown mode changes the
    // first and not the second: 2 after 1 keeps the fold, 2 after 0 keeps the cubic.
    struct ModeCase
    {
        int first, second, expectedMode;
        bool expectFold;
    };

    class ShaperModes : public ShaperFixture, public ::testing::WithParamInterface<ModeCase> {};

    TEST_P (ShaperModes, SelectTheCurve)
    {
        const auto c = GetParam();
        Z_264 shaper (&context);
        shaper.setMode (c.first);
        shaper.setMode (c.second);
        EXPECT_EQ (shaper.getMode(), c.expectedMode);
        EXPECT_EQ (shaper.getCurve(), c.expectFold ? &Z_264::sineFoldCurve : &Z_264::cubicCurve);
    }

    INSTANTIATE_TEST_SUITE_P (Modes, ShaperModes, ::testing::Values (
        ModeCase { 0, 0, 0, false },
        ModeCase { 0, 1, 1, true },
        ModeCase { 1, 0, 0, false },
        ModeCase { 1, 2, 2, true },      // unknown mode: stored, curve kept
        ModeCase { 0, 2, 2, false }));

    // The shaper keeps ramps and trackers for two channels. A wider buffer must be accepted, and
    // its extra channel must come back bit for bit.
    TEST_F (ShaperFixture, AThirdChannelPassesUnchanged)
    {
        for (const int mode : { 0, 1 })
        {
            Z_264 shaper (&context);
            shaper.prepare (spec);
            shaper.setMode (mode);
            shaper.setCutoff (20.0f);
            shaper.setDrive (1.0f);

            juce::AudioBuffer<double> buffer (3, 64);
            const auto tone = sine (440, 44100, 64, 0.9);

            for (int c = 0; c < 3; ++c)
                buffer.copyFrom (c, 0, tone.data(), 64);

            shaper.process (buffer);

            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (buffer.getSample (2, i), tone[static_cast<size_t> (i)]);

            // Guards against a pass with the shaper doing nothing at all. By the last of the 64
            // samples the drive has ramped to about 0.029, enough to alter the first channel.
            EXPECT_NE (buffer.getSample (0, 63), tone[63]);
        }
    }

    TEST_F (ShaperFixture, EmptyBlocksAreLeftAlone)
    {
        Z_264 shaper (&context);
        SaturationStage stage (&context);
        DifferenceSaturator saturator (&context);
        shaper.prepare (spec);
        shaper.setDrive (0.5f);
        stage.prepare (spec);
        saturator.prepare (spec);

        juce::AudioBuffer<double> buffer (2, 16);
        buffer.clear();
        // The sub-block has both channels but no samples. It refers to the buffer's memory and
        // owns none, so it stays valid after the temporary block is gone.
        const auto empty = juce::dsp::AudioBlock<double> (buffer).getSubBlock (0, 0);
        shaper.process (empty);
        stage.process (empty);
        saturator.process (empty);
        EXPECT_EQ (shaper.getCurrentDrive (0), 0.0);   // no ramp step taken
    }

    // Values such as 1e300 do not fit in a float even after the drive of 0.5, and a plain
    // conversion would give infinity, whose sine is NaN. The inputs of one mode run through the
    // same shaper, so a NaN caught in the tracker would also spoil the results that follow.
    TEST_F (ShaperFixture, HugeFiniteInputsStayFinite)
    {
        for (const int mode : { 0, 1 })
        {
            Z_264 shaper (&context);
            shaper.prepare (spec);
            shaper.setMode (mode);
            shaper.setCutoff (20.0f);
            shaper.setDrive (0.5f);
            finishRamps (shaper);

            for (const double x : { 1.0e300, -1.0e300, static_cast<double> (FLT_MAX) * 4.0, 1.0e30 })
            {
                auto y = x;
                shaper.process (y, 0);
                EXPECT_TRUE (std::isfinite (y)) << "mode " << mode << " input " << x;
            }
        }
    }

    //==============================================================================
    TEST_F (ShaperFixture, SineFoldSilenceGivesSilenceFromTheFirstSample)
    {
        Z_264 shaper (&context);
        shaper.prepare (spec);
        shaper.setMode (1);
        shaper.setCutoff (20.0f);
        shaper.setDrive (0.6f);

        for (int n = 0; n < 10000; ++n)
        {
            double y = 0.0;
            shaper.process (y, n % 2);
            ASSERT_EQ (y, 0.0) << "sample " << n;
        }
    }

    // The ramp is finished on silence, so the tracker rests at its value for 0 when the step to
    // 0.3 arrives. From then on the curve's contribution is the jump in the fold times a, then
    // a^2, and so on.
    TEST_F (ShaperFixture, SineFoldTrackerRemovesAnOffsetWithItsCutoff)
    {
        Z_264 shaper (&context);
        shaper.prepare (spec);
        shaper.setMode (1);
        shaper.setCutoff (20.0f);
        shaper.setDrive (0.5f);
        finishRamps (shaper);

        const double x = 0.3, d = 0.5;
        const auto a = trackerCoefficient (20, 44100);
        // Checks the coefficient itself by hand: 2 pi x 20 / 44100 = 0.0028495, and exp
        // (-0.0028495) = 0.997154.
        EXPECT_NEAR (a, 0.997154, 1e-6);
        EXPECT_EQ (static_cast<double> (shaper.getTracker (0).a), a);

        std::vector<double> excess;

        for (int n = 0; n < 20000; ++n)
        {
            auto y = x;
            shaper.process (y, 0);
            excess.push_back (y - (1.0 - d) * x);    // what the curve still adds over the dry part
        }

        // The offset decays geometrically by a per sample, and is gone after the tracker settles.
        EXPECT_GT (std::abs (excess[0]), 0.05);
        EXPECT_NEAR (excess[200] / excess[199], a, 1e-4);
        // By now the offset has shrunk to about 6 percent, so float rounding weighs more in the
        // ratio and the tolerance is ten times wider than at sample 200.
        EXPECT_NEAR (excess[1000] / excess[999], a, 1e-3);
        EXPECT_LT (std::abs (excess.back()), 1e-5);
    }

    struct FoldGainCase
    {
        float drive;
        double frequency;
        double expectedDb;   // hand-worked from the slope of the fold, 0 = from the prototype only
    };

    class SineFoldSmallSignal : public ShaperFixture, public ::testing::WithParamInterface<FoldGainCase> {};

    // An amplitude of 0.01 keeps the fold close to its tangent at 0, so the gain of the tone is
    // that of the linear model. The ramp needs no separate run because gainOfTone discards it. For
    // drive 0.6 the hand-worked value is 0.4 + 0.6 x 0.9286 = 0.9572, or -0.38 dB.
    TEST_P (SineFoldSmallSignal, FollowsTheSlopeOfTheFoldBehindItsTracker)
    {
        const auto c = GetParam();
        Z_264 shaper (&context);
        shaper.prepare (spec);
        shaper.setMode (1);
        shaper.setCutoff (20.0f);
        shaper.setDrive (c.drive);

        const auto expected = toDb (std::abs (foldSmallSignal (static_cast<double> (c.drive), c.frequency, 44100, 20)));
        const auto measured = toDb (gainOfTone (shaper, c.frequency, 0.01, 0));
        EXPECT_NEAR (measured, expected, 0.002);

        if (c.expectedDb != 0.0)   // hand-worked without the tracker, which takes up to 0.015 dB at 1 kHz
        {
            EXPECT_NEAR (measured, c.expectedDb, 0.02);
        }
    }

    INSTANTIATE_TEST_SUITE_P (Drives, SineFoldSmallSignal, ::testing::Values (
        FoldGainCase { 0.0233f, 1000, -0.0145 },
        FoldGainCase { 0.6f, 1000, -0.38 },
        FoldGainCase { 1.0f, 1000, -0.64 },
        FoldGainCase { 1.0f, 20, 0 },       // around the tracker's cutoff
        FoldGainCase { 0.6f, 5, 0 }));

    // setCutoff stores the frequency in the context and updates the calling shaper's own trackers.
    // Another shaper on the same context takes the value over when it is prepared.
    TEST_F (ShaperFixture, CutoffIsSharedThroughTheContextAndReadByPrepare)
    {
        Z_264 first (&context), second (&context);
        first.setCutoff (11.0f);
        EXPECT_EQ (context.sharedCutoffHz.load(), 11.0f);
        EXPECT_EQ (static_cast<double> (first.getTracker (1).a), trackerCoefficient (11, 44100));

        second.prepare (spec);
        EXPECT_EQ (static_cast<double> (second.getTracker (0).a), trackerCoefficient (11, 44100));

        // The tracker works at the context's rate over its divisor, and setCutoff picks up the
        // divisor. With 2 the coefficient for 20 Hz is that for 22050 Hz, about 0.99432 instead of
        // 0.99715.
        context.rateDivisor = 2;
        first.setCutoff (20.0f);
        EXPECT_EQ (static_cast<double> (first.getTracker (0).a), trackerCoefficient (20, 22050));

        stk::DSPContext other;
        Z_264 elsewhere (&other);
        elsewhere.setCutoff (33.0f);
        EXPECT_EQ (context.sharedCutoffHz.load(), 20.0f);    // another processor's context is its own
    }

    //==============================================================================
    TEST_F (ShaperFixture, SaturationStageWithDrivesZeroOnlyTrims)
    {
        SaturationStage stage (&context);
        stage.prepare (spec);
        EXPECT_EQ (stage.shaperA.getMode(), 1);
        EXPECT_EQ (stage.shaperB.getMode(), 0);
        EXPECT_EQ (context.sharedCutoffHz.load(), 20.0f);
        EXPECT_NEAR (stage.trimGain(), 0.98855, 1e-5);

        juce::AudioBuffer<double> buffer (2, 512);
        const auto tone = sine (1000, 44100, 512, 0.5);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, tone.data(), 512);

        stage.process (buffer);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR (buffer.getSample (c, i), tone[static_cast<size_t> (i)] * std::pow (10.0, static_cast<double> (-0.1f) / 20.0), 1e-12);
    }

    // The shapers run in series, so their small-signal gains multiply: the cubic adds 0.223 dB,
    // the fold takes 0.014 and the trim 0.1, leaving about 0.108 dB.
    TEST_F (ShaperFixture, SaturationStageAtItsStageDrivesLiftsAHair)
    {
        SaturationStage stage (&context);
        stage.prepare (spec);
        stage.setDrives (0.023f, 0.023f);

        const double frequency = 1000, amplitude = 0.01;
        // 44100 samples hold exactly 1000 periods of the tone. The 20000 before them take up the
        // ramps and the trackers' transient.
        const int settle = 20000, measured = 44100;
        juce::AudioBuffer<double> buffer (2, settle + measured);
        const auto tone = sine (frequency, 44100, settle + measured, amplitude);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, tone.data(), settle + measured);

        stage.process (buffer);

        const auto expected = std::abs (cubicSmallSignal (0.023) * foldSmallSignal (0.023, frequency, 44100, 20)) * stage.trimGain();
        const auto gain = amplitudeAt (buffer.getReadPointer (1) + settle, measured, frequency, 44100) / amplitude;
        EXPECT_NEAR (toDb (gain), toDb (expected), 0.001);
        EXPECT_NEAR (toDb (gain), 0.108, 0.005);
    }

    TEST_F (ShaperFixture, DifferenceSaturatorTakesItsDrivesFromOneAmount)
    {
        DifferenceSaturator saturator (&context);
        saturator.prepare (spec);
        EXPECT_EQ (saturator.low1.getMode(), 0);
        EXPECT_EQ (saturator.high1.getMode(), 0);
        EXPECT_EQ (saturator.low2.getMode(), 1);
        EXPECT_EQ (saturator.high2.getMode(), 1);

        // The first argument raises the high chain above the base drives by 0.22 times its value,
        // 0.023 + 0.22 x 0.019 = 0.02718, and lowers the output by 2.5 dB per unit, here 0.0475 dB
        // or 10^-0.002375. The low chain keeps the base drives.
        saturator.setDrive (0.019f, 0.023f, 0.023f);
        EXPECT_FLOAT_EQ (saturator.low1.getDrive(), 0.023f);
        EXPECT_FLOAT_EQ (saturator.low2.getDrive(), 0.023f);
        EXPECT_FLOAT_EQ (saturator.high1.getDrive(), 0.02718f);
        EXPECT_FLOAT_EQ (saturator.high2.getDrive(), 0.02718f);
        EXPECT_FLOAT_EQ (saturator.outputGain, static_cast<float> (std::pow (10.0, -0.002375)));

        const double frequency = 1000, amplitude = 0.01;
        const int settle = 20000, measured = 44100;
        juce::AudioBuffer<double> buffer (2, settle + measured);
        const auto tone = sine (frequency, 44100, settle + measured, amplitude);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, tone.data(), settle + measured);

        saturator.process (buffer);

        const auto chain = [&] (double d1, double d2) { return cubicSmallSignal (d1) * foldSmallSignal (d2, frequency, 44100, 20); };
        // The output is the input plus the difference of the two chains. With gains of about
        // 1.0287 and 1.0243 the sum is 1.0044, or +0.038 dB, and the output gain brings it to
        // -0.009 dB. The subtraction happens on complex values, before the magnitude is taken.
        const auto expected = std::abs (chain (0.02718, 0.02718) - chain (0.023, 0.023) + 1.0) * std::pow (10.0, -0.002375);
        const auto gain = amplitudeAt (buffer.getReadPointer (0) + settle, measured, frequency, 44100) / amplitude;
        EXPECT_NEAR (toDb (gain), toDb (expected), 0.001);
        EXPECT_NEAR (toDb (gain), -0.009, 0.003);
    }

    TEST_F (ShaperFixture, DifferenceSaturatorWithDrivesZeroIsItsGain)
    {
        DifferenceSaturator saturator (&context);
        saturator.prepare (spec);
        saturator.setDrive (0.0f, 0.0f, 0.0f);
        EXPECT_EQ (saturator.outputGain, 1.0f);

        saturator.setDrive (0.4f, 0.0f, 0.0f);   // high chain 0.088, low chain 0; still ramping from 0
        juce::AudioBuffer<double> buffer (2, 1);
        buffer.setSample (0, 0, 0.25);
        buffer.setSample (1, 0, -0.25);
        saturator.process (buffer);
        // One sample moves the high chain's drive only to 0.088 / 2205 = 0.00004, so the chains
        // still cancel within the tolerance. The output gain is not ramped: -1 dB applies at once
        // and gives 0.2228.
        EXPECT_NEAR (buffer.getSample (0, 0), 0.25 * std::pow (10.0, -1.0 / 20.0), 1e-4);
    }

    //==============================================================================
    //==============================================================================
    // The fold's float sine against the correctly rounded sine (the library's double sine, rounded).
    std::int64_t orderedBits (float f)
    {
        // Turns the sign-magnitude pattern of a float into an integer that rises with its value,
        // so neighbouring floats differ by 1 and both zeros map to 0. The smallest denormals
        // become 1 and -1. 64 bits keep the difference of two far-apart values from overflowing.
        std::int32_t i;
        std::memcpy (&i, &f, sizeof (i));
        return i < 0 ? -static_cast<std::int64_t> (i & 0x7fffffff) : static_cast<std::int64_t> (i);
    }

    std::int64_t ulpsFromRoundedSine (float x, float y)
    {
        return std::abs (orderedBits (y) - orderedBits (static_cast<float> (std::sin (static_cast<double> (x)))));
    }

    TEST (FoldSine, IsWithinOneUlpOfTheRoundedSineOnItsRange)
    {
        const auto limit = FloatMath::sinFastLimit;
        std::vector<float> xs;

        // A spread over every binade up to the bound: every 1009th bit pattern.
        for (float x = 0.0f; x <= limit; x = std::nextafter (x, FLT_MAX))
        {
            xs.push_back (x);
            std::uint32_t bits;
            std::memcpy (&bits, &x, sizeof (bits));
            // The loop's nextafter adds one more step, which makes the stride 1009. For positive
            // floats a larger pattern is a larger value, so x climbs steadily to the bound.
            bits += 1008;
            std::memcpy (&x, &bits, sizeof (bits));
        }

        // The floats nearest each multiple of pi/2 and their neighbours: near the multiples of pi the
        // reduction cancels all but the last bits of x; near the odd multiples of pi/2 the rounding of
        // x / pi to the nearest multiple flips.
        const auto halfPi = juce::MathConstants<double>::halfPi;

        for (int k = 1; k * halfPi <= static_cast<double> (limit); ++k)
        {
            const auto nearest = static_cast<float> (k * halfPi);
            xs.insert (xs.end(), { std::nextafter (nearest, 0.0f), nearest, std::nextafter (nearest, FLT_MAX) });
        }

        for (const float edge : { 0.0f, std::numeric_limits<float>::denorm_min(), 0x1p-140f, std::nextafter (FLT_MIN, 0.0f),
                                  FLT_MIN, 0x1p-12f, 0.7853981f, 0.7853982f, 1.0f, 3.1415925f, 3.1415927f,
                                  std::nextafter (limit, 0.0f), limit })
            xs.push_back (edge);

        // The count is taken before the negatives are appended to the same vector; a loop running
        // to xs.size() would never end.
        const auto numPositive = xs.size();

        for (size_t i = 0; i < numPositive; ++i)
            xs.push_back (-xs[i]);

        // A plain loop over the values, as the fold's runs use the sine.
        std::vector<float> ys (xs.size());

        for (size_t i = 0; i < xs.size(); ++i)
            ys[i] = FloatMath::sin (xs[i]);

        for (size_t i = 0; i < xs.size(); ++i)
            ASSERT_LE (ulpsFromRoundedSine (xs[i], ys[i]), 1) << std::hexfloat << "x = " << xs[i] << ", sin " << ys[i];

        // Zeros keep their sign, tiny values give themselves.
        EXPECT_TRUE (std::signbit (FloatMath::sin (-0.0f)));
        // The sign bit is tested because -0.0 == 0.0, so an equality check could not tell the
        // zeros apart.
        EXPECT_FALSE (std::signbit (FloatMath::sin (0.0f)));
        EXPECT_EQ (FloatMath::sin (std::numeric_limits<float>::denorm_min()), std::numeric_limits<float>::denorm_min());
        // sin x differs from x by about x^3 / 6, here near 2^-93, far less than half a unit in the
        // last place of 2^-30.
        EXPECT_EQ (FloatMath::sin (-0x1p-30f), -0x1p-30f);
    }

    // Near zero the sine skips the reduction, which there must change nothing: the same bits as sin over
    // the whole near range (every float of it was compared once; here every 251st bit pattern, both signs,
    // the zeros, denormals and the range bound), and no value beyond it counts as near.
    TEST (FoldSine, NearZeroItGivesTheBitsOfTheFullSine)
    {
        const auto limit = FloatMath::sinNearLimit;
        std::vector<float> xs;

        for (std::uint32_t bits = 0;; bits += 251)
        {
            float x;
            std::memcpy (&x, &bits, sizeof (x));

            // Written as a negated comparison so that a NaN pattern would end the loop as well.
            if (! (x <= limit))
                break;

            xs.push_back (x);
        }

        for (const float edge : { 0.0f, std::numeric_limits<float>::denorm_min(), FLT_MIN, 0.5f, 1.0f, 1.5f,
                                  std::nextafter (limit, 0.0f), limit })
            xs.push_back (edge);

        const auto numPositive = xs.size();

        for (size_t i = 0; i < numPositive; ++i)
            xs.push_back (-xs[i]);

        // Plain loops, as the fold's runs take the sines.
        std::vector<float> nearSines (xs.size()), fullSines (xs.size());

        for (size_t i = 0; i < xs.size(); ++i)
            nearSines[i] = FloatMath::sinNear (xs[i]);

        for (size_t i = 0; i < xs.size(); ++i)
            fullSines[i] = FloatMath::sin (xs[i]);

        for (size_t i = 0; i < xs.size(); ++i)
        {
            ASSERT_TRUE (FloatMath::isInSinNearRange (xs[i])) << std::hexfloat << "x = " << xs[i];
            // Compares bytes because == would accept a zero of the wrong sign.
            ASSERT_EQ (std::memcmp (&nearSines[i], &fullSines[i], sizeof (float)), 0)
                << std::hexfloat << "x = " << xs[i] << ": " << nearSines[i] << " against " << fullSines[i];
        }

        // Beyond the bound x / pi rounds to 1, which only the full sine takes into account.
        const auto inf = std::numeric_limits<float>::infinity();

        for (const float beyond : { std::nextafter (limit, inf), 1.5707964f, 2.0f, 1.0e10f, inf, -inf,
                                    std::numeric_limits<float>::quiet_NaN() })
        {
            EXPECT_FALSE (FloatMath::isInSinNearRange (beyond)) << "x = " << beyond;
            EXPECT_FALSE (FloatMath::isInSinNearRange (-beyond)) << "x = " << -beyond;
        }
    }

    TEST (FoldSine, OutsideItsRangeTheLibrarySineIsUsed)
    {
        const auto limit = FloatMath::sinFastLimit;
        const auto inf = std::numeric_limits<float>::infinity();
        const auto nan = std::numeric_limits<float>::quiet_NaN();

        struct Case { float x; bool inRange; };
        const Case cases[] = {
            { 0.0f, true }, { limit, true }, { -limit, true }, { std::nextafter (limit, 0.0f), true },
            { std::nextafter (limit, inf), false }, { -std::nextafter (limit, inf), false }, { 0x1p21f, false },
            { 1.0e10f, false }, { -3.0e30f, false }, { FLT_MAX, false }, { -FLT_MAX, false },
            { inf, false }, { -inf, false }, { nan, false }, { -nan, false },
        };

        for (const auto& c : cases)
        {
            EXPECT_EQ (FloatMath::isInSinRange (c.x), c.inRange) << "x = " << c.x;
            // Inside its range sinFullRange must return exactly what FloatMath::sin does, outside
            // it exactly the library's float sine. The cases sit on both sides of the bound, with
            // both signs.
            const auto y = FloatMath::sinFullRange (c.x);
            const auto expected = c.inRange ? FloatMath::sin (c.x) : std::sin (c.x);

            // The sine of an infinity or a NaN is NaN, which compares unequal to itself and so
            // needs its own check.
            if (std::isnan (expected))
                EXPECT_TRUE (std::isnan (y)) << "x = " << c.x;
            else
                EXPECT_EQ (y, expected) << "x = " << c.x;
        }

        // The fold of a non-finite input is NaN, as with the library's sine.
        EXPECT_TRUE (std::isnan (Z_264::rawSineFold (nan)));
        EXPECT_TRUE (std::isnan (Z_264::rawSineFold (inf)));
    }

    // Records each notification as a pair of new and old rate, in order of arrival, so that one
    // comparison covers the number, order and contents of the calls.
    class RecordingClient : public stk::DSPClient
    {
    public:
        void sampleRateChanged (double newRate, double oldRate) override { changes.push_back ({ newRate, oldRate }); }
        std::vector<std::pair<double, double>> changes;
    };

    // Of the six rates only two cause a notification: 0 and -48000 are rejected, 44100 is already
    // the current rate, and the second 48000 repeats the first. The old rate in the second pair is
    // 48000, which shows that the rejected values were never stored.
    TEST (DSPContextRate, NotifiesClientsOfRealChangesOnly)
    {
        stk::DSPContext context;
        RecordingClient client;
        context.addClient (&client);
        EXPECT_EQ (context.sampleRate, 44100.0);
        EXPECT_EQ (context.rateDivisor, 1);

        for (const double rate : { 0.0, -48000.0, 44100.0, 48000.0, 48000.0, 96000.0 })
            context.setSampleRate (rate);

        const std::vector<std::pair<double, double>> expected { { 48000.0, 44100.0 }, { 96000.0, 48000.0 } };
        EXPECT_EQ (client.changes, expected);
        EXPECT_EQ (context.sampleRate, 96000.0);

        // After removal a further real change must leave the record at two entries. It also means
        // the context no longer holds the client's address when the client, declared later, is
        // destroyed first.
        context.removeClient (&client);
        context.setSampleRate (44100.0);
        EXPECT_EQ (client.changes.size(), 2u);
    }
}

/*
 * Drives V81 units, and the gain computer on its own, with sines, noise and silence, then checks
 * the output samples and the state left inside. A test prepares a unit, applies one of two fixed
 * setting groups, overrides a few parameters and pushes a buffer through in blocks, the main
 * signal or a second buffer acting as key. Steady sines are measured as a level in dB against
 * theory, while cases that should pass, replace or repeat a signal are compared sample by sample
 * with no tolerance. Tests build their own units, since filter and detector state carries on from
 * block to block.
 */
#include <gtest/gtest.h>

#include "engine/Constants.h"
#include "engine/V81.h"
#include "support/SignalTools.h"

#include <cmath>
#include <complex>
#include <limits>
#include <memory>

namespace
{
    using namespace SignalTools;

    constexpr double rate = 48000.0;
    // Both the block length announced in prepare and the default slice length of run, so the two
    // agree unless a test passes its own block length.
    constexpr int blockSize = 512;

    juce::dsp::ProcessSpec stereoSpec() { return { rate, (juce::uint32) blockSize, 2 }; }

    // The fixed settings the processor gives its two units after preparing them.
    void applyLowUnitSettings (V81& unit)
    {
        // Attack, release, threshold and ratio are left alone here, so a test that needs the gain
        // to move has to set them itself. Direction 0 turns the gain change over: a computed cut
        // of 1.24 dB becomes a boost of 1.24 dB.
        unit.setParameter (V81::enable, 1.0f);
        unit.setParameter (V81::bandFrequency, 130.155f);
        unit.setParameter (V81::bandQ, 1.0f);
        unit.setParameter (V81::bandGain, 0.0f);
        unit.setParameter (V81::direction, 0.0f);
        unit.setParameter (V81::knee, 0.0f);
        unit.setParameter (V81::keyHighPassFrequency, 60.0f);
        unit.setParameter (V81::keyLowPassFrequency, 320.31f);
        unit.setParameter (V81::listen, 0.0f);
    }

    void applyHighUnitSettings (V81& unit)
    {
        // Unlike the low settings these include attack and release, so a test wanting other times
        // must set them after this call. Ratio is left unset, which keeps the gain change at 0 dB.
        // With direction 1 the band follows the sign of the gain change and dips.
        unit.setParameter (V81::enable, 1.0f);
        unit.setParameter (V81::bandFrequency, 6012.7f);
        unit.setParameter (V81::bandQ, 10.0f);
        unit.setParameter (V81::bandGain, 0.0f);
        unit.setParameter (V81::direction, 1.0f);
        unit.setParameter (V81::attack, 24.1f);
        unit.setParameter (V81::release, 5.3f);
        unit.setParameter (V81::knee, 0.0f);
        unit.setParameter (V81::keyHighPassFrequency, 60.0f);
        unit.setParameter (V81::keyLowPassFrequency, 20000.0f);
        unit.setParameter (V81::listen, 0.0f);
    }

    // Gain of the two key filters in series at one frequency: the complex responses multiply and
    // the magnitude is taken last. The high-pass corner is fixed at 60 Hz because both setting
    // groups use it.
    double keyBandMagnitude (float lowPassHz, double hz)
    {
        using Builder = juce::dsp::IIR::ArrayCoefficients<double>;
        // The Q goes through float first because the unit receives it as a float; 0.707 as a plain
        // double is a slightly different number.
        return std::abs (biquadResponse (Builder::makeLowPass (rate, (double) lowPassHz, (double) 0.707f), hz, rate)
                       * biquadResponse (Builder::makeHighPass (rate, 60.0, (double) 0.707f), hz, rate));
    }

    juce::AudioBuffer<double> sine (double hz, double amplitude, int numSamples)
    {
        // The qualification is needed: the overload in this namespace hides the four-argument one
        // from unqualified lookup.
        return SignalTools::sine (hz, amplitude, rate, numSamples);
    }

    double amplitudeAt (const juce::AudioBuffer<double>& buffer, int channel, double hz, int start, int length)
    {
        return SignalTools::amplitudeAt (buffer, channel, hz, rate, start, length);
    }

    // Runs a whole buffer through the unit in blocks, keyed by key (or by main itself when key is null).
    void run (V81& unit, juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>* key = nullptr, int block = blockSize)
    {
        // The last slice may be shorter: 3172 samples in blocks of 512 give six full blocks and
        // one of 100. Processing is in place, and a separate key must be at least as long as main.
        for (int start = 0; start < main.getNumSamples(); start += block)
        {
            const int n = juce::jmin (block, main.getNumSamples() - start);
            auto mainPart = view (main, start, n);

            // Here both arguments refer to the same samples, so the output overwrites the key.
            if (key == nullptr)
                unit.process (mainPart, mainPart);
            else
                unit.process (mainPart, view (*key, start, n));
        }
    }

    //==============================================================================
    struct FollowCase
    {
        const char* name;
        // Selects the setting group, and with it the test frequency and the key low-pass used to
        // work out the amplitude.
        bool highUnit;
        float ratio;        // 0: leave the unit's own
        float knee;
        double levelOverThreshold;   // dB of the key band's RMS level above the threshold
        double expectedGainChange;   // the gain computer's curve, dB
        double expectedBandDb;       // the band's gain at its centre
    };

    // Each case gets a freshly prepared unit, so no level or filter state leaks from one case into
    // the next.
    class V81Follow : public ::testing::TestWithParam<FollowCase> {};

    TEST_P (V81Follow, BandGainFollowsTheKeyLevelThroughTheGainComputer)
    {
        const auto& c = GetParam();
        const float threshold = -20.0f;
        const double bandHz = c.highUnit ? 6012.7 : 130.155;

        V81 unit;
        unit.prepare (stereoSpec());

        // The group comes first because the high one writes its own attack and release, which
        // would otherwise replace the slow times below.
        if (c.highUnit)
            applyHighUnitSettings (unit);
        else
            applyLowUnitSettings (unit);

        // Slow, equal times keep the ripple of the squared sine out of the level.
        unit.setParameter (V81::attack, 1000.0f);
        unit.setParameter (V81::release, 1000.0f);
        unit.setParameter (V81::threshold, threshold);
        unit.setParameter (V81::knee, c.knee);

        if (c.ratio > 0.0f)
            unit.setParameter (V81::ratio, c.ratio);

        // Works back from the wanted detector level to the sine's peak. For 2 dB over, the level
        // is -18 dB RMS, so the peak is 1.414 * 0.1259 = 0.178; dividing by the key filters' gain
        // makes up for what they take away before the detector.
        const double level = threshold + c.levelOverThreshold;
        const double amplitude = std::sqrt (2.0) * std::pow (10.0, level / 20.0)
                               / keyBandMagnitude (c.highUnit ? 20000.0f : 320.31f, bandHz);

        // Two and a half seconds, 120000 samples, let the one-second level times settle before
        // anything is read.
        const int total = (int) (2.5 * rate);
        auto buffer = sine (bandHz, amplitude, total);
        run (unit, buffer);

        // Read after the last block, so this is the settled gain change, before direction and the
        // 3 dB limit act on it.
        EXPECT_NEAR (unit.gainComputers[0].gain, c.expectedGainChange, 0.03);
        EXPECT_NEAR (unit.gainComputers[1].gain, c.expectedGainChange, 0.03);

        // Measured over whole periods of the last quarter second.
        const int length = wholePeriods (bandHz, rate, (int) (0.25 * rate));
        for (int ch = 0; ch < 2; ++ch)
        {
            // Output over input amplitude at the band's centre gives the band's gain. Only the end
            // of the buffer is used, because the start still contains the settling.
            const double measured = 20.0 * std::log10 (amplitudeAt (buffer, ch, bandHz, total - length - 1, length) / amplitude);
            EXPECT_NEAR (measured, c.expectedBandDb, 0.03) << "channel " << ch;
        }
    }

    // Literals: the step tables are globals of another file, not yet built while this file's are.
    constexpr float ratioA1 = 2.61803f;   // ratioTableA[1]
    // Gain change per dB over the threshold: 1 / 2.61803 - 1 = -0.618, so 2 dB over gives -1.236
    // dB, and the low unit's band answers with +1.236 dB.
    const double slopeA1 = 1.0 / (double) ratioA1 - 1.0;

    INSTANTIATE_TEST_SUITE_P (KeyLevels, V81Follow, ::testing::Values (
        FollowCase { "LowBelowThreshold", false, ratioA1, 0.0f, -10.0, 0.0, 0.0 },
        FollowCase { "LowTwoDbOver", false, ratioA1, 0.0f, 2.0, 2.0 * slopeA1, -2.0 * slopeA1 },
        // 10 dB over asks for -6.18 dB; the band rises by its limit of 3 dB.
        FollowCase { "LowTenDbOverIsLimited", false, ratioA1, 0.0f, 10.0, 10.0 * slopeA1, 3.0 },
        // At the threshold inside a 4 dB knee: (0 + 2)^2 (h / 2) / 4 = h / 2.
        FollowCase { "LowInsideTheKnee", false, ratioA1, 4.0f, 0.0, slopeA1 / 2.0, -slopeA1 / 2.0 },
        // The high unit keeps ratio 1: no change however loud its key.
        FollowCase { "HighFixedSettingsNeverMove", true, 0.0f, 0.0f, 10.0, 0.0, 0.0 },
        // With a ratio it dips instead of boosting.
        FollowCase { "HighDipsWithARatio", true, 4.0f, 0.0f, 2.0, 2.0 * (0.25 - 1.0), 2.0 * (0.25 - 1.0) }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    struct CurveCase { double key; double thresholdDb; double ratio; double kneeDb; double expectedDb; };

    // Tests the curve without V81, its filters or its limit, so a failure here points at the gain
    // computer itself.
    class GainComputerCurve : public ::testing::TestWithParam<CurveCase> {};

    // With both times below a microsecond the RMS follower is the key's magnitude itself.
    TEST_P (GainComputerCurve, StoresTheGainChangeAndScalesTheValueByIt)
    {
        const auto& c = GetParam();
        GainComputer computer;
        computer.detector.prepare ({ rate, (juce::uint32) blockSize, 1 });
        computer.attack = 0.0001;
        computer.release = 0.0001;
        computer.threshold = c.thresholdDb;
        computer.ratio = c.ratio;
        computer.knee = c.kneeDb;
        computer.updateCoefficients();

        // One sample is enough with such short times. A key of 1.0 is 0 dB, 10 dB over a -10 dB
        // threshold; ratio 2 gives 10 * (1/2 - 1) = -5 dB, and the value 0.5 comes out as 0.5 *
        // 0.5623 = 0.281.
        const double out = computer.computeGain (c.key, 0.5);
        EXPECT_NEAR (computer.gain, c.expectedDb, 1.0e-5);
        EXPECT_NEAR (out, 0.5 * std::pow (10.0, c.expectedDb / 20.0), 1.0e-6);
    }

    // Inside the knee the curve is (over + knee / 2)^2 * (h / 2) / knee, with h = 1 / ratio - 1.
    // At the upper edge that is (2 + 2)^2 * (-0.25) / 4 = -1, equal to the straight line's 2 *
    // -0.5, so the curve has no jump there.
    INSTANTIATE_TEST_SUITE_P (Curve, GainComputerCurve, ::testing::Values (
        CurveCase { 1.0, -10.0, 2.0, 0.0, -5.0 },          // 10 dB over, 1/2 - 1
        CurveCase { -1.0, -10.0, 4.0, 0.0, -7.5 },
        CurveCase { 0.1, -10.0, 2.0, 0.0, 0.0 },           // below the threshold
        CurveCase { 0.0, -10.0, 2.0, 0.0, 0.0 },           // silence reads -100 dB
        CurveCase { std::pow (10.0, -0.5), -10.0, 2.0, 4.0, -0.25 },   // at the threshold in a 4 dB knee: 2^2 (h/2) / 4
        CurveCase { std::pow (10.0, -0.6), -10.0, 2.0, 4.0, 0.0 },     // at the knee's lower edge
        CurveCase { std::pow (10.0, -0.4), -10.0, 2.0, 4.0, -1.0 }));  // at its upper edge: the hard-knee value

    //==============================================================================
    TEST (V81, FixedSettingsReachTheFiltersAndGainComputers)
    {
        V81 low, high;
        low.prepare (stereoSpec());
        high.prepare (stereoSpec());
        applyLowUnitSettings (low);
        applyHighUnitSettings (high);
        low.setParameter (V81::threshold, -10.0f);
        low.setParameter (V81::ratio, StepTables::ratioTableA[2]);
        low.setParameter (V81::release, 13.70816f);
        low.setParameter (V81::attack, 6.85408f);

        juce::AudioBuffer<double> silence (2, blockSize);
        // A new JUCE buffer has undefined contents, so it must be cleared before it can serve as
        // silence.
        silence.clear();
        // A block is processed before the checks, so they hold whether setParameter or process
        // passes the values on to the filters and computers.
        low.process (silence, silence);
        high.process (silence, silence);

        EXPECT_FLOAT_EQ (low.band.frequency[0], 130.155f);
        EXPECT_FLOAT_EQ (low.band.frequency[1], 130.155f);
        EXPECT_FLOAT_EQ (low.band.q[0], 1.0f);
        EXPECT_FLOAT_EQ (low.keyLowPass.frequency[1], 320.31f);
        EXPECT_FLOAT_EQ (low.keyHighPass.frequency[0], 60.0f);
        EXPECT_FLOAT_EQ (low.keyLowPass.q[0], 0.707f);
        EXPECT_FALSE (low.band.bypassed);

        for (const auto& computer : low.gainComputers)
        {
            EXPECT_DOUBLE_EQ (computer.threshold, -10.0);
            EXPECT_DOUBLE_EQ (computer.ratio, (double) StepTables::ratioTableA[2]);
            // Parameters are floats, so the expectation is the widened float; the double literal
            // 6.85408 would differ by more than this check allows.
            EXPECT_DOUBLE_EQ (computer.detector.attack, (double) 6.85408f);
            EXPECT_DOUBLE_EQ (computer.detector.release, (double) 13.70816f);
            EXPECT_DOUBLE_EQ (computer.sampleRate, rate);
        }

        EXPECT_FLOAT_EQ (high.band.frequency[0], 6012.7f);
        EXPECT_FLOAT_EQ (high.band.q[1], 10.0f);
        EXPECT_FLOAT_EQ (high.keyLowPass.frequency[0], 20000.0f);
        EXPECT_EQ (high.params[V81::ratio].load(), 0.0f);   // never set: the computers keep ratio 1

        for (const auto& computer : high.gainComputers)
        {
            EXPECT_DOUBLE_EQ (computer.ratio, 1.0);
            EXPECT_DOUBLE_EQ (computer.detector.attack, (double) 24.1f);
            EXPECT_DOUBLE_EQ (computer.detector.release, (double) 5.3f);
        }
    }

    TEST (V81, StartsFromItsConstructionValues)
    {
        V81 unit;
        // Matched by position to the parameter indices, so reordering them means reordering this
        // list. An index added at the end without a value here is expected to start at 0.
        const float expected[V81::numParameters] = { 1, 20, 1, 0, 0, 0, 0, 0, 0, 0, 20000, 0, 0 };

        for (int i = 0; i < V81::numParameters; ++i)
            EXPECT_EQ (unit.params[(size_t) i].load(), expected[i]) << "index " << i;

        // This unit is never prepared, so the rate is the one it is constructed with.
        EXPECT_EQ (unit.spec.sampleRate, 44100.0);
        EXPECT_EQ (unit.band.type.load(), FilterSection::peak);
        EXPECT_EQ (unit.keyLowPass.type.load(), FilterSection::lowPass);
        EXPECT_EQ (unit.keyHighPass.type.load(), FilterSection::highPass);
    }

    // There is no low unit with a loud key, because that combination is meant to move the band.
    struct SilentCase { const char* name; bool highUnit; bool loudKey; };

    class V81Transparent : public ::testing::TestWithParam<SilentCase> {};

    TEST_P (V81Transparent, LeavesTheSignalUntouched)
    {
        const auto& c = GetParam();
        V81 unit;
        unit.prepare (stereoSpec());

        if (c.highUnit)
        {
            applyHighUnitSettings (unit);
        }
        else
        {
            applyLowUnitSettings (unit);
            // With a real ratio and a -50 dB threshold the low unit is ready to act, so only the
            // silent key keeps its band flat. The high unit is the reverse: its key may be loud,
            // but ratio 1 asks for no change.
            unit.setParameter (V81::ratio, StepTables::ratioTableA[6]);
            unit.setParameter (V81::attack, 1.0f);
            unit.setParameter (V81::release, 2.0f);
        }

        unit.setParameter (V81::threshold, -50.0f);

        const auto input = noise ((int) rate, 7);
        auto output = input;
        juce::AudioBuffer<double> key (2, input.getNumSamples());

        if (c.loudKey)
            key.makeCopyOf (input);
        else
            key.clear();

        run (unit, output, &key);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << " sample " << i;
    }

    INSTANTIATE_TEST_SUITE_P (Keys, V81Transparent, ::testing::Values (
        SilentCase { "LowUnitSilentKey", false, false },
        SilentCase { "HighUnitLoudKey", true, true },
        SilentCase { "HighUnitSilentKey", true, false }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    TEST (V81, DisabledBandPassesTheSignalWhileDetectionGoesOn)
    {
        // The same unit serves both halves of the test, because the second half depends on the
        // state built up during the first.
        V81 unit;
        unit.prepare (stereoSpec());
        applyLowUnitSettings (unit);
        unit.setParameter (V81::ratio, ratioA1);
        unit.setParameter (V81::threshold, -40.0f);
        unit.setParameter (V81::enable, 0.0f);

        const auto input = sine (130.155, 0.5, (int) rate);
        auto output = input;
        run (unit, output);

        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (0, i), input.getSample (0, i));

        // Only a bound is checked. A peak of 0.5 is about -9 dB RMS, some 31 dB over the
        // threshold, so the computed cut should go well past the band's 3 dB limit even though the
        // output was unchanged.
        EXPECT_LT (unit.gainComputers[0].gain, -3.0f);

        // Back on, the band starts from the gain found meanwhile: +3 dB at its centre once it has glided.
        unit.setParameter (V81::enable, 1.0f);
        auto more = sine (130.155, 0.5, (int) rate);
        run (unit, more);
        const int length = wholePeriods (130.155, rate, (int) (0.1 * rate));
        // Measured in roughly the last tenth of a second, after the glide; the cut has become a
        // boost and stops at the limit.
        EXPECT_NEAR (20.0 * std::log10 (amplitudeAt (more, 0, 130.155, (int) rate - length - 1, length) / 0.5), 3.0, 0.05);
    }

    TEST (V81, ListenSendsTheFilteredKey)
    {
        V81 unit;
        unit.prepare (stereoSpec());
        applyLowUnitSettings (unit);
        unit.setParameter (V81::listen, 1.0f);

        // Rebuilds the unit's key path from separate sections. Low-pass before high-pass matters:
        // the comparison is exact, and the other order could round differently.
        FilterSection lowPass (FilterSection::lowPass), highPass (FilterSection::highPass);
        for (auto* f : { &lowPass, &highPass })
        {
            f->prepare (stereoSpec());
            f->setQ (0.707f, 0.707f);
        }
        lowPass.setFrequency (320.31f, 320.31f);
        highPass.setFrequency (60.0f, 60.0f);

        const auto key = noise (8 * blockSize, 3);
        auto expected = key;
        // Different noise from the key, so any trace of the main signal left in the output fails
        // the comparison.
        auto output = noise (8 * blockSize, 4);

        for (int start = 0; start < key.getNumSamples(); start += blockSize)
        {
            // Refers to the memory of expected without copying, so the filters work in place and
            // keep their state across blocks.
            juce::AudioBuffer<double> e (expected.getArrayOfWritePointers(), 2, start, blockSize);
            lowPass.process (e);
            highPass.process (e);
        }

        run (unit, output, &key);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < key.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), expected.getSample (ch, i));
    }

    TEST (V81, IgnoresIndicesOutsideItsTable)
    {
        V81 unit;
        unit.prepare (stereoSpec());

        // Covers both neighbours of the valid range and the extremes of int, where a careless cast
        // or offset could land back inside the table. The value 123 appears nowhere in the
        // expected list, so a stray write would show.
        for (int index : { -1, -100, (int) V81::numParameters, 100, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
            unit.setParameter (index, 123.0f);

        const float expected[V81::numParameters] = { 1, 20, 1, 0, 0, 0, 0, 0, 0, 0, 20000, 0, 0 };
        for (int i = 0; i < V81::numParameters; ++i)
            EXPECT_EQ (unit.params[(size_t) i].load(), expected[i]);

        EXPECT_EQ (unit.getParameter (-1), 0.0f);
        EXPECT_EQ (unit.getParameter (V81::numParameters), 0.0f);
    }

    TEST (V81, MainMayBeItsOwnKeyAndLongBlocksMatchPreparedOnes)
    {
        auto makeUnit = []
        {
            // Held by pointer so the unit stays where it was built while ownership leaves the
            // lambda. Separate units with equal settings start from the same state, which the
            // exact comparison needs.
            auto unit = std::make_unique<V81>();
            unit->prepare (stereoSpec());
            applyLowUnitSettings (*unit);
            unit->setParameter (V81::ratio, ratioA1);
            unit->setParameter (V81::threshold, -30.0f);
            return unit;
        };

        auto reference = makeUnit(), ownKey = makeUnit(), longBlocks = makeUnit();
        // At 0.7 the sine is far above the -30 dB threshold, so the band is really moving and the
        // comparison covers more than a pass-through. The odd 100 samples add a short last block.
        const auto input = sine (150.0, 0.7, 6 * blockSize + 100);

        auto expected = input;
        run (*reference, expected, &input);

        // Equality with the separately keyed run shows that process reads the key before
        // overwriting it through main.
        auto selfKeyed = input;
        run (*ownKey, selfKeyed);

        auto inOnePiece = input;
        // One call with 3172 samples, more than the 512 announced in prepare. Exact equality means
        // detection and gain glides must not depend on where blocks begin.
        run (*longBlocks, inOnePiece, &input, input.getNumSamples());

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                ASSERT_EQ (selfKeyed.getSample (ch, i), expected.getSample (ch, i));
                ASSERT_EQ (inOnePiece.getSample (ch, i), expected.getSample (ch, i));
            }
    }
}

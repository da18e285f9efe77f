// The shapers, the saturation stages and the hiss stage against a plain, sample-by-sample version of
// their formulas kept here: the drive ramp stepped per sample, the curves in 32-bit float with the
// library's sine, the DC tracker, the wet/dry rule. The block paths evaluate the same operations in the
// same order, so every sample must come out bit for bit; except where the sine fold is involved: the
// fold uses its own float sine, accurate to rounding (within 1 ulp) but not the library's bits, so a
// fold's output is held to a bound instead (below).
#include <gtest/gtest.h>

#include "engine/HissStage.h"
#include "engine/SaturationStage.h"
#include "engine/Z_264.h"

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

namespace
{
    // Zero is a switch as well as a bound: it makes expectClose demand equality.
    constexpr double tolerance = 0.0;

    // The raw fold with its own sine against referenceFoldRounded: the worst difference seen over every
    // float in [-8, 8] and 4e7 random values up to +-2e6 is 1.07e-6 (the nested sines amplify a 1-ulp
    // difference of the first), on fold values up to 1.9.
    constexpr double rawFoldTolerance = 2.0e-6;

    // A shaper's fold output is gain (v - tracked), gain 10^0.2: at most 2 * 1.585 * 1.07e-6 = 3.4e-6
    // from the reference (seen at most 6.9e-7 in these tests).
    constexpr double foldTolerance = 4.0e-6;

    // The bound is absolute up to a magnitude of 1 and relative above it. With 4.0e-6, an expected
    // 0.5 may be off by 4.0e-6 and an expected 300 by 1.2e-3; without the scaling, the huge
    // samples in the test material could not meet it.
    void expectClose (double actual, double expected, const char* what, int channel, int index, double bound = tolerance)
    {
        // Equality of doubles treats 0.0 and -0.0 as the same, so a differing sign of zero passes.
        if (bound == 0.0)
            ASSERT_EQ (actual, expected) << what << ", channel " << channel << ", sample " << index;
        else
            ASSERT_NEAR (actual, expected, bound * std::max (1.0, std::abs (expected))) << what << ", channel " << channel << ", sample " << index;
    }

    //==============================================================================
    // A linear ramp of a fixed length: a new target restarts it from where it is.
    struct ReferenceRamp
    {
        // All zero means settled at 0: next() answers 0 until a target is set. The length is in
        // samples and has to be set before the first target, or that target is reached at once.
        double current = 0.0, target = 0.0, step = 0.0;
        int length = 0, remaining = 0;

        void setTarget (double t)
        {
            // Setting the same target again must not restart a running ramp; a restart would
            // spread the rest of the way over a full length and arrive late.
            if (t == target)
                return;

            target = t;

            // Without a length there is nothing to step through, and the division below would be
            // by zero.
            if (length <= 0)
            {
                current = target;
                remaining = 0;
                return;
            }

            // The step is measured from the present value, not from the old target. With length 4,
            // a ramp from 0 to 1 stands at 0.5 after two samples; a new target of 0 then gives a
            // step of -0.125 over four more samples.
            remaining = length;
            step = (target - current) / remaining;
        }

        // Moves first and answers afterwards, so the first sample after a new target is already
        // one step on: length 4 from 0 to 1 gives 0.25, 0.5, 0.75, 1.
        double next()
        {
            if (remaining <= 0)
                return target;

            --remaining;
            // The last step takes the target itself, so the rounding errors of the repeated
            // additions do not remain once the ramp has ended.
            current = remaining > 0 ? current + step : target;
            return current;
        }
    };

    // The raw fold in float, the powers squared step by step: s^2, (s^2)^2, ((s^2)^2)^2.
    float referenceFoldRounded (float u)
    {
        // The sines contribute their 8th, 4th and 2nd powers in turn. Multiplication is used
        // instead of pow, and the sums run left to right, because a different grouping rounds
        // differently. Zero does not map to zero: u = 0 gives s2 = sin (-0.1) and a result of
        // about -0.259.
        const float s1 = std::sin (u);
        const float q1 = s1 * s1, f1 = q1 * q1;
        const float s2 = std::sin (f1 * f1 + s1 - 0.1f);
        const float q2 = s2 * s2;
        const float s3 = std::sin (q2 * q2 + s2 - 0.1f);
        return s3 * s3 + s3 - 0.1f;
    }

    // Holds a drive ramp and a DC tracker for each of two channels. Both advance on every call, so
    // process must be called once per sample and channel, in time order; the two channels may be
    // interleaved freely.
    struct ReferenceShaper
    {
        ReferenceShaper (int curveMode, double rate, float cutoffHz) : mode (curveMode)
        {
            // Ramps last 50 ms: 2400 samples at 48000 Hz, 2205 at 44100 Hz.
            for (auto& r : ramps)
                r.length = (int) std::floor (0.05 * (int) rate);

            // One-pole smoothing coefficient: 20 Hz at 48000 Hz gives about 0.99738, so the
            // tracker keeps that share of its old value per sample. A higher cutoff makes it
            // smaller and the tracker faster.
            a = (float) std::exp (-2.0 * juce::MathConstants<double>::pi * (double) cutoffHz / rate);
            // The fold of silence is about -0.259, not 0. Starting the trackers there keeps that
            // offset from being heard as a jump that slowly decays.
            trackers.fill (referenceFoldRounded (0.0f));
        }

        void setDrive (float x)
        {
            // A drive of 1.0e-4 or less counts as off and anything above 1 as 1, so 3.0 ramps to
            // the same target as 1.0.
            const float d = x <= 1.0e-4f ? 0.0f : std::min (1.0f, x);

            for (auto& r : ramps)
                r.setTarget ((double) d);
        }

        double process (double x, int channel)
        {
            // A third channel passes through unchanged and advances no ramp or tracker.
            if (channel < 0 || channel > 1)
                return x;

            const auto d = (float) ramps[(size_t) channel].next();
            // The product is formed in double and limited before it becomes a float. The test
            // material contains -1.0e300, which no float can hold; an infinite u would make the
            // sine NaN, and the tracker would keep that NaN for good.
            const auto u = (float) std::max (-(double) FLT_MAX, std::min ((double) FLT_MAX, (double) d * x));
            double curve;

            if (mode == 0)
            {
                // Clipping to -1..1 comes first because the cubic below is meant for that range,
                // where it maps 1 to 1 and -1 to -1.
                float b = u < -1.0f ? -1.0f : (1.0f < u ? 1.0f : u);

                // Each pass is evaluated in double and rounded to float before the next, and the
                // rounding is part of the result to match. An input of 0.5 goes to 0.6875, then
                // about 0.8688, then about 0.9753.
                for (int pass = 0; pass < 3; ++pass)
                    b = (float) ((1.0 - (double) b * (double) b / 3.0) * (1.5 * (double) b));

                // A factor of about 0.631, or -4 dB, so a clipped input leaves the curve at that
                // level.
                curve = (double) (b * (float) std::pow (10.0, -0.2));
            }
            else
            {
                const float v = referenceFoldRounded (u);
                auto& y = trackers[(size_t) channel];
                // The tracker is updated before it is subtracted, so the present sample already
                // counts in the average. For a constant input y approaches v and the output dies
                // away, which removes the fold's DC.
                y = (1.0f - a) * v + a * y;
                curve = (double) ((v - y) * (float) std::pow (10.0, 0.2));
            }

            // The dry share falls as the drive rises: at d = 0 x passes whole and the cubic curve
            // adds nothing, at d = 1 only the curve is left.
            return (double) (1.0f - d) * x + curve;
        }

        int mode;
        std::array<ReferenceRamp, 2> ramps;
        std::array<float, 2> trackers {};
        float a = 1.0f;
    };

    //==============================================================================
    // Test material: noise and tones with silent stretches, steps, huge and tiny values.
    juce::AudioBuffer<double> material (int channels, int numSamples, unsigned seed, double level)
    {
        // The fixed seed makes a run repeatable, and one generator serves the channels in turn, so
        // their noise differs. The special stretches sit at fractions of the length: in 6000
        // samples the silence covers 1801 to 2099.
        juce::AudioBuffer<double> buffer (channels, numSamples);
        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                const auto t = (double) i / numSamples;
                double x = level * (0.6 * std::sin (0.05 * i * (ch + 1)) + 0.4 * noise (rng));

                if (t > 0.3 && t < 0.35)        x = 0.0;                          // silence
                else if (t > 0.5 && t < 0.52)   x = (i % 2 == 0 ? 300.0 : -250.0);  // folded far beyond pi
                else if (t > 0.6 && t < 0.61)   x = (i % 3 == 0 ? 1.0e30 : -1.0e300);
                else if (t > 0.7 && t < 0.71)   x = 1.0e-310 * (i % 2 == 0 ? 1 : -1);

                buffer.setSample (ch, i, x);
            }

        return buffer;
    }

    // Runs process in place over consecutive stretches of the buffer. Lengths are capped at
    // blockSize, so the short ones shift later blocks to odd start positions without exceeding it:
    // 200 samples with blockSize 64 are cut into 64, 1, 64, 17 and 54.
    template <typename Process>
    void inBlocks (juce::AudioBuffer<double>& buffer, int blockSize, Process&& process)
    {
        const int lengths[] = { blockSize, 1, blockSize, 17, blockSize, 3 };

        for (int start = 0, k = 0; start < buffer.getNumSamples(); ++k)
        {
            const int n = std::min (buffer.getNumSamples() - start, std::min (blockSize, lengths[k % 6]));
            // The view refers to the buffer's own memory, so what process writes lands in the
            // buffer directly.
            juce::AudioBuffer<double> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            process (view);
            start += n;
        }
    }

    //==============================================================================
    TEST (SaturationEquivalence, TheFoldIsTheNestedSines)
    {
        // A dense sweep of about half a million values. Stepping through nextafter plus a small
        // offset varies the low bits of u, which an even grid of round numbers would not.
        std::vector<float> inputs;

        for (float u = -8.0f; u < 8.0f; u = std::nextafter (u, 9.0f) + 3.0e-5f)
            inputs.push_back (u);

        std::mt19937 rng (3);
        std::uniform_real_distribution<float> wide (-200.0f, 200.0f);

        for (int i = 0; i < 200000; ++i)
            inputs.push_back (wide (rng));

        // Random draws would practically never hit these: zeros of both signs, a subnormal, the
        // largest floats, and values at or beside 0.75 and 120 on both sides of zero.
        for (const float special : { 0.0f, -0.0f, 1.0e-40f, -1.0e-30f, 0x1p-12f, 0.75f, -0.75f, 119.99f, 120.0f, -120.0f,
                                     1.0e10f, FLT_MAX, -FLT_MAX })
            inputs.push_back (special);

        for (const auto u : inputs)
            ASSERT_NEAR (Z_264::rawSineFold (u), referenceFoldRounded (u), rawFoldTolerance) << "u = " << u;
    }

    //==============================================================================
    // The block path against the sample path of a twin shaper, through everything a host can do in
    // between: drive changes while a ramp runs, a curve switched mid-run, a new cutoff, a new sample
    // rate (prepare restarts the ramps), blocks of every length and channels beyond the two shaped.
    TEST (SaturationEquivalence, BlocksGiveTheSamplesOfOneAtATime)
    {
        for (const int channels : { 1, 2, 3 })
        {
            // Separate contexts keep the twins independent: they have nothing in common but the
            // settings given to both below.
            stk::DSPContext blockContext, sampleContext;
            Z_264 blocks (&blockContext), samples (&sampleContext);

            // The shapers live through the whole table, so a row starts in the state the previous
            // one left. The second row's 700 samples are shorter than a 50 ms ramp at 48000 Hz
            // (2400), so the third changes curve and target in mid-ramp.
            struct Step { double rate; int mode; float drive; float cutoff; int blockSize; int length; };
            const Step steps[] = {
                { 48000, 1, 0.0233333f, 20.0f, 512, 6000 },
                { 48000, 1, 0.6f, 20.0f, 17, 700 },      // a new target while the first ramp runs
                { 48000, 0, 0.25f, 20.0f, 1, 300 },
                { 48000, 0, 1.0f, 20.0f, 64, 3000 },
                { 96000, 1, 1.0e-4f, 11.0f, 333, 9000 }, // prepared again: the ramps restart from 0
                { 96000, 1, 3.0f, 11.0f, 512, 4000 },
                { 44100, 0, 0.0f, 20.0f, 100, 5000 },
                { 44100, 1, 0.04375f, 11.0f, 7, 4000 },
            };

            double preparedRate = 0.0;
            unsigned seed = 40;

            for (const auto& step : steps)
            {
                for (auto* shaper : { &blocks, &samples })
                {
                    auto& context = shaper == &blocks ? blockContext : sampleContext;

                    // Prepares only when the rate changes; doing it for every row would restart
                    // the ramps and hide faults in carrying them over. The initial preparedRate of
                    // 0 makes the first row prepare.
                    if (step.rate != preparedRate)
                    {
                        context.setSampleRate (step.rate);
                        shaper->prepare ({ step.rate, (juce::uint32) step.blockSize, (juce::uint32) channels });
                    }

                    shaper->setMode (step.mode);
                    shaper->setCutoff (step.cutoff);
                    shaper->setDrive (step.drive);
                }

                preparedRate = step.rate;
                auto actual = material (channels, step.length, seed++, 1.5);
                auto expected = actual;

                inBlocks (actual, step.blockSize, [&] (juce::AudioBuffer<double>& block) { blocks.process (block); });

                // The sample overload changes its argument in place. Going through time outside
                // and channels inside checks that interleaving the channels gives the same result
                // as whole blocks.
                for (int i = 0; i < step.length; ++i)
                    for (int ch = 0; ch < channels; ++ch)
                        samples.process (*expected.getWritePointer (ch, i), ch);

                // Exact equality holds for the fold too, since both sides use the shaper's own
                // sine; the looser bound is for comparisons with the library's.
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < step.length; ++i)
                        ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i))
                            << channels << " channels, " << step.rate << " Hz, mode " << step.mode << ", drive "
                            << step.drive << ", channel " << ch << ", sample " << i;
            }
        }
    }

    struct ShaperCase
    {
        int mode;
        double rate;
        int blockSize;
        std::vector<float> drives;   // one drive per quarter of the run
        double level;
    };

    class ShaperEquivalence : public ::testing::TestWithParam<ShaperCase> {};

    TEST_P (ShaperEquivalence, MatchesThePlainFormulas)
    {
        const auto c = GetParam();
        stk::DSPContext context;
        context.setSampleRate (c.rate);
        Z_264 shaper (&context);
        shaper.prepare ({ c.rate, (juce::uint32) c.blockSize, 3 });
        shaper.setMode (c.mode);
        shaper.setCutoff (20.0f);
        ReferenceShaper reference (c.mode, c.rate, 20.0f);

        // Half a second, 24000 samples at 48000 Hz, which is ten ramp lengths.
        const int total = (int) c.rate / 2;
        auto actual = material (3, total, 17u + (unsigned) c.blockSize, c.level);
        const auto input = actual;
        int done = 0;
        size_t nextDrive = 0;
        // Drives change at block starts, whose positions depend on the uneven cuts, so the sample
        // at which each one took effect is noted for the reference to replay.
        std::vector<std::pair<int, float>> driveChanges;

        inBlocks (actual, c.blockSize, [&] (juce::AudioBuffer<double>& block)
        {
            // Drive k is due at k * total / count and set at the first block starting there or
            // later. Four drives over 24000 samples fall due at 0, 6000, 12000 and 18000; two
            // drives split the run in half.
            if (nextDrive < c.drives.size() && done >= (int) nextDrive * total / (int) c.drives.size())
            {
                shaper.setDrive (c.drives[nextDrive]);
                driveChanges.push_back ({ done, c.drives[nextDrive] });
                ++nextDrive;
            }

            shaper.process (block);
            done += block.getNumSamples();
        });

        auto change = driveChanges.begin();

        for (int i = 0; i < total; ++i)
            for (int ch = 0; ch < 3; ++ch)
            {
                // Applied on channel 0, before either ramp moves for this sample. setDrive reaches
                // both ramps, so once per change is enough.
                if (ch == 0 && change != driveChanges.end() && change->first == i)
                    reference.setDrive ((change++)->second);

                expectClose (actual.getSample (ch, i), reference.process (input.getSample (ch, i), ch), "shaper", ch, i,
                             c.mode == 1 ? foldTolerance : tolerance);
            }
    }

    // Drives of 1.0e-4f and 3.0f test both limits of the drive range: in that row the target stays
    // 0 for two thirds of the run and then becomes 1.
    INSTANTIATE_TEST_SUITE_P (Table, ShaperEquivalence, ::testing::Values (
        ShaperCase { 1, 48000, 512, { 0.0233333f, 0.6f, 0.6f, 0.0f }, 0.5 },
        ShaperCase { 1, 44100, 64, { 0.04f }, 0.8 },
        ShaperCase { 1, 96000, 1, { 1.0f, 0.3f }, 2.0 },
        ShaperCase { 1, 48000, 100, { 0.0f, 1.0e-4f, 3.0f }, 0.5 },
        ShaperCase { 1, 44100, 64, { 1.0f, 0.7f }, 1.1e6 },   // around the float sine's range bound, 2^20
        ShaperCase { 0, 48000, 512, { 0.023f, 0.6f, 1.0f, 0.0f }, 0.9 },
        ShaperCase { 0, 88200, 37, { 0.25f }, 3.0 },
        ShaperCase { 0, 44100, 1, { 0.0f, 0.5f }, 0.4 }));

    // No drive is ever set, so the shaper stays at its initial state. Equality is exact even with
    // the fold selected, so no trace of the fold's offset or its tracker may reach the output, nor
    // may the huge and subnormal samples be altered.
    TEST (SaturationEquivalence, AnInertShaperPassesEverything)
    {
        stk::DSPContext context;
        Z_264 shaper (&context);
        shaper.prepare ({ 48000, 64, 2 });
        shaper.setMode (1);
        auto buffer = material (2, 640, 5, 0.7);
        const auto input = buffer;
        inBlocks (buffer, 64, [&] (juce::AudioBuffer<double>& block) { shaper.process (block); });

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 640; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));
    }

    //==============================================================================
    class StageEquivalence : public ::testing::TestWithParam<int> {};

    TEST_P (StageEquivalence, SaturationStageIsCubicThenFoldThenTrim)
    {
        const int blockSize = GetParam();
        const double rate = 96000;
        stk::DSPContext context;
        context.setSampleRate (rate);
        SaturationStage stage (&context);
        stage.prepare ({ rate, (juce::uint32) blockSize, 2 });
        stage.setDrives (0.023f, 0.3f);
        // The stage is given no cutoff here, so this also pins its default to the 20 Hz of the
        // references.
        ReferenceShaper fold (1, rate, 20.0f), cubic (0, rate, 20.0f);
        fold.setDrive (0.023f);
        cubic.setDrive (0.3f);
        // -0.1 dB, a factor of about 0.9886.
        const double trim = std::pow (10.0, (double) -0.1f / 20.0);

        auto actual = material (2, 30000, 9, 0.9);
        const auto input = actual;
        inBlocks (actual, blockSize, [&] (juce::AudioBuffer<double>& block) { stage.process (block); });

        // The inner call comes first: cubic, then fold, then trim. The shapers are not linear, so
        // swapping them gives other samples.
        for (int i = 0; i < actual.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                expectClose (actual.getSample (ch, i), fold.process (cubic.process (input.getSample (ch, i), ch), ch) * trim, "stage", ch, i, foldTolerance);
    }

    TEST_P (StageEquivalence, DifferenceSaturatorAddsTheChainsDifference)
    {
        const int blockSize = GetParam();
        const double rate = 48000;
        stk::DSPContext context;
        context.setSampleRate (rate);
        DifferenceSaturator saturator (&context);
        saturator.prepare ({ rate, (juce::uint32) blockSize, 2 });
        saturator.setDrive (0.4f, 0.023f, 0.1f);
        ReferenceShaper low1 (0, rate, 20.0f), high1 (0, rate, 20.0f), low2 (1, rate, 20.0f), high2 (1, rate, 20.0f);
        // The saturator derives four drives from its three settings. Reading them back means this
        // test checks how the shapers are connected, not how the drives are worked out.
        low1.setDrive (saturator.low1.getDrive());
        low2.setDrive (saturator.low2.getDrive());
        high1.setDrive (saturator.high1.getDrive());
        high2.setDrive (saturator.high2.getDrive());
        // -2.5 dB at full setting, so 0.4 gives -1 dB, about 0.891. The detour through float
        // reproduces the precision the gain is held in.
        const auto gain = (double) (float) std::pow (10.0, -2.5 * (double) 0.4f / 20.0);

        auto actual = material (2, 30000, 10, 0.9);
        const auto input = actual;
        inBlocks (actual, blockSize, [&] (juce::AudioBuffer<double>& block) { saturator.process (block); });

        for (int i = 0; i < actual.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                // Both chains start from the same dry sample, which is then added to their
                // difference. When the chains agree, what remains is x times the gain.
                const auto x = input.getSample (ch, i);
                const auto high = high2.process (high1.process (x, ch), ch);
                const auto low = low2.process (low1.process (x, ch), ch);
                expectClose (actual.getSample (ch, i), (high - low + x) * gain, "difference", ch, i, foldTolerance);
            }
    }

    TEST_P (StageEquivalence, HissIsTheCrossFedShapedHighPassedCopy)
    {
        const int blockSize = GetParam();
        const double rate = 44100;
        stk::DSPContext context;
        context.setSampleRate (rate);
        context.sharedCutoffHz = 20.0f;
        HissStage hiss (&context);
        hiss.prepareHiss ({ rate, (juce::uint32) blockSize, 2 });

        ReferenceShaper shaper (1, rate, 20.0f);
        shaper.setDrive (0.04f);
        FilterSection highPass { FilterSection::highPass };
        highPass.prepare ({ rate, (juce::uint32) blockSize, 2 });
        highPass.setQ (0.707f, 0.707f);
        highPass.setGain (1.0f, 1.0f);
        highPass.setFrequency (60.0f, 60.0f);
        highPass.updateCoefficients();
        // About 2.54e-5. The final bound is scaled by it too, to roughly 1.0e-10, because a fold
        // error reaches the output reduced by the same factor.
        const double level = std::pow (10.0, (double) -91.9f / 20.0);

        auto actual = material (2, 20000, 11, 0.9);
        auto copy = actual;

        // Shaping must come before the high-pass: the shaper is not linear, so the reverse order
        // would be a different signal.
        for (int i = 0; i < copy.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                copy.setSample (ch, i, shaper.process (copy.getSample (ch, i), ch));

        highPass.process (copy);
        copy.applyGain (level);
        auto expected = actual;
        // Crossed on purpose: channel 0's hiss goes to output 1 and channel 1's to output 0, each
        // on top of the untouched input.
        expected.addFrom (1, 0, copy, 0, 0, copy.getNumSamples());
        expected.addFrom (0, 0, copy, 1, 0, copy.getNumSamples());

        inBlocks (actual, blockSize, [&] (juce::AudioBuffer<double>& block) { hiss.addHiss (block); });

        for (int i = 0; i < actual.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                expectClose (actual.getSample (ch, i), expected.getSample (ch, i), "hiss", ch, i, foldTolerance * level);
    }

    // The stages take their channels (and the difference saturator its four shapers) side by side; twin
    // shapers fed one sample at a time, in the stage's order, must give the same bits. Mono and a third,
    // unshaped channel go their own ways; a drive change midway makes every ramp move again.
    TEST_P (StageEquivalence, DifferenceSaturatorIsItsShapersOneSampleAtATime)
    {
        const int blockSize = GetParam();
        const double rate = 48000;

        for (const int channels : { 1, 2, 3 })
        {
            stk::DSPContext context;
            context.setSampleRate (rate);
            DifferenceSaturator saturator (&context);
            saturator.prepare ({ rate, (juce::uint32) blockSize, (juce::uint32) channels });
            Z_264 low1 (&context), high1 (&context), low2 (&context), high2 (&context);
            // Pairs each local twin with the shaper inside the saturator that it copies, so the
            // loops below can carry settings over one by one.
            const std::pair<Z_264*, Z_264*> twins[] = { { &low1, &saturator.low1 }, { &high1, &saturator.high1 },
                                                        { &low2, &saturator.low2 }, { &high2, &saturator.high2 } };

            for (auto [twin, shaper] : twins)
            {
                twin->prepare ({ rate, (juce::uint32) blockSize, (juce::uint32) channels });
                // Mode and cutoff are read from the saturator, not repeated as numbers, so the
                // comparison still holds if those defaults change.
                twin->setMode (shaper->getMode());
                twin->setCutoff (saturator.cutoffHz);
                twin->setDrive (0.0f);
            }

            auto actual = material (channels, 12000, 12, 0.9);
            auto expected = actual;
            const float settings[][3] = { { 0.4f, 0.023f, 0.1f }, { 0.9f, 0.6f, 0.02f } };

            for (int half = 0; half < 2; ++half)
            {
                saturator.setDrive (settings[half][0], settings[half][1], settings[half][2]);

                // Must follow the saturator's setDrive, which is what gives its shapers the drives
                // copied here.
                for (auto [twin, shaper] : twins)
                    twin->setDrive (shaper->getDrive());

                // 6000 samples outlast the 2400-sample ramp at 48000 Hz, so the second half starts
                // a new ramp from a settled drive.
                const int start = half * 6000;
                juce::AudioBuffer<double> part (actual.getArrayOfWritePointers(), channels, start, 6000);
                inBlocks (part, blockSize, [&] (juce::AudioBuffer<double>& block) { saturator.process (block); });
                // Read after setDrive, because the gain belongs to this half's settings.
                const auto gain = (double) saturator.outputGain;

                for (int i = start; i < start + 6000; ++i)
                    for (int ch = 0; ch < channels; ++ch)
                    {
                        auto& x = *expected.getWritePointer (ch, i);
                        // Two copies, because the shapers overwrite their argument while x has to
                        // stay dry for the sum.
                        auto high = x, low = x;
                        high1.process (high, ch);
                        high2.process (high, ch);
                        low1.process (low, ch);
                        low2.process (low, ch);
                        x = (high - low + x) * gain;
                    }
            }

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < actual.getNumSamples(); ++i)
                    ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i))
                        << channels << " channels, channel " << ch << ", sample " << i;
        }
    }

    TEST_P (StageEquivalence, SaturationStageIsItsShapersOneSampleAtATime)
    {
        const int blockSize = GetParam();
        const double rate = 96000;

        for (const int channels : { 1, 2, 3 })
        {
            stk::DSPContext context;
            context.setSampleRate (rate);
            SaturationStage stage (&context);
            stage.prepare ({ rate, (juce::uint32) blockSize, (juce::uint32) channels });
            Z_264 fold (&context), cubic (&context);

            for (auto* twin : { &fold, &cubic })
            {
                twin->prepare ({ rate, (juce::uint32) blockSize, (juce::uint32) channels });
                twin->setMode (twin == &fold ? 1 : 0);
                twin->setCutoff (stage.cutoffHz);
            }

            // The fold's drive comes first in this call, although the cubic runs first on the
            // signal.
            stage.setDrives (0.023f, 0.3f);
            fold.setDrive (0.023f);
            cubic.setDrive (0.3f);
            auto actual = material (channels, 12000, 14, 0.9);
            auto expected = actual;
            inBlocks (actual, blockSize, [&] (juce::AudioBuffer<double>& block) { stage.process (block); });

            for (int i = 0; i < expected.getNumSamples(); ++i)
                for (int ch = 0; ch < channels; ++ch)
                {
                    // On a third channel both shapers leave x alone but the trim still applies, so
                    // the expected output there is the input times the trim.
                    auto& x = *expected.getWritePointer (ch, i);
                    cubic.process (x, ch);
                    fold.process (x, ch);
                    x *= stage.trimGain();
                }

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < actual.getNumSamples(); ++i)
                    ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i))
                        << channels << " channels, channel " << ch << ", sample " << i;
        }
    }

    TEST_P (StageEquivalence, HissIsItsShaperOneSampleAtATime)
    {
        const int blockSize = GetParam();
        const double rate = 44100;
        stk::DSPContext context;
        context.setSampleRate (rate);
        // Set before the stage and the twin are built; the twin gets no setCutoff of its own.
        context.sharedCutoffHz = 20.0f;
        HissStage hiss (&context);
        hiss.prepareHiss ({ rate, (juce::uint32) blockSize, 2 });

        Z_264 shaper (&context);
        shaper.prepare ({ rate, (juce::uint32) blockSize, 2 });
        shaper.setMode (1);
        // Drive, cutoff and gain are taken from the stage itself, so this test is about the order
        // of operations and exact bits; the earlier hiss test holds the numbers.
        shaper.setDrive ((float) hiss.hissDrive);
        FilterSection highPass { FilterSection::highPass };
        highPass.prepare ({ rate, (juce::uint32) blockSize, 2 });
        highPass.setQ (0.707f, 0.707f);
        highPass.setGain (1.0f, 1.0f);
        highPass.setFrequency ((float) hiss.hissCutoffHz, (float) hiss.hissCutoffHz);
        highPass.updateCoefficients();

        auto actual = material (2, 20000, 13, 0.9);
        auto copy = actual;

        for (int i = 0; i < copy.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                shaper.process (*copy.getWritePointer (ch, i), ch);

        // In the stage's blocks: the high-pass does not give the same bits for every split into blocks.
        inBlocks (copy, blockSize, [&] (juce::AudioBuffer<double>& block) { highPass.process (block); });
        copy.applyGain (hiss.hissGain());
        // The dry signal has to be copied before addHiss runs, since that adds to the same buffer
        // in place.
        auto expected = actual;
        expected.addFrom (1, 0, copy, 0, 0, copy.getNumSamples());
        expected.addFrom (0, 0, copy, 1, 0, copy.getNumSamples());

        inBlocks (actual, blockSize, [&] (juce::AudioBuffer<double>& block) { hiss.addHiss (block); });

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < actual.getNumSamples(); ++i)
                ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }

    // With size 1 the cap in inBlocks turns every block into a single sample; 31 gives odd
    // lengths, and 64 and 512 give long runs broken up by short ones.
    INSTANTIATE_TEST_SUITE_P (BlockSizes, StageEquivalence, ::testing::Values (1, 31, 64, 512));
}

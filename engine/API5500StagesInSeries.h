#pragma once

#include "engine/API5500.h"
#include "engine/DoublePair.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Two compressor stages' transformer equalisers in one pass (called by SubProcessor), where the first
// stage's output goes straight into the second stage: its two bands, its gains, and the second stage's
// two bands, each a couple of samples behind the step before it, so that the four recursions overlap.
class API5500StagesInSeries
{
public:
    using Band = API5500<double>;

    // Band::processInSeries (first, second, main), then each channel of main multiplied by its gains (the
    // first stage's output, left in main), then Band::processInSeries (third, fourth, out) on a copy of that
    // in out (the second stage's input, equalised), with exactly the results of those steps, in one pass.
    // Call canProcess first: it applies the bands' pending settings, and the pass applies only where it
    // returns true (with the settings then applied).
    static bool canProcess (Band& first, Band& second, Band& third, Band& fourth,
                            const double* const* gains, double* const* main, double* const* out,
                            size_t numChannels, int numSamples) noexcept
    {
        for (auto* band : { &first, &second, &third, &fourth })
            band->applyPendingSettings();

        if (&first == &third || &first == &fourth || &second == &third || &second == &fourth
            || ! Band::inOnePass (first, second, main, numChannels, numSamples) || ! Band::inOnePass (third, fourth, out, numChannels, numSamples)
            || Band::outputCase (first.appliedType) != Band::outputCase (third.appliedType)
            || Band::outputCase (second.appliedType) != Band::outputCase (fourth.appliedType))
            return false;

        const auto bytes = static_cast<std::uintptr_t> (numSamples) * sizeof (double);
        const auto gainBytes = static_cast<std::uintptr_t> (numSamples) * sizeof (double);

        for (size_t c = 0; c < numChannels; ++c)
            for (size_t d = 0; d < numChannels; ++d)
                if (Band::overlap (main[c], bytes, out[d], bytes) || Band::overlap (gains[c], gainBytes, main[d], bytes)
                    || Band::overlap (gains[c], gainBytes, out[d], bytes))
                    return false;

        return true;
    }

    static void process (Band& first, Band& second, Band& third, Band& fourth,
                         const double* const* gains, double* const* main, double* const* out,
                         size_t numChannels, int numSamples) noexcept
    {
        const auto l1 = first.jitteredGain.load (std::memory_order_relaxed);
        const auto l2 = second.jitteredGain.load (std::memory_order_relaxed);
        const auto l3 = third.jitteredGain.load (std::memory_order_relaxed);
        const auto l4 = fourth.jitteredGain.load (std::memory_order_relaxed);

        forOutputTypes (first, l1, third, l3, [&] (auto output1, auto output3)
        {
            forOutputTypes (second, l2, fourth, l4, [&] (auto output2, auto output4)
            {
                if (numChannels == 2)
                    runPairStages (first, second, third, fourth, gains, main, out, numSamples, output1, output2, output3, output4);
                else
                    runSingleStages (first, second, third, fourth, gains[0], main[0], out[0], numSamples, output1, output2, output3, output4);
            });
        });

        for (auto* band : { &first, &second, &third, &fourth })
            band->flushTinyStates();
    }

private:
    // The same for two bands of one output type (as outputCase tells them): use (a's stage, b's stage).
    template <typename Use>
    static void forOutputTypes (const Band& a, double la, const Band& b, double lb, Use&& use) noexcept
    {
        switch (Band::outputCase (a.appliedType))
        {
            case Band::lowPassOut:   use (a.outputOf<Band::lowPassOut> (la), b.outputOf<Band::lowPassOut> (lb)); break;
            case Band::highPassOut:  use (a.outputOf<Band::highPassOut> (la), b.outputOf<Band::highPassOut> (lb)); break;
            case Band::lowPassMix:   use (a.outputOf<Band::lowPassMix> (la), b.outputOf<Band::lowPassMix> (lb)); break;
            case Band::highPassMix:  use (a.outputOf<Band::highPassMix> (la), b.outputOf<Band::highPassMix> (lb)); break;
            case Band::bandPassOut:  use (a.outputOf<Band::bandPassOut> (la), b.outputOf<Band::bandPassOut> (lb)); break;
            default:                 use (a.outputOf<Band::bell> (la), b.outputOf<Band::bell> (lb)); break;
        }
    }

    // Four steps over numSamples samples, each stageLag samples behind the one before it: every step
    // takes the samples in order, each after the step before it has, so the results are those of the
    // steps one after the other, while the steps' recursions overlap.
    static constexpr int stageLag = 2;

    template <typename Step0, typename Step1, typename Step2, typename Step3>
    __attribute__ ((always_inline)) static void runStaggered (int numSamples, Step0&& step0, Step1&& step1, Step2&& step2, Step3&& step3) noexcept
    {
        const auto edge = [&] (int i) __attribute__ ((always_inline))
        {
            const auto within = [numSamples] (int j) { return j >= 0 && j < numSamples; };

            if (within (i))                 step0 (i);
            if (within (i - stageLag))      step1 (i - stageLag);
            if (within (i - 2 * stageLag))  step2 (i - 2 * stageLag);
            if (within (i - 3 * stageLag))  step3 (i - 3 * stageLag);
        };

        int i = 0;

        for (; i < std::min (numSamples, 3 * stageLag); ++i)
            edge (i);

        for (; i < numSamples; ++i)
        {
            step0 (i);
            step1 (i - stageLag);
            step2 (i - 2 * stageLag);
            step3 (i - 3 * stageLag);
        }

        for (; i < numSamples + 3 * stageLag; ++i)
            edge (i);
    }

    template <typename Output1, typename Output2, typename Output3, typename Output4>
    static void runPairStages (Band& first, Band& second, Band& third, Band& fourth, const double* const* gains,
                               double* const* main, double* const* out, int numSamples,
                               Output1 output1, Output2 output2, Output3 output3, Output4 output4) noexcept
    {
        const auto stageOf = [] (const Band& band)
        {
            return Band::Stage<DoublePair> { DoublePair::both (band.g), DoublePair::both (band.g + band.R), DoublePair::both (band.h) };
        };

        const auto a = stageOf (first), b = stageOf (second), c = stageOf (third), d = stageOf (fourth);
        auto za1 = DoublePair::of (first.s1[0], first.s1[1]), za2 = DoublePair::of (first.s2[0], first.s2[1]);
        auto zb1 = DoublePair::of (second.s1[0], second.s1[1]), zb2 = DoublePair::of (second.s2[0], second.s2[1]);
        auto zc1 = DoublePair::of (third.s1[0], third.s1[1]), zc2 = DoublePair::of (third.s2[0], third.s2[1]);
        auto zd1 = DoublePair::of (fourth.s1[0], fourth.s1[1]), zd2 = DoublePair::of (fourth.s2[0], fourth.s2[1]);

        auto* const main0 = main[0];
        auto* const main1 = main[1];
        auto* const out0 = out[0];
        auto* const out1 = out[1];
        const auto* const gains0 = gains[0];
        const auto* const gains1 = gains[1];

        // Each step reads its input from memory and stores its output there, as the bands in turn do.
        const auto read = [] (const double* x0, const double* x1, int i) { return DoublePair::of (x0[i], x1[i]); };
        const auto write = [] (double* x0, double* x1, int i, DoublePair y) { x0[i] = y.first(); x1[i] = y.second(); };

        runStaggered (numSamples,
                      [&] (int i) __attribute__ ((always_inline))
                      {
                          DoublePair lp, hp, bp;
                          const auto in = read (main0, main1, i);
                          a.step (in, za1, za2, lp, hp, bp);
                          write (main0, main1, i, output1 (in, lp, hp, bp));
                      },
                      [&] (int i) __attribute__ ((always_inline))
                      {
                          DoublePair lp, hp, bp;
                          const auto in = read (main0, main1, i);
                          b.step (in, zb1, zb2, lp, hp, bp);
                          write (main0, main1, i, output2 (in, lp, hp, bp) * DoublePair::of (gains0[i], gains1[i]));
                      },
                      [&] (int i) __attribute__ ((always_inline))
                      {
                          DoublePair lp, hp, bp;
                          const auto in = read (main0, main1, i);
                          c.step (in, zc1, zc2, lp, hp, bp);
                          write (out0, out1, i, output3 (in, lp, hp, bp));
                      },
                      [&] (int i) __attribute__ ((always_inline))
                      {
                          DoublePair lp, hp, bp;
                          const auto in = read (out0, out1, i);
                          d.step (in, zd1, zd2, lp, hp, bp);
                          write (out0, out1, i, output4 (in, lp, hp, bp));
                      });

        const auto keep = [] (Band& band, DoublePair z1, DoublePair z2)
        {
            band.s1[0] = z1.first();
            band.s1[1] = z1.second();
            band.s2[0] = z2.first();
            band.s2[1] = z2.second();
        };

        keep (first, za1, za2);
        keep (second, zb1, zb2);
        keep (third, zc1, zc2);
        keep (fourth, zd1, zd2);
    }

    template <typename Output1, typename Output2, typename Output3, typename Output4>
    static void runSingleStages (Band& first, Band& second, Band& third, Band& fourth, const double* gains,
                                 double* main, double* out, int numSamples,
                                 Output1 output1, Output2 output2, Output3 output3, Output4 output4) noexcept
    {
        const auto stageOf = [] (const Band& band) { return Band::Stage<double> { band.g, band.g + band.R, band.h }; };
        const auto a = stageOf (first), b = stageOf (second), c = stageOf (third), d = stageOf (fourth);
        auto za1 = first.s1[0], za2 = first.s2[0], zb1 = second.s1[0], zb2 = second.s2[0];
        auto zc1 = third.s1[0], zc2 = third.s2[0], zd1 = fourth.s1[0], zd2 = fourth.s2[0];

        runStaggered (numSamples,
                      [&] (int i) __attribute__ ((always_inline))
                      {
                          double lp, hp, bp;
                          const double in = main[i];
                          a.step (in, za1, za2, lp, hp, bp);
                          main[i] = output1 (in, lp, hp, bp);
                      },
                      [&] (int i) __attribute__ ((always_inline))
                      {
                          double lp, hp, bp;
                          const double in = main[i];
                          b.step (in, zb1, zb2, lp, hp, bp);
                          main[i] = output2 (in, lp, hp, bp) * gains[i];
                      },
                      [&] (int i) __attribute__ ((always_inline))
                      {
                          double lp, hp, bp;
                          const double in = main[i];
                          c.step (in, zc1, zc2, lp, hp, bp);
                          out[i] = output3 (in, lp, hp, bp);
                      },
                      [&] (int i) __attribute__ ((always_inline))
                      {
                          double lp, hp, bp;
                          const double in = out[i];
                          d.step (in, zd1, zd2, lp, hp, bp);
                          out[i] = output4 (in, lp, hp, bp);
                      });

        first.s1[0] = za1;
        first.s2[0] = za2;
        second.s1[0] = zb1;
        second.s2[0] = zb2;
        third.s1[0] = zc1;
        third.s2[0] = zc2;
        fourth.s1[0] = zd1;
        fourth.s2[0] = zd2;
    }
};

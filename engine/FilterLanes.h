#pragma once

#include "engine/DoublePair.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

// What the filter passes share: the lanes they compute in (double for one channel, DoublePair for two
// side by side, Quad for four), a glide's coefficients in the targets' layout, and the glide and
// recursion steps and runs. Written once for a lane type, each does exactly the scalar arithmetic of
// MSmoother::next and of the transposed direct form, in the same order.
namespace filterLanes
{
    // The glide's snap: the target where the distance to it is below the limit.
    inline double snapped (double kept, double target, double distance, double limit) noexcept
    {
        return std::abs (distance) < limit ? target : kept;
    }

    inline DoublePair snapped (DoublePair kept, DoublePair target, DoublePair distance, DoublePair limit) noexcept
    {
        return DoublePair::replaceWhereWithin (kept, target, distance, limit);
    }

    constexpr size_t laneCount (double) noexcept            { return 1; }
    constexpr size_t laneCount (DoublePair) noexcept        { return 2; }
    inline double lane (double x, size_t) noexcept          { return x; }
    inline double lane (DoublePair x, size_t i) noexcept    { return i == 0 ? x.first() : x.second(); }

    struct MonoIo
    {
        const double* input;
        double* output;

        double load (int i) const noexcept             { return input[i]; }
        void store (int i, double y) const noexcept    { output[i] = y; }
    };

    struct PairIo
    {
        double* channel0;
        double* channel1;

        DoublePair load (int i) const noexcept             { return DoublePair::of (channel0[i], channel1[i]); }
        void store (int i, DoublePair y) const noexcept    { channel0[i] = y.first(); channel1[i] = y.second(); }
    };

    // Used coefficients in the targets' layout: index j <= Order is b_j, j > Order is a_(j - Order).
    template <size_t Order> inline constexpr size_t numUsed = 2 * Order + 1;
    template <size_t Order, typename Lane> using Coefficients = std::array<Lane, numUsed<Order>>;

    // The smoother slot that follows used coefficient j: b0..b3 in slots 0-3, a1..a3 in slots 4-6.
    constexpr size_t smootherSlot (size_t j, size_t order) noexcept   { return j <= order ? j : 3 + (j - order); }

    template <size_t Order, typename Lane>
    struct Glide
    {
        Coefficients<Order, Lane> value, target, factor, limit;
    };

    template <size_t Order, typename Lane, typename Io>
    inline void filterStep (const Coefficients<Order, Lane>& c, std::array<Lane, Order>& s, const Io& io, int i) noexcept
    {
        const auto x = io.load (i);
        const auto y = c[0] * x + s[0];

        for (size_t k = 1; k < Order; ++k)
            s[k - 1] = c[k] * x - c[Order + k] * y + s[k];

        s[Order - 1] = c[Order] * x - c[2 * Order] * y;
        io.store (i, y);
    }

    template <size_t Order, typename Lane, typename Io>
    void runFixed (const Coefficients<Order, Lane>& c, std::array<Lane, Order>& state, const Io& io, int numSamples) noexcept
    {
        auto s = state;

        for (int i = 0; i < numSamples; ++i)
            filterStep<Order> (c, s, io, i);

        state = s;
    }

    // Per sample every used coefficient takes one glide step, then one recursion step runs with the
    // glided values. Without the snap test when the caller has shown that no step can snap.
    template <size_t Order, bool MaySnap, typename Lane, typename Io>
    void runGliding (Glide<Order, Lane>& glide, std::array<Lane, Order>& state, const Io& io, int begin, int end) noexcept
    {
        auto v = glide.value;
        const auto t = glide.target;
        const auto k = glide.factor;
        const auto limit = glide.limit;
        auto s = state;

        for (int i = begin; i < end; ++i)
        {
            for (size_t j = 0; j < numUsed<Order>; ++j)
            {
                v[j] = v[j] + (t[j] - v[j]) * k[j];

                if constexpr (MaySnap)
                    v[j] = snapped (v[j], t[j], t[j] - v[j], limit[j]);
            }

            filterStep<Order> (v, s, io, i);
        }

        glide.value = v;
        state = s;
    }

    // True when none of the next numSteps glide steps can end within the snap distance of its target,
    // so that leaving out the snap test changes nothing. A value exactly on a target that is not -0
    // stays there bit for bit either way. Otherwise the distance d shrinks by at most (1 - k) per step
    // plus rounding: |d_n| >= |d_0| (1 - k)^n - n 8u (|v| + |t| + |d_0|), u = 2^-53, and
    // (1 - k)^n >= 1 - n k. The bound is taken with far wider margins than the rounding needs.
    template <size_t Order, typename Lane>
    bool cannotSnapWithin (const Glide<Order, Lane>& glide, int numSteps) noexcept
    {
        const auto n = static_cast<double> (numSteps);
        constexpr auto eps = std::numeric_limits<double>::epsilon();

        for (size_t j = 0; j < numUsed<Order>; ++j)
        {
            for (size_t l = 0; l < laneCount (glide.value[j]); ++l)
            {
                const auto v = lane (glide.value[j], l);
                const auto t = lane (glide.target[j], l);

                if (v == t && (t != 0.0 || ! std::signbit (t)))
                    continue;

                const auto d = std::abs (t - v);
                const auto shrink = 1.0 - n * lane (glide.factor[j], l);
                const auto rounding = n * 16.0 * eps * (std::abs (v) + std::abs (t) + d);

                if (! (shrink > 0.0 && (d * shrink - rounding) * (1.0 - 1.0e-9) >= lane (glide.limit[j], l) * (1.0 + 1.0e-9)))
                    return false;
            }
        }

        return true;
    }

    template <size_t Order, typename Lane, typename Io>
    void runGlide (Glide<Order, Lane>& glide, std::array<Lane, Order>& state, const Io& io, int numSamples) noexcept
    {
        // Short stretches, so that a snap late in a long block costs the test only near it.
        constexpr int stretch = 256;

        for (int start = 0; start < numSamples; start += stretch)
        {
            const int end = std::min (numSamples, start + stretch);

            if (cannotSnapWithin (glide, end - start))
                runGliding<Order, false> (glide, state, io, start, end);
            else
                runGliding<Order, true> (glide, state, io, start, end);
        }
    }

    // One sample through Count second-order recursions in a chain, each fed by the one before; the
    // per-filter arithmetic is filterStep's.
    template <size_t Count, typename Lane>
    inline Lane seriesStep (const std::array<Coefficients<2, Lane>, Count>& c, std::array<std::array<Lane, 2>, Count>& s,
                            Lane x) noexcept
    {
        for (size_t n = 0; n < Count; ++n)
        {
            const auto y = c[n][0] * x + s[n][0];
            s[n][0] = c[n][1] * x - c[n][3] * y + s[n][1];
            s[n][1] = c[n][2] * x - c[n][4] * y;
            x = y;
        }

        return x;
    }

    // Whether two runs of numSamples doubles overlap.
    inline bool sharesMemory (const double* a, const double* b, int numSamples) noexcept
    {
        const auto x = reinterpret_cast<std::uintptr_t> (a);
        const auto y = reinterpret_cast<std::uintptr_t> (b);
        const auto bytes = static_cast<std::uintptr_t> (std::max (numSamples, 0)) * sizeof (double);
        return x < y + bytes && y < x + bytes;
    }

   #if defined (__GNUC__)
    // Four doubles side by side (two pairs): one register where the code is built for AVX2, two SSE2
    // registers otherwise. Element-wise IEEE operations either way, so both builds give the bits of the
    // pairs. A Quad is never passed by value, whose ABI differs between the two builds.
    typedef double Quad __attribute__ ((vector_size (32)));
    typedef std::int64_t QuadBits __attribute__ ((vector_size (32)));

    inline void join (Quad& q, DoublePair low, DoublePair high) noexcept   { q = __builtin_shufflevector (low.v, high.v, 0, 1, 2, 3); }
    inline DoublePair lowHalf (const Quad& q) noexcept                      { return { __builtin_shufflevector (q, q, 0, 1) }; }
    inline DoublePair highHalf (const Quad& q) noexcept                     { return { __builtin_shufflevector (q, q, 2, 3) }; }

    // One tick of a pipeline whose level k works on sample i - Lag k, at the block's edges where some levels
    // have no sample: each level that has one takes its input (the block's sample at level 0, else what the
    // level before gave Lag ticks earlier), and the last level writes the block back. step (k, n, x) is level
    // k's output for sample n.
    template <size_t Lag, size_t NumLevels, typename Step>
    __attribute__ ((always_inline)) inline void pipelineEdgeTick (std::array<std::array<DoublePair, NumLevels>, Lag>& pipes, int i,
                                                                  int numSamples, double* samples0, double* samples1, Step&& step) noexcept
    {
        constexpr int last = static_cast<int> (NumLevels - 1);
        constexpr int lag = static_cast<int> (Lag);
        auto& pipe = pipes[static_cast<size_t> (i % lag)];

        for (int k = last; k >= 0; --k)
        {
            const int n = i - lag * k;

            if (n < 0 || n >= numSamples)
                continue;

            const auto x = k == 0 ? DoublePair::of (samples0[n], samples1[n]) : pipe[static_cast<size_t> (k - 1)];
            const auto y = step (k, n, x);
            pipe[static_cast<size_t> (k)] = y;

            if (k == last)
            {
                samples0[n] = y.first();
                samples1[n] = y.second();
            }
        }
    }
   #endif
}

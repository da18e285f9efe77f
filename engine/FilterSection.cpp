/*
 * Runs IIR filters over one or two channels, with coefficients that glide per sample toward new
 * targets, and fuses several filters into one pass over a block where it can. Setters store
 * settings and raise a flag; the processing side then designs coefficients and hands them to the
 * filters as targets. A block goes through startBlock, a loop on local copies of coefficients and
 * state, the storing of both, and finishBlock, in that order. The fused passes return false before
 * changing samples or filter state when their conditions fail, and the filters then have to be run
 * separately.
 */
#include "engine/FilterSection.h"

#include "engine/DoublePair.h"
#include "engine/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

//==============================================================================
SmoothedIIRFilter::SmoothedIIRFilter() noexcept
{
    targets[0] = 1.0;   // first-order pass-through {1, 0, 0}
    smoothers[0].setValue (1.0);
}

// Puts the smoothers on the pass-through coefficients (b0 at 1, the rest at 0) and clears the
// state, while the targets stay as they are. The next block of a smoothed order therefore glides
// from an unfiltered signal to those targets, which is why settled is dropped: a filter left
// settled would use its targets at once, with smoothers that no longer match them.
void SmoothedIIRFilter::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    for (auto& smoother : smoothers)
    {
        smoother.prepare (spec);
        smoother.setValue (0.0);
    }

    smoothers[0].setValue (1.0);
    settled = false;
    reset();
}

// Clears the recursion's memory and leaves coefficients, smoothers and the settled flag alone, so
// a filter in the middle of a glide carries on with it from silence.
void SmoothedIIRFilter::reset() noexcept
{
    state.fill (0.0);
}

// Takes the layout b0..bN, a0..aN, so count is twice the order plus 2: even, and at least 4.
// Everything is divided by a0, which is then dropped: {2, 4, 2, 2, 1, 0.5} becomes the five
// targets {1, 2, 1, 0.5, 0.25}. A count out of range, or an a0 that is zero or not finite, leaves
// the present targets in force.
void SmoothedIIRFilter::setTargetCoefficients (const double* raw, size_t count) noexcept
{
    if (count < 4 || count % 2 != 0 || count > 2 * (maxOrder + 1))
        return;

    const auto numB = count / 2;
    const auto a0 = raw[numB];

    if (a0 == 0.0 || ! std::isfinite (a0))
        return;

    std::array<double, maxCoefficients> normalised {};
    size_t n = 0;

    for (size_t i = 0; i < numB; ++i)
        normalised[n++] = raw[i] / a0;

    for (size_t i = numB + 1; i < count; ++i)
        normalised[n++] = raw[i] / a0;

    setNormalisedTargets (normalised.data(), n);
}

// Takes b0..bN, a1..aN, an odd count of 2 x order + 1. All values are checked before the first is
// copied, so a design with a NaN or an infinity is refused whole and the filter keeps running on
// its present targets instead of on a mixture of two designs.
void SmoothedIIRFilter::setNormalisedTargets (const double* coefficients, size_t count) noexcept
{
    if (count < 3 || count % 2 == 0 || count > maxCoefficients)
        return;

    for (size_t i = 0; i < count; ++i)
        if (! std::isfinite (coefficients[i]))
            return;

    // The same targets again leave a settled filter settled: its glide steps would return them unchanged.
    if (count == numTargets && std::memcmp (coefficients, targets.data(), count * sizeof (double)) == 0)
        return;

    // The smoothers are not touched: they keep the values they had, and that is where the glide to
    // the new targets begins. The comparison above works on bits, so a target changing from +0 to
    // -0 counts as new.
    std::copy (coefficients, coefficients + count, targets.begin());
    numTargets = count;
    settled = false;
}

namespace
{
    // The glide and the recursion below are written once for a lane type: double for one channel,
    // DoublePair for two channels side by side. Both do exactly the scalar arithmetic of
    // MSmoother::next and of the transposed direct form, in the same order.
    double snapped (double kept, double target, double distance, double limit) noexcept
    {
        // A distance exactly at the limit does not snap, and neither does a NaN, which fails the
        // comparison. With a limit of 0.25 and a target of 1, a value of 0.875 becomes 1 while
        // 0.75 stays.
        return std::abs (distance) < limit ? target : kept;
    }

    DoublePair snapped (DoublePair kept, DoublePair target, DoublePair distance, DoublePair limit) noexcept
    {
        return DoublePair::replaceWhereWithin (kept, target, distance, limit);
    }

    constexpr size_t laneCount (double) noexcept       { return 1; }
    constexpr size_t laneCount (DoublePair) noexcept   { return 2; }
    double lane (double x, size_t) noexcept            { return x; }
    double lane (DoublePair x, size_t i) noexcept      { return i == 0 ? x.first() : x.second(); }

    // Input and output may be the same array: sample i is loaded before position i is written and
    // is not read again.
    struct MonoIo
    {
        const double* input;
        double* output;

        double load (int i) const noexcept             { return input[i]; }
        void store (int i, double y) const noexcept    { output[i] = y; }
    };

    // Two channels processed in place. load reads both samples before store writes either, but the
    // arrays must not overlap: if channel1 began one sample after channel0, storing channel1[i]
    // would overwrite channel0[i + 1] before it was read.
    struct PairIo
    {
        double* channel0;
        double* channel1;

        DoublePair load (int i) const noexcept             { return DoublePair::of (channel0[i], channel1[i]); }
        void store (int i, DoublePair y) const noexcept    { channel0[i] = y.first(); channel1[i] = y.second(); }
    };

    // Used coefficients in the targets' layout: index j <= Order is b_j, j > Order is a_(j - Order).
    template <size_t Order> constexpr size_t numUsed = 2 * Order + 1;
    // For order 2 the array holds b0, b1, b2, a1, a2 at indices 0 to 4, which is why the
    // second-order loops below read a1 at index 3 and a2 at index 4. a0 is taken as 1 and has no
    // entry.
    template <size_t Order, typename Lane> using Coefficients = std::array<Lane, numUsed<Order>>;

    // The smoother slot that follows used coefficient j: b0..b3 in slots 0-3, a1..a3 in slots 4-6.
    constexpr size_t smootherSlot (size_t j, size_t order) noexcept   { return j <= order ? j : 3 + (j - order); }

    // Working copy of a filter's smoothers for one block, with one entry per used coefficient. The
    // loops change value alone; target, factor and limit stay fixed for the block, and the caller
    // writes value back to the smoothers afterwards. With two lanes the channels have targets and
    // factors of their own, so they may glide to different settings.
    template <size_t Order, typename Lane>
    struct Glide
    {
        Coefficients<Order, Lane> value, target, factor, limit;
    };

    // One sample through the transposed direct form II. The output takes the front delay s[0];
    // then the delays are rebuilt front to back from the one behind them, so that s[k] is read
    // before it is overwritten. The last delay has none behind it. With c = {1, 0, 0, -0.5, 0}, an
    // input of 1 gives 1 and leaves s[0] at 0.5, so a following 0 gives 0.5.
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
        // The state is worked on in a local copy and written back once after the loop. Sample
        // stores go through double pointers that might alias the caller's array, and a local
        // spares a reload of the state after each of them.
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
                // Moves a fixed share of the remaining distance: from 0 to a target of 1 with k =
                // 0.5 the values are 0.5, 0.75, 0.875. The step alone need not land on the target,
                // so the snap ends the glide; with a limit of 0.2 the third value, 0.125 away,
                // becomes 1 and further steps return it unchanged.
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

                // A target of -0 is excluded because a step does not keep it: -0 plus a step of +0
                // is +0, and it takes the snap to restore the sign bit. Its distance of zero then
                // fails the test further down whenever the limit is above zero, so the loop with
                // the snap is taken.
                if (v == t && (t != 0.0 || ! std::signbit (t)))
                    continue;

                const auto d = std::abs (t - v);
                const auto shrink = 1.0 - n * lane (glide.factor[j], l);
                const auto rounding = n * 16.0 * eps * (std::abs (v) + std::abs (t) + d);

                // With n = 256 and k = 0.001, shrink is 0.744, so a distance of 0.5 is still about
                // 0.372 or more after the stretch, far outside a limit of 1e-6. With k = 0.01
                // shrink is -1.56 and the bound says nothing, so the answer is false. The
                // condition is negated as a whole so that a NaN also gives false.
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

        // A block of 600 runs as 0-256, 256-512 and 512-600. The bound in cannotSnapWithin falls
        // linearly with the number of steps, so a long block would defeat it: with k = 0.002, 1024
        // steps make the factor negative, while 256 leave 0.488. Values and state pass from one
        // stretch to the next through glide and state.
        for (int start = 0; start < numSamples; start += stretch)
        {
            const int end = std::min (numSamples, start + stretch);

            if (cannotSnapWithin (glide, end - start))
                runGliding<Order, false> (glide, state, io, start, end);
            else
                runGliding<Order, true> (glide, state, io, start, end);
        }
    }
}

namespace
{
    // One sample through Count second-order recursions in a chain, each fed by the one before; the
    // per-filter arithmetic is filterStep's.
    template <size_t Count, typename Lane>
    inline Lane seriesStep (const std::array<Coefficients<2, Lane>, Count>& c, std::array<std::array<Lane, 2>, Count>& s,
                            Lane x) noexcept
    {
        // x is reused as the running signal: the output of filter n becomes the input of filter n
        // + 1 for the same sample, so the array order is the order of the chain.
        for (size_t n = 0; n < Count; ++n)
        {
            const auto y = c[n][0] * x + s[n][0];
            s[n][0] = c[n][1] * x - c[n][3] * y + s[n][1];
            s[n][1] = c[n][2] * x - c[n][4] * y;
            x = y;
        }

        return x;
    }

    // Count second-order recursions in a chain, each fed by the one before within the same sample.
    template <size_t Count, typename Lane, typename Io>
    void runSeries (const std::array<Coefficients<2, Lane>, Count>& c, std::array<std::array<Lane, 2>, Count>& state,
                    const Io& io, int numSamples) noexcept
    {
        // Taking the whole chain per sample makes one pass over the block instead of Count passes.
        // The results are the same, since a filter's output for sample i depends on its input up
        // to i and on nothing later.
        auto s = state;

        for (int i = 0; i < numSamples; ++i)
        {
            io.store (i, seriesStep (c, s, io.load (i)));
        }

        state = s;
    }

    // The same chain where some filters glide: per sample each gliding filter's coefficients take their
    // glide step (runGliding's, with the snap test where maySnap says a step can snap) before its
    // recursion step. A filter that does not glide keeps the values it has, its targets.
    template <size_t Count, typename Lane, typename Io>
    void runSeriesGliding (std::array<Glide<2, Lane>, Count>& glides, const std::array<bool, Count>& gliding,
                           const std::array<bool, Count>& maySnap, std::array<std::array<Lane, 2>, Count>& state,
                           const Io& io, int begin, int end) noexcept
    {
        auto g = glides;
        auto s = state;

        for (int i = begin; i < end; ++i)
        {
            auto x = io.load (i);

            for (size_t n = 0; n < Count; ++n)
            {
                auto& v = g[n].value;
                const auto& t = g[n].target;

                // gliding and maySnap are run-time flags here, one per filter, so a mixture of
                // settled and gliding filters needs no separate instantiation. A filter without
                // the flag has had its targets loaded into value, and skipping the step leaves
                // them there.
                if (gliding[n])
                {
                    for (size_t j = 0; j < numUsed<2>; ++j)
                    {
                        v[j] = v[j] + (t[j] - v[j]) * g[n].factor[j];

                        if (maySnap[n])
                            v[j] = snapped (v[j], t[j], t[j] - v[j], g[n].limit[j]);
                    }
                }

                // The recursion uses the coefficients just glided for this very sample, as in
                // runGliding; stepping after the recursion would delay the glide by one sample and
                // change the output.
                const auto y = v[0] * x + s[n][0];
                s[n][0] = v[1] * x - v[3] * y + s[n][1];
                s[n][1] = v[2] * x - v[4] * y;
                x = y;
            }

            io.store (i, x);
        }

        glides = g;
        state = s;
    }

    template <size_t Count, typename Lane, typename Io>
    void runSeriesGlide (std::array<Glide<2, Lane>, Count>& glides, const std::array<bool, Count>& gliding,
                         std::array<std::array<Lane, 2>, Count>& state, const Io& io, int numSamples) noexcept
    {
        // Short stretches, as in runGlide.
        constexpr int stretch = 256;

        for (int start = 0; start < numSamples; start += stretch)
        {
            const int end = std::min (numSamples, start + stretch);
            std::array<bool, Count> maySnap {};

            // Worked out afresh for each stretch and filter, so one coefficient close to its
            // target costs the test in its own filter and not in the others.
            for (size_t n = 0; n < Count; ++n)
                maySnap[n] = gliding[n] && ! cannotSnapWithin (glides[n], end - start);

            runSeriesGliding<Count> (glides, gliding, maySnap, state, io, start, end);
        }
    }

    bool sharesMemory (const double* a, const double* b, int numSamples) noexcept
    {
        // Half-open byte ranges are compared as integers, because the order of pointers into
        // unrelated arrays is unspecified. Arrays that merely touch do not overlap: 8 samples
        // starting at byte 1000 end at 1064, so a second array starting at 1064 gives false. A
        // negative count is taken as 0, an empty range, and gives false as well.
        const auto x = reinterpret_cast<std::uintptr_t> (a);
        const auto y = reinterpret_cast<std::uintptr_t> (b);
        const auto bytes = static_cast<std::uintptr_t> (std::max (numSamples, 0)) * sizeof (double);
        return x < y + bytes && y < x + bytes;
    }

    // One filter's glide as processOrder and processPairOrder set it up: a settled filter glides from
    // its targets, where every step returns them unchanged.
    void loadGlide (Glide<2, double>& glide, const double* targets, const MSmoother* smoothers, bool settled) noexcept
    {
        // Reads through smootherSlot because the smoothers keep a1 and a2 in slots 4 and 5, behind
        // room for b3, whereas the targets of a second-order filter have them at 3 and 4.
        for (size_t j = 0; j < numUsed<2>; ++j)
        {
            const auto& m = smoothers[smootherSlot (j, 2)];
            glide.value[j] = settled ? targets[j] : m.getValue();
            glide.target[j] = targets[j];
            glide.factor[j] = m.getFactor();
            glide.limit[j] = m.getSnapDistance();
        }
    }
}

// Runs a chain of second-order filters over one or two channels in place; a null samples1 means
// mono, and channel1Filters is then left unread. True means the block is done. False means nothing
// was changed and the filters have to be run one by one. Gliding filters are accepted:
// processSeriesOf picks the loop that moves their coefficients.
bool SmoothedIIRFilter::processSeries (SmoothedIIRFilter* const* channel0Filters, SmoothedIIRFilter* const* channel1Filters,
                                       size_t count, double* samples0, double* samples1, int numSamples) noexcept
{
    const bool pair = samples1 != nullptr;

    // A chain of fewer than two filters has nothing to fuse, and more than maxSeries would not fit
    // the fixed arrays. Overlapping channels are refused because writing one would alter samples
    // the other has still to read.
    if (count < 2 || count > maxSeries || numSamples <= 0 || (pair && sharesMemory (samples0, samples1, numSamples)))
        return false;

    std::array<const SmoothedIIRFilter*, 2 * maxSeries> seen {};
    size_t numSeen = 0;

    for (size_t n = 0; n < count; ++n)
        for (auto* f : { channel0Filters[n], pair ? channel1Filters[n] : nullptr })
        {
            if (f == nullptr)
                continue;

            // A filter twice would need its own output within the same sample.
            if (f->getOrder() != 2 || std::find (seen.begin(), seen.begin() + numSeen, f) != seen.begin() + numSeen)
                return false;

            seen[numSeen++] = f;
        }

    // A filter that passes its block unchanged splits the chain: it runs on its own, where its check and
    // scan decide, and the filters around it run as shorter chains, each in its turn as before.
    std::array<bool, maxSeries> passing {};
    bool anyPassing = false;

    for (size_t n = 0; n < count; ++n)
    {
        // For a pair both channels of the stage have to rest on an identity; if one does not, the
        // stage stays in the chain, as the two share the lanes of one pair.
        passing[n] = channel0Filters[n]->restsOnIdentity() && (! pair || channel1Filters[n]->restsOnIdentity());
        anyPassing = anyPassing || passing[n];
    }

    if (anyPassing)
    {
        // With four stages of which the third is passing, the loop runs stages 0 and 1 as a chain,
        // then stage 2 alone, then stage 3 alone. A passing stage ends at n + 1 because the inner
        // loop does not start for it. The nested call gets a shorter chain without passing stages
        // and otherwise the same arguments, so it neither refuses nor splits again.
        for (size_t n = 0; n < count;)
        {
            size_t end = n + 1;

            while (! passing[n] && end < count && ! passing[end])
                ++end;

            if (end - n >= 2)
                processSeries (channel0Filters + n, pair ? channel1Filters + n : nullptr, end - n, samples0, samples1, numSamples);
            else if (pair)
                processPair (*channel0Filters[n], *channel1Filters[n], samples0, samples1, numSamples);
            else
                channel0Filters[n]->process (samples0, samples0, numSamples);

            n = end;
        }

        return true;
    }

    // Turns the run-time count into a template argument, so the loops over the stages have a fixed
    // length that the compiler can unroll.
    switch (count)
    {
        case 2:  processSeriesOf<2> (channel0Filters, channel1Filters, samples0, samples1, numSamples); break;
        case 3:  processSeriesOf<3> (channel0Filters, channel1Filters, samples0, samples1, numSamples); break;
        case 4:  processSeriesOf<4> (channel0Filters, channel1Filters, samples0, samples1, numSamples); break;
        default: break;
    }

    return true;
}

#if defined (__GNUC__)
namespace
{
    W37_VECTOR_CLONES void runStereoSeries (size_t count, bool glides, bool maySnap, Glide<2, DoublePair>* g, std::array<DoublePair, 2>* s,
                                            double* samples0, double* samples1, int numSamples) noexcept;
}
#endif

// Loads Count filters into lane arrays, runs the loop that fits and stores the results. Four cases
// arise from mono or stereo and settled or gliding; with vector extensions the stereo ones go to
// the pipelined runStereoSeries. If one stage glides, the whole chain takes the gliding route, in
// which settled stages are held on their targets.
template <size_t Count>
void SmoothedIIRFilter::processSeriesOf (SmoothedIIRFilter* const* channel0Filters, SmoothedIIRFilter* const* channel1Filters,
                                         double* samples0, double* samples1, int numSamples) noexcept
{
    const bool pair = samples1 != nullptr;
    std::array<bool, Count> gliding {};
    bool anyGliding = false;

    for (size_t n = 0; n < Count; ++n)
    {
        // Has to precede the reading of state below: a filter whose order has changed since its
        // last block gets its delays cleared here.
        channel0Filters[n]->startBlock();

        if (pair)
            channel1Filters[n]->startBlock();

        gliding[n] = ! channel0Filters[n]->settled || (pair && ! channel1Filters[n]->settled);
        anyGliding = anyGliding || gliding[n];
    }

    if (! pair)
    {
        std::array<std::array<double, 2>, Count> s;

        for (size_t n = 0; n < Count; ++n)
            s[n] = { channel0Filters[n]->state[0], channel0Filters[n]->state[1] };

        if (! anyGliding)
        {
            std::array<Coefficients<2, double>, Count> c;

            for (size_t n = 0; n < Count; ++n)
                std::copy (channel0Filters[n]->targets.begin(), channel0Filters[n]->targets.begin() + numUsed<2>, c[n].begin());

            runSeries<Count> (c, s, MonoIo { samples0, samples0 }, numSamples);
        }
        else
        {
            std::array<Glide<2, double>, Count> glides;

            for (size_t n = 0; n < Count; ++n)
            {
                const auto& f = *channel0Filters[n];
                loadGlide (glides[n], f.targets.data(), f.smoothers.data(), f.settled);
            }

            runSeriesGlide<Count> (glides, gliding, s, MonoIo { samples0, samples0 }, numSamples);

            // Settled filters are passed over, so their smoothers keep the values that made them
            // settled. For the others the value after the last sample is stored, and the next
            // block's glide continues from it.
            for (size_t n = 0; n < Count; ++n)
                if (! channel0Filters[n]->settled)
                    for (size_t j = 0; j < numUsed<2>; ++j)
                        channel0Filters[n]->smoothers[smootherSlot (j, 2)].setValue (glides[n].value[j]);
        }

        for (size_t n = 0; n < Count; ++n)
            std::copy (s[n].begin(), s[n].end(), channel0Filters[n]->state.begin());
    }
    else
    {
        std::array<std::array<DoublePair, 2>, Count> s;

        for (size_t n = 0; n < Count; ++n)
            for (size_t k = 0; k < 2; ++k)
                s[n][k] = DoublePair::of (channel0Filters[n]->state[k], channel1Filters[n]->state[k]);

        if (! anyGliding)
        {
           #if defined (__GNUC__)
            // value alone is filled in: with glides false no step uses target, factor or limit.
            // runStereoSeries still copies them, and the empty braces make those copies zeros.
            std::array<Glide<2, DoublePair>, Count> glides {};

            for (size_t n = 0; n < Count; ++n)
                for (size_t j = 0; j < numUsed<2>; ++j)
                    glides[n].value[j] = DoublePair::of (channel0Filters[n]->targets[j], channel1Filters[n]->targets[j]);

            runStereoSeries (Count, false, false, glides.data(), s.data(), samples0, samples1, numSamples);
           #else
            std::array<Coefficients<2, DoublePair>, Count> c;

            for (size_t n = 0; n < Count; ++n)
                for (size_t j = 0; j < numUsed<2>; ++j)
                    c[n][j] = DoublePair::of (channel0Filters[n]->targets[j], channel1Filters[n]->targets[j]);

            runSeries<Count> (c, s, PairIo { samples0, samples1 }, numSamples);
           #endif
        }
        else
        {
            std::array<Glide<2, DoublePair>, Count> glides;

            for (size_t n = 0; n < Count; ++n)
            {
                const auto& first = *channel0Filters[n];
                const auto& second = *channel1Filters[n];
                // The two channels are first loaded as scalar glides, where the choice between
                // targets and smoother values is made per channel, then zipped lane by lane. A
                // settled channel beside a gliding one thus starts from its targets and stays on
                // them.
                Glide<2, double> g0, g1;
                loadGlide (g0, first.targets.data(), first.smoothers.data(), first.settled);
                loadGlide (g1, second.targets.data(), second.smoothers.data(), second.settled);

                for (size_t j = 0; j < numUsed<2>; ++j)
                {
                    glides[n].value[j] = DoublePair::of (g0.value[j], g1.value[j]);
                    glides[n].target[j] = DoublePair::of (g0.target[j], g1.target[j]);
                    glides[n].factor[j] = DoublePair::of (g0.factor[j], g1.factor[j]);
                    glides[n].limit[j] = DoublePair::of (g0.limit[j], g1.limit[j]);
                }
            }

           #if defined (__GNUC__)
            // One flag for the chain and for the entire block, unlike runSeriesGlide with its
            // stretches: if one coefficient could snap within numSamples steps, all stages run
            // with the test.
            bool maySnap = false;

            for (size_t n = 0; n < Count; ++n)
                maySnap = maySnap || ! cannotSnapWithin (glides[n], numSamples);

            runStereoSeries (Count, true, maySnap, glides.data(), s.data(), samples0, samples1, numSamples);
           #else
            runSeriesGlide<Count> (glides, gliding, s, PairIo { samples0, samples1 }, numSamples);
           #endif

            for (size_t n = 0; n < Count; ++n)
                for (size_t j = 0; j < numUsed<2>; ++j)
                {
                    const auto slot = smootherSlot (j, 2);

                    if (! channel0Filters[n]->settled)
                        channel0Filters[n]->smoothers[slot].setValue (glides[n].value[j].first());

                    if (! channel1Filters[n]->settled)
                        channel1Filters[n]->smoothers[slot].setValue (glides[n].value[j].second());
                }
        }

        for (size_t n = 0; n < Count; ++n)
            for (size_t k = 0; k < 2; ++k)
            {
                channel0Filters[n]->state[k] = s[n][k].first();
                channel1Filters[n]->state[k] = s[n][k].second();
            }
    }

    // Comes after the smoothers and states are stored, because finishBlock compares the smoothers
    // with the targets to decide whether a glide has ended, and flushes tiny values in the stored
    // state.
    for (size_t n = 0; n < Count; ++n)
    {
        channel0Filters[n]->finishBlock();

        if (pair)
            channel1Filters[n]->finishBlock();
    }
}

namespace
{
    // A follower state's round trip through float, per lane.
    DoublePair throughFloat (DoublePair x) noexcept
    {
       #if defined (__GNUC__) && defined (__SSE2__)
        // The follower's state is a float, so the result of a step is rounded to float before the
        // next step uses it. Staying in double would drift away from a detector that stores
        // floats: 0.1, for instance, goes on as 0.10000000149011612.
        return { (DoublePair::Vector) _mm_cvtps_pd (_mm_cvtpd_ps ((__m128d) x.v)) };
       #else
        return DoublePair::of (static_cast<double> (static_cast<float> (x.first())),
                               static_cast<double> (static_cast<float> (x.second())));
       #endif
    }

    // Per lane: ifAbove where a > b, otherwise (an unordered compare included) the other.
    DoublePair whereAbove (DoublePair a, DoublePair b, DoublePair ifAbove, DoublePair otherwise) noexcept
    {
       #if defined (__GNUC__)
        // The comparison gives a lane of all one bits or all zero bits, and that mask picks the
        // bits of one candidate or the other without a branch.
        const auto above = (DoublePair::Bits) (a.v > b.v);
        return { (DoublePair::Vector) ((above & (DoublePair::Bits) ifAbove.v) | (~above & (DoublePair::Bits) otherwise.v)) };
       #else
        return DoublePair::of (a.first() > b.first() ? ifAbove.first() : otherwise.first(),
                               a.second() > b.second() ? ifAbove.second() : otherwise.second());
       #endif
    }

    // Two detectors side by side, one per channel. state has been through float and feeds the next
    // step; last is the same figure at full double precision, kept so that the caller can be given
    // the unrounded level of the final sample.
    struct FollowerLanes
    {
        DoublePair attack, release;
        DoublePair state;   // the float state, widened
        DoublePair last;
    };

    // One stretch of the single pass: per sample the band's glide step (where it glides) and recursion
    // step on main, the key chain's steps, and one follower step on the chain's squared output. Both
    // candidate follower states are worked out, so that the compare is off the recursion's path; the one
    // taken is exactly the one the detector computes.
    template <bool RunBand, bool BandGlides, bool BandMaySnap, size_t Count>
    inline __attribute__ ((always_inline)) void runBesideKeyChain (Glide<2, DoublePair>& band, std::array<DoublePair, 2>& bandState, const PairIo& main,
                            const std::array<Coefficients<2, DoublePair>, Count>& keyCoefficients,
                            std::array<std::array<DoublePair, 2>, Count>& keyState, const PairIo& key,
                            FollowerLanes& followers, int begin, int end) noexcept
    {
        // Band and key chain work on separate signals, main and key, and exchange nothing; sharing
        // the loop lets their recursions overlap in time. With RunBand false main is not touched,
        // and its pointers may then be null. Coefficients and states are local copies, and what
        // changes is stored back after the loop.
        auto v = band.value;
        const auto t = band.target;
        const auto k = band.factor;
        const auto limit = band.limit;
        auto bs = bandState;
        const auto c = keyCoefficients;
        auto ks = keyState;
        const auto attack = followers.attack, release = followers.release;
        auto s = followers.state;
        auto last = followers.last;

        for (int i = begin; i < end; ++i)
        {
            if constexpr (RunBand)
            {
                if constexpr (BandGlides)
                    for (size_t j = 0; j < numUsed<2>; ++j)
                    {
                        v[j] = v[j] + (t[j] - v[j]) * k[j];

                        if constexpr (BandMaySnap)
                            v[j] = snapped (v[j], t[j], t[j] - v[j], limit[j]);
                    }

                filterStep<2> (v, bs, main, i);
            }

            const auto x = seriesStep (c, ks, key.load (i));
            key.store (i, x);

            // Moves s toward the squared key by the factor for its direction. From s = 0 a key of
            // 2 gives squared = 4; with attack 0.5 the result is (0 - 4) x 0.5 + 4 = 2. A key of 0
            // next, with release 0.75, gives (2 - 0) x 0.75 + 0 = 1.5. When both are equal the
            // difference is 0 and the level stays.
            const auto squared = x * x;
            const auto difference = s - squared;
            last = whereAbove (squared, s, difference * attack + squared, difference * release + squared);
            s = throughFloat (last);
        }

        band.value = v;
        bandState = bs;
        keyState = ks;
        followers.state = s;
        followers.last = last;
    }

    template <size_t Count>
    inline __attribute__ ((always_inline)) void runBesideKeyChainGliding (Glide<2, DoublePair>& band, std::array<DoublePair, 2>& bandState, const PairIo& main,
                                   const std::array<Coefficients<2, DoublePair>, Count>& keyCoefficients,
                                   std::array<std::array<DoublePair, 2>, Count>& keyState, const PairIo& key,
                                   FollowerLanes& followers, int numSamples) noexcept
    {
        // Short stretches, as in runGlide.
        constexpr int stretch = 256;

        // Just the band is tested for snaps, because processBesideKeyChain has refused key filters
        // that are not settled.
        for (int start = 0; start < numSamples; start += stretch)
        {
            const int end = std::min (numSamples, start + stretch);

            if (cannotSnapWithin (band, end - start))
                runBesideKeyChain<true, true, false, Count> (band, bandState, main, keyCoefficients, keyState, key, followers, start, end);
            else
                runBesideKeyChain<true, true, true, Count> (band, bandState, main, keyCoefficients, keyState, key, followers, start, end);
        }
    }
}

// Runs a band filter on main and a two-stage filter chain with a squared-level follower on key in
// one stereo pass. The key filters must be settled, while the band may glide or be absent
// (bandFilters null). Returns false before changing state or samples if a condition is not met. On
// success the key samples are replaced by the filtered key, and followers holds the new float
// states and the last unrounded levels.
W37_VECTOR_CLONES bool SmoothedIIRFilter::processBesideKeyChain (SmoothedIIRFilter* const* bandFilters, double* main0, double* main1,
                                               SmoothedIIRFilter* const* keyChannel0Filters, SmoothedIIRFilter* const* keyChannel1Filters,
                                               size_t count, double* key0, double* key1, SquaredFollowers& followers,
                                               int numSamples) noexcept
{
    constexpr size_t Count = 2;
    const bool withBand = bandFilters != nullptr;

    if (count != Count || numSamples <= 0 || key0 == nullptr || key1 == nullptr
        || (withBand && (main0 == nullptr || main1 == nullptr)))
        return false;

    std::array<SmoothedIIRFilter*, 2 + 2 * Count> filters {};
    std::array<double*, 4> channels { key0, key1, main0, main1 };
    size_t numFilters = 0;

    for (size_t n = 0; n < Count; ++n)
        for (auto* f : { keyChannel0Filters[n], keyChannel1Filters[n] })
        {
            // As processSeries: an identity in the chain runs on its own.
            if (f == nullptr || f->getOrder() != 2 || ! f->settled || f->restsOnIdentity())
                return false;

            filters[numFilters++] = f;
        }

    if (withBand)
        for (auto* f : { bandFilters[0], bandFilters[1] })
        {
            if (f == nullptr || f->getOrder() != 2)
                return false;

            filters[numFilters++] = f;
        }

    // With a band there are six filters and 15 pairs. A filter occurring twice would have its
    // state loaded into two places, and the later store would overwrite the earlier one.
    for (size_t n = 0; n < numFilters; ++n)
        for (size_t m = 0; m < n; ++m)
            if (filters[m] == filters[n])
                return false;

    const size_t numChannels = withBand ? 4 : 2;

    for (size_t n = 0; n < numChannels; ++n)
        for (size_t m = 0; m < n; ++m)
            if (sharesMemory (channels[m], channels[n], numSamples))
                return false;

    // The refusals end above, so startBlock, which can clear a state, runs just when the block is
    // going to be processed.
    for (size_t n = 0; n < numFilters; ++n)
        filters[n]->startBlock();

    std::array<Coefficients<2, DoublePair>, Count> keyCoefficients;
    std::array<std::array<DoublePair, 2>, Count> keyState;

    for (size_t n = 0; n < Count; ++n)
    {
        const auto& first = *keyChannel0Filters[n];
        const auto& second = *keyChannel1Filters[n];

        for (size_t j = 0; j < numUsed<2>; ++j)
            keyCoefficients[n][j] = DoublePair::of (first.targets[j], second.targets[j]);

        for (size_t k = 0; k < 2; ++k)
            keyState[n][k] = DoublePair::of (first.state[k], second.state[k]);
    }

    FollowerLanes lanes { DoublePair::of (followers.attack[0], followers.attack[1]),
                          DoublePair::of (followers.release[0], followers.release[1]),
                          DoublePair::of (static_cast<double> (followers.state[0]), static_cast<double> (followers.state[1])),
                          DoublePair::both (0.0) };

    const PairIo keyIo { key0, key1 };
    const PairIo mainIo { main0, main1 };
    Glide<2, DoublePair> glide {};
    std::array<DoublePair, 2> bandState {};

    // As processPairOrder: a band resting on an identity over samples it passes unchanged is left as it is.
    auto* first = withBand ? bandFilters[0] : nullptr;
    auto* second = withBand ? bandFilters[1] : nullptr;
    // The two sample scans stand last in the condition, so they are made just when both channels
    // already qualify on their coefficients. If one channel fails, both run, because they share
    // the lanes.
    const bool runBand = withBand
                         && ! (first->restsOnIdentity() && second->restsOnIdentity()
                               && first->passesUnchanged (main0, numSamples) && second->passesUnchanged (main1, numSamples));
    const bool bandGlides = runBand && ! (first->settled && second->settled);

    if (runBand)
    {
        for (size_t j = 0; j < numUsed<2>; ++j)
        {
            const auto slot = smootherSlot (j, 2);
            const auto& m0 = first->smoothers[slot];
            const auto& m1 = second->smoothers[slot];
            const bool glideFirst = bandGlides && ! first->settled;
            const bool glideSecond = bandGlides && ! second->settled;
            glide.value[j] = DoublePair::of (glideFirst ? m0.getValue() : first->targets[j],
                                             glideSecond ? m1.getValue() : second->targets[j]);
            glide.target[j] = DoublePair::of (first->targets[j], second->targets[j]);
            glide.factor[j] = DoublePair::of (m0.getFactor(), m1.getFactor());
            glide.limit[j] = DoublePair::of (m0.getSnapDistance(), m1.getSnapDistance());
        }

        for (size_t k = 0; k < 2; ++k)
            bandState[k] = DoublePair::of (first->state[k], second->state[k]);
    }

    // Three instantiations: band gliding, band fixed, band left out. The last two take the block
    // whole, as they have no snap test to confine to short stretches.
    if (bandGlides)
        runBesideKeyChainGliding<Count> (glide, bandState, mainIo, keyCoefficients, keyState, keyIo, lanes, numSamples);
    else if (runBand)
        runBesideKeyChain<true, false, false, Count> (glide, bandState, mainIo, keyCoefficients, keyState, keyIo, lanes, 0, numSamples);
    else
        runBesideKeyChain<false, false, false, Count> (glide, bandState, mainIo, keyCoefficients, keyState, keyIo, lanes, 0, numSamples);

    if (runBand)
    {
        for (size_t j = 0; j < numUsed<2>; ++j)
        {
            const auto slot = smootherSlot (j, 2);

            if (bandGlides && ! first->settled)
                first->smoothers[slot].setValue (glide.value[j].first());

            if (bandGlides && ! second->settled)
                second->smoothers[slot].setValue (glide.value[j].second());
        }

        for (size_t k = 0; k < 2; ++k)
        {
            first->state[k] = bandState[k].first();
            second->state[k] = bandState[k].second();
        }
    }

    for (size_t n = 0; n < Count; ++n)
        for (size_t k = 0; k < 2; ++k)
        {
            keyChannel0Filters[n]->state[k] = keyState[n][k].first();
            keyChannel1Filters[n]->state[k] = keyState[n][k].second();
        }

    followers.state = { static_cast<float> (lanes.state.first()), static_cast<float> (lanes.state.second()) };
    followers.last = { lanes.last.first(), lanes.last.second() };

    // Includes a band that was skipped. It was settled with a cleared state, so this changes
    // nothing in it.
    for (size_t n = 0; n < numFilters; ++n)
        filters[n]->finishBlock();

    return true;
}

namespace
{
   #if defined (__GNUC__)
    // Four lanes side by side: lanes 0 and 1 hold the first unit's two channels, lanes 2 and 3 the
    // second's. Element-wise IEEE operations and selects only, so each lane gives what its scalar code
    // gives. Only ever used inside one function, never passed by value.
    typedef double Quad __attribute__ ((vector_size (32)));
    typedef std::int64_t QuadBits __attribute__ ((vector_size (32)));
    typedef float QuadFloats __attribute__ ((vector_size (16)));

    // The four-lane counterpart of Glide for second-order filters. Targets, factors and limits are
    // held per lane, so the two units and their channels can glide at different speeds.
    struct QuadGlide
    {
        Coefficients<2, Quad> value, target, factor, limit;
    };

    // Everything the pass carries from one sample to the next.
    struct KeyedBandLanes
    {
        QuadGlide band;   // value: the band coefficients in use
        std::array<Quad, 2> bandState;
        std::array<QuadGlide, 2> key;     // value: the key filters' coefficients in use
        std::array<std::array<Quad, 2>, 2> keyState;
        Quad attack, release, state, last;
        Quad carry;       // lanes 0 and 1: the first unit's latest band output
    };

    // The first unit's lanes of a where keepFirst, else the second unit's, and the other lanes of b.
    inline void keepLanes (KeyedBandLanes& now, const KeyedBandLanes& before, bool keepFirst) noexcept
    {
        // The lanes of keep are -1 or 0, so keep != 0 is a per-lane select. With keepFirst the
        // mask is {-1, -1, 0, 0}: lanes 0 and 1 keep what the iteration computed, and lanes 2 and
        // 3 go back to before.
        const auto keep = keepFirst ? QuadBits { -1, -1, 0, 0 } : QuadBits { 0, 0, -1, -1 };
        auto restore = [&] (Quad& x, const Quad& old) { x = keep != 0 ? x : old; };

        for (size_t j = 0; j < numUsed<2>; ++j)
        {
            restore (now.band.value[j], before.band.value[j]);

            for (size_t n = 0; n < 2; ++n)
                restore (now.key[n].value[j], before.key[n].value[j]);
        }

        for (size_t m = 0; m < 2; ++m)
        {
            restore (now.bandState[m], before.bandState[m]);

            for (size_t n = 0; n < 2; ++n)
                restore (now.keyState[n][m], before.keyState[n][m]);
        }

        // carry is not put back: after the first iteration it holds the band output that the
        // second unit takes as its input in the next one. Attack, release, targets, factors and
        // limits are not changed by an iteration and need no restoring.
        restore (now.state, before.state);
        restore (now.last, before.last);
    }

    // cannotSnapWithin for the four lanes.
    inline bool cannotSnapWithin (const QuadGlide& glide, int numSteps) noexcept
    {
        // Splits the lanes into 0-1 and 2-3 and uses the pair version on both, so the margins and
        // the treatment of -0 are the same.
        for (size_t h = 0; h < 4; h += 2)
        {
            Glide<2, DoublePair> pair;

            for (size_t j = 0; j < numUsed<2>; ++j)
            {
                pair.value[j] = DoublePair::of (glide.value[j][h], glide.value[j][h + 1]);
                pair.target[j] = DoublePair::of (glide.target[j][h], glide.target[j][h + 1]);
                pair.factor[j] = DoublePair::of (glide.factor[j][h], glide.factor[j][h + 1]);
                pair.limit[j] = DoublePair::of (glide.limit[j][h], glide.limit[j][h + 1]);
            }

            if (! cannotSnapWithin (pair, numSteps))
                return false;
        }

        return true;
    }

    enum class PassPart { start, middle, end };

    // Iterations [begin, end) of the pass. Iteration i takes sample i through the first unit (lanes 0 and
    // 1) and sample i - 1 through the second (lanes 2 and 3), whose input is the first unit's band output
    // kept from the iteration before. The start is iteration 0 alone, where the second unit's lanes run on
    // nothing (the caller puts them back); the end is iteration numSamples alone, the same for the first
    // unit's. Per lane the steps are those of runBesideKeyChain: the band's glide step (where it glides)
    // and recursion step, the key chain's steps on the unit's input (each after its glide step, where the
    // key filters glide), and one follower step on the chain's squared output.
    template <bool BandGlides, bool BandMaySnap, bool KeyGlides, bool KeyMaySnap, PassPart Part>
    inline __attribute__ ((always_inline)) void runKeyedBands (KeyedBandLanes& lanes, double* main0, double* main1,
                                                              int begin, int end) noexcept
    {
        auto v = lanes.band.value;
        const auto t = lanes.band.target;
        const auto k = lanes.band.factor;
        const auto limit = lanes.band.limit;
        auto bs = lanes.bandState;
        std::array<Coefficients<2, Quad>, 2> c { lanes.key[0].value, lanes.key[1].value };
        const std::array<Coefficients<2, Quad>, 2> keyTarget { lanes.key[0].target, lanes.key[1].target };
        const std::array<Coefficients<2, Quad>, 2> keyFactor { lanes.key[0].factor, lanes.key[1].factor };
        const std::array<Coefficients<2, Quad>, 2> keyLimit { lanes.key[0].limit, lanes.key[1].limit };
        auto ks = lanes.keyState;
        const auto attack = lanes.attack, release = lanes.release;
        auto s = lanes.state;
        auto last = lanes.last;
        auto carry = lanes.carry;

        for (int i = begin; i < end; ++i)
        {
            // At iteration numSamples there is no sample left to read, so the first unit is fed
            // zeros; what it does with them is undone by keepLanes.
            const Quad input = Part == PassPart::end ? Quad {} : Quad { main0[i], main1[i], 0.0, 0.0 };
            // Indices 4 and 5 address lanes 0 and 1 of carry. At iteration 7, lanes 0 and 1 hold
            // input sample 7, and lanes 2 and 3 the first unit's output for sample 6.
            const Quad x = __builtin_shufflevector (input, carry, 0, 1, 4, 5);

            if constexpr (BandGlides)
                for (size_t j = 0; j < numUsed<2>; ++j)
                {
                    v[j] = v[j] + (t[j] - v[j]) * k[j];

                    if constexpr (BandMaySnap)
                    {
                        // Clearing the sign bit gives the absolute value, so this is snapped() for
                        // four lanes; a NaN magnitude compares false and keeps v.
                        const auto magnitude = (Quad) ((QuadBits) (t[j] - v[j]) & INT64_MAX);
                        v[j] = magnitude < limit[j] ? t[j] : v[j];
                    }
                }

            const auto y = v[0] * x + bs[0];
            bs[0] = v[1] * x - v[3] * y + bs[1];
            bs[1] = v[2] * x - v[4] * y;

            // The key chain listens to the unit's input, before the band filter. key is a local
            // that ends in the follower, so the filtered key is not written to main.
            auto key = x;

            for (size_t n = 0; n < 2; ++n)
            {
                if constexpr (KeyGlides)
                    for (size_t j = 0; j < numUsed<2>; ++j)
                    {
                        auto& w = c[n][j];
                        const auto& target = keyTarget[n][j];
                        w = w + (target - w) * keyFactor[n][j];

                        if constexpr (KeyMaySnap)
                        {
                            const auto magnitude = (Quad) ((QuadBits) (target - w) & INT64_MAX);
                            w = magnitude < keyLimit[n][j] ? target : w;
                        }
                    }

                const auto ky = c[n][0] * key + ks[n][0];
                ks[n][0] = c[n][1] * key - c[n][3] * ky + ks[n][1];
                ks[n][1] = c[n][2] * key - c[n][4] * ky;
                key = ky;
            }

            const auto squared = key * key;
            const auto difference = s - squared;
            last = squared > s ? difference * attack + squared : difference * release + squared;
            const auto rounded = __builtin_convertvector (last, QuadFloats);
            s = Quad { rounded[0], rounded[1], rounded[2], rounded[3] };   // one widening, where a conversion builtin takes two

            // Sample i - 1 was read in the iteration before, so its place can now take the second
            // unit's output. In the first iteration that place would lie in front of the array,
            // and the second unit has not seen a sample yet.
            if constexpr (Part != PassPart::start)
            {
                main0[i - 1] = y[2];
                main1[i - 1] = y[3];
            }

            carry = y;
        }

        lanes.band.value = v;
        lanes.bandState = bs;
        lanes.key[0].value = c[0];
        lanes.key[1].value = c[1];
        lanes.keyState = ks;
        lanes.state = s;
        lanes.last = last;
        lanes.carry = carry;
    }

    // The start and the end, one iteration each, take the snap tests wherever something glides.
    template <PassPart Part>
    inline __attribute__ ((always_inline)) void runKeyedBandsPart (KeyedBandLanes& lanes, double* main0, double* main1, int begin, int end,
                                                                  bool bandGlides, bool bandMaySnap, bool keyGlides, bool keyMaySnap) noexcept
    {
        // Encodes a glide as 0 (none), 1 (no snap possible) or 2 (with the snap test), then reads
        // band and key as a two-digit number in base 3: band 2 with key 1 is case 7. Outside the
        // middle part code 1 cannot occur.
        const int key = ! keyGlides ? 0 : (keyMaySnap || Part != PassPart::middle ? 2 : 1);
        const int band = ! bandGlides ? 0 : (bandMaySnap || Part != PassPart::middle ? 2 : 1);

        // With codes 0 and 2 alone the cases are 0, 2, 6 and 8, so an edge needs four
        // instantiations instead of nine.
        if constexpr (Part != PassPart::middle)
        {
            switch (3 * band + key)
            {
                case 0:  runKeyedBands<false, false, false, false, Part> (lanes, main0, main1, begin, end); break;
                case 2:  runKeyedBands<false, false, true, true, Part> (lanes, main0, main1, begin, end); break;
                case 6:  runKeyedBands<true, true, false, false, Part> (lanes, main0, main1, begin, end); break;
                default: runKeyedBands<true, true, true, true, Part> (lanes, main0, main1, begin, end); break;
            }

            return;
        }

        switch (3 * band + key)
        {
            case 0:  runKeyedBands<false, false, false, false, Part> (lanes, main0, main1, begin, end); break;
            case 1:  runKeyedBands<false, false, true, false, Part> (lanes, main0, main1, begin, end); break;
            case 2:  runKeyedBands<false, false, true, true, Part> (lanes, main0, main1, begin, end); break;
            case 3:  runKeyedBands<true, false, false, false, Part> (lanes, main0, main1, begin, end); break;
            case 4:  runKeyedBands<true, false, true, false, Part> (lanes, main0, main1, begin, end); break;
            case 5:  runKeyedBands<true, false, true, true, Part> (lanes, main0, main1, begin, end); break;
            case 6:  runKeyedBands<true, true, false, false, Part> (lanes, main0, main1, begin, end); break;
            case 7:  runKeyedBands<true, true, true, false, Part> (lanes, main0, main1, begin, end); break;
            default: runKeyedBands<true, true, true, true, Part> (lanes, main0, main1, begin, end); break;
        }
    }
   #endif
}

// Two units in series on one stereo signal, each a band filter with a keyed follower: the second
// unit takes the first one's band output. Running the second one sample behind the first puts both
// into the same four-lane operations. main ends up holding the second unit's output, and both
// followers are updated. Returns false with nothing changed if the filters, the pointers or the
// compiler do not allow the pass.
W37_VECTOR_CLONES bool SmoothedIIRFilter::processKeyedBandsInSeries (const KeyedBand& first, const KeyedBand& second,
                                                                     double* main0, double* main1, int numSamples) noexcept
{
   #if defined (__GNUC__)
    if (numSamples <= 0 || main0 == nullptr || main1 == nullptr || first.followers == nullptr || second.followers == nullptr
        || sharesMemory (main0, main1, numSamples))
        return false;

    const std::array<const KeyedBand*, 2> units { &first, &second };
    std::array<SmoothedIIRFilter*, 12> filters {};
    size_t numFilters = 0;

    for (const auto* unit : units)
    {
        for (const auto& stage : unit->keyChain)
            for (auto* f : stage)
            {
                // As processBesideKeyChain, but gliding key filters are taken too.
                if (f == nullptr || f->getOrder() != 2 || f->restsOnIdentity())
                    return false;

                filters[numFilters++] = f;
            }

        for (auto* f : unit->band)
        {
            if (f == nullptr || f->getOrder() != 2)
                return false;

            filters[numFilters++] = f;
        }
    }

    for (size_t n = 0; n < numFilters; ++n)
        for (size_t m = 0; m < n; ++m)
            if (filters[m] == filters[n])
                return false;

    for (auto* f : filters)
        f->startBlock();

    // Lane l: unit l / 2, channel l % 2.
    auto bandFilter = [&] (size_t l) -> SmoothedIIRFilter& { return *units[l / 2]->band[l % 2]; };
    auto keyFilter = [&] (size_t n, size_t l) -> SmoothedIIRFilter& { return *units[l / 2]->keyChain[n][l % 2]; };
    auto follower = [&] (size_t l) -> SquaredFollowers& { return *units[l / 2]->followers; };

    // One flag for all four bands and one for all eight key filters: a single gliding filter makes
    // its whole group take glide steps.
    bool bandGlides = false, keyGlides = false;

    for (size_t l = 0; l < 4; ++l)
    {
        bandGlides = bandGlides || ! bandFilter (l).settled;
        keyGlides = keyGlides || ! keyFilter (0, l).settled || ! keyFilter (1, l).settled;
    }

    // A filter that glides while another does not: the settled one glides from its targets, where every
    // step returns them unchanged, as in processBesideKeyChain and processSeries.
    auto loadLane = [] (QuadGlide& glide, size_t l, const SmoothedIIRFilter& f, bool glides)
    {
        for (size_t j = 0; j < numUsed<2>; ++j)
        {
            const auto& m = f.smoothers[smootherSlot (j, 2)];
            glide.value[j][l] = glides && ! f.settled ? m.getValue() : f.targets[j];
            glide.target[j][l] = f.targets[j];
            glide.factor[j][l] = m.getFactor();
            glide.limit[j][l] = m.getSnapDistance();
        }
    };

    KeyedBandLanes lanes {};

    for (size_t l = 0; l < 4; ++l)
    {
        const auto& band = bandFilter (l);
        loadLane (lanes.band, l, band, bandGlides);

        for (size_t m = 0; m < 2; ++m)
            lanes.bandState[m][l] = band.state[m];

        for (size_t n = 0; n < 2; ++n)
        {
            const auto& f = keyFilter (n, l);
            loadLane (lanes.key[n], l, f, keyGlides);

            for (size_t m = 0; m < 2; ++m)
                lanes.keyState[n][m][l] = f.state[m];
        }

        lanes.attack[l] = follower (l).attack[l % 2];
        lanes.release[l] = follower (l).release[l % 2];
        lanes.state[l] = static_cast<double> (follower (l).state[l % 2]);
    }

    // The snapshot lets iteration 0 run all four lanes although the second unit has no sample yet.
    // With three samples, iteration 0 gives unit 1 sample 0; iterations 1 and 2 give it samples 1
    // and 2 while unit 2 takes samples 0 and 1; iteration 3 gives unit 2 sample 2.
    auto before = lanes;

    runKeyedBandsPart<PassPart::start> (lanes, main0, main1, 0, 1, bandGlides, true, keyGlides, true);
    keepLanes (lanes, before, true);

    // Short stretches, as in runGlide.
    constexpr int stretch = 256;

    // Starts at 1 because iteration 0 is done; for a block of one sample this loop is empty and
    // the end follows directly. The bounds are computed from lanes as the previous stretch left
    // them.
    for (int start = 1; start < numSamples; start += stretch)
    {
        const int end = std::min (numSamples, start + stretch);
        const bool bandMaySnap = bandGlides && ! cannotSnapWithin (lanes.band, end - start);
        const bool keyMaySnap = keyGlides && ! (cannotSnapWithin (lanes.key[0], end - start) && cannotSnapWithin (lanes.key[1], end - start));
        runKeyedBandsPart<PassPart::middle> (lanes, main0, main1, start, end, bandGlides, bandMaySnap, keyGlides, keyMaySnap);
    }

    // A new snapshot, since the first unit has now taken all its samples: its coefficients, delays
    // and followers must stay as they are while the second unit takes the last one.
    before = lanes;
    runKeyedBandsPart<PassPart::end> (lanes, main0, main1, numSamples, numSamples + 1, bandGlides, true, keyGlides, true);
    keepLanes (lanes, before, false);

    for (size_t l = 0; l < 4; ++l)
    {
        auto& band = bandFilter (l);

        if (bandGlides && ! band.settled)
            for (size_t j = 0; j < numUsed<2>; ++j)
                band.smoothers[smootherSlot (j, 2)].setValue (lanes.band.value[j][l]);

        for (size_t n = 0; n < 2; ++n)
            if (keyGlides && ! keyFilter (n, l).settled)
                for (size_t j = 0; j < numUsed<2>; ++j)
                    keyFilter (n, l).smoothers[smootherSlot (j, 2)].setValue (lanes.key[n].value[j][l]);

        for (size_t m = 0; m < 2; ++m)
            band.state[m] = lanes.bandState[m][l];

        for (size_t n = 0; n < 2; ++n)
            for (size_t m = 0; m < 2; ++m)
                keyFilter (n, l).state[m] = lanes.keyState[n][m][l];

        follower (l).state[l % 2] = static_cast<float> (lanes.state[l]);
        follower (l).last[l % 2] = lanes.last[l];
    }

    for (auto* f : filters)
        f->finishBlock();

    return true;
   #else
    juce::ignoreUnused (first, second, main0, main1, numSamples);
    return false;
   #endif
}

// A settled second-order filter on {1, a1, a2, a1, a2} with a cleared state returns a sample x that is
// neither zero nor near overflow unchanged and leaves its state cleared: y = 1 x + 0 = x, then
// b1 x - a1 y and b2 x - a2 y are a product less itself, +0, and +0 plus +0 is +0. A block of such
// samples can therefore be left as it is. Zeros go through the recursion, because there the signs of
// the zeros in the state decide whether a zero comes out as -0 or +0. The argument needs each product
// rounded on its own; where the compiler may fuse a multiply and a subtract, the recursion always runs.
bool SmoothedIIRFilter::restsOnIdentity() const noexcept
{
#if defined (__FP_FAST_FMA)
    return false;
#else
    // Compares bits because the argument above depends on the signs of zeros: a delay of -0 equals
    // +0 as a number but is refused here.
    const auto sameBits = [] (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; };

    // A peak filter designed with a gain of 1 has equal numerator and denominator and meets this,
    // as {1, -1.8, 0.9, -1.8, 0.9} does. settled is needed because during a glide the coefficients
    // in use are not yet the targets.
    return settled && numTargets == 5 && stateOrder == 2 && targets[0] == 1.0
           && sameBits (targets[1], targets[3]) && sameBits (targets[2], targets[4])
           && sameBits (state[0], 0.0) && sameBits (state[1], 0.0);
#endif
}

// Tells whether all samples are non-zero and small enough for the identity argument; an empty
// block counts as passing. The limit is a quarter of the largest double divided by the largest of
// 1, |a1| and |a2|, so with a1 = -1.5 and a2 = 0.6 it is a sixth of that maximum. restsOnIdentity
// has to hold as well before a block may be left as it is.
bool SmoothedIIRFilter::passesUnchanged (const double* samples, int numSamples) const noexcept
{
    // Keeps a1 x and a2 x finite, so that no product less itself is inf - inf.
    const auto limit = std::numeric_limits<double>::max() * 0.25 / std::max ({ 1.0, std::abs (targets[3]), std::abs (targets[4]) });
    bool passes = true;
    int i = 0;

#if defined (__SSE2__)
    // Two samples a compare; a NaN fails both tests.
    const auto magnitudeMask = _mm_castsi128_pd (_mm_set1_epi64x (INT64_MAX));
    const auto zero = _mm_setzero_pd(), limits = _mm_set1_pd (limit);
    auto within0 = _mm_castsi128_pd (_mm_set1_epi64x (-1)), within1 = within0;

    for (; i + 4 <= numSamples; i += 4)
    {
        const auto m0 = _mm_and_pd (_mm_loadu_pd (samples + i), magnitudeMask);
        const auto m1 = _mm_and_pd (_mm_loadu_pd (samples + i + 2), magnitudeMask);
        within0 = _mm_and_pd (within0, _mm_and_pd (_mm_cmpgt_pd (m0, zero), _mm_cmple_pd (m0, limits)));
        within1 = _mm_and_pd (within1, _mm_and_pd (_mm_cmpgt_pd (m1, zero), _mm_cmple_pd (m1, limits)));
    }

    // movemask collects the two sign bits; 3 means that both lanes stayed all ones, that is, no
    // sample so far has failed.
    passes = _mm_movemask_pd (_mm_and_pd (within0, within1)) == 3;
#endif

    // Takes the up to three samples left after the vector loop, or the whole block without SSE2.
    // The single & operators avoid a branch per sample.
    for (; i < numSamples; ++i)
        passes &= (samples[i] != 0.0) & (std::abs (samples[i]) <= limit);

    return passes;
}

// Runs two independent filters, a and b, on their own buffers within one loop. A recursion waits
// for its own last result, and the processor can work on the other filter in that time. The loop
// has fixed coefficients, so it takes settled second-order filters that are not on an identity;
// otherwise false comes back and nothing has changed.
bool SmoothedIIRFilter::processSideBySide (SmoothedIIRFilter* const* aFilters, double* a0, double* a1,
                                           SmoothedIIRFilter* const* bFilters, double* b0, double* b1, int numSamples) noexcept
{
    const bool pair = a1 != nullptr;

    if (numSamples <= 0 || a0 == nullptr || b0 == nullptr || pair != (b1 != nullptr))
        return false;

    // Ordered a0, b0, a1, b1, so that mono uses the first two entries. In stereo filters[0] and
    // filters[2] are therefore a's two channels, and filters[1] and filters[3] are b's.
    const std::array<double*, 4> channels { a0, b0, a1, b1 };
    const std::array<SmoothedIIRFilter*, 4> filters { aFilters[0], bFilters[0], pair ? aFilters[1] : nullptr, pair ? bFilters[1] : nullptr };
    const size_t used = pair ? 4 : 2;

    // stateOrder has to be 2 already, which is why this path can leave out startBlock: there is no
    // state to clear.
    for (size_t n = 0; n < used; ++n)
    {
        // A filter on an identity is left to its own shortcut.
        if (filters[n]->getOrder() != 2 || filters[n]->stateOrder != 2 || ! filters[n]->settled || filters[n]->restsOnIdentity())
            return false;

        for (size_t m = 0; m < n; ++m)
            if (filters[m] == filters[n] || sharesMemory (channels[m], channels[n], numSamples))
                return false;
    }

    if (! pair)
    {
        Coefficients<2, double> c, d;
        std::copy (filters[0]->targets.begin(), filters[0]->targets.begin() + numUsed<2>, c.begin());
        std::copy (filters[1]->targets.begin(), filters[1]->targets.begin() + numUsed<2>, d.begin());
        std::array<double, 2> s { filters[0]->state[0], filters[0]->state[1] }, t { filters[1]->state[0], filters[1]->state[1] };
        const MonoIo ioA { a0, a0 }, ioB { b0, b0 };

        for (int i = 0; i < numSamples; ++i)
        {
            filterStep<2> (c, s, ioA, i);
            filterStep<2> (d, t, ioB, i);
        }

        std::copy (s.begin(), s.end(), filters[0]->state.begin());
        std::copy (t.begin(), t.end(), filters[1]->state.begin());
    }
    else
    {
        Coefficients<2, DoublePair> c, d;

        for (size_t j = 0; j < numUsed<2>; ++j)
        {
            c[j] = DoublePair::of (filters[0]->targets[j], filters[2]->targets[j]);
            d[j] = DoublePair::of (filters[1]->targets[j], filters[3]->targets[j]);
        }

        std::array<DoublePair, 2> s, t;

        for (size_t k = 0; k < 2; ++k)
        {
            s[k] = DoublePair::of (filters[0]->state[k], filters[2]->state[k]);
            t[k] = DoublePair::of (filters[1]->state[k], filters[3]->state[k]);
        }

        const PairIo ioA { a0, a1 }, ioB { b0, b1 };

        for (int i = 0; i < numSamples; ++i)
        {
            filterStep<2> (c, s, ioA, i);
            filterStep<2> (d, t, ioB, i);
        }

        for (size_t k = 0; k < 2; ++k)
        {
            filters[0]->state[k] = s[k].first();
            filters[2]->state[k] = s[k].second();
            filters[1]->state[k] = t[k].first();
            filters[3]->state[k] = t[k].second();
        }
    }

    for (size_t n = 0; n < used; ++n)
        filters[n]->finishBlock();

    return true;
}

namespace
{
    // One settled second-order filter of a summed chain: its targets and state in lanes.
    template <typename Lane>
    struct ChainStage
    {
        Coefficients<2, Lane> c;
        std::array<Lane, 2> s;

        // filterStep's arithmetic for one sample.
        Lane step (Lane x) noexcept
        {
            const auto y = c[0] * x + s[0];
            s[0] = c[1] * x - c[3] * y + s[1];
            s[1] = c[2] * x - c[4] * y;
            return y;
        }
    };

    // stages: the pre filter when Pre, then a, b and the Count series filters.
    template <bool Pre, size_t Count, typename Lane, typename Io>
    void runSummedChain (std::array<ChainStage<Lane>, 3 + SmoothedIIRFilter::maxSeries>& stages, const Io& io, int numSamples) noexcept
    {
        // Without a pre filter the bands move up to index 0. st is cut to the stages in use, so
        // the copies in and out leave the rest of stages alone.
        constexpr size_t first = Pre ? 1 : 0;
        std::array<ChainStage<Lane>, first + 2 + Count> st;
        std::copy (stages.begin(), stages.begin() + st.size(), st.begin());

        for (int i = 0; i < numSamples; ++i)
        {
            auto x = io.load (i);

            if constexpr (Pre)
                x = st[0].step (x);

            // Both band filters take the same x and their outputs are added to it, so they sit in
            // parallel, not in series. The brackets fix the order of the additions, because
            // floating-point sums depend on it and the pipelined version adds in the same order.
            const auto a = st[first].step (x);
            const auto b = st[first + 1].step (x);
            auto y = (x + a) + b;

            for (size_t n = 0; n < Count; ++n)
                y = st[first + 2 + n].step (y);

            io.store (i, y);
        }

        std::copy (st.begin(), st.end(), stages.begin());
    }

    template <bool Pre, typename Lane, typename Io>
    void runSummedChainOf (size_t count, std::array<ChainStage<Lane>, 3 + SmoothedIIRFilter::maxSeries>& stages,
                           const Io& io, int numSamples) noexcept
    {
        switch (count)
        {
            case 0:  runSummedChain<Pre, 0> (stages, io, numSamples); break;
            case 1:  runSummedChain<Pre, 1> (stages, io, numSamples); break;
            case 2:  runSummedChain<Pre, 2> (stages, io, numSamples); break;
            case 3:  runSummedChain<Pre, 3> (stages, io, numSamples); break;
            case 4:  runSummedChain<Pre, 4> (stages, io, numSamples); break;
            default: break;
        }
    }
}

#if defined (__GNUC__)
namespace
{
    // Four doubles side by side, the two band filters' two channels: one register where the code is built
    // for AVX2, two SSE2 registers otherwise. Element-wise IEEE operations either way, so both builds give
    // the bits of the pairs.
    typedef double Quad __attribute__ ((vector_size (32)));

    // Two stereo filters in lockstep: lanes 0 and 1 are one filter's channels, lanes 2 and 3 the
    // other's. Neither can see the other's new output within a step, so both inputs must be known
    // beforehand.
    struct QuadStage
    {
        std::array<Quad, numUsed<2>> c;
        std::array<Quad, 2> s;

        // In place, x to y: a Quad is never passed by value, whose ABI differs between the two builds.
        void step (Quad& xy) noexcept
        {
            const auto x = xy;
            const auto y = c[0] * x + s[0];
            s[0] = c[1] * x - c[3] * y + s[1];
            s[1] = c[2] * x - c[4] * y;
            xy = y;
        }
    };

    void join (Quad& q, DoublePair low, DoublePair high) noexcept   { q = __builtin_shufflevector (low.v, high.v, 0, 1, 2, 3); }
    DoublePair lowHalf (const Quad& q) noexcept                      { return { __builtin_shufflevector (q, q, 0, 1) }; }
    DoublePair highHalf (const Quad& q) noexcept                     { return { __builtin_shufflevector (q, q, 2, 3) }; }

    // runSummedChain for a pair of channels with both band filters in one Quad.
    //
    // Software-pipelined: at tick i the stage at level k (the pre filter, the two bands, then each series
    // filter, one level each) takes sample i - lag k, from what level k - 1 gave lag ticks before, so that
    // within a tick the stages do not wait on each other and a sample's whole path through the chain never
    // has to fit in the processor's reordering window. Each filter still takes its samples in order, so the
    // results are exactly those of sample after sample. Where every level takes a sample in a tick, the
    // one-pair stages go two to a Quad as well. A Quad's lanes wait on each other, so with one tick between
    // levels they would close loops that take longer per tick than a recursion does; three ticks apart
    // they do not (measured: one tick gains nothing from the Quads, two most of it, three all of it).
    //
    // With a tail (TailKind not noTail), the chain's output goes on through the tail's link blend where
    // TailKind has linkedTail, to the tap, and from there where it has filteredTail, as one more level,
    // through the tail's last filter; else it is the output as well.
    enum TailKind { noTail = 0, tappedTail = 1, linkedTail = 2, filteredTail = 4 };

    // What the pass needs beyond the chain: the last filter with its state, which is handed back
    // through this struct, the link amount in both lanes and the two tap arrays. last is copied in
    // for all tail kinds but changes just with filteredTail.
    struct PairTail
    {
        ChainStage<DoublePair> last;
        DoublePair linkAmount;
        double* tap0;
        double* tap1;
    };

    // The stereo link's blend, on values offset by 1: each lane against the mean of both, the sums taken
    // as l + r in either lane (addition is commutative, so the lanes give the bits of the scalar form).
    __attribute__ ((always_inline)) inline DoublePair linkBlend (DoublePair y, DoublePair amount) noexcept
    {
        // With y = (0.5, -0.5) and amount 0.5, v is (1.5, 0.5) and m is 1 in both lanes, so v
        // moves to (1.25, 0.75) and the result is (0.25, -0.25). An amount of 1 brings both
        // channels to the mean; 0 leaves them as they are, apart from the rounding of adding and
        // subtracting 1.
        const auto one = DoublePair::both (1.0);
        const auto v = y + one;
        const DoublePair swapped { __builtin_shufflevector (v.v, v.v, 1, 0) };
        const auto m = (v + swapped) / DoublePair::both (2.0);
        return (v + (m - v) * amount) - one;
    }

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
        // Slot i % lag was last written at tick i - lag, so it still holds the outputs the levels
        // need as inputs now; this tick's outputs then replace them.
        auto& pipe = pipes[static_cast<size_t> (i % lag)];

        // Runs from the last level down, because level k reads entry k - 1, and that entry is
        // overwritten when level k - 1 has its turn in the same tick. Going upwards would feed a
        // level its neighbour's output of this tick instead of the one from lag ticks ago.
        for (int k = last; k >= 0; --k)
        {
            // With a lag of 3, level 2 at tick 7 works on sample 1. Before sample 0 arrives and
            // after the last one has passed, the level is skipped and its filter state stays as it
            // is.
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

    template <bool Pre, size_t Count, int TailKind = noTail>
    __attribute__ ((always_inline)) inline void runStereoSummedChain (ChainStage<DoublePair>* stages, double* samples0, double* samples1,
                                                                      int numSamples, PairTail* tail = nullptr) noexcept
    {
        constexpr bool hasTail = TailKind != noTail;
        constexpr bool tailFilters = (TailKind & filteredTail) != 0;
        static_assert (! hasTail || Count == 3, "the tail is only pipelined into chains of three series filters");
        // With a pre filter, three series filters and a filtering tail there are six levels: pre,
        // bands, the three series filters, tail. last is then 5 and chainLast 4, so a sample
        // leaves the pipeline 15 ticks after it entered and is tapped after 12.
        constexpr size_t first = Pre ? 1 : 0;
        constexpr size_t numLevels = first + 1 + Count + (tailFilters ? 1 : 0);
        constexpr int last = static_cast<int> (numLevels - 1);
        constexpr int chainLast = static_cast<int> (first + Count);
        constexpr int lag = 3;
        using Pipe = std::array<DoublePair, numLevels>;

        ChainStage<DoublePair> tailStage {};
        DoublePair linkAmount {};

        if constexpr (hasTail)
        {
            tailStage = tail->last;
            linkAmount = tail->linkAmount;
        }

        // Blends first and writes the tap afterwards, so the tap holds the linked signal. The
        // returned pair is what goes on to the tail's filter or to the output.
        const auto toTap = [&] (int n, DoublePair y) __attribute__ ((always_inline))
        {
            if constexpr ((TailKind & linkedTail) != 0)
                y = linkBlend (y, linkAmount);

            tail->tap0[n] = y.first();
            tail->tap1[n] = y.second();
            return y;
        };

        auto pre = stages[0];
        QuadStage bands;

        for (size_t j = 0; j < numUsed<2>; ++j)
            join (bands.c[j], stages[first].c[j], stages[first + 1].c[j]);

        for (size_t k = 0; k < 2; ++k)
            join (bands.s[k], stages[first].s[k], stages[first + 1].s[k]);

        std::array<ChainStage<DoublePair>, Count> series;
        std::copy (stages + first + 2, stages + first + 2 + Count, series.begin());

        // pipes[t % lag]: what each level gave at tick t, read again at tick t + lag.
        std::array<Pipe, lag> pipes {};

        // ab carries x in both halves, so one Quad step runs both bands; the sum then adds x, band
        // a and band b in the order of runSummedChain.
        const auto bandsStep = [&] (DoublePair x) __attribute__ ((always_inline))
        {
            Quad ab;
            join (ab, x, x);
            bands.step (ab);
            return (x + lowHalf (ab)) + highHalf (ab);
        };

        // One tick, each level checked for a sample in range.
        const auto edgeTick = [&] (int i)
        {
            pipelineEdgeTick (pipes, i, numSamples, samples0, samples1, [&] (int k, int n, DoublePair x) __attribute__ ((always_inline))
            {
                DoublePair y;

                // Levels are numbered along the signal path, and with Pre false the bands are
                // level 0. A series filter's index is its level less first and less 1: with a pre
                // filter, level 2 is series[0].
                if (Pre && k == 0)
                    y = pre.step (x);
                else if (k == static_cast<int> (first))
                    y = bandsStep (x);
                else if (tailFilters && k == last)
                    y = tailStage.step (x);
                else
                    y = series[static_cast<size_t> (k - static_cast<int> (first) - 1)].step (x);

                if constexpr (hasTail)
                    if (k == chainLast)
                        y = toTap (n, y);

                return y;
            });
        };

        int i = 0;

        // Fills the pipeline: at tick lag x last the last level meets sample 0, and from there on
        // all levels have a sample until the input runs out. A block shorter than that goes
        // through here as well, with levels out of range skipped.
        for (; i < lag * last; ++i)
            edgeTick (i);

        if constexpr (Pre && Count == 3)
        {
            // The fast loop reads sample t at level 0, so a whole group of lag ticks has to fit
            // before the end of the block; what remains goes to the edge ticks.
            if (i + lag <= numSamples)
            {
                // The defaults' chain: the pre filter and the first shelf in one Quad, the other two shelves in
                // another, each tick's outputs kept in the Quads they come out of.
                QuadStage preAndFirst, secondAndThird;

                for (size_t j = 0; j < numUsed<2>; ++j)
                {
                    join (preAndFirst.c[j], pre.c[j], series[0].c[j]);
                    join (secondAndThird.c[j], series[1].c[j], series[2].c[j]);
                }

                for (size_t k = 0; k < 2; ++k)
                {
                    join (preAndFirst.s[k], pre.s[k], series[0].s[k]);
                    join (secondAndThird.s[k], series[1].s[k], series[2].s[k]);
                }

                // linked: the chain's output as the tail took it, for the tail's filter lag ticks later.
                struct ChainOutputs { Quad preAndFirst, secondAndThird; DoublePair sum, linked; };
                std::array<ChainOutputs, lag> p;

                // Takes over the outputs the warm-up ticks left: level 0 is the pre filter, 1 the
                // band sum, 2 to 4 the series filters. Entry 4 already contains the link blend
                // where there is one, as edgeTick stored what toTap returned.
                for (size_t r = 0; r < lag; ++r)
                {
                    join (p[r].preAndFirst, pipes[r][0], pipes[r][2]);
                    join (p[r].secondAndThird, pipes[r][3], pipes[r][4]);
                    p[r].sum = pipes[r][1];
                    p[r].linked = pipes[r][4];
                }

                const auto tick = [&] (int t, ChainOutputs& o) __attribute__ ((always_inline))
                {
                    const auto bandsInput = lowHalf (o.preAndFirst);
                    Quad x;
                    join (x, DoublePair::of (samples0[t], samples1[t]), o.sum);
                    // Lanes 2 to 5 of the two Quads in a row: the first series filter's old output
                    // becomes the second one's input, and the second one's becomes the third's.
                    Quad y = __builtin_shufflevector (o.preAndFirst, o.secondAndThird, 2, 3, 4, 5);
                    preAndFirst.step (x);
                    secondAndThird.step (y);
                    o.sum = bandsStep (bandsInput);
                    o.preAndFirst = x;
                    o.secondAndThird = y;

                    if constexpr (tailFilters)
                    {
                        // The tail's filter works on the linked value from lag ticks before, so
                        // the sample tapped in this tick lies lag places behind the one written
                        // out in the block's order.
                        const auto out = tailStage.step (o.linked);
                        samples0[t - lag * last] = out.first();
                        samples1[t - lag * last] = out.second();
                        o.linked = toTap (t - lag * chainLast, highHalf (y));
                    }
                    else
                    {
                        auto out = highHalf (y);

                        if constexpr (hasTail)
                            out = toTap (t - lag * last, out);

                        samples0[t - lag * last] = out.first();
                        samples1[t - lag * last] = out.second();
                    }
                };

                // i is a multiple of lag here, so tick i + r keeps its outputs in p[r].
                for (; i + lag <= numSamples; i += lag)
                    for (int r = 0; r < lag; ++r)
                        tick (i + r, p[static_cast<size_t> (r)]);

                // Puts the outputs back into pipes for the draining ticks. Where the tail filters,
                // level 4 must be handed on as linked, the form its filter expects; otherwise
                // level 4 is the last one and nothing reads the entry.
                for (size_t r = 0; r < lag; ++r)
                {
                    pipes[r][0] = lowHalf (p[r].preAndFirst);
                    pipes[r][1] = p[r].sum;
                    pipes[r][2] = highHalf (p[r].preAndFirst);
                    pipes[r][3] = lowHalf (p[r].secondAndThird);
                    pipes[r][4] = tailFilters ? p[r].linked : highHalf (p[r].secondAndThird);
                }

                // The Quads have carried the delays forward, so pre and series are refreshed
                // before edgeTick uses them again. The coefficients have not changed.
                for (size_t k = 0; k < 2; ++k)
                {
                    pre.s[k] = lowHalf (preAndFirst.s[k]);
                    series[0].s[k] = highHalf (preAndFirst.s[k]);
                    series[1].s[k] = lowHalf (secondAndThird.s[k]);
                    series[2].s[k] = highHalf (secondAndThird.s[k]);
                }
            }
        }
        else if (i + lag <= numSamples)
        {
            // The one-pair stages, the pre filter, the series filters and the tail's filter: single j sits at
            // level levelOf (j).
            constexpr size_t numSingles = first + Count + (tailFilters ? 1 : 0);
            // With a pre filter and two series filters there are three singles: one Quad takes the
            // first two and odd takes the third. levelOf skips the bands' level, so these singles
            // sit at levels 0, 2 and 3.
            constexpr size_t numQuads = numSingles / 2;
            constexpr bool oddSingle = numSingles % 2 != 0;
            constexpr auto levelOf = [] (size_t j) constexpr { return Pre && j == 0 ? size_t { 0 } : j + 1; };
            const auto single = [&] (size_t j) -> ChainStage<DoublePair>&
            {
                if (Pre && j == 0)
                    return pre;

                if (tailFilters && j == first + Count)
                    return tailStage;

                return series[j - first];
            };

            std::array<QuadStage, numQuads> quads;

            for (size_t q = 0; q < numQuads; ++q)
            {
                const auto& lo = single (2 * q);
                const auto& hi = single (2 * q + 1);

                for (size_t j = 0; j < numUsed<2>; ++j)
                    join (quads[q].c[j], lo.c[j], hi.c[j]);

                for (size_t k = 0; k < 2; ++k)
                    join (quads[q].s[k], lo.s[k], hi.s[k]);
            }

            ChainStage<DoublePair> odd {};

            if constexpr (oddSingle)
                odd = single (numSingles - 1);

            auto p = pipes;

            const auto tick = [&] (int t, Pipe& pipe) __attribute__ ((always_inline))
            {
                // The outputs are gathered in out and reach pipe at the end of the tick, so at()
                // gives the values from lag ticks ago no matter in which order the levels are
                // computed.
                Pipe out;
                const auto input = DoublePair::of (samples0[t], samples1[t]);
                const auto at = [&] (size_t level) { return level == 0 ? input : pipe[level - 1]; };

                for (size_t q = 0; q < numQuads; ++q)
                {
                    Quad xy;
                    join (xy, at (levelOf (2 * q)), at (levelOf (2 * q + 1)));
                    quads[q].step (xy);
                    out[levelOf (2 * q)] = lowHalf (xy);
                    out[levelOf (2 * q + 1)] = highHalf (xy);
                }

                if constexpr (oddSingle)
                    out[levelOf (numSingles - 1)] = odd.step (at (levelOf (numSingles - 1)));

                out[first] = bandsStep (at (first));

                if constexpr (hasTail)
                    out[chainLast] = toTap (t - lag * chainLast, out[chainLast]);

                // Writing here does not disturb the input: position t - lag x last was read that
                // many ticks ago, or earlier in this very tick when there is a single level.
                samples0[t - lag * last] = out[numLevels - 1].first();
                samples1[t - lag * last] = out[numLevels - 1].second();
                pipe = out;
            };

            // i is a multiple of lag here, so tick i + r keeps its outputs in p[r].
            for (; i + lag <= numSamples; i += lag)
                for (int r = 0; r < lag; ++r)
                    tick (i + r, p[static_cast<size_t> (r)]);

            pipes = p;

            for (size_t q = 0; q < numQuads; ++q)
                for (size_t k = 0; k < 2; ++k)
                {
                    single (2 * q).s[k] = lowHalf (quads[q].s[k]);
                    single (2 * q + 1).s[k] = highHalf (quads[q].s[k]);
                }

            if constexpr (oddSingle)
                single (numSingles - 1) = odd;
        }

        // Drains the pipeline. The last sample, numSamples - 1, reaches the last level at tick
        // numSamples - 1 + lag x last, which is the final one here.
        for (; i < numSamples + lag * last; ++i)
            edgeTick (i);

        if constexpr (Pre)
            stages[0] = pre;

        for (size_t k = 0; k < 2; ++k)
        {
            stages[first].s[k] = lowHalf (bands.s[k]);
            stages[first + 1].s[k] = highHalf (bands.s[k]);
        }

        std::copy (series.begin(), series.end(), stages + first + 2);

        if constexpr (tailFilters)
            tail->last = tailStage;
    }

    template <bool Pre>
    __attribute__ ((always_inline)) inline void runStereoSummedChainOf (size_t count, ChainStage<DoublePair>* stages,
                                                                        double* samples0, double* samples1, int numSamples) noexcept
    {
        switch (count)
        {
            case 0:  runStereoSummedChain<Pre, 0> (stages, samples0, samples1, numSamples); break;
            case 1:  runStereoSummedChain<Pre, 1> (stages, samples0, samples1, numSamples); break;
            case 2:  runStereoSummedChain<Pre, 2> (stages, samples0, samples1, numSamples); break;
            case 3:  runStereoSummedChain<Pre, 3> (stages, samples0, samples1, numSamples); break;
            case 4:  runStereoSummedChain<Pre, 4> (stages, samples0, samples1, numSamples); break;
            default: break;
        }
    }

    // The flags become template arguments inside this one function, so the always_inline loops are
    // compiled into it and use the instruction sets it is built for.
    W37_VECTOR_CLONES void runStereoSummedChain (bool pre, size_t count, ChainStage<DoublePair>* stages,
                                                 double* samples0, double* samples1, int numSamples) noexcept
    {
        if (pre)
            runStereoSummedChainOf<true> (count, stages, samples0, samples1, numSamples);
        else
            runStereoSummedChainOf<false> (count, stages, samples0, samples1, numSamples);
    }

    template <bool Pre>
    __attribute__ ((always_inline)) inline void runStereoSummedChainWithTailOf (bool link, bool filters, ChainStage<DoublePair>* stages,
                                                                                PairTail& tail, double* samples0, double* samples1,
                                                                                int numSamples) noexcept
    {
        if (link && filters)
            runStereoSummedChain<Pre, 3, tappedTail | linkedTail | filteredTail> (stages, samples0, samples1, numSamples, &tail);
        else if (link)
            runStereoSummedChain<Pre, 3, tappedTail | linkedTail> (stages, samples0, samples1, numSamples, &tail);
        else if (filters)
            runStereoSummedChain<Pre, 3, tappedTail | filteredTail> (stages, samples0, samples1, numSamples, &tail);
        else
            runStereoSummedChain<Pre, 3, tappedTail> (stages, samples0, samples1, numSamples, &tail);
    }

    W37_VECTOR_CLONES void runStereoSummedChainWithTail (bool pre, bool link, bool filters, ChainStage<DoublePair>* stages, PairTail& tail,
                                                         double* samples0, double* samples1, int numSamples) noexcept
    {
        if (pre)
            runStereoSummedChainWithTailOf<true> (link, filters, stages, tail, samples0, samples1, numSamples);
        else
            runStereoSummedChainWithTailOf<false> (link, filters, stages, tail, samples0, samples1, numSamples);
    }

    //==============================================================================
    // A series of second-order filters over a pair of channels, gliding or not, software-pipelined as the
    // summed chain is: at tick i filter n takes sample i - lag n, from what filter n - 1 gave lag ticks
    // before, and where every filter takes a sample the filters go two to a Quad. Each filter takes its
    // samples in order with runSeriesGliding's arithmetic, so the results are exactly those of sample
    // after sample. Where the series glides every filter takes glide steps: one that does not glide sits
    // on its targets, where a step returns them unchanged (a -0 target comes back through the snap test,
    // which maySnap then includes).
    typedef std::int64_t QuadBits __attribute__ ((vector_size (32)));

    // One stereo filter, one sample: glide step, then recursion with the new coefficients. xy is
    // input and output at once, and the updated values and delays stay in g and s for the next
    // call.
    template <bool Glides, bool MaySnap>
    __attribute__ ((always_inline)) inline void glideAndStep (Glide<2, DoublePair>& g, std::array<DoublePair, 2>& s, DoublePair& xy) noexcept
    {
        auto& v = g.value;

        if constexpr (Glides)
            for (size_t j = 0; j < numUsed<2>; ++j)
            {
                v[j] = v[j] + (g.target[j] - v[j]) * g.factor[j];

                if constexpr (MaySnap)
                    v[j] = snapped (v[j], g.target[j], g.target[j] - v[j], g.limit[j]);
            }

        const auto x = xy;
        const auto y = v[0] * x + s[0];
        s[0] = v[1] * x - v[3] * y + s[1];
        s[1] = v[2] * x - v[4] * y;
        xy = y;
    }

    struct QuadSeriesFilter
    {
        std::array<Quad, numUsed<2>> value, target, factor, limit;
        std::array<Quad, 2> s;
    };

    template <bool Glides, bool MaySnap>
    __attribute__ ((always_inline)) inline void glideAndStep (QuadSeriesFilter& g, Quad& xy) noexcept
    {
        auto& v = g.value;

        if constexpr (Glides)
            for (size_t j = 0; j < numUsed<2>; ++j)
            {
                v[j] = v[j] + (g.target[j] - v[j]) * g.factor[j];

                if constexpr (MaySnap)
                {
                    // snapped(), per element.
                    const auto distance = g.target[j] - v[j];
                    const auto magnitude = (Quad) ((QuadBits) distance & INT64_MAX);
                    const auto within = (QuadBits) (magnitude < g.limit[j]);
                    v[j] = (Quad) ((within & (QuadBits) g.target[j]) | (~within & (QuadBits) v[j]));
                }
            }

        const auto x = xy;
        const auto y = v[0] * x + g.s[0];
        g.s[0] = v[1] * x - v[3] * y + g.s[1];
        g.s[1] = v[2] * x - v[4] * y;
        xy = y;
    }

    template <size_t Count, bool Glides, bool MaySnap>
    __attribute__ ((always_inline)) inline void runStereoSeries (Glide<2, DoublePair>* glides, std::array<DoublePair, 2>* state,
                                                                 double* samples0, double* samples1, int numSamples) noexcept
    {
        // Three filters give last = 2 and so six warm-up ticks. They fill one Quad, and the third
        // runs as a pair on its own.
        constexpr int last = static_cast<int> (Count - 1);
        constexpr int lag = 3;
        constexpr size_t numQuads = Count / 2;
        constexpr bool odd = Count % 2 != 0;

        std::array<Glide<2, DoublePair>, Count> g;
        std::array<std::array<DoublePair, 2>, Count> s;
        std::copy (glides, glides + Count, g.begin());
        std::copy (state, state + Count, s.begin());

        // pipes[t % lag]: what each filter gave at tick t, read again at tick t + lag.
        std::array<std::array<DoublePair, Count>, lag> pipes {};

        // All levels are filters of the same form here, so the level is the filter's index. A
        // skipped level takes no glide step either, which keeps a filter's glide aligned with the
        // samples it has seen.
        const auto edgeTick = [&] (int i)
        {
            pipelineEdgeTick (pipes, i, numSamples, samples0, samples1, [&] (int k, int, DoublePair xy) __attribute__ ((always_inline))
            {
                const auto f = static_cast<size_t> (k);
                glideAndStep<Glides, MaySnap> (g[f], s[f], xy);
                return xy;
            });
        };

        int i = 0;

        for (; i < lag * last; ++i)
            edgeTick (i);

        if (i + lag <= numSamples)
        {
            std::array<QuadSeriesFilter, numQuads> quads;

            for (size_t q = 0; q < numQuads; ++q)
            {
                const auto& lo = g[2 * q];
                const auto& hi = g[2 * q + 1];

                for (size_t j = 0; j < numUsed<2>; ++j)
                {
                    join (quads[q].value[j], lo.value[j], hi.value[j]);
                    join (quads[q].target[j], lo.target[j], hi.target[j]);
                    join (quads[q].factor[j], lo.factor[j], hi.factor[j]);
                    join (quads[q].limit[j], lo.limit[j], hi.limit[j]);
                }

                for (size_t k = 0; k < 2; ++k)
                    join (quads[q].s[k], s[2 * q][k], s[2 * q + 1][k]);
            }

            // Each tick's outputs in the Quads they come out of; the odd filter's on its own.
            struct SeriesOutputs { std::array<Quad, numQuads> quads; DoublePair odd; };
            std::array<SeriesOutputs, lag> p {};

            for (size_t r = 0; r < lag; ++r)
            {
                for (size_t q = 0; q < numQuads; ++q)
                    join (p[r].quads[q], pipes[r][2 * q], pipes[r][2 * q + 1]);

                if constexpr (odd)
                    p[r].odd = pipes[r][Count - 1];
            }

            const auto tick = [&] (int t, SeriesOutputs& o) __attribute__ ((always_inline))
            {
                std::array<Quad, numQuads> x;

                for (size_t q = 0; q < numQuads; ++q)
                {
                    // The inputs are the outputs of the filters one place earlier, from lag ticks
                    // ago. In the first Quad the low half has no predecessor and takes the block's
                    // sample. For later Quads the shuffle joins the high half of the Quad before
                    // with the low half of their own.
                    if (q == 0)
                        join (x[q], DoublePair::of (samples0[t], samples1[t]), lowHalf (o.quads[0]));
                    else
                        x[q] = __builtin_shufflevector (o.quads[q - 1], o.quads[q], 2, 3, 4, 5);
                }

                DoublePair oddInput {};

                // Read before the loop below replaces o.quads, or the last filter would get this
                // tick's output instead of the one from lag ticks ago.
                if constexpr (odd)
                {
                    if constexpr (numQuads == 0)
                        oddInput = DoublePair::of (samples0[t], samples1[t]);
                    else
                        oddInput = highHalf (o.quads[numQuads - 1]);
                }

                for (size_t q = 0; q < numQuads; ++q)
                {
                    glideAndStep<Glides, MaySnap> (quads[q], x[q]);
                    o.quads[q] = x[q];
                }

                DoublePair out;

                if constexpr (odd)
                {
                    glideAndStep<Glides, MaySnap> (g[Count - 1], s[Count - 1], oddInput);
                    o.odd = oddInput;
                    out = oddInput;
                }
                else
                {
                    out = highHalf (o.quads[numQuads - 1]);
                }

                samples0[t - lag * last] = out.first();
                samples1[t - lag * last] = out.second();
            };

            // i is a multiple of lag here, so tick i + r keeps its outputs in p[r].
            for (; i + lag <= numSamples; i += lag)
                for (int r = 0; r < lag; ++r)
                    tick (i + r, p[static_cast<size_t> (r)]);

            for (size_t r = 0; r < lag; ++r)
            {
                for (size_t q = 0; q < numQuads; ++q)
                {
                    pipes[r][2 * q] = lowHalf (p[r].quads[q]);
                    pipes[r][2 * q + 1] = highHalf (p[r].quads[q]);
                }

                if constexpr (odd)
                    pipes[r][Count - 1] = p[r].odd;
            }

            // Besides the delays, the glided values go back to g, since the draining ticks
            // continue the glide from them; target, factor and limit have not changed.
            for (size_t q = 0; q < numQuads; ++q)
            {
                for (size_t j = 0; j < numUsed<2>; ++j)
                {
                    g[2 * q].value[j] = lowHalf (quads[q].value[j]);
                    g[2 * q + 1].value[j] = highHalf (quads[q].value[j]);
                }

                for (size_t k = 0; k < 2; ++k)
                {
                    s[2 * q][k] = lowHalf (quads[q].s[k]);
                    s[2 * q + 1][k] = highHalf (quads[q].s[k]);
                }
            }
        }

        // With three filters and 20 samples the warm-up takes ticks 0 to 5, the fast loop 6 to 17
        // in groups of three, and this loop 18 to 25. The first filter sees its last sample at
        // tick 19, the third one at tick 25.
        for (; i < numSamples + lag * last; ++i)
            edgeTick (i);

        std::copy (g.begin(), g.end(), glides);
        std::copy (s.begin(), s.end(), state);
    }

    template <size_t Count>
    __attribute__ ((always_inline)) inline void runStereoSeriesOf (bool glides, bool maySnap, Glide<2, DoublePair>* g,
                                                                   std::array<DoublePair, 2>* s, double* samples0, double* samples1,
                                                                   int numSamples) noexcept
    {
        if (! glides)
            runStereoSeries<Count, false, false> (g, s, samples0, samples1, numSamples);
        else if (maySnap)
            runStereoSeries<Count, true, true> (g, s, samples0, samples1, numSamples);
        else
            runStereoSeries<Count, true, false> (g, s, samples0, samples1, numSamples);
    }

    W37_VECTOR_CLONES void runStereoSeries (size_t count, bool glides, bool maySnap, Glide<2, DoublePair>* g, std::array<DoublePair, 2>* s,
                                            double* samples0, double* samples1, int numSamples) noexcept
    {
        switch (count)
        {
            case 2:  runStereoSeriesOf<2> (glides, maySnap, g, s, samples0, samples1, numSamples); break;
            case 3:  runStereoSeriesOf<3> (glides, maySnap, g, s, samples0, samples1, numSamples); break;
            case 4:  runStereoSeriesOf<4> (glides, maySnap, g, s, samples0, samples1, numSamples); break;
            default: break;
        }
    }
}
#endif

// Computes x + a(x) + b(x) in one pass, with an optional filter in front and up to maxSeries
// filters behind. A null pre[0] means no front filter; a null samples1 means mono. There is no
// gliding form, so all filters must be settled: a single one in motion makes it return false
// before anything has changed, and the filters have to be run separately for that block.
bool SmoothedIIRFilter::processSummedChain (const SummedChain& chain, double* samples0, double* samples1, int numSamples) noexcept
{
    const bool pair = samples1 != nullptr;
    const bool pre = chain.pre[0] != nullptr;

    if (numSamples <= 0 || samples0 == nullptr || chain.count > maxSeries || (pair && sharesMemory (samples0, samples1, numSamples)))
        return false;

    // Per channel, in the order the chain takes them.
    std::array<std::array<SmoothedIIRFilter*, 3 + maxSeries>, 2> filters {};
    size_t numStages = 0;

    // Collects one stage for both channels. In mono the second entry is set to null whatever the
    // chain holds, and the loops below do not look at it.
    auto add = [&] (const std::array<SmoothedIIRFilter*, 2>& f)
    {
        filters[0][numStages] = f[0];
        filters[1][numStages] = pair ? f[1] : nullptr;
        ++numStages;
    };

    if (pre)
        add (chain.pre);

    add (chain.a);
    add (chain.b);

    for (size_t n = 0; n < chain.count; ++n)
        add (chain.series[n]);

    std::array<const SmoothedIIRFilter*, 2 * (3 + maxSeries)> seen {};
    size_t numSeen = 0;

    // Puts the filters of both channels into one list, so a filter shared by the two channels is
    // refused as well as one used twice along the chain.
    for (size_t c = 0; c < (pair ? 2u : 1u); ++c)
        for (size_t n = 0; n < numStages; ++n)
        {
            const auto* f = filters[c][n];

            // A filter twice would need its own output within the same sample.
            if (f == nullptr || f->getOrder() != 2 || f->stateOrder != 2 || ! f->settled
                || std::find (seen.begin(), seen.begin() + numSeen, f) != seen.begin() + numSeen)
                return false;

            seen[numSeen++] = f;
        }

    if (! pair)
    {
        std::array<ChainStage<double>, 3 + maxSeries> stages;

        for (size_t n = 0; n < numStages; ++n)
        {
            const auto& f = *filters[0][n];
            std::copy (f.targets.begin(), f.targets.begin() + numUsed<2>, stages[n].c.begin());
            stages[n].s = { f.state[0], f.state[1] };
        }

        const MonoIo io { samples0, samples0 };

        if (pre)
            runSummedChainOf<true> (chain.count, stages, io, numSamples);
        else
            runSummedChainOf<false> (chain.count, stages, io, numSamples);

        for (size_t n = 0; n < numStages; ++n)
            std::copy (stages[n].s.begin(), stages[n].s.end(), filters[0][n]->state.begin());
    }
    else
    {
        std::array<ChainStage<DoublePair>, 3 + maxSeries> stages;

        for (size_t n = 0; n < numStages; ++n)
        {
            const auto& f0 = *filters[0][n];
            const auto& f1 = *filters[1][n];

            for (size_t j = 0; j < numUsed<2>; ++j)
                stages[n].c[j] = DoublePair::of (f0.targets[j], f1.targets[j]);

            for (size_t k = 0; k < 2; ++k)
                stages[n].s[k] = DoublePair::of (f0.state[k], f1.state[k]);
        }

       #if defined (__GNUC__)
        runStereoSummedChain (pre, chain.count, stages.data(), samples0, samples1, numSamples);
       #else
        const PairIo io { samples0, samples1 };

        if (pre)
            runSummedChainOf<true> (chain.count, stages, io, numSamples);
        else
            runSummedChainOf<false> (chain.count, stages, io, numSamples);
       #endif

        for (size_t n = 0; n < numStages; ++n)
            for (size_t k = 0; k < 2; ++k)
            {
                filters[0][n]->state[k] = stages[n].s[k].first();
                filters[1][n]->state[k] = stages[n].s[k].second();
            }
    }

    // The filters are settled already, so finishBlock comes down to flushing tiny delays.
    for (size_t c = 0; c < (pair ? 2u : 1u); ++c)
        for (size_t n = 0; n < numStages; ++n)
            filters[c][n]->finishBlock();

    return true;
}

// The stereo summed chain continued by a tail: the output may be link-blended, is copied to tap0
// and tap1, and may pass one more filter before it replaces the samples. It takes exactly three
// series filters, the length the tail is built for. Returns false with nothing changed for mono,
// for overlapping arrays and for filters that are not settled second-order ones.
bool SmoothedIIRFilter::processSummedChainWithTail (const SummedChain& chain, const SummedChainTail& tail,
                                                    double* samples0, double* samples1, int numSamples) noexcept
{
#if defined (__GNUC__)
    if (numSamples <= 0 || samples0 == nullptr || samples1 == nullptr || tail.tap0 == nullptr || tail.tap1 == nullptr
        || chain.count != 3)
        return false;

    const std::array<const double*, 4> channels { samples0, samples1, tail.tap0, tail.tap1 };

    // All six pairs of the four arrays are tested, because tap and output are written while later
    // input samples are still to be read.
    for (size_t m = 0; m < channels.size(); ++m)
        for (size_t n = m + 1; n < channels.size(); ++n)
            if (sharesMemory (channels[m], channels[n], numSamples))
                return false;

    // Per channel, in the order the pass takes them: the chain's stages, then last when given.
    constexpr size_t maxStages = 3 + 3 + 1;
    const bool pre = chain.pre[0] != nullptr;
    const bool filtersTail = tail.last[0] != nullptr;
    std::array<std::array<SmoothedIIRFilter*, maxStages>, 2> filters {};
    size_t numStages = 0;

    auto add = [&] (const std::array<SmoothedIIRFilter*, 2>& f)
    {
        filters[0][numStages] = f[0];
        filters[1][numStages] = f[1];
        ++numStages;
    };

    if (pre)
        add (chain.pre);

    add (chain.a);
    add (chain.b);

    for (size_t n = 0; n < chain.count; ++n)
        add (chain.series[n]);

    // Marks where the chain ends, which is also the index of the tail's filter when there is one.
    // Without a pre filter that is 5, with it 6, the last place in stages.
    const size_t numChainStages = numStages;

    if (filtersTail)
        add (tail.last);

    std::array<const SmoothedIIRFilter*, 2 * maxStages> seen {};
    size_t numSeen = 0;

    for (size_t c = 0; c < 2; ++c)
        for (size_t n = 0; n < numStages; ++n)
        {
            const auto* f = filters[c][n];

            // A filter twice would need its own output within the same sample.
            if (f == nullptr || f->getOrder() != 2 || f->stateOrder != 2 || ! f->settled
                || std::find (seen.begin(), seen.begin() + numSeen, f) != seen.begin() + numSeen)
                return false;

            seen[numSeen++] = f;
        }

    std::array<ChainStage<DoublePair>, maxStages> stages {};

    for (size_t n = 0; n < numStages; ++n)
    {
        const auto& f0 = *filters[0][n];
        const auto& f1 = *filters[1][n];

        for (size_t j = 0; j < numUsed<2>; ++j)
            stages[n].c[j] = DoublePair::of (f0.targets[j], f1.targets[j]);

        for (size_t k = 0; k < 2; ++k)
            stages[n].s[k] = DoublePair::of (f0.state[k], f1.state[k]);
    }

    // Without a tail filter stages[numChainStages] is a zero-filled entry left from the
    // initialisation; the pass copies it but does not step it, and the storing loop stops before
    // it.
    PairTail pairTail { stages[numChainStages], DoublePair::both (tail.linkAmount), tail.tap0, tail.tap1 };
    runStereoSummedChainWithTail (pre, tail.link, filtersTail, stages.data(), pairTail, samples0, samples1, numSamples);
    stages[numChainStages] = pairTail.last;

    for (size_t n = 0; n < numStages; ++n)
        for (size_t k = 0; k < 2; ++k)
        {
            filters[0][n]->state[k] = stages[n].s[k].first();
            filters[1][n]->state[k] = stages[n].s[k].second();
        }

    for (size_t c = 0; c < 2; ++c)
        for (size_t n = 0; n < numStages; ++n)
            filters[c][n]->finishBlock();

    return true;
#else
    juce::ignoreUnused (chain, tail, samples0, samples1, numSamples);
    return false;
#endif
}

// Has to run before a filter's state is read for a block. Delays of one order mean nothing to a
// recursion of another, so a changed order clears them all, while an unchanged one keeps them and
// consecutive blocks join without a break. The order returned selects the loop in process.
size_t SmoothedIIRFilter::startBlock() noexcept
{
    const auto order = getOrder();

    if (order != stateOrder)
    {
        state.fill (0.0);
        stateOrder = order;
    }

    return order;
}

// Has to run after smoothers and state are stored. The end of a glide is looked for once per
// block, not per sample, so a filter that arrives early goes on taking glide steps until the block
// is over. Orders above maxSmoothedOrder do not glide and skip the check.
void SmoothedIIRFilter::finishBlock() noexcept
{
    if (getOrder() <= maxSmoothedOrder && ! settled)
        updateSettled();

    flushState();
}

// One filter, one channel; input and output may be the same array. A count of 0 or less leaves the
// signal alone but still goes through startBlock and finishBlock, so a change of order is noticed.
void SmoothedIIRFilter::process (const double* input, double* output, int numSamples) noexcept
{
    switch (startBlock())
    {
        case 1:  processOrder<1> (input, output, numSamples); break;
        case 2:  processOrder<2> (input, output, numSamples); break;
        case 3:  processOrder<3> (input, output, numSamples); break;
        case 4:  processOrder<4> (input, output, numSamples); break;
        default: break;
    }

    finishBlock();
}

// Orders 1-3 glide until every smoother has snapped onto its target (from then on a glide step
// returns the target unchanged, so the targets are used as they are); order 4 never glides.
template <size_t Order>
void SmoothedIIRFilter::processOrder (const double* input, double* output, int numSamples) noexcept
{
    // The shortcut is not taken for partly overlapping arrays, where the recursion may read
    // samples it has already overwritten and a plain copy would differ. The coefficient check is
    // cheap and stands in front of the scan over the samples.
    if constexpr (Order == 2)
        if (numSamples > 0 && (output == input || ! sharesMemory (input, output, numSamples))
            && restsOnIdentity() && passesUnchanged (input, numSamples))
        {
            if (output != input)
                std::memmove (output, input, static_cast<size_t> (numSamples) * sizeof (double));

            return;
        }

    const MonoIo io { input, output };
    std::array<double, Order> s;
    std::copy (state.begin(), state.begin() + Order, s.begin());

    // Order 4 goes this way from its first block on, so new targets take effect at once: the
    // smoother slots end at b3 and a3.
    if (Order > maxSmoothedOrder || settled)
    {
        Coefficients<Order, double> c;
        std::copy (targets.begin(), targets.begin() + numUsed<Order>, c.begin());
        runFixed<Order> (c, s, io, numSamples);
    }
    else if constexpr (Order <= maxSmoothedOrder)
    {
        Glide<Order, double> glide;

        for (size_t j = 0; j < numUsed<Order>; ++j)
        {
            const auto& smoother = smoothers[smootherSlot (j, Order)];
            glide.value[j] = smoother.getValue();
            glide.target[j] = targets[j];
            glide.factor[j] = smoother.getFactor();
            glide.limit[j] = smoother.getSnapDistance();
        }

        runGlide (glide, s, io, numSamples);

        // Reached just when the filter was not settled, so all used smoothers take the new values;
        // finishBlock compares them with the targets afterwards.
        for (size_t j = 0; j < numUsed<Order>; ++j)
            smoothers[smootherSlot (j, Order)].setValue (glide.value[j]);
    }

    std::copy (s.begin(), s.end(), state.begin());
}

// Filters two channels in the lanes of one pair and gives what two in-place process calls would
// give. If the arrays overlap or the orders differ it makes those two calls, first channel first,
// so an overlap has the effect it has in sequence.
void SmoothedIIRFilter::processPair (SmoothedIIRFilter& first, SmoothedIIRFilter& second,
                                     double* samples0, double* samples1, int numSamples) noexcept
{
    const auto a = reinterpret_cast<std::uintptr_t> (samples0);
    const auto b = reinterpret_cast<std::uintptr_t> (samples1);
    const auto bytes = static_cast<std::uintptr_t> (std::max (numSamples, 0)) * sizeof (double);
    const bool overlapping = a < b + bytes && b < a + bytes;

    if (numSamples <= 0 || overlapping || first.getOrder() != second.getOrder())
    {
        first.process (samples0, samples0, numSamples);
        second.process (samples1, samples1, numSamples);
        return;
    }

    first.startBlock();

    switch (second.startBlock())
    {
        case 1:  processPairOrder<1> (first, second, samples0, samples1, numSamples); break;
        case 2:  processPairOrder<2> (first, second, samples0, samples1, numSamples); break;
        case 3:  processPairOrder<3> (first, second, samples0, samples1, numSamples); break;
        case 4:  processPairOrder<4> (first, second, samples0, samples1, numSamples); break;
        default: break;
    }

    first.finishBlock();
    second.finishBlock();
}

namespace
{
    // A second-order pair's loops, built as vector clones where the compiler offers them: the same
    // operations in the same order either way.
    W37_VECTOR_CLONES __attribute__ ((flatten)) void runSecondOrderPair (bool glides, Glide<2, DoublePair>& glide, std::array<DoublePair, 2>& state,
                                                                         double* samples0, double* samples1, int numSamples) noexcept
    {
        const PairIo io { samples0, samples1 };

        if (glides)
            runGlide (glide, state, io, numSamples);
        else
            runFixed<2> (glide.value, state, io, numSamples);
    }
}

// Both channels in the lanes of one pair. While either glides both take glide steps; a settled one
// glides from its targets, where every step returns them unchanged, and keeps its smoothers as they are.
template <size_t Order>
void SmoothedIIRFilter::processPairOrder (SmoothedIIRFilter& first, SmoothedIIRFilter& second,
                                          double* samples0, double* samples1, int numSamples) noexcept
{
    // Both channels must pass, coefficients and samples; if one fails, both run, because they
    // share the lanes. The recursion returns the passing channel's samples unchanged in that case.
    if constexpr (Order == 2)
        if (first.restsOnIdentity() && second.restsOnIdentity()
            && first.passesUnchanged (samples0, numSamples) && second.passesUnchanged (samples1, numSamples))
            return;

    const PairIo io { samples0, samples1 };
    std::array<DoublePair, Order> s;

    for (size_t k = 0; k < Order; ++k)
        s[k] = DoublePair::of (first.state[k], second.state[k]);

    if constexpr (Order == 2)
    {
        // Second order fills a whole Glide even when both are settled, because runSecondOrderPair
        // takes one in either case and then uses value, holding the targets, as fixed
        // coefficients.
        const bool glides = ! (first.settled && second.settled);
        Glide<2, DoublePair> glide;

        for (size_t j = 0; j < numUsed<2>; ++j)
        {
            const auto slot = smootherSlot (j, 2);
            const auto& m0 = first.smoothers[slot];
            const auto& m1 = second.smoothers[slot];
            glide.value[j] = DoublePair::of (first.settled ? first.targets[j] : m0.getValue(),
                                             second.settled ? second.targets[j] : m1.getValue());
            glide.target[j] = DoublePair::of (first.targets[j], second.targets[j]);
            glide.factor[j] = DoublePair::of (m0.getFactor(), m1.getFactor());
            glide.limit[j] = DoublePair::of (m0.getSnapDistance(), m1.getSnapDistance());
        }

        runSecondOrderPair (glides, glide, s, samples0, samples1, numSamples);

        if (glides)
            for (size_t j = 0; j < numUsed<2>; ++j)
            {
                const auto slot = smootherSlot (j, 2);

                if (! first.settled)
                    first.smoothers[slot].setValue (glide.value[j].first());

                if (! second.settled)
                    second.smoothers[slot].setValue (glide.value[j].second());
            }
    }
    else if (Order > maxSmoothedOrder || (first.settled && second.settled))
    {
        Coefficients<Order, DoublePair> c;

        for (size_t j = 0; j < numUsed<Order>; ++j)
            c[j] = DoublePair::of (first.targets[j], second.targets[j]);

        runFixed<Order> (c, s, io, numSamples);
    }
    else if constexpr (Order <= maxSmoothedOrder)
    {
        Glide<Order, DoublePair> glide;

        for (size_t j = 0; j < numUsed<Order>; ++j)
        {
            const auto slot = smootherSlot (j, Order);
            const auto& m0 = first.smoothers[slot];
            const auto& m1 = second.smoothers[slot];
            glide.value[j] = DoublePair::of (first.settled ? first.targets[j] : m0.getValue(),
                                             second.settled ? second.targets[j] : m1.getValue());
            glide.target[j] = DoublePair::of (first.targets[j], second.targets[j]);
            glide.factor[j] = DoublePair::of (m0.getFactor(), m1.getFactor());
            glide.limit[j] = DoublePair::of (m0.getSnapDistance(), m1.getSnapDistance());
        }

        runGlide (glide, s, io, numSamples);

        for (size_t j = 0; j < numUsed<Order>; ++j)
        {
            const auto slot = smootherSlot (j, Order);

            if (! first.settled)
                first.smoothers[slot].setValue (glide.value[j].first());

            if (! second.settled)
                second.smoothers[slot].setValue (glide.value[j].second());
        }
    }

    for (size_t k = 0; k < Order; ++k)
    {
        first.state[k] = s[k].first();
        second.state[k] = s[k].second();
    }
}

// Ends the glide when all used smoothers equal their targets exactly, which the snap brings about.
// The feedback coefficients sit in slots 4 onwards but in the targets right behind the numerator:
// for order 2, slot 4 is compared with targets[3]. One mismatch leaves settled as it is.
void SmoothedIIRFilter::updateSettled() noexcept
{
    const auto order = getOrder();

    for (size_t k = 0; k <= order; ++k)
        if (smoothers[k].getValue() != targets[k])
            return;

    for (size_t k = 1; k <= order; ++k)
        if (smoothers[3 + k].getValue() != targets[order + k])
            return;

    settled = true;
}

// Sets delays at or below the threshold to zero, so a decaying signal does not linger in tiny or
// denormal numbers that slow the arithmetic. A -0 becomes +0 as well, which restsOnIdentity needs,
// as it compares bits. A NaN fails the comparison and stays.
void SmoothedIIRFilter::flushState() noexcept
{
    for (auto& s : state)
        if (std::abs (s) <= flushThreshold)
            s = 0.0;
}

//==============================================================================
FilterSection::FilterSection (int filterType) noexcept
    : type (filterType)
{
    // Both channels start with 100 Hz, a Q of 0.707 and a linear gain of 1. No design is made
    // here: that happens in prepare, or in a processing call once a setter has raised the flag.
    for (size_t c = 0; c < 2; ++c)
    {
        frequency[c].store (100.0f);
        q[c].store (0.707f);
        gain[c].store (1.0f);
    }
}

// Stores the rate before designing, as the design reads it. The pending flag is cleared ahead of
// designTargets, so a setter called in between raises it again and is picked up later. The filters
// then glide from pass-through to their targets, starting with cleared delays.
void FilterSection::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    sampleRate = spec.sampleRate;
    maximumBlockSize = spec.maximumBlockSize;
    channelCount = spec.numChannels;

    for (auto& filter : filters)
        filter.prepare (spec);

    coefficientsPending.store (false);
    designTargets();

    for (auto& filter : filters)
        filter.reset();
}

void FilterSection::reset() noexcept
{
    for (auto& filter : filters)
        filter.reset();
}

// An f1 of 0 or less means that channel 1 follows channel 0: (200, 0) sets 200 Hz on both. An f0
// that is zero, negative or NaN becomes 5 Hz; the negated comparison is what catches the NaN. The
// setters store values and raise the flag, and the trigonometry is left to the processing side.
void FilterSection::setFrequency (float f0, float f1) noexcept
{
    if (! (f0 > 0.0f))
        f0 = 5.0f;

    frequency[0].store (f0);
    frequency[1].store (f1 > 0.0f ? f1 : f0);
    updateCoefficients();
}

// q0 is stored unchecked, because design raises values below minimumQ; the test on q1 just decides
// whether channel 1 has a setting of its own.
void FilterSection::setQ (float q0, float q1) noexcept
{
    q[0].store (q0);
    q[1].store (q1 > 0.0f ? q1 : q0);
    updateCoefficients();
}

// Gains are linear factors, not decibels, with 1 meaning no change. A g1 of zero or less copies
// g0, and design applies a lower bound to both channels.
void FilterSection::setGain (float g0, float g1) noexcept
{
    gain[0].store (g0);
    gain[1].store (g1 > 0.0f ? g1 : g0);
    updateCoefficients();
}

// The release pairs with the acquire in applyPendingCoefficients: whoever sees the flag also sees
// the settings stored before it. Several setter calls between two blocks can share one design.
void FilterSection::updateCoefficients() noexcept
{
    coefficientsPending.store (true, std::memory_order_release);
}

// The plain load keeps the usual case, nothing pending, free of an atomic exchange. The exchange
// then takes the flag down in one step, so a flag raised after it is not lost.
void FilterSection::applyPendingCoefficients() noexcept
{
    // Cleared before the settings are read, so a change made meanwhile is picked up next block.
    if (coefficientsPending.load (std::memory_order_acquire) && coefficientsPending.exchange (false, std::memory_order_acq_rel))
        designTargets();
}

// Turns settings into five normalised coefficients b0, b1, b2, a1, a2 and depends on its arguments
// alone. An unknown type, an a0 that is zero or not finite, or a coefficient that is not finite
// gives nullopt, and designTargets then keeps what it has. Frequency, Q and gain are first brought
// into a usable range.
std::optional<std::array<double, 5>> FilterSection::design (int filterType, double rate, float frequencyHz,
                                                            float qValue, float gainFactor) noexcept
{
    using Builder = juce::dsp::IIR::ArrayCoefficients<double>;

    if (! (frequencyHz > 0.0f))
        frequencyHz = 5.0f;

    // Caps the frequency at a fixed share of the sample rate, since these designs need one below
    // half the rate. An infinite frequency ends at the cap too.
    const auto f = static_cast<double> (std::min (frequencyHz, static_cast<float> (maximumFrequencyRatio * rate)));
    // Written so that a NaN falls to the minimum: it fails the comparison. A Q of 0 would
    // otherwise become a division by zero in the designs.
    const auto qd = static_cast<double> (qValue > minimumQ ? qValue : minimumQ);
    const auto g = static_cast<double> (gainFactor > minimumGainFactor ? gainFactor : minimumGainFactor);

    std::array<double, 6> raw {};

    switch (filterType)
    {
        case lowPass:    raw = Builder::makeLowPass (rate, f, qd); break;
        case highPass:   raw = Builder::makeHighPass (rate, f, qd); break;
        case peak:       raw = Builder::makePeakFilter (rate, f, qd, g); break;
        case bandPass:   raw = Builder::makeBandPass (rate, f, qd); break;
        case lowShelf:   raw = Builder::makeLowShelf (rate, f, qd, g); break;
        case highShelf:  raw = Builder::makeHighShelf (rate, f, qd, g); break;
        default:         return std::nullopt;
    }

    // The builders return b0, b1, b2, a0, a1, a2, so the divisor is at index 3 and is left out of
    // the result.
    const auto a0 = raw[3];

    if (a0 == 0.0 || ! std::isfinite (a0))
        return std::nullopt;

    std::array<double, 5> normalised { raw[0] / a0, raw[1] / a0, raw[2] / a0, raw[4] / a0, raw[5] / a0 };

    for (auto c : normalised)
        if (! std::isfinite (c))
            return std::nullopt;

    return normalised;
}

// Takes the settings per channel, reuses or makes a design, and passes it to that channel's
// filter. With equal settings on both sides channel 1 copies channel 0's fresh design. If a design
// fails, continue leaves both the stored design and the filter's targets as they were.
void FilterSection::designTargets() noexcept
{
    const auto filterType = type.load();

    for (size_t c = 0; c < 2; ++c)
    {
        // One snapshot of the settings serves as key and as design input, so the stored design
        // matches its key even if a setter runs meanwhile.
        const DesignInputs inputs { filterType, sampleRate, frequency[c].load(), q[c].load(), gain[c].load() };

        // A design depends on nothing but its inputs: settings met last time, or on the other channel,
        // reuse that design instead of evaluating the trigonometry again.
        if (! (lastDesigns[c].has_value() && lastDesigns[c]->inputs == inputs))
        {
            if (c == 1 && lastDesigns[0].has_value() && lastDesigns[0]->inputs == inputs)
                lastDesigns[1] = lastDesigns[0];
            else if (auto coefficients = design (inputs.type, inputs.rate, inputs.frequency, inputs.q, inputs.gain))
                lastDesigns[c] = Design { inputs, *coefficients };
            else
                continue;
        }

        filters[c].setNormalisedTargets (lastDesigns[c]->coefficients.data(), lastDesigns[c]->coefficients.size());
    }
}

// A null channel1 means mono: filter 0 runs, and filter 1 keeps its delays and its glide where
// they are.
void FilterSection::processChannels (double* channel0, double* channel1, int numSamples) noexcept
{
    if (channel1 == nullptr)
        filters[0].process (channel0, channel0, numSamples);
    else
        SmoothedIIRFilter::processPair (filters[0], filters[1], channel0, channel1, numSamples);
}

// A bypassed section returns before it looks at the flag, so a change made during bypass stays
// pending and is designed at the first block after it. The delays are kept through the bypass too.
// Channels beyond the second are not processed.
void FilterSection::process (juce::AudioBuffer<double>& buffer) noexcept
{
    if (bypassed.load (std::memory_order_relaxed))
        return;

    applyPendingCoefficients();

    if (buffer.getNumChannels() > 0)
        processChannels (buffer.getWritePointer (0), buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr,
                         buffer.getNumSamples());
}

void FilterSection::process (const juce::dsp::AudioBlock<double>& block) noexcept
{
    if (bypassed.load (std::memory_order_relaxed) || block.getNumSamples() == 0)
        return;

    applyPendingCoefficients();

    if (block.getNumChannels() > 0)
        processChannels (block.getChannelPointer (0), block.getNumChannels() > 1 ? block.getChannelPointer (1) : nullptr,
                         static_cast<int> (block.getNumSamples()));
}

// Runs the sections that are not bypassed in the given order, fused into one pass where
// processSeries accepts them. Pending designs are taken up in the first loop, including those of
// sections past the array's size, because the fallback calls processChannels, which does not look
// at the flag.
void FilterSection::processInSeries (std::initializer_list<FilterSection*> sections, double* channel0, double* channel1,
                                     int numSamples) noexcept
{
    std::array<FilterSection*, SmoothedIIRFilter::maxSeries> active {};
    size_t count = 0;
    bool fits = true;

    for (auto* section : sections)
    {
        if (section->bypassed.load (std::memory_order_relaxed))
            continue;

        section->applyPendingCoefficients();

        if (count < active.size())
            active[count++] = section;
        else
            fits = false;
    }

    if (channel0 == nullptr)
        return;

    if (fits)
    {
        std::array<SmoothedIIRFilter*, SmoothedIIRFilter::maxSeries> first {}, second {};

        for (size_t n = 0; n < count; ++n)
        {
            first[n] = &active[n]->filters[0];
            second[n] = &active[n]->filters[1];
        }

        // Also false for a chain of one section, which the plain loop below then handles.
        if (SmoothedIIRFilter::processSeries (first.data(), second.data(), count, channel0, channel1, numSamples))
            return;
    }

    // One after the other, as separate process() calls take them.
    for (auto* section : sections)
        if (! section->bypassed.load (std::memory_order_relaxed))
            section->processChannels (channel0, channel1, numSamples);
}

// Filters two blocks with two different sections in one loop when both are active and the blocks
// agree in shape: one or two channels and equal length. In the other cases, or when a filter
// glides, the two process calls do the work, and these handle bypass and empty blocks themselves.
void FilterSection::processSideBySide (FilterSection& a, const juce::dsp::AudioBlock<double>& blockA,
                                       FilterSection& b, const juce::dsp::AudioBlock<double>& blockB) noexcept
{
    const auto numChannels = blockA.getNumChannels();

    if (&a != &b && ! a.bypassed.load (std::memory_order_relaxed) && ! b.bypassed.load (std::memory_order_relaxed)
        && blockA.getNumSamples() > 0 && blockA.getNumSamples() == blockB.getNumSamples()
        && (numChannels == 1 || numChannels == 2) && blockB.getNumChannels() == numChannels)
    {
        a.applyPendingCoefficients();
        b.applyPendingCoefficients();

        std::array<SmoothedIIRFilter*, 2> aFilters { &a.filters[0], &a.filters[1] }, bFilters { &b.filters[0], &b.filters[1] };
        const bool pair = numChannels == 2;

        if (SmoothedIIRFilter::processSideBySide (aFilters.data(), blockA.getChannelPointer (0), pair ? blockA.getChannelPointer (1) : nullptr,
                                                  bFilters.data(), blockB.getChannelPointer (0), pair ? blockB.getChannelPointer (1) : nullptr,
                                                  static_cast<int> (blockA.getNumSamples())))
            return;
    }

    a.process (blockA);
    b.process (blockB);
}

// Applies a pending design first, because the summed chain takes the filters' targets and settled
// flags as it finds them.
std::array<SmoothedIIRFilter*, 2> FilterSection::filtersInUse (FilterSection& section) noexcept
{
    section.applyPendingCoefficients();
    return { &section.filters[0], &section.filters[1] };
}

// Gathers the filters of a summed chain. A bypassed pre section is treated as absent, and bypassed
// sections in after are left out, so count can be smaller than the list. a and b are taken without
// a look at their bypass, and after is not checked against the room in series: both callers test
// these beforehand.
SmoothedIIRFilter::SummedChain FilterSection::summedChainOf (FilterSection* pre, FilterSection& a, FilterSection& b,
                                                             std::initializer_list<FilterSection*> after) noexcept
{
    SmoothedIIRFilter::SummedChain chain;

    if (pre != nullptr && ! pre->bypassed.load (std::memory_order_relaxed))
        chain.pre = filtersInUse (*pre);

    chain.a = filtersInUse (a);
    chain.b = filtersInUse (b);

    for (auto* section : after)
        if (! section->bypassed.load (std::memory_order_relaxed))
            chain.series[chain.count++] = filtersInUse (*section);

    return chain;
}

// Returns false without touching the samples when the summed pass cannot be used. A bypassed a or
// b is one such case, because the pass adds the outputs of both. Pending designs may have been
// applied by then, as separate process calls would have done anyway.
bool FilterSection::processSummed (FilterSection* pre, FilterSection& a, FilterSection& b,
                                   std::initializer_list<FilterSection*> after, juce::AudioBuffer<double>& buffer) noexcept
{
    const auto numChannels = buffer.getNumChannels();

    if (numChannels < 1 || numChannels > 2 || after.size() > SmoothedIIRFilter::maxSeries
        || a.bypassed.load (std::memory_order_relaxed) || b.bypassed.load (std::memory_order_relaxed))
        return false;

    const auto chain = summedChainOf (pre, a, b, after);

    return SmoothedIIRFilter::processSummedChain (chain, buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr,
                                                  buffer.getNumSamples());
}

// As processSummed, but for exactly two channels and with a tail. A null linkAmount turns the
// blend off; a null last leaves out the tail's filter, while a bypassed last is refused. tap must
// hold at least as many samples as buffer, since one tap sample is written for each input sample.
bool FilterSection::processSummedWithTail (FilterSection* pre, FilterSection& a, FilterSection& b,
                                           std::initializer_list<FilterSection*> after, FilterSection* last,
                                           const double* linkAmount, juce::AudioBuffer<double>& buffer,
                                           juce::AudioBuffer<double>& tap) noexcept
{
    if (buffer.getNumChannels() != 2 || tap.getNumChannels() < 2 || tap.getNumSamples() < buffer.getNumSamples()
        || after.size() > SmoothedIIRFilter::maxSeries || a.bypassed.load (std::memory_order_relaxed) || b.bypassed.load (std::memory_order_relaxed)
        || (last != nullptr && last->bypassed.load (std::memory_order_relaxed)))
        return false;

    const auto chain = summedChainOf (pre, a, b, after);

    SmoothedIIRFilter::SummedChainTail tail;
    if (last != nullptr)
        tail.last = filtersInUse (*last);

    tail.link = linkAmount != nullptr;
    tail.linkAmount = linkAmount != nullptr ? *linkAmount : 0.0;
    tail.tap0 = tap.getWritePointer (0);
    tail.tap1 = tap.getWritePointer (1);

    return SmoothedIIRFilter::processSummedChainWithTail (chain, tail, buffer.getWritePointer (0), buffer.getWritePointer (1),
                                                          buffer.getNumSamples());
}

// Maps sections to the combined pass. A bypassed band is passed on as null, so key chain and
// followers still run. Bypassed key sections are dropped, and since the pass wants two key stages,
// a chain with one active section gives false. main must match key in length even when the band is
// bypassed.
bool FilterSection::processBesideKeyChain (FilterSection& band, juce::AudioBuffer<double>& main,
                                           std::initializer_list<FilterSection*> keyChain, juce::AudioBuffer<double>& key,
                                           SmoothedIIRFilter::SquaredFollowers& followers) noexcept
{
    const int numSamples = key.getNumSamples();

    if (key.getNumChannels() < 2 || main.getNumChannels() < 2 || main.getNumSamples() != numSamples || numSamples <= 0)
        return false;

    std::array<SmoothedIIRFilter*, SmoothedIIRFilter::maxSeries> first {}, second {};
    size_t count = 0;

    for (auto* section : keyChain)
    {
        if (section->bypassed.load (std::memory_order_relaxed))
            continue;

        section->applyPendingCoefficients();

        if (count == first.size())
            return false;

        first[count] = &section->filters[0];
        second[count] = &section->filters[1];
        ++count;
    }

    const bool bandOn = ! band.bypassed.load (std::memory_order_relaxed);

    if (bandOn)
        band.applyPendingCoefficients();

    std::array<SmoothedIIRFilter*, 2> bandFilters { &band.filters[0], &band.filters[1] };

    return SmoothedIIRFilter::processBesideKeyChain (bandOn ? bandFilters.data() : nullptr,
                                                     bandOn ? main.getWritePointer (0) : nullptr,
                                                     bandOn ? main.getWritePointer (1) : nullptr,
                                                     first.data(), second.data(), count,
                                                     key.getWritePointer (0), key.getWritePointer (1), followers, numSamples);
}

// Bypass is not skipped over here as in processBesideKeyChain: one bypassed section in either unit
// gives false, because the pass has fixed places for two key stages and a band per unit.
bool FilterSection::processKeyedBandsInSeries (const KeyedBand& first, const KeyedBand& second,
                                               juce::AudioBuffer<double>& main) noexcept
{
    const int numSamples = main.getNumSamples();

    if (main.getNumChannels() < 2 || numSamples <= 0)
        return false;

    std::array<SmoothedIIRFilter::KeyedBand, 2> units;
    size_t index = 0;

    for (const auto* unit : { &first, &second })
    {
        auto& filters = units[index++];
        filters.followers = &unit->followers;

        for (size_t n = 0; n < unit->keyChain.size(); ++n)
        {
            auto& section = *unit->keyChain[n];

            if (section.bypassed.load (std::memory_order_relaxed))
                return false;

            section.applyPendingCoefficients();
            filters.keyChain[n] = { &section.filters[0], &section.filters[1] };
        }

        if (unit->band.bypassed.load (std::memory_order_relaxed))
            return false;

        unit->band.applyPendingCoefficients();
        filters.band = { &unit->band.filters[0], &unit->band.filters[1] };
    }

    return SmoothedIIRFilter::processKeyedBandsInSeries (units[0], units[1], main.getWritePointer (0), main.getWritePointer (1),
                                                         numSamples);
}

// Adapts a buffer to the pointer form: a missing channel becomes null, and a null first channel
// ends the call without filtering.
void FilterSection::processInSeries (std::initializer_list<FilterSection*> sections, juce::AudioBuffer<double>& buffer) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    processInSeries (sections, numChannels > 0 ? buffer.getWritePointer (0) : nullptr,
                     numChannels > 1 ? buffer.getWritePointer (1) : nullptr, buffer.getNumSamples());
}

void FilterSection::processInSeries (std::initializer_list<FilterSection*> sections, const juce::dsp::AudioBlock<double>& block) noexcept
{
    // An empty block returns before pending designs are applied; they wait for the next block with
    // samples.
    if (block.getNumSamples() == 0)
        return;

    const auto numChannels = block.getNumChannels();
    processInSeries (sections, numChannels > 0 ? block.getChannelPointer (0) : nullptr,
                     numChannels > 1 ? block.getChannelPointer (1) : nullptr, static_cast<int> (block.getNumSamples()));
}

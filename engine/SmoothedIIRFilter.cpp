// SmoothedIIRFilter: its targets, glide and recursion, alone and for two channels side by side
// (processPair). Passes over more filters: FiltersInSeries.cpp and the friends SmoothedIIRFilter.h names.
#include "engine/SmoothedIIRFilter.h"

#include "engine/FilterLanes.h"
#include "engine/VectorClones.h"

#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

using namespace filterLanes;

SmoothedIIRFilter::SmoothedIIRFilter() noexcept
{
    targets[0] = 1.0;   // first-order pass-through {1, 0, 0}
    smoothers[0].setValue (1.0);
}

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

void SmoothedIIRFilter::reset() noexcept
{
    state.fill (0.0);
}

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

    std::copy (coefficients, coefficients + count, targets.begin());
    numTargets = count;
    settled = false;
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
    const auto sameBits = [] (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; };

    return settled && numTargets == 5 && stateOrder == 2 && targets[0] == 1.0
           && sameBits (targets[1], targets[3]) && sameBits (targets[2], targets[4])
           && sameBits (state[0], 0.0) && sameBits (state[1], 0.0);
#endif
}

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

    passes = _mm_movemask_pd (_mm_and_pd (within0, within1)) == 3;
#endif

    for (; i < numSamples; ++i)
        passes &= (samples[i] != 0.0) & (std::abs (samples[i]) <= limit);

    return passes;
}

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

void SmoothedIIRFilter::finishBlock() noexcept
{
    if (getOrder() <= maxSmoothedOrder && ! settled)
        updateSettled();

    flushState();
}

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

        for (size_t j = 0; j < numUsed<Order>; ++j)
            smoothers[smootherSlot (j, Order)].setValue (glide.value[j]);
    }

    std::copy (s.begin(), s.end(), state.begin());
}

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

void SmoothedIIRFilter::flushState() noexcept
{
    for (auto& s : state)
        if (std::abs (s) <= flushThreshold)
            s = 0.0;
}

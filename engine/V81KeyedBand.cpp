#include "engine/V81KeyedBand.h"

#include "engine/FilterLanes.h"
#include "engine/FilterSection.h"
#include "engine/VectorClones.h"

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

using namespace filterLanes;

namespace
{
    // A follower state's round trip through float, per lane.
    DoublePair throughFloat (DoublePair x) noexcept
    {
       #if defined (__GNUC__) && defined (__SSE2__)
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
        const auto above = (DoublePair::Bits) (a.v > b.v);
        return { (DoublePair::Vector) ((above & (DoublePair::Bits) ifAbove.v) | (~above & (DoublePair::Bits) otherwise.v)) };
       #else
        return DoublePair::of (a.first() > b.first() ? ifAbove.first() : otherwise.first(),
                               a.second() > b.second() ? ifAbove.second() : otherwise.second());
       #endif
    }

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

W37_VECTOR_CLONES bool V81KeyedBand::process (SmoothedIIRFilter* const* bandFilters, double* main0, double* main1,
                                               SmoothedIIRFilter* const* keyChannel0Filters,
                                               SmoothedIIRFilter* const* keyChannel1Filters, size_t count, double* key0,
                                               double* key1, SmoothedIIRFilter::SquaredFollowers& followers,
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

    for (size_t n = 0; n < numFilters; ++n)
        for (size_t m = 0; m < n; ++m)
            if (filters[m] == filters[n])
                return false;

    const size_t numChannels = withBand ? 4 : 2;

    for (size_t n = 0; n < numChannels; ++n)
        for (size_t m = 0; m < n; ++m)
            if (sharesMemory (channels[m], channels[n], numSamples))
                return false;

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

    for (size_t n = 0; n < numFilters; ++n)
        filters[n]->finishBlock();

    return true;
}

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

    return V81KeyedBand::process (bandOn ? bandFilters.data() : nullptr,
                                  bandOn ? main.getWritePointer (0) : nullptr,
                                  bandOn ? main.getWritePointer (1) : nullptr,
                                  first.data(), second.data(), count,
                                  key.getWritePointer (0), key.getWritePointer (1), followers, numSamples);
}

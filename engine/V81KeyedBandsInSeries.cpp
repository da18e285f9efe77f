#include "engine/V81KeyedBandsInSeries.h"

#include "engine/FilterLanes.h"
#include "engine/FilterSection.h"
#include "engine/VectorClones.h"

using namespace filterLanes;

namespace
{
   #if defined (__GNUC__)
    // Lanes 0 and 1 of a Quad hold the first unit's two channels, lanes 2 and 3 the second's.
    // Element-wise IEEE operations and selects only, so each lane gives what its scalar code gives.
    typedef float QuadFloats __attribute__ ((vector_size (16)));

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

        restore (now.state, before.state);
        restore (now.last, before.last);
    }

    // cannotSnapWithin for the four lanes.
    inline bool cannotSnapWithin (const QuadGlide& glide, int numSteps) noexcept
    {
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
    // unit's. Per lane the steps are those of V81KeyedBand's pass: the band's glide step (where it glides)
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
            const Quad input = Part == PassPart::end ? Quad {} : Quad { main0[i], main1[i], 0.0, 0.0 };
            const Quad x = __builtin_shufflevector (input, carry, 0, 1, 4, 5);

            if constexpr (BandGlides)
                for (size_t j = 0; j < numUsed<2>; ++j)
                {
                    v[j] = v[j] + (t[j] - v[j]) * k[j];

                    if constexpr (BandMaySnap)
                    {
                        const auto magnitude = (Quad) ((QuadBits) (t[j] - v[j]) & INT64_MAX);
                        v[j] = magnitude < limit[j] ? t[j] : v[j];
                    }
                }

            const auto y = v[0] * x + bs[0];
            bs[0] = v[1] * x - v[3] * y + bs[1];
            bs[1] = v[2] * x - v[4] * y;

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
        const int key = ! keyGlides ? 0 : (keyMaySnap || Part != PassPart::middle ? 2 : 1);
        const int band = ! bandGlides ? 0 : (bandMaySnap || Part != PassPart::middle ? 2 : 1);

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

W37_VECTOR_CLONES bool V81KeyedBandsInSeries::process (const Unit& first, const Unit& second,
                                                      double* main0, double* main1, int numSamples) noexcept
{
   #if defined (__GNUC__)
    if (numSamples <= 0 || main0 == nullptr || main1 == nullptr || first.followers == nullptr || second.followers == nullptr
        || sharesMemory (main0, main1, numSamples))
        return false;

    const std::array<const Unit*, 2> units { &first, &second };
    std::array<SmoothedIIRFilter*, 12> filters {};
    size_t numFilters = 0;

    for (const auto* unit : units)
    {
        for (const auto& stage : unit->keyChain)
            for (auto* f : stage)
            {
                // As V81KeyedBand, but gliding key filters are taken too.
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
    auto follower = [&] (size_t l) -> SmoothedIIRFilter::SquaredFollowers& { return *units[l / 2]->followers; };

    bool bandGlides = false, keyGlides = false;

    for (size_t l = 0; l < 4; ++l)
    {
        bandGlides = bandGlides || ! bandFilter (l).settled;
        keyGlides = keyGlides || ! keyFilter (0, l).settled || ! keyFilter (1, l).settled;
    }

    // A filter that glides while another does not: the settled one glides from its targets, where every
    // step returns them unchanged, as in V81KeyedBand and processSeries.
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

    auto before = lanes;

    runKeyedBandsPart<PassPart::start> (lanes, main0, main1, 0, 1, bandGlides, true, keyGlides, true);
    keepLanes (lanes, before, true);

    // Short stretches, as in runGlide.
    constexpr int stretch = 256;

    for (int start = 1; start < numSamples; start += stretch)
    {
        const int end = std::min (numSamples, start + stretch);
        const bool bandMaySnap = bandGlides && ! cannotSnapWithin (lanes.band, end - start);
        const bool keyMaySnap = keyGlides && ! (cannotSnapWithin (lanes.key[0], end - start) && cannotSnapWithin (lanes.key[1], end - start));
        runKeyedBandsPart<PassPart::middle> (lanes, main0, main1, start, end, bandGlides, bandMaySnap, keyGlides, keyMaySnap);
    }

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

bool FilterSection::processKeyedBandsInSeries (const KeyedBand& first, const KeyedBand& second,
                                               juce::AudioBuffer<double>& main) noexcept
{
    const int numSamples = main.getNumSamples();

    if (main.getNumChannels() < 2 || numSamples <= 0)
        return false;

    std::array<V81KeyedBandsInSeries::Unit, 2> units;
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

    return V81KeyedBandsInSeries::process (units[0], units[1], main.getWritePointer (0), main.getWritePointer (1), numSamples);
}

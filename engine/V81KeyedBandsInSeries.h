#pragma once

#include "engine/SmoothedIIRFilter.h"

#include <array>

// Two V81 units in series in one pass (FilterSection::processKeyedBandsInSeries, called by
// V81::processInSeries), each keyed by its own input: the second unit runs a sample behind the first, so
// that the two units' recursions share vector registers.
class V81KeyedBandsInSeries
{
public:
    // A unit's filters: keyChain[n][c] is the n-th key filter of channel c.
    struct Unit
    {
        std::array<SmoothedIIRFilter*, 2> band {};
        std::array<std::array<SmoothedIIRFilter*, 2>, 2> keyChain {};
        SmoothedIIRFilter::SquaredFollowers* followers = nullptr;
    };

    // On one pair of channels: the first unit's band and key chain take main, the second's take the first's
    // band output, and main ends up holding the second's. With exactly the results of copying main to a
    // key and calling V81KeyedBand::process for the first unit, then doing the same for the second, but
    // without the copies (the filtered keys are not kept); here key filters may glide. Returns false,
    // having done nothing, unless every filter is second-order and distinct, no key filter rests on an
    // identity, and the channels do not share memory.
    static bool process (const Unit& first, const Unit& second, double* main0, double* main1, int numSamples) noexcept;
};

#pragma once

#include "engine/SmoothedIIRFilter.h"

#include <cstddef>

// One V81 unit's filters in one pass (FilterSection::processBesideKeyChain, called by V81::process): its
// band filter over the audio, its key chain over the key and the RMS followers of the filtered key. The
// band, the chain and the followers are independent recursions, so a single pass lets all of them
// overlap.
class V81KeyedBand
{
public:
    // bandFilters[0] and [1] (when given) over main0 and main1 in place, with exactly the result of
    // SmoothedIIRFilter::processPair; keyChannel0Filters[0..count) over key0 and keyChannel1Filters[0..count)
    // over key1 in place, with exactly the result of SmoothedIIRFilter::processSeries; and the chain's
    // output through the followers, with exactly the result of the detectors' own runs. Returns false,
    // having done nothing, unless count is 2, every filter is second-order and distinct, the key filters
    // are settled and none rests on an identity, and no two channels share memory.
    static bool process (SmoothedIIRFilter* const* bandFilters, double* main0, double* main1,
                         SmoothedIIRFilter* const* keyChannel0Filters, SmoothedIIRFilter* const* keyChannel1Filters,
                         size_t count, double* key0, double* key1, SmoothedIIRFilter::SquaredFollowers& followers,
                         int numSamples) noexcept;
};

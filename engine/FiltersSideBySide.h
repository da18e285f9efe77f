#pragma once

#include "engine/SmoothedIIRFilter.h"

// Two filters side by side in one pass, each over its own channel or pair of channels, so that the two
// recursions overlap instead of one waiting for the other's whole block (FilterSection::processSideBySide;
// the side-chain key's two band-passes where its single pass does not apply).
class FiltersSideBySide
{
public:
    // Channel 0 of a through aFilters[0] and its channel 1 (when a1 is given) through aFilters[1], the
    // same for b, in place. Each filter gets exactly the result of its own process(). Returns false, having
    // done nothing, unless all filters in use are second-order, settled and distinct, a and b have the same
    // number of channels and no two channels share memory.
    static bool process (SmoothedIIRFilter* const* aFilters, double* a0, double* a1,
                         SmoothedIIRFilter* const* bFilters, double* b0, double* b1, int numSamples) noexcept;
};

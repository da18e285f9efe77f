#pragma once

#include "engine/SmoothedIIRFilter.h"

#include <array>
#include <cstddef>

// The compressor stage's side-chain key filters in one pass (FilterSection::processSummed and
// processSummedWithTail, called by SubProcessor): the high-pass, the two band-passes summed into the key,
// the shelves and, with the tail, the stereo link's blend, the filtered key's tap and the 45 Hz peak
// filter. Software-pipelined, so that the filters' recursions overlap; each filter still takes its
// samples in order with its own arithmetic.
class SideChainKeyFilters
{
public:
    static constexpr size_t maxSeries = SmoothedIIRFilter::maxSeries;

    // A chain of settled second-order filters over one channel or a pair, in place and in one pass: each
    // sample x goes through `pre` (when given), becomes x + a (x) + b (x), the two sums taken in that
    // order, and then goes through series[0..count) in turn. The [0] filters take channel 0 and the [1]
    // filters channel 1 (when samples1 is given). Each filter gets exactly the result of its own process()
    // in that order; one on an identity runs its recursion, which returns what its shortcut would.
    // Returns false, having done nothing, unless every filter in use is second-order, settled and
    // distinct, count is at most maxSeries and the channels do not share memory.
    struct Chain
    {
        std::array<SmoothedIIRFilter*, 2> pre {}, a {}, b {};
        std::array<std::array<SmoothedIIRFilter*, 2>, maxSeries> series {};
        size_t count = 0;
    };

    static bool process (const Chain& chain, double* samples0, double* samples1, int numSamples) noexcept;

    // process() on a pair, then, where link is set, each sample's channels blended as
    // l' = ((l + 1) + (m - (l + 1)) linkAmount) - 1 with m = ((l + 1) + (r + 1)) / 2 (and r' alike), that
    // result written to tap0 and tap1, and then the pair through last where given: with exactly the results
    // of those steps taken one after the other, in a single pass. Returns false, having done nothing, unless
    // the chain has three series filters (the shape this pass is built for), the chain and last are all
    // second-order, settled and distinct, and no two of the four channels share memory.
    struct Tail
    {
        std::array<SmoothedIIRFilter*, 2> last {};
        bool link = false;
        double linkAmount = 0.0;
        double* tap0 = nullptr;
        double* tap1 = nullptr;
    };

    static bool processWithTail (const Chain& chain, const Tail& tail, double* samples0, double* samples1,
                                 int numSamples) noexcept;
};

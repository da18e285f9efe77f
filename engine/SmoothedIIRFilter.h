#pragma once

#include "engine/MSmoother.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstddef>

// One channel of transposed-direct-form IIR filtering whose coefficients glide per sample toward the
// last target set, so a new response never switches in abruptly. Orders 1 to 3 glide; order 4 runs
// with its targets as they are. All storage is fixed in size: a new target never allocates, and an
// order change only clears the state.
//
// Single-threaded: the owner sets targets on the thread that processes (FilterSection hands targets
// computed elsewhere over at the start of a block).
class SmoothedIIRFilter
{
public:
    static constexpr size_t maxOrder = 4;
    static constexpr size_t maxCoefficients = 2 * maxOrder + 1;
    static constexpr size_t numSmoothers = 7;      // b0..b3 in slots 0-3, a1..a3 in slots 4-6
    static constexpr size_t maxSmoothedOrder = 3;

    SmoothedIIRFilter() noexcept;

    // Hands the processing set-up to every smoother, starts them from pass-through and clears the state.
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    // Clears the state; the coefficients keep gliding from where they are.
    void reset() noexcept;

    // Targets as the framework's coefficient builders return them: {b0..bN, a0..aN}. They are divided by
    // a0 and kept as {b0..bN, a1..aN}. A set with a0 of 0 or with a non-finite value is ignored.
    template <size_t N>
    void setTargetCoefficients (const std::array<double, N>& raw) noexcept
    {
        static_assert (N % 2 == 0 && N >= 4 && N <= 2 * (maxOrder + 1), "one to four poles");
        setTargetCoefficients (raw.data(), N);
    }

    void setTargetCoefficients (const double* raw, size_t count) noexcept;

    // Already normalised targets {b0..bN, a1..aN}; count must be odd. Non-finite sets are ignored.
    void setNormalisedTargets (const double* coefficients, size_t count) noexcept;

    void process (const double* input, double* output, int numSamples) noexcept;

    // Two filters over two channels in place in one pass, each with exactly the result of its own
    // process(). Filters of different orders, or channels that share memory, run one after the other.
    static void processPair (SmoothedIIRFilter& first, SmoothedIIRFilter& second,
                             double* samples0, double* samples1, int numSamples) noexcept;

    // Second-order filters one after the other over the same channel or pair of channels, in place and
    // in one pass: channel 0 through channel0Filters[0..count) in turn and, when samples1 is given,
    // channel 1 through channel1Filters[0..count). Each filter gets exactly the result of its own
    // process() in that order, gliding or not; the pass only lets the filters' recursions overlap.
    // Returns false, having done nothing, when a filter is not second-order or appears twice, the
    // channels share memory, or count is not 2 to maxSeries.
    static constexpr size_t maxSeries = 4;
    static bool processSeries (SmoothedIIRFilter* const* channel0Filters, SmoothedIIRFilter* const* channel1Filters,
                               size_t count, double* samples0, double* samples1, int numSamples) noexcept;

    // Two second-order filters, each over its own channel or pair of channels, in place and in one pass:
    // channel 0 of a through aFilters[0] and its channel 1 (when a1 is given) through aFilters[1], the
    // same for b. Each filter gets exactly the result of its own process(). Returns false, having done
    // nothing, unless all filters in use are second-order, settled and distinct, a and b have the same
    // number of channels and no two channels share memory.
    static bool processSideBySide (SmoothedIIRFilter* const* aFilters, double* a0, double* a1,
                                   SmoothedIIRFilter* const* bFilters, double* b0, double* b1, int numSamples) noexcept;

    // A chain of settled second-order filters over one channel or a pair, in place and in one pass: each
    // sample x goes through `pre` (when given), becomes x + a (x) + b (x), the two sums taken in that
    // order, and then goes through series[0..count) in turn. The [0] filters take channel 0 and the [1]
    // filters channel 1 (when samples1 is given). Each filter gets exactly the result of its own process()
    // in that order; one on an identity runs its recursion, which returns what its shortcut would.
    // Returns false, having done nothing, unless every filter in use is second-order, settled and
    // distinct, count is at most maxSeries and the channels do not share memory.
    struct SummedChain
    {
        std::array<SmoothedIIRFilter*, 2> pre {}, a {}, b {};
        std::array<std::array<SmoothedIIRFilter*, 2>, maxSeries> series {};
        size_t count = 0;
    };

    static bool processSummedChain (const SummedChain& chain, double* samples0, double* samples1, int numSamples) noexcept;

    // processSummedChain on a pair, then, where link is set, each sample's channels blended as
    // l' = ((l + 1) + (m - (l + 1)) linkAmount) - 1 with m = ((l + 1) + (r + 1)) / 2 (and r' alike), that
    // result written to tap0 and tap1, and then the pair through last where given: with exactly the results
    // of those steps taken one after the other, in a single pass. Returns false, having done nothing, unless
    // the chain has three series filters (the shape this pass is built for), the chain and last are all
    // second-order, settled and distinct, and no two of the four channels share memory.
    struct SummedChainTail
    {
        std::array<SmoothedIIRFilter*, 2> last {};
        bool link = false;
        double linkAmount = 0.0;
        double* tap0 = nullptr;
        double* tap1 = nullptr;
    };

    static bool processSummedChainWithTail (const SummedChain& chain, const SummedChainTail& tail,
                                            double* samples0, double* samples1, int numSamples) noexcept;

    // One-pole followers of a chain's squared output, one per channel, stepping as MonoEnvelopeDetector
    // does in RMS mode: the state is rounded to float after every step, and the coefficient is attack
    // where the squared sample is above the state, release otherwise.
    struct SquaredFollowers
    {
        std::array<double, 2> attack {}, release {};
        std::array<float, 2> state {};
        std::array<double, 2> last {};   // out: the last unrounded state of each
    };

    // A band and a key chain of one block in a single pass: bandFilters[0] and [1] (when given) over
    // main0 and main1 in place, with exactly the result of processPair; keyChannel0Filters[0..count) over
    // key0 and keyChannel1Filters[0..count) over key1 in place, with exactly the result of processSeries;
    // and the chain's output through the followers, with exactly the result of the detectors' own runs.
    // The band, the chain and the followers are independent recursions, so a single pass lets all of
    // them overlap. Returns false, having done nothing, unless count is 2, every filter is second-order
    // and distinct, the key filters are settled and none rests on an identity, and no two channels share
    // memory.
    static bool processBesideKeyChain (SmoothedIIRFilter* const* bandFilters, double* main0, double* main1,
                                       SmoothedIIRFilter* const* keyChannel0Filters, SmoothedIIRFilter* const* keyChannel1Filters,
                                       size_t count, double* key0, double* key1, SquaredFollowers& followers,
                                       int numSamples) noexcept;

    // Two such units in series on one pair of channels, each keyed by its own input: the first unit's
    // band and key chain take main, the second's take the first's band output, and main ends up holding
    // the second's. With exactly the results of copying main to a key and calling processBesideKeyChain
    // for the first unit, then doing the same for the second, but in one pass without the copies (the
    // filtered keys are not kept): the second unit runs a sample behind the first, so that the two units'
    // recursions share vector registers. keyChain[n][c] is the n-th key filter of channel c; here key
    // filters may glide. Returns false, having done nothing, unless every filter is second-order and
    // distinct, no key filter rests on an identity, and the channels do not share memory.
    struct KeyedBand
    {
        std::array<SmoothedIIRFilter*, 2> band {};
        std::array<std::array<SmoothedIIRFilter*, 2>, 2> keyChain {};
        SquaredFollowers* followers = nullptr;
    };

    static bool processKeyedBandsInSeries (const KeyedBand& first, const KeyedBand& second,
                                           double* main0, double* main1, int numSamples) noexcept;

    size_t getOrder() const noexcept                        { return (numTargets - 1) / 2; }
    size_t getNumTargets() const noexcept                   { return numTargets; }
    double getTarget (size_t index) const noexcept          { return targets[index]; }
    double getSmoothedValue (size_t slot) const noexcept    { return smoothers[slot].getValue(); }
    double getState (size_t index) const noexcept           { return state[index]; }

    // Magnitudes at or below this are flushed from the state after every call.
    static constexpr double flushThreshold = static_cast<double> (1.0e-8f);

private:
    template <size_t Order> void processOrder (const double* input, double* output, int numSamples) noexcept;
    template <size_t Order> static void processPairOrder (SmoothedIIRFilter& first, SmoothedIIRFilter& second,
                                                          double* samples0, double* samples1, int numSamples) noexcept;
    template <size_t Count> static void processSeriesOf (SmoothedIIRFilter* const* channel0Filters,
                                                         SmoothedIIRFilter* const* channel1Filters,
                                                         double* samples0, double* samples1, int numSamples) noexcept;
    bool restsOnIdentity() const noexcept;
    bool passesUnchanged (const double* samples, int numSamples) const noexcept;
    size_t startBlock() noexcept;
    void finishBlock() noexcept;
    void updateSettled() noexcept;
    void flushState() noexcept;

    std::array<double, maxCoefficients> targets {};
    size_t numTargets = 3;
    std::array<double, maxOrder> state {};
    size_t stateOrder = 1;
    std::array<MSmoother, numSmoothers> smoothers;
    bool settled = false;    // every used smoother sits exactly on its target
};

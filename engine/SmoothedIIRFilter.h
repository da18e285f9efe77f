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
    // channels share memory, or count is not 2 to maxSeries. In FiltersInSeries.cpp.
    static constexpr size_t maxSeries = 4;
    static bool processSeries (SmoothedIIRFilter* const* channel0Filters, SmoothedIIRFilter* const* channel1Filters,
                               size_t count, double* samples0, double* samples1, int numSamples) noexcept;

    // One-pole followers of a chain's squared output, one per channel, stepping as MonoEnvelopeDetector
    // does in RMS mode: the state is rounded to float after every step, and the coefficient is attack
    // where the squared sample is above the state, release otherwise (the V81 passes, V81KeyedBand.h).
    struct SquaredFollowers
    {
        std::array<double, 2> attack {}, release {};
        std::array<float, 2> state {};
        std::array<double, 2> last {};   // out: the last unrounded state of each
    };

    size_t getOrder() const noexcept                        { return (numTargets - 1) / 2; }
    size_t getNumTargets() const noexcept                   { return numTargets; }
    double getTarget (size_t index) const noexcept          { return targets[index]; }
    double getSmoothedValue (size_t slot) const noexcept    { return smoothers[slot].getValue(); }
    double getState (size_t index) const noexcept           { return state[index]; }

    // Magnitudes at or below this are flushed from the state after every call.
    static constexpr double flushThreshold = static_cast<double> (1.0e-8f);

private:
    // The passes over several filters, each in a file of its own, work on the targets, glides and states.
    friend class FiltersSideBySide;
    friend class SideChainKeyFilters;
    friend class V81KeyedBand;
    friend class V81KeyedBandsInSeries;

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

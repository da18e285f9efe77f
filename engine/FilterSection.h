#pragma once

#include "engine/SmoothedIIRFilter.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <initializer_list>
#include <optional>

// A stereo second-order section with per-channel frequency, Q and gain. A new setting never switches
// in abruptly: each channel glides every coefficient per sample toward the new response.
//
// Threads: the settings (frequency, Q, gain, type, bypassed) are atomics that any thread may write;
// updateCoefficients() only marks them changed, and the next process() call designs the new targets
// on the processing thread before filtering. So coefficients are never read half-written, however many
// threads change settings. prepare() and reset() must not run while another thread is processing.
class FilterSection
{
public:
    enum Type : int
    {
        lowPass = 1,
        highPass = 3,
        peak = 4,
        bandPass = 5,
        lowShelf = 7,
        highShelf = 8
    };

    explicit FilterSection (int filterType) noexcept;

    // Stores rate, block size and channel count, starts both channels from pass-through with cleared
    // state and designs the current settings, so the response fades in over about a thousand samples.
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    // Clears both channels' state; the coefficients keep their glide.
    void reset() noexcept;

    // A frequency not above 0 becomes 5 Hz; channel 1 takes its own value when above 0, else channel 0's.
    void setFrequency (float f0, float f1 = 0.0f) noexcept;
    // Channel 1 takes its own value when above 0, else channel 0's.
    void setQ (float q0, float q1 = 0.0f) noexcept;
    void setGain (float g0, float g1 = 0.0f) noexcept;

    // Call after writing frequency, q or gain directly; the setters call it themselves.
    void updateCoefficients() noexcept;

    // Channel 0 through the first filter and channel 1 through the second, in place; further channels
    // are left alone. Does nothing while bypassed.
    void process (juce::AudioBuffer<double>& buffer) noexcept;
    void process (const juce::dsp::AudioBlock<double>& block) noexcept;

    // Sections processed together, each way in a source of its own: processInSeries in
    // FiltersInSeries.cpp, processSideBySide in FiltersSideBySide.cpp, processSummed and
    // processSummedWithTail in SideChainKeyFilters.cpp, processBesideKeyChain in V81KeyedBand.cpp and
    // processKeyedBandsInSeries in V81KeyedBandsInSeries.cpp.
    //
    // The sections one after the other on the same buffer or block, with exactly the result of calling
    // process() on each in turn. Two to four sections in use, gliding or settled, run in a single pass,
    // so that their recursions overlap instead of waiting on each other.
    static void processInSeries (std::initializer_list<FilterSection*> sections, juce::AudioBuffer<double>& buffer) noexcept;
    static void processInSeries (std::initializer_list<FilterSection*> sections, const juce::dsp::AudioBlock<double>& block) noexcept;

    // a.process (blockA) and b.process (blockB), with exactly their results. Two sections in use whose
    // blocks have the same one or two channels and whose filters are settled run in a single pass, so
    // that the two recursions overlap instead of one waiting for the other's whole block.
    static void processSideBySide (FilterSection& a, const juce::dsp::AudioBlock<double>& blockA,
                                   FilterSection& b, const juce::dsp::AudioBlock<double>& blockB) noexcept;

    // In place on a mono or stereo buffer: pre->process (buffer) when pre is given, then buffer + a (buffer)
    // + b (buffer) (a and b each on its own copy of the buffer, the sums in that order), then
    // processInSeries (after, buffer), with exactly the results of those calls, in a single pass. Returns
    // false, having done nothing but take up changed settings, unless a and b are in use and every filter
    // in use is settled; the caller then takes the steps one by one.
    static bool processSummed (FilterSection* pre, FilterSection& a, FilterSection& b,
                               std::initializer_list<FilterSection*> after, juce::AudioBuffer<double>& buffer) noexcept;

    // processSummed on a stereo buffer, then, where linkAmount is given, the channels blended by that amount
    // as SideChainKeyFilters::Tail describes, that result copied into tap's first two channels, and then,
    // where last is given, last->process (buffer): with exactly the results of those steps, in a single
    // pass. Returns false, having done nothing but take up changed settings, unless a, b and three sections
    // after are in use, last too where given, and every filter is settled; the caller then takes the steps
    // one by one.
    static bool processSummedWithTail (FilterSection* pre, FilterSection& a, FilterSection& b,
                                       std::initializer_list<FilterSection*> after, FilterSection* last,
                                       const double* linkAmount, juce::AudioBuffer<double>& buffer,
                                       juce::AudioBuffer<double>& tap) noexcept;

    // band.process (main) and processInSeries (keyChain, key) on buffers of the same length, with exactly
    // their results, and the key's filtered channels 0 and 1 through the followers, all in a single pass
    // (see V81KeyedBand). Returns false, having changed nothing but designing pending settings, where that
    // pass does not apply: then the calls are to be made one by one.
    static bool processBesideKeyChain (FilterSection& band, juce::AudioBuffer<double>& main,
                                       std::initializer_list<FilterSection*> keyChain, juce::AudioBuffer<double>& key,
                                       SmoothedIIRFilter::SquaredFollowers& followers) noexcept;

    // For first and then second: band.process (main) beside processInSeries (keyChain, key) on a copy of
    // main taken before, the key's filtered channels 0 and 1 through the followers, as
    // processBesideKeyChain does with it; with exactly the results of those calls, in a single pass and
    // without the copies (see V81KeyedBandsInSeries). Returns false, having changed nothing but designing
    // pending settings, where that pass does not apply.
    struct KeyedBand
    {
        FilterSection& band;
        std::array<FilterSection*, 2> keyChain;
        SmoothedIIRFilter::SquaredFollowers& followers;
    };

    static bool processKeyedBandsInSeries (const KeyedBand& first, const KeyedBand& second,
                                           juce::AudioBuffer<double>& main) noexcept;

    // A section's two filters, its pending settings taken up first (on the processing thread), for the
    // passes over several sections.
    static std::array<SmoothedIIRFilter*, 2> filtersInUse (FilterSection& section) noexcept;

    // The normalised design {b0, b1, b2, a1, a2} for one channel's settings, as process() computes it;
    // empty for a type that has no design.
    static std::optional<std::array<double, 5>> design (int filterType, double sampleRate,
                                                        float frequencyHz, float qValue, float gainFactor) noexcept;

    // Designs never go below these, so that no setting can make a section produce NaN or run away.
    static constexpr float minimumGainFactor = 1.0e-5f;   // -100 dB
    static constexpr float minimumQ = 1.0e-3f;
    static constexpr double maximumFrequencyRatio = 0.476;

    std::atomic<bool> bypassed { false };
    double sampleRate = 44100.0;
    juce::uint32 maximumBlockSize = 512;
    juce::uint32 channelCount = 1;
    std::array<std::atomic<float>, 2> frequency;
    std::array<std::atomic<float>, 2> q;
    std::array<std::atomic<float>, 2> gain;
    std::atomic<int> type;
    std::array<SmoothedIIRFilter, 2> filters;

private:
    struct DesignInputs
    {
        int type;
        double rate;
        float frequency, q, gain;

        bool operator== (const DesignInputs& other) const noexcept
        {
            return type == other.type && rate == other.rate && frequency == other.frequency
                   && q == other.q && gain == other.gain;
        }
    };

    struct Design
    {
        DesignInputs inputs;
        std::array<double, 5> coefficients;
    };

    void applyPendingCoefficients() noexcept;
    void designTargets() noexcept;
    void processChannels (double* channel0, double* channel1, int numSamples) noexcept;
    static void processInSeries (std::initializer_list<FilterSection*> sections, double* channel0, double* channel1,
                                 int numSamples) noexcept;

    std::array<std::optional<Design>, 2> lastDesigns;

    std::atomic<bool> coefficientsPending { false };
};

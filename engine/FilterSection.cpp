// FilterSection: its settings, their designs and its own processing (sections processed together are in
// the sources FilterSection.h names).
#include "engine/FilterSection.h"

#include <cmath>

//==============================================================================
FilterSection::FilterSection (int filterType) noexcept
    : type (filterType)
{
    // Both channels start with 100 Hz, a Q of 0.707 and a linear gain of 1. No design is made
    // here: that happens in prepare, or in a processing call once a setter has raised the flag.
    for (size_t c = 0; c < 2; ++c)
    {
        frequency[c].store (100.0f);
        q[c].store (0.707f);
        gain[c].store (1.0f);
    }
}

// Stores the rate before designing, as the design reads it. The pending flag is cleared ahead of
// designTargets, so a setter called in between raises it again and is picked up later. The filters
// then glide from pass-through to their targets, starting with cleared delays.
void FilterSection::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    sampleRate = spec.sampleRate;
    maximumBlockSize = spec.maximumBlockSize;
    channelCount = spec.numChannels;

    for (auto& filter : filters)
        filter.prepare (spec);

    coefficientsPending.store (false);
    designTargets();

    for (auto& filter : filters)
        filter.reset();
}

void FilterSection::reset() noexcept
{
    for (auto& filter : filters)
        filter.reset();
}

// An f1 of 0 or less means that channel 1 follows channel 0: (200, 0) sets 200 Hz on both. An f0
// that is zero, negative or NaN becomes 5 Hz; the negated comparison is what catches the NaN. The
// setters store values and raise the flag, and the trigonometry is left to the processing side.
void FilterSection::setFrequency (float f0, float f1) noexcept
{
    if (! (f0 > 0.0f))
        f0 = 5.0f;

    frequency[0].store (f0);
    frequency[1].store (f1 > 0.0f ? f1 : f0);
    updateCoefficients();
}

// q0 is stored unchecked, because design raises values below minimumQ; the test on q1 just decides
// whether channel 1 has a setting of its own.
void FilterSection::setQ (float q0, float q1) noexcept
{
    q[0].store (q0);
    q[1].store (q1 > 0.0f ? q1 : q0);
    updateCoefficients();
}

// Gains are linear factors, not decibels, with 1 meaning no change. A g1 of zero or less copies
// g0, and design applies a lower bound to both channels.
void FilterSection::setGain (float g0, float g1) noexcept
{
    gain[0].store (g0);
    gain[1].store (g1 > 0.0f ? g1 : g0);
    updateCoefficients();
}

// The release pairs with the acquire in applyPendingCoefficients: whoever sees the flag also sees
// the settings stored before it. Several setter calls between two blocks can share one design.
void FilterSection::updateCoefficients() noexcept
{
    coefficientsPending.store (true, std::memory_order_release);
}

// The plain load keeps the usual case, nothing pending, free of an atomic exchange. The exchange
// then takes the flag down in one step, so a flag raised after it is not lost.
void FilterSection::applyPendingCoefficients() noexcept
{
    // Cleared before the settings are read, so a change made meanwhile is picked up next block.
    if (coefficientsPending.load (std::memory_order_acquire) && coefficientsPending.exchange (false, std::memory_order_acq_rel))
        designTargets();
}

// Turns settings into five normalised coefficients b0, b1, b2, a1, a2 and depends on its arguments
// alone. An unknown type, an a0 that is zero or not finite, or a coefficient that is not finite
// gives nullopt, and designTargets then keeps what it has. Frequency, Q and gain are first brought
// into a usable range.
std::optional<std::array<double, 5>> FilterSection::design (int filterType, double rate, float frequencyHz,
                                                            float qValue, float gainFactor) noexcept
{
    using Builder = juce::dsp::IIR::ArrayCoefficients<double>;

    if (! (frequencyHz > 0.0f))
        frequencyHz = 5.0f;

    // Caps the frequency at a fixed share of the sample rate, since these designs need one below
    // half the rate. An infinite frequency ends at the cap too.
    const auto f = static_cast<double> (std::min (frequencyHz, static_cast<float> (maximumFrequencyRatio * rate)));
    // Written so that a NaN falls to the minimum: it fails the comparison. A Q of 0 would
    // otherwise become a division by zero in the designs.
    const auto qd = static_cast<double> (qValue > minimumQ ? qValue : minimumQ);
    const auto g = static_cast<double> (gainFactor > minimumGainFactor ? gainFactor : minimumGainFactor);

    std::array<double, 6> raw {};

    switch (filterType)
    {
        case lowPass:    raw = Builder::makeLowPass (rate, f, qd); break;
        case highPass:   raw = Builder::makeHighPass (rate, f, qd); break;
        case peak:       raw = Builder::makePeakFilter (rate, f, qd, g); break;
        case bandPass:   raw = Builder::makeBandPass (rate, f, qd); break;
        case lowShelf:   raw = Builder::makeLowShelf (rate, f, qd, g); break;
        case highShelf:  raw = Builder::makeHighShelf (rate, f, qd, g); break;
        default:         return std::nullopt;
    }

    // The builders return b0, b1, b2, a0, a1, a2, so the divisor is at index 3 and is left out of
    // the result.
    const auto a0 = raw[3];

    if (a0 == 0.0 || ! std::isfinite (a0))
        return std::nullopt;

    std::array<double, 5> normalised { raw[0] / a0, raw[1] / a0, raw[2] / a0, raw[4] / a0, raw[5] / a0 };

    for (auto c : normalised)
        if (! std::isfinite (c))
            return std::nullopt;

    return normalised;
}

// Takes the settings per channel, reuses or makes a design, and passes it to that channel's
// filter. With equal settings on both sides channel 1 copies channel 0's fresh design. If a design
// fails, continue leaves both the stored design and the filter's targets as they were.
void FilterSection::designTargets() noexcept
{
    const auto filterType = type.load();

    for (size_t c = 0; c < 2; ++c)
    {
        // One snapshot of the settings serves as key and as design input, so the stored design
        // matches its key even if a setter runs meanwhile.
        const DesignInputs inputs { filterType, sampleRate, frequency[c].load(), q[c].load(), gain[c].load() };

        // A design depends on nothing but its inputs: settings met last time, or on the other channel,
        // reuse that design instead of evaluating the trigonometry again.
        if (! (lastDesigns[c].has_value() && lastDesigns[c]->inputs == inputs))
        {
            if (c == 1 && lastDesigns[0].has_value() && lastDesigns[0]->inputs == inputs)
                lastDesigns[1] = lastDesigns[0];
            else if (auto coefficients = design (inputs.type, inputs.rate, inputs.frequency, inputs.q, inputs.gain))
                lastDesigns[c] = Design { inputs, *coefficients };
            else
                continue;
        }

        filters[c].setNormalisedTargets (lastDesigns[c]->coefficients.data(), lastDesigns[c]->coefficients.size());
    }
}

// A null channel1 means mono: filter 0 runs, and filter 1 keeps its delays and its glide where
// they are.
void FilterSection::processChannels (double* channel0, double* channel1, int numSamples) noexcept
{
    if (channel1 == nullptr)
        filters[0].process (channel0, channel0, numSamples);
    else
        SmoothedIIRFilter::processPair (filters[0], filters[1], channel0, channel1, numSamples);
}

// A bypassed section returns before it looks at the flag, so a change made during bypass stays
// pending and is designed at the first block after it. The delays are kept through the bypass too.
// Channels beyond the second are not processed.
void FilterSection::process (juce::AudioBuffer<double>& buffer) noexcept
{
    if (bypassed.load (std::memory_order_relaxed))
        return;

    applyPendingCoefficients();

    if (buffer.getNumChannels() > 0)
        processChannels (buffer.getWritePointer (0), buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr,
                         buffer.getNumSamples());
}

void FilterSection::process (const juce::dsp::AudioBlock<double>& block) noexcept
{
    if (bypassed.load (std::memory_order_relaxed) || block.getNumSamples() == 0)
        return;

    applyPendingCoefficients();

    if (block.getNumChannels() > 0)
        processChannels (block.getChannelPointer (0), block.getNumChannels() > 1 ? block.getChannelPointer (1) : nullptr,
                         static_cast<int> (block.getNumSamples()));
}

// Applies a pending design first, because the summed chain takes the filters' targets and settled
// flags as it finds them.
std::array<SmoothedIIRFilter*, 2> FilterSection::filtersInUse (FilterSection& section) noexcept
{
    section.applyPendingCoefficients();
    return { &section.filters[0], &section.filters[1] };
}

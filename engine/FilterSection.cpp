#include "engine/FilterSection.h"

#include <cmath>

//==============================================================================
SmoothedIIRFilter::SmoothedIIRFilter() noexcept
{
    targets[0] = 1.0;   // first-order pass-through {1, 0, 0}
    smoothers[0].setValue (1.0);
}

void SmoothedIIRFilter::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    for (auto& smoother : smoothers)
    {
        smoother.prepare (spec);
        smoother.setValue (0.0);
    }

    smoothers[0].setValue (1.0);
    settled = false;
    reset();
}

void SmoothedIIRFilter::reset() noexcept
{
    state.fill (0.0);
}

void SmoothedIIRFilter::setTargetCoefficients (const double* raw, size_t count) noexcept
{
    if (count < 4 || count % 2 != 0 || count > 2 * (maxOrder + 1))
        return;

    const auto numB = count / 2;
    const auto a0 = raw[numB];

    if (a0 == 0.0 || ! std::isfinite (a0))
        return;

    std::array<double, maxCoefficients> normalised {};
    size_t n = 0;

    for (size_t i = 0; i < numB; ++i)
        normalised[n++] = raw[i] / a0;

    for (size_t i = numB + 1; i < count; ++i)
        normalised[n++] = raw[i] / a0;

    setNormalisedTargets (normalised.data(), n);
}

void SmoothedIIRFilter::setNormalisedTargets (const double* coefficients, size_t count) noexcept
{
    if (count < 3 || count % 2 == 0 || count > maxCoefficients)
        return;

    for (size_t i = 0; i < count; ++i)
        if (! std::isfinite (coefficients[i]))
            return;

    std::copy (coefficients, coefficients + count, targets.begin());
    numTargets = count;
    settled = false;
}

void SmoothedIIRFilter::process (const double* input, double* output, int numSamples) noexcept
{
    const auto order = getOrder();

    if (order != stateOrder)
    {
        state.fill (0.0);
        stateOrder = order;
    }

    switch (order)
    {
        case 1:  settled ? processFixed<1> (input, output, numSamples) : processSmoothed<1> (input, output, numSamples); break;
        case 2:  settled ? processFixed<2> (input, output, numSamples) : processSmoothed<2> (input, output, numSamples); break;
        case 3:  settled ? processFixed<3> (input, output, numSamples) : processSmoothed<3> (input, output, numSamples); break;
        case 4:  processFixed<4> (input, output, numSamples); break;
        default: break;
    }

    if (order <= maxSmoothedOrder && ! settled)
        updateSettled();

    flushState();
}

// Per sample: every used coefficient takes one glide step, then one transposed-direct-form-II step
// runs with the glided values.
template <size_t Order>
void SmoothedIIRFilter::processSmoothed (const double* input, double* output, int numSamples) noexcept
{
    std::array<double, Order + 1> b;
    std::array<double, Order + 1> a;   // a[0] unused
    auto s = state;

    for (int i = 0; i < numSamples; ++i)
    {
        for (size_t k = 0; k <= Order; ++k)
            b[k] = smoothers[k].next (targets[k]);

        for (size_t k = 1; k <= Order; ++k)
            a[k] = smoothers[3 + k].next (targets[Order + k]);

        const auto x = input[i];
        const auto y = b[0] * x + s[0];

        for (size_t k = 1; k < Order; ++k)
            s[k - 1] = b[k] * x - a[k] * y + s[k];

        s[Order - 1] = b[Order] * x - a[Order] * y;
        output[i] = y;
    }

    state = s;
}

// Same recursion with the targets themselves: used once every smoother has snapped onto its target
// (where a glide step returns the target unchanged) and for orders beyond the smoothed ones.
template <size_t Order>
void SmoothedIIRFilter::processFixed (const double* input, double* output, int numSamples) noexcept
{
    std::array<double, Order + 1> b;
    std::array<double, Order + 1> a;

    for (size_t k = 0; k <= Order; ++k)
        b[k] = targets[k];

    for (size_t k = 1; k <= Order; ++k)
        a[k] = targets[Order + k];

    auto s = state;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = input[i];
        const auto y = b[0] * x + s[0];

        for (size_t k = 1; k < Order; ++k)
            s[k - 1] = b[k] * x - a[k] * y + s[k];

        s[Order - 1] = b[Order] * x - a[Order] * y;
        output[i] = y;
    }

    state = s;
}

void SmoothedIIRFilter::updateSettled() noexcept
{
    const auto order = getOrder();

    for (size_t k = 0; k <= order; ++k)
        if (smoothers[k].getValue() != targets[k])
            return;

    for (size_t k = 1; k <= order; ++k)
        if (smoothers[3 + k].getValue() != targets[order + k])
            return;

    settled = true;
}

void SmoothedIIRFilter::flushState() noexcept
{
    for (auto& s : state)
        if (std::abs (s) <= flushThreshold)
            s = 0.0;
}

//==============================================================================
FilterSection::FilterSection (int filterType) noexcept
    : type (filterType)
{
    for (size_t c = 0; c < 2; ++c)
    {
        frequency[c].store (100.0f);
        q[c].store (0.707f);
        gain[c].store (1.0f);
    }
}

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

void FilterSection::setFrequency (float f0, float f1) noexcept
{
    if (! (f0 > 0.0f))
        f0 = 5.0f;

    frequency[0].store (f0);
    frequency[1].store (f1 > 0.0f ? f1 : f0);
    updateCoefficients();
}

void FilterSection::setQ (float q0, float q1) noexcept
{
    q[0].store (q0);
    q[1].store (q1 > 0.0f ? q1 : q0);
    updateCoefficients();
}

void FilterSection::setGain (float g0, float g1) noexcept
{
    gain[0].store (g0);
    gain[1].store (g1 > 0.0f ? g1 : g0);
    updateCoefficients();
}

void FilterSection::updateCoefficients() noexcept
{
    coefficientsPending.store (true, std::memory_order_release);
}

void FilterSection::applyPendingCoefficients() noexcept
{
    // Cleared before the settings are read, so a change made meanwhile is picked up next block.
    if (coefficientsPending.exchange (false, std::memory_order_acq_rel))
        designTargets();
}

std::optional<std::array<double, 5>> FilterSection::design (int filterType, double rate, float frequencyHz,
                                                            float qValue, float gainFactor) noexcept
{
    using Builder = juce::dsp::IIR::ArrayCoefficients<double>;

    if (! (frequencyHz > 0.0f))
        frequencyHz = 5.0f;

    const auto f = static_cast<double> (std::min (frequencyHz, static_cast<float> (maximumFrequencyRatio * rate)));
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

    const auto a0 = raw[3];

    if (a0 == 0.0 || ! std::isfinite (a0))
        return std::nullopt;

    std::array<double, 5> normalised { raw[0] / a0, raw[1] / a0, raw[2] / a0, raw[4] / a0, raw[5] / a0 };

    for (auto c : normalised)
        if (! std::isfinite (c))
            return std::nullopt;

    return normalised;
}

void FilterSection::designTargets() noexcept
{
    const auto filterType = type.load();

    for (size_t c = 0; c < 2; ++c)
        if (auto coefficients = design (filterType, sampleRate, frequency[c].load(), q[c].load(), gain[c].load()))
            filters[c].setNormalisedTargets (coefficients->data(), coefficients->size());
}

void FilterSection::processChannel (int channel, double* samples, int numSamples) noexcept
{
    filters[static_cast<size_t> (channel)].process (samples, samples, numSamples);
}

void FilterSection::process (juce::AudioBuffer<double>& buffer) noexcept
{
    if (bypassed.load (std::memory_order_relaxed))
        return;

    applyPendingCoefficients();

    const auto numChannels = std::min (buffer.getNumChannels(), 2);

    for (int c = 0; c < numChannels; ++c)
        processChannel (c, buffer.getWritePointer (c), buffer.getNumSamples());
}

void FilterSection::process (const juce::dsp::AudioBlock<double>& block) noexcept
{
    if (bypassed.load (std::memory_order_relaxed) || block.getNumSamples() == 0)
        return;

    applyPendingCoefficients();

    const auto numChannels = std::min (static_cast<int> (block.getNumChannels()), 2);

    for (int c = 0; c < numChannels; ++c)
        processChannel (c, block.getChannelPointer (static_cast<size_t> (c)), static_cast<int> (block.getNumSamples()));
}

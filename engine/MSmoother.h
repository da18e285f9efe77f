#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

// One-pole glide of a single value toward a target, snapping onto the target once it is close.
// A plain value type: it is created by the hundred inside the filters, so it carries no framework base.
class MSmoother
{
public:
    MSmoother() noexcept { updateFactor(); }

    void prepare (const juce::dsp::ProcessSpec& newSpec) noexcept
    {
        spec = newSpec;
        updateFactor();
    }

    // A factor that is not above 0 keeps the previous one.
    void setFactor (double requested) noexcept
    {
        if (requested > 0.0)
            requestedFactor = requested;

        updateFactor();
    }

    void setValue (double newValue) noexcept     { value = newValue; }
    double getValue() const noexcept             { return value; }
    double getFactor() const noexcept            { return k; }
    double getSnapDistance() const noexcept      { return minimum; }
    const juce::dsp::ProcessSpec& getSpec() const noexcept { return spec; }

    double next (double target) noexcept
    {
        value += (target - value) * k;

        if (std::abs (target - value) < minimum)
            value = target;

        return value;
    }

private:
    void updateFactor() noexcept
    {
        k = static_cast<double> (static_cast<float> (std::min (maximum, std::max (minimum, requestedFactor))));
    }

    juce::dsp::ProcessSpec spec { 44100.0, 256, 1 };   // kept for the owner; the glide is per call
    double value = 0.0;
    double requestedFactor = 0.001;
    double k = 0.0;
    double minimum = static_cast<double> (1.0e-6f);
    double maximum = static_cast<double> (0.9f);
};

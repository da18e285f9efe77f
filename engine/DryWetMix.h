#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The parallel mix of the chain's output with its (latency-compensated) dry input: the dry and wet
// gains follow the squares of a quarter sine of the mix, so the sum keeps the level of correlated
// signals, and each glides linearly over 50 ms to a new mix.
//
// The arithmetic is that of juce::dsp::DryWetMixer with its sin6dB rule and no wet latency (wet
// times its gain, dry times its gain, then their sum, per sample and in that order), in one pass
// that writes the result over the dry samples: no copy of either signal is made. A fully wet mix
// still adds the dry samples times a gain of zero, so every sample comes out exactly as before.
class DryWetMix
{
public:
    DryWetMix();

    // Sets the glide length for a sample rate and puts both gains where they are heading.
    void prepare (double sampleRate);

    // 0 all dry, 1 all wet (clamped); the gains glide from the next mix on.
    void setWetMixProportion (double proportion);

    // dry := wet x wet gain + dry x dry gain, for the first channels both buffers have, over dry's
    // length (wet has at least as many samples). Audio thread.
    void mix (const juce::AudioBuffer<double>& wet, juce::AudioBuffer<double>& dry) noexcept;

    double getWetMixProportion() const noexcept   { return proportion; }

private:
    using Gain = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

    void updateGains();

    double sampleRate = 44100.0;
    double proportion = 1.0;
    Gain dryGain, wetGain;
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>

// Test signals and measurements shared by the DSP tests.
namespace SignalTools
{
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

    inline double decibels (double gain) { return 20.0 * std::log10 (gain); }
    inline double gainFromDecibels (double dB) { return std::pow (10.0, dB / 20.0); }

    // amplitude x sin (2 pi hz n / rate) for n from firstSample on, on every channel.
    inline void fillSine (juce::AudioBuffer<double>& buffer, double hz, double amplitude, double rate, long firstSample = 0)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, amplitude * std::sin (twoPi * hz * (double) (firstSample + i) / rate));
    }

    inline juce::AudioBuffer<double> sine (double hz, double amplitude, double rate, int numSamples, int numChannels = 2)
    {
        juce::AudioBuffer<double> buffer (numChannels, numSamples);
        fillSine (buffer, hz, amplitude, rate);
        return buffer;
    }

    inline juce::AudioBuffer<double> noise (int numSamples, int seed, int numChannels = 2, double amplitude = 0.8)
    {
        juce::Random random (seed);
        juce::AudioBuffer<double> buffer (numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, (random.nextDouble() * 2.0 - 1.0) * amplitude);

        return buffer;
    }

    // Amplitude of the component at hz in samples [start, start + length) of a channel; exact for a
    // steady sine when length spans a whole number of its periods.
    inline double amplitudeAt (const juce::AudioBuffer<double>& buffer, int channel, double hz, double rate, int start, int length)
    {
        std::complex<double> sum;

        for (int i = start; i < start + length; ++i)
            sum += buffer.getSample (channel, i) * std::polar (1.0, -twoPi * hz * (double) i / rate);

        return 2.0 * std::abs (sum) / length;
    }

    // The longest run of whole periods of hz that fits into maximumLength samples.
    inline int wholePeriods (double hz, double rate, int maximumLength)
    {
        return (int) (std::floor (maximumLength * hz / rate) * rate / hz);
    }

    // Response at hz of a biquad given as {b0, b1, b2, a0, a1, a2} (the framework's coefficient arrays).
    template <typename Coefficients>
    std::complex<double> biquadResponse (const Coefficients& c, double hz, double rate)
    {
        const std::complex<double> z1 = std::polar (1.0, -twoPi * hz / rate);
        return (c[0] + c[1] * z1 + c[2] * z1 * z1) / (c[3] + c[4] * z1 + c[5] * z1 * z1);
    }

    // A view of samples [start, start + length) of a buffer, without copying.
    inline juce::AudioBuffer<double> view (juce::AudioBuffer<double>& buffer, int start, int length)
    {
        return juce::AudioBuffer<double> (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
    }

    inline juce::AudioBuffer<double> view (const juce::AudioBuffer<double>& buffer, int start, int length)
    {
        return juce::AudioBuffer<double> (const_cast<double* const*> (buffer.getArrayOfReadPointers()),
                                          buffer.getNumChannels(), start, length);
    }
}

#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

// Single-channel envelope follower with separate attack and release ballistics.
// In RMS mode (the default) it follows the squared input and returns the square root of its state.
class MonoEnvelopeDetector
{
public:
    enum Mode { peak = 0, rms = 1 };

    MonoEnvelopeDetector() noexcept { updateCoefficients(); }

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept
    {
        sampleRate = spec.sampleRate;
        updateCoefficients();
        state = 0.0f;
    }

    void setAttack (double milliseconds) noexcept
    {
        attack = milliseconds;
        attackCoefficient = coefficientFor (attack);
    }

    void setRelease (double milliseconds) noexcept
    {
        release = milliseconds;
        releaseCoefficient = coefficientFor (release);
    }

    // Recomputes the exponent factor and both coefficients from the stored rate, factor and times.
    void updateCoefficients() noexcept
    {
        exponentFactor = -2.0 * juce::MathConstants<double>::pi * static_cast<double> (timeFactor) / sampleRate;
        attackCoefficient = coefficientFor (attack);
        releaseCoefficient = coefficientFor (release);
    }

    double processSample (double x) noexcept
    {
        const double v = mode == rms ? x * x : std::abs (x);
        const double s = static_cast<double> (state);
        const double k = v > s ? attackCoefficient : releaseCoefficient;
        const double c = (s - v) * k + v;
        state = static_cast<float> (c);
        return mode == rms ? std::sqrt (c) : c;
    }

    void reset() noexcept { state = 0.0f; }

    float timeFactor = 1000.0f;   // 1000 for times in milliseconds
    float state = 0.0f;           // squared in RMS mode
    double sampleRate = 44100.0;
    double exponentFactor = 0.0;
    double attack = 1.0;          // ms
    double release = 100.0;       // ms
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    int mode = rms;

private:
    // Times below a microsecond follow the input at once.
    double coefficientFor (double milliseconds) const noexcept
    {
        return milliseconds < 0.001 ? 0.0 : std::exp (exponentFactor / milliseconds);
    }
};

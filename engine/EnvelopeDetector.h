#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

// Peak envelope follower with separate attack and release, one state per channel.
// The coefficient of a time t ms is exp(-2 pi timeFactor / (rate t)); a time below 0.001 ms gives 0,
// so the level follows the input at once in that direction.
class EnvelopeDetector
{
public:
    struct Coefficients
    {
        double attack;
        double release;
    };

    EnvelopeDetector() noexcept   { computeCoefficients(); }

    // Time-constant factor. Any thread may write it; call updateCoefficients() afterwards.
    std::atomic<float> timeFactor { 100.0f };

    // Not while the audio thread processes (the owner suspends processing around a prepare).
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        sampleRate = spec.sampleRate;
        appliedTimingVersion = timingVersion.load (std::memory_order_acquire);
        computeCoefficients();
        state.assign (spec.numChannels, 0.0);
    }

    // Any thread: a new timeFactor takes effect at the audio thread's next sample. The audio thread is
    // the only one that computes the coefficients, so two writers can never leave a stale set behind.
    void updateCoefficients() noexcept   { timingVersion.fetch_add (1, std::memory_order_acq_rel); }

    // Audio thread (or before processing starts): the times the owner hands over, in ms.
    // The coefficients follow at once with the present time factor.
    void setTimes (double newAttackMs, double newReleaseMs) noexcept
    {
        attackMs = newAttackMs;
        releaseMs = newReleaseMs;
        attackCoef = coefficientFor (attackMs);
        releaseCoef = coefficientFor (releaseMs);
    }

    // Audio thread. Callers keep denormals off (juce::ScopedNoDenormals) around long runs.
    double processSample (int channel, double x) noexcept
    {
        if (channel < 0 || channel >= getNumChannels())
            return std::abs (x);

        return step (state[(size_t) channel], x, getCoefficients());
    }

    // Zeroes the level of every channel.
    void reset() noexcept   { std::fill (state.begin(), state.end(), 0.0); }

    int getNumChannels() const noexcept   { return (int) state.size(); }

    //==============================================================================
    // For owners that run whole blocks: take the coefficients once, then step each channel's state.
    Coefficients getCoefficients() noexcept
    {
        const auto version = timingVersion.load (std::memory_order_acquire);

        if (version != appliedTimingVersion)
        {
            appliedTimingVersion = version;
            computeCoefficients();
        }

        return { attackCoef, releaseCoef };
    }

    double* getStates() noexcept   { return state.data(); }
    const double* getStates() const noexcept   { return state.data(); }

    // The coefficients as the last block took them (getCoefficients() takes up a new time factor first).
    Coefficients getAppliedCoefficients() const noexcept   { return { attackCoef, releaseCoef }; }

    static double step (double& level, double x, Coefficients coefficients) noexcept
    {
        const double v = std::abs (x);
        level = (level - v) * (v > level ? coefficients.attack : coefficients.release) + v;
        return level;
    }

private:
    void computeCoefficients() noexcept
    {
        expFactor = -2.0 * juce::MathConstants<double>::pi * (double) timeFactor.load (std::memory_order_relaxed) / sampleRate;
        attackCoef = coefficientFor (attackMs);
        releaseCoef = coefficientFor (releaseMs);
    }

    double coefficientFor (double ms) const noexcept   { return ms < 0.001 ? 0.0 : std::exp (expFactor / ms); }

    double sampleRate = 44100.0;
    double expFactor = 0.0;
    double attackMs = 1.0;
    double releaseMs = 100.0;
    double attackCoef = 0.0;
    double releaseCoef = 0.0;
    std::vector<double> state;

    std::atomic<std::uint32_t> timingVersion { 0 };
    std::uint32_t appliedTimingVersion = 0;
};

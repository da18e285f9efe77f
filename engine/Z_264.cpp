#include "engine/Z_264.h"

#include "engine/FloatMath.h"
#include "engine/VectorClones.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

const float Z_264::cubicOutputGain = static_cast<float> (std::pow (10.0, -0.2));
const float Z_264::sineFoldOutputGain = static_cast<float> (std::pow (10.0, 0.2));

namespace
{
    // As juce::jlimit, but in two selects: the compiler turns these into vector code, which it does not
    // do for a select nested in another.
    template <typename T>
    inline T clampTo (T lower, T upper, T value) noexcept
    {
        const T raised = value < lower ? lower : value;
        return upper < raised ? upper : raised;
    }

    // Three passes of the cubic 1.5 b (1 - b^2 / 3) on the input limited to [-1, 1].
    inline double cubicShape (double input) noexcept
    {
        auto b = clampTo (-1.0f, 1.0f, static_cast<float> (input));

        for (int pass = 0; pass < 3; ++pass)
        {
            const auto bd = static_cast<double> (b);
            b = static_cast<float> ((1.0 - bd * bd / 3.0) * (1.5 * bd));
        }

        return static_cast<double> (b * Z_264::cubicOutputGain);
    }
}

Z_264::Z_264 (stk::DSPContext* dspContext) noexcept
    : context (dspContext),
      // The trackers start at the fold's value for silence, so silence gives silence from the first sample.
      trackers { { { dspContext, rawSineFold (0.0f) }, { dspContext, rawSineFold (0.0f) } } }
{
    jassert (context != nullptr);
}

std::unique_ptr<Z_264> Z_264::create (stk::DSPContext* dspContext)
{
    return std::make_unique<Z_264> (dspContext);
}

void Z_264::setDrive (float x) noexcept
{
    drive = x <= 1.0e-4f ? 0.0f : std::min (1.0f, x);

    for (auto& ramp : driveRamps)
        ramp.setTargetValue (static_cast<double> (drive));

    sampleFunction = &processSample;
}

void Z_264::setMode (int m) noexcept
{
    if (m == mode)
        return;

    mode = m;

    if (m == 1)
        curveFunction = &sineFoldCurve;
    else if (m == 0)
        curveFunction = &cubicCurve;
}

float Z_264::trackerCoefficient (float hz) const noexcept
{
    const auto rate = context != nullptr ? context->trackerRate() : static_cast<double> (sampleRate);
    return static_cast<float> (std::exp (-2.0 * juce::MathConstants<double>::pi * static_cast<double> (hz) / rate));
}

void Z_264::setCutoff (float hz) noexcept
{
    if (context != nullptr)
        context->sharedCutoffHz.store (hz);

    for (auto& tracker : trackers)
        tracker.a = trackerCoefficient (hz);
}

void Z_264::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    sampleRate = static_cast<int> (spec.sampleRate);

    const auto cutoff = context != nullptr ? context->sharedCutoffHz.load() : 0.0f;

    for (auto& tracker : trackers)
        tracker.a = trackerCoefficient (cutoff);

    for (auto& ramp : driveRamps)
    {
        ramp.reset (static_cast<int> (std::floor (0.05 * sampleRate)));
        ramp.setCurrentAndTargetValue (0.0);
    }
}

void Z_264::process (juce::AudioBuffer<double>& buffer) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        processChannel (buffer.getWritePointer (c), buffer.getNumSamples(), c);
}

void Z_264::process (const juce::dsp::AudioBlock<double>& block) noexcept
{
    if (block.getNumSamples() == 0)
        return;

    for (size_t c = 0; c < block.getNumChannels(); ++c)
        processChannel (block.getChannelPointer (c), static_cast<int> (block.getNumSamples()), static_cast<int> (c));
}

// The same operations as rawSineFold, a stage at a time over the run, in loops the compiler vectorises
// (as one loop the nested sines run out of registers). The inner two sines' arguments, s^8 + s - 0.1
// and s^4 + s - 0.1 of a sine s, are always in range.
W37_VECTOR_CLONES void Z_264::foldsInSinRange (float* folds, int n) noexcept
{
    constexpr int run = 64;
    jassert (n <= run);
    float sines[run];

    for (int k = 0; k < n; ++k)
        sines[k] = FloatMath::sin (folds[k]);

    for (int k = 0; k < n; ++k)
    {
        const auto s1 = sines[k];
        const auto s1Squared = s1 * s1;
        const auto s1Fourth = s1Squared * s1Squared;
        folds[k] = s1Fourth * s1Fourth + s1 - 0.1f;
    }

    for (int k = 0; k < n; ++k)
        sines[k] = FloatMath::sin (folds[k]);

    for (int k = 0; k < n; ++k)
    {
        const auto s2 = sines[k];
        const auto s2Squared = s2 * s2;
        folds[k] = s2Squared * s2Squared + s2 - 0.1f;
    }

    for (int k = 0; k < n; ++k)
    {
        const auto s3 = FloatMath::sin (folds[k]);
        folds[k] = s3 * s3 + s3 - 0.1f;
    }
}

void Z_264::processChannel (double* samples, int numSamples, int channel) noexcept
{
    if (sampleFunction == &doNothing || channel < 0 || channel > 1)
        return;

    if (curveFunction != &sineFoldCurve && curveFunction != &cubicCurve)
    {
        for (int k = 0; k < numSamples; ++k)
            processSample (this, samples + k, channel);

        return;
    }

    // Runs of samples, each with the drive of every sample taken first: the ramp's next values while it
    // moves, then its target, which stays the drive. Every sample goes through the operations of
    // processSample, a stage at a time over the run.
    auto& ramp = driveRamps[static_cast<size_t> (channel)];
    constexpr int run = 64;
    float drives[run];

    for (int start = 0; start < numSamples; start += run)
    {
        const int n = std::min (run, numSamples - start);
        auto* x = samples + start;

        for (int k = 0; k < n; ++k)
            drives[k] = static_cast<float> (ramp.getNextValue());

        if (curveFunction == &cubicCurve)
            cubicRun (x, drives, n);
        else
            sineFoldRun (x, drives, n, trackers[static_cast<size_t> (channel)]);
    }
}

W37_VECTOR_CLONES void Z_264::cubicRun (double* samples, const float* drives, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const auto x = samples[k];
        const auto wet = static_cast<double> (drives[k]);
        const auto u = static_cast<float> (clampTo (-static_cast<double> (FLT_MAX), static_cast<double> (FLT_MAX), wet * x));
        samples[k] = static_cast<double> (1.0f - drives[k]) * x + cubicShape (u);
    }
}

// The folds of a run first, as they do not depend on one another; then the tracker through them.
void Z_264::sineFoldRun (double* samples, const float* drives, int n, OnePoleLP& tracker) noexcept
{
    constexpr int run = 64;
    jassert (n <= run);
    float folds[run];
    int inSinRange = 0;

    for (int k = 0; k < n; ++k)
    {
        const auto wet = static_cast<double> (drives[k]);
        const auto u = static_cast<float> (clampTo (-static_cast<double> (FLT_MAX), static_cast<double> (FLT_MAX), wet * samples[k]));
        folds[k] = u;
        inSinRange += FloatMath::isInSinRange (u) ? 1 : 0;
    }

    // The common case: every argument in the float sine's range.
    if (inSinRange == n)
    {
        foldsInSinRange (folds, n);
    }
    else
    {
        for (int k = 0; k < n; ++k)
            folds[k] = rawSineFold (folds[k]);
    }

    const auto gain = sineFoldOutputGain;

    for (int k = 0; k < n; ++k)
    {
        const auto v = folds[k];
        const auto tracked = tracker.process (v);
        samples[k] = static_cast<double> (1.0f - drives[k]) * samples[k] + static_cast<double> ((v - tracked) * gain);
    }
}

void Z_264::processSample (Z_264* shaper, double* sample, int channel) noexcept
{
    if (channel < 0 || channel > 1)
        return;

    const auto d = static_cast<float> (shaper->driveRamps[static_cast<size_t> (channel)].getNextValue());
    const auto x = *sample;

    // Saturated into the float range: a huge but finite input must not reach the sines as infinity.
    const auto u = static_cast<float> (juce::jlimit (-static_cast<double> (FLT_MAX), static_cast<double> (FLT_MAX),
                                                     static_cast<double> (d) * x));

    *sample = static_cast<double> (1.0f - d) * x + shaper->curveFunction (shaper, static_cast<double> (u), channel);
}

double Z_264::cubicCurve (Z_264*, double input, int) noexcept
{
    return cubicShape (input);
}

float Z_264::rawSineFold (float u) noexcept
{
    // The library's sine only where the float sine does not reach (huge, infinite or NaN arguments),
    // so that a value gives the same fold here as in the vectorised runs of processChannel.
    const auto s1 = FloatMath::sinFullRange (u);
    const auto s1Squared = s1 * s1;
    const auto s1Fourth = s1Squared * s1Squared;
    const auto s2 = FloatMath::sinFullRange (s1Fourth * s1Fourth + s1 - 0.1f);
    const auto s2Squared = s2 * s2;
    const auto s3 = FloatMath::sinFullRange (s2Squared * s2Squared + s2 - 0.1f);
    return s3 * s3 + s3 - 0.1f;
}

double Z_264::sineFoldCurve (Z_264* shaper, double input, int channel) noexcept
{
    const auto v = rawSineFold (static_cast<float> (input));

    if (channel < 0 || channel > 1)
        return static_cast<double> (v * sineFoldOutputGain);

    const auto tracked = shaper->trackers[static_cast<size_t> (channel)].process (v);
    return static_cast<double> ((v - tracked) * sineFoldOutputGain);
}

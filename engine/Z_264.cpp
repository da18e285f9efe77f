#include "engine/Z_264.h"

#include "engine/FloatMath.h"
#include "engine/VectorClones.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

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

    // A product saturated into the float range, as (float) jlimit (-FLT_MAX, FLT_MAX, p) but clamped
    // after the conversion, in float: a product beyond the range converts to infinity or FLT_MAX, and
    // either clamps to FLT_MAX; within it nothing needs clamping; NaN passes both ways. The clamp on the
    // bits: only the infinities change, each to its neighbour FLT_MAX one bit pattern below (the
    // compiler's vector selects for the two float compares took four times the operations).
    inline float saturatedToFloat (double p) noexcept
    {
        auto f = static_cast<float> (p);
        std::uint32_t bits;
        std::memcpy (&bits, &f, sizeof (bits));
        bits -= (bits & 0x7fffffffu) == 0x7f800000u ? 1u : 0u;
        std::memcpy (&f, &bits, sizeof (f));
        return f;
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
    int c = 0;

    if (buffer.getNumChannels() >= 2)
    {
        const Lane pair[] = { { this, buffer.getWritePointer (0), 0 }, { this, buffer.getWritePointer (1), 1 } };
        processSideBySide (pair, 2, buffer.getNumSamples());
        c = 2;
    }

    for (; c < buffer.getNumChannels(); ++c)
        processChannel (buffer.getWritePointer (c), buffer.getNumSamples(), c);
}

void Z_264::process (const juce::dsp::AudioBlock<double>& block) noexcept
{
    if (block.getNumSamples() == 0)
        return;

    const auto numSamples = static_cast<int> (block.getNumSamples());
    size_t c = 0;

    if (block.getNumChannels() >= 2)
    {
        const Lane pair[] = { { this, block.getChannelPointer (0), 0 }, { this, block.getChannelPointer (1), 1 } };
        processSideBySide (pair, 2, numSamples);
        c = 2;
    }

    for (; c < block.getNumChannels(); ++c)
        processChannel (block.getChannelPointer (c), numSamples, static_cast<int> (c));
}

namespace
{
    // One stage of the fold over a run, in place: x := next (sin x) for n values all within the float
    // sine's fast range (nearZero: all within its near range, where the reduction is left out, for the
    // same bits). Returns how many results lie within the near range, which the next stage's sines take.
    template <typename Next>
    inline int foldStage (float* folds, int n, bool nearZero, Next&& next) noexcept
    {
        int numNear = 0;

        if (nearZero)
        {
            for (int k = 0; k < n; ++k)
            {
                const auto v = next (FloatMath::sinNear (folds[k]));
                folds[k] = v;
                numNear += FloatMath::isInSinNearRange (v) ? 1 : 0;
            }
        }
        else
        {
            for (int k = 0; k < n; ++k)
            {
                const auto v = next (FloatMath::sin (folds[k]));
                folds[k] = v;
                numNear += FloatMath::isInSinNearRange (v) ? 1 : 0;
            }
        }

        return numNear;
    }
}

// The same operations as rawSineFold, a stage at a time over the run, in loops the compiler vectorises
// (as one loop the nested sines run out of registers). The inner two sines' arguments, s^8 + s - 0.1
// and s^4 + s - 0.1 of a sine s, are always in range; each stage's sines skip the reduction when all of
// its arguments are near zero, as they are at small drives.
W37_VECTOR_CLONES void Z_264::foldsInSinRange (float* folds, int n, bool nearZero) noexcept
{
    jassert (n <= maxLanes * runLength);

    const auto numNear1 = foldStage (folds, n, nearZero, [] (float s1)
    {
        const auto s1Squared = s1 * s1;
        const auto s1Fourth = s1Squared * s1Squared;
        return s1Fourth * s1Fourth + s1 - 0.1f;
    });

    const auto numNear2 = foldStage (folds, n, numNear1 == n, [] (float s2)
    {
        const auto s2Squared = s2 * s2;
        return s2Squared * s2Squared + s2 - 0.1f;
    });

    foldStage (folds, n, numNear2 == n, [] (float s3) { return s3 * s3 + s3 - 0.1f; });
}

namespace
{
    constexpr int run = Z_264::runLength;

    // The inputs of a run of folds, d x saturated into the float range; returns how many lie within the
    // float sine's near range. Drive: the drive of sample k, drive (k).
    template <typename Drive>
    inline int foldInputsOf (float* inputs, const double* samples, Drive&& drive, int n) noexcept
    {
        int nearZero = 0;

        for (int k = 0; k < n; ++k)
        {
            const auto wet = static_cast<double> (drive (k));
            const auto u = saturatedToFloat (wet * samples[k]);
            inputs[k] = u;
            nearZero += FloatMath::isInSinNearRange (u) ? 1 : 0;
        }

        return nearZero;
    }

    W37_VECTOR_CLONES int foldInputs (float* inputs, const double* samples, const float* drives, int n) noexcept
    {
        return foldInputsOf (inputs, samples, [drives] (int k) { return drives[k]; }, n);
    }

    // With one drive for the whole run (its ramp standing still): the same values.
    W37_VECTOR_CLONES int foldInputsAt (float* inputs, const double* samples, float drive, int n) noexcept
    {
        return foldInputsOf (inputs, samples, [drive] (int) { return drive; }, n);
    }

    // How many of n inputs lie within the float sine's fast range (all do where all are near zero).
    W37_VECTOR_CLONES int countInSinRange (const float* inputs, int n) noexcept
    {
        int inSinRange = 0;

        for (int k = 0; k < n; ++k)
            inSinRange += FloatMath::isInSinRange (inputs[k]) ? 1 : 0;

        return inSinRange;
    }

    // (1 - d) x + (v - tracked) gain over a run, once the tracker has been through its folds v.
    template <typename Drive>
    inline void foldOutputsOf (double* samples, Drive&& drive, const float* folds, const float* tracked, int n) noexcept
    {
        const auto gain = Z_264::sineFoldOutputGain;

        for (int k = 0; k < n; ++k)
            samples[k] = static_cast<double> (1.0f - drive (k)) * samples[k] + static_cast<double> ((folds[k] - tracked[k]) * gain);
    }

    W37_VECTOR_CLONES void foldOutputs (double* samples, const float* drives, const float* folds, const float* tracked, int n) noexcept
    {
        foldOutputsOf (samples, [drives] (int k) { return drives[k]; }, folds, tracked, n);
    }

    W37_VECTOR_CLONES void foldOutputsAt (double* samples, float drive, const float* folds, const float* tracked, int n) noexcept
    {
        foldOutputsOf (samples, [drive] (int) { return drive; }, folds, tracked, n);
    }

    // Each lane's tracker through its run of folds (lane i's n folds from folds + i n), the lanes' steps
    // interleaved: each step waits on its own lane's last one only. The trackers' arithmetic as in
    // OnePoleLP::process.
    template <int numLanes>
    inline void trackFolds (OnePoleLP* const* trackers, const float* folds, float* tracked, int n) noexcept
    {
        constexpr auto size = static_cast<size_t> (numLanes);
        float a[size], b[size], y[size];

        for (int i = 0; i < numLanes; ++i)
        {
            a[i] = trackers[i]->a;
            b[i] = 1.0f - a[i];
            y[i] = trackers[i]->y;
        }

        // The products (1 - a) v first, in a vector pass: the steps are left with what waits on the one
        // before (the same operations, the same bits).
        for (int i = 0; i < numLanes; ++i)
            for (int k = 0; k < n; ++k)
                tracked[i * n + k] = b[i] * folds[i * n + k];

        // Unrolled: the loop's own count and branch would be a third of each step's instructions.
        #pragma GCC unroll 4
        for (int k = 0; k < n; ++k)
        {
            for (int i = 0; i < numLanes; ++i)
            {
                y[i] = tracked[i * n + k] + a[i] * y[i];
                tracked[i * n + k] = y[i];
            }
        }

        for (int i = 0; i < numLanes; ++i)
            trackers[i]->y = y[i];
    }

    W37_VECTOR_CLONES void trackFolds (OnePoleLP* const* trackers, const float* folds, float* tracked, int numLanes, int n) noexcept
    {
        switch (numLanes)
        {
            case 1:  trackFolds<1> (trackers, folds, tracked, n); break;
            case 2:  trackFolds<2> (trackers, folds, tracked, n); break;
            case 3:  trackFolds<3> (trackers, folds, tracked, n); break;
            default: trackFolds<4> (trackers, folds, tracked, n); break;
        }
    }
}

// The folds of a run first, as they do not depend on one another (every lane's in one pass); then the
// trackers through them, side by side; then the wet/dry sums. Lane i's drives from drives + i n, or
// drives[i n] alone for the whole run where steady[i] (steady may be null: no lane steady).
static void sineFoldRuns (double* const* samples, const float* drives, const bool* steady, OnePoleLP* const* trackers, int numLanes, int n,
                          void (*inSinRange) (float*, int, bool) noexcept, float (*fullRange) (float) noexcept) noexcept
{
    jassert (numLanes <= Z_264::maxLanes && n <= run);
    float folds[Z_264::maxLanes * run];
    float tracked[Z_264::maxLanes * run];
    int numNearZero = 0;

    const auto inputs = [&] (int i)
    {
        return steady != nullptr && steady[i] ? foldInputsAt (folds + i * n, samples[i], drives[i * n], n)
                                              : foldInputs (folds + i * n, samples[i], drives + i * n, n);
    };

    for (int i = 0; i < numLanes; ++i)
        numNearZero += inputs (i);

    const auto total = numLanes * n;

    // The common case: every argument in the float sine's range (near zero, most often).
    if (numNearZero == total || countInSinRange (folds, total) == total)
    {
        inSinRange (folds, total, numNearZero == total);
    }
    else
    {
        for (int k = 0; k < total; ++k)
            folds[k] = fullRange (folds[k]);
    }

    trackFolds (trackers, folds, tracked, numLanes, n);

    for (int i = 0; i < numLanes; ++i)
    {
        if (steady != nullptr && steady[i])
            foldOutputsAt (samples[i], drives[i * n], folds + i * n, tracked + i * n, n);
        else
            foldOutputs (samples[i], drives + i * n, folds + i * n, tracked + i * n, n);
    }
}

void Z_264::sineFoldRun (double* samples, const float* drives, int n, OnePoleLP& tracker) noexcept
{
    auto* trackerPointer = &tracker;
    sineFoldRuns (&samples, drives, nullptr, &trackerPointer, 1, n, &foldsInSinRange, &rawSineFold);
}

bool Z_264::foldsInRuns (int channel) const noexcept
{
    return sampleFunction != &doNothing && channel >= 0 && channel <= 1 && curveFunction == &sineFoldCurve;
}

void Z_264::takeDrives (float* drives, int n, int channel) noexcept
{
    // The ramp's next values while it moves, then its target, which stays the drive.
    auto& ramp = driveRamps[static_cast<size_t> (channel)];

    if (! ramp.isSmoothing())
    {
        std::fill (drives, drives + n, static_cast<float> (ramp.getTargetValue()));
        return;
    }

    for (int k = 0; k < n; ++k)
        drives[k] = static_cast<float> (ramp.getNextValue());
}

bool Z_264::takeDrivesUnlessSteady (float* drives, int n, int channel) noexcept
{
    auto& ramp = driveRamps[static_cast<size_t> (channel)];

    if (ramp.isSmoothing())
    {
        takeDrives (drives, n, channel);
        return false;
    }

    drives[0] = static_cast<float> (ramp.getTargetValue());
    return true;
}

void Z_264::processSideBySide (const Lane* lanes, int numLanes, int numSamples) noexcept
{
    jassert (numLanes <= maxLanes);
    Lane folding[maxLanes];
    int numFolding = 0;

    for (int i = 0; i < numLanes; ++i)
    {
        const auto& lane = lanes[i];

        if (numFolding < maxLanes && lane.shaper->foldsInRuns (lane.channel))
            folding[numFolding++] = lane;
        else
            lane.shaper->processChannel (lane.samples, numSamples, lane.channel);
    }

    if (numFolding == 0)
        return;

    OnePoleLP* trackers[maxLanes];

    for (int i = 0; i < numFolding; ++i)
        trackers[i] = &folding[i].shaper->trackers[static_cast<size_t> (folding[i].channel)];

    float drives[maxLanes * run];
    bool steady[maxLanes];
    double* samples[maxLanes];

    for (int start = 0; start < numSamples; start += run)
    {
        const int n = std::min (run, numSamples - start);

        for (int i = 0; i < numFolding; ++i)
        {
            samples[i] = folding[i].samples + start;
            steady[i] = folding[i].shaper->takeDrivesUnlessSteady (drives + i * n, n, folding[i].channel);
        }

        sineFoldRuns (samples, drives, steady, trackers, numFolding, n, &foldsInSinRange, &rawSineFold);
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

    // Runs of samples, each with the drive of every sample taken first. Every sample goes through the
    // operations of processSample, a stage at a time over the run.
    float drives[run];

    for (int start = 0; start < numSamples; start += run)
    {
        const int n = std::min (run, numSamples - start);
        auto* x = samples + start;
        takeDrives (drives, n, channel);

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
        // Not saturated into the float range first: the curve limits its input to [-1, 1] anyway, and a
        // product beyond the float range converts to infinity or FLT_MAX, either of which becomes 1.
        samples[k] = static_cast<double> (1.0f - drives[k]) * x + cubicShape (static_cast<float> (wet * x));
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

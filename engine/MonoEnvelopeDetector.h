#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define W37_ENVELOPE_PAIR_SSE2 1
#endif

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

    // processSample() over a run, returning what its last call would: the square root is taken once, at
    // the end, since the state itself is the follower's memory. numSamples must be above 0.
    double processBlock (const double* x, int numSamples) noexcept
    {
        const double c = mode == rms ? runBlock<true> (x, numSamples) : runBlock<false> (x, numSamples);
        return mode == rms ? std::sqrt (c) : c;
    }

    // processBlock() on two detectors at once, one run each of the same length: the two recursions are
    // independent, so they share the steps (and, where available, one vector register) sample by sample.
    static void processBlocks (MonoEnvelopeDetector& first, const double* firstInput, double& firstEnvelope,
                               MonoEnvelopeDetector& second, const double* secondInput, double& secondEnvelope,
                               int numSamples) noexcept
    {
        if (first.mode != second.mode)
        {
            firstEnvelope = first.processBlock (firstInput, numSamples);
            secondEnvelope = second.processBlock (secondInput, numSamples);
            return;
        }

        double c[2];

        if (first.mode == rms)
            runBlocks<true> (first, firstInput, second, secondInput, numSamples, c);
        else
            runBlocks<false> (first, firstInput, second, secondInput, numSamples, c);

        firstEnvelope = first.mode == rms ? std::sqrt (c[0]) : c[0];
        secondEnvelope = first.mode == rms ? std::sqrt (c[1]) : c[1];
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
    // The recursion of processSample() with everything it reads held in registers; returns the last
    // unrounded state.
    template <bool squared>
    double runBlock (const double* x, int numSamples) noexcept
    {
        const double attackK = attackCoefficient;
        const double releaseK = releaseCoefficient;
        float stored = state;
        double c = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const double v = squared ? x[i] * x[i] : std::abs (x[i]);
            const double s = static_cast<double> (stored);
            const double k = v > s ? attackK : releaseK;
            c = (s - v) * k + v;
            stored = static_cast<float> (c);
        }

        state = stored;
        return c;
    }

    template <bool squared>
    static void runBlocks (MonoEnvelopeDetector& a, const double* xa, MonoEnvelopeDetector& b, const double* xb,
                           int numSamples, double (&last)[2]) noexcept
    {
       #if W37_ENVELOPE_PAIR_SSE2
        // Lane 0 is a, lane 1 is b. Every operation is the scalar one per lane (the float round trip of the
        // state included), and the coefficient is picked by mask rather than by a branch.
        const __m128d attackK = _mm_set_pd (b.attackCoefficient, a.attackCoefficient);
        const __m128d releaseK = _mm_set_pd (b.releaseCoefficient, a.releaseCoefficient);
        const __m128d magnitudeMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
        __m128 stored = _mm_set_ps (0.0f, 0.0f, b.state, a.state);
        __m128d c = _mm_setzero_pd();

        for (int i = 0; i < numSamples; ++i)
        {
            const __m128d x = _mm_loadh_pd (_mm_load_sd (xa + i), xb + i);
            const __m128d v = squared ? _mm_mul_pd (x, x) : _mm_and_pd (x, magnitudeMask);
            const __m128d s = _mm_cvtps_pd (stored);
            const __m128d rising = _mm_cmpgt_pd (v, s);
            const __m128d k = _mm_or_pd (_mm_and_pd (rising, attackK), _mm_andnot_pd (rising, releaseK));
            c = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (s, v), k), v);
            stored = _mm_cvtpd_ps (c);
        }

        a.state = _mm_cvtss_f32 (stored);
        b.state = _mm_cvtss_f32 (_mm_shuffle_ps (stored, stored, 1));
        _mm_storel_pd (last, c);
        _mm_storeh_pd (last + 1, c);
       #else
        const double attackA = a.attackCoefficient, releaseA = a.releaseCoefficient;
        const double attackB = b.attackCoefficient, releaseB = b.releaseCoefficient;
        float storedA = a.state, storedB = b.state;
        double cA = 0.0, cB = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const double vA = squared ? xa[i] * xa[i] : std::abs (xa[i]);
            const double vB = squared ? xb[i] * xb[i] : std::abs (xb[i]);
            const double sA = static_cast<double> (storedA);
            const double sB = static_cast<double> (storedB);
            cA = (sA - vA) * (vA > sA ? attackA : releaseA) + vA;
            cB = (sB - vB) * (vB > sB ? attackB : releaseB) + vB;
            storedA = static_cast<float> (cA);
            storedB = static_cast<float> (cB);
        }

        a.state = storedA;
        b.state = storedB;
        last[0] = cA;
        last[1] = cB;
       #endif
    }

    // Times below a microsecond follow the input at once.
    double coefficientFor (double milliseconds) const noexcept
    {
        return milliseconds < 0.001 ? 0.0 : std::exp (exponentFactor / milliseconds);
    }
};

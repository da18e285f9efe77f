#pragma once

// Small signal helpers for DSP tests: sines, tone amplitude by projection, dB.
#include <cmath>
#include <vector>

namespace SignalMeasure
{
    constexpr double twoPi = 6.283185307179586476925286766559;

    inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

    // x[i] = amplitude * sin (2 pi f (i + firstIndex) / rate)
    inline std::vector<double> sine (double frequency, double rate, int numSamples, double amplitude = 1.0, long firstIndex = 0)
    {
        std::vector<double> x (static_cast<size_t> (numSamples));

        for (int i = 0; i < numSamples; ++i)
            x[static_cast<size_t> (i)] = amplitude * std::sin (twoPi * frequency * static_cast<double> (i + firstIndex) / rate);

        return x;
    }

    // A whole number of periods of frequency that fits in at most maxSamples (at least one period).
    inline int wholePeriods (double frequency, double rate, int maxSamples)
    {
        const auto periods = std::floor (static_cast<double> (maxSamples) * frequency / rate);
        return static_cast<int> (std::lround (std::max (1.0, periods) * rate / frequency));
    }

    // Amplitude of the component at frequency in x[0, numSamples): least-squares fit of a sine and a
    // cosine, exact for a pure tone of that frequency whatever the length.
    inline double amplitudeAt (const double* x, int numSamples, double frequency, double rate)
    {
        double ys = 0.0, yc = 0.0, ss = 0.0, cc = 0.0, sc = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto phase = twoPi * frequency * i / rate;
            const auto s = std::sin (phase), c = std::cos (phase);
            ys += x[i] * s;
            yc += x[i] * c;
            ss += s * s;
            cc += c * c;
            sc += s * c;
        }

        const auto det = ss * cc - sc * sc;
        const auto a = (ys * cc - yc * sc) / det;
        const auto b = (yc * ss - ys * sc) / det;
        return std::sqrt (a * a + b * b);
    }

    inline double mean (const double* x, int numSamples)
    {
        double sum = 0.0;

        for (int i = 0; i < numSamples; ++i)
            sum += x[i];

        return sum / numSamples;
    }
}

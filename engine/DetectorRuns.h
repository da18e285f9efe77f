#pragma once

#include "engine/EnvelopeDetector.h"
#include "engine/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// What CompressorCore's passes share (CompressorCore.cpp, LimiterStagesInSeries.cpp): two channels'
// detector steps side by side, the gains of a run applied, and the extremes of the gains for the meter.
namespace detectorRuns
{
    inline double doubleDb (double gain) noexcept
    {
        if (gain == 1.0)
            return 0.0;

        return gain > 0.0 ? std::max (20.0 * std::log10 (gain), -100.0) : -100.0;
    }

    // The largest |dB| of any gain in [minGain, maxGain] lies at one of its ends.
    inline double peakReductionDb (double minGain, double maxGain) noexcept
    {
        return std::max (std::abs (doubleDb (minGain)), std::abs (doubleDb (maxGain)));
    }

    // The lowest and highest gains so far, widened by those of a run. Lanes take every fourth gain,
    // then meet: minpd and maxpd select as the comparisons below do, so the extremes are the same as
    // one pass's (a NaN is passed over either way).
    inline void widenRange (const double* gains, int count, double& lowest, double& highest) noexcept
    {
        double low = lowest, high = highest;
        int i = 0;

#if defined (__GNUC__)
        typedef double Vector __attribute__ ((vector_size (32)));

        if (count >= 4)
        {
            Vector lows { low, low, low, low }, highs { high, high, high, high };

            for (; i + 4 <= count; i += 4)
            {
                Vector g;
                std::memcpy (&g, gains + i, sizeof g);
                lows = g < lows ? g : lows;
                highs = highs < g ? g : highs;
            }

            for (int lane = 0; lane < 4; ++lane)
            {
                low = lows[lane] < low ? lows[lane] : low;
                high = high < highs[lane] ? highs[lane] : high;
            }
        }
#endif

        for (; i < count; ++i)
        {
            low = gains[i] < low ? gains[i] : low;
            high = high < gains[i] ? gains[i] : high;
        }

        lowest = low;
        highest = high;
    }

    // Scales a run of samples by its gains and widens the extremes by them, in one pass.
    W37_VECTOR_CLONES void applyGains (double* samples, const double* gains, int count, double& lowest, double& highest) noexcept;

    // Two channels' detector steps side by side in one register, the attack or release coefficient
    // taken by a select rather than a branch (the comparison follows the signal, so a branch would be
    // mispredicted often). Each lane performs the scalar step's operations, so the levels are the same.
    // Also notes, per lane, whether any level of the run is not below the knee's shortcut limit.
#if defined (__GNUC__)
    struct DetectorPair
    {
        typedef double Vector __attribute__ ((vector_size (16)));
        typedef std::int64_t Bits __attribute__ ((vector_size (16)));

        Vector level, attack, release, unityBelow;
        Bits reaches { 0, 0 };

        DetectorPair (double level0, double level1, EnvelopeDetector::Coefficients c, double limit) noexcept
            : level { level0, level1 }, attack { c.attack, c.attack }, release { c.release, c.release },
              unityBelow { limit, limit } {}

        void step (double x0, double x1) noexcept
        {
            const auto v = (Vector) ((Bits) Vector { x0, x1 } & Bits { INT64_MAX, INT64_MAX });
            const auto rising = (Bits) (v > level);
            const auto coefficient = (Vector) ((rising & (Bits) attack) | (~rising & (Bits) release));
            level = (level - v) * coefficient + v;
            reaches |= ~(Bits) (level < unityBelow);
        }

        double first() const noexcept     { return level[0]; }
        double second() const noexcept    { return level[1]; }
        bool firstReaches() const noexcept    { return reaches[0] != 0; }
        bool secondReaches() const noexcept   { return reaches[1] != 0; }
        void startRun() noexcept   { reaches = Bits { 0, 0 }; }
    };
#else
    struct DetectorPair
    {
        double levels[2];
        EnvelopeDetector::Coefficients coefficients;
        double unityBelow;
        bool reaches[2] {};

        DetectorPair (double level0, double level1, EnvelopeDetector::Coefficients c, double limit) noexcept
            : levels { level0, level1 }, coefficients (c), unityBelow (limit) {}

        void step (double x0, double x1) noexcept
        {
            EnvelopeDetector::step (levels[0], x0, coefficients);
            EnvelopeDetector::step (levels[1], x1, coefficients);
            reaches[0] |= ! (levels[0] < unityBelow);
            reaches[1] |= ! (levels[1] < unityBelow);
        }

        double first() const noexcept     { return levels[0]; }
        double second() const noexcept    { return levels[1]; }
        bool firstReaches() const noexcept    { return reaches[0]; }
        bool secondReaches() const noexcept   { return reaches[1]; }
        void startRun() noexcept   { reaches[0] = reaches[1] = false; }
    };
#endif
}

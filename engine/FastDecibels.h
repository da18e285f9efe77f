#pragma once

// Decibel conversions for the gain computers' per-sample paths, written so that a loop over a run of
// samples vectorises: no calls, no branches, only selects, 64-bit integer and double arithmetic.
//
// Accuracy: both work in 64 bits and agree with the library's log10 and pow to about 1e-11 relative,
// far below the 32-bit rounding the gain computers apply to their results, so a figure rounded to 32
// bits comes out as the library's in all but the rarest ties (then one unit in the last place).

#include <cstdint>
#include <cstring>

namespace FastDecibels
{
    namespace Detail
    {
        inline std::uint64_t bitsOf (double x) noexcept
        {
            std::uint64_t bits;
            std::memcpy (&bits, &x, sizeof bits);
            return bits;
        }

        inline double fromBits (std::uint64_t bits) noexcept
        {
            double x;
            std::memcpy (&x, &bits, sizeof x);
            return x;
        }

        constexpr double sqrtTwo = 1.4142135623730951;
        constexpr double ln2 = 0.69314718055994531;
        constexpr double dbPerNeper = 8.6858896380650366;   // 20 / ln 10
        constexpr double log2Of10 = 3.3219280948873623;
    }

    // 20 log10 (level) for a positive, finite, normal level (infinity gives 6165 dB, as 2^1024; anything
    // else gives a meaningless figure, for the caller to select away).
    inline double fromLevel (double level) noexcept
    {
        using namespace Detail;

        // level = 2^e m with m in [1, 2), moved to [sqrt 1/2, sqrt 2) so that the series below is short.
        const std::uint64_t bits = bitsOf (level);
        double m = fromBits ((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);

        // The biased exponent becomes a double without an integer conversion: 2^52 + e + 1023, minus that offset.
        double e = fromBits ((bits >> 52) | 0x4330000000000000ull) - 4503599627371519.0;

        const double half = m * 0.5, next = e + 1.0;
        const bool above = m > sqrtTwo;
        m = above ? half : m;
        e = above ? next : e;

        // ln m = 2 atanh t with t = (m - 1) / (m + 1), |t| <= 0.1716: terms up to t^13 leave ~5e-13.
        const double t = (m - 1.0) / (m + 1.0);
        const double t2 = t * t;
        const double series = 1.0 + t2 * (1.0 / 3 + t2 * (1.0 / 5 + t2 * (1.0 / 7 + t2 * (1.0 / 9 + t2 * (1.0 / 11
                                   + t2 * (1.0 / 13))))));
        return dbPerNeper * (e * ln2 + 2.0 * t * series);
    }

    // 10^(db / 20) as the 32-bit gain it is rounded to. Figures beyond +-6000 dB are held there (the
    // gain is then 0 or infinity, as the library's would be).
    inline float toGain (float db) noexcept
    {
        using namespace Detail;

        double y = (double) (db * 0.05f) * log2Of10;
        y = y > 1000.0 ? 1000.0 : y;
        y = y < -1000.0 ? -1000.0 : y;   // a NaN passes both and gives NaN

        // y = n + f with n whole and |f| <= 1/2, by the round-to-nearest of adding 1.5 x 2^52.
        constexpr double shifter = 6755399441055744.0;
        const double shifted = y + shifter;
        const double n = shifted - shifter;
        const double g = (y - n) * ln2;

        // e^g for |g| <= 0.347: terms up to g^9 leave ~7e-12 of it.
        const double poly = 1.0 + g * (1.0 + g * (1.0 / 2 + g * (1.0 / 6 + g * (1.0 / 24 + g * (1.0 / 120
                                 + g * (1.0 / 720 + g * (1.0 / 5040 + g * (1.0 / 40320 + g * (1.0 / 362880)))))))));

        // 2^n from n's two's-complement in the low bits of shifted.
        const std::uint64_t whole = bitsOf (shifted) - bitsOf (shifter);
        const double scale = fromBits ((whole + 1023ull) << 52);
        return (float) (poly * scale);
    }
}

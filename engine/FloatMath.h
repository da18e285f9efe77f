#pragma once

// Float functions of our own for the audio path: no calls, no branches, so that a plain loop over a
// run of floats compiles to vector code, and the same operations per value whether one value is
// evaluated or a whole run (a run and its values one at a time give the same bits).
//
// Needs IEEE arithmetic as written: no -ffast-math (the rounding by the shifter constant below would be
// folded away).

#include <cmath>
#include <cstdint>
#include <cstring>

namespace FloatMath
{
    //==============================================================================
    // sin (x), within 1 ulp of the correctly rounded sine for |x| <= sinFastLimit (and mostly correctly
    // rounded). Outside that range, and for NaN and infinities, the value is meaningless: use std::sin
    // there (isInSinRange tells, sinFullRange does both).
    //
    // x = k pi/2 + r with |r| <= pi/4 (a hair more when x (2/pi) rounds the other way), r computed in
    // double: k is rounded to an integer by adding and subtracting 1.5 * 2^52, and pi/2 is split into
    // a 33-bit part, whose products with |k| < 2^20 are exact, and the rest. So r is exact to a few
    // units of 2^-64 absolute, far below a float ulp of sin (x) even where x comes closest to a
    // multiple of pi. Then polynomials in r^2 (fitted for the relative error on |r| <= pi/4: 2^-35 for
    // the sine, 2^-31 for the cosine), both evaluated, one picked and its sign set by k mod 4 through
    // selects; one rounding to float at the end.

    // 2^20: |k| stays below 2^20, so k times the 33-bit part of pi/2 is exact.
    inline constexpr float sinFastLimit = 1048576.0f;

    // False for NaN and the infinities.
    inline bool isInSinRange (float x) noexcept
    {
        return std::abs (x) <= sinFastLimit;
    }

    inline float sin (float x) noexcept
    {
        constexpr double twoOverPi  = 0x1.45f306dc9c883p-1;
        constexpr double halfPiHigh = 0x1.921fb54400000p+0;    // pi/2 to 33 bits
        constexpr double halfPiLow  = 0x1.0b4611a626331p-34;   // pi/2 - halfPiHigh
        constexpr double shifter    = 0x1.8p52;                // adding it rounds to an integer

        constexpr double s1 = -0x1.555555545dd83p-3, s2 = 0x1.11110deeb33b2p-7,
                         s3 = -0x1.a013a6edc8f34p-13, s4 = 0x1.6dbdd26f56d2dp-19;
        constexpr double c1 = -0x1.fffffffab0c4cp-2, c2 = 0x1.55554cb9f2c65p-5,
                         c3 = -0x1.6c0e079b9e8ccp-10, c4 = 0x1.9a6ee1e0c89e9p-16;

        const auto xd = static_cast<double> (x);
        const auto shifted = xd * twoOverPi + shifter;
        const auto k = shifted - shifter;

        // The low bits of the shifted value are k in two's complement: k mod 4 is the quadrant.
        std::uint64_t kBits;
        std::memcpy (&kBits, &shifted, sizeof (kBits));

        const auto r = (xd - k * halfPiHigh) - k * halfPiLow;
        const auto z = r * r;

        // r (1 + z P (z)) rather than r + r z P (z), so that sin (-0) stays -0.
        const auto sinR = r * (1.0 + z * (s1 + z * (s2 + z * (s3 + z * s4))));
        const auto cosR = 1.0 + z * (c1 + z * (c2 + z * (c3 + z * c4)));

        // The pick and the sign on the bits: a conditional on doubles would be turned back into a
        // branch (floating-point operations are not moved past one, as they may trap), and a branch
        // stops the loop from vectorising.
        std::uint64_t sinBits, cosBits;
        std::memcpy (&sinBits, &sinR, sizeof (sinBits));
        std::memcpy (&cosBits, &cosR, sizeof (cosBits));
        const auto useCos = std::uint64_t { 0 } - (kBits & 1);
        const auto bits = ((cosBits & useCos) | (sinBits & ~useCos)) ^ ((kBits & 2) << 62);

        double v;
        std::memcpy (&v, &bits, sizeof (v));
        return static_cast<float> (v);
    }

    // sin on its fast range, the library's sine elsewhere (NaN, infinities, |x| > sinFastLimit).
    inline float sinFullRange (float x) noexcept
    {
        return isInSinRange (x) ? FloatMath::sin (x) : std::sin (x);
    }
}

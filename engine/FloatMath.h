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
    // x = k pi + r with |r| <= pi/2 (a hair more when x / pi rounds the other way), r computed in
    // double: k is rounded to an integer by adding and subtracting 1.5 * 2^52, and pi is split into a
    // 33-bit part, whose products with |k| < 2^20 are exact (as is x minus that product), and the rest.
    // So r is within about 2^-53 |r| + 2^-64 of the true remainder, far below a float ulp of sin (x) even
    // where a float comes closest to a multiple of pi (2^-27 away below 2^20). Then one odd polynomial
    // for sin r on |r| <= pi/2 (fitted for the relative error: 2^-33), its sign flipped for odd k on the
    // bits, and one rounding to float at the end.

    // 2^20: |k| stays below 2^20, so k times the 33-bit part of pi is exact.
    inline constexpr float sinFastLimit = 1048576.0f;

    // False for NaN and the infinities.
    inline bool isInSinRange (float x) noexcept
    {
        return std::abs (x) <= sinFastLimit;
    }

    // The odd polynomial for sin r, |r| <= pi/2 (a hair more).
    inline double sinPolynomial (double r) noexcept
    {
        constexpr double c1 = -0x1.55555554604ccp-3, c2 = 0x1.11110fdaa9383p-7, c3 = -0x1.a01905b66cb6ap-13,
                         c4 = 0x1.719690c67b57dp-19, c5 = -0x1.9db1b6b1f32c8p-26;

        const auto z = r * r;

        // r (1 + z P (z)) rather than r + r z P (z), so that sin (-0) stays -0.
        return r * (1.0 + z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * c5)))));
    }

    inline float sin (float x) noexcept
    {
        constexpr double oneOverPi = 0x1.45f306dc9c883p-2;
        constexpr double piHigh    = 0x1.921fb54400000p+1;    // pi to 33 bits
        constexpr double piLow     = 0x1.0b4611a626331p-33;   // pi - piHigh
        constexpr double shifter   = 0x1.8p52;                // adding it rounds to an integer

        const auto xd = static_cast<double> (x);
        const auto shifted = xd * oneOverPi + shifter;
        const auto k = shifted - shifter;

        // The low bits of the shifted value are k in two's complement: its last bit is the sign of
        // sin (x) relative to sin (r).
        std::uint64_t kBits;
        std::memcpy (&kBits, &shifted, sizeof (kBits));

        const auto r = (xd - k * piHigh) - k * piLow;
        const auto sinR = sinPolynomial (r);

        // The sign on the bits: a conditional on doubles would be turned back into a branch
        // (floating-point operations are not moved past one, as they may trap), and a branch stops the
        // loop from vectorising.
        std::uint64_t bits;
        std::memcpy (&bits, &sinR, sizeof (bits));
        bits ^= (kBits & 1) << 63;

        double v;
        std::memcpy (&v, &bits, sizeof (v));
        return static_cast<float> (v);
    }

    // sin on its fast range, the library's sine elsewhere (NaN, infinities, |x| > sinFastLimit).
    inline float sinFullRange (float x) noexcept
    {
        return isInSinRange (x) ? FloatMath::sin (x) : std::sin (x);
    }

    //==============================================================================
    // sin (x) bit for bit for |x| <= sinNearLimit, without the reduction: there x / pi rounds to k = 0,
    // so r is x itself and no sign is flipped. Half the operations of sin; a run whose arguments all lie
    // within that range can take it (isInSinNearRange tells).

    // The float below pi/2: x / pi is below 1/2 up to it.
    inline constexpr float sinNearLimit = 0x1.921fb4p+0f;

    // False for NaN and the infinities.
    inline bool isInSinNearRange (float x) noexcept
    {
        return std::abs (x) <= sinNearLimit;
    }

    inline float sinNear (float x) noexcept
    {
        return static_cast<float> (sinPolynomial (static_cast<double> (x)));
    }
}

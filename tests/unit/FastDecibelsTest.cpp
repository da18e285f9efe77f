// The gain computers' dB conversions against the library's, over every range the curve can meet.

#include <gtest/gtest.h>

#include "engine/FastDecibels.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
    std::int32_t bitsOf (float x)
    {
        std::int32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    TEST (FastDecibels, LevelsInDbAgreeWithTheLibraryFromTheFloorToTheLargestDouble)
    {
        double worst = 0.0;

        // Every power of two's neighbourhood, and the ends of each octave where the series is longest.
        for (double level = 1.0e-5; level < 1.0e300; level *= 1.0137)
            for (const double x : { level, std::nextafter (level, 0.0), level * 1.41421356, level * 1.41421357 })
                worst = std::max (worst, std::abs (FastDecibels::fromLevel (x) - 20.0 * std::log10 (x)));

        EXPECT_LT (worst, 1.0e-11);   // dB; 32-bit rounding of a dB figure near 1 dB is 6e-8
        EXPECT_EQ (FastDecibels::fromLevel (1.0), 0.0);
        EXPECT_NEAR (FastDecibels::fromLevel (std::numeric_limits<double>::infinity()), 1024.0 * 6.0206, 0.01);   // as 2^1024
    }

    TEST (FastDecibels, GainsAgreeWithTheLibrarysPowerToOneUnitInTheLastPlace)
    {
        int differing = 0, tested = 0;

        for (float db = -120.0f; db <= 120.0f; db += 0.000731f, ++tested)
        {
            const float expected = std::pow (10.0f, db * 0.05f);
            const int units = std::abs (bitsOf (FastDecibels::toGain (db)) - bitsOf (expected));
            ASSERT_LE (units, 1) << "at " << db << " dB";
            differing += units;
        }

        EXPECT_LT (differing, tested / 100);   // a unit apart only where the two round a near tie apart

        const struct { float db, gain; } cases[] = {
            { 0.0f, 1.0f }, { -0.0f, 1.0f }, { 20.0f, 10.0f }, { -40.0f, 0.01f },
            { -10000.0f, 0.0f }, { 10000.0f, std::numeric_limits<float>::infinity() },
            { -std::numeric_limits<float>::infinity(), 0.0f }, { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity() },
        };

        for (const auto& c : cases)
            EXPECT_EQ (FastDecibels::toGain (c.db), c.gain) << c.db << " dB";

        EXPECT_TRUE (std::isnan (FastDecibels::toGain (std::numeric_limits<float>::quiet_NaN())));
    }
}

#include <gtest/gtest.h>

#include "engine/GainRamp.h"
#include "support/DspTestHelpers.h"

#include <atomic>
#include <thread>

namespace
{
    struct RampCase
    {
        const char* what;
        std::function<void (GainRamp&)> setUp;
        int numChannels;
        int firstLength;
        bool firstMarkedClear;
        std::vector<double> firstGains;
        std::vector<double> secondGains;   // of a 4-sample block that follows
    };

    std::ostream& operator<< (std::ostream& os, const RampCase& c)   { return os << c.what; }

    class GainRampBlocks : public ::testing::TestWithParam<RampCase> {};

    TEST_P (GainRampBlocks, MultipliesEachSampleByItsPlaceOnTheRamp)
    {
        const auto& c = GetParam();
        GainRamp ramp;
        c.setUp (ramp);

        auto first = DspTest::constantBuffer (c.numChannels, c.firstLength, 1.0);

        if (c.firstMarkedClear)
            first.clear();

        ramp.process (first);

        if (c.firstMarkedClear)
        {
            EXPECT_TRUE (first.hasBeenCleared());
        }

        auto second = DspTest::constantBuffer (c.numChannels, 4, 1.0);
        ramp.process (second);

        for (int channel = 0; channel < c.numChannels; ++channel)
        {
            for (int k = 0; k < (int) c.firstGains.size(); ++k)
                EXPECT_DOUBLE_EQ (first.getSample (channel, k), c.firstGains[(size_t) k]) << "first block, channel " << channel << ", sample " << k;

            for (int k = 0; k < 4; ++k)
                EXPECT_DOUBLE_EQ (second.getSample (channel, k), c.secondGains[(size_t) k]) << "second block, channel " << channel << ", sample " << k;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Cases, GainRampBlocks, ::testing::Values (
        RampCase { "from 1 to 0 over four samples",
                   [] (GainRamp& r) { r.setImmediate (1.0); r.setTarget (0.0); }, 1, 4, false,
                   { 1.0, 0.75, 0.5, 0.25 }, { 0.0, 0.0, 0.0, 0.0 } },
        RampCase { "set immediately: a constant gain",
                   [] (GainRamp& r) { r.setImmediate (0.5); }, 1, 4, false,
                   { 0.5, 0.5, 0.5, 0.5 }, { 0.5, 0.5, 0.5, 0.5 } },
        RampCase { "a fresh ramp is silent",
                   [] (GainRamp&) {}, 1, 4, false,
                   { 0.0, 0.0, 0.0, 0.0 }, { 0.0, 0.0, 0.0, 0.0 } },
        RampCase { "a fresh ramp fades in to its first target",
                   [] (GainRamp& r) { r.setTarget (1.0); }, 1, 4, false,
                   { 0.0, 0.25, 0.5, 0.75 }, { 1.0, 1.0, 1.0, 1.0 } },
        RampCase { "every channel gets the same ramp",
                   [] (GainRamp& r) { r.setImmediate (2.0); r.setTarget (0.5); }, 2, 3, false,
                   { 2.0, 1.5, 1.0 }, { 0.5, 0.5, 0.5, 0.5 } },
        RampCase { "a block of no samples still moves on to the target",
                   [] (GainRamp& r) { r.setImmediate (1.0); r.setTarget (0.25); }, 2, 0, false,
                   {}, { 0.25, 0.25, 0.25, 0.25 } },
        RampCase { "a block marked clear stays untouched and the next starts at the target",
                   [] (GainRamp& r) { r.setImmediate (1.0); r.setTarget (3.0); }, 2, 4, true,
                   { 0.0, 0.0, 0.0, 0.0 }, { 3.0, 3.0, 3.0, 3.0 } }));

    TEST (GainRamp, StepsInTheTargetBecomeOneUnbrokenLineAcrossBlocksOfAnySize)
    {
        GainRamp ramp;
        ramp.setImmediate (1.0);

        const std::vector<int> lengths { 64, 37, 128, 1, 50, 64, 5 };
        const std::vector<double> targets { 2.0, 2.0, 0.5, 0.5, 0.125, 1.0, 1.0 };

        double start = 1.0;
        double lastGain = 1.0, lastStep = 0.0;

        for (size_t b = 0; b < lengths.size(); ++b)
        {
            ramp.setTarget (targets[b]);
            const int n = lengths[b];
            auto block = DspTest::constantBuffer (1, n, 1.0);
            ramp.process (block);

            const double step = (targets[b] - start) / n;

            // No jump at the boundary: the block starts one step of the previous ramp after its last sample.
            EXPECT_NEAR (block.getSample (0, 0) - lastGain, lastStep, 1e-12) << "block " << b;

            for (int k = 0; k < n; ++k)
                ASSERT_NEAR (block.getSample (0, k), start + k * step, 1e-12) << "block " << b << ", sample " << k;

            lastGain = block.getSample (0, n - 1);
            lastStep = step;
            start = targets[b];
        }
    }

    TEST (GainRamp, TargetsWrittenFromAnotherThreadGiveWholeRampsThatJoinUp)
    {
        const std::vector<double> values { 0.25, 0.5, 1.0, 2.0 };
        auto isOneOfTheValues = [&values] (double g)
        {
            return std::any_of (values.begin(), values.end(), [g] (double v) { return std::abs (g - v) < 1e-9; });
        };

        GainRamp ramp;
        ramp.setImmediate (1.0);

        std::atomic<bool> stop { false };
        std::thread writer ([&]
        {
            for (size_t k = 0; ! stop.load(); ++k)
                ramp.setTarget (values[k % values.size()]);
        });

        const int n = 64;
        double expectedStart = 1.0;

        for (int block = 0; block < 5000; ++block)
        {
            auto buffer = DspTest::constantBuffer (2, n, 1.0);
            ramp.process (buffer);

            const double start = buffer.getSample (0, 0);
            const double end = start + (buffer.getSample (0, n - 1) - start) * n / (n - 1);

            ASSERT_EQ (start, expectedStart) << "block " << block;
            ASSERT_TRUE (isOneOfTheValues (end)) << "block " << block << " ends toward " << end;

            for (int channel = 0; channel < 2; ++channel)
                for (int k = 0; k < n; ++k)
                    ASSERT_NEAR (buffer.getSample (channel, k), start + k * (end - start) / n, 1e-12);

            expectedStart = values[(size_t) std::distance (values.begin(),
                                    std::find_if (values.begin(), values.end(), [end] (double v) { return std::abs (end - v) < 1e-9; }))];
        }

        stop = true;
        writer.join();
    }
}

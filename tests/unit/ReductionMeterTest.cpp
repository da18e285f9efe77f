#include <gtest/gtest.h>

#include "engine/ReductionMeter.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
    struct MeterStep { double reading; int samples; double expectedShown; };

    struct MeterCase
    {
        const char* name;
        int rampLength;
        std::vector<MeterStep> steps;
    };

    class ReductionMeterBallistics : public ::testing::TestWithParam<MeterCase> {};

    TEST_P (ReductionMeterBallistics, RisesAtOnceAndFallsLinearly)
    {
        const auto& c = GetParam();
        ReductionMeter meter;
        meter.reset (c.rampLength, -50.0);
        EXPECT_EQ (meter.getCurrentValue(), -50.0);

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            SCOPED_TRACE (i);
            meter.update (c.steps[i].reading, c.steps[i].samples);
            EXPECT_NEAR (meter.getCurrentValue(), c.steps[i].expectedShown, 1.0e-9);
        }
    }

    INSTANTIATE_TEST_SUITE_P (MeterReadings, ReductionMeterBallistics, ::testing::Values (
        MeterCase { "rise", 1000, { { 6.0, 100, 6.0 }, { 9.0, 100, 9.0 } } },
        // A fall: the first block after it only sets the target; the ramp then runs 1000 samples.
        MeterCase { "fall", 1000, { { 10.0, 100, 10.0 }, { 0.0, 100, 10.0 }, { 0.0, 250, 7.5 },
                                    { 0.0, 500, 2.5 }, { 0.0, 250, 0.0 }, { 0.0, 100, 0.0 } } },
        // Every lower reading restarts the ramp from where the meter stands.
        MeterCase { "restart", 1000, { { 10.0, 100, 10.0 }, { 0.0, 100, 10.0 }, { 0.0, 500, 5.0 },
                                       { 3.0, 100, 4.0 }, { 3.0, 500, 3.5 }, { 3.0, 500, 3.0 } } },
        // A rise during a fall jumps at once and ends the fall.
        MeterCase { "rise during fall", 1000, { { 10.0, 100, 10.0 }, { 0.0, 100, 10.0 }, { 0.0, 500, 5.0 },
                                                { 8.0, 100, 8.0 }, { 8.0, 5000, 8.0 } } },
        // From the prepared -50, any reading of 0 or more is a rise.
        MeterCase { "from prepared", 1000, { { 0.0, 64, 0.0 }, { 0.0, 64, 0.0 } } }),
        [] (const auto& testInfo) { auto n = std::string (testInfo.param.name); std::replace (n.begin(), n.end(), ' ', '_'); return n; });
}

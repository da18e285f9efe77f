#include <gtest/gtest.h>

#include "engine/ProcessorMeters.h"
#include "engine/SubBlocks.h"

#include <vector>

namespace
{
    juce::AudioBuffer<double> constantBuffer (int channels, int samples, double value)
    {
        juce::AudioBuffer<double> buffer (channels, samples);

        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, samples);

        return buffer;
    }

    double toDb (double gain) { return 20.0 * std::log10 (gain); }

    struct MetersAt48k : public ::testing::Test
    {
        void SetUp() override
        {
            meters.resetMeterSmoothers (48000.0);
            meters.prepareMeterHistory ({ 48000.0, 512, 2 });
            meters.prepareReductionMeter (48000.0);
        }

        ProcessorMeters meters;
    };

    TEST_F (MetersAt48k, PeakRisesAtOnceAndFallsLinearlyToTheFloorOverFourSeconds)
    {
        // The smoothers start at rest at 0 dB: the first quieter reading starts their fall.
        const auto silence = constantBuffer (2, 512, 0.0);
        meters.updateInputMeters (silence, 2, 2);
        meters.advanceLevels (192000);
        ASSERT_FLOAT_EQ (meters.getLevelDb (0, false, 2), -60.0f);

        juce::AudioBuffer<double> impulse (2, 512);
        impulse.clear();
        impulse.setSample (0, 100, 1.0);
        impulse.setSample (1, 7, -0.5);

        meters.updateInputMeters (impulse, 2, 2);
        meters.advanceLevels (0);
        EXPECT_NEAR (meters.getLevelDb (0, false, 2), (0.0 + toDb (0.5)) / 2.0, 1.0e-4);

        // The left channel alone, as a mono instance reads it.
        EXPECT_NEAR (meters.getLevelDb (0, false, 1), 0.0, 1.0e-6);

        // Silence: the fall starts; halfway after 2 s of samples, at -60 dB after 4 s.
        meters.updateInputMeters (silence, 2, 2);
        meters.advanceLevels (96000);
        EXPECT_NEAR (meters.getLevelDb (0, false, 1), -30.0, 1.0e-6);

        // A lower reading during the fall does not restart it.
        meters.updateInputMeters (constantBuffer (2, 512, 0.001), 2, 2);
        meters.advanceLevels (96000);
        EXPECT_NEAR (meters.getLevelDb (0, false, 1), -60.0, 1.0e-6);
    }

    TEST_F (MetersAt48k, BypassAnswersTheFloorWithoutConsumingTheHeldValue)
    {
        meters.updateOutputMeters (constantBuffer (2, 512, 0.5), 2, 2);
        meters.advanceLevels (4800);
        EXPECT_FLOAT_EQ (meters.getLevelDb (1, true, 2), -60.0f);
        EXPECT_FLOAT_EQ (meters.getLevelDb (7, false, 2), -60.0f);
        EXPECT_FLOAT_EQ (meters.takePeakDb (true, 0, true), -60.0f);

        // The held value is still there once bypass is off. History of 2 after a prepare:
        // the first chunk's mean is half of its RMS in dB.
        EXPECT_NEAR (meters.takePeakDb (true, 0, false), toDb (0.5) / 2.0, 1.0e-4);
    }

    TEST_F (MetersAt48k, TakesHandOutTheLoudestMeanOnceThenRepeat)
    {
        ASSERT_EQ (meters.getRmsHistoryLength(), 2);

        // Silence right after a prepare reads (0 + -100) / 2.
        meters.updateInputMeters (constantBuffer (2, 512, 0.0), 2, 2);
        EXPECT_FLOAT_EQ (meters.takePeakDb (false, 1, false), -50.0f);

        const double loud = toDb (0.25);
        meters.updateInputMeters (constantBuffer (2, 512, 0.25), 2, 2);   // history -100, loud
        meters.updateInputMeters (constantBuffer (2, 512, 0.25), 2, 2);   // history loud, loud
        meters.updateInputMeters (constantBuffer (2, 512, 0.0), 2, 2);    // history loud, -100
        EXPECT_NEAR (meters.takePeakDb (false, 0, false), loud, 1.0e-4);

        // No chunk in between: the same answer again.
        EXPECT_NEAR (meters.takePeakDb (false, 0, false), loud, 1.0e-4);

        // A chunk after the take: the row was reset to -60 and holds the new mean.
        meters.updateInputMeters (constantBuffer (2, 512, 0.0), 2, 2);    // history -100, -100
        EXPECT_FLOAT_EQ (meters.takePeakDb (false, 0, false), -60.0f);
    }

    TEST_F (MetersAt48k, MonoInstancesMeasureChannelZeroInEveryRow)
    {
        // After a prepare the history holds zeros, so the loudest mean is (0 + r) / 2.
        auto buffer = constantBuffer (1, 512, 0.5);
        meters.updateInputMeters (buffer, 1, 1);
        meters.updateInputMeters (buffer, 1, 1);
        EXPECT_NEAR (meters.takePeakDb (false, 0, false), toDb (0.5) / 2.0, 1.0e-4);
        EXPECT_NEAR (meters.takePeakDb (false, 1, false), toDb (0.5) / 2.0, 1.0e-4);

        // The level starts at rest at 0 dB and falls; the right meter is never touched.
        meters.advanceLevels (96000);
        EXPECT_NEAR (meters.getLevelDb (0, false, 1), -30.0, 1.0e-4);
        EXPECT_NEAR (meters.getLevelDb (0, false, 2), -15.0, 1.0e-4);
    }

    TEST (MeterHistory, LengthFollowsTheMaximumBlockSize)
    {
        const std::pair<juce::uint32, int> cases[] = { { 32, 4 }, { 64, 3 }, { 128, 3 }, { 256, 2 }, { 512, 2 },
                                                       { 1024, 2 }, { 2048, 1 }, { 4096, 1 }, { 65536, 16 } };
        ProcessorMeters meters;

        for (const auto& [block, expected] : cases)
        {
            meters.prepareMeterHistory ({ 48000.0, block, 2 });
            EXPECT_EQ (meters.getRmsHistoryLength(), expected) << block;
        }
    }

    TEST_F (MetersAt48k, ReductionRisesAtOnceAndFallsOverHalfASecond)
    {
        meters.updateReduction (512, 6.0f);
        EXPECT_FLOAT_EQ (meters.getLimiterReductionDb(), 6.0f);

        meters.updateReduction (512, 0.0f);            // fall starts: 24000 samples to 0
        meters.updateReduction (12000, 0.0f);
        EXPECT_NEAR (meters.getLimiterReductionDb(), 3.0f, 1.0e-5);
        meters.updateReduction (12000, 0.0f);
        EXPECT_NEAR (meters.getLimiterReductionDb(), 0.0f, 1.0e-6);
    }

    TEST (ChunkLevels, AreFlooredAtMinus100)
    {
        juce::AudioBuffer<double> cleared (2, 64);
        cleared.clear();
        EXPECT_FLOAT_EQ (ProcessorMeters::peakDb (cleared, 0), -100.0f);
        EXPECT_FLOAT_EQ (ProcessorMeters::rmsDb (cleared, 1), -100.0f);
        EXPECT_FLOAT_EQ (ProcessorMeters::rmsDb (juce::AudioBuffer<double> (2, 0), 0), -100.0f);
        EXPECT_FLOAT_EQ (ProcessorMeters::peakDb (constantBuffer (2, 64, 1.0e-9), 0), -100.0f);
        EXPECT_NEAR (ProcessorMeters::rmsDb (constantBuffer (1, 64, 0.5), 0), toDb (0.5), 1.0e-5);
    }

    //==============================================================================
    struct PartitionCase { int n; float hammer; std::vector<int> lengths; };

    TEST (SubBlockPartition, CutsBlocksAsHammerAsks)
    {
        const PartitionCase cases[] = {
            { 512, 1.0f, { 128, 128, 128, 128 } },
            { 512, 2.0f, std::vector<int> (8, 64) },
            { 1024, 1.0f, { 512, 512 } },
            { 1024, 2.0f, std::vector<int> (8, 128) },
            { 100, 1.0f, { 32, 32, 32, 4 } },
            { 20, 2.0f, { 20 } },
            { 300, 2.0f, { 64, 64, 64, 64, 44 } },
            { 128, 1.0f, { 64, 64 } },
            { 128, 2.0f, { 32, 32, 32, 32 } },
            { 256, 1.0f, { 128, 128 } },
            { 127, 1.0f, { 32, 32, 32, 31 } },
            { 512, 0.0f, { 512 } },
            { 512, 1.5f, { 512 } },          // a value the table does not name runs whole
            { 0, 1.0f, {} },
        };

        for (const auto& c : cases)
        {
            std::vector<int> lengths;
            int expectedStart = 0;

            SubBlocks::forEach (c.n, c.hammer, [&] (int start, int length)
            {
                EXPECT_EQ (start, expectedStart);
                expectedStart += length;
                lengths.push_back (length);
            });

            EXPECT_EQ (lengths, c.lengths) << "n " << c.n << " hammer " << c.hammer;
        }
    }
}

/*
 * Checks a clipper's transfer curve, the overshoot it reports and the meter that follows this
 * overshoot. Single samples and loud noise go through process, and the results are compared with a
 * knee formula, the ceiling or decibel values. The meter tests call process and then advanceMeter
 * for each chunk: the first raises the meter, the second moves its hold and fall on in time. The
 * last test changes threshold and knee from another thread while audio is being clipped.
 */
#include <gtest/gtest.h>

#include "engine/MClipper.h"
#include "support/DspTestHelpers.h"

#include <atomic>
#include <thread>

using DspTest::dbFromGain;
using DspTest::gainFromDb;
using DspTest::makeSpec;

namespace
{
    void setUpClipper (MClipper& clipper, double thresholdDb, double kneeDb)
    {
        clipper.prepare (makeSpec (48000.0, 512, 2));
        clipper.setThreshold (thresholdDb);
        clipper.kneeWidthDb = kneeDb;
    }

    // The quadratic knee from o to the ceiling c over [o, r]: o + (c - o) t (2 - t), t = (x - o) / (r - o).
    double kneeCurve (double x, double thresholdDb, double kneeDb)
    {
        // The knee is centred on the threshold in decibels: for -6 and 4 it runs from -8 to -4 dB.
        // t goes from 0 to 1 across it, so the curve starts at o and meets the ceiling c at r with
        // a slope of 0, without a corner.
        const double o = gainFromDb (thresholdDb - kneeDb / 2.0);
        const double r = gainFromDb (thresholdDb + kneeDb / 2.0);
        const double c = gainFromDb (thresholdDb);
        const double t = (x - o) / (r - o);
        return o + (c - o) * t * (2.0 - t);
    }

    struct TransferCase
    {
        const char* what;
        double thresholdDb, kneeDb, x, expected, expectedOvershootDb;
    };

    std::ostream& operator<< (std::ostream& os, const TransferCase& c)   { return os << c.what; }

    class ClipperTransfer : public ::testing::TestWithParam<TransferCase> {};

    TEST_P (ClipperTransfer, MapsTheSampleAndMeasuresItsOvershoot)
    {
        const auto& c = GetParam();
        MClipper clipper;
        setUpClipper (clipper, c.thresholdDb, c.kneeDb);

        juce::AudioBuffer<double> buffer (1, 1);
        buffer.setSample (0, 0, c.x);
        juce::dsp::AudioBlock<double> block (buffer);
        clipper.process (block);

        EXPECT_NEAR (buffer.getSample (0, 0), c.expected, 1e-6);
        EXPECT_NEAR (clipper.overshootDb[0], c.expectedOvershootDb, 1e-9);
        EXPECT_EQ (clipper.overshootDb[1], 0.0);
    }

    const double minus6 = gainFromDb (-6.0);
    const double kneeLow = gainFromDb (-8.0);     // -6 dB threshold, 4 dB knee
    const double kneeHigh = gainFromDb (-4.0);

    // Overshoot counts from the threshold, not from the foot of the knee, and for positive samples
    // alone: 0.55 is -5.19 dB and reads 0.81 dB, while 0.5 (-6.02 dB) and -2.0 read 0. Negative
    // samples get no knee, so -0.5 passes unchanged where 0.5 is bent to 0.4686.
    INSTANTIATE_TEST_SUITE_P (Cases, ClipperTransfer, ::testing::Values (
        TransferCase { "0 dB, no knee: above clips",                 0.0, 0.0, 2.0, 1.0, dbFromGain (2.0) },
        TransferCase { "0 dB, no knee: below -1 clips, no overshoot", 0.0, 0.0, -2.0, -1.0, 0.0 },
        TransferCase { "0 dB, no knee: at the threshold passes",     0.0, 0.0, 1.0, 1.0, 0.0 },
        TransferCase { "0 dB, no knee: below passes",                0.0, 0.0, 0.5, 0.5, 0.0 },
        TransferCase { "-6 dB, 4 dB knee: top of the knee",          -6.0, 4.0, kneeHigh, minus6, 2.0 },
        TransferCase { "-6 dB, 4 dB knee: foot of the knee",         -6.0, 4.0, kneeLow, kneeLow, 0.0 },
        TransferCase { "-6 dB, 4 dB knee: inside, below threshold",  -6.0, 4.0, 0.5, kneeCurve (0.5, -6.0, 4.0), 0.0 },
        TransferCase { "-6 dB, 4 dB knee: inside, above threshold",  -6.0, 4.0, 0.55, kneeCurve (0.55, -6.0, 4.0), dbFromGain (0.55) + 6.0 },
        TransferCase { "-6 dB, 4 dB knee: above the knee",           -6.0, 4.0, 0.9, minus6, dbFromGain (0.9) + 6.0 },
        TransferCase { "-6 dB, 4 dB knee: below the knee",           -6.0, 4.0, 0.3, 0.3, 0.0 },
        TransferCase { "-6 dB, 4 dB knee: negative, no knee",        -6.0, 4.0, -0.5, -0.5, 0.0 },
        TransferCase { "-6 dB, 4 dB knee: negative top clips hard",  -6.0, 4.0, -kneeHigh, -minus6, 0.0 },
        TransferCase { "-18 dB, 5 dB knee: far above",               -18.0, 5.0, 1.0, gainFromDb (-18.0), 18.0 }));

    // Pins the helper that the transfer cases lean on: t is 0.4375 and t (2 - t) is 0.6836, so the
    // result is 0.3981 + 0.1031 x 0.6836.
    TEST (MClipper, TheKneeWorkedExampleAtMinusSixDecibels)
    {
        // o = 0.398, c = 0.501, r = 0.631: x = 0.5 gives about 0.468.
        EXPECT_NEAR (kneeCurve (0.5, -6.0, 4.0), 0.4686, 1e-4);
    }

    struct CeilingCase
    {
        double thresholdDb;
        double kneeDb;
    };

    class ClipperCeiling : public ::testing::TestWithParam<CeilingCase> {};

    TEST_P (ClipperCeiling, NoSampleLeavesAboveTheThresholdGain)
    {
        const auto& c = GetParam();
        MClipper clipper;
        setUpClipper (clipper, c.thresholdDb, c.kneeDb);

        // All 20000 samples go in as one block, though the clipper was prepared for 512.
        auto audio = DspTest::noiseBuffer (2, 20000, 8.0, 4);
        juce::dsp::AudioBlock<double> block (audio);
        clipper.process (block);

        const double ceiling = gainFromDb (c.thresholdDb);

        if (c.kneeDb == 0.0)
            EXPECT_LE (DspTest::peakOf (audio), ceiling);
        else
            EXPECT_LE (DspTest::peakOf (audio), ceiling * (1.0 + 1e-7));   // the knee's last step is in 32 bits

        // Holds when the loudest positive sample comes within 0.01 dB of 8, which is 18.06 dB.
        // With a threshold of -18 dB the reading is then about 36.06 dB.
        EXPECT_NEAR (clipper.overshootDb[0], dbFromGain (8.0) - c.thresholdDb, 0.01);
    }

    INSTANTIATE_TEST_SUITE_P (Cases, ClipperCeiling, ::testing::Values (
        CeilingCase { 0.0, 0.0 }, CeilingCase { -6.0, 0.0 }, CeilingCase { -18.0, 0.0 },
        CeilingCase { 0.0, 1.0 }, CeilingCase { -6.0, 5.0 }, CeilingCase { -18.0, 2.5 }));

    TEST (MClipper, OvershootIsMeasuredPerChannelOverTheWholeBlock)
    {
        MClipper clipper;
        setUpClipper (clipper, 0.0, 0.0);
        // Each channel has one peak at its own place: 2 at sample 10, 4 at sample 20 and 6 at
        // sample 30. A meter that counted the third channel would read 15.56 dB and not 12.04.
        auto audio = DspTest::makeBuffer (3, 64, [] (int c, int i) { return i == 10 * (c + 1) ? 2.0 * (c + 1) : 0.1; });
        juce::dsp::AudioBlock<double> block (audio);
        clipper.process (block);

        EXPECT_NEAR (clipper.overshootDb[0], dbFromGain (2.0), 1e-9);
        EXPECT_NEAR (clipper.overshootDb[1], dbFromGain (4.0), 1e-9);
        EXPECT_EQ (audio.getSample (2, 30), 1.0);   // a third channel is clipped but reports nothing
        EXPECT_NEAR (clipper.getMeterDb(), (float) dbFromGain (4.0), 1e-12);
    }

    //==============================================================================
    struct MeterCase
    {
        double sampleRate;
        int blockSize;
    };

    std::ostream& operator<< (std::ostream& os, const MeterCase& c)
    {
        return os << c.sampleRate << " Hz, blocks of " << c.blockSize;
    }

    class ClipperMeter : public ::testing::TestWithParam<MeterCase>
    {
    protected:
        void SetUp() override
        {
            clipper.prepare (makeSpec (GetParam().sampleRate, 512, 2));
            clipper.setThreshold (0.0);
            clipper.kneeWidthDb = 0.0;
        }

        // One chunk as the processor runs it: clip, then move the meter on by the chunk's length.
        double runChunk (double peak)
        {
            const int n = GetParam().blockSize;
            auto audio = DspTest::makeBuffer (2, n, [peak] (int, int i) { return i == 0 ? peak : 0.0; });
            juce::dsp::AudioBlock<double> block (audio);
            clipper.process (block);
            clipper.advanceMeter (n);
            return clipper.getMeterDb();
        }

        int holdSamples() const   { return (int) std::floor (0.005 * GetParam().sampleRate); }
        // 0.7f lies just below 0.7, so 48000 Hz gives 33599 samples after the cut and not 33600.
        // The slope expected in the tests depends on this count.
        int fallSamples() const   { return (int) std::floor ((double) 0.7f * GetParam().sampleRate); }

        MClipper clipper;
    };

    TEST_P (ClipperMeter, JumpsToTheOvershootHoldsItForFiveMillisecondsThenFallsLinearlyOverSevenTenthsOfASecond)
    {
        const int n = GetParam().blockSize;
        const double peak = (float) dbFromGain (2.0);

        EXPECT_DOUBLE_EQ (runChunk (2.0), peak);

        // Held through every chunk that starts less than the hold time after the rise...
        int advanced = n;

        // A chunk in which the hold runs out is still held to its end, and the fall starts with
        // the next one. Chunks of 64 at 48000 Hz therefore hold for 256 samples, not 240; with 512
        // at 44100 Hz the first chunk uses up the hold and this loop is skipped.
        while (advanced < holdSamples())
        {
            EXPECT_DOUBLE_EQ (runChunk (0.0), peak) << advanced << " samples after the rise";
            advanced += n;
        }

        // ...then a straight line down to 0 over the fall time.
        int falling = 0;

        // The two extra chunks carry the fall past its end, to show that the meter stops at 0 and
        // doesn't go negative.
        while (falling < fallSamples() + 2 * n)
        {
            falling += n;
            // Worked out from the start of the fall, not from the previous reading: 64 samples out
            // of 33599 take 6.0206 dB down to 6.0091.
            const double expected = std::max (0.0, peak * (1.0 - (double) falling / fallSamples()));
            ASSERT_NEAR (runChunk (0.0), expected, 1e-9) << falling << " samples into the fall";
        }

        EXPECT_EQ (clipper.getMeterDb(), 0.0);
    }

    TEST_P (ClipperMeter, ANewMaximumDuringTheFallJumpsAtOnceAndHoldsAgain)
    {
        const int n = GetParam().blockSize;
        runChunk (4.0);

        // Runs past the hold and some ten chunks into the fall, few enough for the meter to stay
        // above the 6.02 dB of the next peak.
        for (int advanced = 0; advanced < holdSamples() + 10 * n; advanced += n)
            runChunk (0.0);

        const double falling = clipper.getMeterDb();
        EXPECT_LT (falling, (float) dbFromGain (4.0));
        ASSERT_GT (falling, dbFromGain (2.0));

        // Smaller than the falling meter: no effect, the fall goes on.
        EXPECT_LT (runChunk (2.0), falling);

        // Larger: a jump, then a new hold.
        const double peak = (float) dbFromGain (8.0);
        EXPECT_DOUBLE_EQ (runChunk (8.0), peak);
        // The outcome depends on the chunk length: 64 samples at 48000 Hz are still inside the new
        // hold, but 512 at 44100 Hz have used it up, so the meter falls by 512 / 30869 of 18.06
        // dB, to 17.76.
        EXPECT_NEAR (runChunk (0.0), n < holdSamples() ? peak : peak * (1.0 - (double) n / fallSamples()), 1e-9);
    }

    TEST_P (ClipperMeter, ResetLetsTheMeterFallTowardZeroAtOnce)
    {
        const int n = GetParam().blockSize;
        const double peak = (float) dbFromGain (2.0);
        runChunk (2.0);

        // Reset ends the hold without clearing the meter, so the very next advance already falls
        // from the peak.
        clipper.reset();
        clipper.advanceMeter (n);
        EXPECT_NEAR (clipper.getMeterDb(), peak * (1.0 - (double) n / fallSamples()), 1e-9);
    }

    INSTANTIATE_TEST_SUITE_P (Cases, ClipperMeter, ::testing::Values (
        MeterCase { 48000.0, 64 },     // hold 240 samples: four chunks
        MeterCase { 44100.0, 512 },    // one chunk already outlasts the hold
        MeterCase { 96000.0, 32 },
        MeterCase { 44100.0, 1 }));

    TEST (MClipper, TheHoldIsCountedInTheSamplesTheOwnerAdvancesNotInOversampledOnes)
    {
        MClipper clipper;
        setUpClipper (clipper, 0.0, 0.0);
        const double peak = (float) dbFromGain (2.0);

        // Twice oversampled chunks of 64 host samples: 128 samples clipped, 64 advanced.
        for (int chunk = 0; chunk < 4; ++chunk)
        {
            auto audio = DspTest::makeBuffer (2, 128, [chunk] (int, int i) { return chunk == 0 && i == 0 ? 2.0 : 0.0; });
            juce::dsp::AudioBlock<double> block (audio);
            clipper.process (block);
            // Counted in clipped samples, 128 a chunk, the hold would be over after two chunks and
            // the third would read lower. Counted in advanced ones it passes 240 during the fourth
            // chunk, which still reads the peak although holdExpired is set by then.
            clipper.advanceMeter (64);
            EXPECT_DOUBLE_EQ (clipper.getMeterDb(), peak) << "chunk " << chunk;   // 240 host samples of hold
        }

        EXPECT_TRUE (clipper.holdExpired);
    }

    TEST (MClipper, ThresholdAndKneeChangedFromAnotherThreadKeepTheOutputBounded)
    {
        MClipper clipper;
        setUpClipper (clipper, -6.0, 2.0);

        std::atomic<bool> stop { false };
        std::thread writer ([&]
        {
            juce::Random random (29);

            while (! stop.load())
            {
                // Thresholds lie between 0 and -18 dB and knees between 0 and 5 dB, and either may
                // change in the middle of a block.
                clipper.setThreshold (-18.0 * random.nextDouble());
                clipper.kneeWidthDb = 5.0 * random.nextDouble();
                std::this_thread::yield();
            }
        });

        for (int chunk = 0; chunk < 3000; ++chunk)
        {
            auto audio = DspTest::noiseBuffer (2, 64, 4.0, chunk);
            juce::dsp::AudioBlock<double> block (audio);
            clipper.process (block);
            clipper.advanceMeter (64);

            ASSERT_TRUE (DspTest::allFinite (audio));
            // The threshold in force for a given sample isn't known here, so the bound is the gain
            // of the highest one, 0 dB or 1.0.
            ASSERT_LE (DspTest::peakOf (audio), 1.0 + 1e-7);
            ASSERT_TRUE (std::isfinite (clipper.getMeterDb()));
        }

        stop = true;
        writer.join();
    }
}

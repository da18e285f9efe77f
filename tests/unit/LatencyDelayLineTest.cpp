/*
 * Tests a delay line that shifts up to two channels by whole samples, using impulses, known
 * waveforms and the line's own sample-by-sample interface as references. A line is built with a
 * maximum delay and, apart from the unprepared case, given a sample rate that makes its ring one
 * second long; then a delay is set and audio is processed in place. History and read and write
 * positions stay in the line between calls, so consecutive blocks continue one signal. Samples are
 * moved without arithmetic on them, which is why the comparisons are exact. Low rates such as 64
 * or 100 keep the ring short enough to be wrapped within a few blocks.
 */
#include <gtest/gtest.h>

#include "engine/LatencyDelayLine.h"

#include <cmath>

namespace
{
    // The rate matters most here, since it sets the ring's length. The block size stays at 512
    // although several tests pass longer blocks, so they also show that process is not bound to
    // the announced size.
    juce::dsp::ProcessSpec makeSpec (double rate, int channels)
    {
        return { rate, 512, (juce::uint32) channels };
    }

    // Index of the single non-zero sample of a channel, or -1.
    int impulsePosition (const juce::AudioBuffer<double>& buffer, int channel)
    {
        // Finds the first sample that is not exactly zero and does not look further. An exact
        // comparison is enough, as the delay writes either true zeros or unchanged input values.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (channel, i) != 0.0)
                return i;

        return -1;
    }

    // Channel ch starts with the value 1 + ch, so the channels can be told apart: swapped outputs
    // would show 2 on the left and 1 on the right.
    juce::AudioBuffer<double> impulses (int channels, int length)
    {
        juce::AudioBuffer<double> buffer (channels, length);
        // A newly allocated AudioBuffer has undefined contents, so it is cleared before the
        // impulses are set.
        buffer.clear();

        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, 0, 1.0 + ch);

        return buffer;
    }

    struct DelayCase
    {
        double delay;
        // Minus one addresses both channels, any other value the one channel named.
        int channel;
        int expectedLeft;
        int expectedRight;
    };

    class LatencyDelayLineDelays : public ::testing::TestWithParam<DelayCase> {};

    TEST_P (LatencyDelayLineDelays, DelayAnImpulseByTheClampedWholeDelay)
    {
        const auto& c = GetParam();
        LatencyDelayLine line (500);
        line.prepare (makeSpec (8000.0, 2));   // one second: 8000 samples
        line.setDelay (c.delay, c.channel);

        EXPECT_EQ (line.getDelayInSamples (0), c.expectedLeft);
        EXPECT_EQ (line.getDelayInSamples (1), c.expectedRight);

        // As long as the ring, so even the largest delay of 7999 samples brings the impulse out,
        // at the very last index.
        auto buffer = impulses (2, 8000);
        line.process (buffer);

        EXPECT_EQ (impulsePosition (buffer, 0), c.expectedLeft);
        EXPECT_EQ (impulsePosition (buffer, 1), c.expectedRight);
        // The position alone would not reveal a scaled or swapped impulse, so its value is checked
        // too.
        EXPECT_EQ (buffer.getSample (0, c.expectedLeft), 1.0);
        EXPECT_EQ (buffer.getSample (1, c.expectedRight), 2.0);
    }

    // A NaN fails every ordered comparison, so a plain range check does not settle it; it has to
    // end as 0. In the two cases for one channel, the other keeps its initial delay of 0.
    INSTANTIATE_TEST_SUITE_P (Table, LatencyDelayLineDelays, ::testing::Values (
        DelayCase { 0.0, -1, 0, 0 },              // identity
        DelayCase { 1.0, -1, 1, 1 },
        DelayCase { 49.0, -1, 49, 49 },
        DelayCase { 20.75, -1, 20, 20 },          // the floor is used
        DelayCase { -3.0, -1, 0, 0 },             // negative becomes 0
        DelayCase { 1.0e9, -1, 7999, 7999 },      // beyond the line becomes size - 1
        DelayCase { std::nan (""), -1, 0, 0 },
        DelayCase { 5.0, 0, 5, 0 },               // one channel only
        DelayCase { 7.0, 1, 0, 7 }));

    TEST (LatencyDelayLine, ClampsToItsConstructionSizeUntilPreparedAndKeepsTheDelayAcrossPrepare)
    {
        LatencyDelayLine line (500);
        // A maximum delay of 500 needs 501 places, one of them for the sample just written.
        EXPECT_EQ (line.getSize(), 501);

        line.setDelay (10000.0);
        EXPECT_EQ (line.getDelayInSamples (0), 500);

        line.prepare (makeSpec (44100.0, 2));
        EXPECT_EQ (line.getSize(), 44100);
        // The request for 10000 samples was cut to 500 when it was made. The larger ring does not
        // bring the original request back, so a caller who wants it has to set it again after
        // prepare.
        EXPECT_EQ (line.getDelayInSamples (0), 500);
        EXPECT_EQ (line.getDelayInSamples (1), 500);

        // 44099 is the ring's size less one, the longest delay it can hold.
        line.setDelay (44099.0);   // one second of audio fits
        auto buffer = impulses (2, 44100);
        line.process (buffer);
        EXPECT_EQ (impulsePosition (buffer, 0), 44099);
    }

    TEST (LatencyDelayLine, CarriesHistoryAcrossCallsOfAnyLengthAndReadsItWhenTheDelayChanges)
    {
        LatencyDelayLine whole (500), pieces (500);
        whole.prepare (makeSpec (1000.0, 2));
        pieces.prepare (makeSpec (1000.0, 2));
        whole.setDelay (30.0);
        pieces.setDelay (30.0);

        juce::AudioBuffer<double> input (2, 400);
        for (int i = 0; i < 400; ++i)
        {
            input.setSample (0, i, std::sin (0.05 * i));
            input.setSample (1, i, std::cos (0.031 * i));
        }

        juce::AudioBuffer<double> expected (input);
        whole.process (expected);

        juce::AudioBuffer<double> actual (input);
        // The lengths add up to 400 and include a single sample and an empty block, which must
        // leave the positions where they are.
        const int lengths[] = { 1, 7, 0, 100, 3, 289 };
        int start = 0;

        for (auto length : lengths)
        {
            // This buffer only refers to the memory of actual, so processing the piece writes the
            // result straight into its place there.
            juce::AudioBuffer<double> piece (actual.getArrayOfWritePointers(), 2, start, length);
            pieces.process (piece);
            start += length;
        }

        ASSERT_EQ (start, 400);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 400; ++i)
                ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << ch << " " << i;

        // A longer delay reads further back into what is already held.
        pieces.setDelay (50.0);
        // One silent sample, number 400 of the stream. With a delay of 50 it reads sample 350,
        // which had already been put out once at 380; reading does not use samples up.
        juce::AudioBuffer<double> next (2, 1);
        next.clear();
        pieces.process (next);
        EXPECT_EQ (next.getSample (0, 0), input.getSample (0, 400 - 50));
        EXPECT_EQ (next.getSample (1, 0), input.getSample (1, 400 - 50));
    }

    TEST (LatencyDelayLine, LeavesOtherChannelsAndUnpreparedLinesAlone)
    {
        // Before prepare there is no history: the audio passes untouched.
        LatencyDelayLine unprepared (500);
        // The delay is accepted before prepare but has no effect on the audio yet.
        unprepared.setDelay (3.0);
        auto before = impulses (2, 16);
        unprepared.process (before);
        EXPECT_EQ (impulsePosition (before, 0), 0);

        // A third channel is never delayed.
        LatencyDelayLine stereo (500);
        // Three channels are announced here, so it is the line's own limit of two that leaves the
        // third alone, not the spec.
        stereo.prepare (makeSpec (1000.0, 3));
        stereo.setDelay (4.0);
        auto three = impulses (3, 16);
        stereo.process (three);
        EXPECT_EQ (impulsePosition (three, 0), 4);
        EXPECT_EQ (impulsePosition (three, 1), 4);
        EXPECT_EQ (impulsePosition (three, 2), 0);

        // A line prepared for one channel leaves the second channel of a wider buffer alone.
        LatencyDelayLine mono (500);
        mono.prepare (makeSpec (1000.0, 1));
        mono.setDelay (4.0);
        auto two = impulses (2, 16);
        mono.process (two);
        EXPECT_EQ (impulsePosition (two, 0), 4);
        EXPECT_EQ (impulsePosition (two, 1), 0);
        mono.push (1, 1.0);   // ignored, no out-of-range write
        // A channel that was not prepared reads as zero.
        EXPECT_EQ (mono.pop (1), 0.0);
    }

    TEST (LatencyDelayLine, ResetAndPrepareClearTheHistory)
    {
        LatencyDelayLine line (500);
        line.prepare (makeSpec (1000.0, 2));
        line.setDelay (10.0);

        // With a delay of 10, these five ones are still inside the line when the call returns.
        // Without the reset they would come out at samples 5 to 9 of the silence that follows.
        juce::AudioBuffer<double> loud (2, 5);
        loud.clear();
        for (int i = 0; i < 5; ++i)
            loud.setSample (0, i, 1.0);

        line.process (loud);
        line.reset();

        juce::AudioBuffer<double> silence (2, 30);
        silence.clear();
        line.process (silence);
        EXPECT_EQ (silence.getMagnitude (0, 30), 0.0);

        line.process (loud);
        line.prepare (makeSpec (1000.0, 2));
        silence.clear();
        line.process (silence);
        EXPECT_EQ (silence.getMagnitude (0, 30), 0.0);
        EXPECT_EQ (line.getDelayInSamples (0), 10);
    }

    TEST (LatencyDelayLine, PushAndPopMatchProcess)
    {
        LatencyDelayLine a (500), b (500);
        a.prepare (makeSpec (100.0, 2));
        b.prepare (makeSpec (100.0, 2));
        a.setDelay (3.0, 0);
        a.setDelay (9.0, 1);
        b.setDelay (3.0, 0);
        b.setDelay (9.0, 1);

        juce::AudioBuffer<double> buffer (2, 250);   // wraps the 100-sample line twice
        for (int i = 0; i < 250; ++i)
        {
            // The value names the sample's index and its sign the channel, so a mismatch tells at
            // once which sample was read instead.
            buffer.setSample (0, i, i + 1.0);
            buffer.setSample (1, i, -(i + 1.0));
        }

        juce::AudioBuffer<double> processed (buffer);
        a.process (processed);

        for (int i = 0; i < 250; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                // The push comes first, as a pop reads relative to what has just been written. One
                // pop per push keeps the two positions in step.
                b.push (ch, buffer.getSample (ch, i));
                ASSERT_EQ (b.pop (ch), processed.getSample (ch, i));
            }
        }

        // The last input is 250, so a delay of 3 gives 247 on the left and a delay of 9 gives -241
        // on the right.
        EXPECT_EQ (processed.getSample (0, 249), 250.0 - 3.0);
        EXPECT_EQ (processed.getSample (1, 249), -(250.0 - 9.0));
    }

    // Whole blocks against push and pop sample by sample, where a block's reads may meet its own later
    // writes: blocks as long as the ring and longer, delays near its length, and read and write
    // positions apart (after lone pushes or pops).
    struct BlockCase
    {
        const char* what;
        double delay;
        std::vector<int> lengths;   // in turn
        // Lone calls made before the comparison, to move the write and read positions apart.
        int pushesFirst, popsFirst;
    };

    TEST (LatencyDelayLine, BlocksGiveWhatPushAndPopGiveSampleBySample)
    {
        // The lengths are chosen around the ring of 64: one below, equal, one above and several
        // times its length. A delay of 62 is one short of the longest possible.
        const BlockCase cases[] = {
            { "short delay, short blocks", 5.0, { 16, 1, 0, 31 }, 0, 0 },
            { "no delay", 0.0, { 64, 63, 65, 200 }, 0, 0 },
            { "blocks of the ring's length and longer", 7.0, { 64, 65, 128, 3 }, 0, 0 },
            { "delay near the ring's length", 62.0, { 2, 3, 1, 5, 40 }, 0, 0 },
            { "writes ahead of reads", 10.0, { 20, 50, 54, 55 }, 30, 0 },
            { "reads ahead of writes", 10.0, { 20, 50, 54, 55 }, 0, 30 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            LatencyDelayLine blocks (500), samples (500);

            // Both lines get exactly the same preparation, so any later difference comes from the
            // way the audio is passed.
            for (auto* line : { &blocks, &samples })
            {
                line->prepare (makeSpec (64.0, 2));   // a ring of 64 samples
                line->setDelay (c.delay);

                for (int k = 0; k < c.pushesFirst; ++k)
                    for (int ch = 0; ch < 2; ++ch)
                        line->push (ch, -1.0 - k);

                for (int k = 0; k < c.popsFirst; ++k)
                    for (int ch = 0; ch < 2; ++ch)
                        line->pop (ch);
            }

            // Runs on through all rounds, so no input value returns within a case and a stale
            // sample cannot pass for a fresh one.
            double x = 0.0;

            for (int round = 0; round < 12; ++round)
            {
                // The lengths repeat in turn over the 12 rounds, so the same block length meets
                // the ring at different positions.
                const int n = c.lengths[(size_t) round % c.lengths.size()];

                // Halfway through, the second channel gets another delay, for example 32 instead
                // of 62. From then on the channels read at different distances, and the change
                // falls on a ring full of history.
                if (round == 6)
                    for (auto* line : { &blocks, &samples })
                        line->setDelay (c.delay / 2.0 + 1.0, 1);   // one channel's delay changes

                juce::AudioBuffer<double> buffer (2, n);

                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, (x += 1.0) * (ch == 0 ? 1.0 : -1.0));

                juce::AudioBuffer<double> expected (buffer);

                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        // The input is pushed before its place is overwritten with the popped
                        // value, so the copy can serve as both source and result.
                        samples.push (ch, expected.getSample (ch, i));
                        expected.setSample (ch, i, samples.pop (ch));
                    }

                blocks.process (buffer);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i)) << "round " << round << ", channel " << ch << ", sample " << i;
            }
        }
    }
}

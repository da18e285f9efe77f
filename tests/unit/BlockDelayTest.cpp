/*
 * Checks that a delay line shifts every channel by the same whole number of samples and leaves
 * audio alone while it is off. Noise goes through in blocks of mixed sizes, and each output sample
 * is compared with the input sample that lies one delay earlier. The other tests cover switching
 * on and off, preparing again and channels beyond the prepared count.
 */
#include <gtest/gtest.h>

#include "engine/BlockDelay.h"
#include "support/DspTestHelpers.h"

using DspTest::makeSpec;

namespace
{
    struct DelayCase
    {
        double sampleRate;
        int maximumBlockSize;
        int numChannels;
        float seconds;
        std::vector<int> blockSizes;
    };

    std::ostream& operator<< (std::ostream& os, const DelayCase& c)
    {
        return os << c.seconds << " s at " << c.sampleRate << " Hz, " << c.numChannels << " channels, maximum block "
                  << c.maximumBlockSize;
    }

    class BlockDelayExactness : public ::testing::TestWithParam<DelayCase> {};

    // Every channel comes out delayed by the same whole number of samples, whatever the block sizes:
    // a write position moved on per channel would shift each further channel by a block.
    TEST_P (BlockDelayExactness, DelaysEveryChannelByTheSameWholeNumberOfSamples)
    {
        const auto& c = GetParam();
        BlockDelay line;
        line.prepare (makeSpec (c.sampleRate, c.maximumBlockSize, c.numChannels));
        line.setEnabled (true);
        line.setSeconds (c.seconds);

        // The float time is widened before the product, and the result is cut, not rounded: 0.002
        // s at 44100 Hz is 88.2 samples, so 88, and a time of 1.5 samples gives 1.
        const int delay = (int) ((double) c.seconds * c.sampleRate);
        EXPECT_EQ (line.getDelaySamples(), delay);

        const auto input = DspTest::noiseBuffer (c.numChannels, 4000, 1.0, 11);
        const auto output = DspTest::runInBlocks (input, c.blockSizes, [&line] (auto& block) { line.process (block); });

        // The first delay samples must be zeros, as the line starts out silent. The comparison is
        // exact because a delay by whole samples has no need to change a value.
        for (int channel = 0; channel < c.numChannels; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (channel, i), i >= delay ? input.getSample (channel, i - delay) : 0.0)
                    << "channel " << channel << ", sample " << i;
    }

    INSTANTIATE_TEST_SUITE_P (Cases, BlockDelayExactness, ::testing::Values (
        DelayCase { 44100.0, 512, 2, 0.002f, { 512 } },                    // 88 samples
        DelayCase { 48000.0, 256, 2, 0.002f, { 17, 256, 1, 0, 200 } },     // shorter blocks of every size
        DelayCase { 96000.0, 64, 2, 0.002f, { 64, 700, 3 } },              // 700: longer than prepared, in pieces
        DelayCase { 48000.0, 32, 3, 0.0105f, { 32, 9 } },                  // a delay much longer than a block
        DelayCase { 48000.0, 512, 1, 1.5f / 48000.0f, { 512, 1 } }));      // a delay of one sample

    TEST (BlockDelay, StaysOffUntilEnabledAndSecondsOfZeroSwitchItOff)
    {
        const auto input = DspTest::noiseBuffer (2, 256, 1.0, 5);
        auto expectUntouched = [&input] (BlockDelay& line)
        {
            auto block = input;
            line.process (block);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ (block.getSample (channel, i), input.getSample (channel, i));
        };

        BlockDelay line;
        expectUntouched (line);                    // construction: no spec, disabled
        EXPECT_TRUE (line.isDisabled());

        line.setSeconds (0.002f);                  // a time, but still disabled and without a rate
        line.prepare (makeSpec (48000.0, 256, 2));
        expectUntouched (line);

        line.setEnabled (true);
        line.setSeconds (0.0f);
        EXPECT_TRUE (line.isDisabled());
        EXPECT_EQ (line.getSeconds(), 0.0f);
        expectUntouched (line);

        // A negative time must leave the audio untouched, just as 0 does.
        line.setSeconds (-1.0f);
        expectUntouched (line);
    }

    TEST (BlockDelay, PrepareStartsFromSilence)
    {
        BlockDelay line;
        line.prepare (makeSpec (48000.0, 64, 2));
        line.setEnabled (true);
        line.setSeconds (0.002f);

        // 500 ones, far more than the 96 samples of delay at 48000 Hz, fill the line with content
        // that would come out later if prepare kept it.
        for (int n = 0; n < 10; ++n)
        {
            auto block = DspTest::constantBuffer (2, 50, 1.0);
            line.process (block);
        }

        line.prepare (makeSpec (44100.0, 64, 2));
        // The time and the enabled state outlive prepare, and the delay is worked out again for
        // the new rate.
        EXPECT_EQ (line.getDelaySamples(), 88);

        // 64 samples are fewer than the 88 of delay, so none of this block's own input can come
        // out yet, and a peak of 0 shows that the old ones are gone.
        auto block = DspTest::constantBuffer (2, 64, 1.0);
        line.process (block);
        EXPECT_EQ (DspTest::peakOf (block), 0.0);
    }

    TEST (BlockDelay, ChannelsBeyondThePreparedOnesAreLeftAsTheyAre)
    {
        BlockDelay line;
        line.prepare (makeSpec (48000.0, 64, 1));
        line.setEnabled (true);
        line.setSeconds (0.002f);

        auto block = DspTest::constantBuffer (3, 64, 1.0);
        line.process (block);

        // Channel 0 is silent up to its last sample because its delay of 96 samples is longer than
        // the block.
        EXPECT_EQ (block.getSample (0, 63), 0.0);
        EXPECT_EQ (block.getSample (1, 63), 1.0);
        EXPECT_EQ (block.getSample (2, 0), 1.0);
    }
}

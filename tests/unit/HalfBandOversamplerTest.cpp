#include <gtest/gtest.h>

#include "engine/HalfBandOversampler.h"
#include "support/DspTestHelpers.h"

namespace
{
    using Reference = juce::dsp::Oversampling<double>;

    struct HalfBandCase
    {
        int stages;
        int channels;
        int maximumBlock;
    };

    // Something nonlinear between the way up and the way down, so the way down sees what the way up did
    // not produce.
    void shape (const juce::dsp::AudioBlock<double>& block)
    {
        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
            for (size_t i = 0; i < block.getNumSamples(); ++i)
            {
                auto& s = block.getChannelPointer (ch)[i];
                s = 0.8 * s + 0.3 * s * s - 0.1 * s * s * s;
            }
    }

    // Runs the same material through both in blocks of changing lengths (1, odd, even, the maximum),
    // requiring the same bits on the way up and on the way down.
    void expectSameStream (Reference& reference, HalfBandOversampler& oversampler, const HalfBandCase& c, int seed)
    {
        const int total = 5000;
        const auto input = DspTest::noiseBuffer (c.channels, total, 0.9, seed);
        juce::AudioBuffer<double> expected (input), actual (input);

        const int lengths[] = { c.maximumBlock, 1, 7, c.maximumBlock - 1, 64, 3, 1, c.maximumBlock, 2 };
        const int numLengths = (int) std::size (lengths);
        int start = 0;

        for (int k = 0; start < total; ++k)
        {
            const int n = juce::jmin (total - start, juce::jlimit (1, c.maximumBlock, lengths[k % numLengths]));
            juce::dsp::AudioBlock<double> referenceBlock (expected.getArrayOfWritePointers(), (size_t) c.channels, (size_t) start, (size_t) n);
            juce::dsp::AudioBlock<double> block (actual.getArrayOfWritePointers(), (size_t) c.channels, (size_t) start, (size_t) n);

            const auto referenceUp = reference.processSamplesUp (referenceBlock).getSubsetChannelBlock (0, (size_t) c.channels);
            const auto up = oversampler.processSamplesUp (block).getSubsetChannelBlock (0, (size_t) c.channels);
            ASSERT_EQ (up.getNumSamples(), referenceUp.getNumSamples());
            ASSERT_EQ (up.getNumSamples(), (size_t) n << c.stages);

            for (int ch = 0; ch < c.channels; ++ch)
                for (size_t i = 0; i < up.getNumSamples(); ++i)
                    ASSERT_EQ (up.getSample (ch, (int) i), referenceUp.getSample (ch, (int) i))
                        << "channel " << ch << ", block at " << start << " of " << n << ", up sample " << i;

            shape (referenceUp);
            shape (up);
            reference.processSamplesDown (referenceBlock);
            oversampler.processSamplesDown (block);
            start += n;
        }

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < total; ++i)
                ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }

    class HalfBandEquivalence : public ::testing::TestWithParam<HalfBandCase> {};

    // The framework's oversampler, built as the oversampling paths used to build it, is the reference:
    // the same designs summed in the same order must give the same bits and the same latency, whatever
    // the block lengths, and again after a reset, which must forget all history as the framework's does.
    TEST_P (HalfBandEquivalence, GivesTheFrameworksSamplesBitForBit)
    {
        const auto c = GetParam();
        Reference reference (2, (size_t) c.stages, Reference::filterHalfBandFIREquiripple, true, false);
        reference.initProcessing ((size_t) c.maximumBlock);
        HalfBandOversampler oversampler (c.stages);
        oversampler.prepare (c.maximumBlock);

        EXPECT_EQ (oversampler.getFactor(), 1 << c.stages);
        EXPECT_EQ (oversampler.getLatencyInSamples(), reference.getLatencyInSamples());

        expectSameStream (reference, oversampler, c, 11 + c.stages);

        reference.reset();
        oversampler.reset();
        expectSameStream (reference, oversampler, c, 23 + c.stages);

        // Prepared again for another block length, it starts from silence too.
        const auto shorter = juce::jmax (1, c.maximumBlock / 2 + 1);
        Reference fresh (2, (size_t) c.stages, Reference::filterHalfBandFIREquiripple, true, false);
        fresh.initProcessing ((size_t) shorter);
        oversampler.prepare (shorter);
        expectSameStream (fresh, oversampler, { c.stages, c.channels, shorter }, 37 + c.stages);
    }

    INSTANTIATE_TEST_SUITE_P (Factors, HalfBandEquivalence, ::testing::Values (
        HalfBandCase { 0, 1, 64 },  HalfBandCase { 0, 2, 1 },   HalfBandCase { 0, 2, 512 },
        HalfBandCase { 1, 1, 100 }, HalfBandCase { 1, 2, 512 }, HalfBandCase { 1, 2, 5 },  HalfBandCase { 1, 1, 1 },
        HalfBandCase { 2, 1, 37 },  HalfBandCase { 2, 2, 64 },  HalfBandCase { 2, 2, 1 },
        HalfBandCase { 3, 1, 33 },  HalfBandCase { 3, 2, 256 }, HalfBandCase { 3, 2, 1 },  HalfBandCase { 3, 2, 513 }));
}

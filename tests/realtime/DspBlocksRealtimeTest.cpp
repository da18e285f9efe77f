/*
 * Runs the separate DSP blocks over a sine signal while a RealtimeGuard watch counts allocations,
 * frees, locks and file opens, and expects none. Construction, prepare and the test buffers come
 * before the watch, so that memory set up there isn't counted. Inside it, settings are applied and
 * one shared buffer passes through the blocks in turn, so a later block works on the output of the
 * earlier ones.
 */
#include <gtest/gtest.h>

#include "realtime/RealtimeGuard.h"
#include "engine/API5500.h"
#include "engine/FilterSection.h"
#include "engine/HissStage.h"
#include "engine/RandomJitter.h"
#include "engine/SaturationStage.h"
#include "engine/Z_264.h"

namespace
{
    using RealtimeGuard::Counts;
    using RealtimeGuard::ScopedWatch;

    constexpr int blockSize = 256;
    const juce::dsp::ProcessSpec spec { 48000, blockSize, 2 };

    // The phase carries on from block to block: with 256 samples, block 1 starts at sample 256 of
    // the sine. Adding c sets the channels one radian apart, so they differ.
    void fill (juce::AudioBuffer<double>& buffer, int block)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, 0.5 * std::sin (0.01 * (block * buffer.getNumSamples() + i) + c));
    }

    // Settings change between blocks as the audio thread sees them: per-block drive and filter updates.
    TEST (DspBlocksRealtime, ProcessingAndSettingChangesNeitherAllocateNorLock)
    {
        // Without an active guard the counts would stay at zero and prove nothing.
        ASSERT_TRUE (RealtimeGuard::isActive());

        stk::DSPContext context;
        context.setSampleRate (spec.sampleRate);
        FilterSection section (FilterSection::peak);
        API5500<double> band ("TXTR");
        Z_264 shaper (&context);
        SaturationStage stage (&context);
        DifferenceSaturator saturator (&context);
        HissStage hiss (&context);

        section.prepare (spec);
        band.prepare (spec);
        shaper.prepare (spec);
        shaper.setMode (1);
        shaper.setCutoff (20.0f);
        stage.prepare (spec);
        saturator.prepare (spec);
        hiss.prepareHiss (spec);

        // The longer buffer has 785 samples, three prepared blocks and 17 over, so it doesn't
        // divide evenly.
        juce::AudioBuffer<double> buffer (2, blockSize), longer (2, 3 * blockSize + 17);
        juce::Random generator (3);

        Counts seen;
        {
            // The braces end the watch before the expectations, which may allocate themselves.
            ScopedWatch watch (seen);

            for (int block = 0; block < 50; ++block)
            {
                fill (buffer, block);

                section.setFrequency (800.0f + static_cast<float> (block), 900.0f);
                section.gain[0] = 1.0f + static_cast<float> (randomJitter (generator, 0.35));
                section.updateCoefficients();
                section.process (buffer);

                band.setQ (1.0 + 0.01 * block);
                band.process (buffer);

                // Runs from 0 to 0.18 and starts again every ten blocks, so zero drive comes up
                // too.
                shaper.setDrive (0.02f * static_cast<float> (block % 10));
                shaper.process (buffer);

                stage.setDrives (0.023f, 0.023f);
                stage.process (buffer);
                saturator.setDrive (0.019f, 0.023f, 0.023f);
                saturator.process (juce::dsp::AudioBlock<double> (buffer));

                hiss.addHiss (buffer);
            }

            fill (longer, 0);
            hiss.addHiss (longer);     // longer than prepared: goes through in pieces
            section.process (longer);
        }

        EXPECT_EQ (seen.allocations, 0u);
        EXPECT_EQ (seen.frees, 0u);
        EXPECT_EQ (seen.locks, 0u);
        EXPECT_EQ (seen.fileOpens, 0u);
    }
}

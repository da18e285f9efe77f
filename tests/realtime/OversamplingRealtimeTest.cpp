/*
 * Checks that oversampling runs on the audio thread without allocating, freeing or locking, first
 * through OversamplingManager and then through HalfBandOversampler alone. Both tests prepare their
 * objects and signal before the watch and process in place under it, so only processing and
 * switching are counted. The manager is driven through modes, on and off states and block lengths
 * nested in one another, the oversampler through stage counts, channel counts and lengths.
 */
#include <gtest/gtest.h>

#include "realtime/RealtimeGuard.h"
#include "engine/HalfBandOversampler.h"
#include "engine/OversamplingManager.h"

#include <cmath>

namespace
{
    using RealtimeGuard::Counts;
    using RealtimeGuard::ScopedWatch;

    // Every path, every block length up to and beyond the prepared one, and settings changed on the
    // audio thread itself (as host automation does): nothing allocates, frees or locks.
    TEST (OversamplingRealtime, ProcessesAndSwitchesWithoutAllocatingOrLocking)
    {
        ASSERT_TRUE (RealtimeGuard::isActive());

        OversamplingManager manager;
        manager.setEnabled (1);
        manager.prepare ({ 44100.0, 512, 2 });

        juce::AudioBuffer<double> audio (2, 2000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 2000; ++i)
                audio.setSample (ch, i, 0.5 * std::sin (0.01 * i));

        // Captures nothing and takes its sizes from the block it is handed, so it doesn't depend
        // on how many samples that block has.
        const auto shaper = [] (juce::dsp::AudioBlock<double>& block)
        {
            for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
                for (size_t i = 0; i < block.getNumSamples(); ++i)
                    block.setSample ((int) ch, (int) i, std::tanh (block.getSample ((int) ch, (int) i)));
        };

        // 2000 is almost four times the prepared 512, and 0 is an empty block; the jumps between
        // them come without a new prepare.
        const int lengths[] = { 512, 100, 1, 0, 256, 2000 };
        // 0 and 1 come up again later, so going back to a mode is covered as well as entering it.
        const int modes[] = { 0, 1, 2, 1, 5, 0 };

        Counts seen;
        {
            ScopedWatch watch (seen);

            for (const auto mode : modes)
            {
                manager.setMode (mode);

                for (const int enabled : { 1, 0, 1 })
                {
                    manager.setEnabled (enabled);

                    for (const auto length : lengths)
                    {
                        // Refers to the samples in audio instead of copying them. For two channels
                        // JUCE keeps the pointer list inside the object, so creating it under the
                        // watch allocates nothing.
                        juce::AudioBuffer<double> piece (audio.getArrayOfWritePointers(), 2, 0, length);
                        manager.process (piece, shaper);

                        for (int line = 0; line < OversamplingManager::numDelayLines; ++line)
                            manager.delayLine (line).process (piece);
                    }
                }
            }
        }

        EXPECT_EQ (seen.allocations, 0u);
        EXPECT_EQ (seen.frees, 0u);
        EXPECT_EQ (seen.locks, 0u);
        EXPECT_EQ (seen.fileOpens, 0u);
    }

    // Each factor's oversampler on its own, as the manager's paths use them: up, down, reset, any length
    // up to the prepared one, one or two channels.
    TEST (OversamplingRealtime, HalfBandStagesNeitherAllocateNorLock)
    {
        ASSERT_TRUE (RealtimeGuard::isActive());

        juce::AudioBuffer<double> audio (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                audio.setSample (ch, i, 0.5 * std::sin (0.01 * i + ch));

        // Starts at zero stages and includes the maximum. A new oversampler is made and prepared
        // for each count, outside that count's watch.
        for (int stages = 0; stages <= HalfBandOversampler::maximumStages; ++stages)
        {
            HalfBandOversampler oversampler (stages);
            oversampler.prepare (512);

            Counts seen;
            {
                ScopedWatch watch (seen);

                for (const int channels : { 2, 1 })
                    for (const int length : { 512, 1, 333, 64 })
                    {
                        juce::dsp::AudioBlock<double> block (audio.getArrayOfWritePointers(), (size_t) channels, (size_t) length);
                        auto up = oversampler.processSamplesUp (block);
                        up.multiplyBy (0.9);
                        oversampler.processSamplesDown (block);
                        // Called between lengths inside the watch, as a reset has to do without
                        // allocation too.
                        oversampler.reset();
                    }
            }

            EXPECT_EQ (seen.total(), 0u) << stages << " stages";
        }
    }
}

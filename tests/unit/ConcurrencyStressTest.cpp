// Threads and abuse: one thread processes while another automates every parameter and a third saves
// and restores the state; many instances process in parallel with random block sizes, sample rates
// and hostile input. Run in every build, the sanitizer builds above all (races, leaks, overflows).

#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "support/TestSupport.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
   #if W37_UNDER_SANITIZER
    constexpr int workScale = 1;    // sanitizers run code many times slower
   #else
    // Multiplies the block count in the concurrency test, 1600 here against 400 under a sanitizer,
    // and the length of audio per run in the stress test.
    constexpr int workScale = 4;
   #endif

    // The stress test picks a value with nextInt (7) and a cast, so that number has to follow the
    // count of enumerators here.
    enum class Signal { noise, loud, silence, denormals, notANumber, infinite, square };

    template <typename SampleType>
    void fill (juce::AudioBuffer<SampleType>& buffer, juce::Random& random, Signal signal)
    {
        const auto nan = std::numeric_limits<SampleType>::quiet_NaN();
        const auto inf = std::numeric_limits<SampleType>::infinity();

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // Drawn for every sample, even when the signal ignores it, so the random sequence
                // advances by the buffer's size alone. It lies between -1 and just under 1.
                const auto r = static_cast<SampleType> (random.nextFloat() * 2.0f - 1.0f);
                SampleType v = r;

                switch (signal)
                {
                    case Signal::noise:      v = r * static_cast<SampleType> (0.3); break;
                    case Signal::loud:       v = r * static_cast<SampleType> (8.0); break;     // +18 dBFS
                    case Signal::silence:    v = 0; break;
                    // Evaluated from the left: r times the smallest subnormal rounds to zero or to
                    // plus or minus that value, and only then comes the factor 7. So 0.3 ends as 0
                    // and 0.8 as seven times the smallest subnormal.
                    case Signal::denormals:  v = r * std::numeric_limits<SampleType>::denorm_min() * 7; break;
                    case Signal::notANumber: v = (i % 7 == 0) ? nan : r; break;
                    // Every eleventh sample from the first on is infinite, with the sign of r, so
                    // both signs occur among ordinary noise.
                    case Signal::infinite:   v = (i % 11 == 0) ? (r > 0 ? inf : -inf) : r; break;
                    // Flips every 50 samples, starting at 1, which makes 480 Hz at 48 kHz.
                    case Signal::square:     v = (i / 50) % 2 == 0 ? 1 : -1; break;
                }

                buffer.setSample (ch, i, v);
            }
    }

    // Looks only at the first mainChannels channels. The callers pass 2 for buffers of 4, whose
    // other channels were filled with the same signal and may hold NaN or infinity.
    template <typename SampleType>
    bool outputIsFinite (const juce::AudioBuffer<SampleType>& buffer, int mainChannels)
    {
        for (int ch = 0; ch < mainChannels; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;

        return true;
    }

    // The audio thread sets the length of the test: it runs a fixed number of blocks, and the
    // other two threads loop until it has finished.
    TEST (Concurrency, ProcessingAutomationAndStateSavesRunTogether)
    {
        auto processor = TestSupport::createProcessor();
        auto& p = *processor;
        p.prepareToPlay (48000.0, 256);

        std::atomic<bool> running { true };
        std::atomic<int> nonFinite { 0 };

        std::thread audio ([&]
        {
            juce::Random random (1);
            juce::AudioBuffer<float> buffer (4, 256);
            juce::MidiBuffer midi;

            for (int b = 0; b < 400 * workScale; ++b)
            {
                // Between 1 and 256 samples, never more than prepareToPlay announced. The last
                // argument avoids reallocating, so the storage made for 256 samples is reused.
                buffer.setSize (4, 1 + random.nextInt (256), false, false, true);
                fill (buffer, random, b % 3 == 0 ? Signal::loud : Signal::noise);
                p.processBlock (buffer, midi);

                if (! outputIsFinite (buffer, 2))
                    ++nonFinite;
            }

            // Ends the loops of the other two threads; without it their joins would never return.
            running = false;
        });

        std::thread automation ([&]
        {
            juce::Random random (2);
            const auto parameters = p.getParameters();

            while (running.load())
                for (auto* parameter : parameters)
                    parameter->setValueNotifyingHost (random.nextFloat());
        });

        std::thread state ([&]
        {
            juce::MemoryBlock saved;

            while (running.load())
            {
                p.getStateInformation (saved);
                // Puts back what was saved a moment ago, so it can undo automation that arrived in
                // between and competes with it for the same values.
                p.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
                std::this_thread::yield();
            }
        });

        audio.join();
        automation.join();
        state.join();

        EXPECT_EQ (nonFinite.load(), 0);

        // What the threads left behind is still a whole state of the right kind.
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        // Comes first because memcmp reads four bytes from the block. They are the mark with which
        // JUCE's binary form of an XML state begins.
        ASSERT_GT (saved.getSize(), 9u);
        EXPECT_EQ (std::memcmp (saved.getData(), "VC2!", 4), 0);
    }

    TEST (Stress, SixteenInstancesWithRandomBlocksRatesAndHostileInput)
    {
        // Four switches come from the bits of i, so sixteen instances cover every combination of
        // them. Instance 13 has osSwitch 1, soul 0, osType 1 and lookAhead 1. The scSwitch value
        // always equals osSwitch, and hammer always equals limiterMode.
        constexpr int numInstances = 16;
        const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

        std::vector<std::unique_ptr<PluginProcessor>> instances;

        for (int i = 0; i < numInstances; ++i)
        {
            instances.push_back (TestSupport::createProcessor());
            auto& p = *instances.back();

            // A spread of settings, so that every path runs somewhere.
            const std::pair<ParamIndex, float> settings[] = {
                { ParamIndex::osSwitch, (float) (i % 2) }, { ParamIndex::soul, (float) ((i / 2) % 2) },
                { ParamIndex::osType, (float) ((i / 4) % 2) }, { ParamIndex::lookAhead, (float) ((i / 8) % 2) },
                { ParamIndex::overDrive, (float) (i * 6) }, { ParamIndex::limiterMode, (float) (i % 3) },
                { ParamIndex::hammer, (float) (i % 3) }, { ParamIndex::dynamics, (float) (i * 5) },
                { ParamIndex::scSwitch, (float) (i % 2) }, { ParamIndex::mix, (float) (i * 3) } };

            for (const auto& [index, value] : settings)
                TestSupport::setPlainValue (*p.parameterTree.getParameter (parameterIdAt (index)), value);

            // Instances 4, 9 and 14 run in double precision. This is set before their threads call
            // prepareToPlay.
            if (i % 5 == 4)
                p.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
        }

        std::atomic<int> nonFinite { 0 };
        std::vector<std::thread> threads;

        for (int i = 0; i < numInstances; ++i)
        {
            // The index is captured by value, since the loop's own i moves on while the threads
            // are starting. Each thread touches only its own instance; the failure counter is
            // shared and therefore atomic.
            threads.emplace_back ([&, i]
            {
                auto& p = *instances[(size_t) i];
                juce::Random random (100 + i);
                juce::MidiBuffer midi;

                for (int run = 0; run < 3; ++run)
                {
                    // A new sample rate and maximum block between runs, as a host re-prepares.
                    const double rate = rates[random.nextInt (7)];
                    const int maximumBlock = 1 + random.nextInt (2048);
                    p.prepareToPlay (rate, maximumBlock);

                    juce::AudioBuffer<float> floats (4, maximumBlock);
                    juce::AudioBuffer<double> doubles (4, maximumBlock);
                    // Follows the amount of audio: at 48 kHz with a maximum of 512 and workScale 4
                    // it is 37 + 4 = 41 blocks. The added 4 keeps several blocks even at a low
                    // rate with a large maximum.
                    const int blocks = static_cast<int> (0.1 * workScale * rate / maximumBlock) + 4;

                    for (int b = 0; b < blocks; ++b)
                    {
                        const int n = 1 + random.nextInt (maximumBlock);
                        const auto signal = static_cast<Signal> (random.nextInt (7));

                        if (p.isUsingDoublePrecision())
                        {
                            doubles.setSize (4, n, false, false, true);
                            fill (doubles, random, signal);
                            p.processBlock (doubles, midi);

                            if (! outputIsFinite (doubles, 2))
                                ++nonFinite;
                        }
                        else
                        {
                            floats.setSize (4, n, false, false, true);
                            fill (floats, random, signal);
                            p.processBlock (floats, midi);

                            if (! outputIsFinite (floats, 2))
                                ++nonFinite;
                        }
                    }
                }
            });
        }

        for (auto& t : threads)
            t.join();

        // The input of a block may hold NaN or infinity, yet the first two output channels must be
        // finite after that very block, not just some time later.
        EXPECT_EQ (nonFinite.load(), 0);
    }

    // A preset load prepares again on the message thread while the host automates from another one;
    // a latency that changes there is told from the message thread later.
    TEST (Concurrency, PreparingOnTheMessageThreadWhileAnotherThreadChangesTheLatency)
    {
        auto processor = TestSupport::createProcessor();
        auto& p = *processor;
        p.prepareToPlay (48000.0, 256);

        std::atomic<bool> running { true };
        std::thread automation ([&]
        {
            auto* lookAhead = p.parameterTree.getParameter (ParameterIDs::lookAhead);

            for (int i = 0; running.load(); ++i)
                lookAhead->setValueNotifyingHost ((float) (i % 2));
        });

        for (int i = 0; i < 25 * workScale; ++i)
            p.prepareToPlay (48000.0, 256);

        running = false;
        automation.join();

        p.timerCallback (ProcessorTimers::levelMeters);
        EXPECT_EQ (p.getLatencySamples(), p.computeLatencySamples());
    }

    TEST (Memory, UndoHistoryStaysBoundedUnderHostAutomation)
    {
        auto processor = TestSupport::createProcessor();
        auto& p = *processor;
        p.prepareToPlay (48000.0, 512);
        juce::Random random (8);
        const auto parameters = p.getParameters();

        // Host automation alone: nothing but the parameter tree's own flush and the processor's timers.
        const auto automate = [&] (int ticks)
        {
            for (int tick = 0; tick < ticks; ++tick)
            {
                // The parameters are drawn at random, so one may change several times in a tick
                // and others not at all.
                for (int i = 0; i < 40; ++i)
                    parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());

                juce::MemoryBlock ignored;
                p.getStateInformation (ignored);                   // flushes values into the tree
                // Called directly, so the number of ticks does not depend on real time passing.
                p.timerCallback (ProcessorTimers::meterTap);       // the 500 ms housekeeping tick
            }

            return p.undoManager.getNumberOfUnitsTakenUpByStoredCommands();
        };

        const int early = automate (200);
        // Ten times as many ticks as the first run, 80000 changes after 8000, so a history that
        // grew with every change would far exceed the bound.
        const int late = automate (2000);
        EXPECT_LE (late, juce::jmax (early, 30000) + 2000);   // the manager's default limit, plus one transaction
    }
}

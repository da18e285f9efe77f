// The whole processor on the audio path: after the first block, the thread that calls processBlock
// makes no heap allocation or free, takes no mutex (so starts no timer) and opens no file, in every
// mode, while another thread automates parameters and while automation arrives on the audio thread.
#include <gtest/gtest.h>

#include "realtime/RealtimeGuard.h"
#include "engine/PluginProcessor.h"
#include "support/TestSupport.h"

#include <atomic>
#include <map>
#include <thread>

namespace
{
    using RealtimeGuard::Counts;
    using RealtimeGuard::ScopedWatch;
    using P = ParamIndex;
    using Set = juce::AudioChannelSet;

    // One run of the test below. settings holds plain values that are laid over the defaults of a
    // new processor; a parameter that is left out stays at its default.
    struct Mode
    {
        const char* name;
        std::map<ParamIndex, float> settings;
        bool doublePrecision = false;
        Set main = Set::stereo();
        bool sideChainInBuffer = true;   // false: the host passes only the main channels
    };

    // GoogleTest prints a parameter through this, so a failure shows the mode's name instead of
    // raw bytes.
    std::ostream& operator<< (std::ostream& os, const Mode& m) { return os << m.name; }

    const std::map<ParamIndex, float> everything {
        { P::osSwitch, 1 }, { P::soul, 1 }, { P::osType, 1 }, { P::overDrive, 60 }, { P::lookAhead, 1 },
        { P::dynamics, 70 }, { P::scHpf, 6 }, { P::mix, 40 }, { P::bias, 9 }, { P::phaseFlip, 1 },
        { P::sub, 1 }, { P::scSwitch, 1 }, { P::knee, 3 }, { P::psi, 5 }, { P::linkStep, 0 }, { P::link, 55 } };

    // Takes base by value, so everything itself stays as it is. Values in more win over those in
    // base, and new keys are added: Hammer 2 is everything plus one more entry.
    std::map<ParamIndex, float> plus (std::map<ParamIndex, float> base, std::map<ParamIndex, float> more)
    {
        for (const auto& [k, v] : more)
            base[k] = v;
        return base;
    }

    const Mode modes[] = {
        { "defaults", {} },
        { "defaults, double precision", {}, true },
        { "every switch off", { { P::hiss, 0 }, { P::limiterMode, 0 }, { P::releaseAttackStep, 0 }, { P::linkStep, 0 },
                                { P::ratioFeel, 0 }, { P::scHpfFeel, 0 } } },
        { "oversampling", { { P::osSwitch, 1 } } },
        { "oversampling, clipper with knee", { { P::osSwitch, 1 }, { P::limiterMode, 2 }, { P::clipKnee, 3 } } },
        { "clipper", { { P::limiterMode, 2 } } },
        { "look-ahead", { { P::lookAhead, 1 } } },
        { "soul with its own resampler", { { P::osSwitch, 1 }, { P::soul, 1 }, { P::overDrive, 20 } } },
        { "everything", everything },
        { "everything, double precision", everything, true },
        { "everything, Hammer 1", plus (everything, { { P::hammer, 1 } }) },
        { "everything, Hammer 2", plus (everything, { { P::hammer, 2 } }) },
        { "bypassed", plus (everything, { { P::bypass, 1 } }) },
        { "mono", everything, false, Set::mono() },
        { "side chain on without its bus", { { P::scSwitch, 1 } }, false, Set::stereo(), false },
        { "side chain on, mono", { { P::scSwitch, 1 } }, false, Set::mono() },
        { "96 kHz path with the low-pass", { { P::osSwitch, 1 }, { P::hiss, 1 } } },
    };

    // nextFloat gives 0 up to but not including 1, so the samples lie between -level and +level.
    template <typename SampleType>
    void fill (juce::AudioBuffer<SampleType>& buffer, juce::Random& random, float level)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, static_cast<SampleType> (level * (random.nextFloat() * 2.0f - 1.0f)));
    }

    // Plays one unwatched and 200 watched blocks and returns what the watch counted. p has to be
    // prepared for maximumBlock and set to the precision of SampleType before the call. Clearing
    // automating at the end lets the other thread finish.
    template <typename SampleType>
    Counts runWatched (PluginProcessor& p, const Mode& mode, int maximumBlock, std::atomic<bool>& automating)
    {
        const int mainChannels = mode.main.size();
        // Stereo gives 4 channels with the side chain and 2 without; mono gives 2 with it.
        const int channels = mode.sideChainInBuffer ? mainChannels * 2 : mainChannels;
        // Sized through setSize, whose rounding later shorter-then-longer sizes keep to.
        juce::AudioBuffer<SampleType> buffer;
        buffer.setSize (channels, maximumBlock);
        juce::MidiBuffer midi;
        juce::Random random (9);

        // The first block may set up thread-local and static state: not watched.
        fill (buffer, random, 0.8f);
        p.processBlock (buffer, midi);

        Counts seen;
        {
            ScopedWatch watch (seen);

            for (int b = 0; b < 200; ++b)
            {
                const int lengths[] = { maximumBlock, 1, 37, 256, maximumBlock - 1, 100 };
                // The last true keeps the memory already allocated. Without it a change of length
                // could allocate in the test itself and be counted against the processor.
                buffer.setSize (channels, lengths[b % 6], false, false, true);
                // 20 loud blocks alternate with 20 quiet ones, so level-dependent processing sees
                // both.
                fill (buffer, random, b % 40 < 20 ? 0.9f : 0.01f);
                p.processBlock (buffer, midi);

                // Automation as the VST3 client delivers it during playback: on the audio thread.
                const auto index = static_cast<ParamIndex> (b % numHostParameters);
                // A mirrored value of 60 is sent as 30. Bypass and the limiter mode are left
                // alone, so the path under test stays in use.
                if (index != P::bypass && index != P::limiterMode)
                    p.parameterChanged (parameterIdAt (index), p.mirror (index) * 0.5f);
            }
        }

        // Has to come before the caller's join, which would otherwise wait for ever.
        automating = false;
        return seen;
    }

    class ProcessorOnTheAudioPath : public ::testing::TestWithParam<Mode> {};

    TEST_P (ProcessorOnTheAudioPath, NeitherAllocatesNorLocksNorOpensFiles)
    {
        ASSERT_TRUE (RealtimeGuard::isActive());
        const auto& mode = GetParam();
        auto processor = TestSupport::createProcessor();
        auto& p = *processor;

        // Main and side-chain inputs get the same layout, also for the mode whose buffer leaves
        // the side chain out.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (mode.main);
        layout.inputBuses.add (mode.main);
        layout.outputBuses.add (mode.main);
        ASSERT_TRUE (p.setBusesLayout (layout));

        for (const auto& [index, value] : mode.settings)
            TestSupport::setPlainValue (*p.parameterTree.getParameter (parameterIdAt (index)), value);

        // The mode's name picks the rate: one containing 96 runs at 96 kHz, so a new mode with
        // those digits in its name would too.
        const double rate = juce::String (mode.name).contains ("96") ? 96000.0 : 48000.0;
        const int maximumBlock = 512;
        // Set before prepareToPlay, and it has to agree with the sample type picked for runWatched
        // below.
        p.setProcessingPrecision (mode.doublePrecision ? juce::AudioProcessor::doublePrecision
                                                       : juce::AudioProcessor::singlePrecision);
        p.prepareToPlay (rate, maximumBlock);

        // Meanwhile another thread automates every parameter (but the final stage and Bypass,
        // whose changes the mode is about).
        std::atomic<bool> automating { true };
        // Captures by reference, so the thread has to be joined before p and automating go out of
        // scope.
        std::thread automation ([&]
        {
            juce::Random random (4);
            const auto parameters = p.getParameters();

            while (automating.load())
            {
                auto* parameter = parameters[random.nextInt (parameters.size())];

                if (parameter != p.getBypassParameter()
                     && parameter != p.parameterTree.getParameter (ParameterIDs::limiterMode))
                    parameter->setValueNotifyingHost (random.nextFloat());

                std::this_thread::yield();
            }
        });

        const auto seen = mode.doublePrecision ? runWatched<double> (p, mode, maximumBlock, automating)
                                               : runWatched<float> (p, mode, maximumBlock, automating);
        automation.join();

        EXPECT_EQ (seen.allocations, 0u);
        EXPECT_EQ (seen.frees, 0u);
        EXPECT_EQ (seen.locks, 0u);
        EXPECT_EQ (seen.fileOpens, 0u);
    }

    INSTANTIATE_TEST_SUITE_P (Modes, ProcessorOnTheAudioPath, ::testing::ValuesIn (modes));

    // The harness is known to see what it must: a processor call made to allocate is caught.
    TEST (ProcessorOnTheAudioPathHarness, CatchesAnAllocatingCall)
    {
        auto processor = TestSupport::createProcessor();
        processor->prepareToPlay (48000.0, 512);
        // Four channels: stereo main and stereo side chain.
        juce::AudioBuffer<float> buffer (4, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        // Outside the watch, like the first block above, so one-time setup can't pass for the
        // allocation this test is after.
        processor->processBlock (buffer, midi);

        Counts seen;
        {
            ScopedWatch watch (seen);
            processor->processBlock (buffer, midi);
            processor->setExtraValue (3, ParameterIDs::presetIndexKey, extraType);   // a message-thread call
        }

        // Either kind is enough. If both stayed at zero, the zeros expected in the tests above
        // would mean nothing.
        EXPECT_GT (seen.allocations + seen.locks, 0u);
    }
}

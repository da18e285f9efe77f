/*
 * Feeds 1 kHz sines through a whole PluginProcessor at 48 kHz and checks the audio, gain-reduction
 * meters and internal state that result. Buffers hold the main channels first and the side chain
 * after them, and processBlock works in place, so a test that compares with the input keeps a copy
 * or recomputes it. Parameters are set through setPlain, while setStageEnabled switches a stage
 * off and leaves its parameter alone. Tests of settled values send many blocks with a continuous
 * phase and read the last state. Most tests prepare the processor first; two deliberately run it
 * unprepared or with an outdated preparation.
 */
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "support/TestSupport.h"

#include <cmath>
#include <limits>

namespace
{
    using P = ParamIndex;
    using Set = juce::AudioChannelSet;

    // Takes the value in the parameter's own units, such as 9 for a trim in dB or 1 for a switch.
    // The lookup result is dereferenced unchecked, so the index must belong to a parameter in the
    // tree.
    void setPlain (PluginProcessor& p, ParamIndex index, float value)
    {
        TestSupport::setPlainValue (*p.parameterTree.getParameter (parameterIdAt (index)), value);
    }

    // Main channels first, then the side chain; each channel a sine (0 amplitude leaves it silent).
    template <typename SampleType>
    juce::AudioBuffer<SampleType> block (int channels, int samples, std::initializer_list<double> amplitudes, int offset = 0)
    {
        juce::AudioBuffer<SampleType> buffer (channels, samples);
        buffer.clear();
        int ch = 0;

        for (const double a : amplitudes)
        {
            // Surplus amplitudes are dropped, so the layout tests can pass four values for buffers
            // of two or three channels.
            if (ch >= channels)
                break;

            // One period is 48 samples. The offset is the position in the stream: a 512-sample
            // block holds 10.67 periods, so without it each block would start with a jump in
            // phase.
            for (int i = 0; i < samples; ++i)
                buffer.setSample (ch, i, static_cast<SampleType> (a * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (i + offset) / 48000.0)));

            ++ch;
        }

        return buffer;
    }

    // Discards the output; callers look at the processor's meters and state afterwards. The phase
    // starts from zero at each call, but the processor keeps its state from earlier calls.
    template <typename SampleType>
    void run (PluginProcessor& p, int blocks, std::initializer_list<double> amplitudes, int size = 512)
    {
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            auto buffer = block<SampleType> (4, size, amplitudes, b * size);
            p.processBlock (buffer, midi);
        }
    }

    // A full-scale sine reads about -3 dB here, since RMS is the amplitude divided by the square
    // root of 2. A silent channel gives minus infinity.
    double rmsDb (const juce::AudioBuffer<float>& buffer, int channel)
    {
        return 20.0 * std::log10 (buffer.getRMSLevel (channel, 0, buffer.getNumSamples()));
    }

    // GoogleTest builds a new fixture for each test, so no parameter, filter or meter state
    // carries over between tests.
    struct ChainAt48k : public ::testing::Test
    {
        void SetUp() override
        {
            processor = TestSupport::createProcessor();
            processor->prepareToPlay (48000.0, 512);
        }

        std::unique_ptr<PluginProcessor> processor;
    };

    //==============================================================================
    TEST_F (ChainAt48k, EmptyBlocksOfEitherPrecisionChangeNothing)
    {
        auto& p = *processor;
        run<float> (p, 4, { 0.5, 0.5 });
        // This first take has to come before the empty blocks, as it uses up the peaks measured so
        // far and fixes the answer that the second take must repeat.
        const float held = p.takePeakDb (false, 0);

        juce::AudioBuffer<float> emptyFloat (4, 0);
        juce::AudioBuffer<double> emptyDouble (4, 0);
        juce::MidiBuffer midi;
        p.processBlock (emptyFloat, midi);
        p.processBlock (emptyDouble, midi);

        // No chunk was measured: the take repeats its last answer.
        EXPECT_EQ (p.takePeakDb (false, 0), held);
    }

    TEST_F (ChainAt48k, NonFiniteInputNeverPoisonsTheChain)
    {
        auto& p = *processor;
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        juce::MidiBuffer midi;

        // The same processor takes all three values in turn, so a NaN left in a filter or detector
        // by one pass would also show up in the next.
        for (const auto bad : { nan, inf, -inf })
        {
            auto buffer = block<float> (4, 512, { 0.5, 0.5, 0.5, 0.5 });
            buffer.setSample (0, 17, bad);
            buffer.setSample (1, 400, bad);
            buffer.setSample (2, 3, bad);   // the side chain too
            p.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        }

        // Clean audio afterwards comes out as clean audio, not silence or NaN.
        auto buffer = block<float> (4, 512, { 0.1, 0.1 });
        p.processBlock (buffer, midi);
        // The 0.1 sine has an RMS of about 0.071. The limit lies some 17 dB lower, which leaves
        // room for latency and gain reduction but not for a muted output.
        EXPECT_GT (buffer.getRMSLevel (0, 0, 512), 0.01f);
        EXPECT_TRUE (std::isfinite (buffer.getRMSLevel (1, 0, 512)));
    }

    // The bypass copy follows its compensation lines while the chain is heard, so that bypass switched
    // on mid-stream gives the input delayed by the latency from its first block on, and switched off
    // and on again likewise.
    TEST (ChainBypass, SwitchedOnMidStreamIsTheDelayedInputFromItsFirstBlock)
    {
        const std::vector<std::pair<const char*, std::vector<ParamIndex>>> cases = {
            { "defaults", {} },
            { "oversampled soul and look-ahead", { P::osSwitch, P::soul, P::lookAhead } },
            { "look-ahead alone", { P::lookAhead } },
        };

        for (const auto& [what, switches] : cases)
        {
            SCOPED_TRACE (what);
            auto processor = TestSupport::createProcessor();
            auto& p = *processor;
            p.prepareToPlay (48000.0, 512);

            for (auto index : switches)
                setPlain (p, index, 1.0f);

            // Read after the switches are set and with no second prepare, so the reported latency
            // must already account for them.
            const int latency = p.getLatencySamples();
            juce::MidiBuffer midi;
            // Recomputes a single input sample with the same double expression and cast as the
            // block fed in, which is why the comparison below can demand exact equality.
            const auto input = [] (int channel, int sample)
            {
                return block<float> (1, 1, { channel == 0 ? 0.3 : 0.2 }, sample).getSample (0, 0);
            };

            for (int b = 0; b < 12; ++b)
            {
                // Blocks 4 to 6 and 9 to 11 are bypassed. Block 4 starts at sample 2048, so its
                // first outputs are input from before that point, which the delay lines must have
                // stored while the chain was still heard.
                const bool bypassed = (b >= 4 && b < 7) || b >= 9;
                setPlain (p, P::bypass, bypassed ? 1.0f : 0.0f);
                auto buffer = block<float> (4, 512, { 0.3, 0.2 }, b * 512);
                p.processBlock (buffer, midi);

                if (! bypassed)
                    continue;

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        ASSERT_EQ (buffer.getSample (ch, i), input (ch, b * 512 + i - latency))
                            << "block " << b << ", channel " << ch << ", sample " << i;
            }
        }
    }

    TEST_F (ChainAt48k, BlocksLongerThanPreparedAreProcessedWhole)
    {
        auto& p = *processor;
        setPlain (p, P::osSwitch, 1.0f);
        setPlain (p, P::soul, 1.0f);
        setPlain (p, P::lookAhead, 1.0f);
        setPlain (p, P::bypass, 1.0f);
        const int latency = p.getLatencySamples();
        ASSERT_GT (latency, 0);

        // 5000 samples are nine prepared lengths of 512 plus 392, so both full pieces and a
        // shorter remainder are covered.
        auto input = block<double> (4, 5000, { 0.3, 0.2 });
        auto buffer = input;
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);

        // Earlier outputs would need input from before the first sample, so the comparison starts
        // at the latency.
        for (int i = latency; i < 5000; ++i)
            ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i - latency)) << i;
    }

    TEST_F (ChainAt48k, TrimStageOffRemovesBothTrims)
    {
        auto& p = *processor;
        setPlain (p, P::inputTrim, 9.0f);
        setPlain (p, P::outputTrim, -18.0f);
        // With the signal near -50 dBFS, added noise could shift the measured level.
        setPlain (p, P::hiss, 0.0f);

        const auto levelChange = [&p]
        {
            juce::AudioBuffer<float> out;
            juce::MidiBuffer midi;

            // Only the last of the 40 blocks is measured, after about 0.42 s, when trim ramps and
            // latency no longer affect the level.
            for (int b = 0; b < 40; ++b)
            {
                out = block<float> (4, 512, { 0.003, 0.003 }, b * 512);   // far below every threshold
                p.processBlock (out, midi);
            }

            return rmsDb (out, 0) - 20.0 * std::log10 (0.003 / std::sqrt (2.0));
        };

        EXPECT_NEAR (levelChange(), 9.0 - 18.0, 0.5);
        // Only the input trim's ID is passed, yet the output trim must go too: the change moves
        // from -9 dB to 0, where dropping the input trim alone would give -18.
        p.setStageEnabled (ParameterIDs::inputTrim, 0);
        EXPECT_NEAR (levelChange(), 0.0, 0.5);
    }

    TEST_F (ChainAt48k, BiasSetsTheShaperDriveAndItsStageFlagHoldsItAtZero)
    {
        auto& p = *processor;
        setPlain (p, P::bias, 18.0f);
        p.prepareToPlay (48000.0, 512);   // the Bias ramp stands at its value after a prepare
        run<double> (p, 1, { 0.1, 0.1 });
        EXPECT_NEAR (p.txShaper->getDrive(), 0.6f, 1.0e-5);
        // 18 dB is a gain of about 7.943 and its cut about 0.126, so boost and cut multiply to 1.
        EXPECT_NEAR (p.biasBoost.getTarget(), std::pow (10.0, 18.0 / 20.0), 1.0e-4);
        EXPECT_NEAR (p.biasCut.getTarget(), std::pow (10.0, -18.0 / 20.0), 1.0e-6);

        // The Bias parameter stays at 18. One block, without a new prepare, must bring the drive
        // to its resting value and both gains to exactly 1.
        p.setStageEnabled (ParameterIDs::bias, 0);
        run<double> (p, 1, { 0.1, 0.1 });
        EXPECT_NEAR (p.txShaper->getDrive(), 0.0233333f, 1.0e-6);
        EXPECT_DOUBLE_EQ (p.biasBoost.getTarget(), 1.0);
        EXPECT_DOUBLE_EQ (p.biasCut.getTarget(), 1.0);
    }

    TEST_F (ChainAt48k, StageTwoRunsEvenWithoutOverDrive)
    {
        auto& p = *processor;
        ASSERT_EQ (p.mirror (P::overDrive), 0.0f);
        const double resting = p.subProcessor2.grCombined.getCurrentValue();
        run<float> (p, 40, { 0.9, 0.9 });
        EXPECT_GT (p.subProcessor1.grCombined.getCurrentValue(), 3.0);
        EXPECT_NE (p.subProcessor2.grCombined.getCurrentValue(), resting);   // its meters move at ratio 1

        // With OverDrive up but its stage auditioned off, stage 2 compresses and stage 1 is heard.
        setPlain (p, P::overDrive, 100.0f);
        p.setStageEnabled (ParameterIDs::overDrive, 0);
        // The wait is in real time because the blocks run far faster than the audio they
        // represent; 60 ms is enough for at least one update to fall due.
        juce::Thread::sleep (60);   // the stages take a new ratio with their drift, about every 39 ms
        run<float> (p, 40, { 0.9, 0.9 });
        EXPECT_GT (p.subProcessor2.grCombined.getCurrentValue(), 3.0);
    }

    TEST_F (ChainAt48k, TheSideChainKeysBothStagesWhileSwitchedIn)
    {
        auto& p = *processor;
        setPlain (p, P::scSwitch, 1.0f);

        // The silent key comes first, while no earlier reduction is still releasing, so the 0.1 dB
        // limit tests the keying alone.
        run<float> (p, 40, { 0.9, 0.9, 0.0, 0.0 });         // loud main, silent key
        EXPECT_LT (p.subProcessor1.grCombined.getCurrentValue(), 0.1);

        run<float> (p, 40, { 0.01, 0.01, 0.9, 0.0 });       // quiet main, loud key on one side-chain channel
        EXPECT_GT (p.subProcessor1.grCombined.getCurrentValue(), 3.0);
        // Asserted because the next line reads channel 1. The two key channels must match although
        // only one side-chain channel carries signal.
        ASSERT_EQ (p.sideKey.getNumChannels(), 2);
        EXPECT_EQ (p.sideKey.getSample (0, 100), p.sideKey.getSample (1, 100));

        setPlain (p, P::scSwitch, 0.0f);
        run<float> (p, 40, { 0.9, 0.9, 0.0, 0.0 });         // the main input keys again
        EXPECT_GT (p.subProcessor1.grCombined.getCurrentValue(), 3.0);
    }

    struct LayoutCase { const char* what; Set main, side; };

    TEST (ChainLayouts, MonoAndMixedLayoutsProcessWithoutHissOrOverrun)
    {
        const LayoutCase cases[] = {
            { "mono with mono side chain", Set::mono(), Set::mono() },
            { "mono with stereo side chain", Set::mono(), Set::stereo() },
            { "stereo with mono side chain", Set::stereo(), Set::mono() },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto processor = TestSupport::createProcessor();
            auto& p = *processor;
            juce::AudioProcessor::BusesLayout layout;
            // The bus order sets the channel order in the buffer: main first, then side chain.
            layout.inputBuses.add (c.main);
            layout.inputBuses.add (c.side);
            layout.outputBuses.add (c.main);
            ASSERT_TRUE (p.setBusesLayout (layout));

            p.prepareToPlay (48000.0, 256);
            setPlain (p, P::scSwitch, 1.0f);
            setPlain (p, P::osSwitch, 1.0f);
            setPlain (p, P::soul, 1.0f);
            setPlain (p, P::lookAhead, 1.0f);

            const int channels = c.main.size() + c.side.size();
            juce::MidiBuffer midi;

            for (int b = 0; b < 20; ++b)
            {
                auto buffer = block<float> (channels, 256, { 0.5, 0.5, 0.5, 0.5 }, b * 256);
                p.processBlock (buffer, midi);

                for (int ch = 0; ch < c.main.size(); ++ch)
                    for (int i = 0; i < 256; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));

                // These channels went in carrying a 0.5 sine, so zero means they were cleared, not
                // just left alone.
                for (int ch = c.main.size(); ch < channels; ++ch)
                    EXPECT_EQ (buffer.getMagnitude (ch, 0, 256), 0.0f);   // only the main output is written
            }

            EXPECT_EQ (p.chainBuffer.getNumChannels(), c.main.size());
        }
    }

    // Without prepareToPlay the output must equal the input sample for sample, with no delay.
    TEST (ChainBeforePreparation, PassesAudioUnchanged)
    {
        auto processor = TestSupport::createProcessor();
        auto input = block<float> (4, 128, { 0.5, 0.25 });
        auto buffer = input;
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);

        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i));
    }
}

namespace
{
    // Preparation covers one main channel, then the buffer arrives with two. The second must come
    // out at exactly zero although a 0.5 sine went in, and the first must stay finite.
    TEST (ChainLayouts, AWiderLayoutBeforeTheNextPrepareStaysSilentInsteadOfOverrunning)
    {
        auto processor = TestSupport::createProcessor();
        auto& p = *processor;
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (Set::mono());
        mono.inputBuses.add (Set::mono());
        mono.outputBuses.add (Set::mono());
        ASSERT_TRUE (p.setBusesLayout (mono));
        p.prepareToPlay (48000.0, 256);

        juce::AudioProcessor::BusesLayout stereo;
        stereo.inputBuses.add (Set::stereo());
        stereo.inputBuses.add (Set::stereo());
        stereo.outputBuses.add (Set::stereo());
        ASSERT_TRUE (p.setBusesLayout (stereo));   // no prepare follows

        auto buffer = block<float> (4, 256, { 0.5, 0.5, 0.5, 0.5 });
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);

        EXPECT_TRUE (std::isfinite (buffer.getRMSLevel (0, 0, 256)));
        EXPECT_EQ (buffer.getMagnitude (1, 0, 256), 0.0f);
    }
}

// The whole engine as a host sees it: the built VST3 loaded with JUCE's VST3 hosting.

#include <gtest/gtest.h>

#include "module/ModuleHost.h"
#include "support/ExpectedParameters.h"

#include <atomic>
#include <cmath>
#include <map>
#include <thread>

namespace
{
    // Searches by exact name and returns a reference into the expected table. An unknown name
    // throws, so a misspelt parameter ends the test instead of being skipped.
    const Expected::Parameter& expectedByName (const juce::String& name)
    {
        for (const auto& p : Expected::parameters)
            if (name == p.name)
                return p;

        throw std::runtime_error ("no parameter " + name.toStdString());
    }

    // One hosted instance with helpers to set parameters by name and run audio through it.
    struct HostedEngine
    {
        // blockSize is also the upper limit for the blocks that run sends. When loading fails the
        // preparation is skipped and plugin stays null, which loaded() reports; the other helpers
        // use the pointer directly.
        explicit HostedEngine (double sampleRate, int blockSize = 512)
            : rate (sampleRate), block (blockSize), plugin (ModuleHost::load (sampleRate, blockSize))
        {
            if (plugin != nullptr)
                prepare (juce::AudioProcessor::singlePrecision);
        }

        bool loaded() const   { return plugin != nullptr; }

        // Takes the value in the parameter's own unit and normalises it with the test's expected
        // table, not with the plug-in's reported range. A failed assertion returns from this
        // helper only, not from the calling test.
        void set (const char* name, float plainValue)
        {
            auto* parameter = ModuleHost::findByName (*plugin, name);
            ASSERT_NE (parameter, nullptr) << name;
            const auto& expected = expectedByName (name);
            parameter->setValueNotifyingHost (Expected::normalised (expected, plainValue));
        }

        // Parameter changes reach the plug-in with the next block; the latency news then travel
        // through the plug-in's and the host's message queues, which take a few rounds.
        void deliver()
        {
            juce::AudioBuffer<float> silence (channels(), 32);
            juce::MidiBuffer midi;

            for (int i = 0; i < 5; ++i)
            {
                // processBlock works in place, so the last round's output has to be wiped or it
                // would become the next input.
                silence.clear();
                plugin->processBlock (silence, midi);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            }
        }

        // Precision, rate and block size must be in place before prepareToPlay, and the old
        // resources are released first because a running instance may be switched from single to
        // double. The short message loop lets news posted by the preparation arrive before the
        // caller goes on.
        void prepare (juce::AudioProcessor::ProcessingPrecision precision)
        {
            plugin->releaseResources();
            plugin->setProcessingPrecision (precision);
            plugin->setRateAndBufferSizeDetails (rate, block);
            plugin->prepareToPlay (rate, block);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        // Sets switches, lets them arrive, then starts from a freshly prepared state.
        void configure (const std::map<const char*, float>& settings,
                        juce::AudioProcessor::ProcessingPrecision precision = juce::AudioProcessor::singlePrecision)
        {
            // The map is keyed by pointer, so the order follows the addresses of the literals and
            // not their text. Settings passed here must not depend on being applied in a certain
            // order.
            for (const auto& [name, value] : settings)
                set (name, value);

            // Delivery comes before preparation so that the run under test does not begin with the
            // parameter change itself.
            deliver();
            prepare (precision);
        }

        // One buffer carries input and output, so it needs the larger of the two channel counts.
        int channels() const   { return juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()); }

        // Runs a stereo input through in host blocks of the given sizes (cycled); returns the main output.
        template <typename SampleType>
        juce::AudioBuffer<SampleType> run (const juce::AudioBuffer<SampleType>& input, std::vector<int> blockSizes = { 512 })
        {
            juce::AudioBuffer<SampleType> output (2, input.getNumSamples());
            juce::AudioBuffer<SampleType> hostBlock (channels(), block);
            juce::MidiBuffer midi;
            size_t next = 0;

            for (int start = 0; start < input.getNumSamples();)
            {
                // The block is cut to the remaining input and to the prepared size. With 12000
                // samples and sizes 256 and 100, 33 pairs cover 11748 samples and the last block
                // has 252.
                const int n = juce::jmin (blockSizes[next++ % blockSizes.size()], input.getNumSamples() - start, block);
                // n never exceeds the size first allocated, so the buffer only changes its visible
                // length and keeps its memory.
                hostBlock.setSize (channels(), n, false, false, true);
                // Channels beyond the first two get silence; without this they would feed the
                // previous block's output back in.
                hostBlock.clear();

                for (int ch = 0; ch < 2; ++ch)
                    hostBlock.copyFrom (ch, 0, input, ch, start, n);

                plugin->processBlock (hostBlock, midi);

                for (int ch = 0; ch < 2; ++ch)
                    output.copyFrom (ch, start, hostBlock, ch, 0, n);

                start += n;
            }

            return output;
        }

        double rate;
        int block;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
    };

    // The fixed seed makes the signal repeatable, so a failure can be reproduced. The left channel
    // is drawn completely before the right, which gives the two different material.
    template <typename SampleType>
    juce::AudioBuffer<SampleType> noise (int numSamples, double peak, int seed = 1)
    {
        juce::Random random (seed);
        juce::AudioBuffer<SampleType> buffer (2, numSamples);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, static_cast<SampleType> (peak * (random.nextDouble() * 2.0 - 1.0)));

        return buffer;
    }

    // With rightToo off the right channel is exact digital silence, so whatever appears there at
    // the output came from the left or from the engine itself.
    juce::AudioBuffer<float> sine (int numSamples, double rate, double frequency, double peak, bool rightToo = true)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();

        for (int i = 0; i < numSamples; ++i)
        {
            const auto v = static_cast<float> (peak * std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));
            buffer.setSample (0, i, v);

            if (rightToo)
                buffer.setSample (1, i, v);
        }

        return buffer;
    }

    // Measures from start to the end of the buffer, which lets a test leave out the settling time;
    // start must lie inside the buffer.
    double rms (const juce::AudioBuffer<float>& buffer, int channel, int start)
    {
        return buffer.getRMSLevel (channel, start, buffer.getNumSamples() - start);
    }

    // The lag (0 ... maxLag) at which the output best matches the input.
    int bestLag (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int maxLag)
    {
        int best = 0;
        double bestValue = -1.0e30;

        // Sums the products of input and shifted output for each lag, on the left channel. The sum
        // is signed, so a polarity-inverted copy would not count as a match.
        for (int lag = 0; lag <= maxLag; ++lag)
        {
            double sum = 0.0;

            // Leaving out maxLag samples at both ends keeps i + lag inside the buffer and gives
            // each lag the same number of products: 15584 for 16384 samples and a maxLag of 400.
            // An input of 2 * maxLag samples or fewer gives no products, and the result is then 0.
            for (int i = maxLag; i < input.getNumSamples() - maxLag; ++i)
                sum += (double) input.getSample (0, i) * output.getSample (0, i + lag);

            // The strict comparison keeps the smaller lag when two are equal.
            if (sum > bestValue)
            {
                bestValue = sum;
                best = lag;
            }
        }

        return best;
    }

    //==============================================================================
    struct LatencyCase
    {
        const char* what;
        std::map<const char*, float> settings;
        int juce2x, own2x, lookAhead;   // how many of each latency part the switches count
    };

    // The rows show how the counts combine. OS SW alone counts two JUCE stages, and switching the
    // final stage off removes one. Soul adds a stage and OverDrive another, counted as own2x or
    // juce2x depending on OS Type. Without OS SW neither of them adds latency, while look-ahead
    // counts on its own.
    const LatencyCase latencyCases[] = {
        { "defaults", {}, 0, 0, 0 },
        { "look-ahead", { { "LookAhead SW", 1.0f } }, 0, 0, 1 },
        { "oversampling", { { "OS SW", 1.0f } }, 2, 0, 0 },
        { "oversampling, no final stage", { { "OS SW", 1.0f }, { "Lmt ModeSW.", 0.0f } }, 1, 0, 0 },
        { "oversampling, clipper", { { "OS SW", 1.0f }, { "Lmt ModeSW.", 2.0f } }, 2, 0, 0 },
        { "soul, own resampler", { { "OS SW", 1.0f }, { "Soul", 1.0f } }, 2, 1, 0 },
        { "soul, own resampler, overdrive", { { "OS SW", 1.0f }, { "Soul", 1.0f }, { "OverDrive", 30.0f } }, 2, 2, 0 },
        { "soul, JUCE oversampler", { { "OS SW", 1.0f }, { "Soul", 1.0f }, { "OS Type", 1.0f } }, 3, 0, 0 },
        { "soul, JUCE oversampler, overdrive", { { "OS SW", 1.0f }, { "Soul", 1.0f }, { "OS Type", 1.0f }, { "OverDrive", 30.0f } }, 4, 0, 0 },
        { "everything", { { "OS SW", 1.0f }, { "Soul", 1.0f }, { "OS Type", 1.0f }, { "OverDrive", 30.0f }, { "LookAhead SW", 1.0f } }, 4, 0, 1 },
        { "soul without oversampling", { { "Soul", 1.0f }, { "OverDrive", 30.0f } }, 0, 0, 0 },
    };

    // Adds 49 samples for each JUCE stage, 20 for each own stage and 2 ms of look-ahead, rounded
    // down to whole samples. The "everything" case at 44.1 kHz is 4 * 49 + 88 = 284; at 48 kHz it
    // is 196 + 96 = 292.
    int expectedLatency (const LatencyCase& c, double rate)
    {
        const int lookAheadSamples = static_cast<int> (rate * 0.002f);
        return c.juce2x * 49 + c.own2x * 20 + c.lookAhead * lookAheadSamples;
    }

    class EngineAtRate : public ::testing::TestWithParam<double> {};

    TEST_P (EngineAtRate, ReportedLatencyIsTheMeasuredDelayOfEachPath)
    {
        const double rate = GetParam();

        for (const auto& c : latencyCases)
        {
            SCOPED_TRACE (c.what);
            // A new instance for each case keeps the switches of one row from leaking into the
            // next.
            HostedEngine engine (rate);
            ASSERT_TRUE (engine.loaded());
            // Only queued here; the delivery inside configure sends it along with the settings of
            // the case.
            engine.set ("Hiss SW", 0.0f);
            engine.configure (c.settings);

            const int latency = engine.plugin->getLatencySamples();
            EXPECT_EQ (latency, expectedLatency (c, rate));

            // Bypass: the input delayed by exactly the latency, sample for sample.
            const auto input = noise<float> (8192, 0.5);
            engine.set ("Bypass", 1.0f);
            engine.deliver();
            engine.prepare (juce::AudioProcessor::singlePrecision);
            const auto bypassed = engine.run (input);

            // The first latency samples must be exact zeros, so this also fails if the preparation
            // leaves old audio in the delay. Equality is exact because bypass may not alter a
            // sample.
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const float expected = i >= latency ? input.getSample (0, i - latency) : 0.0f;
                ASSERT_EQ (bypassed.getSample (0, i), expected) << "sample " << i;
            }

            // The processed path is aligned with it too (quiet noise, below every threshold).
            engine.set ("Bypass", 0.0f);
            engine.deliver();
            engine.prepare (juce::AudioProcessor::singlePrecision);
            const auto quiet = noise<float> (16384, 0.01, 3);
            const auto wet = engine.run (quiet);
            // The search limit of 400 has to stay above the longest latency in the table, which is
            // 4 * 49 + 192 = 388 samples at 96 kHz. A longer case needs a higher limit.
            EXPECT_NEAR (bestLag (quiet, wet, 400), latency, 1);
        }
    }

    // Uses one running instance and never prepares it again between steps, so a latency that was
    // updated only in prepareToPlay would fail here.
    TEST_P (EngineAtRate, LatencyFollowsEverySwitchThatChangesIt)
    {
        const double rate = GetParam();
        HostedEngine engine (rate);
        ASSERT_TRUE (engine.loaded());
        const int lookAheadSamples = static_cast<int> (rate * 0.002f);

        struct Step { const char* name; float value; int expected; };
        // The steps build on each other. Two JUCE stages give 98; Soul adds an own stage of 20 for
        // 118; OS Type turns that into a third JUCE stage, 3 * 49 = 147; OverDrive brings the
        // fourth, 196. Turning OS SW off drops them all and leaves the look-ahead. Reordering the
        // rows changes the expected values.
        const Step steps[] = {
            { "OS SW", 1.0f, 98 },
            { "Lmt ModeSW.", 0.0f, 49 },              // the final stage's oversampler leaves the count at once
            { "Lmt ModeSW.", 2.0f, 98 },
            { "Soul", 1.0f, 118 },
            { "OS Type", 1.0f, 147 },
            { "OverDrive", 10.0f, 196 },
            { "LookAhead SW", 1.0f, 196 + lookAheadSamples },
            { "OS SW", 0.0f, lookAheadSamples },
            { "LookAhead SW", 0.0f, 0 },
        };

        for (const auto& s : steps)
        {
            engine.set (s.name, s.value);
            engine.deliver();
            EXPECT_EQ (engine.plugin->getLatencySamples(), s.expected) << s.name << " " << s.value;
        }
    }

    // At these rates the look-ahead comes to 88, 96 and 192 samples.
    INSTANTIATE_TEST_SUITE_P (Rates, EngineAtRate, ::testing::Values (44100.0, 48000.0, 96000.0));

    //==============================================================================
    struct BypassCase
    {
        const char* what;
        std::map<const char*, float> settings;
    };

    // Level, polarity and make-up are all moved away from neutral, so a bypass that let one of
    // them through would change the samples. Both channels are compared exactly.
    TEST (EngineBypass, OutputIsTheDelayedInputWhateverOutPhaseAndBlockSizes)
    {
        const BypassCase cases[] = {
            { "defaults, Hammer 1", { { "Hammer", 1.0f } } },
            { "defaults, Hammer 2", { { "Hammer", 2.0f } } },
            { "oversampled soul and look-ahead, Hammer 1",
              { { "OS SW", 1.0f }, { "Soul", 1.0f }, { "LookAhead SW", 1.0f }, { "OverDrive", 40.0f }, { "Hammer", 1.0f } } },
            { "oversampled, clipper, Hammer 2", { { "OS SW", 1.0f }, { "Lmt ModeSW.", 2.0f }, { "Hammer", 2.0f } } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            HostedEngine engine (48000.0);
            ASSERT_TRUE (engine.loaded());
            auto settings = c.settings;
            settings["Bypass"] = 1.0f;
            settings["Out"] = -12.0f;
            settings["Phase Flip"] = 1.0f;
            settings["Makeup"] = 6.0f;
            engine.configure (settings);

            const int latency = engine.plugin->getLatencySamples();
            const auto input = noise<float> (12000, 0.9, 7);
            // The alternating sizes put block borders at uneven positions, so a delay that only
            // works with equal blocks would show.
            const auto output = engine.run (input, { 256, 100 });

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                {
                    const float expected = i >= latency ? input.getSample (ch, i - latency) : 0.0f;
                    ASSERT_EQ (output.getSample (ch, i), expected) << "channel " << ch << " sample " << i;
                }
        }
    }

    // Mix at 100 is the dry end, as the expected signal is the input itself with its sign turned.
    // No delay is allowed for in the comparison because the default switches have a latency of 0.
    TEST (EngineMix, FullyDryWithPhaseFlipIsTheInvertedInputAndBothPrecisionsAgree)
    {
        const auto input = noise<float> (9600, 0.5, 11);
        const int settled = 2400;   // the mixer's 50 ms gain ramp at 48 kHz

        HostedEngine engine (48000.0);
        ASSERT_TRUE (engine.loaded());
        engine.configure ({ { "Mix", 100.0f }, { "Phase Flip", 1.0f } });
        const auto output = engine.run (input, { 256, 100 });

        // The first 2400 samples are left out because the gains are still moving there.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = settled; i < input.getNumSamples(); ++i)
                ASSERT_NEAR (output.getSample (ch, i), -input.getSample (ch, i), 1.0e-6f) << "sample " << i;

        // The same material at default settings through both precisions.
        juce::AudioBuffer<double> inputDouble (2, input.getNumSamples());
        // Every float converts to double exactly, so both engines receive the same values and a
        // difference can only arise inside them.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                inputDouble.setSample (ch, i, input.getSample (ch, i));

        HostedEngine single (48000.0), twice (48000.0);
        single.configure ({ { "Hiss SW", 0.0f } });
        twice.configure ({ { "Hiss SW", 0.0f } }, juce::AudioProcessor::doublePrecision);
        // Without this check an instance that stayed in single precision would make the comparison
        // pass without testing the double path.
        ASSERT_TRUE (twice.plugin->isUsingDoublePrecision());
        const auto fromFloat = single.run (input);
        const auto fromDouble = twice.run (inputDouble);

        double largest = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (fromFloat.getSample (ch, i) - fromDouble.getSample (ch, i)));

        // The two instances draw their own random drift and equaliser jitter, so they agree closely
        // rather than exactly.
        EXPECT_LT (largest, 2.0e-3);
    }

    //==============================================================================
    struct CeilingCase
    {
        const char* what;
        std::map<const char*, float> settings;
        double ceiling;
    };

    // The limiter is allowed 0.05 dB above its threshold, the clipper nothing. For -10 dB the
    // limit is 0.3162 * 1.0058 = 0.3181; for the clipper at -6 dB it is 0.5012, with or without
    // the knee.
    TEST (EngineFinalStage, LimiterAndClipperCeilingsHoldOnLoudNoise)
    {
        const CeilingCase cases[] = {
            { "limiter at -10 dB", { { "Limiter Threshold", -10.0f } }, std::pow (10.0, -10.0 / 20.0) * std::pow (10.0, 0.05 / 20.0) },
            { "limiter at -3 dB", { { "Limiter Threshold", -3.0f } }, std::pow (10.0, -3.0 / 20.0) * std::pow (10.0, 0.05 / 20.0) },
            { "clipper at -6 dB", { { "Lmt ModeSW.", 2.0f }, { "Limiter Threshold", -6.0f } }, std::pow (10.0, -6.0 / 20.0) },
            { "clipper at -6 dB, 3 dB knee", { { "Lmt ModeSW.", 2.0f }, { "Limiter Threshold", -6.0f }, { "CLP Knee", 3.0f } }, std::pow (10.0, -6.0 / 20.0) },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            HostedEngine engine (48000.0);
            ASSERT_TRUE (engine.loaded());
            auto settings = c.settings;
            // 18 dB is a gain of about 7.9, which drives the full-scale noise far over each
            // threshold in the table.
            settings["Makeup"] = 18.0f;
            settings["Hiss SW"] = 0.0f;
            engine.configure (settings);

            const auto output = engine.run (noise<float> (48000, 1.0, 5));
            // The peak covers the whole run from the first sample, so an overshoot at the start
            // counts as well.
            const double peak = std::max (output.getMagnitude (0, 0, output.getNumSamples()),
                                          output.getMagnitude (1, 0, output.getNumSamples()));
            EXPECT_LE (peak, c.ceiling);
            // Guards against passing on a signal that is merely too quiet: the peak may lie at
            // most about 3.1 dB under the limit.
            EXPECT_GT (peak, c.ceiling * 0.7);   // the stage really works at its threshold
        }
    }

    // Only the left channel is fed, so the right one shows the cross-fed part alone. The expected
    // -91.9 dB is a ratio of about 0.000025. With the switch off the right channel must be exactly
    // zero, not just quiet.
    TEST (EngineHiss, CrossFeedsAShapedCopyAtMinus92dB)
    {
        for (const bool hissOn : { true, false })
        {
            HostedEngine engine (48000.0);
            ASSERT_TRUE (engine.loaded());
            engine.configure ({ { "Hiss SW", hissOn ? 1.0f : 0.0f } });
            const auto output = engine.run (sine (48000, 48000.0, 1000.0, 0.05, false));

            // Skips the first half second. The remaining 24000 samples hold 500 whole periods of 1
            // kHz, so no partial period distorts the level.
            const double left = rms (output, 0, 24000);
            const double right = rms (output, 1, 24000);

            if (hissOn)
                EXPECT_NEAR (20.0 * std::log10 (right / left), -91.9, 0.5);
            else
                EXPECT_EQ (right, 0.0);
        }
    }

    TEST (EngineUltrasonicLowPass, ActsAbove48kHzOnly)
    {
        // Measures a tone against 1 kHz at the same input level, so the engine's overall gain
        // cancels out. Each tone lasts one second and only its second half is measured.
        const auto relativeGainDb = [] (double rate, double frequency)
        {
            HostedEngine engine (rate);
            engine.configure ({ { "Hiss SW", 0.0f } });
            const int n = static_cast<int> (rate);
            const auto reference = engine.run (sine (n, rate, 1000.0, 0.03));
            // Starts the second tone from a prepared state, so that nothing of the reference tone
            // rings on into it.
            engine.prepare (juce::AudioProcessor::singlePrecision);
            const auto tone = engine.run (sine (n, rate, frequency, 0.03));
            return 20.0 * std::log10 (rms (tone, 0, n / 2) / rms (reference, 0, n / 2));
        };

        EXPECT_NEAR (relativeGainDb (48000.0, 20000.0), 0.0, 1.0);
        // -4 dB means that less than about 63 percent of the reference amplitude is left at 40
        // kHz, while 15 kHz at the same rate must stay within 1 dB.
        EXPECT_LT (relativeGainDb (96000.0, 40000.0), -4.0);
        EXPECT_NEAR (relativeGainDb (96000.0, 15000.0), 0.0, 1.0);
    }

    //==============================================================================
    TEST (EngineStress, TwoInstancesUnderRandomAutomationStayFiniteAndBounded)
    {
        // Different rates and block sizes in one process make it likely that state shared by
        // mistake between the instances shows up.
        HostedEngine first (48000.0, 256), second (96000.0, 512);
        ASSERT_TRUE (first.loaded() && second.loaded());

        std::atomic<bool> running { true };
        std::atomic<int> faults { 0 };

        const auto automate = [&running] (juce::AudioPluginInstance& plugin, int seed)
        {
            juce::Random random (seed);
            const auto parameters = plugin.getParameters();

            while (running.load())
            {
                auto* parameter = parameters[random.nextInt (parameters.size())];
                // Normalised, so it suits any parameter. For the final stage mode the draw is
                // mapped to 0.5 or 1.0, which leaves out 0, the mode without a final stage.
                float value = random.nextFloat();

                // Without a final stage, up to +45 dB of trims and make-up may rightly exceed +24 dBFS.
                if (parameter->getName (100) == "Lmt ModeSW.")
                    value = value < 0.5f ? 0.5f : 1.0f;

                // A bypassed engine would only delay the input and leave the processing untested.
                if (parameter != plugin.getBypassParameter())
                    parameter->setValueNotifyingHost (value);

                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        };

        const auto process = [&faults] (HostedEngine& engine, int seed)
        {
            juce::Random random (seed);
            juce::AudioBuffer<float> block (engine.channels(), engine.block);
            juce::MidiBuffer midi;

            for (int b = 0; b < 600; ++b)
            {
                // nextInt (256) gives 0 to 255, so a block has 1 to 256 samples and is never
                // empty.
                const int n = 1 + random.nextInt (engine.block);
                block.setSize (engine.channels(), n, false, false, true);

                // Levels alternate between 25 loud blocks and 25 blocks 40 dB lower, which keeps
                // level-dependent stages moving in both directions.
                for (int ch = 0; ch < engine.channels(); ++ch)
                    for (int i = 0; i < n; ++i)
                        block.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * (b % 50 < 25 ? 1.0f : 0.01f));

                engine.plugin->processBlock (block, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        const float v = block.getSample (ch, i);

                        // The finite test is needed as well, because a comparison with NaN is
                        // false and would let it pass. The limit is 10 to the power 24 / 20, about
                        // 15.85.
                        if (! std::isfinite (v) || std::abs (v) > 15.85f)   // +24 dBFS
                            ++faults;
                    }
            }
        };

        // std::thread copies its arguments, so the instances are passed by reference wrappers and
        // must outlive the threads.
        std::thread automation1 (automate, std::ref (*first.plugin), 1);
        std::thread automation2 (automate, std::ref (*second.plugin), 2);
        std::thread audio1 (process, std::ref (first), 3);
        std::thread audio2 (process, std::ref (second), 4);

        // The audio threads end first, so automation runs for as long as there is audio. The flag
        // then stops the automation threads, and joining them before the scope ends keeps them
        // from touching destroyed instances.
        audio1.join();
        audio2.join();
        running = false;
        automation1.join();
        automation2.join();

        // Handles the messages that piled up during the run while both instances still exist.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_EQ (faults.load(), 0);
    }
}

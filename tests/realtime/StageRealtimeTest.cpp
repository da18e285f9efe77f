// The compressor stage and the dynamic equaliser on the audio path: no allocation, lock or file open
// while they process or take settings, in any of their modes, at any block length.
#include <gtest/gtest.h>

#include "realtime/RealtimeGuard.h"
#include "engine/V81.h"
#include "support/StageSupport.h"

namespace
{
    using RealtimeGuard::Counts;
    using RealtimeGuard::ScopedWatch;
    using StageSupport::Settings;

    constexpr double rate = 48000.0;
    // The block length the units are prepared for. The tests also pass longer blocks on purpose.
    constexpr int maximumBlock = 512;

    // One parameter set for the stage test. The name becomes part of the test's name, so it must
    // be unique and hold only characters that GoogleTest accepts there.
    struct StageMode
    {
        const char* name;
        Settings settings;
    };

    // Starts from the default settings and lets change overwrite a few, so a mode lists only what
    // differs. The plain function pointer accepts lambdas without captures only.
    Settings with (void (*change) (Settings&))
    {
        Settings s;
        change (s);
        return s;
    }

    class StageOnTheAudioPath : public ::testing::TestWithParam<StageMode> {};

    // Builds and warms up the stage outside the watch, then processes blocks, changes parameters
    // and reads meters inside it. Anything placed in the watched scope, helpers such as view()
    // included, must stay free of counted calls.
    TEST_P (StageOnTheAudioPath, NeitherAllocatesNorLocks)
    {
        // Without working replacements all counts would be zero and the test would pass without
        // checking anything.
        ASSERT_TRUE (RealtimeGuard::isActive());
        const auto& mode = GetParam();
        StageSupport::Stage stage (rate, 2, mode.settings, "processor1", maximumBlock, &juce::Time::getMillisecondCounter);

        // Blocks of every kind: full, short, odd, and longer than prepared.
        auto input = SignalTools::noise (4 * maximumBlock, 5);
        // Copied before any processing, so the key keeps the original noise whatever happens to
        // input.
        const auto key = input;
        // A one-channel key, so each length also runs with fewer key channels than the usual key
        // may have.
        juce::AudioBuffer<double> monoKey (1, input.getNumSamples());
        monoKey.copyFrom (0, 0, input, 0, 0, input.getNumSamples());

        // Warm-up outside the watch (first use of thread-local and static state).
        auto warm = SignalTools::view (input, 0, maximumBlock);
        stage->process (warm, SignalTools::view (key, 0, maximumBlock));

        Counts seen;
        {
            ScopedWatch watch (seen);

            // The longest block is 3 * 512 + 17 = 1553 samples, which fits in the 4 * 512 = 2048
            // requested for the noise.
            for (int length : { maximumBlock, 64, 1, 333, 3 * maximumBlock + 17 })
            {
                auto main = SignalTools::view (input, 0, length);
                stage->process (main, SignalTools::view (key, 0, length));
                stage->process (main, SignalTools::view (monoKey, 0, length));
            }

            // Automation delivered on the audio thread.
            stage->setParameter (SubProcessor::threshold, -20.0f);
            stage->setParameter (SubProcessor::knee, 2.0f);
            stage->setParameter (SubProcessor::scHpf, 4.0f);
            stage->setParameter (SubProcessor::scHpfFeel, 0.0f);
            stage->setParameter (SubProcessor::keyLimiterThreshold, -8.0f);
            stage->setParameter (SubProcessor::psi, 3.0f);
            // Flips a 0/1 setting: a mode with osType 0 continues with 1, and the reverse.
            stage->setParameter (SubProcessor::osType, 1.0f - mode.settings.osType);
            stage->setParameter (SubProcessor::osSwitch, 1.0f - mode.settings.osSwitch);
            // Switches back before the next block, so that block runs with the mode's own osSwitch
            // but the flipped osType. For SoulOversampledTwice, osSwitch goes 1, 0, 1 while osType
            // ends at 0.
            stage->setParameter (SubProcessor::osSwitch, mode.settings.osSwitch);

            auto main = SignalTools::view (input, 0, maximumBlock);
            stage->process (main, SignalTools::view (key, 0, maximumBlock));

            // Meters read from here too.
            juce::ignoreUnused (stage->grLeft.getCurrentValue() + stage->grCombined.getCurrentValue() + stage->latency.load());
        }

        // Checked one by one, so a failure tells which kind of call was made.
        EXPECT_EQ (seen.allocations, 0u);
        EXPECT_EQ (seen.frees, 0u);
        EXPECT_EQ (seen.locks, 0u);
        EXPECT_EQ (seen.fileOpens, 0u);
    }

    INSTANTIATE_TEST_SUITE_P (Modes, StageOnTheAudioPath, ::testing::Values (
        StageMode { "Defaults", {} },
        StageMode { "LookAheadAndKeyLimiter", with ([] (Settings& s) { s.lookAhead = 1.0f; s.keyLimiterThreshold = -12.0f; s.scHpf = 5.0f; }) },
        StageMode { "Soul", with ([] (Settings& s) { s.soul = 1.0f; }) },
        StageMode { "SoulOwnResampler", with ([] (Settings& s) { s.soul = 1.0f; s.osSwitch = 1.0f; s.osType = 0.0f; }) },
        StageMode { "SoulOversampledTwice", with ([] (Settings& s) { s.soul = 1.0f; s.osSwitch = 1.0f; s.osType = 1.0f; }) }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    // The same check for V81, with preparation, first settings and one warm-up block left outside
    // the watch.
    TEST (V81OnTheAudioPath, NeitherAllocatesNorLocks)
    {
        ASSERT_TRUE (RealtimeGuard::isActive());
        V81 unit;
        unit.prepare ({ rate, (juce::uint32) maximumBlock, 2 });
        unit.setParameter (V81::bandFrequency, 130.155f);
        unit.setParameter (V81::keyLowPassFrequency, 320.31f);
        unit.setParameter (V81::keyHighPassFrequency, 60.0f);
        unit.setParameter (V81::ratio, 4.0f);
        unit.setParameter (V81::threshold, -30.0f);

        auto input = SignalTools::noise (4 * maximumBlock, 6);
        auto warm = SignalTools::view (input, 0, maximumBlock);
        // The same view serves as both arguments here and in the watched calls, so the unit must
        // cope with the two sharing memory.
        unit.process (warm, warm);

        Counts seen;
        {
            ScopedWatch watch (seen);

            for (int length : { maximumBlock, 64, 1, 3 * maximumBlock + 5 })
            {
                auto main = SignalTools::view (input, 0, length);
                unit.process (main, main);
            }

            // Changed inside the watch, so taking new settings between blocks must not allocate or
            // lock either; the block after them covers work put off until processing.
            unit.setParameter (V81::attack, 6.85408f);
            unit.setParameter (V81::release, 13.70816f);
            unit.setParameter (V81::listen, 1.0f);
            auto main = SignalTools::view (input, 0, maximumBlock);
            unit.process (main, main);
        }

        // The total also includes frees and file opens, so the test can fail while both printed
        // numbers are 0.
        EXPECT_EQ (seen.total(), 0u) << "allocations " << seen.allocations << ", locks " << seen.locks;
    }
}

/*
 * Checks a filter band's response, its random gain jitter, its timer and its edge cases, and the
 * generator behind random jitter. The response is measured by sending a sine through the band in
 * blocks, dropping the start and comparing amplitudes with an analog prototype or a hand-worked
 * value. Most tests call the timer callback themselves to draw a gain; one lets the real timer run
 * on the message loop.
 */
#include <gtest/gtest.h>

#include "engine/API5500.h"
#include "engine/RandomJitter.h"
#include "support/SignalMeasure.h"

#include <atomic>
#include <complex>
#include <random>
#include <thread>

using namespace SignalMeasure;

namespace
{
    using Band = API5500<double>;

    // The band's fixed gain: base gain with no jitter, drawn once.
    void setFixedGain (Band& band, double gain)
    {
        band.setBaseGain (gain);
        band.setJitterPercent (0.0);
        // With 0 percent jitter a draw equals the base gain. Calling the callback by hand draws at
        // once; the timer of a new band would take 10000 ms to do it.
        band.timerCallback (band.timerId);
    }

    double measureGain (Band& band, double rate, double probe)
    {
        // Half a second is dropped so that the filter's own ringing has died away. The slowest
        // case, 18 Hz at a Q of 1.41, decays as exp (-40 t), which leaves about 2e-9 here.
        const int settle = static_cast<int> (rate / 2);
        const int measured = wholePeriods (probe, rate, static_cast<int> (rate));
        const int total = settle + measured;
        const auto input = sine (probe, rate, total);
        juce::AudioBuffer<double> buffer (1, total);
        buffer.copyFrom (0, 0, input.data(), total);

        // The filter state has to carry over from block to block. 256 is the size the band was
        // prepared for, and the last block may be shorter.
        for (int start = 0; start < total; start += 256)
        {
            juce::dsp::AudioBlock<double> block (buffer);
            band.process (block.getSubBlock (static_cast<size_t> (start), static_cast<size_t> (std::min (256, total - start))));
        }

        // Dividing by the input's amplitude over the same samples takes the sine's own level out
        // of the result.
        return amplitudeAt (buffer.getReadPointer (0) + settle, measured, probe, rate)
               / amplitudeAt (input.data() + settle, measured, probe, rate);
    }

    // The analog state-variable prototype at the prewarped frequency, combined per output type.
    double expectedGain (int type, double probe, double f0, double q, double l, double dry, double rate)
    {
        // The tangents are the bilinear transform's frequency warping, so w is the probe relative
        // to f0 as the digital filter sees it. With the probe at f0, w is 1 and d is i / q, which
        // gives lp, hp and bp a magnitude of q each.
        const auto w = std::tan (juce::MathConstants<double>::pi * probe / rate) / std::tan (juce::MathConstants<double>::pi * f0 / rate);
        const std::complex<double> s (0.0, w);
        const auto d = s * s + s / q + 1.0;
        const auto lp = 1.0 / d, bp = s / d, hp = s * s / d;

        switch (type)
        {
            case 0:  return std::abs (l * lp);
            case 1:  return std::abs (l * hp);
            case 2:  return std::abs (l * lp / q + dry);
            case 3:  return std::abs (l * hp / q + dry);
            case 4:  return std::abs (l * bp);
            // A negative gain is also divided by 3, so a bell cuts a third as deep as it boosts: l
            // = -0.6 at f0 gives 1 - 0.2 = 0.8.
            default: return std::abs (dry + (l >= 0 ? l * bp / q : l * bp / (3.0 * q)));
        }
    }

    struct BandCase
    {
        const char* name;
        int type;
        double f0, q, gain, dry, probe;
        double expected;   // gain at the probe; 0 means: take the prototype
    };

    std::ostream& operator<< (std::ostream& os, const BandCase& c) { return os << c.name; }

    class BandResponse : public ::testing::TestWithParam<BandCase> {};

    TEST_P (BandResponse, FollowsItsOutputType)
    {
        const auto& c = GetParam();
        const double rate = 44100;
        Band band ("TXTR");
        band.setType (c.type);
        band.setFrequency (c.f0);
        band.setQ (c.q);
        band.setDryGain (c.dry);
        setFixedGain (band, c.gain);
        band.prepare ({ rate, 256, 1 });

        const auto expected = c.expected != 0 ? c.expected : expectedGain (c.type, c.probe, c.f0, c.q, c.gain, c.dry, rate);
        // Compared in decibels, so the tolerance is relative: 0.002 dB is about 0.023 percent of
        // the gain, whether that is high or low.
        EXPECT_NEAR (toDb (measureGain (band, rate, c.probe)), toDb (expected), 0.002);
    }

    // Where the probe equals f0 the expected gain is worked out by hand and doesn't lean on
    // expectedGain. In the mixed types the filter output is then a quarter period away from the
    // dry signal, hence the root of the squares: 1.5 and 1 give 1.803.
    INSTANTIATE_TEST_SUITE_P (Types, BandResponse, ::testing::Values (
        BandCase { "LowPassAtF0", 0, 1000, 0.5, 2.0, 1.0, 1000, 2.0 * 0.5 },
        BandCase { "HighPassAtF0", 1, 1000, 2.0, 1.0, 1.0, 1000, 2.0 },
        BandCase { "LowPassMixAtF0", 2, 1000, 0.707, 1.5, 1.0, 1000, std::sqrt (1.0 + 1.5 * 1.5) },
        BandCase { "HighPassMixAtF0", 3, 500, 0.707, 0.5, 2.0, 500, std::sqrt (4.0 + 0.25) },
        BandCase { "BandPassAtF0", 4, 2000, 3.0, 0.5, 1.0, 2000, 0.5 * 3.0 },
        BandCase { "BellBoostsByItsGainAtF0", 5, 1000, 1.41, 1.377, 1.0, 1000, 2.377 },
        BandCase { "BellCutsAThirdAsDeep", 5, 1000, 1.41, -0.6, 1.0, 1000, 1.0 - 0.6 / 3.0 },
        BandCase { "TransformerBellAt18Hz", 5, 18, 1.41, 1.377, 1.0, 18, std::pow (10.0, 7.52 / 20.0) },
        BandCase { "TransformerBellAt50Hz", 5, 18, 1.41, 1.377, 1.0, 50, 0 },
        BandCase { "TransformerHighPassAt10Hz", 1, 22.99, 0.575, 1.0, 1.0, 10, 0 },
        BandCase { "TransformerHighPassAt100Hz", 1, 22.99, 0.575, 1.0, 1.0, 100, 0 },
        BandCase { "TypesAboveFiveAreBells", 9, 1000, 1.0, 1.0, 1.0, 1000, 2.0 }),
        [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

    //==============================================================================
    struct JitterCase
    {
        const char* name;
        double baseGain, percent;
    };

    std::ostream& operator<< (std::ostream& os, const JitterCase& c) { return os << c.name; }

    class BandJitter : public ::testing::TestWithParam<JitterCase> {};

    TEST_P (BandJitter, RedrawnGainsStayInsideTheirBounds)
    {
        const auto& c = GetParam();
        Band band ("TXHP");
        band.setBaseGain (c.baseGain);
        band.setJitterPercent (c.percent);
        const auto upper = c.baseGain * (1.0 + c.percent / 100.0);
        double lowest = upper, highest = 0.0;

        // Without jitter the base gain and the upper bound coincide, and the strict upper check
        // below could not hold, so this case asks for equality and stops.
        if (c.percent == 0.0)
        {
            band.timerCallback (band.timerId);
            EXPECT_EQ (band.getJitteredGain(), c.baseGain);
            return;
        }

        for (int draw = 0; draw < 5000; ++draw)
        {
            band.timerCallback (band.timerId);
            const auto g = band.getJitteredGain();
            ASSERT_GE (g, c.baseGain);
            ASSERT_LT (g, upper);
            lowest = std::min (lowest, g);
            highest = std::max (highest, g);
        }

        // The draws spread over the whole range.
        EXPECT_LT (lowest, c.baseGain + 0.01 * (upper - c.baseGain));
        // For Bell the range is 1.377 to 1.399032, so some draw must come within about 0.00022 of
        // each end.
        EXPECT_GT (highest, c.baseGain + 0.99 * (upper - c.baseGain));

        // An id that isn't the band's own must not cause a redraw.
        const auto before = band.getJitteredGain();
        band.timerCallback (band.timerId + 1);
        EXPECT_EQ (band.getJitteredGain(), before);
    }

    INSTANTIATE_TEST_SUITE_P (TransformerBands, BandJitter, ::testing::Values (
        JitterCase { "Bell", 1.377, 1.6 },
        JitterCase { "HighPass", 1.0, 0.1 },
        JitterCase { "NoJitter", 0.984, 0.0 }),
        [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

    // Records the thread its timer calls back on.
    class RecordingBand : public Band
    {
    public:
        RecordingBand() : Band ("TXTR") {}

        void timerCallback (int id) override
        {
            // Once cleared, the flag stays cleared, so a single call on a wrong thread remains
            // visible. With no calls it would still read true, which is why they are counted as
            // well.
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            ++calls;
            Band::timerCallback (id);
        }

        std::atomic<int> calls { 0 };
        std::atomic<bool> onMessageThread { true };
    };

    TEST (BandJitterTimer, RedrawsOnTheMessageThreadAtItsInterval)
    {
        RecordingBand band;
        band.setBaseGain (1.377);
        band.setJitterPercent (1.6);
        band.setRedrawInterval (10.0);
        band.restartJitterTimer();

        // 300 ms have room for about 30 calls at 10 ms; asking for 3 keeps the test steady on a
        // loaded machine.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        band.stopTimer (band.timerId);

        EXPECT_GE (band.calls.load(), 3);
        EXPECT_TRUE (band.onMessageThread.load());
        EXPECT_GE (band.getJitteredGain(), 1.377);
        EXPECT_LT (band.getJitteredGain(), 1.377 * 1.016);
    }

    // This thread redraws the gain and switches Q between 1.41 and 1.2 every 100 draws while
    // another one filters. A value read half-written could blow up the filter, whose feedback
    // would carry the damage on to the block's last sample.
    TEST (BandThreads, GainsRedrawnOnOneThreadReachTheAudioThreadWhole)
    {
        Band band ("TXTR");
        band.setType (Band::bell);
        band.setFrequency (18.0);
        band.setQ (1.41);
        band.setBaseGain (1.377);
        band.setJitterPercent (1.6);
        band.prepare ({ 44100, 64, 2 });
        std::atomic<bool> done { false };
        std::atomic<bool> allFinite { true };

        std::thread audio ([&]
        {
            juce::AudioBuffer<double> buffer (2, 64);
            const auto tone = sine (18.0, 44100, 64);

            while (! done.load())
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, tone.data(), 64);

                band.process (buffer);

                if (! std::isfinite (buffer.getSample (0, 63)) || std::abs (buffer.getSample (1, 63)) > 10.0)
                    allFinite = false;
            }
        });

        for (int i = 0; i < 20000; ++i)
        {
            band.timerCallback (band.timerId);

            if (i % 100 == 0)
                band.setQ (i % 200 == 0 ? 1.41 : 1.2);
        }

        done = true;
        audio.join();
        EXPECT_TRUE (allFinite.load());
    }

    TEST (BandEdges, DisabledOrUnpreparedChannelsPass)
    {
        Band band ("TXHP");
        band.setType (Band::highPassOut);
        band.setFrequency (1000.0);
        band.prepare ({ 44100, 64, 1 });

        EXPECT_EQ (band.processSample (1, 0.25), 0.25);   // only one channel prepared

        // The sample goes in through processSample and not through process, so the changed setting
        // is applied by hand first.
        band.setEnabled (false);
        band.applyPendingSettings();
        EXPECT_EQ (band.processSample (0, 0.25), 0.25);
    }

    TEST (BandEdges, SilenceAfterABurstLeavesExactZeros)
    {
        Band band ("TXTR");
        band.setFrequency (18.0);
        band.setQ (1.41);
        setFixedGain (band, 1.377);
        band.prepare ({ 44100, 512, 2 });

        juce::AudioBuffer<double> buffer (2, 512);
        std::mt19937 rng (1);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);

        for (int block = 0; block < 20; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, noise (rng));

            band.process (buffer);
        }

        // 400 blocks are about 4.6 s. Plain decay at 18 Hz and a Q of 1.41 would still leave
        // values near 1e-80, so the exact zero at the end means that tiny states are dropped.
        // Subnormal outputs are ruled out on the way, as many processors compute slowly with them.
        for (int block = 0; block < 400; ++block)
        {
            buffer.clear();
            band.process (buffer);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_NE (std::fpclassify (buffer.getSample (c, i)), FP_SUBNORMAL);
        }

        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0);
    }

    TEST (BandEdges, ConstructionAndPrepareValues)
    {
        Band band ("TXTR");
        EXPECT_EQ (band.getName(), "TXTR");
        EXPECT_EQ (band.timerId, 1);
        EXPECT_TRUE (band.isTimerRunning (1));
        EXPECT_EQ (band.getTimerInterval (1), 10000);
        // A new band is set for 1000 Hz at a rate of 44100. Its R starts at the square root of 2
        // and not at 1 / Q, which would be 2 for the Q of 0.5; after setQ and prepare it is 1 / Q.
        EXPECT_DOUBLE_EQ (band.getG(), std::tan (1000.0 * juce::MathConstants<double>::pi / 44100.0));
        EXPECT_DOUBLE_EQ (band.getR(), std::sqrt (2.0));
        EXPECT_EQ (band.getQ(), 0.5);
        EXPECT_EQ (band.getType(), 5);
        EXPECT_EQ (band.getJitteredGain(), 1.0);

        band.setFrequency (22.99);
        band.setQ (0.575);
        band.prepare ({ 48000, 64, 2 });
        const auto g = std::tan (juce::MathConstants<double>::pi * 22.99 / 48000.0);
        EXPECT_DOUBLE_EQ (band.getG(), g);
        EXPECT_DOUBLE_EQ (band.getR(), 1.0 / 0.575);
        EXPECT_DOUBLE_EQ (band.getH(), 1.0 / (1.0 + g / 0.575 + g * g));

        band.setRedrawInterval (60.7);
        band.restartJitterTimer();
        // The interval is cut to whole milliseconds, not rounded: 60.7 becomes 60.
        EXPECT_EQ (band.getTimerInterval (1), 60);
    }

    //==============================================================================
    TEST (RandomJitterDraws, LieInTheirRangeInStepsOfAMillionth)
    {
        for (const double x : { 0.1, 0.35, 1.6, 20.0 })
        {
            // x is a percentage, so draws end below x / 100, which is 10000 of these steps. For
            // 1.6 a step is 1.6e-6 and the largest draw is 9999 steps, 0.0159984.
            const auto step = x / 1.0e6;

            for (int i = 0; i < 2000; ++i)
            {
                const auto j = randomJitter (x);
                ASSERT_GE (j, 0.0);
                ASSERT_LT (j, x / 100.0);
                ASSERT_NEAR (j / step, std::round (j / step), 1e-6);
            }
        }
    }

    TEST (RandomJitterDraws, AGivenGeneratorRepeatsItsSequence)
    {
        juce::Random a (42), b (42);

        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (randomJitter (a, 0.35), randomJitter (b, 0.35));
    }

    TEST (RandomJitterDraws, ThreadsDrawFromTheirOwnGenerators)
    {
        // Run under the thread sanitiser, this shows the draws share no generator state.
        std::atomic<bool> inRange { true };
        auto draw = [&]
        {
            for (int i = 0; i < 20000; ++i)
            {
                const auto j = randomJitter (20.0);

                // Written as a negated range so that a NaN counts as out of range too.
                if (! (j >= 0.0 && j < 0.2))
                    inRange = false;
            }
        };

        std::thread first (draw), second (draw);
        draw();
        first.join();
        second.join();
        EXPECT_TRUE (inRange.load());
    }
}

// The dynamics blocks against plain, sample-by-sample implementations of their formulas, kept here on
// purpose: the engine's versions skip work whose result is known exactly (a gain of 1 below the knee,
// a detector whose curve only the last sample needs), run the channels side by side and work the
// compressor curve out with vectorised logarithms and powers.
//
// Tolerance: the dynamic equaliser's gain computer and the clipper perform the same operations in the
// same precision and order as the references, so they must agree to the last bit. The compressor core
// rounds its gain to 32 bits once where the plain formula takes it to 32-bit dB and back: its gains
// agree within 1e-6 of themselves (measured: 6.5e-7, 8.2e-7 for two cores in series), its dB figures
// within 1e-5 dB; a gain of exactly 1 (below the knee) stays exactly 1.

#include <gtest/gtest.h>

#include "engine/CompressorCore.h"
#include "engine/LimiterChain.h"
#include "engine/MClipper.h"
#include "engine/V81.h"
#include "support/DspTestHelpers.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <iomanip>
#include <vector>

using DspTest::gainFromDb;
using DspTest::makeSpec;

namespace
{
    // Exact equality (+0 and -0 count as equal, two NaNs as a difference).
    ::testing::AssertionResult close (double actual, double expected)
    {
        if (actual == expected)
            return ::testing::AssertionSuccess();

        // 17 significant digits tell any two doubles apart, so a difference in the last bit is
        // visible in the message.
        return ::testing::AssertionFailure() << std::setprecision (17) << actual << " instead of " << expected;
    }

    // Agreement within a relative bound; a figure of exactly 1 or 0 must come out exactly.
    ::testing::AssertionResult within (double actual, double expected, double relative)
    {
        // Equal figures must be settled first: the bound below is relative and refuses an expected
        // 0 or 1 altogether.
        if (actual == expected)
            return ::testing::AssertionSuccess();

        const double difference = std::abs (actual - expected);

        // The allowance scales with the expected figure: at 0.5 and a bound of 1e-6 it is 5e-7. A
        // NaN makes the comparison false and so ends up as a failure.
        if (expected != 1.0 && expected != 0.0 && difference <= relative * std::abs (expected))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << std::setprecision (17) << actual << " instead of " << expected
                                             << " (" << difference / std::abs (expected) << " relative)";
    }

    // The curve's gain is rounded to 32 bits once; the plain formulas take it to a 32-bit dB figure and
    // back, whose rounding alone moves it by up to about 6e-7 of itself at 50 dB of reduction (half a
    // unit of 4e-6 dB). Either is a 32-bit rounding of the same gain.
    constexpr double gainTolerance = 1.0e-6;

    // The block report and the meter are dB figures of those gains: 20 log10 (1 + 1e-6) is 8.7e-6 dB.
    constexpr double dbTolerance = 1.0e-5;

    //==============================================================================
    // The compressor core as written down: one detector step, the curve partly in 32 bits, the range
    // limit, the report and the meter, one sample after the other.
    class ReferenceCore
    {
    public:
        explicit ReferenceCore (bool delaysForLookahead) : delays (delaysForLookahead) {}

        // The threshold and the knee width are read at each sample, but a new ratio, attack,
        // release or time factor has no effect until updateCoefficients is called.
        double thresholdDb = 0.0, ratio = 1.0, attackMs = 1.0, releaseMs = 100.0, kneeWidthDb = 0.0;
        float timeFactor = 100.0f;
        float lastGain = 0.0f;

        // Starts from silence: the detector levels go to 0 and both delay lines are filled with
        // zeros. The settings are kept, and the coefficients are worked out again because they
        // depend on the rate.
        void prepare (double rate, int numChannels)
        {
            sampleRate = rate;
            state.assign ((size_t) numChannels, 0.0);
            // The product is truncated to whole samples: 96 at 48 kHz, 88 (from 88.2) at 44.1 kHz.
            // The float constant lies slightly above 0.002, so 48 kHz gives 96.000005 and cannot
            // drop to 95.
            lookahead = (int) (rate * 0.002f);
            audioDelay.assign ((size_t) numChannels, std::deque<double> ((size_t) lookahead, 0.0));
            // The gains wait half as long as the audio. At 48 kHz the audio is 96 samples late and
            // the gain 48, so a reduction sets in 48 samples, or 1 ms, before the peak that caused
            // it.
            gainDelay.assign ((size_t) numChannels, std::deque<double> ((size_t) (lookahead / 2), 0.0));
            meter.reset ((int) std::floor (rate * 0.01));   // jumps to its target, 0 before any block
            updateCoefficients();
        }

        void updateCoefficients()
        {
            ratioInverse = 1.0 / ratio;
            // A coefficient is the share of the old distance that remains after one sample. With a
            // time factor of 100, 48 kHz and an attack of 5 ms the exponent is -0.01309 / 5 =
            // -0.002618, giving 0.997385. A larger time factor makes the detector faster.
            const double expFactor = -2.0 * juce::MathConstants<double>::pi * (double) timeFactor / sampleRate;
            // Times below 0.001 ms give a coefficient of 0, so the detector lands on the input at
            // once. A time of exactly 0.001 ms still goes through the exponential, which gives
            // about 2e-6 at 48 kHz.
            attackCoef = attackMs < 0.001 ? 0.0 : std::exp (expFactor / attackMs);
            releaseCoef = releaseMs < 0.001 ? 0.0 : std::exp (expFactor / releaseMs);
        }

        void resetLevels()   { std::fill (state.begin(), state.end(), 0.0); }

        // Advances the channel's detector by one sample and returns the linear gain for it. Since
        // it changes state, it must be called once per sample and channel, in time order.
        double computeGain (int channel, double key)
        {
            const double v = std::abs (key);
            double& s = state[(size_t) channel];
            // The level moves towards the rectified key and keeps the coefficient's share of the
            // distance. From 0 towards 1 with 0.997385 it reaches 0.002615. The attack applies
            // while the key is above the level, the release otherwise.
            s = (s - v) * (v > s ? attackCoef : releaseCoef) + v;

            // The floor of -100 dB also keeps a level of 0 away from the logarithm.
            const double envDb = s > 0.0 ? std::max (20.0 * std::log10 (s), -100.0) : -100.0;
            const float d = (float) (envDb - thresholdDb);
            const float half = (float) (kneeWidthDb * 0.5);
            // The dB change per dB over the threshold: a ratio of 4 gives -0.75, so 10 dB over is
            // turned down by 7.5 dB. A ratio below 1 makes it positive and raises the gain.
            const float slope = (float) (ratioInverse - 1.0);

            float h;

            // The two outer ranges must be tested first. With a knee width of 0 they cover every
            // level between them, so the division by the knee width below is not reached.
            if (d <= -half)
                h = 0.0f;
            else if (d > half)
                h = d * slope;
            else
                h = (float) ((double) ((d + half) * (d + half) * (slope * 0.5f)) / kneeWidthDb);

            const float g = h <= -100.0f ? 0.0f : std::pow (10.0f, h * 0.05f);
            const float gDb = g > 0.0f ? std::max (20.0f * std::log10 (g), -100.0f) : -100.0f;

            // The range limit: a reduction of more than 50 dB is held at 10 ^ -2.5 = 0.00316, so
            // the gain returned does not reach 0. A level 60 dB over with a ratio of 1000 asks for
            // -59.94 dB and ends here.
            const double gain = (double) gDb < -50.0 ? std::pow (10.0, -50.0 * 0.05)
                                                    : (double) std::pow (10.0f, gDb * 0.05f);
            lastGain = (float) gain;
            return gain;
        }

        // Applies the gain worked out from the key to the main signal, and returns the mean
        // reduction of the first two channels in positive dB. The block must hold at least one
        // sample, because the means divide by its length.
        GainReductionPair process (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key)
        {
            const int n = main.getNumSamples();
            double sums[2] {};
            double peak = 0.0;

            for (int i = 0; i < n; ++i)
            {
                // Stepped once per sample frame, outside the channel loop, so that the meter's
                // fall takes the same time in mono and stereo.
                meter.getNextValue();

                for (int j = 0; j < main.getNumChannels(); ++j)
                {
                    const double g = computeGain (j, key.getSample (j, i));
                    main.setSample (j, i, main.getSample (j, i) * g);

                    // The report averages dB figures, not gains: a gain of 1 followed by one of
                    // 0.1 reports (0 + 20) / 2 = 10 dB. For a mono block the second sum stays 0.
                    if (j < 2)
                        sums[j] += floatDb (lastGain);

                    // The magnitude is taken, so a raised gain also counts as a positive figure.
                    // One peak is shared by all channels.
                    peak = std::max (peak, std::abs (doubleDb (g)));
                }
            }

            // Done after the sample loop, so during a block the meter still moves towards the peak
            // of an earlier one, and the new peak counts from the end of this block.
            updateMeter (peak);
            return { -sums[0] / n, -sums[1] / n };
        }

        // Works in separate passes: delay the audio, work out all gains from the undelayed key,
        // delay the gains, then multiply. The gains need a buffer of their own because those
        // applied in this block partly stem from the previous one.
        GainReductionPair processWithLookahead (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key)
        {
            const int n = main.getNumSamples();
            std::vector<std::vector<double>> gains ((size_t) main.getNumChannels(), std::vector<double> ((size_t) n));
            double peak = 0.0;

            // The audio is delayed in place, so the key has to be a different buffer; otherwise
            // the detector would follow the late signal and gain no time.
            if (delays)
                for (int j = 0; j < main.getNumChannels(); ++j)
                    delay (audioDelay[(size_t) j], main.getWritePointer (j), n);

            for (int i = 0; i < n; ++i)
            {
                meter.getNextValue();

                for (int j = 0; j < main.getNumChannels(); ++j)
                {
                    gains[(size_t) j][(size_t) i] = computeGain (j, key.getSample (j, i));
                    peak = std::max (peak, std::abs (doubleDb (gains[(size_t) j][(size_t) i])));
                }
            }

            updateMeter (peak);

            double sums[2] {};

            for (int j = 0; j < main.getNumChannels(); ++j)
            {
                auto& g = gains[(size_t) j];

                // The meter has already taken the undelayed gains by now, while the report below
                // is built from the delayed ones, which are those actually applied.
                if (delays)
                    delay (gainDelay[(size_t) j], g.data(), n);

                for (int i = 0; i < n; ++i)
                {
                    main.setSample (j, i, main.getSample (j, i) * g[(size_t) i]);

                    // The zeros that fill the gain line at first count as -100 dB each. At 48 kHz,
                    // 48 of them in a first block of 256 add 18.75 dB to the reported mean, so the
                    // engine has to start from the same contents to agree.
                    if (j < 2)
                        sums[j] += floatDb ((float) g[(size_t) i]);
                }
            }

            return { -sums[0] / n, -sums[1] / n };
        }

        // The signal is its own key: each sample is read before it is overwritten. There is no
        // report here, just the meter.
        void processSelfKeyed (juce::AudioBuffer<double>& block)
        {
            double peak = 0.0;

            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                meter.getNextValue();

                for (int j = 0; j < block.getNumChannels(); ++j)
                {
                    const double x = block.getSample (j, i);
                    const double g = computeGain (j, x);
                    block.setSample (j, i, g * x);
                    peak = std::max (peak, std::abs (doubleDb (g)));
                }
            }

            updateMeter (peak);
        }

        double getReductionDb() const   { return meter.getCurrentValue(); }
        double getLastPeakDb() const    { return lastPeak; }
        double getSampleRate() const    { return sampleRate; }

    private:
        // The report uses the 32-bit figure and the meter the 64-bit one below, so the two can
        // differ in their last digits for the same gain.
        static float floatDb (float g)    { return g > 0.0f ? std::max (20.0f * std::log10 (g), -100.0f) : -100.0f; }
        static double doubleDb (double g) { return g > 0.0 ? std::max (20.0 * std::log10 (g), -100.0) : -100.0; }

        // Pushing before reading makes the delay equal to the number of values the line held, and
        // a line of length 0 passes samples straight through. The length stays constant, so it is
        // set in prepare alone.
        static void delay (std::deque<double>& line, double* samples, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                line.push_back (samples[i]);
                samples[i] = line.front();
                line.pop_front();
            }
        }

        // A higher peak shows at once, while a lower one becomes the target of a linear fall over
        // 10 ms. At 48 kHz a fall from 6 dB to 0 takes 480 steps of 0.0125 dB.
        void updateMeter (double peak)
        {
            lastPeak = peak;

            if (peak > meter.getCurrentValue())
                meter.setCurrentAndTargetValue (peak);
            else
                meter.setTargetValue (peak);
        }

        const bool delays;
        double sampleRate = 44100.0, ratioInverse = 1.0, attackCoef = 0.0, releaseCoef = 0.0, lastPeak = 0.0;
        std::vector<double> state;
        int lookahead = 0;
        std::vector<std::deque<double>> audioDelay, gainDelay;
        juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> meter;
    };

    //==============================================================================
    using DspTest::CoreSettings;
    using DspTest::apply;

    // The engine keeps the time factor in its detector and the reference in itself; the overloads
    // let the test set both in the same way. Each recalculates the coefficients, as the field
    // alone changes nothing.
    void applyTimeFactor (CompressorCore& core, float factor)   { core.detector.timeFactor = factor; core.detector.updateCoefficients(); }
    void applyTimeFactor (ReferenceCore& core, float factor)    { core.timeFactor = factor; core.updateCoefficients(); }

    // Test signals, stereo, the two channels different so that each channel's path is seen.
    using Signal = std::function<double (int channel, int index)>;

    struct SignalCase
    {
        const char* name;
        Signal main;
        Signal key;   // the detector key of the keyed modes
    };

    double swell (int channel, int i)
    {
        // A 220 Hz tone swelling from silence to +6 dBFS and back, with a silent gap.
        const double t = i / 48000.0;
        // The pattern repeats every 6000 samples and peaks at 2.0 in the middle. The gap covers
        // the start of the swell, so the tone enters at 2 * sin (30 degrees) ^ 3 = 0.25 and the
        // attack sees a sudden step.
        const double envelope = (i % 6000) < 1000 ? 0.0 : 2.0 * std::pow (std::sin (juce::MathConstants<double>::pi * (i % 6000) / 6000.0), 3.0);
        return envelope * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 37.0 * channel) * t);
    }

    double bursts (int channel, int i)
    {
        // Noise alternating between -60, -25, -8 and +3 dBFS every 300 samples.
        static const double levels[] = { -60.0, -25.0, -8.0, 3.0 };
        // Seeding from the position makes each sample depend on channel and index alone, so the
        // signal is the same in every run and in whatever order it is built.
        juce::Random random (i * 7 + channel);
        // The channels are one level apart: over the first 300 samples channel 0 is at -60 dB and
        // channel 1 at -25 dB.
        return gainFromDb (levels[(i / 300 + channel) % 4]) * (2.0 * random.nextDouble() - 1.0);
    }

    // A level crawling across 0 dBFS to -60 dBFS in steps of a few millionths of a dB, so that with
    // instant ballistics the detector visits every side of each knee edge and of its own thresholds.
    double crawl (int channel, int i)
    {
        // The level climbs by 60 * 0.000613 = 0.037 dB per sample from -60 to 0 dB and starts over
        // after about 1631 samples. Channel 1 runs a quarter of the sweep, 15 dB, ahead.
        const double sweepDb = -60.0 + 60.0 * std::fmod (i * 0.000613 + channel * 0.25, 1.0);
        const double fine = std::sin (i * 0.37) * 1.0e-5;
        // The sign alternates while the magnitude follows the sweep, so a detector that forgot to
        // rectify its key would be noticed.
        return (i % 2 == 0 ? 1.0 : -1.0) * gainFromDb (sweepDb + fine);
    }

    double hot (int channel, int i)
    {
        // A square wave of 64 samples per period with amplitudes of 10 and about 56, far above
        // full scale, which drives the steep settings into the range limit.
        return (i % 64 < 32 ? 1.0 : -1.0) * gainFromDb (channel == 0 ? 20.0 : 35.0);
    }

    // In the first two rows the main signal and the key differ, so an engine that followed the
    // wrong one of the two would not match.
    const SignalCase signals[] = {
        { "swell", swell, bursts },
        { "bursts", bursts, swell },
        { "crawl", crawl, crawl },
        { "hot", hot, hot },
    };

    struct CoreCase
    {
        const char* name;
        CoreSettings first, later;   // later: settings after half of the blocks
        float timeFactor;
    };

    std::ostream& operator<< (std::ostream& os, const CoreCase& c)   { return os << c.name; }

    // The five figures are threshold, ratio, knee width, attack and release. With the threshold at
    // -110 dB even a silent key, floored at -100 dB, lies 10 dB over and is reduced by 7.5 dB at a
    // ratio of 4.
    const CoreCase coreCases[] = {
        { "hard knee 4:1 at -20 dB", { -20.0, 4.0, 0.0, 5.0, 100.0 }, { -17.0, 4.4, 0.0, 5.0, 100.0 }, 100.0f },
        { "4.712 dB knee", { -20.0, 4.0, 4.712, 5.0, 100.0 }, { -26.0, 2.0, 4.712, 1.0, 40.0 }, 100.0f },
        { "limiter stage 1", { -1.0, 4.0, 0.0, 2.0, 200.0 }, { -1.0, 4.0, 0.0, 2.0, 200.0 }, 100.0f },
        { "limiter stage 2", { -6.0, 1000.0, 0.0, 0.001, 10.0 }, { -12.5, 1000.0, 0.0, 0.001, 3.0 }, 100.0f },
        { "instant ballistics, wide knee", { -30.0, 22.1802, 7.625, 0.0005, 0.0005 }, { -29.99, 22.1802, 7.625, 0.0005, 0.0005 }, 100.0f },
        { "instant ballistics, hard knee", { -12.0, 1.618033, 0.0, 0.0005, 0.0005 }, { -48.0, 4.23606, 1.112, 0.0005, 0.0005 }, 100.0f },
        { "threshold 0 dB, long times", { 0.0, 1.5, 1.112, 10.0, 300.0 }, { -3.0, 1.5, 2.912, 10.0, 300.0 }, 1000.0f },
        { "threshold below the -100 dB floor", { -110.0, 4.0, 0.0, 1.0, 50.0 }, { -99.5, 4.0, 2.0, 1.0, 50.0 }, 10.0f },
        { "ratio below 1 raises the gain", { -10.0, 0.5, 2.0, 1.0, 20.0 }, { -10.0, 0.8, 0.0, 1.0, 20.0 }, 100.0f },
        { "range limit", { -40.0, 1000.0, 0.0, 0.0005, 30.0 }, { -60.0, 1000.0, 7.625, 0.0005, 30.0 }, 100.0f },
        { "ratio 1 never reduces", { -40.0, 1.0, 0.0, 1.0, 100.0 }, { -40.0, 1.0, 4.0, 1.0, 100.0 }, 100.0f },
    };

    // The first four are block entries of the core. The variant without delay uses the look-ahead
    // entry on a core that was not named for delaying, and the last calls computeGain directly.
    enum class Mode { keyed, lookahead, lookaheadWithoutDelay, selfKeyed, perSample };

    struct Run
    {
        Mode mode;
        int numChannels;
        int maximumBlockSize;
        // Block lengths are taken in turn and repeated until the signal ends. They may exceed
        // maximumBlockSize, the length the core is prepared for, as 300 does with 256.
        std::vector<int> blockSizes;
        const char* name;
        double rate = 48000.0;
        double laterRate = 0.0;   // above 0: prepared again at this rate after a third of the signal
    };

    // Going from 96 to 44.1 kHz shortens the look-ahead from 192 to 88 samples, so prepare has to
    // resize and clear lines that are already full of signal.
    const Run runs[] = {
        { Mode::keyed, 2, 512, { 512 }, "keyed stereo 512" },
        { Mode::keyed, 2, 512, { 1, 7, 100, 333, 64 }, "keyed stereo, mixed blocks" },
        { Mode::keyed, 1, 256, { 256, 13 }, "keyed mono at 44.1 kHz", 44100.0 },
        { Mode::keyed, 2, 512, { 512, 64 }, "keyed stereo, 48 then 96 kHz", 48000.0, 96000.0 },
        { Mode::lookahead, 2, 256, { 256, 31, 300 }, "look-ahead stereo, a block above the maximum" },
        { Mode::lookahead, 1, 128, { 128, 5 }, "look-ahead mono" },
        { Mode::lookahead, 2, 256, { 256, 100 }, "look-ahead stereo, 96 then 44.1 kHz", 96000.0, 44100.0 },
        { Mode::lookaheadWithoutDelay, 2, 256, { 256, 77 }, "look-ahead entry without delay" },
        { Mode::selfKeyed, 2, 512, { 512, 3, 64 }, "self-keyed stereo" },
        { Mode::selfKeyed, 1, 64, { 64, 1 }, "self-keyed mono" },
        { Mode::selfKeyed, 2, 512, { 512, 17 }, "self-keyed stereo, 44.1 then 192 kHz", 44100.0, 192000.0 },
        { Mode::perSample, 2, 64, { 64 }, "computeGain per sample" },
    };

    class CoreEquivalence : public ::testing::TestWithParam<CoreCase> {};

    // Each settings row is a test of its own and goes through all 12 runs with all 4 signals, 48
    // passes. Every pass builds a new core and a new reference, so nothing carries over between
    // them.
    TEST_P (CoreEquivalence, EveryModeMatchesThePlainFormulas)
    {
        const auto& c = GetParam();
        constexpr int length = 9000;

        for (const auto& run : runs)
            for (const auto& signal : signals)
            {
                SCOPED_TRACE (testing::Message() << run.name << ", " << signal.name);

                const bool delaysForLookahead = run.mode == Mode::lookahead;
                CompressorCore core (delaysForLookahead ? "processor1" : "processor2");
                ReferenceCore reference (delaysForLookahead);

                apply (core, c.first);
                apply (reference, c.first);
                applyTimeFactor (core, c.timeFactor);
                core.prepare (makeSpec (run.rate, run.maximumBlockSize, run.numChannels));
                reference.prepare (run.rate, run.numChannels);
                // Comes after prepare because the reference works its coefficients out from the
                // current sample rate. A later prepare keeps the time factor.
                applyTimeFactor (reference, c.timeFactor);

                const auto main = DspTest::makeBuffer (run.numChannels, length, signal.main);
                const auto key = DspTest::makeBuffer (run.numChannels, length, signal.key);
                std::deque<std::pair<int, double>> recentMeterDb;   // end of a block, the reference's meter
                // Three failures end a pass, so that one deviation does not flood the log with
                // thousands of samples.
                int failures = 0;

                for (int position = 0, k = 0; position < length && failures < 3; ++k)
                {
                    const int n = std::min (run.blockSizes[(size_t) k % run.blockSizes.size()], length - position);

                    // True for a single block, the one that reaches sample 3000. The change is
                    // made before that block is processed: with blocks of 512 it takes effect at
                    // sample 2560.
                    if (run.laterRate > 0.0 && position < length / 3 && position + n >= length / 3)
                    {
                        core.prepare (makeSpec (run.laterRate, run.maximumBlockSize, run.numChannels));
                        reference.prepare (run.laterRate, run.numChannels);
                    }

                    // The same scheme at sample 4500. The detectors and delay lines keep their
                    // contents here, so the new settings meet a signal in progress.
                    if (position < length / 2 && position + n >= length / 2)
                    {
                        apply (core, c.later);
                        apply (reference, c.later);
                    }

                    // Engine and reference each get their own copy of the slice, as both work in
                    // place.
                    auto engineBlock = DspTest::slice (main, position, n);
                    auto referenceBlock = engineBlock;
                    const auto keyBlock = DspTest::slice (key, position, n);

                    // Zeroed because the self-keyed and per-sample modes give no report; both
                    // pairs then stay 0 and the comparison below holds.
                    GainReductionPair got {}, expected {};

                    switch (run.mode)
                    {
                        case Mode::keyed:
                            got = core.process (engineBlock, keyBlock);
                            expected = reference.process (referenceBlock, keyBlock);
                            break;

                        case Mode::lookahead:
                        case Mode::lookaheadWithoutDelay:
                            got = core.processWithLookahead (engineBlock, keyBlock);
                            expected = reference.processWithLookahead (referenceBlock, keyBlock);
                            break;

                        case Mode::selfKeyed:
                        {
                            juce::dsp::AudioBlock<double> audio (engineBlock);
                            core.processContext (juce::dsp::ProcessContextReplacing<double> (audio));
                            reference.processSelfKeyed (referenceBlock);
                            break;
                        }

                        case Mode::perSample:
                            for (int i = 0; i < n; ++i)
                                for (int ch = 0; ch < run.numChannels; ++ch)
                                {
                                    // In this mode the blocks receive the gains themselves, so the
                                    // sample comparison below checks gains and not audio.
                                    engineBlock.setSample (ch, i, core.computeGain (ch, keyBlock.getSample (ch, i)));
                                    referenceBlock.setSample (ch, i, reference.computeGain (ch, keyBlock.getSample (ch, i)));
                                }
                            // The channels are the inner loop, so the last call is for the last
                            // channel at the last sample, as in the block modes, and lastGain can
                            // be compared in the same way.
                            break;
                    }

                    for (int ch = 0; ch < run.numChannels; ++ch)
                        for (int i = 0; i < n && failures < 3; ++i)
                            if (! within (engineBlock.getSample (ch, i), referenceBlock.getSample (ch, i), gainTolerance))
                            {
                                ADD_FAILURE() << "sample " << position + i << " channel " << ch << ": "
                                              << within (engineBlock.getSample (ch, i), referenceBlock.getSample (ch, i), gainTolerance).message();
                                ++failures;
                            }

                    EXPECT_NEAR (got.channel0, expected.channel0, dbTolerance) << "report 0 at " << position;
                    EXPECT_NEAR (got.channel1, expected.channel1, dbTolerance) << "report 1 at " << position;
                    // This is the last gain worked out, before any look-ahead delay, so it can
                    // reveal a deviation that has not reached the audio yet.
                    EXPECT_TRUE (within (core.lastGain, reference.lastGain, gainTolerance)) << "at " << position;

                    // The meter restarts its 10 ms fall whenever a block's peak differs from its target by
                    // any amount, so a rounding step of a steady reduction can restart a fall that the
                    // reference continues (or the other way round), and restarts can follow one another.
                    // It must still show at least the block's reduction, and no more than the reference
                    // showed over the last 100 ms.
                    if (run.mode != Mode::perSample)
                    {
                        const double meterDb = core.getReductionDb();
                        // Stored with the position at the end of the block, which is the moment
                        // the meter figure belongs to.
                        recentMeterDb.push_back ({ position + n, reference.getReductionDb() });

                        // The window is 4800 samples at 48 kHz. The entry just added is never old
                        // enough to be dropped, so the deque cannot run empty here.
                        while (recentMeterDb.front().first < position + n - (int) (0.1 * reference.getSampleRate()))
                            recentMeterDb.pop_front();

                        double highest = 0.0;

                        for (const auto& [end, db] : recentMeterDb)
                            highest = std::max (highest, db);

                        // updateMeter leaves the reference's meter at or above the block's peak,
                        // so the lower bound is in effect that peak. The engine may already have
                        // fallen further than the reference, but not below the present reduction.
                        EXPECT_GE (meterDb, std::min (reference.getReductionDb(), reference.getLastPeakDb()) - dbTolerance) << "meter at " << position;
                        EXPECT_LE (meterDb, highest + dbTolerance) << "meter at " << position;
                    }

                    // HasFailure looks at the whole test so far, including earlier passes. Once
                    // anything has failed, every block counts as a failure, so each remaining pass
                    // ends after at most three blocks.
                    if (::testing::Test::HasFailure())
                        ++failures;

                    position += n;
                }
            }
    }

    INSTANTIATE_TEST_SUITE_P (Settings, CoreEquivalence, ::testing::ValuesIn (coreCases));

    // The level over the threshold is rounded to 32 bits before the curve. Levels whose 64-bit figure
    // lies a few units in the last place either side of a 32-bit rounding edge are where a cheaper way
    // to that figure would round the other way.
    TEST (CoreEquivalence, LevelsOnTheRoundingEdgesOfTheLevelOverTheThreshold)
    {
        for (const double thresholdDb : { -40.0, -20.0, -6.0, -1.0, 0.0 })
            for (const double ratio : { 4.0, 1000.0 })
            {
                SCOPED_TRACE (testing::Message() << "threshold " << thresholdDb << ", ratio " << ratio);

                CompressorCore core ("processor2");
                ReferenceCore reference (false);
                apply (core, { thresholdDb, ratio, 0.0, 0.0005, 0.0005 });   // the level is the key itself
                apply (reference, { thresholdDb, ratio, 0.0, 0.0005, 0.0005 });
                core.prepare (makeSpec (48000.0, 64, 1));
                reference.prepare (48000.0, 1);
                int failures = 0;

                for (int k = 1; k <= 2000 && failures < 3; ++k)
                {
                    // Covers 0.02 to 40 dB over the threshold in steps of 0.02 dB.
                    const float over = (float) (0.02 * k);
                    // The midpoint of two neighbouring floats, where the rounding to 32 bits
                    // switches from one to the other. A double holds it exactly.
                    const double edge = 0.5 * ((double) over + (double) std::nextafter (over, 1000.0f));
                    // Turns the level back into a linear key. With a threshold of -40 dB and 20 dB
                    // over, this is 10 ^ (-20 / 20), about 0.1.
                    const double centre = std::pow (10.0, (edge + thresholdDb) / 20.0);
                    double key = centre;

                    // Moves 8 representable doubles down, so that the comparison starts just below
                    // the edge.
                    for (int step = 0; step < 8; ++step)
                        key = std::nextafter (key, 0.0);

                    for (int step = -8; step <= 8 && failures < 3; ++step, key = std::nextafter (key, 10.0))
                        if (! within (core.computeGain (0, key), reference.computeGain (0, key), gainTolerance))
                        {
                            ADD_FAILURE() << std::setprecision (17) << "key " << key << " (" << over << " dB over)";
                            ++failures;
                        }
                }
            }
    }

    //==============================================================================
    TEST (LimiterChainEquivalence, BothStagesMatchTwoPlainCoresInSeries)
    {
        for (const int numChannels : { 1, 2 })
            for (const auto& signal : signals)
            {
                SCOPED_TRACE (testing::Message() << numChannels << " channels, " << signal.name);

                LimiterChain chain;
                chain.thresholdDb = -6.0;
                chain.releaseMs = 4.0;
                chain.applySettings();
                chain.prepare (makeSpec (96000.0, 256, numChannels));

                ReferenceCore first (false), second (false);
                // The chain sets its first stage itself: threshold -1 dB, ratio 4, attack 2 ms and
                // release 200 ms. The chain's threshold and release go to the second stage alone,
                // which has a ratio of 1000.
                apply (first, { -1.0, 4.0, 0.0, 2.0, 200.0 });
                apply (second, { -6.0, 1000.0, 0.0, 0.001, 4.0 });
                first.prepare (96000.0, numChannels);
                second.prepare (96000.0, numChannels);

                const auto input = DspTest::makeBuffer (numChannels, 6000, signal.main);
                int failures = 0;

                for (int position = 0, k = 0; position < input.getNumSamples() && failures < 3; ++k)
                {
                    // One block of the full prepared length, then two short ones, over and over.
                    const int n = std::min (k % 3 == 0 ? 256 : 45, input.getNumSamples() - position);

                    // By block 20, 7 blocks of 256 and 13 of 45 have passed, so the settings
                    // change at sample 2377, with both detectors in motion. The first reference
                    // stage is left alone.
                    if (k == 20)
                    {
                        chain.thresholdDb = -0.5;
                        chain.releaseMs = 10.0;
                        chain.applySettings();
                        apply (second, { -0.5, 1000.0, 0.0, 0.001, 10.0 });
                    }

                    auto engineBlock = DspTest::slice (input, position, n);
                    auto referenceBlock = engineBlock;

                    juce::dsp::AudioBlock<double> audio (engineBlock);
                    chain.process (audio);
                    first.processSelfKeyed (referenceBlock);
                    // The order matters: the second core takes the first one's output both as its
                    // audio and as its key.
                    second.processSelfKeyed (referenceBlock);

                    for (int ch = 0; ch < numChannels; ++ch)
                        for (int i = 0; i < n && failures < 3; ++i)
                            if (! within (engineBlock.getSample (ch, i), referenceBlock.getSample (ch, i), 2.0 * gainTolerance))
                            {
                                ADD_FAILURE() << "sample " << position + i << " channel " << ch << ": "
                                              << within (engineBlock.getSample (ch, i), referenceBlock.getSample (ch, i), 2.0 * gainTolerance).message();
                                ++failures;
                            }

                    // Gains in series multiply, so their dB figures add: 3 dB and 4 dB show as 7
                    // dB.
                    EXPECT_NEAR (chain.getReductionDb(), first.getReductionDb() + second.getReductionDb(), 2.0 * dbTolerance);
                    position += n;
                }
            }
    }

    //==============================================================================
    // The dynamic equaliser's gain computer: an RMS (or peak) follower with a 32-bit state and the curve.
    struct ReferenceGainComputer
    {
        double threshold = 0.0, ratio = 1.0, attack = 1.0, release = 100.0, knee = 0.0;
        int mode = 1;
        // The state is rounded to 32 bits after every sample and the gain is a dB figure, not a
        // factor. Holding either in a double would break the comparison to the last bit.
        float state = 0.0f, gain = 0.0f;
        double attackCoef = 0.0, releaseCoef = 0.0;

        void prepare (double rate)
        {
            // The same formula as in the compressor core, with a fixed factor of 1000. An attack
            // of 20 ms at 44.1 kHz gives exp (-0.142476 / 20) = 0.9929.
            const double expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / rate;
            attackCoef = attack < 0.001 ? 0.0 : std::exp (expFactor / attack);
            releaseCoef = release < 0.001 ? 0.0 : std::exp (expFactor / release);
            state = 0.0f;
        }

        double computeGain (double key, double value)
        {
            // In mode 1 the follower averages squares, and the root is taken further down; the
            // other mode follows the magnitude. The state is therefore a power in one mode and an
            // amplitude in the other.
            const double v = mode == 1 ? key * key : std::abs (key);
            const double s = (double) state;
            const double c = (s - v) * (v > s ? attackCoef : releaseCoef) + v;
            state = (float) c;
            // The level comes from the unrounded c, while the rounded state only affects the next
            // sample. Using the state here would change the last bits.
            const double e = mode == 1 ? std::sqrt (c) : c;

            const double level = e > 0.0 ? std::max (20.0 * std::log10 (e), -100.0) : -100.0;
            const float diff = (float) (level - threshold);
            const float g = (float) (knee / 2.0);
            const float h = (float) (1.0 / ratio - 1.0);

            // With a knee of 0 the first and last branches take all levels, which keeps the
            // division by the knee from being reached. With a knee of 6 dB and a ratio of 4, a
            // level at the threshold gives 9 * -0.375 / 6 = -0.5625 dB.
            if (diff <= -g)
                gain = 0.0f;
            else if (diff <= g)
                gain = (float) ((double) ((diff + g) * (diff + g) * (h / 2.0f)) / knee);
            else
                gain = diff * h;

            return value * ((double) gain <= -100.0 ? 0.0 : std::pow (10.0, (double) gain / 20.0));
        }
    };

    struct GainComputerCase
    {
        const char* name;
        double threshold, ratio, attack, release, knee;
        int mode;
    };

    std::ostream& operator<< (std::ostream& os, const GainComputerCase& c)   { return os << c.name; }

    class GainComputerEquivalence : public ::testing::TestWithParam<GainComputerCase> {};

    TEST_P (GainComputerEquivalence, TheLastGainOfEveryBlockMatchesThePlainFollower)
    {
        const auto& c = GetParam();

        for (const auto& signal : signals)
        {
            SCOPED_TRACE (signal.name);

            GainComputer computer;
            ReferenceGainComputer reference;

            computer.threshold = reference.threshold = c.threshold;
            computer.ratio = reference.ratio = c.ratio;
            computer.attack = reference.attack = c.attack;
            computer.release = reference.release = c.release;
            computer.knee = reference.knee = c.knee;
            computer.detector.mode = reference.mode = c.mode;
            computer.detector.prepare (makeSpec (44100.0, 512, 2));
            computer.updateCoefficients();
            reference.prepare (44100.0);

            const auto key = DspTest::makeBuffer (1, 6000, signal.main);
            const int sizes[] = { 512, 1, 100, 37 };

            for (int position = 0, k = 0; position < key.getNumSamples(); ++k)
            {
                const int n = std::min (sizes[k % 4], key.getNumSamples() - position);
                const double* samples = key.getReadPointer (0, position);

                // The engine takes the whole block and leaves just the gain of its last sample,
                // whereas the reference computes the curve at every sample. Both must end with the
                // same figures.
                computer.follow (samples, n);

                for (int i = 0; i < n; ++i)
                    reference.computeGain (samples[i], 1.0);

                ASSERT_EQ (computer.gain, reference.gain) << "block at " << position;
                // Below the threshold the gain is 0 whatever the level, so comparing the
                // follower's state as well catches a drift that the gain would hide.
                ASSERT_EQ (computer.detector.state, reference.state) << "block at " << position;
                position += n;
            }

            // The one-sample entry, which also scales a value.
            for (int i = 0; i < 200; ++i)
            {
                // Both sides continue from the state the blocks left behind, so this also checks
                // that the two entries share one follower.
                const double x = key.getSample (0, i);
                ASSERT_TRUE (close (computer.computeGain (x, 0.7), reference.computeGain (x, 0.7))) << "sample " << i;
            }
        }
    }

    // These settings cover an RMS follower with a hard knee, a ratio of 1 with a release shorter
    // than the attack, times that switch the smoothing off with a soft knee, and the peak mode.
    INSTANTIATE_TEST_SUITE_P (Settings, GainComputerEquivalence, ::testing::Values (
        GainComputerCase { "unit 1 at -20 dB", -20.0, 2.61803, 20.0, 200.0, 0.0, 1 },
        GainComputerCase { "unit 2, ratio 1", -32.36, 1.0, 24.1, 5.3, 0.0, 1 },
        GainComputerCase { "soft knee, instant", -10.0, 4.0, 0.0005, 0.0005, 6.0, 1 },
        GainComputerCase { "peak mode", -6.0, 3.0, 1.0, 50.0, 2.0, 0 }));

    //==============================================================================
    // The clipper per sample, with the knee bounds worked out for every sample as written down.
    void referenceClip (juce::AudioBuffer<double>& block, double thresholdDb, double kneeDb, double (&overshoot)[2])
    {
        // The overshoot covers one block and starts at 0, so it cannot come out negative, even if
        // the knee changed only samples below the threshold.
        overshoot[0] = overshoot[1] = 0.0;
        std::vector<double> latest ((size_t) block.getNumChannels(), 0.0);
        const double c = thresholdDb <= -100.0 ? 0.0 : std::pow (10.0, thresholdDb * 0.05);

        for (int i = 0; i < block.getNumSamples(); ++i)
            for (int j = 0; j < block.getNumChannels(); ++j)
            {
                const double x = block.getSample (j, i);
                // The hard clip comes first and stands unless the sample lies inside the knee,
                // which replaces it.
                double f = std::max (-c, std::min (c, x));

                if (kneeDb > 0.0)
                {
                    // The knee reaches half its width to either side of the threshold. At -6 dB
                    // with a 4 dB knee it runs from 0.398 to 0.631, around a clip level of 0.501.
                    const double o = std::pow (10.0, (thresholdDb - kneeDb / 2.0) / 20.0);
                    const double r = std::pow (10.0, (thresholdDb + kneeDb / 2.0) / 20.0);

                    if (o <= x && x <= r)
                    {
                        // Two nested interpolations form a curve that starts at the lower bound
                        // and ends at the clip level. Halfway through the knee above, v is 0.4496
                        // and the result 0.4754. Part of the work is done in 32 bits, which has to
                        // stay so for the results to match to the last bit.
                        const float t = (float) ((x - o) / (r - o));
                        const float u = (float) c;
                        const float v = (u - (float) o) * t + (float) o;
                        f = (double) ((u - v) * t + v);
                    }
                }

                // The overshoot is measured from the input and is updated only when the sample was
                // changed: an input of 1.0 at a threshold of -6 dB gives 6 dB. A sample that is
                // not positive takes the -100 dB floor and cannot raise the maximum.
                if (f != x)
                    latest[(size_t) j] = (x > 0.0 ? std::max (20.0 * std::log10 (x), -100.0) : -100.0) - thresholdDb;

                if (j < 2)
                    overshoot[j] = std::max (overshoot[j], latest[(size_t) j]);

                block.setSample (j, i, f);
            }
    }

    TEST (ClipperEquivalence, ClipAndOvershootMatchThePerSampleFormulas)
    {
        for (const double threshold : { 0.0, -6.0, -17.3 })
            for (const double knee : { 0.0, 1.0, 4.0, 5.0 })
                for (const auto& signal : signals)
                {
                    SCOPED_TRACE (testing::Message() << "threshold " << threshold << ", knee " << knee << ", " << signal.name);

                    MClipper clipper;
                    clipper.prepare (makeSpec (48000.0, 512, 2));
                    clipper.setThreshold (threshold);
                    clipper.kneeWidthDb = knee;

                    const auto input = DspTest::makeBuffer (2, 4096, [&] (int ch, int i) { return 0.8 * signal.main (ch, i); });

                    // 4096 samples make exactly eight blocks of 512, so no slice runs past the
                    // end.
                    for (int position = 0; position < input.getNumSamples(); position += 512)
                    {
                        auto engineBlock = DspTest::slice (input, position, 512);
                        auto referenceBlock = engineBlock;
                        double expected[2];

                        juce::dsp::AudioBlock<double> audio (engineBlock);
                        clipper.process (audio);
                        referenceClip (referenceBlock, threshold, knee, expected);

                        for (int ch = 0; ch < 2; ++ch)
                        {
                            for (int i = 0; i < 512; ++i)
                                ASSERT_TRUE (close (engineBlock.getSample (ch, i), referenceBlock.getSample (ch, i)))
                                    << "sample " << position + i << " channel " << ch;

                            // Compared after every block, so the engine's figure must describe the
                            // latest block alone and not a maximum held since prepare.
                            ASSERT_TRUE (close (clipper.overshootDb[ch], expected[ch])) << "channel " << ch << " at " << position;
                        }
                    }
                }
    }
}

#include <gtest/gtest.h>

#include "engine/FilterSection.h"
#include "support/SignalMeasure.h"

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

using namespace SignalMeasure;

namespace
{
    constexpr int blockSize = 512;

    juce::dsp::ProcessSpec stereoSpec (double rate) { return { rate, static_cast<juce::uint32> (blockSize), 2 }; }

    // Runs a unit sine at probe Hz through both channels long enough for the glide and the filter to
    // settle, then returns the gain of the given channel in dB.
    double measureGainDb (FilterSection& section, double rate, double probe, int channel)
    {
        const int settle = 40000;
        const int measured = wholePeriods (probe, rate, static_cast<int> (rate));
        const int total = settle + measured;
        const auto input = sine (probe, rate, total);
        std::vector<double> output (static_cast<size_t> (total));

        juce::AudioBuffer<double> buffer (2, blockSize);

        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            buffer.setSize (2, n, false, false, true);

            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input.data() + start, n);

            section.process (buffer);
            std::copy (buffer.getReadPointer (channel), buffer.getReadPointer (channel) + n, output.begin() + start);
        }

        return toDb (amplitudeAt (output.data() + settle, measured, probe, rate)
                     / amplitudeAt (input.data() + settle, measured, probe, rate));
    }

    // Response of the analog prototypes at the bilinear-prewarped frequency: exact for the designs.
    double warped (double probe, double f0, double rate)
    {
        return std::tan (juce::MathConstants<double>::pi * probe / rate) / std::tan (juce::MathConstants<double>::pi * f0 / rate);
    }

    double denominator (double w, double q) { return std::sqrt ((1.0 - w * w) * (1.0 - w * w) + (w / q) * (w / q)); }

    double lowPassDb (double probe, double f0, double q, double rate)
    {
        const auto w = warped (probe, f0, rate);
        return toDb (1.0 / denominator (w, q));
    }

    double highPassDb (double probe, double f0, double q, double rate)
    {
        const auto w = warped (probe, f0, rate);
        return toDb (w * w / denominator (w, q));
    }

    double bandPassDb (double probe, double f0, double q, double rate)
    {
        const auto w = warped (probe, f0, rate);
        return toDb ((w / q) / denominator (w, q));
    }

    struct ResponseCase
    {
        const char* name;
        int type;
        double rate;
        float f0, f1, q, gain;
        double probe;
        int channel;
        double expectedDb;
        double toleranceDb;
    };

    std::ostream& operator<< (std::ostream& os, const ResponseCase& c) { return os << c.name; }

    constexpr float q707 = 0.707f;
    const double q707d = static_cast<double> (q707);
    const double limit44k = static_cast<double> (static_cast<float> (0.476 * 44100.0));   // 20991.6 Hz

    class FilterResponse : public ::testing::TestWithParam<ResponseCase> {};

    TEST_P (FilterResponse, MatchesTheDesignAfterTheGlide)
    {
        const auto& c = GetParam();
        FilterSection section (c.type);
        section.prepare (stereoSpec (c.rate));
        section.setQ (c.q);
        section.setGain (c.gain);
        section.setFrequency (c.f0, c.f1);

        EXPECT_NEAR (measureGainDb (section, c.rate, c.probe, c.channel), c.expectedDb, c.toleranceDb);
    }

    INSTANTIATE_TEST_SUITE_P (Designs, FilterResponse, ::testing::Values (
        ResponseCase { "LowPassAtF0", FilterSection::lowPass, 44100, 1000, 0, q707, 1, 1000, 0, toDb (q707d), 0.001 },
        ResponseCase { "LowPassAtF0IsMinus3dB", FilterSection::lowPass, 48000, 2000, 0, q707, 1, 2000, 0, -3.01, 0.005 },
        ResponseCase { "LowPassAbove", FilterSection::lowPass, 44100, 1000, 0, q707, 1, 5000, 0, lowPassDb (5000, 1000, q707d, 44100), 0.001 },
        ResponseCase { "HighPassAtF0", FilterSection::highPass, 44100, 1000, 0, q707, 1, 1000, 0, toDb (q707d), 0.001 },
        ResponseCase { "HighPassBelow", FilterSection::highPass, 44100, 1000, 0, q707, 1, 250, 0, highPassDb (250, 1000, q707d, 44100), 0.001 },
        ResponseCase { "HissHighPassAt60Hz", FilterSection::highPass, 48000, 60, 0, q707, 1, 60, 0, -3.01, 0.005 },
        ResponseCase { "BandPassAtF0", FilterSection::bandPass, 44100, 666, 0, q707, 1, 666, 0, 0.0, 0.001 },
        ResponseCase { "BandPassOffCentre", FilterSection::bandPass, 44100, 2530, 0, q707, 1, 600, 0, bandPassDb (600, 2530, q707d, 44100), 0.001 },
        ResponseCase { "PeakGainAtF0", FilterSection::peak, 44100, 1000, 0, 1.0f, 4.0f, 1000, 0, toDb (4.0), 0.001 },
        ResponseCase { "PeakCutAtF0", FilterSection::peak, 44100, 1000, 0, 2.0f, 0.25f, 1000, 0, toDb (0.25), 0.001 },
        ResponseCase { "DriftPeakLiftsAHair", FilterSection::peak, 44100, 800, 0, q707, 1.0035f, 800, 0, toDb (1.0035), 0.0005 },
        ResponseCase { "LowShelfHalfwayAtF0", FilterSection::lowShelf, 44100, 9000, 0, q707, std::pow (10.0f, 0.2315f), 9000, 0, 2.315, 0.001 },
        ResponseCase { "LowShelfFullBelow", FilterSection::lowShelf, 44100, 9000, 0, q707, std::pow (10.0f, 0.2315f), 40, 0, 4.63, 0.01 },
        ResponseCase { "HighShelfHalfwayAtF0", FilterSection::highShelf, 44100, 700, 0, q707, 2.0f, 700, 0, toDb (std::sqrt (2.0)), 0.001 },
        ResponseCase { "HighShelfFullAbove", FilterSection::highShelf, 44100, 700, 0, q707, 2.0f, 18000, 0, toDb (2.0), 0.01 },
        ResponseCase { "PeakWithUnityGainIsFlat", FilterSection::peak, 44100, 800, 0, q707, 1.0f, 800, 0, 0.0, 1e-6 },
        ResponseCase { "LowShelfWithUnityGainIsFlat", FilterSection::lowShelf, 44100, 9000, 0, q707, 1.0f, 200, 0, 0.0, 1e-6 },
        ResponseCase { "HighShelfWithUnityGainIsFlat", FilterSection::highShelf, 44100, 700, 0, q707, 1.0f, 5000, 0, 0.0, 1e-6 },
        ResponseCase { "Ultrasonic88k2AtF0", FilterSection::lowPass, 88200, 31100, 0, q707, 1, 31100, 0, toDb (q707d), 0.001 },
        ResponseCase { "Ultrasonic96kAtF0", FilterSection::lowPass, 96000, 31100, 0, q707, 1, 31100, 0, toDb (q707d), 0.001 },
        ResponseCase { "Ultrasonic192kAtF0", FilterSection::lowPass, 192000, 31100, 0, q707, 1, 31100, 0, toDb (q707d), 0.001 },
        ResponseCase { "Ultrasonic88k2At20k", FilterSection::lowPass, 88200, 31100, 0, q707, 1, 20000, 0, -0.148, 0.002 },
        ResponseCase { "Ultrasonic96kAt20k", FilterSection::lowPass, 96000, 31100, 0, q707, 1, 20000, 0, lowPassDb (20000, 31100, q707d, 96000), 0.001 },
        ResponseCase { "Ultrasonic192kAt20k", FilterSection::lowPass, 192000, 31100, 0, q707, 1, 20000, 0, lowPassDb (20000, 31100, q707d, 192000), 0.001 },
        ResponseCase { "FrequencyLimitedBelowNyquist", FilterSection::lowPass, 44100, 30000, 0, q707, 1, limit44k, 0, toDb (q707d), 0.001 },
        ResponseCase { "FrequencyLimitShapesTheSlope", FilterSection::lowPass, 44100, 30000, 0, q707, 1, 15000, 0, lowPassDb (15000, limit44k, q707d, 44100), 0.001 },
        ResponseCase { "NonPositiveFrequencyIs5Hz", FilterSection::highPass, 44100, 0, 0, q707, 1, 5, 0, toDb (q707d), 0.002 },
        ResponseCase { "SecondChannelTakesItsOwnFrequency", FilterSection::lowPass, 44100, 1000, 4000, q707, 1, 4000, 1, toDb (q707d), 0.001 },
        ResponseCase { "SecondChannelFallsBackToTheFirst", FilterSection::lowPass, 44100, 1000, 0, q707, 1, 1000, 1, toDb (q707d), 0.001 }),
        [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

    //==============================================================================
    TEST (FilterGlide, StartsAsPassThroughAndGlidesIntoTheResponse)
    {
        FilterSection section (FilterSection::lowPass);
        section.setFrequency (1000.0f);
        section.prepare (stereoSpec (44100));

        std::mt19937 rng (7);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);
        juce::AudioBuffer<double> buffer (1, 1);
        buffer.setSample (0, 0, 0.5);
        section.process (buffer);

        // One glide step (k = 0.001) away from pass-through.
        EXPECT_NEAR (buffer.getSample (0, 0), 0.5, 0.5 * 0.0011);

        const auto& filter = section.filters[0];
        const auto start = 1.0;   // b0 of pass-through
        const auto target = filter.getTarget (0);
        ASSERT_LT (target, 0.1);

        buffer.setSize (1, 999);

        for (int i = 0; i < 999; ++i)
            buffer.setSample (0, i, noise (rng));

        section.process (buffer);
        const auto k = static_cast<double> (0.001f);
        const auto closed = (filter.getSmoothedValue (0) - start) / (target - start);
        EXPECT_NEAR (closed, 1.0 - std::pow (1.0 - k, 1000.0), 1e-9);
        EXPECT_NEAR (closed, 0.632, 0.001);

        buffer.setSize (1, 20000);
        buffer.clear();
        section.process (buffer);

        // Snapped onto the targets exactly.
        for (size_t slot : { 0u, 1u, 2u })
            EXPECT_EQ (filter.getSmoothedValue (slot), filter.getTarget (slot));

        for (size_t slot : { 4u, 5u })
            EXPECT_EQ (filter.getSmoothedValue (slot), filter.getTarget (slot - 1));
    }

    // Largest second difference of a block: a step or kink in the output shows up here.
    double largestCurvature (const std::vector<double>& y, size_t from, size_t to)
    {
        double largest = 0.0;

        for (size_t i = from + 2; i < to; ++i)
            largest = std::max (largest, std::abs (y[i] - 2.0 * y[i - 1] + y[i - 2]));

        return largest;
    }

    TEST (FilterGlide, AJumpInSettingsGivesNoClick)
    {
        // A 1 kHz tone through a 200 Hz high shelf whose gain jumps from 0 dB to -20 dB. The same jump
        // applied to the coefficients at once (a plain biquad) steps the output; the glide must stay as
        // smooth as the tone itself.
        const double rate = 44100;
        const int before = 30000, after = 8000, total = before + after;
        const auto input = sine (1000.0, rate, total);
        using Builder = juce::dsp::IIR::ArrayCoefficients<double>;

        FilterSection section (FilterSection::highShelf);
        section.prepare ({ rate, 512, 1 });
        section.setFrequency (200.0f);
        section.setGain (1.0f);

        juce::dsp::IIR::Filter<double> abrupt (new juce::dsp::IIR::Coefficients<double> (Builder::makeHighShelf (rate, 200.0, q707d, 1.0)));
        abrupt.reset();

        std::vector<double> glided (static_cast<size_t> (total)), switched (static_cast<size_t> (total));
        juce::AudioBuffer<double> buffer (1, 512);

        for (int start = 0; start < total; start += 512)
        {
            if (start >= before && start < before + 512)
            {
                section.setGain (0.1f);
                *abrupt.coefficients = juce::dsp::IIR::Coefficients<double> (Builder::makeHighShelf (rate, 200.0, q707d, static_cast<double> (0.1f)));
            }

            const int n = std::min (512, total - start);
            buffer.setSize (1, n, false, false, true);
            buffer.copyFrom (0, 0, input.data() + start, n);
            section.process (buffer);

            for (int i = 0; i < n; ++i)
            {
                glided[static_cast<size_t> (start + i)] = buffer.getSample (0, i);
                switched[static_cast<size_t> (start + i)] = abrupt.processSample (input[static_cast<size_t> (start + i)]);
            }
        }

        const auto switchAt = static_cast<size_t> ((before / 512 + (before % 512 != 0 ? 1 : 0)) * 512);
        const auto toneCurvature = largestCurvature (glided, switchAt - 2000, switchAt);   // the steady tone
        ASSERT_GT (toneCurvature, 0.0);
        EXPECT_LE (largestCurvature (glided, switchAt - 2, static_cast<size_t> (total)), 1.01 * toneCurvature);
        EXPECT_GT (largestCurvature (switched, switchAt - 2, static_cast<size_t> (total)), 5.0 * toneCurvature);    // the measure sees clicks
    }

    TEST (FilterGlide, RandomRetargetingNeverRunsAway)
    {
        std::mt19937 rng (20240521);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);
        std::uniform_real_distribution<float> logFrequency (std::log (5.0f), std::log (40000.0f));
        std::uniform_real_distribution<float> logQ (std::log (0.05f), std::log (20.0f));
        std::uniform_real_distribution<float> logGain (std::log (0.01f), std::log (100.0f));
        const int types[] = { FilterSection::lowPass, FilterSection::highPass, FilterSection::peak,
                              FilterSection::bandPass, FilterSection::lowShelf, FilterSection::highShelf };

        for (const auto type : types)
        {
            FilterSection section (type);
            section.prepare (stereoSpec (44100));
            juce::AudioBuffer<double> buffer (2, 64);
            double largest = 0.0;

            for (int block = 0; block < 2000; ++block)
            {
                if (block % 3 == 0)
                {
                    section.setFrequency (std::exp (logFrequency (rng)), std::exp (logFrequency (rng)));
                    section.setQ (std::exp (logQ (rng)), std::exp (logQ (rng)));
                    section.setGain (std::exp (logGain (rng)), std::exp (logGain (rng)));
                }

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 64; ++i)
                        buffer.setSample (c, i, noise (rng));

                section.process (buffer);

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 64; ++i)
                    {
                        const auto y = buffer.getSample (c, i);
                        ASSERT_TRUE (std::isfinite (y)) << "type " << type << " block " << block;
                        largest = std::max (largest, std::abs (y));
                    }
            }

            // Gain of at most 100 (40 dB) on noise, and resonance of Q 20: bounded far below this.
            EXPECT_LT (largest, 1.0e4) << "type " << type;
        }
    }

    //==============================================================================
    struct DegenerateCase
    {
        const char* name;
        int type;
        float frequency, q, gain;
    };

    std::ostream& operator<< (std::ostream& os, const DegenerateCase& c) { return os << c.name; }

    class FilterDegenerateSettings : public ::testing::TestWithParam<DegenerateCase> {};

    TEST_P (FilterDegenerateSettings, NeverTurnFiniteInputIntoNaNOrGrowth)
    {
        const auto& c = GetParam();
        FilterSection section (c.type);
        section.prepare (stereoSpec (44100));
        section.frequency[0] = c.frequency;
        section.frequency[1] = c.frequency;
        section.q[0] = c.q;
        section.q[1] = c.q;
        section.gain[0] = c.gain;
        section.gain[1] = c.gain;
        section.updateCoefficients();

        std::mt19937 rng (3);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);
        juce::AudioBuffer<double> buffer (2, 512);
        double lastBlockPeak = 0.0;

        for (int block = 0; block < 400; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, block < 100 ? noise (rng) : 0.0);

            section.process (buffer);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << block;

            lastBlockPeak = std::max (buffer.getMagnitude (0, 0, 512), buffer.getMagnitude (1, 0, 512));
        }

        EXPECT_LT (lastBlockPeak, 1.0e-3);   // a stable section has rung out after 150000 silent samples
    }

    INSTANTIATE_TEST_SUITE_P (Settings, FilterDegenerateSettings, ::testing::Values (
        DegenerateCase { "PeakWithGainZero", FilterSection::peak, 1000, 0.707f, 0.0f },
        DegenerateCase { "PeakWithNegativeGain", FilterSection::peak, 1000, 0.707f, -2.0f },
        DegenerateCase { "LowShelfWithGainZero", FilterSection::lowShelf, 200, 0.707f, 0.0f },
        DegenerateCase { "HighShelfWithGainZero", FilterSection::highShelf, 200, 0.707f, 0.0f },
        DegenerateCase { "LowPassWithQZero", FilterSection::lowPass, 1000, 0.0f, 1.0f },
        DegenerateCase { "BandPassWithNegativeQ", FilterSection::bandPass, 1000, -1.0f, 1.0f },
        DegenerateCase { "LowPassWrittenWithFrequencyZero", FilterSection::lowPass, 0, 0.707f, 1.0f },
        DegenerateCase { "HighPassWrittenWithNegativeFrequency", FilterSection::highPass, -50, 0.707f, 1.0f },
        DegenerateCase { "PeakAtTheTopOfTheBand", FilterSection::peak, 1.0e9f, 0.707f, 8.0f }),
        [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

    //==============================================================================
    TEST (FilterChannels, MonoBufferUsesChannelZeroAndAThirdChannelIsUntouched)
    {
        FilterSection section (FilterSection::lowPass);
        section.setFrequency (500.0f);
        section.prepare (stereoSpec (44100));

        const auto tone = sine (5000.0, 44100, 512);
        juce::AudioBuffer<double> mono (1, 512);
        mono.copyFrom (0, 0, tone.data(), 512);
        section.process (mono);
        EXPECT_GT (std::abs (mono.getSample (0, 511) - tone[511]), 1e-3);

        juce::AudioBuffer<double> three (3, 512);

        for (int c = 0; c < 3; ++c)
            three.copyFrom (c, 0, tone.data(), 512);

        section.process (three);

        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (three.getSample (2, i), tone[static_cast<size_t> (i)]);

        EXPECT_GT (std::abs (three.getSample (1, 511) - tone[511]), 1e-3);
    }

    TEST (FilterChannels, EmptyBlocksAreLeftAlone)
    {
        FilterSection section (FilterSection::lowPass);
        section.prepare (stereoSpec (44100));
        juce::AudioBuffer<double> buffer (2, 16);
        buffer.clear();
        section.process (juce::dsp::AudioBlock<double> (buffer).getSubBlock (0, 0));
        juce::AudioBuffer<double> none (2, 0);
        section.process (none);
        EXPECT_EQ (section.filters[0].getSmoothedValue (0), 1.0);   // no glide step taken
    }

    TEST (FilterChannels, BypassedLeavesTheBufferAlone)
    {
        FilterSection section (FilterSection::highPass);
        section.setFrequency (5000.0f);
        section.prepare (stereoSpec (44100));
        section.bypassed = true;

        const auto tone = sine (100.0, 44100, 512);
        juce::AudioBuffer<double> buffer (2, 512);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, tone.data(), 512);

        section.process (buffer);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (c, i), tone[static_cast<size_t> (i)]);
    }

    TEST (FilterDenormals, SilenceAfterABurstLeavesExactZeros)
    {
        FilterSection section (FilterSection::lowPass);
        section.setFrequency (200.0f);
        section.prepare (stereoSpec (44100));

        juce::AudioBuffer<double> buffer (2, 512);
        std::mt19937 rng (11);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);

        for (int block = 0; block < 100; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, noise (rng));

            section.process (buffer);
        }

        for (int block = 0; block < 200; ++block)
        {
            buffer.clear();
            section.process (buffer);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_NE (std::fpclassify (buffer.getSample (c, i)), FP_SUBNORMAL);
        }

        for (const auto& filter : section.filters)
            for (size_t s = 0; s < filter.getOrder(); ++s)
                EXPECT_EQ (filter.getState (s), 0.0);

        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0);
    }

    TEST (FilterThreads, SettingsChangedOnAnotherThreadReachTheFilterWhole)
    {
        FilterSection section (FilterSection::peak);
        section.prepare (stereoSpec (44100));
        std::atomic<bool> done { false };

        std::thread writer ([&]
        {
            std::mt19937 rng (5);
            std::uniform_real_distribution<float> frequency (20.0f, 20000.0f), gain (0.1f, 10.0f);

            while (! done.load())
            {
                section.setFrequency (frequency (rng), frequency (rng));
                section.gain[0] = gain (rng);
                section.gain[1] = gain (rng);
                section.updateCoefficients();
            }
        });

        juce::AudioBuffer<double> buffer (2, 64);
        std::mt19937 rng (9);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);
        bool allFinite = true;

        for (int block = 0; block < 3000 && allFinite; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    buffer.setSample (c, i, noise (rng));

            section.process (buffer);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    allFinite = allFinite && std::isfinite (buffer.getSample (c, i)) && std::abs (buffer.getSample (c, i)) < 1.0e3;
        }

        done = true;
        writer.join();
        EXPECT_TRUE (allFinite);
    }

    TEST (FilterDesign, UnityGainPeaksAndShelvesPassTheInputBitForBit)
    {
        // With gain factor 1 the numerator equals the denominator, and both glide alike from pass-through.
        for (const int type : { FilterSection::peak, FilterSection::lowShelf, FilterSection::highShelf })
        {
            FilterSection section (type);
            section.prepare (stereoSpec (44100));
            section.setFrequency (6012.7f);
            section.setQ (10.0f);
            section.setGain (1.0f);

            std::mt19937 rng (static_cast<unsigned> (type));
            std::uniform_real_distribution<double> noise (-1.0, 1.0);
            juce::AudioBuffer<double> buffer (2, 512), original (2, 512);

            for (int block = 0; block < 40; ++block)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        original.setSample (c, i, noise (rng));

                buffer.makeCopyOf (original, true);
                section.process (buffer);

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i)) << "type " << type << " block " << block;
            }
        }
    }

    TEST (FilterDesign, OtherTypesKeepTheCoefficientsTheyHave)
    {
        FilterSection section (2);
        section.setFrequency (1000.0f);
        section.prepare (stereoSpec (44100));
        const auto tone = sine (3000.0, 44100, 512);
        juce::AudioBuffer<double> buffer (2, 512);

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, tone.data(), 512);

        section.process (buffer);

        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (0, i), tone[static_cast<size_t> (i)]);

        EXPECT_FALSE (FilterSection::design (2, 44100, 1000, 0.707f, 1).has_value());
    }

    //==============================================================================
    struct SmootherCase
    {
        double requested;
        double expectedFactor;
    };

    class MSmootherFactor : public ::testing::TestWithParam<SmootherCase> {};

    TEST_P (MSmootherFactor, IsClampedAndPassedThroughFloat)
    {
        MSmoother smoother;
        smoother.setFactor (GetParam().requested);
        smoother.prepare ({ 48000, 64, 2 });
        EXPECT_EQ (smoother.getFactor(), GetParam().expectedFactor);
    }

    INSTANTIATE_TEST_SUITE_P (Factors, MSmootherFactor, ::testing::Values (
        SmootherCase { 0.001, static_cast<double> (0.001f) },
        SmootherCase { 0.25, 0.25 },
        SmootherCase { 5.0, static_cast<double> (0.9f) },
        SmootherCase { 1.0e-9, static_cast<double> (1.0e-6f) },
        SmootherCase { 0.0, static_cast<double> (0.001f) },     // not above 0: the previous factor stays
        SmootherCase { -1.0, static_cast<double> (0.001f) }));

    TEST (MSmootherGlide, ClosesItsDistanceGeometricallyAndSnaps)
    {
        MSmoother smoother;
        smoother.prepare ({ 44100, 256, 1 });
        smoother.setValue (0.0);
        const auto k = static_cast<double> (0.001f);
        int steps = 0;

        while (smoother.getValue() != 1.0 && steps < 100000)
        {
            smoother.next (1.0);
            ++steps;

            if (steps == 1000)
            {
                EXPECT_NEAR (smoother.getValue(), 0.632, 0.001);
            }
        }

        // Snaps on the first step that ends within 1e-6 of the target.
        EXPECT_EQ (steps, static_cast<int> (std::ceil (std::log (static_cast<double> (1.0e-6f)) / std::log (1.0 - k))));
    }
}

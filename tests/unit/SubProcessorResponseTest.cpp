// Steady-state behaviour of one compressor stage, against values worked out here from the stage's
// formulas: gain reduction against level, the stereo link, and the transformer equaliser's response.
#include <gtest/gtest.h>

#include "support/StageSupport.h"

#include <cmath>
#include <array>
#include <complex>
#include <string>

namespace
{
    using namespace SignalTools;
    using StageSupport::Settings;
    using StageSupport::Stage;

    constexpr double rate = 48000.0;
    constexpr double pi = juce::MathConstants<double>::pi;

    // The key chain at hz (high-pass out): key + band-pass 666 Hz + band-pass 2530 Hz, then the flat
    // 700 Hz shelf, the 45 Hz high shelf (+0.03 dB), the 9 kHz low shelf (+4.63 dB) and the 45 Hz peak.
    std::complex<double> keyChainResponse (double hz)
    {
        using Builder = juce::dsp::IIR::ArrayCoefficients<double>;
        const double q = 0.707f;

        auto h = 1.0 + biquadResponse (Builder::makeBandPass (rate, 666.0, q), hz, rate)
                     + biquadResponse (Builder::makeBandPass (rate, 2530.0, q), hz, rate);
        h *= biquadResponse (Builder::makeHighShelf (rate, 700.0, q, 1.0), hz, rate);
        h *= biquadResponse (Builder::makeHighShelf (rate, 45.0, q, (double) std::pow (10.0f, 0.0015f)), hz, rate);
        h *= biquadResponse (Builder::makeLowShelf (rate, 9000.0, q, (double) std::pow (10.0f, 0.2315f)), hz, rate);
        h *= biquadResponse (Builder::makePeakFilter (rate, 45.0, q, (double) std::pow (10.0f, 0.002f)), hz, rate);
        return h;
    }

    // The transformer equaliser: a bell band (18 Hz, Q 1.41, gain l in [1.377, 1.377 x 1.016)) then a
    // high-pass band (22.99 Hz, Q 0.575, gain l in [1, 1.001)), each a state-variable band whose response
    // is its analogue prototype at s = j tan (pi f / rate) / tan (pi f0 / rate).
    std::complex<double> transformerResponse (double hz, double bellGain, double highPassGain)
    {
        auto s = [hz] (double f0) { return std::complex<double> (0.0, std::tan (pi * hz / rate) / std::tan (pi * f0 / rate)); };

        const double bellQ = 1.41f, highPassQ = 0.575f;
        const auto sb = s (18.0), sh = s ((double) 22.99f);
        const auto bell = 1.0 + bellGain * (sb / bellQ) / (sb * sb + sb / bellQ + 1.0);
        const auto highPass = highPassGain * (sh * sh) / (sh * sh + sh / highPassQ + 1.0);
        return bell * highPass;
    }

    struct Detector
    {
        double thresholdDb, ratio, attackMs, releaseMs, timeFactor = 100.0;
    };

    struct Range
    {
        double lowest = 1.0e9, highest = -1.0e9;
        void take (double v) { lowest = juce::jmin (lowest, v); highest = juce::jmax (highest, v); }
        bool holds (double v, double margin) const { return v >= lowest - margin && v <= highest + margin; }
    };

    // One channel of a steady sine: the main signal as it reaches the gain (after the transformer
    // equaliser) and the key as it reaches the detector (after the key chain and the link).
    struct ChannelSignal
    {
        std::complex<double> main;   // amplitude and phase
        std::complex<double> key;
    };

    struct Expectation
    {
        std::array<double, 2> outputReductionDb {};   // fundamental of the output against the input amplitude
        std::array<Range, 2> blockReduction;          // the blocks' mean reductions over the last second
        Range combinedReduction;
    };

    constexpr int totalSamples = (int) (2 * rate);
    constexpr int blockSize = 512;

    // The peak detector and hard-knee curve run over the key, their gain applied to the main signal,
    // block by block as the stage runs them.
    Expectation expect (const std::array<ChannelSignal, 2>& signals, int numChannels, double hz, double inputAmplitude, const Detector& d)
    {
        const double expFactor = -2.0 * pi * d.timeFactor / rate;
        const double attack = std::exp (expFactor / d.attackMs), release = std::exp (expFactor / d.releaseMs);
        const int measureLength = wholePeriods (hz, rate, (int) (0.5 * rate));
        const int measureStart = totalSamples - measureLength;

        Expectation e;
        std::array<double, 2> level {}, blockSum {};
        std::array<std::complex<double>, 2> fundamental {};

        for (int n = 0; n < totalSamples; ++n)
        {
            const double phase = 2.0 * pi * hz * n / rate;

            for (int c = 0; c < numChannels; ++c)
            {
                const double v = std::abs (std::abs (signals[(size_t) c].key) * std::sin (phase + std::arg (signals[(size_t) c].key)));
                auto& s = level[(size_t) c];
                s = (s - v) * (v > s ? attack : release) + v;

                const double levelDb = s > 0.0 ? juce::jmax (-100.0, decibels (s)) : -100.0;
                const double over = levelDb - d.thresholdDb;
                const double gainDb = juce::jmax (-50.0, over > 0.0 ? over * (1.0 / d.ratio - 1.0) : 0.0);
                blockSum[(size_t) c] += gainDb;

                const auto& m = signals[(size_t) c].main;
                const double y = gainFromDecibels (gainDb) * std::abs (m) * std::sin (phase + std::arg (m));

                if (n >= measureStart)
                    fundamental[(size_t) c] += y * std::polar (1.0, -phase);
            }

            if ((n + 1) % blockSize == 0)
            {
                if (n >= totalSamples - (int) rate)
                {
                    for (int c = 0; c < numChannels; ++c)
                        e.blockReduction[(size_t) c].take (-blockSum[(size_t) c] / blockSize);

                    e.combinedReduction.take (numChannels == 2 ? -(blockSum[0] + blockSum[1]) / (2.0 * blockSize)
                                                               : -blockSum[0] / blockSize);
                }

                blockSum = {};
            }
        }

        for (int c = 0; c < numChannels; ++c)
            e.outputReductionDb[(size_t) c] = -decibels (2.0 * std::abs (fundamental[(size_t) c]) / measureLength / inputAmplitude);

        return e;
    }

    double measuredReductionDb (const juce::AudioBuffer<double>& output, int channel, double hz, double inputAmplitude)
    {
        const int length = wholePeriods (hz, rate, (int) (0.5 * rate));
        return -decibels (amplitudeAt (output, channel, hz, rate, output.getNumSamples() - length, length) / inputAmplitude);
    }

    // Runs a stage on a steady sine on channel 0 (and channel 1 unless leftOnly), keyed by a copy of its
    // input; returns the output from the sine's start. Whole blocks of silence come first, so the filters
    // have glided into their responses before the sine starts.
    constexpr int leadInSamples = 47 * blockSize;

    juce::AudioBuffer<double> runSine (Stage& stage, double hz, double amplitude, int channels, bool leftOnly)
    {
        juce::AudioBuffer<double> leadIn (channels, leadInSamples);
        leadIn.clear();
        stage.runSelfKeyed (leadIn, blockSize);

        auto buffer = sine (hz, amplitude, rate, totalSamples, channels);

        if (leftOnly && channels > 1)
            buffer.clear (1, 0, buffer.getNumSamples());

        stage.runSelfKeyed (buffer, blockSize);
        return buffer;
    }

    // What the stage's own random draws gave: the transformer bands' gains and the drifted ratio.
    std::complex<double> transformerOf (Stage& stage, double hz)
    {
        return transformerResponse (hz, stage->txBell.getJitteredGain(), stage->txHighPass.getJitteredGain());
    }

    Detector drifted (Detector d, Stage& stage)
    {
        EXPECT_GE (stage->core.ratio.load(), (double) (float) d.ratio * 0.999999);
        EXPECT_LT (stage->core.ratio.load(), d.ratio * 1.001);
        d.ratio = stage->core.ratio.load();
        return d;
    }

    void expectMeters (Stage& stage, const Expectation& e, int numChannels)
    {
        EXPECT_TRUE (e.blockReduction[0].holds (stage->grLeft.getCurrentValue(), 0.005))
            << stage->grLeft.getCurrentValue() << " not in " << e.blockReduction[0].lowest << " ... " << e.blockReduction[0].highest;

        if (numChannels == 2)
            EXPECT_TRUE (e.blockReduction[1].holds (stage->grRight.getCurrentValue(), 0.005))
                << stage->grRight.getCurrentValue() << " not in " << e.blockReduction[1].lowest << " ... " << e.blockReduction[1].highest;
        else
            EXPECT_EQ (stage->grRight.getCurrentValue(), 0.0);

        EXPECT_TRUE (e.combinedReduction.holds (stage->grCombined.getCurrentValue(), 0.005))
            << stage->grCombined.getCurrentValue() << " not in " << e.combinedReduction.lowest << " ... " << e.combinedReduction.highest;
    }

    //==============================================================================
    struct LevelCase
    {
        const char* name;
        double hz;
        double levelDb;
        Settings settings;
        Detector detector;
        double firstEstimate;    // the rough figure of the reduction this case is known by
    };

    Settings withRatio (float ratioFeel, float ratioIndex, float psi = 0.0f)
    {
        Settings s;
        s.ratioFeel = ratioFeel;
        s.ratio = ratioIndex;
        s.psi = psi;
        return s;
    }

    // The chain's defaults: threshold -10 dB, ratio 4.854099 (step 2 with RatioFeel on), knee 0,
    // attack 6.85408 ms, release 12.9442 ms, time factor 100 (PSI 0).
    const Detector defaults { -10.0, 4.854099, 6.85408, 12.9442 };

    class StageReduction : public ::testing::TestWithParam<LevelCase> {};

    TEST_P (StageReduction, SteadySineReductionFollowsTheCurveOfTheKeyLevel)
    {
        const auto& c = GetParam();
        Stage stage (rate, 2, c.settings);
        const double amplitude = gainFromDecibels (c.levelDb);
        const auto output = runSine (stage, c.hz, amplitude, 2, false);

        const ChannelSignal signal { amplitude * transformerOf (stage, c.hz), amplitude * keyChainResponse (c.hz) };
        const auto e = expect ({ signal, signal }, 2, c.hz, amplitude, drifted (c.detector, stage));

        EXPECT_NEAR (e.blockReduction[0].highest, c.firstEstimate, 0.25) << "worked-out value far from its estimate";

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (measuredReductionDb (output, ch, c.hz, amplitude), e.outputReductionDb[(size_t) ch], 0.01) << "channel " << ch;

        expectMeters (stage, e, 2);
    }

    INSTANTIATE_TEST_SUITE_P (Levels, StageReduction, ::testing::Values (
        LevelCase { "Minus30dBFS", 1000.0, -30.0, {}, defaults, 0.0 },
        LevelCase { "Minus20dBFS", 1000.0, -20.0, {}, defaults, 0.0 },
        LevelCase { "Minus10dBFS", 1000.0, -10.0, {}, defaults, 6.3 },
        LevelCase { "Minus5dBFS", 1000.0, -5.0, {}, defaults, 10.3 },
        LevelCase { "ZeroDBFS", 1000.0, 0.0, {}, defaults, 14.3 },
        // The key chain lifts 100 Hz far less than the mid band.
        LevelCase { "Minus10dBFSAt100Hz", 100.0, -10.0, {}, defaults, 2.0 },
        LevelCase { "RatioFeelOffStep2", 1000.0, -10.0, withRatio (0.0f, 2.0f), { -10.0, 4.23606, 6.85408, 12.9442 }, 6.0 },
        LevelCase { "RatioFeelOnStep0", 1000.0, -10.0, withRatio (1.0f, 0.0f), { -10.0, 2.157377, 6.85408, 12.9442 }, 4.28 },
        // PSI 10 lengthens every time by 1.7 x 900 / 100: time factor 253.
        LevelCase { "Psi10", 1000.0, -10.0, withRatio (1.0f, 2.0f, 10.0f), { -10.0, 4.854099, 6.85408, 12.9442, 253.0 }, 6.3 }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    struct LinkCase
    {
        const char* name;
        float link;
        bool linkStageOn;
        int channels;
        double blend;        // k as the blend applies it
    };

    class StageLink : public ::testing::TestWithParam<LinkCase> {};

    // A left-only sine: the blend moves each key channel towards the mean, L' = L (1 - k/2), R' = L k / 2.
    TEST_P (StageLink, BlendsTheKeyTowardsTheMeanOfBothChannels)
    {
        const auto& c = GetParam();
        Settings settings;
        settings.link = c.link;
        Stage stage (rate, c.channels, settings);
        stage->linkStageOn = c.linkStageOn ? 1 : 0;

        const double hz = 1000.0, amplitude = gainFromDecibels (-10.0);
        const auto output = runSine (stage, hz, amplitude, c.channels, true);

        const auto key = amplitude * keyChainResponse (hz);
        const ChannelSignal left { amplitude * transformerOf (stage, hz), key * (1.0 - c.blend / 2.0) };
        const ChannelSignal right { 0.0, key * c.blend / 2.0 };
        const auto e = expect ({ left, right }, c.channels, hz, amplitude, drifted (defaults, stage));

        EXPECT_NEAR (measuredReductionDb (output, 0, hz, amplitude), e.outputReductionDb[0], 0.01);
        expectMeters (stage, e, c.channels);
    }

    INSTANTIATE_TEST_SUITE_P (Blends, StageLink, ::testing::Values (
        LinkCase { "Unlinked", 0.0f, true, 2, 0.0 },
        LinkCase { "Half", 50.0f, true, 2, 0.5 },
        LinkCase { "SteppedFull", 97.0f, true, 2, 0.97 },
        LinkCase { "StageAuditionedOff", 97.0f, false, 2, 0.0 },
        LinkCase { "MonoHasNoLink", 97.0f, true, 1, 0.0 }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    TEST (StageLink, WorkedOutFiguresForALeftOnlySine)
    {
        // -10 dBFS at 1 kHz: 6.33 dB on the left unlinked, 1.75 dB with the stepped full link (k 0.97).
        const double amplitude = gainFromDecibels (-10.0);
        const auto key = amplitude * keyChainResponse (1000.0);
        const auto unlinked = expect ({ ChannelSignal { amplitude, key }, ChannelSignal { 0.0, 0.0 } }, 2, 1000.0, amplitude, defaults);
        const auto linked = expect ({ ChannelSignal { amplitude, key * (1.0 - 0.97 / 2.0) }, ChannelSignal { 0.0, key * 0.97 / 2.0 } },
                                    2, 1000.0, amplitude, defaults);
        EXPECT_NEAR (unlinked.outputReductionDb[0], 6.33, 0.02);
        EXPECT_NEAR (linked.outputReductionDb[0], 1.75, 0.02);
        EXPECT_EQ (unlinked.blockReduction[1].highest, 0.0);
        EXPECT_GT (linked.blockReduction[1].lowest, 1.0);
    }

    //==============================================================================
    struct TransformerCase { double hz; double estimateDb; double estimateTolerance; };

    class TransformerResponse : public ::testing::TestWithParam<TransformerCase> {};

    TEST_P (TransformerResponse, LiesWithinItsJitterBoundsRelativeToSubSwitchOn)
    {
        const auto& c = GetParam();
        const double lowest = decibels (std::abs (transformerResponse (c.hz, 1.377, 1.0)));
        const double highest = decibels (std::abs (transformerResponse (c.hz, 1.377 * 1.016, 1.001)));
        EXPECT_NEAR ((lowest + highest) / 2.0, c.estimateDb, c.estimateTolerance) << "worked-out value far from its estimate";

        // A silent key leaves the compressor out; "Soul" is off.
        Settings on, off;
        on.sub = 0.0f;
        off.sub = 1.0f;
        Stage withEqualiser (rate, 2, on), without (rate, 2, off);

        EXPECT_GE (withEqualiser->txBell.getJitteredGain(), 1.377);
        EXPECT_LT (withEqualiser->txBell.getJitteredGain(), 1.377 * 1.016);
        EXPECT_GE (withEqualiser->txHighPass.getJitteredGain(), 1.0);
        EXPECT_LT (withEqualiser->txHighPass.getJitteredGain(), 1.001);

        const int total = (int) (1.5 * rate);
        auto a = sine (c.hz, 0.25, rate, total), b = a;
        juce::AudioBuffer<double> silentKey (2, total);
        silentKey.clear();
        withEqualiser.run (a, silentKey);
        without.run (b, silentKey);

        const int length = wholePeriods (c.hz, rate, (int) rate);
        for (int ch = 0; ch < 2; ++ch)
        {
            const double measured = decibels (amplitudeAt (a, ch, c.hz, rate, total - length, length)
                                            / amplitudeAt (b, ch, c.hz, rate, total - length, length));
            EXPECT_GE (measured, lowest - 0.005) << "channel " << ch;
            EXPECT_LE (measured, highest + 0.005) << "channel " << ch;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Frequencies, TransformerResponse, ::testing::Values (
        TransformerCase { 10.0, -12.0, 0.2 },
        TransformerCase { 15.0, -2.8, 0.2 },
        TransformerCase { 18.0, 0.3, 0.2 },
        TransformerCase { 25.0, 1.3, 0.1 },
        TransformerCase { 30.0, 1.0, 0.1 },
        TransformerCase { 50.0, 0.37, 0.05 },
        TransformerCase { 100.0, 0.1, 0.05 },
        TransformerCase { 1000.0, 0.0, 0.01 }),
        [] (const auto& testInfo) { return std::to_string ((int) testInfo.param.hz) + "Hz"; });
}

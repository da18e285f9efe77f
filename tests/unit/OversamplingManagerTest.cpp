/*
 * Runs the oversampling manager along its own 2x FIR path (mode 0) and JUCE's oversamplers (modes
 * 1 and 2), and compares factor, latency, delay, gain and stream output with tabulated or
 * separately computed figures. process hands a block at the path's rate to a callback and writes
 * the result back in place, while the delay lines hold dry signals back by the reported latency.
 * Filters and delay lines carry state from call to call, so streams that are compared run through
 * managers of their own. Later tests change settings during use, also from a second thread, and
 * try the FIR and the resampler alone.
 */
#include <gtest/gtest.h>

#include "engine/OversamplingManager.h"

#include <atomic>
#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

namespace
{
    using Block = juce::dsp::AudioBlock<double>;

    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // Mode and flag go in before prepare, so the manager is prepared with its final settings. The
    // caller owns the result and starts with no signal history.
    std::unique_ptr<OversamplingManager> makeManager (int enabled, int mode, double rate,
                                                      int maximumBlock = 512, int channels = 2)
    {
        auto manager = std::make_unique<OversamplingManager>();
        manager->setMode (mode);
        manager->setEnabled (enabled);
        manager->prepare ({ rate, (juce::uint32) maximumBlock, (juce::uint32) channels });
        return manager;
    }

    // A shaper without memory: each output depends on one input sample, so cutting the stream into
    // other blocks cannot change it. tanh (0) is 0, which keeps silence exact, and the result
    // stays within -1 to 1 however loud the input is.
    void shape (Block& block)
    {
        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
            for (size_t i = 0; i < block.getNumSamples(); ++i)
                block.setSample ((int) ch, (int) i, std::tanh (1.5 * block.getSample ((int) ch, (int) i)));
    }

    // Runs the buffer through the manager in blocks whose lengths cycle through the pattern.
    template <typename Function>
    void processInBlocks (OversamplingManager& manager, juce::AudioBuffer<double>& audio,
                          const std::vector<int>& pattern, Function&& f)
    {
        // The pattern needs at least one entry and a length above zero, or the loop cannot
        // advance. With { 256, 100, 1, 512 } and 2048 samples it makes two full rounds (1738
        // samples), then 256 and a last piece cut to 54.
        int start = 0;

        for (size_t p = 0; start < audio.getNumSamples(); ++p)
        {
            const auto length = std::min (pattern[p % pattern.size()], audio.getNumSamples() - start);
            // piece refers to the memory of audio instead of copying it, so process changes the
            // caller's samples directly.
            juce::AudioBuffer<double> piece (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
            manager.process (piece, f);
            start += length;
        }
    }

    juce::AudioBuffer<double> testSignal (int channels, int length, unsigned seed = 7)
    {
        // The fixed seed gives equal arguments the same signal within a run. Samples stay within
        // 0.5 + 0.3 = 0.8, and the channels differ in frequency and noise, so mixed-up channels
        // would show.
        std::mt19937 random (seed);
        std::uniform_real_distribution<double> noise (-0.3, 0.3);
        juce::AudioBuffer<double> buffer (channels, length);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, 0.5 * std::sin (0.031 * i * (ch + 1)) + noise (random));

        return buffer;
    }

    // The loops follow the size of a, so b must have at least as many channels and samples. Tests
    // that expect 0.0 from it demand samples that are equal, not just close.
    double maxDifference (const juce::AudioBuffer<double>& a, const juce::AudioBuffer<double>& b)
    {
        double worst = 0.0;

        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

        return worst;
    }

    // Least-squares amplitude of a sine of known frequency in y[start .. start + length).
    double sineAmplitude (const double* y, int start, int length, double omega)
    {
        // Sums for the two normal equations of the fit y = a sin + b cos. Fitting both parts makes
        // the amplitude independent of the phase, and the cross term sc accounts for windows that
        // do not hold a whole number of periods.
        double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;

        for (int i = start; i < start + length; ++i)
        {
            const auto s = std::sin (omega * i), c = std::cos (omega * i);
            ss += s * s; cc += c * c; sc += s * c; ys += y[i] * s; yc += y[i] * c;
        }

        // det becomes zero when sine and cosine cannot be told apart, as at omega = 0 where each s
        // is 0, so the frequency must lie between 0 and half the rate.
        const auto det = ss * cc - sc * sc;
        const auto a = (ys * cc - yc * sc) / det;
        const auto b = (yc * ss - ys * sc) / det;
        return std::hypot (a, b);
    }

    //==============================================================================
    // The own path worked out from its design: 81 Blackman-windowed sinc taps with a cut-off
    // midway between 0.43 fs and fs/2, normalised to unity at DC, one leading zero. Zero-order
    // hold followed by the FIR and decimation by 2 is a host-rate filter g[d] = t[2(40-d)] + t[2(40-d)+1].
    std::vector<double> designedTaps()
    {
        const int n = 80, m = 40;
        // The cut-off is (0.5 + 0.43) / 2 = 0.465 of the host rate, halved to 0.2325 because the
        // taps run at twice that rate. 0.43f is rounded to float first, as in the call of
        // DecimatingFir::design, or the taps would not agree to 1e-15.
        const double wc = twoPi * ((0.5 + (double) 0.43f) / 2.0) / 2.0;
        std::vector<double> h;
        double sum = 0;

        for (int k = 0; k <= n; ++k)
        {
            const double w = 7938.0 / 18608.0 - 9240.0 / 18608.0 * std::cos (twoPi * k / n)
                           + 1430.0 / 18608.0 * std::cos (2.0 * twoPi * k / n);
            // At the centre the quotient would be 0 / 0; its limit is wc, and the window there is
            // (7938 + 9240 + 1430) / 18608 = 1. The usual factor 1 / pi can be left out because
            // dividing by the sum cancels it.
            h.push_back (k == m ? wc : w * std::sin ((k - m) * wc) / (k - m));
            sum += h.back();
        }

        std::vector<double> taps { 0.0 };

        // The gain is rounded to float before it is applied, so the taps add up to 1 only to
        // within about 1e-7.
        for (auto v : h)
            taps.push_back (v * (float) (1.0 / sum));

        return taps;
    }

    std::vector<double> ownPathKernel()
    {
        const auto taps = designedTaps();
        std::vector<double> g (41);

        // The hold gives each input sample twice, so two neighbouring taps act on the same input
        // and can be added. d = 0 takes taps 80 and 81, d = 40 the leading zero and tap 1, and
        // each of the 82 taps is used once.
        for (int d = 0; d <= 40; ++d)
            g[(size_t) d] = taps[(size_t) (2 * (40 - d))] + taps[(size_t) (2 * (40 - d) + 1)];

        return g;
    }

    double ownPathGainDb (double frequency, double rate)
    {
        std::complex<double> response;
        const auto g = ownPathKernel();

        // The kernel's transfer function at a single frequency: term d is turned by the phase that
        // a delay of d host samples causes.
        for (size_t d = 0; d < g.size(); ++d)
            response += g[d] * std::polar (1.0, -twoPi * frequency / rate * (double) d);

        return 20.0 * std::log10 (std::abs (response));
    }

    //==============================================================================
    struct PathCase
    {
        int enabled;
        int mode;
        double rate;
        int factor;     // rate factor f sees; 0: f is never called
        // On the JUCE paths the factor is 2 to the power of this index, so 1, 2 and 3 give 2, 4
        // and 8. It is 0 for the own path, for disabled settings and for unknown modes.
        int chosen;     // JUCE oversampler index
        int latency;    // as reported
        double delay;   // of an impulse through the path, measured on JUCE 7.0.5 and worked out for the own path
    };

    // GoogleTest prints the parameter of a failing case through this operator, so the message
    // names the settings.
    std::ostream& operator<< (std::ostream& os, const PathCase& c)
    {
        return os << "enabled " << c.enabled << " mode " << c.mode << " at " << c.rate;
    }

    // In mode 2 the factor does not simply fall as the rate rises: 44100 and 48000 Hz give 8,
    // 88200 and 96000 Hz give 4, but 64000 Hz gets 2 just like 192000 Hz.
    const PathCase pathCases[] = {
        { 1, 1, 44100.0, 2, 1, 49, 49.0 },
        { 1, 1, 96000.0, 2, 1, 49, 49.0 },
        { 1, 2, 44100.0, 8, 3, 64, 64.25 },
        { 1, 2, 48000.0, 8, 3, 64, 64.25 },
        { 1, 2, 88200.0, 4, 2, 59, 59.5 },
        { 1, 2, 96000.0, 4, 2, 59, 59.5 },
        { 1, 2, 64000.0, 2, 1, 49, 49.0 },
        { 1, 2, 192000.0, 2, 1, 49, 49.0 },
        { 1, 0, 44100.0, 2, 0, 20, 19.75 },
        { 1, 0, 192000.0, 2, 0, 20, 19.75 },
        { 0, 1, 44100.0, 1, 0, 0, 0.0 },       // disabled: f at the host rate
        { 0, 2, 44100.0, 1, 0, 0, 0.0 },
        { 0, 0, 44100.0, 2, 0, 0, 19.75 },     // the own path ignores the flag; no latency counted
        { 1, 3, 44100.0, 0, 0, 0, 0.0 },       // unknown modes do nothing
        { 1, -1, 44100.0, 0, 0, 0, 0.0 },
    };

    class OversamplingPaths : public ::testing::TestWithParam<PathCase> {};

    TEST_P (OversamplingPaths, ChooseTheirFactorLatencyAndCompensation)
    {
        const auto& c = GetParam();
        auto manager = makeManager (c.enabled, c.mode, c.rate);

        EXPECT_EQ (manager->latency(), c.latency);
        EXPECT_EQ (manager->getChosenOversampler(), c.chosen);

        // The latency has to reach each line and both channels, or a dry signal would be out of
        // step with the wet one on one side.
        for (int line = 0; line < OversamplingManager::numDelayLines; ++line)
        {
            EXPECT_EQ (manager->delayLine (line).getDelayInSamples (0), c.latency);
            EXPECT_EQ (manager->delayLine (line).getDelayInSamples (1), c.latency);
        }

        // 300 samples fit into the prepared 512, so the callback must see them in a single call,
        // at 8x for example as 2400 samples.
        auto input = testSignal (2, 300);
        auto output = input;
        int calls = 0;

        manager->process (output, [&] (Block& block)
        {
            ++calls;
            EXPECT_EQ (block.getNumSamples(), (size_t) (300 * c.factor));
            EXPECT_EQ (block.getNumChannels(), 2u);
        });

        EXPECT_EQ (calls, c.factor == 0 ? 0 : 1);

        if (c.factor == 0)
        {
            EXPECT_EQ (maxDifference (input, output), 0.0);
        }
    }

    TEST_P (OversamplingPaths, DelayAnImpulseByTheReportedLatencyAsTheirLinesDo)
    {
        const auto& c = GetParam();
        auto manager = makeManager (c.enabled, c.mode, c.rate);

        // With a callback that does nothing, the output is the path's impulse response. Its sum is
        // the gain at DC, and the sample index averaged with the response as weight is the delay
        // at low frequencies, which may be fractional, such as 64.25.
        juce::AudioBuffer<double> wet (2, 512);
        wet.clear();
        wet.setSample (0, 0, 1.0);
        wet.setSample (1, 0, 1.0);
        // The copy has to be taken before process overwrites wet; the delay lines get it further
        // down.
        auto dry = wet;

        manager->process (wet, [] (Block&) {});

        for (int ch = 0; ch < 2; ++ch)
        {
            double sum = 0, moment = 0;

            for (int i = 0; i < 512; ++i)
            {
                sum += wet.getSample (ch, i);
                moment += i * wet.getSample (ch, i);
            }

            EXPECT_NEAR (sum, 1.0, 2.0e-3);   // JUCE's equiripple stages sit a little below unity at DC
            EXPECT_NEAR (moment / sum, c.delay, 1.0e-4);
        }

        // The reported latency is the delay rounded down; the own path's 19.75 counts as 20.
        if (c.latency > 0)
        {
            // The bound includes 0.5 itself, which the 4x rows need: they report 59 for a delay of
            // 59.5. The disabled own path reports 0 in spite of its 19.75 and is kept out by the
            // condition.
            EXPECT_NEAR (c.latency, c.delay, 0.5);
        }

        // The JUCE 2x path puts the impulse's peak exactly on the reported latency.
        if (c.factor == 2 && c.mode != 0 && c.enabled != 0)
        {
            int peak = 0;

            for (int i = 0; i < 512; ++i)
                if (std::abs (wet.getSample (0, i)) > std::abs (wet.getSample (0, peak)))
                    peak = i;

            EXPECT_EQ (peak, c.latency);
        }

        for (int line = 0; line < OversamplingManager::numDelayLines; ++line)
        {
            auto delayed = dry;
            manager->delayLine (line).process (delayed);
            // A delay by whole samples must move the impulse without changing its value, hence the
            // exact comparison. The magnitude check then rules out anything larger elsewhere in
            // either channel.
            EXPECT_EQ (delayed.getSample (0, c.latency), 1.0);
            EXPECT_EQ (delayed.getSample (1, c.latency), 1.0);
            EXPECT_DOUBLE_EQ (delayed.getMagnitude (0, 512), 1.0);
        }
    }

    INSTANTIATE_TEST_SUITE_P (Table, OversamplingPaths, ::testing::ValuesIn (pathCases));

    //==============================================================================
    struct PassbandCase
    {
        int enabled;
        int mode;
        double rate;
        double frequency;
    };

    std::ostream& operator<< (std::ostream& os, const PassbandCase& c)
    {
        return os << "mode " << c.mode << " enabled " << c.enabled << " at " << c.rate << ", " << c.frequency << " Hz";
    }

    class OversamplingPassband : public ::testing::TestWithParam<PassbandCase> {};

    TEST_P (OversamplingPassband, PassesASineAtItsDesignedGain)
    {
        const auto& c = GetParam();
        auto manager = makeManager (c.enabled, c.mode, c.rate);

        // The filters start empty, so the fit leaves out the first 1024 samples. That is ample for
        // path delays of at most about 64 samples.
        const int length = 8192, settle = 1024;
        const auto omega = twoPi * c.frequency / c.rate;
        juce::AudioBuffer<double> audio (2, length);

        for (int i = 0; i < length; ++i)
        {
            audio.setSample (0, i, 0.5 * std::sin (omega * i));
            // This channel runs 1 radian ahead of the first, which must not show in its measured
            // gain.
            audio.setSample (1, i, 0.5 * std::sin (omega * i + 1.0));
        }

        processInBlocks (*manager, audio, { 512 }, [] (Block&) {});

        // JUCE's stages are flat to a few thousandths of a dB; the own path rolls off as designed.
        const auto expectedDb = c.mode == 0 ? ownPathGainDb (c.frequency, c.rate) : 0.0;
        // The own path is held against its computed kernel and can be judged more strictly than
        // the JUCE paths, which are held against an ideal 0 dB.
        const auto toleranceDb = c.mode == 0 ? 0.001 : 0.01;

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto gainDb = 20.0 * std::log10 (sineAmplitude (audio.getReadPointer (ch), settle, length - settle, omega) / 0.5);
            EXPECT_NEAR (gainDb, expectedDb, toleranceDb) << "channel " << ch;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Table, OversamplingPassband, ::testing::Values (
        PassbandCase { 1, 1, 44100.0, 100.0 },
        PassbandCase { 1, 1, 44100.0, 1000.0 },
        PassbandCase { 1, 1, 44100.0, 10000.0 },
        PassbandCase { 1, 1, 44100.0, 18000.0 },
        PassbandCase { 1, 1, 96000.0, 20000.0 },
        PassbandCase { 1, 2, 44100.0, 1000.0 },
        PassbandCase { 1, 2, 48000.0, 17000.0 },
        PassbandCase { 1, 2, 96000.0, 1000.0 },
        PassbandCase { 1, 2, 96000.0, 35000.0 },
        PassbandCase { 1, 2, 192000.0, 20000.0 },
        PassbandCase { 0, 1, 44100.0, 15000.0 },
        PassbandCase { 1, 0, 44100.0, 100.0 },
        PassbandCase { 1, 0, 44100.0, 1000.0 },
        PassbandCase { 1, 0, 44100.0, 10000.0 },
        PassbandCase { 1, 0, 44100.0, 15000.0 },
        PassbandCase { 1, 0, 96000.0, 20000.0 }));

    // The passband test takes ownPathGainDb as its yardstick, so an error in the taps or the
    // kernel would move its expected values. Fixed figures here keep that yardstick in place.
    TEST (OwnResamplerResponse, IsUnityAtLowFrequenciesAndRollsOffAsDesigned)
    {
        // Figures of the design itself, independent of the implementation.
        EXPECT_NEAR (ownPathGainDb (1000.0, 44100.0), 0.0, 0.02);
        EXPECT_NEAR (ownPathGainDb (15000.0, 44100.0), -1.31, 0.05);

        const auto g = ownPathKernel();
        double sum = 0, moment = 0;

        for (size_t d = 0; d < g.size(); ++d)
        {
            // The sum is the gain at DC and the moment gives the mean delay, the same two measures
            // that the impulse test takes from the running path.
            sum += g[d];
            moment += (double) d * g[d];
        }

        EXPECT_NEAR (sum, 1.0, 1.0e-6);
        EXPECT_NEAR (moment / sum, 19.75, 1.0e-4);   // half an oversampled sample early of 20
    }

    //==============================================================================
    struct StreamConfig
    {
        // Becomes part of the test names, for which GoogleTest accepts only letters, digits and
        // underscores.
        const char* name;
        int enabled;
        int mode;
        double rate;
    };

    std::ostream& operator<< (std::ostream& os, const StreamConfig& c)
    {
        return os << c.name;
    }

    // Mode 2 appears twice because the rate decides its factor: 8 at 44100 Hz and 4 at 96000 Hz.
    const StreamConfig streamConfigs[] = {
        { "own2x", 1, 0, 44100.0 },
        { "juce2x", 1, 1, 44100.0 },
        { "juce8x", 1, 2, 44100.0 },
        { "juce4x", 1, 2, 96000.0 },
        { "disabled", 0, 1, 44100.0 },
    };

    const std::vector<int> blockPatterns[] = {
        { 256, 100, 1, 512 },
        { 1 },
        { 64, 64, 64, 64, 44 },    // sub-blocks of a 300-sample host block
        { 1500, 3, 700 },          // longer than prepared
        { 511, 2, 512, 17 },
    };

    using StreamCase = std::tuple<StreamConfig, std::vector<int>>;

    class OversamplingStreams : public ::testing::TestWithParam<StreamCase> {};

    TEST_P (OversamplingStreams, GiveTheSameOutputForAnyBlockSizes)
    {
        const auto& [config, pattern] = GetParam();
        const int length = 6000;
        const auto input = testSignal (2, length);

        // The reference stream goes through in blocks of 512, the prepared maximum. Its manager is
        // separate, so no filter state passes between the two runs.
        auto fixedManager = makeManager (config.enabled, config.mode, config.rate);
        auto fixed = input;
        processInBlocks (*fixedManager, fixed, { 512 }, shape);

        std::array<juce::AudioBuffer<double>, OversamplingManager::numDelayLines> fixedDry, variedDry;

        for (int line = 0; line < OversamplingManager::numDelayLines; ++line)
        {
            fixedDry[(size_t) line] = input;
            variedDry[(size_t) line] = input;
        }

        auto variedManager = makeManager (config.enabled, config.mode, config.rate);
        auto varied = input;
        size_t longest = 0;
        int start = 0;

        for (size_t p = 0; start < length; ++p)
        {
            const auto size = std::min (pattern[p % pattern.size()], length - start);

            juce::AudioBuffer<double> wetPiece (varied.getArrayOfWritePointers(), 2, start, size);
            // One piece may lead to several callback calls: 1500 samples are more than the
            // prepared 512. longest keeps the largest block seen over the whole stream.
            variedManager->process (wetPiece, [&] (Block& block)
            {
                longest = std::max (longest, block.getNumSamples());
                shape (block);
            });

            for (int line = 0; line < OversamplingManager::numDelayLines; ++line)
            {
                // Each line works on its own copy of the input and advances by the same pieces as
                // the wet signal, so a mistake in one line cannot hide in another.
                juce::AudioBuffer<double> piece (variedDry[(size_t) line].getArrayOfWritePointers(), 2, start, size);
                variedManager->delayLine (line).process (piece);
            }

            start += size;
        }

        // The reference lines run only after the whole wet stream has passed, so the comparison
        // also relies on their output not depending on when process was called.
        for (int s = 0; s < length; s += 512)
        {
            for (int line = 0; line < OversamplingManager::numDelayLines; ++line)
            {
                juce::AudioBuffer<double> piece (fixedDry[(size_t) line].getArrayOfWritePointers(), 2, s, std::min (512, length - s));
                fixedManager->delayLine (line).process (piece);
            }
        }

        // The wet signal is allowed tiny rounding differences between block sizes. The delay lines
        // only move samples, so their check demands exact equality.
        EXPECT_LE (maxDifference (fixed, varied), 1.0e-12);

        for (int line = 0; line < OversamplingManager::numDelayLines; ++line)
            EXPECT_EQ (maxDifference (fixedDry[(size_t) line], variedDry[(size_t) line]), 0.0) << "line " << line;

        // Pieces never exceed the prepared block size.
        const auto factor = config.enabled == 0 ? 1 : (config.mode == 2 ? (config.rate <= 48000.0 ? 8 : 4) : 2);
        EXPECT_LE (longest, (size_t) (512 * factor));

        // The shaper ran on the oversampled signal: the output is not the input.
        EXPECT_GT (maxDifference (input, varied), 0.01);
    }

    INSTANTIATE_TEST_SUITE_P (Table, OversamplingStreams,
                              ::testing::Combine (::testing::ValuesIn (streamConfigs), ::testing::ValuesIn (blockPatterns)),
                              [] (const auto& test)
                              {
                                  // Combine varies the last list fastest, so the index modulo the
                                  // five patterns is the pattern number. Index 7 is configuration
                                  // 1 with pattern 2 and becomes juce2x_pattern2.
                                  return std::string (std::get<0> (test.param).name) + "_pattern" + std::to_string (test.index % std::size (blockPatterns));
                              });

    class OversamplingEdges : public ::testing::TestWithParam<StreamConfig> {};

    TEST_P (OversamplingEdges, IgnoreEmptyBlocks)
    {
        const auto& config = GetParam();
        const auto input = testSignal (2, 2048);

        auto reference = makeManager (config.enabled, config.mode, config.rate);
        auto expected = input;
        processInBlocks (*reference, expected, { 512 }, shape);

        auto manager = makeManager (config.enabled, config.mode, config.rate);
        auto actual = input;
        int emptyCalls = 0;
        juce::AudioBuffer<double> noSamples (2, 0), noChannels (0, 64);

        // Empty calls are placed before and after each real block. If one of them moved a filter
        // or delay position, the following blocks would no longer match the reference exactly.
        for (int start = 0; start < 2048; start += 512)
        {
            manager->process (noSamples, [&] (Block&) { ++emptyCalls; });
            juce::AudioBuffer<double> piece (actual.getArrayOfWritePointers(), 2, start, 512);
            manager->process (piece, shape);
            manager->process (noChannels, [&] (Block&) { ++emptyCalls; });
        }

        EXPECT_EQ (emptyCalls, 0);
        EXPECT_EQ (maxDifference (expected, actual), 0.0);
    }

    // One manager goes through all stages, so their order counts: silence comes first while the
    // filters have held nothing, and the last stage shows that huge and loud input leaves no
    // lasting trace.
    TEST_P (OversamplingEdges, KeepSilenceSilentAndDenormalsFinite)
    {
        const auto& config = GetParam();
        auto manager = makeManager (config.enabled, config.mode, config.rate);

        juce::AudioBuffer<double> silence (2, 2048);
        silence.clear();
        processInBlocks (*manager, silence, { 512 }, shape);
        EXPECT_EQ (silence.getMagnitude (0, 2048), 0.0);

        juce::AudioBuffer<double> tiny (2, 2048);
        // Magnitudes reach 6 * 4.0e-310 = 2.4e-309, below the smallest normal double of about
        // 2.2e-308. The limit of 1.0e-300 accepts values that were flushed to zero as well as
        // those that were passed on.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 2048; ++i)
                tiny.setSample (ch, i, (i % 3 == 0 ? -1.0 : 1.0) * 4.0e-310 * (i % 7));

        processInBlocks (*manager, tiny, { 512 }, shape);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 2048; ++i)
                ASSERT_TRUE (std::isfinite (tiny.getSample (ch, i)));

        EXPECT_LT (tiny.getMagnitude (0, 2048), 1.0e-300);

        // Huge but finite samples stay finite, also through the own path's 32-bit floats.
        juce::AudioBuffer<double> huge (2, 1024);
        // 1.0e300 is far outside the float range of about 3.4e38, so a float cannot hold these
        // values as they are. The callback stays empty because tanh would bring them back to 1
        // before the way down.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1024; ++i)
                huge.setSample (ch, i, (i % 2 == 0 ? 1.0e300 : -1.0e300) * (i % 5) / 4.0);

        processInBlocks (*manager, huge, { 512 }, [] (Block&) {});

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1024; ++i)
                ASSERT_TRUE (std::isfinite (huge.getSample (ch, i))) << ch << " " << i;

        // After loud audio, silence comes back as exact zeros once the filters have emptied.
        auto loud = testSignal (2, 2048);
        loud.applyGain (4.0);
        processInBlocks (*manager, loud, { 512 }, shape);

        juce::AudioBuffer<double> after (2, 2048);
        after.clear();
        processInBlocks (*manager, after, { 512 }, shape);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 2048; ++i)
                ASSERT_TRUE (std::isfinite (after.getSample (ch, i)));

        // The first 1024 samples are left for the filters to run empty; from there on even a
        // minute residue fails the test.
        EXPECT_EQ (after.getMagnitude (1024, 1024), 0.0);
    }

    TEST_P (OversamplingEdges, LeaveChannelsBeyondThosePreparedUntouched)
    {
        const auto& config = GetParam();

        // Prepared for one channel, given two.
        auto mono = makeManager (config.enabled, config.mode, config.rate, 512, 1);
        const auto input = testSignal (2, 512);
        auto audio = input;
        mono->process (audio, [] (Block& block)
        {
            EXPECT_EQ (block.getNumChannels(), 1u);
            shape (block);
        });

        // 512 samples outlast the longest latency in the table, so the first channel must have
        // produced output by now.
        EXPECT_GT (audio.getMagnitude (0, 0, 512), 0.0);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (audio.getSample (1, i), input.getSample (1, i));

        // Prepared for three: two are processed, the third is left alone.
        auto wide = makeManager (config.enabled, config.mode, config.rate, 512, 3);
        const auto three = testSignal (3, 512);
        auto audio3 = three;
        wide->process (audio3, [] (Block& block)
        {
            EXPECT_EQ (block.getNumChannels(), 2u);
            shape (block);
        });

        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (audio3.getSample (2, i), three.getSample (2, i));
    }

    INSTANTIATE_TEST_SUITE_P (Table, OversamplingEdges, ::testing::ValuesIn (streamConfigs),
                              [] (const auto& test) { return std::string (test.param.name); });

    //==============================================================================
    TEST (OversamplingManager, DisabledRunsTheFunctionAtTheHostRateOnACopy)
    {
        // Mode 0 is left out because it resamples even when disabled. Exact equality can hold only
        // if this path neither filters nor rounds to float, also across the pieces of 300, 300 and
        // 100 samples.
        for (const int mode : { 1, 2 })
        {
            auto manager = makeManager (0, mode, 44100.0);
            const auto input = testSignal (2, 700);
            auto audio = input;
            processInBlocks (*manager, audio, { 300 }, shape);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 700; ++i)
                    ASSERT_EQ (audio.getSample (ch, i), std::tanh (1.5 * input.getSample (ch, i)));
        }
    }

    TEST (OversamplingManager, DoesNothingBeforeItIsPrepared)
    {
        OversamplingManager manager;
        manager.setEnabled (1);
        // The latency follows from the settings alone and is available before prepare; 49 is the
        // figure of the JUCE 2x path.
        EXPECT_EQ (manager.latency(), 49);

        const auto input = testSignal (2, 64);
        auto audio = input;
        int calls = 0;
        manager.process (audio, [&] (Block&) { ++calls; });

        EXPECT_EQ (calls, 0);
        EXPECT_EQ (maxDifference (input, audio), 0.0);
    }

    // One pair of settings; a vector of them is a route from path to path. The route needs at
    // least one entry, because the first one prepares the manager.
    struct Switch
    {
        int enabled;
        int mode;
    };

    class OversamplingSwitches : public ::testing::TestWithParam<std::vector<Switch>> {};

    TEST_P (OversamplingSwitches, NeverReplayWhatAPathHeldWhenLastUsed)
    {
        const auto& steps = GetParam();
        auto manager = makeManager (steps.front().enabled, steps.front().mode, 44100.0);

        // Leaves signal in the first path's filters: with a delay of 49 samples, the end of this
        // block has not come out yet.
        auto loud = testSignal (2, 512);
        manager->process (loud, shape);

        for (size_t s = 1; s < steps.size(); ++s)
        {
            // A path that is entered again must start cleared. On the route { 1, 1 }, { 1, 0 }, {
            // 1, 1 } the last step would otherwise let the rest of the loud block out within these
            // 256 silent samples.
            manager->setMode (steps[s].mode);
            manager->setEnabled (steps[s].enabled);

            juce::AudioBuffer<double> silence (2, 256);
            silence.clear();
            manager->process (silence, shape);
            EXPECT_EQ (silence.getMagnitude (0, 256), 0.0) << "step " << s;
        }
    }

    // The last row goes through the unknown mode 7, where process does nothing. Coming back from
    // it has to count as a switch although no other path has run in between.
    INSTANTIATE_TEST_SUITE_P (Table, OversamplingSwitches, ::testing::Values (
        std::vector<Switch> { { 1, 1 }, { 1, 0 }, { 1, 1 } },
        std::vector<Switch> { { 1, 0 }, { 1, 1 }, { 1, 0 } },
        std::vector<Switch> { { 1, 1 }, { 0, 1 }, { 1, 1 } },
        std::vector<Switch> { { 1, 2 }, { 1, 1 }, { 1, 2 } },
        std::vector<Switch> { { 1, 1 }, { 1, 7 }, { 1, 1 } }));

    TEST (OversamplingManager, TakesSettingsFromAnotherThreadWhileProcessing)
    {
        auto manager = makeManager (1, 1, 44100.0, 256);
        std::atomic<bool> done { false };

        std::thread controller ([&]
        {
            std::mt19937 random (3);

            // Ends after 4000 changes or once the audio loop sets done, so join does not have to
            // wait for the remaining changes.
            for (int i = 0; i < 4000 && ! done.load(); ++i)
            {
                manager->setMode ((int) (random() % 4));    // 0, 1, 2 and one unknown mode
                manager->setEnabled ((int) (random() % 2));
                // The state between the two setters is a valid pair too, so only the 44100 Hz
                // figures can appear: 0 when disabled or unknown, 20 for the own path, 49 and 64
                // for JUCE's.
                const auto latency = manager->latency();
                EXPECT_TRUE (latency == 0 || latency == 20 || latency == 49 || latency == 64) << latency;
            }
        });

        auto audio = testSignal (2, 256);

        for (int block = 0; block < 2000; ++block)
        {
            // Each output block is the next input. The shaper keeps this loop bounded, so a value
            // that is not finite would point to state upset by a change during processing.
            manager->process (audio, shape);
            manager->delayLine (0).process (audio);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE (std::isfinite (audio.getSample (ch, i)));
        }

        done.store (true);
        controller.join();

        // Settled settings leave a consistent latency and compensation behind.
        manager->setMode (2);
        manager->setEnabled (1);
        // No process call lies between the setters and these checks, so the setters themselves
        // must bring the latency and the delay lines up to date.
        EXPECT_EQ (manager->latency(), 64);
        EXPECT_EQ (manager->delayLine (2).getDelayInSamples (1), 64);

        // Joining at once makes the change complete and visible here before the latency is read.
        std::thread ([&] { manager->setMode (0); }).join();
        EXPECT_EQ (manager->latency(), 20);
        EXPECT_EQ (manager->delayLine (1).getDelayInSamples (0), 20);
    }

    //==============================================================================
    TEST (DecimatingFir, HasEightyTwoSymmetricTapsWithUnityGainAtDc)
    {
        DecimatingFir fir;
        // Order 80 gives 81 taps, and the leading zero makes 82. The edge is built from 0.43f
        // exactly as in designedTaps, which the comparison to 1e-15 depends on.
        fir.design (44100.0, (double) 0.43f * 44100.0, 2, 80);

        const auto& taps = fir.getTaps();
        const auto expected = designedTaps();
        ASSERT_EQ (taps.size(), 82u);
        EXPECT_EQ (taps[0], 0.0);

        double sum = 0;

        for (size_t k = 0; k < taps.size(); ++k)
        {
            EXPECT_NEAR (taps[k], expected[k], 1.0e-15) << k;
            sum += taps[k];
        }

        // The leading zero moves the centre to index 41, so equal taps lie at k and 82 - k, from 1
        // and 81 to 40 and 42. Tap 0 has no partner.
        for (size_t k = 1; k <= 40; ++k)
            EXPECT_NEAR (taps[k], taps[82 - k], 1.0e-15);

        EXPECT_NEAR (sum, 1.0, 1.0e-7);   // the normalising gain is a 32-bit float
        EXPECT_EQ (fir.getOversampledRate(), 88200.0);
    }

    TEST (FirResampler, HoldsEachInputSampleTwiceAsA32BitFloatAcrossCalls)
    {
        FirResampler resampler;
        resampler.prepare ({ 44100.0, 64, 2 });

        juce::AudioBuffer<double> input (2, 10);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 10; ++i)
                input.setSample (ch, i, 0.1 * (i + 1) * (ch == 0 ? 1.0 : -1.0));

        juce::AudioBuffer<double> output (2, 20);
        int written = 0;

        // written counts output samples, so half of it is the input position: the pieces start at
        // input 0, 3 and 4 and at output 0, 6 and 8. Each output view must be twice as long as its
        // input.
        for (const int length : { 3, 1, 6 })
        {
            juce::AudioBuffer<double> in (input.getArrayOfWritePointers(), 2, written / 2, length);
            juce::AudioBuffer<double> out (output.getArrayOfWritePointers(), 2, written, 2 * length);
            resampler.upsample (Block (in), Block (out));
            written += 2 * length;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < 10; ++i)
            {
                // 0.1 has no exact float form and comes out as about 0.1000000015, so the expected
                // value goes through the same rounding before the exact comparison.
                const auto held = (double) (float) input.getSample (ch, i);
                EXPECT_EQ (output.getSample (ch, 2 * i), held);
                EXPECT_EQ (output.getSample (ch, 2 * i + 1), held);
            }
        }
    }
}

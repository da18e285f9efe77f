// One compressor stage on its own: settings, the order of its steps and every switch, latency, meters,
// drift, the key's channels and block lengths, and settings arriving from another thread.
#include <gtest/gtest.h>

#include "engine/Constants.h"
#include "support/StageSupport.h"

#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace SignalTools;
    using StageSupport::Settings;
    using StageSupport::Stage;

    // At 48 kHz a block of 512 samples lasts about 10.7 ms. Expected values further down are
    // worked out from these two numbers, such as the meter ramp lengths and the impulse position,
    // and a ReferenceStage is prepared for exactly this block length.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    // Time stands still for a stage given this clock, so its random redraws stay out of the way
    // and derived settings can be compared with plain table values.
    juce::uint32 stoppedClock() { return 0; }   // no drift ever fires

    // Two tones and some noise, different on each channel, peaking near -3 dBFS.
    juce::AudioBuffer<double> programme (int numSamples, int channels = 2)
    {
        auto buffer = noise (numSamples, 11, channels, 0.1);

        // Channel 0 gets 220 Hz and channel 1 gets 330 Hz, and the 1900 Hz tone is shifted by one
        // radian per channel. The channels have to differ, or the link step would have nothing to
        // average and its on and off cases would sound alike. The tones peak at 0.4 + 0.2 = 0.6
        // before the noise is added.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.addSample (ch, i, 0.4 * std::sin (twoPi * (220.0 + 110.0 * ch) * i / rate)
                                         + 0.2 * std::sin (twoPi * 1900.0 * i / rate + ch));

        return buffer;
    }

    juce::AudioBuffer<double> silence (int numSamples, int channels = 2)
    {
        juce::AudioBuffer<double> buffer (channels, numSamples);
        // JUCE leaves the samples of a newly sized buffer uninitialised, so the clear is what
        // makes this silence.
        buffer.clear();
        return buffer;
    }

    // Returns the largest absolute sample difference over the channels and samples both buffers
    // have, and 0 when they share none. Anything beyond the smaller buffer is not compared, so
    // callers pass buffers of the same shape. A result of exactly 0.0 is how the tests below state
    // that two paths give the same output.
    double largestDifference (const juce::AudioBuffer<double>& a, const juce::AudioBuffer<double>& b)
    {
        double largest = 0.0;

        for (int ch = 0; ch < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++ch)
            for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

        return largest;
    }

    //==============================================================================
    TEST (SubProcessorSettings, StartsWithItsConstructionValues)
    {
        stk::DSPContext context;
        // Built directly instead of through Stage, so the values read here are those of the
        // constructor, before prepare has run or a setting has been sent.
        SubProcessor stage (&context, "processor1");

        // Index 12 starts at 1, index 15 at 4 and the rest of the table at 0. The index is printed
        // on failure because one assertion covers the whole table.
        for (int i = 0; i < SubProcessor::numParameters; ++i)
            EXPECT_EQ (stage.params[(size_t) i].load(), i == 12 ? 1.0f : i == 15 ? 4.0f : 0.0f) << "index " << i;

        EXPECT_EQ (stage.name, "processor1");
        EXPECT_EQ (stage.latency.load(), 0.0f);
        EXPECT_EQ (stage.channelCount, 1);
        EXPECT_EQ (stage.hpfStageOn.load(), 1);
        EXPECT_EQ (stage.linkStageOn.load(), 1);
        EXPECT_EQ (stage.dynamicsStageOn.load(), 1);
        EXPECT_EQ (stage.ratioStamp, 0u);
        EXPECT_EQ (stage.keyThresholdStamp, 0u);
    }

    TEST (SubProcessorSettings, IgnoresIndicesOutsideTheTableAndIndexEleven)
    {
        Stage stage (rate, 2, {});
        // Snapshot of the table as Stage left it. The writes below must leave all of it alone, so
        // the comparison is with these values and not with the construction values.
        std::vector<float> before;
        for (auto& p : stage->params)
            before.push_back (p.load());

        // Index 11 lies inside the table but setParameter must still ignore it. The others fall
        // just outside it, far outside it and at the two ends of the int range, where a bounds
        // check that does arithmetic on the index could overflow.
        for (int index : { -1, -18, 11, 18, 100, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
            stage->setParameter (index, 77.0f);

        for (int i = 0; i < SubProcessor::numParameters; ++i)
            EXPECT_EQ (stage->params[(size_t) i].load(), before[(size_t) i]) << "index " << i;

        // Reading outside the table gives 0 on both sides: -1 is just below the first index and
        // numParameters just past the last.
        EXPECT_EQ (stage->getParameter (-1), 0.0f);
        EXPECT_EQ (stage->getParameter (SubProcessor::numParameters), 0.0f);
    }

    // One row of the settings table: writes go in first, then one silent block runs, then read
    // fetches the derived value from inside the stage. The order of writes matters where one
    // setting picks the table that another one indexes.
    struct SettingCase
    {
        const char* name;
        std::vector<std::pair<int, float>> writes;       // in order
        std::function<double (SubProcessor&)> read;       // after the next block
        double expected;
    };

    class SubProcessorSetting : public ::testing::TestWithParam<SettingCase> {};

    TEST_P (SubProcessorSetting, ReachesItsDerivedStateByTheNextBlock)
    {
        const auto& c = GetParam();
        Stage stage (rate, 2, {}, "processor1", blockSize, &stoppedClock);

        for (const auto& [index, value] : c.writes)
        {
            // The raw value must be in params as soon as setParameter returns, before a block has
            // run, and without clamping. A psi of 100 is stored as 100 even though the time factor
            // made from it stops at its limit.
            stage->setParameter (index, value);
            EXPECT_EQ (stage->params[(size_t) index].load(), value);
        }

        auto block = silence (blockSize);
        stage->process (block, block);
        // The tolerance covers settings that pass through single precision before they are
        // widened. Near 346.68 neighbouring floats lie about 3e-5 apart, so rounding alone can
        // shift the value by up to 1.5e-5, well inside 1e-4.
        EXPECT_NEAR (c.read (*stage), c.expected, 1.0e-4);
    }

    // Readers shared by several rows. The high-pass has one for each channel, so that the rows
    // together show that a step reaches frequency[0] and frequency[1].
    const auto thresholdOf = [] (SubProcessor& s) { return s.core.thresholdDb.load(); };
    const auto kneeOf = [] (SubProcessor& s) { return s.core.kneeWidthDb.load(); };
    const auto highPassOf = [] (SubProcessor& s) { return (double) s.scHighPass.frequency[0].load(); };
    const auto highPassRightOf = [] (SubProcessor& s) { return (double) s.scHighPass.frequency[1].load(); };
    const auto timeFactorOf = [] (SubProcessor& s) { return (double) s.core.detector.timeFactor.load(); };

    // Psi maps to a time factor of 100 + 15.3 * psi, held between 10 and 1000: 5 gives 176.5 and
    // 10 gives 253, while 100 would give 1630 and stops at 1000, and -10 would give -53 and stops
    // at 10. Knee and high-pass rows name a table step and expect the table's entry, not the
    // number that was sent.
    INSTANTIATE_TEST_SUITE_P (Indices, SubProcessorSetting, ::testing::Values (
        SettingCase { "Threshold", { { 4, -23.5f } }, thresholdOf, -23.5 },
        SettingCase { "Attack", { { 6, 3.3f } }, [] (SubProcessor& s) { return s.core.attackMs.load(); }, 3.3 },
        SettingCase { "Release", { { 7, 120.0f } }, [] (SubProcessor& s) { return s.core.releaseMs.load(); }, 120.0 },
        SettingCase { "KneeStep0", { { 8, 0.0f } }, kneeOf, 0.0 },
        SettingCase { "KneeStep3", { { 8, 3.0f } }, kneeOf, 4.712 },
        SettingCase { "KneeStep4", { { 8, 4.0f } }, kneeOf, 7.625 },
        SettingCase { "KeyLimiterThreshold", { { 9, -12.0f } }, [] (SubProcessor& s) { return s.keyLimiter.thresholdDb.load(); }, -12.0 },
        SettingCase { "HighPassOffIs5Hz", { { 10, 0.0f } }, highPassOf, 5.0 },
        SettingCase { "HighPassFeelOn", { { 2, 1.0f }, { 10, 4.0f } }, highPassOf, 53.63 },
        SettingCase { "HighPassFeelOff", { { 2, 0.0f }, { 10, 4.0f } }, highPassRightOf, 49.75 },
        SettingCase { "HighPassTopStep", { { 2, 0.0f }, { 10, 9.0f } }, highPassOf, 346.68 },
        // A change of ScHpfFeel re-applies the stored step from the other table.
        SettingCase { "FeelChangeReappliesTheStep", { { 2, 1.0f }, { 10, 7.0f }, { 2, 0.0f } }, highPassOf, 130.24 },
        SettingCase { "PsiZero", { { 14, 0.0f } }, timeFactorOf, 100.0 },
        SettingCase { "PsiFive", { { 14, 5.0f } }, timeFactorOf, 176.5 },
        SettingCase { "PsiTen", { { 14, 10.0f } }, timeFactorOf, 253.0 },
        SettingCase { "PsiClampedHigh", { { 14, 100.0f } }, timeFactorOf, 1000.0 },
        SettingCase { "PsiClampedLow", { { 14, -10.0f } }, timeFactorOf, 10.0 },
        // The ratio is stored only: it reaches the core through the drift, which this clock never fires.
        SettingCase { "RatioWaitsForTheDrift", { { 5, 6.0f } }, [] (SubProcessor& s) { return s.core.ratio.load(); }, 1.0 }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    TEST (SubProcessorSettings, PrepareSetsTheHighPassTo19HzUntilTheStepIsSentAgain)
    {
        Stage stage (rate, 2, {}, "processor1", blockSize, &stoppedClock);
        stage->setParameter (SubProcessor::scHpf, 5.0f);
        // Calling prepare puts the filter at 19 Hz and does not go back to the stored step, even
        // though step 5 was sent just before. Whoever prepares a stage again must therefore send
        // its settings again, as the keyed-alike test below does.
        stage->prepare (stage.spec);

        auto block = silence (blockSize);
        stage->process (block, block);
        EXPECT_FLOAT_EQ (stage->scHighPass.frequency[0].load(), 19.0f);

        // Sending the same step a second time is enough. The write is applied even though the
        // stored value does not change, and the next block moves the filter to 70.229 Hz.
        stage->setParameter (SubProcessor::scHpf, 5.0f);
        stage->process (block, block);
        EXPECT_FLOAT_EQ (stage->scHighPass.frequency[0].load(), 70.229f);
    }

    TEST (SubProcessorSettings, PrepareVoicesTheTransformerAndTheFixedFilters)
    {
        // One block applies the settings sent after prepare; this clock fires no drift.
        Stage stage (rate, 2, {}, "processor1", blockSize, &stoppedClock);
        auto block = silence (blockSize);
        stage->process (block, block);

        const auto& bell = stage->txBell;
        const auto& highPass = stage->txHighPass;

        // Expected values are written as (double) 1.41f and so on because the settings arrive as
        // floats. EXPECT_DOUBLE_EQ allows only a few units in the last place, and the double 1.41
        // is much further than that from the widened float. The derived terms follow from the
        // settings: g = tan (pi * 18 / 48000), about 0.001178, and r = 1 / 1.41, about 0.709.
        EXPECT_EQ (bell.getType(), API5500<double>::bell);
        EXPECT_DOUBLE_EQ (bell.getFrequency(), 18.0);
        EXPECT_DOUBLE_EQ (bell.getQ(), (double) 1.41f);
        EXPECT_DOUBLE_EQ (bell.getBaseGain(), (double) 1.377f);
        EXPECT_DOUBLE_EQ (bell.getJitterPercent(), (double) 1.6f);
        EXPECT_DOUBLE_EQ (bell.getRedrawInterval(), 30.0);
        EXPECT_DOUBLE_EQ (bell.getG(), std::tan (juce::MathConstants<double>::pi * 18.0 / rate));
        EXPECT_DOUBLE_EQ (bell.getR(), 1.0 / (double) 1.41f);

        EXPECT_EQ (highPass.getType(), API5500<double>::highPassOut);
        EXPECT_DOUBLE_EQ (highPass.getFrequency(), (double) 22.99f);
        EXPECT_DOUBLE_EQ (highPass.getQ(), (double) 0.575f);
        EXPECT_DOUBLE_EQ (highPass.getBaseGain(), 1.0);
        EXPECT_DOUBLE_EQ (highPass.getJitterPercent(), (double) 0.1f);
        EXPECT_DOUBLE_EQ (highPass.getRedrawInterval(), 60.0);

        // One row per filter, with the type, frequency and gain expected after prepare. Gains are
        // linear and written as powers of ten, so 0.2315 stands for 20 * 0.2315 = 4.63 dB, a
        // factor of about 1.704. The two drift peaks are expected at a gain of exactly 1, which
        // holds only because the stopped clock keeps them from being redrawn.
        struct Fixed { const FilterSection* filter; int type; float hz; float gain; };
        const Fixed fixed[] = {
            { &stage->scBandLow, FilterSection::bandPass, 666.0f, 1.0f },
            { &stage->scBandHigh, FilterSection::bandPass, 2530.0f, 1.0f },
            { &stage->drift800, FilterSection::peak, 800.0f, 1.0f },
            { &stage->drift2520, FilterSection::peak, 2520.0f, 1.0f },
            { &stage->scShelf700, FilterSection::highShelf, 700.0f, 1.0f },
            { &stage->scShelf45, FilterSection::highShelf, 45.0f, std::pow (10.0f, 0.0015f) },
            { &stage->scLowShelf, FilterSection::lowShelf, 9000.0f, std::pow (10.0f, 0.2315f) },
            { &stage->scPeak45, FilterSection::peak, 45.0f, std::pow (10.0f, 0.002f) },
            { &stage->scHighPass, FilterSection::highPass, 5.0f, 1.0f } };   // "Sc/HPF" 0 sent after prepare

        for (const auto& f : fixed)
        {
            // Frequency is checked on both channels, gain on the second and Q on the first. All
            // the filters in the table share the Q of 0.707.
            EXPECT_EQ (f.filter->type.load(), f.type);
            EXPECT_FLOAT_EQ (f.filter->frequency[0].load(), f.hz);
            EXPECT_FLOAT_EQ (f.filter->frequency[1].load(), f.hz);
            EXPECT_FLOAT_EQ (f.filter->gain[1].load(), f.gain);
            EXPECT_FLOAT_EQ (f.filter->q[0].load(), 0.707f);
        }

        // These drives are the ones ReferenceStage sets by hand below. If the stage's voicing is
        // changed on purpose, both places have to follow, or the order tests will report a
        // difference that has nothing to do with order.
        EXPECT_FLOAT_EQ (stage->differenceSaturator.low1.getDrive(), 0.023f);
        EXPECT_FLOAT_EQ (stage->differenceSaturator.high2.getDrive(), 0.02718f);
        EXPECT_FLOAT_EQ (stage->differenceSaturator.outputGain, std::pow (10.0f, -0.002375f));
        EXPECT_FLOAT_EQ (stage->preShaper.getDrive(), 0.04375f);
        EXPECT_EQ (stage->preShaper.getMode(), 1);
        EXPECT_FLOAT_EQ (stage->preSaturation.shaperA.getDrive(), 0.023f);
        EXPECT_FLOAT_EQ (stage->postSaturation.shaperB.getDrive(), 0.023f);
    }

    TEST (SubProcessorSettings, ProcessBeforePrepareLeavesTheBlockAlone)
    {
        stk::DSPContext context;
        SubProcessor stage (&context, "processor1");
        const auto input = programme (blockSize);
        auto block = input;
        // An unprepared stage must return without touching main. It is built without Stage here,
        // since prepare must not have been called.
        stage.process (block, input);
        EXPECT_EQ (largestDifference (block, input), 0.0);
    }

    //==============================================================================
    // The stage's steps built here again from their blocks, in the order they run: transformer equaliser,
    // pre-stage, key copy, high-pass, band-pass additions, shelves, link, key limiter, 45 Hz peak,
    // detection and gain, post-stage. What the stage drew at random on its first block is copied over.
    class ReferenceStage
    {
    public:
        // Must be built after the stage under test has run its first block, because it copies the
        // drawn equaliser gains, drift peaks, ratio and key threshold out of it. Those copies stay
        // constant from then on, so the comparison holds only while the stage draws nothing new.
        // The filters start from cleared state, so the reference has to process the input from its
        // first sample.
        ReferenceStage (const SubProcessor& stage, const Settings& s, int channels)
            : settings (s), numChannels (channels),
              bell ("TXTR"), highPass ("TXHP"),
              preShaper (&context), preSaturation (&context), postSaturation (&context), differenceSaturator (&context),
              core (stage.name)
        {
            context.setSampleRate (rate);
            const juce::dsp::ProcessSpec spec { rate, (juce::uint32) blockSize, (juce::uint32) channels };

            // The transformer bands with the gains the stage drew.
            bell.setType (API5500<double>::bell);
            highPass.setType (API5500<double>::highPassOut);
            bell.prepare (spec);
            highPass.prepare (spec);
            bell.setFrequency (18.0);
            bell.setQ (1.41f);
            highPass.setFrequency (22.99f);
            highPass.setQ (0.575f);

            for (auto* band : { &bell, &highPass })
            {
                // The gain the stage drew becomes this band's base gain and the jitter goes to
                // zero, so a redraw can only land on the base. Calling the timer callback by hand
                // makes that redraw happen now, and applyPendingSettings puts it in force before
                // the first sample.
                band->setBaseGain (band == &bell ? stage.txBell.getJitteredGain() : stage.txHighPass.getJitteredGain());
                band->setJitterPercent (0.0);
                band->timerCallback (band->timerId);
                band->applyPendingSettings();
            }

            preShaper.prepare (spec);
            preShaper.setMode (1);
            preShaper.setDrive (0.04375f);
            preShaper.setCutoff (11.0f);
            preSaturation.prepare (spec);
            preSaturation.setDrives (0.023f, 0.023f);
            postSaturation.prepare (spec);
            postSaturation.setDrives (0.023f, 0.023f);
            differenceSaturator.prepare (spec);
            differenceSaturator.setDrive (0.019f, 0.023f, 0.023f);

            // Prepares a filter and gives both channels the same values. The default gain of 1 and
            // Q of 0.707 suit most filters here, and only the shelves, the 45 Hz peak and the two
            // drift peaks pass their own.
            auto set = [&spec] (FilterSection& f, float hz, float gain = 1.0f, float q = 0.707f)
            {
                f.prepare (spec);
                f.setFrequency (hz, hz);
                f.setGain (gain, gain);
                f.setQ (q, q);
            };

            // ScHpfFeel 0 picks table A and other values pick table B, with the step as the index.
            // An entry that is not above 0 falls back to 5 Hz, the frequency the settings test
            // expects for step 0. That filter is then not run at all, since process skips the
            // high-pass at step 0.
            const auto& table = s.scHpfFeel == 0.0f ? StepTables::scHpfFreqsA : StepTables::scHpfFreqsB;
            const float hpfHz = table[(int) s.scHpf];
            set (scHighPass, hpfHz > 0.0f ? hpfHz : 5.0f);
            set (bandLow, 666.0f);
            set (bandHigh, 2530.0f);
            set (shelf700, 700.0f);
            set (shelf45, 45.0f, std::pow (10.0f, 0.0015f));
            set (lowShelf, 9000.0f, std::pow (10.0f, 0.2315f));
            set (peak45, 45.0f, std::pow (10.0f, 0.002f));
            // The drifted peaks as the stage drew them.
            set (drift800, 800.0f, stage.drift800.gain[0].load(), stage.drift800.q[0].load());
            set (drift2520, 2520.0f, stage.drift2520.gain[0].load(), stage.drift2520.q[0].load());

            // The threshold is read from the stage and not from the settings because the drift has
            // already scaled it by a random factor. Taking -12 dB from the settings could be off
            // by up to 0.012 dB, far more than the comparison allows.
            keyLimiter.prepare (spec);
            keyLimiter.thresholdDb = stage.keyLimiter.thresholdDb.load();
            keyLimiter.applySettings();

            // Knee goes through its step table and psi through 100 + 15.3 * psi, so psi 6 gives
            // 191.8. There is no clamp here, which means the order cases must keep psi within
            // range. The ratio is copied because it already includes the drift factor. Both
            // coefficient updates come last, as they work from the fields set above them.
            core.prepare (spec);
            core.thresholdDb = s.threshold;
            core.attackMs = s.attack;
            core.releaseMs = s.release;
            core.kneeWidthDb = StepTables::kneeWidths[(int) s.knee];
            core.ratio = stage.core.ratio.load();
            core.detector.timeFactor = 100.0f + s.psi * 15.3f;
            core.detector.updateCoefficients();
            core.updateCoefficients();

            oversampler.prepare (spec);
            oversampler.setMode ((int) s.osType);
            oversampler.setEnabled ((int) s.osSwitch);

            // Scratch space for one block. Since process lays its views over these buffers, it
            // must not be given more than blockSize samples.
            keyCopy.setSize (channels, blockSize);
            lowCopy.setSize (channels, blockSize);
            highCopy.setSize (channels, blockSize);
        }

        // Changes main in place and only reads side. The equaliser and the pre-stage act on main
        // before the key is copied, so side must not share samples with main here, or the detector
        // would hear the coloured signal. The order test passes a view of the untouched input for
        // this reason.
        void process (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& side)
        {
            const int n = main.getNumSamples();

            // The switch is inverted: a Sub value of 0 runs the transformer equaliser and 1 leaves
            // it out.
            if (settings.sub == 0.0f)
            {
                bell.process (main);
                highPass.process (main);
            }

            // Soul covers two separate places, this pre-stage ahead of the gain and the post-stage
            // after it. Only the post-stage can be oversampled; these two shapers run at the base
            // rate in either case.
            if (settings.soul != 0.0f)
            {
                preShaper.process (main);
                preSaturation.process (main);
            }

            // An AudioBuffer made from existing channel pointers refers to that memory and
            // allocates nothing. The key is therefore keyCopy cut to n samples, and changes made
            // to it never reach side.
            juce::AudioBuffer<double> key (keyCopy.getArrayOfWritePointers(), numChannels, n);
            for (int ch = 0; ch < numChannels; ++ch)
                key.copyFrom (ch, 0, side, ch, 0, n);

            if (settings.scHpf > 0.0f && hpfStageOn)
                scHighPass.process (key);

            juce::AudioBuffer<double> low (lowCopy.getArrayOfWritePointers(), numChannels, n);
            juce::AudioBuffer<double> high (highCopy.getArrayOfWritePointers(), numChannels, n);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                // Both copies are taken before anything is added back, so the two bands work in
                // parallel and the result is key + low (key) + high (key). Filtering and adding
                // one after the other would let the 2530 Hz band also see the 666 Hz band's
                // output.
                low.copyFrom (ch, 0, key, ch, 0, n);
                high.copyFrom (ch, 0, key, ch, 0, n);
            }
            bandLow.process (low);
            bandHigh.process (high);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                key.addFrom (ch, 0, low, ch, 0, n);
                key.addFrom (ch, 0, high, ch, 0, n);
            }

            shelf700.process (key);
            shelf45.process (key);
            lowShelf.process (key);

            // Linking needs exactly two channels, so a mono stage skips it whatever the link
            // setting is.
            if (linkStageOn && numChannels == 2)
            {
                // Each channel moves towards the mean by link percent. With l = 0.5, r = -0.1 and
                // link 97 the mean is 0.2, so l becomes 0.5 - 0.3 * 0.97 = 0.209 and r becomes
                // -0.1 + 0.3 * 0.97 = 0.191. At 100 both would be 0.2 and at 0 they keep their
                // values. The added and subtracted 1 cancels in exact arithmetic and affects only
                // rounding.
                const double k = settings.link / 100.0;
                for (int i = 0; i < n; ++i)
                {
                    const double l = key.getSample (0, i) + 1.0, r = key.getSample (1, i) + 1.0, m = (l + r) / 2.0;
                    key.setSample (0, i, (l + (m - l) * k) - 1.0);
                    key.setSample (1, i, (r + (m - r) * k) - 1.0);
                }
            }

            // The limiter runs only for a threshold strictly below zero, so 0 dB and also -0.0f
            // mean off.
            if (dynamicsStageOn && settings.keyLimiterThreshold < 0.0f)
                keyLimiter.process (juce::dsp::AudioBlock<double> (key));

            // Comes after the limiter and runs whether or not the limiter did, so it is the last
            // thing to shape the key before detection.
            peak45.process (key);

            // Main and key go in together: levels are detected on the key and the resulting gain
            // is applied to main. The look-ahead variant also delays main, though a core named
            // "processor2" has no such delay.
            if (settings.lookAhead != 0.0f)
                core.processWithLookahead (main, key);
            else
                core.process (main, key);

            if (settings.soul != 0.0f)
            {
                // Kept in one lambda so that the same four steps, in the same order, run either on
                // the oversampler's block or directly on main. The drift peaks come before the two
                // saturators, which therefore shape the signal the peaks have already altered.
                auto post = [this] (const juce::dsp::AudioBlock<double>& b)
                {
                    drift800.process (b);
                    drift2520.process (b);
                    postSaturation.process (b);
                    differenceSaturator.process (b);
                };

                if (settings.osSwitch != 0.0f)
                    oversampler.process (main, [&post] (juce::dsp::AudioBlock<double>& b) { post (b); });
                else
                    post (juce::dsp::AudioBlock<double> (main));
            }
        }

        // Counterparts of the stage's three audition flags. They are not part of Settings, so the
        // test sets them on both sides by hand.
        bool hpfStageOn = true, linkStageOn = true, dynamicsStageOn = true;

    private:
        Settings settings;
        int numChannels;
        // Declared ahead of the shapers that receive its address. Members are constructed in the
        // order of declaration, so the context exists before they do and is destroyed after them.
        stk::DSPContext context;
        API5500<double> bell, highPass;
        Z_264 preShaper;
        SaturationStage preSaturation, postSaturation;
        DifferenceSaturator differenceSaturator;
        FilterSection scHighPass { FilterSection::highPass }, bandLow { FilterSection::bandPass },
                      bandHigh { FilterSection::bandPass }, shelf700 { FilterSection::highShelf },
                      shelf45 { FilterSection::highShelf }, lowShelf { FilterSection::lowShelf },
                      peak45 { FilterSection::peak }, drift800 { FilterSection::peak }, drift2520 { FilterSection::peak };
        LimiterChain keyLimiter;
        // Constructed with the stage's name because the core behaves differently for "processor1"
        // and "processor2".
        CompressorCore core;
        OversamplingManager oversampler;
        juce::AudioBuffer<double> keyCopy, lowCopy, highCopy;
    };

    // Rows fill these fields by position, so "2, "processor1", true, true, false" switches off
    // only dynamicsStageOn. Adding or moving a field means going through both tables that use this
    // struct.
    struct OrderCase
    {
        const char* name;
        Settings settings;
        int channels = 2;
        const char* stageName = "processor1";
        bool hpfStageOn = true, linkStageOn = true, dynamicsStageOn = true;
        double nominalRatio = 4.854099;   // before the drift's factor
    };

    // Starts from the default Settings and lets the caller change what matters, so that a row
    // shows only where it differs from the defaults.
    Settings with (std::function<void (Settings&)> change)
    {
        Settings s;
        change (s);
        return s;
    }

    class SubProcessorOrder : public ::testing::TestWithParam<OrderCase> {};

    TEST_P (SubProcessorOrder, RunsItsStepsInOrderWithEachSwitch)
    {
        const auto& c = GetParam();
        Stage stage (rate, c.channels, c.settings, c.stageName);
        // The stage keeps these flags as 0 or 1 integers. They are set before the first block, so
        // that the whole run, including the part the reference repeats later, uses the same path.
        stage->hpfStageOn = c.hpfStageOn ? 1 : 0;
        stage->linkStageOn = c.linkStageOn ? 1 : 0;
        stage->dynamicsStageOn = c.dynamicsStageOn ? 1 : 0;

        const int total = 24 * blockSize;
        const auto input = programme (total, c.channels);
        auto output = input;

        // The first block draws the drift; the reference copies what it drew.
        auto first = view (output, 0, blockSize);
        // Main is a view into output and the key is a view of the separate input buffer. The
        // result is written straight into output, and the key stays as it was whatever the stage
        // does to main.
        stage->process (first, view (input, 0, blockSize));

        // The drift multiplies the ratio by a factor from 1 up to, but not including, 1.001, so
        // 4.854099 must end up between 4.854099 and about 4.858953. The factor 0.999999 below
        // leaves room for single-precision rounding.
        EXPECT_GE (stage->core.ratio.load(), (double) (float) c.nominalRatio * 0.999999);
        EXPECT_LT (stage->core.ratio.load(), c.nominalRatio * 1.001);

        ReferenceStage reference (*stage, c.settings, c.channels);
        reference.hpfStageOn = c.hpfStageOn;
        reference.linkStageOn = c.linkStageOn;
        reference.dynamicsStageOn = c.dynamicsStageOn;

        auto expected = input;
        // The reference starts at block 0 while the stage has that block behind it and continues
        // from block 1. Both thus process the same 24 blocks in sequence, and their filter and
        // detector states stay in step.
        for (int start = 0; start < total; start += blockSize)
        {
            auto part = view (expected, start, blockSize);
            reference.process (part, view (input, start, blockSize));

            if (start > 0)
            {
                auto stagePart = view (output, start, blockSize);
                stage->process (stagePart, view (input, start, blockSize));
            }
        }

        // Leaves room only for double-precision rounding. Two steps swapped, or a switch taken the
        // wrong way, would show up far above 1e-12.
        EXPECT_LT (largestDifference (output, expected), 1.0e-12);
        EXPECT_GT (largestDifference (output, input), 1.0e-3) << "the case should change the signal";
    }

    // Each row sends the stage and the reference down the same branch, so a failing name points to
    // the step concerned. Rows with a high-pass or key limiter come in pairs, with the audition
    // flag on and off. The last two rows pass their own nominal ratio because their ratio settings
    // differ from the defaults.
    INSTANTIATE_TEST_SUITE_P (Switches, SubProcessorOrder, ::testing::Values (
        OrderCase { "Defaults", {} },
        OrderCase { "SubSwitchSkipsTheTransformer", with ([] (Settings& s) { s.sub = 1.0f; }) },
        OrderCase { "Soul", with ([] (Settings& s) { s.soul = 1.0f; }) },
        OrderCase { "SoulOversampledOwnResampler", with ([] (Settings& s) { s.soul = 1.0f; s.osSwitch = 1.0f; s.osType = 0.0f; }) },
        OrderCase { "SoulOversampledTwice", with ([] (Settings& s) { s.soul = 1.0f; s.osSwitch = 1.0f; s.osType = 1.0f; }) },
        OrderCase { "OversamplingWithoutSoul", with ([] (Settings& s) { s.osSwitch = 1.0f; s.osType = 1.0f; }) },
        OrderCase { "HighPass", with ([] (Settings& s) { s.scHpf = 7.0f; s.scHpfFeel = 0.0f; }) },
        OrderCase { "HighPassAuditionedOff", with ([] (Settings& s) { s.scHpf = 7.0f; }), 2, "processor1", false },
        OrderCase { "KeyLimiter", with ([] (Settings& s) { s.keyLimiterThreshold = -12.0f; s.threshold = -30.0f; }) },
        OrderCase { "KeyLimiterAuditionedOff", with ([] (Settings& s) { s.keyLimiterThreshold = -12.0f; s.threshold = -30.0f; }), 2, "processor1", true, true, false },
        OrderCase { "Unlinked", with ([] (Settings& s) { s.link = 0.0f; }) },
        OrderCase { "LinkAuditionedOff", {}, 2, "processor1", true, false },
        OrderCase { "LookAhead", with ([] (Settings& s) { s.lookAhead = 1.0f; }) },
        OrderCase { "Mono", {}, 1 },
        OrderCase { "KneePsiAndThreshold", with ([] (Settings& s) { s.knee = 3.0f; s.psi = 6.0f; s.threshold = -20.0f; }) },
        OrderCase { "RatioFeelOff", with ([] (Settings& s) { s.ratioFeel = 0.0f; s.ratio = 5.0f; }), 2, "processor1", true, true, true, 22.1802 },
        // "processor2" takes its ratio as it comes and has no look-ahead delay.
        OrderCase { "SecondStage", with ([] (Settings& s) { s.ratio = 2.61803f; s.lookAhead = 1.0f; }), 2, "processor2", true, true, true, 2.61803 }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    // Switches that must make no difference, and some that must.
    struct EquivalenceCase
    {
        const char* name;
        OrderCase a, b;
        bool same;
    };

    juce::AudioBuffer<double> runCase (const OrderCase& c, const juce::AudioBuffer<double>& input)
    {
        // A new stage for each run, so that both sides of a comparison start from the same cleared
        // state. The flags go in before the first block, as in the order test.
        Stage stage (rate, c.channels, c.settings, c.stageName);
        stage->hpfStageOn = c.hpfStageOn ? 1 : 0;
        stage->linkStageOn = c.linkStageOn ? 1 : 0;
        stage->dynamicsStageOn = c.dynamicsStageOn ? 1 : 0;
        auto output = input;
        stage.runSelfKeyed (output);
        return output;
    }

    class SubProcessorSwitch : public ::testing::TestWithParam<EquivalenceCase> {};

    TEST_P (SubProcessorSwitch, ChangesTheOutputOnlyWhereItShould)
    {
        const auto& c = GetParam();
        const auto input = programme (16 * blockSize, c.a.channels);
        const double difference = largestDifference (runCase (c.a, input), runCase (c.b, input));

        // Most rows that demand equality have a partner that demands a difference for the same
        // switch. Without the partner, a switch that did nothing at all would pass.
        if (c.same)
            EXPECT_EQ (difference, 0.0);
        else
            EXPECT_GT (difference, 1.0e-3);
    }

    // The transformer equaliser draws its own random gains, so these run with "Sub SW" on unless it is the switch.
    Settings subOn (std::function<void (Settings&)> change = [] (Settings&) {})
    {
        // Sub is set first and the caller's change runs after it, so a caller can still put Sub
        // back to 0. The lambda holds change by reference, which works because with calls it
        // before returning.
        return with ([&change] (Settings& s) { s.sub = 1.0f; change (s); });
    }

    // The rows come at each switch from two sides. Step 9 with its audition flag off must equal
    // step 0, since neither runs the high-pass, while step 9 with the flag on must be heard.
    // Oversampling settings must change nothing while Soul is off, because only the post-stage
    // uses them.
    INSTANTIATE_TEST_SUITE_P (Edges, SubProcessorSwitch, ::testing::Values (
        EquivalenceCase { "HighPassStepZeroTakesItOut",
                          { "", subOn ([] (Settings& s) { s.scHpf = 0.0f; }) },
                          { "", subOn ([] (Settings& s) { s.scHpf = 9.0f; }), 2, "processor1", false }, true },
        EquivalenceCase { "HighPassStepNineActs",
                          { "", subOn ([] (Settings& s) { s.scHpf = 0.0f; }) },
                          { "", subOn ([] (Settings& s) { s.scHpf = 9.0f; }) }, false },
        EquivalenceCase { "DynamicsZeroRunsNoKeyLimiter",
                          { "", subOn() },
                          { "", subOn ([] (Settings& s) { s.keyLimiterThreshold = -20.0f; }), 2, "processor1", true, true, false }, true },
        EquivalenceCase { "DynamicsActs",
                          { "", subOn() },
                          { "", subOn ([] (Settings& s) { s.keyLimiterThreshold = -20.0f; }) }, false },
        EquivalenceCase { "MonoRunsNoLink",
                          { "", subOn ([] (Settings& s) { s.link = 0.0f; }), 1 },
                          { "", subOn ([] (Settings& s) { s.link = 97.0f; }), 1 }, true },
        EquivalenceCase { "LinkFlagOffIsUnlinked",
                          { "", subOn ([] (Settings& s) { s.link = 0.0f; }) },
                          { "", subOn(), 2, "processor1", true, false }, true },
        EquivalenceCase { "LinkActs",
                          { "", subOn ([] (Settings& s) { s.link = 0.0f; }) },
                          { "", subOn() }, false },
        EquivalenceCase { "SoulOffIgnoresOversampling",
                          { "", subOn() },
                          { "", subOn ([] (Settings& s) { s.osSwitch = 1.0f; s.osType = 1.0f; }) }, true },
        EquivalenceCase { "SoulActs",
                          { "", subOn() },
                          { "", subOn ([] (Settings& s) { s.soul = 1.0f; }) }, false },
        EquivalenceCase { "SubSwitchActs",
                          { "", subOn() },
                          { "", {} }, false },
        EquivalenceCase { "SideChainSwitchIsStoredOnly",
                          { "", subOn() },
                          { "", subOn ([] (Settings& s) { s.scSwitch = 1.0f; }) }, true }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    // With the equaliser and Soul out of the path, the gain is the only thing left that acts on
    // main, and a silent key keeps it at 1. The output must then equal the input bit for bit for
    // all four oversampling combinations, and the reported latency stays 0 even with OS SW on.
    TEST (SubProcessorSwitches, SubSwitchAndSoulOffWithASilentKeyPassTheSignalUnchanged)
    {
        for (float os : { 0.0f, 1.0f })
            for (float type : { 0.0f, 1.0f })
            {
                Stage stage (rate, 2, subOn ([os, type] (Settings& s) { s.osSwitch = os; s.osType = type; }));
                const auto input = programme (8 * blockSize);
                auto output = input;
                stage.run (output, silence (input.getNumSamples()));
                EXPECT_EQ (largestDifference (output, input), 0.0) << "OS SW " << os << ", OS Type " << type;
                EXPECT_EQ (stage->latency.load(), 0.0f);
            }
    }

    //==============================================================================
    struct LatencyCase
    {
        float soul, osSwitch, osType, lookAhead;
    };

    // Asks JUCE for the latency instead of writing the number down, so the test follows the
    // library's own filter design. The arguments are two channels, one doubling stage (2 to the
    // power of 1), the equiripple half-band filter, maximum quality and no rounding to an integer
    // latency. The cast then drops the fraction.
    int juceTwiceLatency()
    {
        juce::dsp::Oversampling<double> twice (2, 1, juce::dsp::Oversampling<double>::filterHalfBandFIREquiripple, true, false);
        twice.initProcessing (blockSize);
        return (int) twice.getLatencyInSamples();
    }

    class SubProcessorLatency : public ::testing::TestWithParam<LatencyCase> {};

    TEST_P (SubProcessorLatency, EqualsTheMeasuredDelayOfATransient)
    {
        const auto& c = GetParam();
        Stage stage (rate, 2, subOn ([&c] (Settings& s) { s.soul = c.soul; s.osSwitch = c.osSwitch; s.osType = c.osType; s.lookAhead = c.lookAhead; }));

        // Latency exists only with Soul and OS SW both on, since the oversampler wraps nothing but
        // the post-stage. OS Type 0 then reports 20 samples and type 1 reports JUCE's figure. In
        // all other combinations the expected value is 0.
        const int expectedLatency = c.soul != 0.0f && c.osSwitch != 0.0f ? (c.osType == 0.0f ? 20 : juceTwiceLatency()) : 0;
        EXPECT_EQ (stage->latency.load(), (float) expectedLatency);

        // An impulse after the shapers' drive ramps; a silent key leaves the gain at 1.
        const int total = 40 * blockSize, at = 30 * blockSize + 100;
        // The impulse sits at 30 * 512 + 100 = sample 15460, about 322 ms in. The offset of 100
        // keeps it away from a block boundary, and nearly ten blocks follow it, leaving plenty of
        // room for the delayed peak.
        auto buffer = silence (total);
        buffer.setSample (0, at, 0.5);
        buffer.setSample (1, at, 0.5);
        stage.run (buffer, silence (total));

        // The look-ahead delay belongs to the core; the processor adds it to the stage's latency.
        const int expectedDelay = expectedLatency + (c.lookAhead != 0.0f ? stage->core.lookaheadSamples.load() : 0);

        // The delay is the distance from the impulse to the largest output sample. The strict
        // comparison keeps the first of several equal peaks. Requiring more than 0.2 from an
        // impulse of 0.5 makes sure that the peak found is the impulse itself and not some small
        // remainder.
        for (int ch = 0; ch < 2; ++ch)
        {
            int peak = 0;
            for (int i = 0; i < total; ++i)
                if (std::abs (buffer.getSample (ch, i)) > std::abs (buffer.getSample (ch, peak)))
                    peak = i;

            EXPECT_EQ (peak - at, expectedDelay) << "channel " << ch;
            EXPECT_GT (std::abs (buffer.getSample (ch, peak)), 0.2);
        }
    }

    // The first eight rows cover each combination of Soul, OS SW and OS Type without look-ahead.
    // The last two add look-ahead, once alone and once on top of the oversampler's latency, where
    // the two delays must add up.
    INSTANTIATE_TEST_SUITE_P (Combinations, SubProcessorLatency, ::testing::Values (
        LatencyCase { 0, 0, 0, 0 }, LatencyCase { 0, 0, 1, 0 }, LatencyCase { 0, 1, 0, 0 }, LatencyCase { 0, 1, 1, 0 },
        LatencyCase { 1, 0, 0, 0 }, LatencyCase { 1, 0, 1, 0 }, LatencyCase { 1, 1, 0, 0 }, LatencyCase { 1, 1, 1, 0 },
        LatencyCase { 0, 0, 0, 1 }, LatencyCase { 1, 1, 1, 1 }),
        [] (const auto& testInfo)
        {
            // Builds a distinct name from all four fields, so { 1, 1, 1, 1 } becomes
            // SoulOn_OSOn_Type1_LookAhead. Leaving out a field would give two rows the same name,
            // which GoogleTest does not accept.
            const auto& c = testInfo.param;
            return std::string ("Soul") + (c.soul != 0.0f ? "On" : "Off") + "_OS" + (c.osSwitch != 0.0f ? "On" : "Off")
                 + "_Type" + std::to_string ((int) c.osType) + (c.lookAhead != 0.0f ? "_LookAhead" : "");
        });

    TEST (SubProcessorLatency, SoulAloneReachesTheLatencyOnlyWithTheNextOversamplingSetting)
    {
        Stage stage (rate, 2, with ([] (Settings& s) { s.osSwitch = 1.0f; s.osType = 0.0f; }));
        EXPECT_EQ (stage->latency.load(), 0.0f);

        // A write to soul leaves the reported latency as it was. The figure is worked out when
        // osSwitch or osType is written, which is why sending osSwitch again with the value it
        // already has brings it to 20. No block runs in between, so the update happens inside
        // setParameter.
        stage->setParameter (SubProcessor::soul, 1.0f);
        EXPECT_EQ (stage->latency.load(), 0.0f);

        stage->setParameter (SubProcessor::osSwitch, 1.0f);
        EXPECT_EQ (stage->latency.load(), 20.0f);

        stage->setParameter (SubProcessor::osType, 1.0f);
        EXPECT_EQ (stage->latency.load(), (float) juceTwiceLatency());

        stage->setParameter (SubProcessor::osSwitch, 0.0f);
        EXPECT_EQ (stage->latency.load(), 0.0f);
    }

    //==============================================================================
    // A loud stretch, then silence: the meter jumps up at once, then falls linearly over its ramp.
    void expectRiseAndLinearFall (const char* what, const std::function<const ReductionMeter& (SubProcessor&)>& meter,
                                  double rampSeconds, int channels)
    {
        SCOPED_TRACE (what);
        Stage stage (rate, channels, subOn());

        // Before the first block the meter stands at -50, a value that marks the start and is not
        // a measured reduction.
        EXPECT_EQ (meter (*stage).getCurrentValue(), -50.0);

        const auto loud = sine (1000.0, 1.0, rate, blockSize, channels);
        auto block = loud;
        stage->process (block, loud);
        const double firstReading = meter (*stage).getCurrentValue();
        EXPECT_GT (firstReading, 0.0);
        EXPECT_EQ (meter (*stage).getTargetValue(), firstReading) << "a rise shows at once";

        // More loud blocks let the gain reduction settle. The block is refilled each time because
        // process overwrites it, while loud itself stays intact as the key.
        for (int i = 0; i < 40; ++i)
        {
            block.makeCopyOf (loud);
            stage->process (block, loud);
        }

        // Silence: once the reading is 0, the fall runs linearly from where the meter stands.
        const auto quiet = silence (blockSize, channels);
        // Ramp length in samples: 0.5 s gives 24000 and 0.4 s gives 19200.
        const int rampLength = (int) std::floor (rampSeconds * rate);
        // A value of -1 means the fall has not begun to count. While the compressor still
        // releases, the target is above 0 and keeps moving, so no straight line can be expected
        // yet.
        int blocksIntoFall = -1;
        double fallStart = 0.0;

        for (int i = 0; i < 200; ++i)
        {
            block.makeCopyOf (quiet);
            stage->process (block, quiet);
            const double shown = meter (*stage).getCurrentValue();

            if (blocksIntoFall < 0)
            {
                // The first block whose target is exactly 0 fixes the starting point. What the
                // meter shows at that moment is the top of the line, and later blocks are counted
                // from there. It has to be above 1 dB, or there would be hardly any fall to
                // measure.
                if (meter (*stage).getTargetValue() == 0.0)
                {
                    blocksIntoFall = 0;
                    fallStart = shown;
                    EXPECT_GT (fallStart, 1.0);
                }
                continue;
            }

            ++blocksIntoFall;
            // Each block takes 512 / 24000 of the starting value off the 0.5 s ramp, so after one
            // block about 97.9 % remains. The jmax holds the expectation at 0 once the ramp is
            // over.
            const double expected = juce::jmax (0.0, fallStart * (1.0 - (double) (blocksIntoFall * blockSize) / rampLength));
            ASSERT_NEAR (shown, expected, 1.0e-9) << "block " << blocksIntoFall << " of the fall";
        }

        // Makes sure the whole ramp was watched. A ramp of 24000 samples needs 24000 / 512 + 1 =
        // 47 blocks and one of 19200 needs 38, so the loop of 200 blocks must not run out before
        // that.
        EXPECT_GE (blocksIntoFall, rampLength / blockSize + 1);

        stage->prepare (stage.spec);
        EXPECT_EQ (meter (*stage).getCurrentValue(), -50.0) << "prepare starts the meters from -50";
    }

    TEST (SubProcessorMeters, RiseAtOnceAndFallOverTheirTimes)
    {
        // The single-channel meters fall over 0.5 s and the combined one over 0.4 s. The accessors
        // return references, so each reading comes from the live meter of the stage that the
        // helper creates.
        expectRiseAndLinearFall ("left", [] (SubProcessor& s) -> const ReductionMeter& { return s.grLeft; }, 0.5, 2);
        expectRiseAndLinearFall ("right", [] (SubProcessor& s) -> const ReductionMeter& { return s.grRight; }, 0.5, 2);
        expectRiseAndLinearFall ("combined", [] (SubProcessor& s) -> const ReductionMeter& { return s.grCombined; }, 0.4, 2);
        expectRiseAndLinearFall ("mono combined", [] (SubProcessor& s) -> const ReductionMeter& { return s.grCombined; }, 0.4, 1);
    }

    TEST (SubProcessorMeters, MonoShowsNoRightReductionAndCombinesChannelZeroAlone)
    {
        Stage stage (rate, 1, subOn());
        EXPECT_EQ (stage->grRight.getCurrentValue(), -50.0);

        auto input = sine (1000.0, 0.8, rate, 30 * blockSize, 1);
        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            auto part = view (input, start, blockSize);
            // The copy of a view refers to the same samples, so key and main are one buffer here.
            // That works for these settings because Sub is on and Soul off, so nothing changes
            // main before the key has been copied.
            const auto key = part;
            stage->process (part, key);
            // A mono stage moves the right meter from -50 to 0 with its first block, which says
            // that there is no reduction rather than no reading yet.
            EXPECT_EQ (stage->grRight.getCurrentValue(), 0.0);

            // Both take each block's channel-0 reading as their target (they only fall at different speeds).
            EXPECT_EQ (stage->grCombined.getTargetValue(), stage->grLeft.getTargetValue());

            // On the first block both meters jump straight to the reading, so the values shown
            // agree as well as the targets. Later their different fall times may pull them apart.
            if (start == 0)
            {
                EXPECT_EQ (stage->grCombined.getCurrentValue(), stage->grLeft.getCurrentValue());
            }
        }

        // Shows that real gain reduction took place, since the comparisons above would also hold
        // if every reading were 0.
        EXPECT_GT (stage->grLeft.getCurrentValue(), 3.0);
    }

    TEST (SubProcessorMeters, CanBeReadFromAnyThreadWhileProcessing)
    {
        Stage stage (rate, 2, subOn());
        std::atomic<bool> done { false };
        // The reader polls all three meters until the audio loop is done. Adding the values up
        // keeps the reads in use, and the finite check at the end would catch a NaN or infinity
        // among them. The thread is joined before the stage goes out of scope.
        std::thread reader ([&]
        {
            double sum = 0.0;
            while (! done.load())
                sum += stage->grLeft.getCurrentValue() + stage->grRight.getCurrentValue() + stage->grCombined.getCurrentValue();
            EXPECT_TRUE (std::isfinite (sum));
        });

        auto input = programme (100 * blockSize);
        stage.runSelfKeyed (input);
        done = true;
        reader.join();
    }

    //==============================================================================
    juce::uint32 advancingNow = 0;
    juce::uint32 advancingClock() { return advancingNow; }

    // For each of the four drifts, the clock times at which its stamp changed, in rising order.
    struct DriftRecord
    {
        std::vector<juce::uint32> ratioUpdates, peak800Updates, peak2520Updates, thresholdUpdates;
    };

    void expectIntervals (const std::vector<juce::uint32>& updates, double shortest, double longest, const char* what)
    {
        SCOPED_TRACE (what);
        // Requires more than ten updates before looking at the gaps, so that a drift that hardly
        // fires cannot pass. The first update has no predecessor, so the loop begins with the
        // second.
        ASSERT_GT (updates.size(), 10u);

        for (size_t i = 1; i < updates.size(); ++i)
        {
            const double interval = updates[i] - updates[i - 1];
            EXPECT_GE (interval, shortest);
            EXPECT_LE (interval, longest);
        }
    }

    TEST (SubProcessorDrift, StaysInsideItsBoundsOverALongRun)
    {
        // The longest wait is 90 * 1.2 = 108 ms, so a start at 5000 lies far beyond it when
        // counted from a stamp of 0.
        advancingNow = 5000;
        const float keyThreshold = -12.0f;
        // Blocks of 16 samples keep 100000 process calls affordable. The drift follows the clock
        // and not the sample count, so each block can stand for 2 ms although it holds only a
        // third of a millisecond of audio.
        Stage stage (rate, 2, subOn ([keyThreshold] (Settings& s) { s.keyLimiterThreshold = keyThreshold; }),
                     "processor1", 16, &advancingClock, 12345);

        const double nominalRatio = 4.854099f;
        auto block = silence (16);
        DriftRecord record;
        std::vector<double> ratios, gains, qs, thresholds;
        auto lastStamps = std::array<juce::uint32, 4> { 0, 0, 0, 0 };

        // Over three minutes of the clock, two milliseconds per block.
        for (int i = 0; i < 100000; ++i)
        {
            advancingNow += 2;
            stage->process (block, block);

            const std::array<juce::uint32, 4> stamps { stage->ratioStamp, stage->drift800Stamp, stage->drift2520Stamp, stage->keyThresholdStamp };
            std::vector<juce::uint32>* lists[4] = { &record.ratioUpdates, &record.peak800Updates, &record.peak2520Updates, &record.thresholdUpdates };

            // A changed stamp means that the drift fired in this block, and the stamp holds the
            // clock time of that moment.
            for (size_t k = 0; k < 4; ++k)
                if (stamps[k] != lastStamps[k])
                {
                    lists[k]->push_back (stamps[k]);
                    lastStamps[k] = stamps[k];
                }

            // Values are collected only in the block that drew them, which gives one entry per
            // draw and not thousands of repeats. Peak gains and Qs are taken from channel 0 in one
            // place and channel 1 in another, so both channels are covered. Dividing by the
            // nominal ratio or threshold leaves the bare drift factor.
            if (stamps[0] == advancingNow) ratios.push_back (stage->core.ratio.load() / nominalRatio);
            if (stamps[1] == advancingNow) { gains.push_back (stage->drift800.gain[0].load()); qs.push_back (stage->drift800.q[1].load()); }
            if (stamps[2] == advancingNow) { gains.push_back (stage->drift2520.gain[1].load()); qs.push_back (stage->drift2520.q[0].load()); }
            if (stamps[3] == advancingNow) thresholds.push_back (stage->keyLimiter.thresholdDb.load() / keyThreshold);
        }

        // Each drift waits (1 + j) times its interval, j below its bound; the clock moves 2 ms a block.
        expectIntervals (record.ratioUpdates, 39.0, 39.0 * 1.0015 + 2.0, "ratio");
        // The extra 2 ms allows for a wait that ends between two blocks. All clock values here are
        // even, so a ratio wait of 39 to 39.06 ms is noticed at 40 ms, inside the limit of 39 *
        // 1.0015 + 2 = 41.06.
        expectIntervals (record.peak800Updates, 16.0, 16.0 * 1.0015 + 2.0, "800 Hz peak");
        expectIntervals (record.peak2520Updates, 7.0, 7.0 * 1.0015 + 2.0, "2520 Hz peak");
        expectIntervals (record.thresholdUpdates, 90.0, 90.0 * 1.2 + 2.0, "key threshold");

        // Checks that values stay inside the bounds, with the lower one included and the upper one
        // not. They must also spread over more than 90 % of that range, or a drift stuck at one
        // value would pass.
        auto expectWithin = [] (const std::vector<double>& values, double lowest, double highest, const char* what)
        {
            SCOPED_TRACE (what);
            ASSERT_GT (values.size(), 1000u);
            double least = 1.0e9, most = -1.0e9;
            for (auto v : values)
            {
                least = juce::jmin (least, v);
                most = juce::jmax (most, v);
            }
            EXPECT_GE (least, lowest);
            EXPECT_LT (most, highest);
            EXPECT_GT (most - least, (highest - lowest) * 0.9) << "the drift should use its range";
        };

        // Ratio and threshold scaled by [1, 1.001); peak gain and Q in [1, 1.0035). Single-precision
        // rounding may land a hair below 1 x the nominal ratio.
        expectWithin (ratios, 1.0 - 1.0e-7, 1.001, "ratio");
        expectWithin (gains, 1.0, 1.0035, "peak gains");
        expectWithin (qs, 1.0, 1.0035, "peak Q");
        expectWithin (thresholds, 1.0, 1.001, "key threshold");
    }

    TEST (SubProcessorDrift, TheRatioChangesOnlyAtTheNextRatioDrift)
    {
        advancingNow = 100000;
        Stage stage (rate, 2, subOn(), "processor1", blockSize, &advancingClock);
        auto block = silence (blockSize);

        // The first block fires the drift and stamps it at 100001. The steps that follow are
        // measured from that moment.
        advancingNow += 1;
        stage->process (block, block);
        EXPECT_NEAR (stage->core.ratio.load(), 4.854099, 0.006);

        // RatioFeel off picks the other table, but only when the ratio drift next fires.
        stage->setParameter (SubProcessor::ratioFeel, 0.0f);
        // Only 38 ms have passed since the stamp, short of the 39 ms interval, so the old ratio
        // must still be in force although RatioFeel has already been changed.
        advancingNow += 38;
        stage->process (block, block);
        EXPECT_NEAR (stage->core.ratio.load(), 4.854099, 0.006);

        // Now 40 ms have passed, beyond the longest possible wait of about 39.06 ms, so the drift
        // must fire and read the other table. The tolerances sit a little above 0.1 % of each
        // ratio, the most the drift can add: 0.0042 for 4.23606 against the 0.005 allowed.
        advancingNow += 2;
        stage->process (block, block);
        EXPECT_NEAR (stage->core.ratio.load(), 4.23606, 0.005);

        stage->setParameter (SubProcessor::ratio, 6.0f);
        advancingNow += 40;
        stage->process (block, block);
        EXPECT_NEAR (stage->core.ratio.load(), 35.888, 0.04);
    }

    TEST (SubProcessorDrift, TheSecondStageTakesItsRatioAsItComes)
    {
        Stage stage (rate, 2, subOn ([] (Settings& s) { s.ratio = 2.61803f; }), "processor2");
        auto block = silence (blockSize);
        stage->process (block, block);
        // Here the setting 2.61803 is itself the ratio, while "processor1" uses its setting to
        // pick a table entry. Only the drift factor below 1.001 is added.
        EXPECT_GE (stage->core.ratio.load(), (double) 2.61803f * 0.999999);
        EXPECT_LT (stage->core.ratio.load(), 2.61803 * 1.001);
    }

    //==============================================================================
    TEST (SubProcessorKey, AMonoKeyServesBothChannels)
    {
        const auto input = programme (12 * blockSize);
        // The spread key holds input channel 0 on both channels. If a one-channel key serves both
        // sides, a stage given the mono key must produce exactly the same output as one given this
        // copy.
        juce::AudioBuffer<double> monoKey (1, input.getNumSamples()), spreadKey (2, input.getNumSamples());
        monoKey.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
        spreadKey.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
        spreadKey.copyFrom (1, 0, input, 0, 0, input.getNumSamples());

        Stage a (rate, 2, subOn()), b (rate, 2, subOn());
        auto fromMono = input, fromSpread = input;
        a.run (fromMono, monoKey);
        b.run (fromSpread, spreadKey);
        EXPECT_EQ (largestDifference (fromMono, fromSpread), 0.0);
    }

    // The processor's second stage takes the first stage's filtered key instead of filtering its own
    // (both get every key setting alike), its final key while neither key limiter has acted, and its
    // detector's levels.
    // Against a second stage that filters its own, bit for bit, with the key limiter on (its threshold
    // drifts by each stage's own random factor), off, or on from half way, settings changed along the
    // way, blocks of several lengths, mono and stereo.
    juce::uint32 keyTestClockNow = 0;
    // Used by this test and the next one. Each case puts it back to 0, so the drifts of every case
    // start alike.
    juce::uint32 keyTestClock() { return keyTestClockNow; }

    TEST (SubProcessorKey, AStageKeyedAlikeGivesWhatItsOwnKeyChainWouldGive)
    {
        // The settings in first apply from the start and those in later replace them at block 25,
        // so that sharing the key must also survive a change in mid-stream.
        struct Case
        {
            const char* name;
            int channels;
            Settings first, later;
        };

        const auto with = [] (std::function<void (Settings&)> change)
        {
            Settings s;
            change (s);
            return s;
        };

        // The cases switch the key limiter on, off and to another threshold, since stage 2 may
        // take over the finished key only while neither limiter has acted. A later threshold of
        // -0.0f counts as off. The ratio 1 rows check that detector levels still carry over when
        // there is nothing to compress, and when compression begins later.
        const Case cases[] = {
            { "defaults", 2, {}, with ([] (Settings& s) { s.threshold = -30.0f; }) },
            { "side-chain high-pass, no link", 2, with ([] (Settings& s) { s.scHpf = 5.0f; s.link = 0.0f; }),
              with ([] (Settings& s) { s.scHpf = 9.0f; s.link = 50.0f; s.scHpfFeel = 0.0f; }) },
            { "key limiter drifting", 2, with ([] (Settings& s) { s.keyLimiterThreshold = -10.0f; s.threshold = -25.0f; }),
              with ([] (Settings& s) { s.keyLimiterThreshold = -18.0f; s.scHpf = 3.0f; }) },
            { "mono, key limiter", 1, with ([] (Settings& s) { s.keyLimiterThreshold = -6.0f; }),
              with ([] (Settings& s) { s.keyLimiterThreshold = -0.0f; s.scHpf = 2.0f; }) },
            { "key limiter from half way", 2, with ([] (Settings& s) { s.threshold = -25.0f; }),
              with ([] (Settings& s) { s.keyLimiterThreshold = -12.0f; }) },
            { "ratio 1", 2, with ([] (Settings& s) { s.ratio = 1.0f; s.threshold = -30.0f; }),
              with ([] (Settings& s) { s.ratio = 1.0f; s.attack = 1.0f; s.release = 40.0f; s.lookAhead = 1.0f; }) },
            { "ratio 1, then compressing", 2, with ([] (Settings& s) { s.ratio = 1.0f; s.threshold = -30.0f; }),
              with ([] (Settings& s) { s.ratio = 3.0f; s.threshold = -30.0f; }) },
            { "ratio 1, key limiter from half way", 1, with ([] (Settings& s) { s.ratio = 1.0f; }),
              with ([] (Settings& s) { s.ratio = 1.0f; s.keyLimiterThreshold = -9.0f; }) },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            keyTestClockNow = 0;

            // The two stages compared, alike and own, share the name, the clock and the last
            // argument, so their random draws match. The first stage gets a different last
            // argument, so its key threshold drifts by other factors than theirs.
            Stage first (rate, c.channels, c.first, "processor1", 512, &keyTestClock, 1);
            Stage alike (rate, c.channels, c.first, "processor2", 512, &keyTestClock, 2);
            Stage own (rate, c.channels, c.first, "processor2", 512, &keyTestClock, 2);

            // As the processor sets stage 1 up: keeping its detector levels for stage 2.
            first->core.keepsEnvelopes = true;

            for (auto* stage : { &first, &alike, &own })
            {
                (*stage)->prepare (stage->spec);
                // Settings have to be sent again after prepare, which among other things puts the
                // side-chain high-pass at 19 Hz whatever step is stored.
                StageSupport::apply (**stage, c.first);
            }

            // The transformer's gain jitter redraws from the system's random numbers: pinned to its base.
            for (auto* stage : { &first, &alike, &own })
                for (auto* band : { &(*stage)->txBell, &(*stage)->txHighPass })
                {
                    // The timer is stopped first, so that no callback can arrive later and redraw
                    // the gain. With the jitter at 0, the callback made by hand then lands on the
                    // base gain. Unequal equaliser gains in alike and own would rule out a
                    // comparison to the last bit.
                    band->stopTimer (band->timerId);
                    band->setJitterPercent (0.0);
                    band->timerCallback (band->timerId);
                }

            const auto input = programme (40 * blockSize, c.channels);
            // Five lengths in turn make 1402 samples, so the 20480 samples take 74 blocks, the
            // last of them cut short. The change at block 25 falls at sample 7010. A block of a
            // single sample tests that shared state is carried over at any length.
            const int lengths[] = { 512, 77, 1, 300, 512 };

            for (int start = 0, k = 0; start < input.getNumSamples(); ++k)
            {
                const int n = juce::jmin (lengths[k % 5], input.getNumSamples() - start);

                if (k == 25)
                    for (auto* stage : { &first, &alike, &own })
                        StageSupport::apply (**stage, c.later);

                keyTestClockNow += 11;   // ms: the drift redraws every few blocks
                const auto key = SignalTools::view (input, start, n);
                juce::AudioBuffer<double> mainFirst, mainAlike, mainOwn;

                for (auto* main : { &mainFirst, &mainAlike, &mainOwn })
                    main->makeCopyOf (key);   // a copy of a view would share its samples

                // The order matters: the first stage must have processed this very block before
                // alike runs, because alike reads that stage's key and detector levels. The own
                // stage gets no such pointer and filters the key itself.
                first->process (mainFirst, key);
                alike->process (mainAlike, key, &*first);
                own->process (mainOwn, key);

                // Internal state is compared along with the output: the key, the meters, the last
                // gain and each channel's detector state. A slip in the shared path is then caught
                // in the block where it happens, even if it has not yet reached the output.
                ASSERT_EQ (largestDifference (alike->keyBuffer, own->keyBuffer), 0.0) << "key, block " << k;
                ASSERT_EQ (largestDifference (mainAlike, mainOwn), 0.0) << "block " << k;
                ASSERT_EQ (alike->grCombined.getCurrentValue(), own->grCombined.getCurrentValue()) << "block " << k;
                ASSERT_EQ (alike->grLeft.getCurrentValue(), own->grLeft.getCurrentValue()) << "block " << k;
                ASSERT_EQ (alike->grRight.getCurrentValue(), own->grRight.getCurrentValue()) << "block " << k;
                ASSERT_EQ (alike->core.getReductionDb(), own->core.getReductionDb()) << "block " << k;
                ASSERT_EQ (alike->core.lastGain, own->core.lastGain) << "block " << k;

                for (int ch = 0; ch < c.channels; ++ch)
                    ASSERT_EQ (alike->core.detector.getStates()[ch], own->core.detector.getStates()[ch]) << "block " << k;
                start += n;
            }
        }
    }

    // Stage 1 runs stage 2's transformer equaliser in its own pass, beside its own, when stage 2 takes
    // its output next (see SubProcessor::stageAfter). Against the same two stages unlinked, bit for bit:
    // both outputs and stage 2's meters, over switches that take the pass away and give it back (either
    // stage's "Sub", stage 1's "Soul" and look-ahead, stage 2's "Soul"), blocks of several lengths (one
    // longer than prepared), mono and stereo.
    TEST (SubProcessorStages, TheStageAfterGivesWhatItsOwnEqualiserWouldGive)
    {
        // A parameter write made just before the given block. Stage 0 is the first of the pair and
        // stage 1 the second.
        struct Change
        {
            int block, stage, index;
            float value;
        };

        struct Case
        {
            const char* name;
            int channels;
            std::vector<Change> changes;
        };

        // The switch rows leave a few blocks between turning something on and turning it off
        // again, so that the equaliser pass is lost and regained in mid-stream. Filter state must
        // move correctly between the two ways of running it each time. A Sub value of 1 takes a
        // stage's equaliser out.
        const Case cases[] = {
            { "defaults", 2, {} },
            { "mono", 1, {} },
            { "switches", 2, { { 4, 1, SubProcessor::sub, 1.0f }, { 7, 1, SubProcessor::sub, 0.0f },
                               { 9, 0, SubProcessor::sub, 1.0f }, { 12, 0, SubProcessor::sub, 0.0f },
                               { 14, 0, SubProcessor::soul, 1.0f }, { 17, 0, SubProcessor::soul, 0.0f },
                               { 19, 0, SubProcessor::lookAhead, 1.0f }, { 22, 0, SubProcessor::lookAhead, 0.0f },
                               { 24, 1, SubProcessor::soul, 1.0f }, { 27, 1, SubProcessor::threshold, -30.0f },
                               { 29, 0, SubProcessor::threshold, -30.0f } } },
            { "mono, switches", 1, { { 3, 1, SubProcessor::sub, 1.0f }, { 6, 1, SubProcessor::sub, 0.0f },
                                     { 8, 0, SubProcessor::lookAhead, 1.0f }, { 11, 0, SubProcessor::lookAhead, 0.0f } } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            keyTestClockNow = 0;

            // Two pairs with matching names, clock and last arguments, so that their draws are the
            // same. The only intended difference between them is the stageAfter pointer set below.
            Stage linkedFirst (rate, c.channels, {}, "processor1", 512, &keyTestClock, 1);
            Stage linkedSecond (rate, c.channels, {}, "processor2", 512, &keyTestClock, 2);
            Stage first (rate, c.channels, {}, "processor1", 512, &keyTestClock, 1);
            Stage second (rate, c.channels, {}, "processor2", 512, &keyTestClock, 2);

            // As the processor sets the stages up.
            linkedFirst->stageAfter = &*linkedSecond;

            // Both pairs keep the envelopes and, further down, both second stages take their key
            // from their first stage. What is compared is the equaliser pass alone.
            for (auto* stage : { &linkedFirst, &first })
                (*stage)->core.keepsEnvelopes = true;

            for (auto* stage : { &linkedFirst, &linkedSecond, &first, &second })
                for (auto* band : { &(*stage)->txBell, &(*stage)->txHighPass })
                {
                    band->stopTimer (band->timerId);
                    band->setJitterPercent (0.0);
                    band->timerCallback (band->timerId);
                }

            const auto input = programme (40 * blockSize, c.channels);
            // These seven lengths add up to 2007 samples, which makes 71 blocks in all. The 600
            // exceeds the 512 the stages were prepared for, so the link must also cope with a
            // block that has to be split.
            const int lengths[] = { 512, 77, 1, 300, 512, 600, 5 };
            int passes = 0;

            for (int start = 0, k = 0; start < input.getNumSamples(); ++k)
            {
                const int n = juce::jmin (lengths[k % 7], input.getNumSamples() - start);

                for (const auto& change : c.changes)
                {
                    if (change.block != k)
                        continue;

                    // A change goes to the same stage of both pairs before either runs, which
                    // keeps their settings equal throughout.
                    Stage* const alike[] = { change.stage == 0 ? &linkedFirst : &linkedSecond, change.stage == 0 ? &first : &second };

                    for (auto* stage : alike)
                        (*stage)->setParameter (change.index, change.value);
                }

                keyTestClockNow += 11;
                const auto key = SignalTools::view (input, start, n);
                juce::AudioBuffer<double> linkedMain, main;
                linkedMain.makeCopyOf (key);
                main.makeCopyOf (key);

                linkedFirst->process (linkedMain, key);
                // A length above 0 at this point means the first stage has already run the second
                // stage's equaliser on this block. The count is used after the loop to show that
                // the shared pass was really taken.
                passes += linkedSecond->aheadLength > 0 ? 1 : 0;
                first->process (main, key);
                ASSERT_EQ (largestDifference (linkedMain, main), 0.0) << "stage 1, block " << k;

                // The second stage takes linkedMain exactly as the first left it. The work done
                // ahead belongs to those samples, so nothing may alter the buffer between the two
                // calls.
                linkedSecond->process (linkedMain, key, &*linkedFirst);
                second->process (main, key, &*first);
                ASSERT_EQ (largestDifference (linkedMain, main), 0.0) << "stage 2, block " << k;
                // The prepared result must be used up in the block it was made for. A length left
                // over would be taken for the next block's equaliser output.
                ASSERT_EQ (linkedSecond->aheadLength, 0) << "block " << k;
                ASSERT_EQ (linkedSecond->grCombined.getCurrentValue(), second->grCombined.getCurrentValue()) << "block " << k;
                ASSERT_EQ (linkedFirst->grCombined.getCurrentValue(), first->grCombined.getCurrentValue()) << "block " << k;

                start += n;
            }

            // Most blocks took the single pass.
            EXPECT_GT (passes, 20);
        }
    }

    TEST (SubProcessorKey, TakesNoMoreKeyChannelsThanMainHas)
    {
        const auto input = programme (12 * blockSize);
        // Four key channels against two in main. The second stage gets only the first two, so
        // equal outputs show that channels 2 and 3 have no influence, neither through the link nor
        // through detection.
        auto wideKey = programme (input.getNumSamples(), 4);
        juce::AudioBuffer<double> firstTwo (2, input.getNumSamples());
        firstTwo.copyFrom (0, 0, wideKey, 0, 0, input.getNumSamples());
        firstTwo.copyFrom (1, 0, wideKey, 1, 0, input.getNumSamples());

        Stage a (rate, 2, subOn()), b (rate, 2, subOn());
        auto fromWide = input, fromTwo = input;
        a.run (fromWide, wideKey);
        b.run (fromTwo, firstTwo);
        EXPECT_EQ (largestDifference (fromWide, fromTwo), 0.0);
    }

    TEST (SubProcessorKey, AShortKeyIsFollowedBySilence)
    {
        const auto input = programme (blockSize);
        // The key holds 256 samples for a block of 512. The other 256 must count as zeros, which
        // is what the padded key spells out.
        auto shortKey = programme (blockSize / 2);
        auto paddedKey = silence (blockSize);
        for (int ch = 0; ch < 2; ++ch)
            paddedKey.copyFrom (ch, 0, shortKey, ch, 0, blockSize / 2);

        Stage a (rate, 2, subOn()), b (rate, 2, subOn());
        auto fromShort = input, fromPadded = input;
        // Calls process directly, so that the short key arrives in a single call together with the
        // full block of main.
        a->process (fromShort, shortKey);
        b->process (fromPadded, paddedKey);
        EXPECT_EQ (largestDifference (fromShort, fromPadded), 0.0);
    }

    TEST (SubProcessorKey, LeavesChannelsBeyondThePreparedOnesAlone)
    {
        const auto input = programme (8 * blockSize, 3);
        auto output = input;
        // Prepared for two channels and then given three. Soul and oversampling are on, so the
        // check covers the post-stage and the resampler as well as the gain.
        Stage stage (rate, 2, with ([] (Settings& s) { s.soul = 1.0f; s.osSwitch = 1.0f; }));
        stage.runSelfKeyed (output);

        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (2, i), input.getSample (2, i));

        // Channel 2 has just been shown to be unchanged, so this difference can only come from the
        // first two channels, which proves that the stage did work on the block.
        EXPECT_GT (largestDifference (output, input), 1.0e-3);
    }

    struct BlockLengthCase { const char* name; Settings settings; };

    class SubProcessorBlocks : public ::testing::TestWithParam<BlockLengthCase> {};

    TEST_P (SubProcessorBlocks, ABlockLongerThanPreparedMatchesPreparedPieces)
    {
        const auto& c = GetParam();
        // A length of 5 * 512 + 77 = 2637 samples. One stage gets it as five full blocks and a
        // rest of 77, the other in a single call more than five times as long as it was prepared
        // for.
        const auto input = programme (5 * blockSize + 77);
        Stage a (rate, 2, c.settings), b (rate, 2, c.settings);

        // The same transformer gains for both.
        auto pieces = input, whole = input;
        a.run (pieces, input, blockSize);
        b.run (whole, input, input.getNumSamples());

        // With the equaliser out, both stages must agree to the last bit, so the split inside a
        // long call must carry over all filter, detector and delay state.
        if (c.settings.sub != 0.0f)
            EXPECT_EQ (largestDifference (pieces, whole), 0.0);
        else
            EXPECT_LT (largestDifference (pieces, whole), 0.02);   // the two stages drew different equaliser gains
    }

    INSTANTIATE_TEST_SUITE_P (Lengths, SubProcessorBlocks, ::testing::Values (
        BlockLengthCase { "Plain", subOn() },
        BlockLengthCase { "LookAheadAndKeyLimiter", subOn ([] (Settings& s) { s.lookAhead = 1.0f; s.keyLimiterThreshold = -10.0f; }) },
        BlockLengthCase { "SoulOversampled", subOn ([] (Settings& s) { s.soul = 1.0f; s.osSwitch = 1.0f; s.osType = 1.0f; }) }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    TEST (SubProcessorThreads, SettingsFromAnotherThreadAreNeitherTornNorLost)
    {
        // The real millisecond clock is used here, so the drifts redraw while settings arrive from
        // the other thread.
        Stage stage (rate, 2, subOn ([] (Settings& s) { s.soul = 1.0f; }), "processor1", blockSize, &juce::Time::getMillisecondCounter);
        std::atomic<bool> done { false };

        std::thread writer ([&]
        {
            // The seed makes the sequence of values repeatable, though not the moments at which
            // they meet a block. The upper limits of nextInt are excluded, so knee gets 0 to 4,
            // the high-pass 0 to 9 and the ratio 0 to 6, all of them table steps.
            juce::Random random (3);
            while (! done.load())
            {
                stage->setParameter (SubProcessor::threshold, -random.nextFloat() * 40.0f);
                stage->setParameter (SubProcessor::attack, 1.0f + random.nextFloat() * 50.0f);
                stage->setParameter (SubProcessor::release, 5.0f + random.nextFloat() * 500.0f);
                stage->setParameter (SubProcessor::knee, (float) random.nextInt (5));
                stage->setParameter (SubProcessor::keyLimiterThreshold, -random.nextFloat() * 20.0f);
                stage->setParameter (SubProcessor::scHpf, (float) random.nextInt (10));
                stage->setParameter (SubProcessor::psi, random.nextFloat() * 10.0f);
                stage->setParameter (SubProcessor::osSwitch, (float) random.nextInt (2));
                stage->setParameter (SubProcessor::osType, (float) random.nextInt (2));
                stage->setParameter (SubProcessor::ratio, (float) random.nextInt (7));
            }
        });

        auto input = programme (200 * blockSize);
        stage.runSelfKeyed (input);
        done = true;
        // The writer must have ended before the last values are sent below. Otherwise one of its
        // random writes could come after them and the final checks would fail by chance.
        writer.join();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (input.getSample (ch, i)));

        // The last values written are the ones in force after the next block.
        stage->setParameter (SubProcessor::threshold, -17.0f);
        stage->setParameter (SubProcessor::knee, 2.0f);
        stage->setParameter (SubProcessor::scHpf, 3.0f);
        stage->setParameter (SubProcessor::psi, 2.0f);
        auto block = silence (blockSize);
        stage->process (block, block);

        // Each expected value is the derived one: knee step 2 gives a width of 2.912, high-pass
        // step 3 gives 25.34 Hz, and psi 2 gives 100 + 2 * 15.3 = 130.6, here written out in its
        // separate factors.
        EXPECT_DOUBLE_EQ (stage->core.thresholdDb.load(), -17.0);
        EXPECT_DOUBLE_EQ (stage->core.kneeWidthDb.load(), (double) 2.912f);
        EXPECT_FLOAT_EQ (stage->scHighPass.frequency[0].load(), 25.34f);
        EXPECT_FLOAT_EQ (stage->core.detector.timeFactor.load(), 100.0f + 2.0f * 1.7f / 10.0f * 900.0f / 10.0f);
    }
}

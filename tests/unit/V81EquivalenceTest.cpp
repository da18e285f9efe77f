// The dynamic equaliser against a reference implementation: the unit as first written, with a follower
// step (and a square root) per sample, one channel after the other, and the band handed its gains on
// every block. The unit must produce the same samples bit for bit, and leave its gain computers and band
// in the same state, over a table of settings, automation between blocks, blocks longer than prepared,
// sample-rate changes, mono and stereo, own and separate keys.

#include <gtest/gtest.h>

#include "engine/V81.h"
#include "support/SignalTools.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
    //==============================================================================
    // Reference implementation.
    struct ReferenceDetector
    {
        // The follower's memory is single precision although each step is computed in double, so
        // every sample rounds once through float. A bit-for-bit match depends on keeping that
        // rounding. In rms mode it holds the mean square, not the level.
        float state = 0.0f;
        int mode = MonoEnvelopeDetector::rms;
        double sampleRate = 44100.0, attack = 1.0, release = 100.0;
        double exponentFactor = 0.0, attackCoefficient = 0.0, releaseCoefficient = 0.0;

        // Times under 0.001 ms give a coefficient of 0, which makes processSample jump straight to
        // the input. Longer times give a value between 0 and 1, because exponentFactor is negative
        // once prepared: at 44100 Hz it is about -0.1425, so 1 ms gives about 0.867 and 100 ms
        // about 0.9986.
        double coefficientFor (double ms) const { return ms < 0.001 ? 0.0 : std::exp (exponentFactor / ms); }

        void prepare (double rate)
        {
            sampleRate = rate;
            // Must be set before the two coefficients below, since coefficientFor reads it. Left
            // at its initial 0 it would make every coefficient exp(0) = 1 for times from 0.001 ms
            // up, and the follower would not move.
            exponentFactor = -2.0 * juce::MathConstants<double>::pi * static_cast<double> (1000.0f) / sampleRate;
            attackCoefficient = coefficientFor (attack);
            releaseCoefficient = coefficientFor (release);
            state = 0.0f;
        }

        // Smooths one sample towards its square (rms) or magnitude (peak). With state 0, input 1
        // and an attack coefficient of 0.867 the new value is (0 - 1) * 0.867 + 1 = 0.133.
        double processSample (double x)
        {
            const double v = mode == MonoEnvelopeDetector::rms ? x * x : std::abs (x);
            const double s = static_cast<double> (state);
            // When v equals s the choice makes no difference, because the term multiplied by k is
            // then zero.
            const double k = v > s ? attackCoefficient : releaseCoefficient;
            const double c = (s - v) * k + v;
            state = static_cast<float> (c);
            // The returned envelope comes from the unrounded double, not from the float just
            // stored, so taking it from state instead would change the last bits. The square root
            // is applied to the result alone; the state stays squared.
            return mode == MonoEnvelopeDetector::rms ? std::sqrt (c) : c;
        }
    };

    struct ReferenceGainComputer
    {
        // A change in decibels, zero or negative for ratios of 1 and above. It is not a linear
        // factor: processChunk limits it and converts it.
        float gain = 0.0f;
        ReferenceDetector detector;
        double threshold = 0.0, ratio = 1.0, attack = 1.0, release = 100.0, knee = 0.0;

        // Copies the times into the detector, so that a later prepare at another rate derives its
        // coefficients from them. The follower's state is left alone, which lets times change
        // between blocks without restarting the envelope. The detector must have been prepared
        // first, as the coefficients depend on its rate.
        void updateCoefficients()
        {
            detector.attack = attack;
            detector.attackCoefficient = detector.coefficientFor (attack);
            detector.release = release;
            detector.releaseCoefficient = detector.coefficientFor (release);
        }

        // Static compression curve in decibels. With threshold -20, ratio 4 and no knee, an
        // envelope of 1.0 is level 0, so diff is 20, slope is -0.75 and the change is -15 dB.
        // Ratio 1 gives slope 0 and hence no change at any level.
        float gainChangeFor (double envelope) const
        {
            // Silence is given level -100 without taking the logarithm of zero, and very small
            // envelopes are held at the same floor. A threshold under the floor, such as -110,
            // therefore leaves even silence 10 dB above it.
            const double level = envelope > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (envelope)) : -100.0;
            // The subtraction is done in double and narrowed afterwards, and the rest of the curve
            // mixes float and double in a fixed order. Moving a cast can change the last bit of
            // the gain.
            const auto diff = static_cast<float> (level - threshold);
            const auto halfKnee = static_cast<float> (knee / 2.0);
            const auto slope = static_cast<float> (1.0 / ratio - 1.0);

            if (diff <= -halfKnee)
                return 0.0f;

            // With a knee of 0 this branch cannot be taken, because the test above has already
            // caught diff <= 0; so the division by knee does not meet zero.
            if (diff <= halfKnee)
            {
                // A quadratic that joins both straight parts. With knee 6 and slope -0.75, diff 0
                // gives 9 * -0.375 / 6 = -0.5625, and diff 3 gives 36 * -0.375 / 6 = -2.25, which
                // is what the straight line gives there.
                const float above = diff + halfKnee;
                return static_cast<float> (static_cast<double> (above * above * (slope / 2.0f)) / knee);
            }

            return diff * slope;
        }

        // Advances the detector on every sample but evaluates the curve once, from the envelope
        // after the last one. The gain is therefore a per-block value, and splitting a block
        // differently changes when gains are updated.
        void follow (const double* key, int n)
        {
            // An empty block must keep the previous gain. Without this return the envelope would
            // stay 0 and the gain would be recomputed as if the key were silent.
            if (n <= 0)
                return;

            double envelope = 0.0;

            for (int i = 0; i < n; ++i)
                envelope = detector.processSample (key[i]);

            gain = gainChangeFor (envelope);
        }
    };

    // -100 dB and anything lower becomes a factor of exactly 0 rather than a tiny number; 0 dB
    // gives 1.
    double referenceDecibelsToGain (double dB) { return dB <= -100.0 ? 0.0 : std::pow (10.0, dB / 20.0); }
    // Zero and negative frequencies become 5 Hz, so a filter is not set to an unusable frequency.
    // The automation case reaches this with a key high-pass of 0.
    float referencePositiveFrequency (float hz) { return hz <= 0.0f ? 5.0f : hz; }

    struct ReferenceV81
    {
        // Indexed by V81's parameter constants. These starting values are not marked pending, so
        // they do not go through applySetting; band gain, direction and listen still take effect
        // from here because processChunk reads them directly.
        std::array<float, V81::numParameters> params { 1, 20, 1, 0, 0, 0, 0, 0, 0, 0, 20000, 0, 0 };
        // One bit per parameter index, set by setParameter and consumed at the start of process.
        std::uint32_t pending = 0;
        juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
        FilterSection band { FilterSection::peak };
        FilterSection keyLowPass { FilterSection::lowPass };
        FilterSection keyHighPass { FilterSection::highPass };
        std::array<ReferenceGainComputer, 2> gainComputers;
        juce::AudioBuffer<double> keyCopy;

        // Stores the value and marks it, touching no filter or follower until the next process.
        // Setting one index twice before a block leaves just the last value, and several indices
        // are applied in index order, not in the order of the calls.
        void setParameter (int index, float value)
        {
            params[(size_t) index] = value;
            pending |= std::uint32_t (1) << index;
        }

        // Can be called again at a new rate: parameters and pending bits are kept, while the band
        // is reset and the followers return to zero. The last gain in each computer is kept as
        // well until a key is followed.
        void prepare (const juce::dsp::ProcessSpec& newSpec)
        {
            spec = newSpec;
            band.prepare (spec);
            band.updateCoefficients();
            band.reset();

            for (auto* keyFilter : { &keyLowPass, &keyHighPass })
            {
                keyFilter->prepare (spec);
                keyFilter->setQ (0.707f, 0.707f);
                keyFilter->updateCoefficients();
            }

            for (auto& computer : gainComputers)
            {
                // The detector takes the new rate before updateCoefficients runs, since that call
                // turns times into coefficients for the current rate.
                computer.detector.prepare (spec.sampleRate);
                computer.updateCoefficients();
                computer.detector.state = 0.0f;
            }

            // At least two channels, so a stereo key fits beside a mono main. At least one sample,
            // because process uses this length as its step and a step of zero would not advance.
            keyCopy.setSize (juce::jmax (2, (int) spec.numChannels), juce::jmax (1, (int) spec.maximumBlockSize));
            keyCopy.clear();
        }

        void applySetting (int index)
        {
            const float value = params[(size_t) index];
            // Applies a change to both computers and recomputes their coefficients, even for
            // settings such as threshold that do not affect them.
            auto forEach = [this] (auto&& change)
            {
                for (auto& c : gainComputers)
                {
                    change (c);
                    c.updateCoefficients();
                }
            };

            switch (index)
            {
                case V81::enable:        band.bypassed = (value == 0.0f); break;
                case V81::bandFrequency: band.setFrequency (referencePositiveFrequency (value), referencePositiveFrequency (value)); break;
                case V81::bandQ:         band.setQ (value, value); break;
                // Puts the static gain in the band at once. The first chunk after such a change is
                // thus filtered with the static gain alone; the dynamic part returns when
                // processChunk hands over its gains at the end of that chunk.
                case V81::bandGain:
                {
                    const auto factor = static_cast<float> (referenceDecibelsToGain (value));
                    band.setGain (factor, factor);
                    break;
                }
                // Nothing to store in the computers: processChunk reads the direction from params
                // when it combines static gain and change.
                case V81::direction:     forEach ([] (ReferenceGainComputer&) {}); break;
                case V81::threshold:     forEach ([value] (ReferenceGainComputer& c) { c.threshold = value; }); break;
                case V81::attack:        forEach ([value] (ReferenceGainComputer& c) { c.attack = value; }); break;
                case V81::release:       forEach ([value] (ReferenceGainComputer& c) { c.release = value; }); break;
                case V81::ratio:         forEach ([value] (ReferenceGainComputer& c) { c.ratio = value; }); break;
                case V81::knee:          forEach ([value] (ReferenceGainComputer& c) { c.knee = value; }); break;
                case V81::keyLowPassFrequency:
                    keyLowPass.setFrequency (referencePositiveFrequency (value), referencePositiveFrequency (value));
                    break;
                case V81::keyHighPassFrequency:
                    keyHighPass.setFrequency (referencePositiveFrequency (value), referencePositiveFrequency (value));
                    break;
                default: break;
            }
        }

        // Applies pending settings, then works through main in chunks no longer than the prepared
        // block. Main and key may be the same buffer, because each chunk copies its stretch of the
        // key before the band overwrites it.
        void process (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key)
        {
            auto bits = pending;
            pending = 0;

            // The shift ends the loop after the highest marked index. Bits 101, for example, apply
            // indices 0 and 2 and then stop.
            for (int index = 0; bits != 0; ++index, bits >>= 1)
                if ((bits & 1u) != 0)
                    applySetting (index);

            const int chunk = keyCopy.getNumSamples();

            // With 512 prepared, 1300 samples run as 512, 512 and 276, and the band receives new
            // gains after each of them. The chunk length is therefore part of the expected output.
            for (int start = 0; start < main.getNumSamples(); start += chunk)
                processChunk (main, key, start, juce::jmin (chunk, main.getNumSamples() - start));
        }

        // The order matters: copy the key, filter main with the gains left by the previous chunk,
        // filter and follow the key, then hand over gains for the next chunk. The band's gain
        // therefore lags its key by one chunk.
        void processChunk (juce::AudioBuffer<double>& mainBuffer, const juce::AudioBuffer<double>& keyBuffer,
                           int startSample, int numSamples)
        {
            const int keyChannels = juce::jmin (keyBuffer.getNumChannels(), keyCopy.getNumChannels());
            // A key shorter than main counts as silence past its end. With 600 key samples, start
            // 512 and 512 wanted, 88 are copied and 424 cleared; once start is beyond the key the
            // limit gives 0 instead of a negative count.
            const int keySamples = juce::jlimit (0, numSamples, keyBuffer.getNumSamples() - startSample);
            // Refers to keyCopy's memory, so filtering the key leaves the caller's buffer
            // untouched.
            juce::AudioBuffer<double> key (keyCopy.getArrayOfWritePointers(), keyChannels, numSamples);

            for (int ch = 0; ch < keyChannels; ++ch)
            {
                key.copyFrom (ch, 0, keyBuffer, ch, startSample, keySamples);

                if (keySamples < numSamples)
                    key.clear (ch, keySamples, numSamples - keySamples);
            }

            // Refers to the caller's samples from startSample on, so the band and the listen copy
            // write in place.
            juce::AudioBuffer<double> main (mainBuffer.getArrayOfWritePointers(), mainBuffer.getNumChannels(),
                                            startSample, numSamples);
            band.process (main);
            keyLowPass.process (key);
            keyHighPass.process (key);

            // A computer without a key channel keeps its gain. With a mono key the second one
            // stays at its initial 0, so the band's second gain is the static gain alone.
            if (keyChannels > 0)
                gainComputers[0].follow (key.getReadPointer (0), numSamples);

            if (keyChannels >= 2)
                gainComputers[1].follow (key.getReadPointer (1), numSamples);

            const double staticGain = params[V81::bandGain];
            const bool dips = params[V81::direction] == 1.0f;
            auto factorFor = [&] (const ReferenceGainComputer& c)
            {
                // The change is limited to 3 dB whatever the curve asks for. With static gain 2
                // and a computed change of -15, the limited -3 gives -1 dB (about 0.891) when
                // dipping and 5 dB (about 1.778) otherwise.
                const double change = juce::jlimit (-3.0, 0.0, static_cast<double> (c.gain));
                return referenceDecibelsToGain (dips ? staticGain + change : staticGain - change);
            };

            // Called on every chunk, even with unchanged values, and after band.process, so that
            // these gains first apply to the next chunk.
            band.setGain (static_cast<float> (factorFor (gainComputers[0])), static_cast<float> (factorFor (gainComputers[1])));

            // Replaces main with the filtered key after the band has run, so the band's filters
            // and gains keep moving while listening. Main channels that have no key channel keep
            // the band's output.
            if (params[V81::listen] != 0.0f)
                for (int ch = 0; ch < juce::jmin (main.getNumChannels(), keyChannels); ++ch)
                    main.copyFrom (ch, 0, key, ch, 0, numSamples);
        }
    };

    //==============================================================================
    bool sameBits (double a, double b)
    {
        // Comparing the bit patterns is stricter than ==, as it tells 0.0 from -0.0, and it also
        // accepts two NaNs with the same bits, which == would reject.
        std::uint64_t x, y;
        std::memcpy (&x, &a, sizeof x);
        std::memcpy (&y, &b, sizeof y);
        return x == y;
    }

    bool sameBits (float a, float b)
    {
        std::uint32_t x, y;
        std::memcpy (&x, &a, sizeof x);
        std::memcpy (&y, &b, sizeof y);
        return x == y;
    }

    // Noise whose level swells and falls a few times a second, so the key crosses any threshold both
    // ways and the followers take both their attack and their release; a band-centre tone rides on it.
    juce::AudioBuffer<double> programme (int channels, int numSamples, double rate, double amplitude, int seed)
    {
        auto buffer = SignalTools::noise (numSamples, seed, channels, 1.0);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                const double t = (double) i / rate;
                // The rate differs by channel, 2.7 Hz on the first and 3.7 Hz on the second, so
                // the two followers see different levels and mixed-up channels would show.
                const double swell = 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * (2.7 + ch) * t);
                const double tone = std::sin (2.0 * juce::MathConstants<double>::pi * 130.0 * t);
                buffer.setSample (ch, i, amplitude * swell * (0.6 * buffer.getSample (ch, i) + 0.4 * tone));
            }

        return buffer;
    }

    struct Setting { int index; float value; };
    struct Change { int block; int index; float value; };

    struct EquivalenceCase
    {
        const char* name;
        double rate;
        int channels;          // main's
        int keyChannels;       // 0: main is its own key
        double amplitude;
        std::vector<Setting> settings;
        std::vector<Change> changes;   // applied before the block they name
        double newRate;        // 0: none; else both are prepared again at this rate at block 20
    };

    // Lets GoogleTest print a case by name in its messages.
    std::ostream& operator<< (std::ostream& os, const EquivalenceCase& c) { return os << c.name; }

    const std::vector<Setting> lowUnit {
        { V81::enable, 1.0f }, { V81::bandFrequency, 130.155f }, { V81::bandQ, 1.0f }, { V81::bandGain, 0.0f },
        { V81::direction, 0.0f }, { V81::knee, 0.0f }, { V81::keyHighPassFrequency, 60.0f },
        { V81::keyLowPassFrequency, 320.31f }, { V81::listen, 0.0f }, { V81::threshold, -20.0f },
        { V81::ratio, 4.23606f }, { V81::release, 13.70816f }, { V81::attack, 6.85408f } };

    // Sets no ratio, so the reference stays at its starting 1 and its gain change is zero. Cases
    // that need a moving gain add a ratio.
    const std::vector<Setting> highUnit {
        { V81::enable, 1.0f }, { V81::bandFrequency, 6012.7f }, { V81::bandQ, 10.0f }, { V81::bandGain, 0.0f },
        { V81::direction, 1.0f }, { V81::attack, 24.1f }, { V81::release, 5.3f }, { V81::knee, 0.0f },
        { V81::keyHighPassFrequency, 60.0f }, { V81::keyLowPassFrequency, 20000.0f }, { V81::listen, 0.0f },
        { V81::threshold, -32.36f } };

    // Additions go at the end, and since settings are passed on in list order a repeated index
    // overrides the base: a threshold of -30 added to lowUnit replaces its -20.
    std::vector<Setting> with (std::vector<Setting> base, std::initializer_list<Setting> more)
    {
        base.insert (base.end(), more);
        return base;
    }

    class V81Equivalence : public ::testing::TestWithParam<EquivalenceCase> {};

    TEST_P (V81Equivalence, SamplesAndStateMatchTheReferenceBitForBit)
    {
        const auto& c = GetParam();
        constexpr int prepared = 512;
        // The nine sizes add up to 3441 samples. The 48 blocks make five full rounds and three
        // more blocks, 17782 samples, which at 48000 Hz is about one whole swell of the first
        // channel.
        const int sizes[] = { 512, 64, 1, 333, 512, 1300, 7, 512, 200 };   // 1300: longer than prepared

        auto unit = std::make_unique<V81>();
        auto reference = std::make_unique<ReferenceV81>();
        double rate = c.rate;

        // Captures rate by reference, so the second call uses the new rate.
        auto prepareBoth = [&]
        {
            const juce::dsp::ProcessSpec spec { rate, (juce::uint32) prepared, (juce::uint32) c.channels };
            unit->prepare (spec);
            reference->prepare (spec);
        };

        prepareBoth();

        for (const auto& s : c.settings)
        {
            unit->setParameter (s.index, s.value);
            reference->setParameter (s.index, s.value);
        }

        const int numBlocks = 48;
        int total = 0;

        for (int b = 0; b < numBlocks; ++b)
            total += sizes[b % 9];

        // One continuous signal is made before the loop and cut into blocks, so block edges add no
        // jumps. It keeps the first rate even in a case that is prepared again at another.
        const auto input = programme (c.channels, total, c.rate, c.amplitude, 11);
        const auto separateKey = programme (juce::jmax (1, c.keyChannels), total, c.rate, 0.5, 23);
        // Each side works in place on its own copy, leaving input unchanged for the check at the
        // end.
        auto unitOut = input;
        auto referenceOut = input;

        for (int b = 0, start = 0; b < numBlocks; start += sizes[b % 9], ++b)
        {
            const int n = sizes[b % 9];

            // Settings are not sent again after this, so both sides must carry them through a
            // second prepare. Changes named for block 20 would be applied after it.
            if (c.newRate > 0.0 && b == 20)
            {
                rate = c.newRate;
                prepareBoth();
            }

            for (const auto& change : c.changes)
                if (change.block == b)
                {
                    unit->setParameter (change.index, change.value);
                    reference->setParameter (change.index, change.value);
                }

            auto unitMain = SignalTools::view (unitOut, start, n);
            auto referenceMain = SignalTools::view (referenceOut, start, n);

            if (c.keyChannels == 0)
            {
                // The same buffer is both main and key, which checks that the key is read before
                // the band's output replaces it.
                unit->process (unitMain, unitMain);
                reference->process (referenceMain, referenceMain);
            }
            else
            {
                const auto key = SignalTools::view (separateKey, start, n);
                unit->process (unitMain, key);
                reference->process (referenceMain, key);
            }

            // Stops at the first differing sample, because the filters' memory would carry that
            // difference into later ones.
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (unitMain.getSample (ch, i), referenceMain.getSample (ch, i)))
                        << "block " << b << " channel " << ch << " sample " << i << ": "
                        << unitMain.getSample (ch, i) << " vs " << referenceMain.getSample (ch, i);

            // Compares what the next block starts from, so a drift is caught in the block where it
            // arises even if it has not reached the samples. Both indices are compared in mono
            // too, where the second has no key.
            for (size_t k = 0; k < 2; ++k)
            {
                ASSERT_TRUE (sameBits (unit->gainComputers[k].gain, reference->gainComputers[k].gain)) << "block " << b;
                ASSERT_TRUE (sameBits (unit->gainComputers[k].detector.state, reference->gainComputers[k].detector.state)) << "block " << b;
                ASSERT_TRUE (sameBits (unit->band.gain[k].load(), reference->band.gain[k].load())) << "block " << b;
            }
        }

        // The run must have moved the band, or it proves little about the gains handed over.
        bool moved = false;

        // Searches for one sample that differs from the input and stops there. Silence is exempt
        // below, since filtering it cannot show any movement.
        for (int ch = 0; ch < c.channels && ! moved; ++ch)
            for (int i = 0; i < total && ! moved; ++i)
                moved = ! sameBits (unitOut.getSample (ch, i), input.getSample (ch, i));

        EXPECT_TRUE (moved || c.amplitude == 0.0);
    }

    // Each row aims at a particular path. In the automation row, attack 0.0005 and release 0 make
    // the follower instant, a band gain of -120 gives a factor of exactly 0, and a key high-pass
    // of 0 becomes 5 Hz. The case names become test names, so they must be unique and free of
    // spaces.
    INSTANTIATE_TEST_SUITE_P (Settings, V81Equivalence, ::testing::Values (
        EquivalenceCase { "LowUnitOwnKey", 48000.0, 2, 0, 0.8, lowUnit, {}, 0.0 },
        // Ratio 1 holds the gains steady, so after the first block the band is never handed new ones.
        EquivalenceCase { "HighUnitRatioOneSteadyGain", 48000.0, 2, 0, 0.8, with (highUnit, { { V81::bandGain, 2.0f } }), {}, 0.0 },
        EquivalenceCase { "HighUnitWithRatio", 44100.0, 2, 0, 0.8, with (highUnit, { { V81::ratio, 3.0f } }), {}, 0.0 },
        EquivalenceCase { "SoftKneeDipWithStaticGain", 48000.0, 2, 0, 0.8,
                          with (lowUnit, { { V81::knee, 6.0f }, { V81::direction, 1.0f }, { V81::bandGain, 4.5f } }), {}, 0.0 },
        EquivalenceCase { "AutomationBetweenBlocks", 48000.0, 2, 0, 0.8, lowUnit,
                          { { 3, V81::threshold, -35.0f }, { 5, V81::ratio, 10.0f }, { 6, V81::attack, 0.0005f },
                            { 6, V81::release, 250.0f }, { 9, V81::bandGain, -6.0f }, { 11, V81::bandFrequency, 900.0f },
                            { 12, V81::bandQ, 3.0f }, { 14, V81::knee, 10.0f }, { 17, V81::direction, 1.0f },
                            { 19, V81::keyLowPassFrequency, 2000.0f }, { 22, V81::keyHighPassFrequency, 0.0f },
                            { 25, V81::attack, 50.0f }, { 25, V81::release, 0.0f }, { 28, V81::threshold, 0.0f },
                            { 31, V81::bandGain, -120.0f }, { 33, V81::bandGain, 2.0f }, { 36, V81::enable, 0.0f },
                            { 40, V81::enable, 1.0f }, { 43, V81::ratio, 1.0f } }, 0.0 },
        EquivalenceCase { "RateChange", 44100.0, 2, 0, 0.8, lowUnit, { { 24, V81::threshold, -30.0f } }, 96000.0 },
        EquivalenceCase { "Mono", 48000.0, 1, 0, 0.8, lowUnit, { { 10, V81::ratio, 2.0f } }, 0.0 },
        EquivalenceCase { "StereoMainMonoKey", 48000.0, 2, 1, 0.8, lowUnit, {}, 0.0 },
        EquivalenceCase { "SeparateStereoKey", 48000.0, 2, 2, 0.8, with (lowUnit, { { V81::threshold, -30.0f } }), {}, 0.0 },
        EquivalenceCase { "ListenToTheKey", 48000.0, 2, 0, 0.8, lowUnit, { { 8, V81::listen, 1.0f }, { 30, V81::listen, 0.0f } }, 0.0 },
        EquivalenceCase { "VeryQuietKey", 48000.0, 2, 0, 1.0e-6, with (lowUnit, { { V81::threshold, -110.0f } }), {}, 0.0 },
        EquivalenceCase { "VeryLoudKey", 48000.0, 2, 0, 30.0, with (lowUnit, { { V81::threshold, 10.0f } }), {}, 0.0 },
        EquivalenceCase { "Silence", 48000.0, 2, 0, 0.0, lowUnit, { { 4, V81::bandGain, 3.0f } }, 0.0 }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    // Two units in series, each keyed by its own input, as the processor runs its pair: processInSeries
    // against two references processed one after the other, bit for bit. The first unit's band and key
    // run a sample ahead of the second's in one pass, so the cases take blocks of one sample and blocks
    // longer than prepared, bands that glide and rest, key filters that glide, and settings (listen,
    // a disabled band, mono) under which the units run one at a time.
    struct SeriesCase
    {
        const char* name;
        int channels;
        double amplitude;
        std::vector<Setting> first, second;
        std::vector<Change> firstChanges, secondChanges;
    };

    std::ostream& operator<< (std::ostream& os, const SeriesCase& c) { return os << c.name; }

    class V81Series : public ::testing::TestWithParam<SeriesCase> {};

    TEST_P (V81Series, TwoUnitsMatchTwoReferencesInTurn)
    {
        const auto& c = GetParam();
        // The one-sample block comes right after a full one, so the joint pass soon meets a block
        // too short for the first unit to run ahead. Five rounds of these sizes make the 45
        // blocks.
        const int sizes[] = { 512, 1, 64, 333, 1300, 512, 7, 512, 200 };
        const juce::dsp::ProcessSpec spec { 48000.0, 512, (juce::uint32) c.channels };

        std::array<std::unique_ptr<V81>, 2> units { std::make_unique<V81>(), std::make_unique<V81>() };
        std::array<std::unique_ptr<ReferenceV81>, 2> references { std::make_unique<ReferenceV81>(), std::make_unique<ReferenceV81>() };

        for (size_t u = 0; u < 2; ++u)
        {
            units[u]->prepare (spec);
            references[u]->prepare (spec);

            for (const auto& setting : u == 0 ? c.first : c.second)
            {
                units[u]->setParameter (setting.index, setting.value);
                references[u]->setParameter (setting.index, setting.value);
            }
        }

        const int numBlocks = 45;
        int total = 0;

        for (int b = 0; b < numBlocks; ++b)
            total += sizes[b % 9];

        const auto input = programme (c.channels, total, spec.sampleRate, c.amplitude, 31);
        auto unitOut = input;
        auto referenceOut = input;
        std::array<bool, 2> bandMoved {};

        for (int b = 0, start = 0; b < numBlocks; start += sizes[b % 9], ++b)
        {
            const int n = sizes[b % 9];

            // Changes for both units are queued before the joint call, matching references that
            // pick up their own pending settings at the start of process.
            for (size_t u = 0; u < 2; ++u)
                for (const auto& change : u == 0 ? c.firstChanges : c.secondChanges)
                    if (change.block == b)
                    {
                        units[u]->setParameter (change.index, change.value);
                        references[u]->setParameter (change.index, change.value);
                    }

            auto unitMain = SignalTools::view (unitOut, start, n);
            auto referenceMain = SignalTools::view (referenceOut, start, n);

            V81::processInSeries (*units[0], *units[1], unitMain);
            // The first reference finishes the whole block before the second starts, so the second
            // takes the first's output as both main and key. processInSeries has to give the same
            // result in a single call.
            references[0]->process (referenceMain, referenceMain);
            references[1]->process (referenceMain, referenceMain);

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (unitMain.getSample (ch, i), referenceMain.getSample (ch, i)))
                        << "block " << b << " channel " << ch << " sample " << i << ": "
                        << unitMain.getSample (ch, i) << " vs " << referenceMain.getSample (ch, i);

            for (size_t u = 0; u < 2; ++u)
                for (size_t k = 0; k < 2; ++k)
                {
                    const auto& unit = *units[u];
                    const auto& reference = *references[u];
                    ASSERT_TRUE (sameBits (unit.gainComputers[k].gain, reference.gainComputers[k].gain)) << "unit " << u << " block " << b;
                    ASSERT_TRUE (sameBits (unit.gainComputers[k].detector.state, reference.gainComputers[k].detector.state)) << "unit " << u << " block " << b;
                    ASSERT_TRUE (sameBits (unit.band.gain[k].load(), reference.band.gain[k].load())) << "unit " << u << " block " << b;

                    // The filters' two state values show a difference that the output may not yet
                    // reveal. The high-pass is last in the key's chain, so what it remembers also
                    // depends on the low-pass before it.
                    for (size_t m = 0; m < 2; ++m)
                    {
                        ASSERT_TRUE (sameBits (unit.band.filters[k].getState (m), reference.band.filters[k].getState (m))) << "unit " << u << " block " << b;
                        ASSERT_TRUE (sameBits (unit.keyHighPass.filters[k].getState (m), reference.keyHighPass.filters[k].getState (m))) << "unit " << u << " block " << b;
                    }

                    // A factor of 1 is 0 dB, the result of no static gain and no change, so any
                    // other value shows that the band was given something to do.
                    bandMoved[u] = bandMoved[u] || unit.band.gain[k].load() != 1.0f;
                }
        }

        // Both bands must have been handed new gains, or the run proves little about the second unit's key.
        EXPECT_TRUE ((bandMoved[0] && bandMoved[1]) || c.amplitude == 0.0);
    }

    // The first unit needs the added ratio, because highUnit alone would leave its band at a
    // factor of 1 and fail the final check. The silent row can do without it, being exempt.
    INSTANTIATE_TEST_SUITE_P (Pairs, V81Series, ::testing::Values (
        SeriesCase { "HighThenLow", 2, 0.8, with (highUnit, { { V81::ratio, 3.0f } }), lowUnit, {}, {} },
        SeriesCase { "AutomationOnBoth", 2, 0.8, with (highUnit, { { V81::ratio, 3.0f } }), lowUnit,
                     { { 4, V81::keyLowPassFrequency, 9000.0f }, { 9, V81::listen, 1.0f }, { 12, V81::listen, 0.0f },
                       { 15, V81::bandGain, -4.0f }, { 20, V81::enable, 0.0f }, { 24, V81::enable, 1.0f },
                       { 30, V81::attack, 0.0005f } },
                     { { 6, V81::threshold, -35.0f }, { 11, V81::keyHighPassFrequency, 200.0f }, { 18, V81::bandFrequency, 700.0f },
                       { 27, V81::listen, 1.0f }, { 29, V81::listen, 0.0f }, { 33, V81::release, 0.0f }, { 36, V81::direction, 1.0f } } },
        SeriesCase { "Mono", 1, 0.8, with (highUnit, { { V81::ratio, 3.0f } }), lowUnit, {}, {} },
        SeriesCase { "Silence", 2, 0.0, highUnit, lowUnit, {}, { { 5, V81::bandGain, 3.0f } } }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    //==============================================================================
    // Two gain computers followed together, each with its own times, curve and (possibly) mode, against
    // two reference computers followed one sample at a time.
    struct PairCase { const char* name; int firstMode, secondMode; double firstAttack, firstRelease, secondAttack, secondRelease; };

    std::ostream& operator<< (std::ostream& os, const PairCase& c) { return os << c.name; }

    class GainComputerPair : public ::testing::TestWithParam<PairCase> {};

    TEST_P (GainComputerPair, FollowsAsTwoSeparateComputersWould)
    {
        const auto& c = GetParam();
        const double rate = 44100.0;
        GainComputer first, second;
        ReferenceGainComputer firstReference, secondReference;

        // Gives both sides the same values. Preparing the detector comes before updateCoefficients
        // on each side, since the coefficients depend on the rate.
        auto set = [rate] (GainComputer& computer, ReferenceGainComputer& reference, int mode, double attack,
                           double release, double threshold, double ratio, double knee)
        {
            computer.detector.mode = reference.detector.mode = mode;
            computer.attack = reference.attack = attack;
            computer.release = reference.release = release;
            computer.threshold = reference.threshold = threshold;
            computer.ratio = reference.ratio = ratio;
            computer.knee = reference.knee = knee;
            computer.detector.prepare ({ rate, 512, 1 });
            computer.updateCoefficients();
            reference.detector.prepare (rate);
            reference.updateCoefficients();
        };

        // The two curves differ in threshold, ratio and knee, hard for the first and soft for the
        // second, so results that were swapped or shared between the computers would not match.
        set (first, firstReference, c.firstMode, c.firstAttack, c.firstRelease, -18.0, 3.0, 0.0);
        set (second, secondReference, c.secondMode, c.secondAttack, c.secondRelease, -24.0, 1.5, 8.0);

        const auto key = programme (2, 9000, rate, 0.9, 5);
        // The zero checks that an empty block leaves gains and states as they were. It does not
        // advance the position, but k still moves on, so the loop continues with the next size.
        const int sizes[] = { 512, 1, 100, 37, 0, 2000 };
        bool curveReached = false;

        for (int position = 0, k = 0; position < key.getNumSamples(); ++k)
        {
            // Trims the last block to what is left: after three rounds of 2650 samples and the
            // next five sizes, 400 of the final 2000 remain.
            const int n = std::min (sizes[k % 6], key.getNumSamples() - position);
            const double* a = key.getReadPointer (0, position);
            const double* b = key.getReadPointer (1, position);

            // One call follows both keys, while the references run one after the other. They share
            // no state, so their order does not matter.
            GainComputer::follow (first, a, second, b, n);
            firstReference.follow (a, n);
            secondReference.follow (b, n);

            ASSERT_TRUE (sameBits (first.gain, firstReference.gain)) << "block at " << position;
            ASSERT_TRUE (sameBits (second.gain, secondReference.gain)) << "block at " << position;
            ASSERT_TRUE (sameBits (first.detector.state, firstReference.detector.state)) << "block at " << position;
            ASSERT_TRUE (sameBits (second.detector.state, secondReference.detector.state)) << "block at " << position;
            // Requires both gains to be non-zero after the same block, so the pair has been seen
            // with both curves active at once.
            curveReached = curveReached || (first.gain != 0.0f && second.gain != 0.0f);
            position += n;
        }

        EXPECT_TRUE (curveReached);   // both curves were reached, not only the followers
    }

    // In the last row all four times are under 0.001 ms, so the coefficients are 0 and the
    // envelope is simply the size of the latest sample. The mixed row needs a square root for one
    // computer and none for the other in the same pass.
    INSTANTIATE_TEST_SUITE_P (Modes, GainComputerPair, ::testing::Values (
        PairCase { "BothRms", MonoEnvelopeDetector::rms, MonoEnvelopeDetector::rms, 6.85408, 13.70816, 24.1, 5.3 },
        PairCase { "BothPeak", MonoEnvelopeDetector::peak, MonoEnvelopeDetector::peak, 1.0, 50.0, 0.0005, 200.0 },
        PairCase { "MixedModes", MonoEnvelopeDetector::rms, MonoEnvelopeDetector::peak, 20.0, 200.0, 3.0, 30.0 },
        PairCase { "InstantTimes", MonoEnvelopeDetector::rms, MonoEnvelopeDetector::rms, 0.0, 0.0005, 0.0009, 0.0 }),
        [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}

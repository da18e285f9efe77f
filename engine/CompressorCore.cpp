#include "engine/CompressorCore.h"

#include "engine/FastDecibels.h"
#include "engine/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>


namespace
{
    inline double doubleDb (double gain) noexcept
    {
        if (gain == 1.0)
            return 0.0;

        return gain > 0.0 ? std::max (20.0 * std::log10 (gain), -100.0) : -100.0;
    }

    // The largest |dB| of any gain in [minGain, maxGain] lies at one of its ends.
    inline double peakReductionDb (double minGain, double maxGain) noexcept
    {
        return std::max (std::abs (doubleDb (minGain)), std::abs (doubleDb (maxGain)));
    }

    // The lowest and highest gains so far, widened by those of a run. Lanes take every fourth gain,
    // then meet: minpd and maxpd select as the comparisons below do, so the extremes are the same as
    // one pass's (a NaN is passed over either way).
    inline void widenRange (const double* gains, int count, double& lowest, double& highest) noexcept
    {
        double low = lowest, high = highest;
        int i = 0;

#if defined (__GNUC__)
        typedef double Vector __attribute__ ((vector_size (32)));

        if (count >= 4)
        {
            Vector lows { low, low, low, low }, highs { high, high, high, high };

            for (; i + 4 <= count; i += 4)
            {
                Vector g;
                std::memcpy (&g, gains + i, sizeof g);
                lows = g < lows ? g : lows;
                highs = highs < g ? g : highs;
            }

            for (int lane = 0; lane < 4; ++lane)
            {
                low = lows[lane] < low ? lows[lane] : low;
                high = high < highs[lane] ? highs[lane] : high;
            }
        }
#endif

        for (; i < count; ++i)
        {
            low = gains[i] < low ? gains[i] : low;
            high = high < gains[i] ? gains[i] : high;
        }

        lowest = low;
        highest = high;
    }

    // Scales a run of samples by its gains and widens the extremes by them, in one pass.
    W37_VECTOR_CLONES void applyGains (double* samples, const double* gains, int count, double& lowest, double& highest) noexcept
    {
        for (int i = 0; i < count; ++i)
            samples[i] = gains[i] * samples[i];

        widenRange (gains, count, lowest, highest);
    }

    // A running sum of the reports, added in the order of the samples.
    inline double addUp (const float* reports, int count, double sum) noexcept
    {
        for (int i = 0; i < count; ++i)
            sum += (double) reports[i];

        return sum;
    }

    // Two channels' detector steps side by side in one register, the attack or release coefficient
    // taken by a select rather than a branch (the comparison follows the signal, so a branch would be
    // mispredicted often). Each lane performs the scalar step's operations, so the levels are the same.
    // Also notes, per lane, whether any level of the run is not below the knee's shortcut limit.
#if defined (__GNUC__)
    struct DetectorPair
    {
        typedef double Vector __attribute__ ((vector_size (16)));
        typedef std::int64_t Bits __attribute__ ((vector_size (16)));

        Vector level, attack, release, unityBelow;
        Bits reaches { 0, 0 };

        DetectorPair (double level0, double level1, EnvelopeDetector::Coefficients c, double limit) noexcept
            : level { level0, level1 }, attack { c.attack, c.attack }, release { c.release, c.release },
              unityBelow { limit, limit } {}

        void step (double x0, double x1) noexcept
        {
            const auto v = (Vector) ((Bits) Vector { x0, x1 } & Bits { INT64_MAX, INT64_MAX });
            const auto rising = (Bits) (v > level);
            const auto coefficient = (Vector) ((rising & (Bits) attack) | (~rising & (Bits) release));
            level = (level - v) * coefficient + v;
            reaches |= ~(Bits) (level < unityBelow);
        }

        double first() const noexcept     { return level[0]; }
        double second() const noexcept    { return level[1]; }
        bool firstReaches() const noexcept    { return reaches[0] != 0; }
        bool secondReaches() const noexcept   { return reaches[1] != 0; }
        void startRun() noexcept   { reaches = Bits { 0, 0 }; }
    };
#else
    struct DetectorPair
    {
        double levels[2];
        EnvelopeDetector::Coefficients coefficients;
        double unityBelow;
        bool reaches[2] {};

        DetectorPair (double level0, double level1, EnvelopeDetector::Coefficients c, double limit) noexcept
            : levels { level0, level1 }, coefficients (c), unityBelow (limit) {}

        void step (double x0, double x1) noexcept
        {
            EnvelopeDetector::step (levels[0], x0, coefficients);
            EnvelopeDetector::step (levels[1], x1, coefficients);
            reaches[0] |= ! (levels[0] < unityBelow);
            reaches[1] |= ! (levels[1] < unityBelow);
        }

        double first() const noexcept     { return levels[0]; }
        double second() const noexcept    { return levels[1]; }
        bool firstReaches() const noexcept    { return reaches[0]; }
        bool secondReaches() const noexcept   { return reaches[1]; }
        void startRun() noexcept   { reaches[0] = reaches[1] = false; }
    };
#endif

    inline GainReductionPair meanReduction (const double (&sums)[2], int numSamples) noexcept
    {
        // An empty block reduces nothing (and must not divide by zero).
        if (numSamples <= 0)
            return {};

        return { -sums[0] / numSamples, -sums[1] / numSamples };
    }
}

CompressorCore::CompressorCore (juce::String coreName)
    : name (std::move (coreName)),
      delaysForLookahead (name == "processor1")
{
    applySettings();
}

void CompressorCore::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    detector.prepare (spec);

    const int lookahead = std::max (0, (int) (spec.sampleRate * 0.002f));
    lookaheadSamples.store (lookahead);

    const int numChannels = (int) spec.numChannels;
    const int maximumBlockSize = (int) spec.maximumBlockSize;

    audioRing.prepare (numChannels, lookahead, maximumBlockSize);
    gainRing.prepare (numChannels, lookahead / 2, maximumBlockSize);

    // Sized here so that no block allocates. Only the core that delays its gains keeps their reports
    // beside them; the others add the reports up as they go.
    gainBuffer.setSize (numChannels, maximumBlockSize, false, true, false);
    gainBuffer.clear();

    envelopeRecord.setSize (keepsEnvelopes ? numChannels : 0, keepsEnvelopes ? maximumBlockSize : 0);
    recordedLength = recordedChannels = 0;

    if (delaysForLookahead)
    {
        reportRing.prepare (numChannels, lookahead / 2, maximumBlockSize);
        reportBuffer.setSize (numChannels, maximumBlockSize, false, true, false);
        reportBuffer.clear();
    }

    for (auto* line : { &mixCompensation, &bypassCompensation })
    {
        line->prepare (spec);
        line->setEnabled (true);
        line->setSeconds (0.002f);
    }

    reductionDb.reset ((int) std::floor (spec.sampleRate * 0.01));

    applySettings();
    detector.reset();
}

void CompressorCore::applySettings() noexcept
{
    appliedSettingsVersion = settingsVersion.load (std::memory_order_acquire);
    ratioInverse = 1.0 / ratio.load (std::memory_order_relaxed);
    detector.setTimes (attackMs.load (std::memory_order_relaxed), releaseMs.load (std::memory_order_relaxed));
}

CompressorCore::Curve CompressorCore::beginBlock() noexcept
{
    if (settingsVersion.load (std::memory_order_acquire) != appliedSettingsVersion)
        applySettings();

    Curve curve;
    curve.thresholdDb = thresholdDb.load (std::memory_order_relaxed);
    curve.kneeWidthDb = kneeWidthDb.load (std::memory_order_relaxed);
    curve.halfKnee = (float) (curve.kneeWidthDb * 0.5);
    curve.slope = (float) (ratioInverse - 1.0);
    curve.kneeDivisor = curve.kneeWidthDb > 0.0 ? curve.kneeWidthDb : 1.0;   // no knee: its branch is never taken
    curve.detector = detector.getCoefficients();

    // Below the knee the gain is exactly 1. Levels a margin below the knee's lower edge are told apart
    // in the linear domain, without a logarithm; the margin (0.01 dB and more) is far wider than the
    // 32-bit rounding of the level above the threshold, so no level it lets through would have reached
    // the knee. A knee edge under the -100 dB floor gives no shortcut.
    const double edgeDb = curve.thresholdDb - (double) curve.halfKnee;
    const double marginDb = 1.0e-4 * (101.0 + std::abs (curve.thresholdDb) + std::abs ((double) curve.halfKnee));
    const double unityLimitDb = edgeDb - marginDb;
    curve.unityBelow = unityLimitDb > -100.0 ? std::pow (10.0, unityLimitDb / 20.0) : 0.0;

    // A ratio of 1 has no slope: every level's curve is exactly 0 dB, a gain of 1.
    if (curve.slope == 0.0f)
        curve.unityBelow = std::numeric_limits<double>::infinity();

    return curve;
}

namespace
{
    // The 32-bit curve of levels over the threshold. withKnee: some level of the run may lie inside the
    // knee, whose quadratic takes a division; without it the knee's value is never selected, so it is
    // not worked out.
    template <bool withKnee>
    inline void curveOf (const float* overs, int count, float halfKnee, float slope, double kneeDivisor, float* curveDb) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            const float over = overs[k];
            const float above = over * slope;

            if constexpr (withKnee)
            {
                const float intoKnee = over + halfKnee;
                const float knee = (float) ((double) (intoKnee * intoKnee * (slope * 0.5f)) / kneeDivisor);
                curveDb[k] = over <= -halfKnee ? 0.0f : (over > halfKnee ? above : knee);
            }
            else
            {
                curveDb[k] = over <= -halfKnee ? 0.0f : above;
            }
        }
    }
}

// The curve for a run of detector levels, each step a loop over the run that the compiler
// vectorises: the level in dB, the curve with its knee in 32 bits, the range limit, and the 32-bit
// gain with its dB figure for the report. The gain is 10^(curve / 20) rounded to 32 bits once; the
// report is the curve's figure itself, which is the gain's dB to within that rounding.
W37_VECTOR_CLONES void CompressorCore::curve (const Curve& curve, const double* envelopes, int count, double* gains, float* reports) const noexcept
{
    jassert (count <= detectorRunLength);
    float overs[detectorRunLength], curveDb[detectorRunLength];
    const float halfKnee = curve.halfKnee;
    int inKnee = 0;

    // Every branch is worked out and the right one selected, which keeps the loops free of jumps.
    for (int k = 0; k < count; ++k)
    {
        const double envelope = envelopes[k];
        const double envelopeDb = FastDecibels::fromLevel (envelope);
        const double levelDb = envelope > 1.0e-5 ? envelopeDb : -100.0;
        const float over = (float) (levelDb - curve.thresholdDb);
        overs[k] = over;
        inKnee |= (int) (! (over <= -halfKnee) && ! (over > halfKnee));   // a NaN counts as inside
    }

    if (inKnee != 0)
        curveOf<true> (overs, count, halfKnee, curve.slope, curve.kneeDivisor, curveDb);
    else
        curveOf<false> (overs, count, halfKnee, curve.slope, curve.kneeDivisor, curveDb);

    // A curve of 0 dB is a gain of exactly 1 with a report of 0 dB.
    const double limitGain = rangeLimitGain;
    const float limitReportDb = rangeLimitReportDb;

    for (int k = 0; k < count; ++k)
    {
        const float db = curveDb[k];
        const bool limited = (double) db < -rangeDb;
        const double gain = (double) FastDecibels::toGain (db);
        gains[k] = db == 0.0f ? 1.0 : (limited ? limitGain : gain);
        reports[k] = db == 0.0f ? 0.0f : (limited ? limitReportDb : db);
    }
}

int CompressorCore::processableChannels (int numChannels) const noexcept
{
    return std::min (numChannels, detector.getNumChannels());
}

void CompressorCore::updateMeter (double peakDb) noexcept
{
    if (peakDb > reductionDb.getCurrentValue())
        reductionDb.setCurrentAndTargetValue (peakDb);
    else
        reductionDb.setTargetValue (peakDb);
}

double CompressorCore::computeGain (int channel, double keySample) noexcept
{
    if (channel < 0 || channel >= detector.getNumChannels())
        return 1.0;

    const auto curve = beginBlock();
    const double envelope = EnvelopeDetector::step (detector.getStates()[channel], keySample, curve.detector);
    double gain;
    float report;
    CompressorCore::curve (curve, &envelope, 1, &gain, &report);
    lastGain = (float) gain;
    return gain;
}

//==============================================================================
// The detector runs over a run of samples first, two channels side by side, which keeps both
// recursions in flight at once; then the curve is worked out for the run, unless every level of it is
// below the knee. visit (channel, offset, gains, reports, count) is called for every run that may
// reach the knee, in the order of the runs of each channel. The keys of a run are all read before any of
// its samples is visited. Returns the gain of the run's last sample.
template <typename Visit>
double CompressorCore::curveRun (const Curve& curve, int channel, int offset, const double* envelopes, int run,
                                 Visit&& visit) const noexcept
{
    bool reachesKnee = false;

    for (int i = 0; i < run; ++i)
        reachesKnee |= ! (envelopes[i] < curve.unityBelow);

    return reachesKnee ? kneeRun (curve, channel, offset, envelopes, run, visit) : 1.0;
}

template <typename Visit>
double CompressorCore::kneeRun (const Curve& curve, int channel, int offset, const double* envelopes, int run,
                                Visit&& visit) const noexcept
{

    double gains[detectorRunLength];
    float reports[detectorRunLength];
    CompressorCore::curve (curve, envelopes, run, gains, reports);

    visit (channel, offset, static_cast<const double*> (gains), static_cast<const float*> (reports), run);

    return gains[run - 1];
}

template <typename Visit>
CompressorCore::FinalGains CompressorCore::detectPair (const Curve& curve, int firstChannel, const double* key0,
                                                       const double* key1, int numSamples, Visit&& visit) noexcept
{
    double* levels = detector.getStates() + firstChannel;
    DetectorPair pair (levels[0], levels[1], curve.detector, curve.unityBelow);
    FinalGains last;

    for (int offset = 0; offset < numSamples; offset += detectorRunLength)
    {
        const int run = std::min (detectorRunLength, numSamples - offset);
        // Levels kept for a core detected alike are written straight where they are kept.
        double run0[detectorRunLength], run1[detectorRunLength];
        double* const envelopes0 = recording ? envelopeRecord.getWritePointer (firstChannel, offset) : run0;
        double* const envelopes1 = recording ? envelopeRecord.getWritePointer (firstChannel + 1, offset) : run1;
        pair.startRun();

        for (int i = 0; i < run; ++i)
        {
            pair.step (key0[offset + i], key1[offset + i]);
            envelopes0[i] = pair.first();
            envelopes1[i] = pair.second();
        }

        last.first = pair.firstReaches() ? kneeRun (curve, firstChannel, offset, envelopes0, run, visit) : 1.0;
        last.second = pair.secondReaches() ? kneeRun (curve, firstChannel + 1, offset, envelopes1, run, visit) : 1.0;
    }

    levels[0] = pair.first();
    levels[1] = pair.second();
    return last;
}

template <typename Visit>
double CompressorCore::detectSingle (const Curve& curve, int channel, const double* key, int numSamples, Visit&& visit) noexcept
{
    double& stored = detector.getStates()[channel];
    double level = stored;
    const auto coefficients = curve.detector;
    double last = 1.0;

    for (int offset = 0; offset < numSamples; offset += detectorRunLength)
    {
        const int run = std::min (detectorRunLength, numSamples - offset);
        double local[detectorRunLength];
        double* const envelopes = recording ? envelopeRecord.getWritePointer (channel, offset) : local;

        for (int i = 0; i < run; ++i)
            envelopes[i] = EnvelopeDetector::step (level, key[offset + i], coefficients);

        last = curveRun (curve, channel, offset, envelopes, run, visit);
    }

    stored = level;
    return last;
}

// Every channel, in pairs; lastGain becomes the gain of the last channel's last sample.
template <typename KeyOf, typename Visit>
void CompressorCore::detectChannels (const Curve& curve, int numChannels, int numSamples, KeyOf&& keyOf, Visit&& visit) noexcept
{
    if (numChannels <= 0 || numSamples <= 0)
        return;

    double last = 1.0;
    int channel = 0;

    for (; channel + 1 < numChannels; channel += 2)
        last = detectPair (curve, channel, keyOf (channel), keyOf (channel + 1), numSamples, visit).second;

    if (channel < numChannels)
        last = detectSingle (curve, channel, keyOf (channel), numSamples, visit);

    lastGain = (float) last;
}

// As detectChannels, with the levels leader's detector recorded in place of this detector's steps,
// the curve's runs visited in the same order; this detector ends on leader's levels.
template <typename Visit>
void CompressorCore::followChannels (const Curve& curve, const CompressorCore& leader, int numChannels, int numSamples,
                                     Visit&& visit) noexcept
{
    if (numChannels <= 0 || numSamples <= 0)
        return;

    double last = 1.0;

    for (int first = 0; first < numChannels; first += 2)
        for (int offset = 0; offset < numSamples; offset += detectorRunLength)
        {
            const int run = std::min (detectorRunLength, numSamples - offset);

            for (int channel = first; channel < std::min (first + 2, numChannels); ++channel)
                last = curveRun (curve, channel, offset, leader.envelopeRecord.getReadPointer (channel, offset), run, visit);
        }

    std::copy (leader.detector.getStates(), leader.detector.getStates() + numChannels, detector.getStates());
    lastGain = (float) last;
}

GainReductionPair CompressorCore::process (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key,
                                           const CompressorCore* detectedAlike) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const auto curve = beginBlock();
    const int numSamples = std::min (main.getNumSamples(), key.getNumSamples());
    const int numChannels = std::min (processableChannels (main.getNumChannels()), key.getNumChannels());

    double sums[2] {};
    double minGain = 1.0, maxGain = 1.0;
    auto* const* audio = main.getArrayOfWritePointers();

    const auto visit = [&] (int channel, int offset, const double* gains, const float* reports, int run)
    {
        applyGains (audio[channel] + offset, gains, run, minGain, maxGain);

        if (channel < 2)
            sums[channel] = addUp (reports, run, sums[channel]);
    };

    const bool follows = detectedAlike != nullptr && detectedAlike->recordedLength == numSamples
                         && detectedAlike->recordedChannels >= numChannels && detectsAlike (*detectedAlike);
    recording = ! follows && keepsEnvelopes && numSamples <= envelopeRecord.getNumSamples()
                && numChannels <= envelopeRecord.getNumChannels();
    recordedLength = recordedChannels = 0;

    if (follows)
        followChannels (curve, *detectedAlike, numChannels, numSamples, visit);
    else
        detectChannels (curve, numChannels, numSamples, [&key] (int channel) { return key.getReadPointer (channel); }, visit);

    if (recording)
    {
        recordedLength = numSamples;
        recordedChannels = numChannels;
        recording = false;
    }

    reductionDb.skip (numSamples);
    updateMeter (peakReductionDb (minGain, maxGain));
    return meanReduction (sums, numSamples);
}

bool CompressorCore::detectsAlike (const CompressorCore& other) const noexcept
{
    const auto mine = detector.getAppliedCoefficients();
    const auto theirs = other.detector.getAppliedCoefficients();
    return mine.attack == theirs.attack && mine.release == theirs.release
           && detector.getNumChannels() == other.detector.getNumChannels();
}

GainReductionPair CompressorCore::processWithLookahead (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const auto curve = beginBlock();
    const int numSamples = std::min (main.getNumSamples(), key.getNumSamples());
    const int numChannels = std::min (processableChannels (main.getNumChannels()), key.getNumChannels());
    const int pieceLimit = gainBuffer.getNumSamples();
    recordedLength = recordedChannels = 0;

    double sums[2] {};
    double minGain = 1.0, maxGain = 1.0;

    if (numChannels > 0 && pieceLimit > 0)
    {
        auto* const* gains = gainBuffer.getArrayOfWritePointers();
        auto* const* reports = reportBuffer.getArrayOfWritePointers();

        // The gain buffer and the rings hold one prepared block: longer blocks go in pieces.
        for (int offset = 0; offset < numSamples;)
        {
            const int piece = std::min (pieceLimit, numSamples - offset);

            if (delaysForLookahead)
                audioRing.process (main, numChannels, offset, piece);

            double pieceSums[2] {};

            for (int channel = 0; channel < numChannels; ++channel)
            {
                std::fill (gains[channel], gains[channel] + piece, 1.0);

                if (delaysForLookahead)
                    std::fill (reports[channel], reports[channel] + piece, 0.0);
            }

            detectChannels (curve, numChannels, piece,
                            [&key, offset] (int channel) { return key.getReadPointer (channel, offset); },
                            [&] (int channel, int start, const double* runGains, const float* runReports, int run)
                            {
                                std::copy (runGains, runGains + run, gains[channel] + start);

                                if (delaysForLookahead)
                                    std::copy (runReports, runReports + run, reports[channel] + start);
                                else if (channel < 2)
                                    pieceSums[channel] = addUp (runReports, run, pieceSums[channel]);

                                widenRange (runGains, run, minGain, maxGain);
                            });

            if (delaysForLookahead)
            {
                gainRing.process (gainBuffer, numChannels, 0, piece);
                reportRing.process (reportBuffer, numChannels, 0, piece);
            }

            for (int channel = 0; channel < numChannels; ++channel)
            {
                auto* audio = main.getWritePointer (channel, offset);
                const auto* gain = gains[channel];

                for (int i = 0; i < piece; ++i)
                    audio[i] *= gain[i];

                if (channel >= 2)
                    continue;

                if (! delaysForLookahead)
                {
                    sums[channel] += pieceSums[channel];
                    continue;
                }

                const auto* report = reports[channel];
                double sum = 0.0;

                // A gain of 0 is the silence the ring starts with after prepare; its report is the floor.
                for (int i = 0; i < piece; ++i)
                    sum += gain[i] == 0.0 ? -100.0 : report[i];

                sums[channel] += sum;
            }

            offset += piece;
        }
    }

    reductionDb.skip (numSamples);
    updateMeter (peakReductionDb (minGain, maxGain));
    return meanReduction (sums, numSamples);
}

void CompressorCore::processSelfKeyed (const juce::dsp::AudioBlock<const double>& input,
                                       const juce::dsp::AudioBlock<double>& output) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const auto curve = beginBlock();
    const int numSamples = (int) std::min (input.getNumSamples(), output.getNumSamples());
    const int numChannels = std::min (processableChannels ((int) input.getNumChannels()), (int) output.getNumChannels());

    double minGain = 1.0, maxGain = 1.0;

    // The output starts as the input and is scaled where the gain is not 1; it is its own key from
    // then on, read before it is scaled.
    for (int channel = 0; channel < numChannels && numSamples > 0; ++channel)
    {
        const auto* in = input.getChannelPointer ((size_t) channel);
        auto* out = output.getChannelPointer ((size_t) channel);

        if (in != out)
            std::copy (in, in + numSamples, out);
    }

    detectChannels (curve, numChannels, numSamples,
                    [&output] (int channel) { return output.getChannelPointer ((size_t) channel); },
                    [&] (int channel, int offset, const double* gains, const float*, int run)
                    {
                        applyGains (output.getChannelPointer ((size_t) channel) + offset, gains, run, minGain, maxGain);
                    });

    reductionDb.skip (numSamples);
    updateMeter (peakReductionDb (minGain, maxGain));
}

W37_VECTOR_CLONES void CompressorCore::processSelfKeyedInSeries (CompressorCore& first, CompressorCore& second,
                                               const juce::dsp::AudioBlock<double>& block) noexcept
{
    const int numChannels = first.processableChannels ((int) block.getNumChannels());

    // The stages side by side take the channels in pairs; anything else goes one stage after the other.
    if (numChannels != second.processableChannels ((int) block.getNumChannels()) || numChannels % 2 != 0
        || first.recording || second.recording)
    {
        auto view = block;
        const juce::dsp::ProcessContextReplacing<double> context (view);
        first.processContext (context);
        second.processContext (context);
        return;
    }

    juce::ScopedNoDenormals noDenormals;

    const auto firstCurve = first.beginBlock();
    const auto secondCurve = second.beginBlock();
    const int numSamples = (int) block.getNumSamples();

    struct Stage
    {
        double minGain = 1.0, maxGain = 1.0, last = 1.0;
    } stages[2];

    const auto applies = [&block] (Stage& stage)
    {
        return [&block, &stage] (int channel, int offset, const double* gains, const float*, int run)
        {
            applyGains (block.getChannelPointer ((size_t) channel) + (size_t) offset, gains, run, stage.minGain, stage.maxGain);
        };
    };

    const auto firstVisit = applies (stages[0]);
    const auto secondVisit = applies (stages[1]);

    for (int channel = 0; channel < numChannels && numSamples > 0; channel += 2)
    {
        auto* out0 = block.getChannelPointer ((size_t) channel);
        auto* out1 = block.getChannelPointer ((size_t) channel + 1);
        double* firstLevels = first.detector.getStates() + channel;
        double* secondLevels = second.detector.getStates() + channel;
        DetectorPair firstPair (firstLevels[0], firstLevels[1], firstCurve.detector, firstCurve.unityBelow);
        DetectorPair secondPair (secondLevels[0], secondLevels[1], secondCurve.detector, secondCurve.unityBelow);

        // Round r steps the first detector through run r and the second through run r - 1, which the
        // first stage's gains scaled in round r - 1.
        for (int offset = 0, previous = 0;; offset += detectorRunLength)
        {
            const int run = std::max (0, std::min (detectorRunLength, numSamples - offset));

            if (run == 0 && previous == 0)
                break;

            const int previousOffset = offset - detectorRunLength;
            double firstEnvelopes0[detectorRunLength], firstEnvelopes1[detectorRunLength];
            double secondEnvelopes0[detectorRunLength], secondEnvelopes1[detectorRunLength];
            firstPair.startRun();
            secondPair.startRun();

            const int together = std::min (run, previous);
            int i = 0;

            for (; i < together; ++i)
            {
                firstPair.step (out0[offset + i], out1[offset + i]);
                secondPair.step (out0[previousOffset + i], out1[previousOffset + i]);
                firstEnvelopes0[i] = firstPair.first();
                firstEnvelopes1[i] = firstPair.second();
                secondEnvelopes0[i] = secondPair.first();
                secondEnvelopes1[i] = secondPair.second();
            }

            for (int k = i; k < run; ++k)
            {
                firstPair.step (out0[offset + k], out1[offset + k]);
                firstEnvelopes0[k] = firstPair.first();
                firstEnvelopes1[k] = firstPair.second();
            }

            for (int k = i; k < previous; ++k)
            {
                secondPair.step (out0[previousOffset + k], out1[previousOffset + k]);
                secondEnvelopes0[k] = secondPair.first();
                secondEnvelopes1[k] = secondPair.second();
            }

            if (run > 0)
            {
                if (firstPair.firstReaches())
                    first.kneeRun (firstCurve, channel, offset, firstEnvelopes0, run, firstVisit);

                stages[0].last = firstPair.secondReaches()
                                     ? first.kneeRun (firstCurve, channel + 1, offset, firstEnvelopes1, run, firstVisit)
                                     : 1.0;
            }

            if (previous > 0)
            {
                if (secondPair.firstReaches())
                    second.kneeRun (secondCurve, channel, previousOffset, secondEnvelopes0, previous, secondVisit);

                stages[1].last = secondPair.secondReaches()
                                     ? second.kneeRun (secondCurve, channel + 1, previousOffset, secondEnvelopes1, previous, secondVisit)
                                     : 1.0;
            }

            previous = run;
        }

        firstLevels[0] = firstPair.first();
        firstLevels[1] = firstPair.second();
        secondLevels[0] = secondPair.first();
        secondLevels[1] = secondPair.second();
    }

    CompressorCore* const cores[] = { &first, &second };

    for (int k = 0; k < 2; ++k)
    {
        auto& core = *cores[k];

        if (numChannels > 0 && numSamples > 0)
            core.lastGain = (float) stages[k].last;

        core.reductionDb.skip (numSamples);
        core.updateMeter (peakReductionDb (stages[k].minGain, stages[k].maxGain));
    }
}

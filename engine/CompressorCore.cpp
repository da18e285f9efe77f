// CompressorCore: its settings, the detector and the curve over runs of samples, and the three ways it
// processes (keyed by another signal, with look-ahead, self-keyed).
#include "engine/CompressorCore.h"

#include "engine/DetectorRuns.h"
#include "engine/FastDecibels.h"
#include "engine/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <limits>


namespace detectorRuns
{
    // Scales a run of samples by its gains and widens the extremes by them, in one pass.
    W37_VECTOR_CLONES void applyGains (double* samples, const double* gains, int count, double& lowest, double& highest) noexcept
    {
        for (int i = 0; i < count; ++i)
            samples[i] = gains[i] * samples[i];

        widenRange (gains, count, lowest, highest);
    }
}

using namespace detectorRuns;

namespace
{
    // A running sum of the reports, added in the order of the samples.
    inline double addUp (const float* reports, int count, double sum) noexcept
    {
        for (int i = 0; i < count; ++i)
            sum += (double) reports[i];

        return sum;
    }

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

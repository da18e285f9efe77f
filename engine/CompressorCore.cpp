#include "engine/CompressorCore.h"

#include <algorithm>
#include <cmath>

namespace
{
    // 20 log10 in 32 bits, floored at -100 dB.
    inline float floatDb (float gain) noexcept
    {
        if (gain == 1.0f)
            return 0.0f;

        return gain > 0.0f ? std::max (20.0f * std::log10 (gain), -100.0f) : -100.0f;
    }

    inline double doubleDb (double gain) noexcept
    {
        if (gain == 1.0)
            return 0.0;

        return gain > 0.0 ? std::max (20.0 * std::log10 (gain), -100.0) : -100.0;
    }

    // (float) (20 log10 (envelope) - thresholdDb), the level floored at -100 dB below 1e-5.
    //
    // Only the 32-bit result counts. log2 costs about half of log10 and, scaled, lands within a few
    // units in the last place of the 64-bit difference; where an interval far wider than that (1e-13
    // of the magnitudes involved) around it rounds to one float, the 64-bit difference rounds to that
    // float too. Elsewhere, about one level in 10^5, the logarithm itself decides.
    inline float levelOverThreshold (double envelope, double thresholdDb) noexcept
    {
        if (! (envelope > 1.0e-5))
            return (float) (-100.0 - thresholdDb);

        constexpr double dbPerOctave = 6.0205999132796239;   // 20 log10 (2)
        const double estimate = dbPerOctave * std::log2 (envelope) - thresholdDb;
        const double slack = 1.0e-13 * (1.0 + std::abs (estimate) + std::abs (thresholdDb));
        const float low = (float) (estimate - slack);

        if (low == (float) (estimate + slack))
            return low;

        return (float) (20.0 * std::log10 (envelope) - thresholdDb);
    }

    // The largest |dB| of any gain in [minGain, maxGain] lies at one of its ends.
    inline double peakReductionDb (double minGain, double maxGain) noexcept
    {
        return std::max (std::abs (doubleDb (minGain)), std::abs (doubleDb (maxGain)));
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
    curve.detector = detector.getCoefficients();

    // Below the knee the gain is exactly 1. Levels a margin below the knee's lower edge are told apart
    // in the linear domain, without a logarithm; the margin (0.01 dB and more) is far wider than the
    // 32-bit rounding of the level above the threshold, so no level it lets through would have reached
    // the knee. A knee edge under the -100 dB floor gives no shortcut.
    const double edgeDb = curve.thresholdDb - (double) curve.halfKnee;
    const double marginDb = 1.0e-4 * (101.0 + std::abs (curve.thresholdDb) + std::abs ((double) curve.halfKnee));
    const double unityLimitDb = edgeDb - marginDb;
    curve.unityBelow = unityLimitDb > -100.0 ? std::pow (10.0, unityLimitDb / 20.0) : 0.0;
    return curve;
}

// The curve for up to maxCurveBatch levels, one stage for all of them before the next: the logarithms
// and powers of different samples do not depend on each other, so the processor overlaps them instead
// of waiting out each sample's chain of four. Every level goes through exactly the operations it
// would alone.
void CompressorCore::curveBatch (const Curve& curve, const double* envelopes, int count, CurvePoint* points) const noexcept
{
    jassert (count <= maxCurveBatch);
    float curveDb[maxCurveBatch], linear[maxCurveBatch], linearDb[maxCurveBatch];

    for (int k = 0; k < count; ++k)
    {
        const float over = levelOverThreshold (envelopes[k], curve.thresholdDb);

        if (over <= -curve.halfKnee)
        {
            curveDb[k] = 0.0f;
        }
        else if (over > curve.halfKnee)
        {
            curveDb[k] = over * curve.slope;
        }
        else
        {
            const float intoKnee = over + curve.halfKnee;
            curveDb[k] = (float) ((double) (intoKnee * intoKnee * (curve.slope * 0.5f)) / curve.kneeWidthDb);
        }
    }

    // 10^0 and its round trip through the dB floor are exactly 1 (a gain of 1 with a report of 0 dB).
    for (int k = 0; k < count; ++k)
        linear[k] = curveDb[k] == 0.0f ? 1.0f : (curveDb[k] <= -100.0f ? 0.0f : std::pow (10.0f, curveDb[k] * 0.05f));

    for (int k = 0; k < count; ++k)
        linearDb[k] = floatDb (linear[k]);

    // The gain goes to 32-bit dB and back before it is applied, and the report takes its dB once more.
    // Where the round trip returns its input, or the power of its result equals the first one, the
    // second power or the report's logarithm would only repeat a value already at hand.
    int pending[maxCurveBatch];
    int numPending = 0;

    for (int k = 0; k < count; ++k)
    {
        if ((double) linearDb[k] < -rangeDb)
            points[k] = { rangeLimitGain, rangeLimitReportDb };
        else if (linearDb[k] == curveDb[k])
            points[k] = { (double) linear[k], linearDb[k] };
        else
            pending[numPending++] = k;
    }

    float gains[maxCurveBatch];

    for (int j = 0; j < numPending; ++j)
        gains[j] = std::pow (10.0f, linearDb[pending[j]] * 0.05f);

    for (int j = 0; j < numPending; ++j)
    {
        const int k = pending[j];
        points[k] = { (double) gains[j], gains[j] == linear[k] ? linearDb[k] : floatDb (gains[j]) };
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
    CurvePoint point;
    curveBatch (curve, &envelope, 1, &point);
    lastGain = (float) point.gain;
    return point.gain;
}

//==============================================================================
// The detector runs over a run of samples first, two channels side by side, which keeps both
// recursions in flight at once; then the curve is worked out, in batches, only where a level may have
// reached the knee. visit (channel, index, point) is called for every sample whose gain may differ
// from 1, in the order of the samples of each channel. The keys of a run are all read before any of
// its samples is visited.
template <typename Visit>
double CompressorCore::curveRun (const Curve& curve, int channel, int offset, const double* envelopes, int run,
                                 int lastIndex, Visit&& visit) const noexcept
{
    double levels[maxCurveBatch];
    int indices[maxCurveBatch];
    CurvePoint points[maxCurveBatch];
    double last = 1.0;

    for (int i = 0; i < run;)
    {
        int count = 0;

        for (; i < run && count < maxCurveBatch; ++i)
        {
            if (! (envelopes[i] < curve.unityBelow))
            {
                levels[count] = envelopes[i];
                indices[count++] = offset + i;
            }
        }

        if (count == 0)
            continue;

        curveBatch (curve, levels, count, points);

        for (int k = 0; k < count; ++k)
            visit (channel, indices[k], points[k]);

        if (indices[count - 1] == lastIndex)
            last = points[count - 1].gain;
    }

    return last;
}

template <typename Visit>
CompressorCore::FinalGains CompressorCore::detectPair (const Curve& curve, int firstChannel, const double* key0,
                                                       const double* key1, int numSamples, Visit&& visit) noexcept
{
    double* levels = detector.getStates() + firstChannel;
    double level0 = levels[0], level1 = levels[1];
    const auto coefficients = curve.detector;
    FinalGains last;

    for (int offset = 0; offset < numSamples; offset += detectorRunLength)
    {
        const int run = std::min (detectorRunLength, numSamples - offset);
        double envelopes0[detectorRunLength], envelopes1[detectorRunLength];

        for (int i = 0; i < run; ++i)
        {
            envelopes0[i] = EnvelopeDetector::step (level0, key0[offset + i], coefficients);
            envelopes1[i] = EnvelopeDetector::step (level1, key1[offset + i], coefficients);
        }

        last.first = curveRun (curve, firstChannel, offset, envelopes0, run, numSamples - 1, visit);
        last.second = curveRun (curve, firstChannel + 1, offset, envelopes1, run, numSamples - 1, visit);
    }

    levels[0] = level0;
    levels[1] = level1;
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
        double envelopes[detectorRunLength];

        for (int i = 0; i < run; ++i)
            envelopes[i] = EnvelopeDetector::step (level, key[offset + i], coefficients);

        last = curveRun (curve, channel, offset, envelopes, run, numSamples - 1, visit);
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

GainReductionPair CompressorCore::process (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const auto curve = beginBlock();
    const int numSamples = std::min (main.getNumSamples(), key.getNumSamples());
    const int numChannels = std::min (processableChannels (main.getNumChannels()), key.getNumChannels());

    double sums[2] {};
    double minGain = 1.0, maxGain = 1.0;
    auto* const* audio = main.getArrayOfWritePointers();

    detectChannels (curve, numChannels, numSamples,
                    [&key] (int channel) { return key.getReadPointer (channel); },
                    [&] (int channel, int i, const CurvePoint& point)
                    {
                        audio[channel][i] *= point.gain;
                        minGain = std::min (minGain, point.gain);
                        maxGain = std::max (maxGain, point.gain);

                        if (channel < 2)
                            sums[channel] += point.reportDb;
                    });

    reductionDb.skip (numSamples);
    updateMeter (peakReductionDb (minGain, maxGain));
    return meanReduction (sums, numSamples);
}

GainReductionPair CompressorCore::processWithLookahead (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const auto curve = beginBlock();
    const int numSamples = std::min (main.getNumSamples(), key.getNumSamples());
    const int numChannels = std::min (processableChannels (main.getNumChannels()), key.getNumChannels());
    const int pieceLimit = gainBuffer.getNumSamples();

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
                            [&] (int channel, int i, const CurvePoint& point)
                            {
                                gains[channel][i] = point.gain;

                                if (delaysForLookahead)
                                    reports[channel][i] = point.reportDb;
                                else if (channel < 2)
                                    pieceSums[channel] += point.reportDb;

                                minGain = std::min (minGain, point.gain);
                                maxGain = std::max (maxGain, point.gain);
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
                    [&] (int channel, int i, const CurvePoint& point)
                    {
                        auto* out = output.getChannelPointer ((size_t) channel);
                        out[i] = point.gain * out[i];
                        minGain = std::min (minGain, point.gain);
                        maxGain = std::max (maxGain, point.gain);
                    });

    reductionDb.skip (numSamples);
    updateMeter (peakReductionDb (minGain, maxGain));
}

#include "engine/CompressorCore.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int gainRunLength = 64;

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

    // Sized here so that no block allocates.
    gainBuffer.setSize (numChannels, maximumBlockSize, false, true, false);
    gainBuffer.clear();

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
    return curve;
}

inline double CompressorCore::gainFor (const Curve& curve, double& level, double keySample) noexcept
{
    const double envelope = EnvelopeDetector::step (level, keySample, curve.detector);

    // Below 1e-5 the level is floored at -100 dB anyway.
    const double envelopeDb = envelope > 1.0e-5 ? 20.0 * std::log10 (envelope) : -100.0;

    const float over = (float) (envelopeDb - curve.thresholdDb);
    float curveDb;

    if (over <= -curve.halfKnee)
    {
        curveDb = 0.0f;
    }
    else if (over > curve.halfKnee)
    {
        curveDb = over * curve.slope;
    }
    else
    {
        const float intoKnee = over + curve.halfKnee;
        curveDb = (float) ((double) (intoKnee * intoKnee * (curve.slope * 0.5f)) / curve.kneeWidthDb);
    }

    double gain;

    if (curveDb == 0.0f)
    {
        gain = 1.0;   // 10^0 and its round trip through the dB floor are exactly 1
    }
    else
    {
        const float linear = curveDb <= -100.0f ? 0.0f : std::pow (10.0f, curveDb * 0.05f);
        const float linearDb = linear > 0.0f ? std::max (20.0f * std::log10 (linear), -100.0f) : -100.0f;

        gain = (double) linearDb < -rangeDb ? rangeLimitGain
                                            : (double) std::pow (10.0f, linearDb * 0.05f);
    }

    return gain;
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
    const double gain = gainFor (curve, detector.getStates()[channel], keySample);
    lastGain = (float) gain;
    return gain;
}

GainReductionPair CompressorCore::process (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const auto curve = beginBlock();
    const int numSamples = std::min (main.getNumSamples(), key.getNumSamples());
    const int numChannels = std::min (processableChannels (main.getNumChannels()), key.getNumChannels());

    double sums[2] {};
    double minGain = 1.0, maxGain = 1.0;
    float last = lastGain;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* audio = main.getWritePointer (channel);
        const auto* keys = key.getReadPointer (channel);
        double& level = detector.getStates()[channel];
        double sum = 0.0;

        // The dB sum runs over a short run of gains after them, which keeps the detector loop lean.
        for (int start = 0; start < numSamples; start += gainRunLength)
        {
            float gains[gainRunLength];
            const int run = std::min (gainRunLength, numSamples - start);

            for (int i = 0; i < run; ++i)
            {
                const double gain = gainFor (curve, level, keys[start + i]);
                audio[start + i] *= gain;
                gains[i] = (float) gain;
                minGain = std::min (minGain, gain);
                maxGain = std::max (maxGain, gain);
            }

            for (int i = 0; i < run; ++i)
                sum += floatDb (gains[i]);

            last = gains[run - 1];
        }

        if (channel < 2)
            sums[channel] = sum;
    }

    lastGain = last;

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
    float last = lastGain;

    if (numChannels > 0 && pieceLimit > 0)
    {
        // The gain buffer and the rings hold one prepared block: longer blocks go in pieces.
        for (int offset = 0; offset < numSamples;)
        {
            const int piece = std::min (pieceLimit, numSamples - offset);

            if (delaysForLookahead)
                audioRing.process (main, numChannels, offset, piece);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                auto* gains = gainBuffer.getWritePointer (channel);
                const auto* keys = key.getReadPointer (channel, offset);
                double& level = detector.getStates()[channel];

                for (int i = 0; i < piece; ++i)
                {
                    gains[i] = gainFor (curve, level, keys[i]);
                    last = (float) gains[i];
                    minGain = std::min (minGain, gains[i]);
                    maxGain = std::max (maxGain, gains[i]);
                }
            }

            if (delaysForLookahead)
                gainRing.process (gainBuffer, numChannels, 0, piece);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                auto* audio = main.getWritePointer (channel, offset);
                const auto* gains = gainBuffer.getReadPointer (channel);
                double sum = 0.0;

                for (int i = 0; i < piece; ++i)
                {
                    audio[i] *= gains[i];
                    sum += floatDb ((float) gains[i]);
                }

                if (channel < 2)
                    sums[channel] += sum;
            }

            offset += piece;
        }
    }

    lastGain = last;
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
    float last = lastGain;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* in = input.getChannelPointer ((size_t) channel);
        auto* out = output.getChannelPointer ((size_t) channel);
        double& level = detector.getStates()[channel];

        for (int i = 0; i < numSamples; ++i)
        {
            const double x = in[i];
            const double gain = gainFor (curve, level, x);
            last = (float) gain;
            out[i] = gain * x;
            minGain = std::min (minGain, gain);
            maxGain = std::max (maxGain, gain);
        }
    }

    lastGain = last;
    reductionDb.skip (numSamples);
    updateMeter (peakReductionDb (minGain, maxGain));
}

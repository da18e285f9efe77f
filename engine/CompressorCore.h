#pragma once

#include "engine/BlockDelay.h"
#include "engine/EnvelopeDetector.h"
#include "engine/MeterSmoother.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

// Mean gain reduction in dB (positive) of a block, for channels 0 and 1.
struct GainReductionPair
{
    double channel0 = 0.0;
    double channel1 = 0.0;
};

// Feed-forward gain computer of every compressor and limiter: a peak detector on a key, a static curve
// with a quadratic soft knee and a fixed 50 dB range limit, the gain applied to the audio, and the
// reduction reported. The core named "processor1" also gives the look-ahead and carries the two
// compensation lines that delay the dry signals by the same time.
//
// Threads: the settings below may be written by any thread while the audio thread processes; the
// writer calls updateCoefficients() afterwards. Only the audio thread derives coefficients from them,
// at the start of its next block, so it never works with a half-updated set. prepare() must not run
// while the audio thread processes (the owner suspends processing around it).
class CompressorCore
{
public:
    explicit CompressorCore (juce::String name);

    std::atomic<double> thresholdDb { 0.0 };
    std::atomic<double> ratio { 1.0 };
    std::atomic<double> attackMs { 1.0 };
    std::atomic<double> releaseMs { 100.0 };
    std::atomic<double> kneeWidthDb { 0.0 };
    static constexpr double rangeDb = 50.0;

    // Any thread: the ratio and the detector's times take effect at the next block.
    void updateCoefficients() noexcept   { settingsVersion.fetch_add (1, std::memory_order_acq_rel); }

    void prepare (const juce::dsp::ProcessSpec& spec);

    // One detector step on the key sample of a channel and the gain of the static curve.
    // Audio thread; a channel outside the prepared ones gives 1.
    double computeGain (int channel, double keySample) noexcept;

    // Multiplies main by the gains computed from key, channel by channel.
    // Channels beyond those of key or the prepared count, and samples beyond key's length, are left
    // untouched (refused rather than read out of bounds); before the first prepare nothing is processed.
    //
    // detectedAlike: a core whose detector has stepped through the same key as this one's, with the same
    // coefficients, since both were prepared, and whose process() just ran on this block with
    // keepsEnvelopes set. Its recorded levels are then this detector's, and are taken rather than worked
    // out again, where its coefficients still match this block's (else this detector steps as usual).
    GainReductionPair process (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key,
                               const CompressorCore* detectedAlike = nullptr) noexcept;

    // Set before prepare: process() keeps its block's detector levels for a core detected alike.
    bool keepsEnvelopes = false;

    // As process(); the core named "processor1" delays the audio by lookaheadSamples and the gains by
    // half of it. Blocks longer than the prepared maximum are processed in pieces of at most that size.
    GainReductionPair processWithLookahead (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key) noexcept;

    // Whether both detectors step with the same coefficients over as many channels. Audio thread.
    bool detectsAlike (const CompressorCore& other) const noexcept;

    // Self-keyed processing of a block (the limiter stages); channels beyond the prepared count are
    // left untouched.
    template <typename ProcessContext>
    void processContext (const ProcessContext& context) noexcept
    {
        const auto& input = context.getInputBlock();
        auto& output = context.getOutputBlock();

        if (context.isBypassed)
        {
            if (context.usesSeparateInputAndOutputBlocks())
                output.copyFrom (input);

            return;
        }

        processSelfKeyed (input, output);
    }

    // Gain reduction in positive dB, rising at once and falling linearly over 10 ms. Any thread.
    double getReductionDb() const noexcept   { return reductionDb.getCurrentValue(); }

    const juce::String& getName() const noexcept   { return name; }

    EnvelopeDetector detector;

    // 2 ms lines the processor runs over the mixer's dry signal and over the bypass copy.
    BlockDelay mixCompensation;
    BlockDelay bypassCompensation;

    // (int)(rate x 0.002f), set by prepare; any thread may read it.
    std::atomic<int> lookaheadSamples { (int) (44100.0 * 0.002f) };

    // The last gain computed (of the last channel's last sample in a block). Audio thread.
    float lastGain = 0.0f;

private:
    // The limiter's two stages in one pass (LimiterStagesInSeries.h) step both cores' detectors.
    friend class LimiterStagesInSeries;

    struct Curve
    {
        double thresholdDb;
        double kneeWidthDb;
        double kneeDivisor;
        float halfKnee;
        float slope;
        EnvelopeDetector::Coefficients detector;
        double unityBelow;   // detector levels below this give a gain of exactly 1
    };

    // The gains of the last sample of each channel of a pair.
    struct FinalGains
    {
        double first = 1.0, second = 1.0;
    };

    Curve beginBlock() noexcept;
    void applySettings() noexcept;
    static constexpr int detectorRunLength = 64;

    void curve (const Curve& curve, const double* envelopes, int count, double* gains, float* reports) const noexcept;
    int processableChannels (int numChannels) const noexcept;
    void updateMeter (double peakDb) noexcept;
    void processSelfKeyed (const juce::dsp::AudioBlock<const double>& input, const juce::dsp::AudioBlock<double>& output) noexcept;

    template <typename Visit>
    double curveRun (const Curve& curve, int channel, int offset, const double* envelopes, int run,
                     Visit&& visit) const noexcept;

    // curveRun for a run known to reach the knee.
    template <typename Visit>
    double kneeRun (const Curve& curve, int channel, int offset, const double* envelopes, int run,
                    Visit&& visit) const noexcept
    {
        double gains[detectorRunLength];
        float reports[detectorRunLength];
        CompressorCore::curve (curve, envelopes, run, gains, reports);

        visit (channel, offset, static_cast<const double*> (gains), static_cast<const float*> (reports), run);

        return gains[run - 1];
    }

    template <typename Visit>
    FinalGains detectPair (const Curve& curve, int firstChannel, const double* key0, const double* key1,
                           int numSamples, Visit&& visit) noexcept;

    template <typename Visit>
    double detectSingle (const Curve& curve, int channel, const double* key, int numSamples, Visit&& visit) noexcept;

    template <typename KeyOf, typename Visit>
    void detectChannels (const Curve& curve, int numChannels, int numSamples, KeyOf&& keyOf, Visit&& visit) noexcept;

    template <typename Visit>
    void followChannels (const Curve& curve, const CompressorCore& leader, int numChannels, int numSamples,
                         Visit&& visit) noexcept;

    MeterSmoother reductionDb;

    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    double ratioInverse = 1.0;
    const double rangeLimitGain = std::pow (10.0, -rangeDb * 0.05);
    const float rangeLimitReportDb = std::max (20.0f * std::log10 ((float) rangeLimitGain), -100.0f);

    RingDelay audioRing;
    RingDelay gainRing;
    RingDelay reportRing;
    juce::AudioBuffer<double> gainBuffer;

    // The detector levels of the last block process() ran, when keepsEnvelopes is set.
    juce::AudioBuffer<double> envelopeRecord;
    int recordedLength = 0, recordedChannels = 0;
    bool recording = false;
    juce::AudioBuffer<double> reportBuffer;

    const juce::String name;
    const bool delaysForLookahead;

    std::atomic<std::uint32_t> settingsVersion { 0 };
    std::uint32_t appliedSettingsVersion = 0;
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include "engine/API5500.h"
#include "engine/CompressorCore.h"
#include "engine/DSPContext.h"
#include "engine/FilterSection.h"
#include "engine/LimiterChain.h"
#include "engine/OversamplingManager.h"
#include "engine/ReductionMeter.h"
#include "engine/SaturationStage.h"
#include "engine/Z_264.h"

#include <array>
#include <atomic>
#include <cstdint>

// One complete compressor stage: a fixed transformer equaliser at the input, an optional saturation
// pre-stage, a filtered, linked and limited side-chain key driving the compressor core, an optional
// (oversampled) saturation post-stage, a slow random drift of a few settings, and three meters.
//
// Settings arrive through setParameter on any thread. The value goes into its atomic slot at once and
// the slot is marked; the audio thread applies marked slots at the start of the next block, and the drift
// combines the slots with its random factors there too. So the core, the key limiter and the filters have
// one writer only, the audio thread, and no setting is torn or lost. Only the oversampling settings
// ("OS SW", "OS Type") act at once, because the processor reads the stage's latency right after them.
class SubProcessor : public juce::MultiTimer
{
public:
    enum Index
    {
        scSwitch, ratioFeel, scHpfFeel, lookAhead, threshold, ratio, attack, release, knee,
        keyLimiterThreshold, scHpf, unusedIndex, osSwitch, osType, psi, stereoLink, soul, sub,
        numParameters
    };

    SubProcessor (stk::DSPContext* dspContext, juce::String stageName);
    ~SubProcessor() override;

    void setParameter (int index, float value) noexcept;
    float getParameter (int index) const noexcept;

    // Sizes everything a block needs; not while the audio thread processes.
    void prepare (const juce::dsp::ProcessSpec& newSpec);

    // main in place, keyed by side. Channels of main beyond those prepared are left alone; the key takes
    // as many channels as main (side's first channel fills any that side lacks).
    //
    // keyedAlike: a stage that processed the same side just before, with every setting of its filtered,
    // linked key the same as this one's and prepared alike. Its filtered key is then this stage's too,
    // so it is taken from there rather than worked out again. The key limiter's threshold drifts by each
    // stage's own random factor: while it limits either key, it and the filter after it run here.
    void process (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& side,
                  const SubProcessor* keyedAlike = nullptr) noexcept;

    void timerCallback (int) override {}

    // The stage that takes this one's output next, straight from process() and with the same number of
    // samples, or nullptr (the processor sets it; never while processing). Where both stages run their
    // transformer equalisers and this one applies its gains last, that stage's equaliser runs in this
    // stage's pass, beside its own, and that stage takes the result instead of running it again.
    SubProcessor* stageAfter = nullptr;

    //==============================================================================
    std::array<std::atomic<float>, numParameters> params;
    const juce::String name;
    juce::dsp::ProcessSpec spec { 44100.0, 512, 1 };

    juce::uint32 ratioStamp = 0, drift800Stamp = 0, drift2520Stamp = 0, keyThresholdStamp = 0;

    CompressorCore core;
    LimiterChain keyLimiter;

    juce::AudioBuffer<double> keyBuffer, bandCopyLow, bandCopyHigh;

    // The gains the core applies, taken on a signal of ones; and the input of this stage as its
    // equaliser left it, when the stage before ran that equaliser (aheadLength samples, else 0).
    juce::AudioBuffer<double> unityGains, equalisedAhead;
    int aheadLength = 0, aheadChannels = 0;

    // The filtered, linked key of the last block, before the key limiter, for a stage keyed alike.
    juce::AudioBuffer<double> filteredKey;
    int filteredKeyChannels = 0, filteredKeyLength = 0;
    bool keyLimited = false;         // the last block's key went through the key limiter
    bool peakFilterInStep = true;    // scPeak45 has had the same input as a stage keyed alike
    bool detectorInStep = true;      // and so has the core's detector, with the same coefficients

    SaturationStage postSaturation;
    DifferenceSaturator differenceSaturator;

    FilterSection scHighPass { FilterSection::highPass };
    FilterSection scBandLow { FilterSection::bandPass };
    FilterSection scBandHigh { FilterSection::bandPass };
    FilterSection scShelf700 { FilterSection::highShelf };
    FilterSection scLowShelf { FilterSection::lowShelf };
    FilterSection scShelf45 { FilterSection::highShelf };
    FilterSection scPeak45 { FilterSection::peak };
    FilterSection drift800 { FilterSection::peak };
    FilterSection drift2520 { FilterSection::peak };

    // Gain reduction in dB (positive = reduction); any thread reads getCurrentValue().
    ReductionMeter grLeft, grRight, grCombined;

    int channelCount = 1;

    API5500<double> txBell { "TXTR" };
    API5500<double> txHighPass { "TXHP" };

    SaturationStage preSaturation;
    Z_264 preShaper;

    OversamplingManager oversampler;

    // Samples of delay this stage adds (the oversampled post-stage); read by the processor.
    std::atomic<float> latency { 0.0f };

    // 1 = the stage runs; the processor clears them while a stage is auditioned off.
    std::atomic<int> hpfStageOn { 1 }, linkStageOn { 1 }, dynamicsStageOn { 1 };

    // The drift's clock (milliseconds) and its own generator (the shared one is not thread-safe);
    // tests may replace the clock and seed the generator.
    using Clock = juce::uint32 (*)();
    Clock clock = &juce::Time::getMillisecondCounter;
    juce::Random random;

private:
    void applyPendingSettings() noexcept;
    void applySetting (int index) noexcept;
    void applyHighPassFrequency() noexcept;
    void updateLatency() noexcept;

    void processChunk (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& side,
                       int startSample, int numSamples, const SubProcessor* keyedAlike) noexcept;
    void applyDrift() noexcept;
    void copyKey (const juce::AudioBuffer<double>& side, juce::AudioBuffer<double>& key, int startSample) noexcept;
    void runKeyChain (juce::AudioBuffer<double>& key) noexcept;
    bool runKeyChainIntoFilteredKey (juce::AudioBuffer<double>& key, FilterSection* last) noexcept;
    void detect (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key, const SubProcessor* keyedAlike,
                 bool lookingAhead) noexcept;
    SubProcessor* stageToEqualiseAhead (juce::AudioBuffer<double>& main, int numSamples, int numChannels) noexcept;
    void runPostStage (const juce::dsp::AudioBlock<double>& block) noexcept;

    double jitter (double x) noexcept;

    const bool ratioFromTable;   // "processor1" picks its ratio from the step tables
    std::atomic<std::uint32_t> pendingSettings { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SubProcessor)
};

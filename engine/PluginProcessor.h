#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/Constants.h"
#include "engine/DSPContext.h"
#include "engine/DryWetMix.h"
#include "engine/FilterSection.h"
#include "engine/GainRamp.h"
#include "engine/HissStage.h"
#include "engine/LimiterChain.h"
#include "engine/MClipper.h"
#include "engine/OversamplingManager.h"
#include "engine/ParameterMirrors.h"
#include "engine/ProcessorMeters.h"
#include "engine/SubProcessor.h"
#include "engine/V81.h"
#include "engine/Z_264.h"

#include <array>
#include <atomic>
#include <functional>

// Ids of the processor's timers.
namespace ProcessorTimers
{
    constexpr int modificationMark = 0;   // started by the preset bar
    constexpr int meterTap = 7;           // 500 ms, from construction
    constexpr int levelMeters = 8;        // 50 ms, from prepareToPlay
    constexpr int gainReduction = 13;     // 50 ms, from prepareToPlay, AAX only
}

class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::MultiTimer
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return productName; }

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;

    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback (int timerID) override;

    // EXTRA settings: values stored in the state tree that are not parameters. A missing entry reads
    // as "Invalid Tree!!" (0 and false). Message thread; not from a listener of the state tree, which
    // may run under the tree's own lock (taken after ours by a save on another thread).
    juce::var getExtraValue (juce::String key, juce::String tag);
    void setExtraValue (juce::var value, juce::String key, juce::String tag);

    // Runs f on the state tree under the lock that keeps a host's save on another thread from reading it
    // half changed, for readers and writers that need more than one entry by key. Message thread.
    template <typename Function>
    auto withStateTree (Function&& f)
    {
        const juce::ScopedLock lock (stateLock);
        return f (parameterTree.state);
    }

    // One EXTRA entry patched into preset files on disk (the live state is not touched); false when
    // a file could not be written or, for the Default preset, when there is none to patch.
    bool writeExtraToDefaultPreset (juce::var value, juce::String key, juce::String tag);
    bool writeExtraToAllPresets (juce::var value, juce::String key, juce::String tag);

    void refreshHostInfo();

    // Last routed value of a parameter, as the signal chain sees it.
    float mirror (ParamIndex index) const noexcept   { return mirrors.get (index); }

    // Stage audition: a control's identifier switches its stage off (0) or on (1). Message thread.
    void setStageEnabled (juce::String controlId, int on);
    bool isStageEnabled (juce::String controlId) const;

    // Modification tracking: timer 0 turns parameter changes into the preset's modified mark while it
    // runs. The preset bar starts it (1000 ms, 500 ms after a preset load) and stops it. Message thread.
    void startModificationTracking (int intervalMs);
    void stopModificationTracking();
    bool isTrackingModifications() const noexcept   { return trackingModifications.load(); }

    // Meter readers for the editor (message thread).
    float getLevelDb (int bus) const noexcept;
    float takePeakDb (bool output, int channel) noexcept;
    float getLimiterReductionDb() const noexcept   { return meters.getLimiterReductionDb(); }

    // The latency the engine's switches ask for, in samples (what the host is told).
    int computeLatencySamples() const noexcept;

    // Routed values waiting for the audio thread: the dry/wet mixer's wet proportion, Bias in dB.
    double getWetProportion() const noexcept   { return wetProportion.load(); }
    float getBiasTargetDb() const noexcept     { return biasTargetDb.load(); }

    //==============================================================================
    stk::DSPContext dspContext;
    juce::StringArray parameterIds;
    ParameterMirrors mirrors;

    std::atomic<float> meterTap { 0.0f };
    double editorHeight = 100.0;
    juce::String wrapperTypeName;
    juce::String osName;
    juce::String presetFolder;
    juce::Array<juce::File> presetFiles;
    std::atomic<bool> presetModified { false };
    juce::MemoryBlock compareStateA, compareStateB;
    int compareSlot = 0;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameterTree;

    std::atomic<bool> hostNotifyRequest { false };

    juce::AudioBuffer<double> bypassDryBuffer;

    double preparedSampleRate = 44100.0;
    int preparedBlockSize = 512;
    int preparedInputChannels = 2;

    juce::AudioBuffer<double> chainBuffer;
    SubProcessor subProcessor1 { &dspContext, "processor1" };
    SubProcessor subProcessor2 { &dspContext, "processor2" };
    std::unique_ptr<Z_264> txShaper { Z_264::create (&dspContext) };
    GainRamp inputTrim, outputTrim, biasBoost, biasCut, makeupGain;

    DryWetMix dryWetMixer;

    FilterSection ultrasonicLowPass { FilterSection::lowPass };
    ProcessorMeters meters;
    OversamplingManager oversampler1, oversampler2;
    V81 v81Low, v81High;
    juce::AudioBuffer<double> sideKey;
    LimiterChain outputLimiter;
    MClipper outputClipper { 0 };
    HissStage hiss { &dspContext };

    // Stage audition flags (1 on, 0 auditioned off); written on the message thread, read by the chain.
    std::atomic<int> scHpfStage { 1 }, overDriveStage { 1 }, linkStage { 1 }, inputTrimStage { 1 },
                     dynamicsStage { 1 }, biasStage { 1 }, mixStage { 1 };

    int themeIsBright = 0;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> biasSmoother;

private:
    // Serialises the state copy of a host's save (on any thread) with EXTRA writes and state restores.
    // Taken before the parameter tree's own lock, never by the audio thread.
    juce::CriticalSection stateLock;

    static BusesProperties makeBuses();

    // Audio path.
    template <typename SampleType>
    void processHostBlock (juce::AudioBuffer<SampleType>& buffer);
    void processInSubBlocks (juce::AudioBuffer<double>& buffer);
    void processChunk (juce::AudioBuffer<double>& buffer);
    void processChain (juce::AudioBuffer<double>& dry, const juce::AudioBuffer<double>& key);
    const juce::AudioBuffer<double>& chooseKey (const juce::AudioBuffer<double>& chunk, const juce::AudioBuffer<double>& main);
    int mainChannelsOf (int bufferChannels) const noexcept;
    bool takesSideChainKey (int bufferChannels) const noexcept;
    bool compensatesDry() const noexcept;
    void applyChunkSettings (int numSamples) noexcept;
    void runFinalStage (int numSamples);
    enum class DryPath { mixer, bypassCopy };
    void compensateDry (juce::AudioBuffer<double>& dry, DryPath path);

    // Parameter routing.
    void routeParameter (ParamIndex index, float x);
    void resend (ParamIndex index);
    void routeAttack (float x);
    void routeLink (float x);
    void routeRatio (float x);
    void updateLatency();
    void reportLatency (int samples);

    // Preparation.
    void prepareEngine (double sampleRate, int maximumBlockSize);
    void replayParameters();
    void publishGainReduction();
    void updateMeterTap();

    std::atomic<bool> trackingModifications { false };
    std::atomic<bool> preparedForAudio { false };
    std::atomic<int> pendingLatency { -1 };        // a latency found off the message thread, for timer 8
    std::atomic<bool> deferLatencyReports { false };   // set while prepareToPlay holds the callback lock; read on any thread
    const juce::Thread::ThreadID messageThreadId = juce::Thread::getCurrentThreadId();   // the constructing thread

    // Values the message thread hands to the audio thread, applied at the start of each chunk.
    std::atomic<float> biasTargetDb { 0.0f };
    std::atomic<double> wetProportion { 1.0 };

    // Working buffers, all sized by prepareToPlay for the largest block and both channels.
    juce::AudioBuffer<double> hostCopy, stage2Copy;
    int workingChannels = 2;
    bool keyedBySideChain = false;   // this host block's chain is keyed by the side chain
    void loadStartupPreset();
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    using ValueToText = std::function<juce::String (float, int)>;
    using TextToValue = std::function<float (const juce::String&)>;

    void addFloatParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                            const juce::String& identifier, const juce::String& name, ParamIndex mirrorIndex,
                            float start, float end, float interval, float skew,
                            ValueToText valueToText, TextToValue textToValue);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};

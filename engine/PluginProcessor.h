#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/Constants.h"
#include "engine/ParameterMirrors.h"

#include <array>
#include <atomic>
#include <functional>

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

    // One EXTRA entry patched into preset files on disk (the live state is not touched); false when
    // a file could not be written or, for the Default preset, when there is none to patch.
    bool writeExtraToDefaultPreset (juce::var value, juce::String key, juce::String tag);
    bool writeExtraToAllPresets (juce::var value, juce::String key, juce::String tag);

    void refreshHostInfo();

    // Last routed value of a parameter, as the signal chain sees it.
    float mirror (ParamIndex index) const noexcept   { return mirrors.get (index); }

    //==============================================================================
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

    double preparedSampleRate = 44100.0;
    int preparedBlockSize = 512;
    int preparedInputChannels = 2;

    int themeIsBright = 0;

private:
    // Serialises the state copy of a host's save (on any thread) with EXTRA writes and state restores.
    // Taken before the parameter tree's own lock, never by the audio thread.
    juce::CriticalSection stateLock;

    static BusesProperties makeBuses();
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

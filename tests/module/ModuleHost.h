#pragma once

// Loads the built VST3 bundle through JUCE's own VST3 hosting, as a host application does.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace ModuleHost
{
    inline juce::String bundlePath() { return W37_VST3_BUNDLE; }

    inline std::unique_ptr<juce::PluginDescription> describe()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundlePath());

        if (types.size() != 1)
            return {};

        return std::make_unique<juce::PluginDescription> (*types[0]);
    }

    inline std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
    {
        auto description = describe();

        if (description == nullptr)
            return {};

        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());
        juce::String error;
        return formats.createPluginInstance (*description, sampleRate, blockSize, error);
    }

    inline juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (100) == name)
                return parameter;

        return nullptr;
    }

    // The identifier JUCE's VST3 client publishes for a parameter: the 31-bit hash of its string id.
    inline juce::String vst3ParameterId (const juce::String& id)
    {
        return juce::String (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu);
    }
}

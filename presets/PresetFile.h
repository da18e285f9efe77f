#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// One preset file: the processor's state block ("VC2!", length, single-line XML, NUL) on disk.
namespace PresetFile
{
    // The XML of a preset file, or null when the file cannot be read or is not a state block.
    std::unique_ptr<juce::XmlElement> read (const juce::File& file);

    // Writes the element in the state-block layout through a temporary file; false when the file
    // could not be replaced (the old one then stays as it was).
    bool write (const juce::File& file, const juce::XmlElement& root);

    // As write, but leaves a file that already holds exactly these bytes untouched: stamping runs at
    // every construction (host scans included) and would otherwise flush every preset to disk each time.
    bool writeIfChanged (const juce::File& file, const juce::XmlElement& root);

    // True when the root is the plug-in's state type, in any letter case.
    bool isStateRoot (const juce::XmlElement& root);

    // The name shown for a preset: the file name without its extension's length in characters.
    juce::String presetNameOf (const juce::File& file);

    // True for "Default.W37Preset" in any letter case.
    bool isDefaultPreset (const juce::File& file);

    // "Default.W37Preset" inside the folder.
    juce::File defaultPresetIn (const juce::File& folder);
}

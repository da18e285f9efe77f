#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PluginProcessor;

// The preset files on disk: finding, creating, ordering and stamping them. Each list operation takes
// a list and returns the new one. Message thread only.
namespace PresetLibrary
{
    // Full path of the preset folder; builds the path only and touches no file. Empty when the
    // documents folder is unknown: every operation below then does nothing.
    juce::String getPresetFolder();
    juce::String presetFolderUnder (const juce::File& documentsFolder);

    // The preset files of the folder (not its subfolders), sorted by name. Preset files whose names
    // begin with "." (what an interrupted write leaves behind) are deleted first.
    juce::Array<juce::File> listPresetFiles (const juce::String& folder);

    // Creates the Default preset from the processor's current state when the list has none. The file
    // is appended only when it was written, so the list never names a preset that is not there.
    juce::Array<juce::File> ensureDefaultPreset (PluginProcessor& processor, juce::Array<juce::File> list);

    // The first Default preset swapped to position 0.
    juce::Array<juce::File> moveDefaultFirst (juce::Array<juce::File> list);

    // Positions 1 to n-1 in ascending order of their names without extension, ignoring case.
    juce::Array<juce::File> sortPresetFiles (juce::Array<juce::File> list);

    // Writes each file's list position into its "hx_w37_presetindex" entries (never adds one).
    juce::Array<juce::File> stampPresetIndices (juce::Array<juce::File> list);

    // Writes each file's preset name into its "hx_w37_presetname" entries, adding one when missing.
    juce::Array<juce::File> stampPresetNames (juce::Array<juce::File> list);

    // The bytes of the file at the position; empty when the position is outside the list or the
    // file cannot be read.
    juce::MemoryBlock loadPresetData (const juce::Array<juce::File>& list, int position);
}

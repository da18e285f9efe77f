#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// Editing single EXTRA entries inside preset files on disk, without loading them. Keys are matched
// exactly here (case-sensitive), on the value of an element's first attribute. Message thread only.
namespace PresetPatching
{
    using Entries = std::vector<std::pair<juce::String, juce::var>>;

    // Sets or adds the entries (in order) in the Default preset of the folder. Each Default file (there
    // may be several that differ in letter case) is patched from its own content. False when there is
    // no Default file that parses, or when a write failed.
    bool writeExtrasToDefaultPreset (const juce::String& folder, const Entries& entries, const juce::String& tag);

    bool writeExtraToDefaultPreset (const juce::String& folder, const juce::var& value,
                                    const juce::String& key, const juce::String& tag);

    // Sets or adds the entry in every preset file that already has an element of the tag, and writes
    // every preset file back. False when a write failed.
    bool writeExtraToAllPresets (const juce::String& folder, const juce::var& value,
                                 const juce::String& key, const juce::String& tag);
}

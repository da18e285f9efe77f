#pragma once

#include <juce_core/juce_core.h>

// Replacing a file's content so that the target is either the old file or the complete new one.
namespace AtomicFile
{
    // Writes the data into a hidden temporary file next to the target ("." + name + "_temp" + hex +
    // extension), flushes it to disk, checks its size and only then renames it over the target.
    // Returns false on any failure (no permission, full disk, a folder in the target's place, no data),
    // leaving the target as it was and no temporary file behind. Missing parent folders are not created.
    bool replaceWithData (const juce::File& target, const void* data, size_t numBytes);
    bool replaceWithData (const juce::File& target, const juce::MemoryBlock& data);
}

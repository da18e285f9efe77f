#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The state tree and its EXTRA entries: the rules behind the processor's state and EXTRA accessors.
namespace HostState
{
    // What a missing EXTRA entry reads as (converts to 0 and false).
    extern const juce::String missingExtraText;

    // The tree of a state block whose root is the state type in any letter case; an invalid tree for
    // anything else (not a state block, text that does not parse, another root).
    juce::ValueTree readStateBlock (const void* data, int sizeInBytes, const juce::String& stateType);

    // Gives every child that names a parameter and holds a value that is not a finite number the
    // parameter's default instead, so that "nan" or "inf" never reaches a parameter.
    void replaceNonFiniteParameterValues (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters);

    // The "value" of the first child of type tag (ignoring case) whose "id" is key (ignoring case);
    // missingExtraText when no child matches, or when the state has no child whose type is exactly
    // the tag or exactly "EXTRA" (so entries typed "extra" alone are not found through "EXTRA").
    juce::var findExtra (const juce::ValueTree& state, const juce::String& key, const juce::String& tag);

    // Sets "value" on every matching child; appends {id, value} of type tag when none matches.
    void setExtra (juce::ValueTree& state, const juce::var& value, const juce::String& key,
                   const juce::String& tag, juce::UndoManager* undoManager);
}

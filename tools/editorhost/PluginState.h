#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The state as a VST3 host holds it, and the plug-in's own block inside it.
//
// JUCE's VST3 hosting saves an XML element "VST3PluginState" whose "IComponent" child holds the
// component's data in base64: the plug-in's state block ("VC2!", 32-bit length, single-line XML,
// NUL) followed by the VST3 client's private-data trailer. A preset file holds the same block.
namespace PluginState
{
    // True when the bytes are a host state (a block whose XML root is "VST3PluginState").
    bool isHostState (const juce::MemoryBlock& data);

    // A host state whose component data is the given plug-in block (the client reads a block without
    // its trailer as the whole state).
    juce::MemoryBlock hostStateFor (const juce::MemoryBlock& pluginBlock);

    // The plug-in's block found by its magic in the component data of a host state; empty if none.
    juce::MemoryBlock pluginBlockOf (const juce::MemoryBlock& hostState);

    // The XML of a plug-in block, or null when the bytes are not one.
    std::unique_ptr<juce::XmlElement> xmlOfBlock (const juce::MemoryBlock& pluginBlock);

    // A plug-in block holding the element (the framework's binary XML layout).
    juce::MemoryBlock blockOfXml (const juce::XmlElement& xml);

    // Every "EXTRA" child as id -> value (the first of a repeated id wins).
    juce::StringPairArray extrasOf (const juce::XmlElement& pluginXml);

    // Sets "value" of every "EXTRA" child with that id (in any letter case, as the plug-in looks entries
    // up), or appends one when there is none.
    void setExtra (juce::XmlElement& pluginXml, const juce::String& id, const juce::String& value);
}

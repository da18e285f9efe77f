#include "tools/editorhost/PluginState.h"

#include "engine/StateBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace PluginState
{
    namespace
    {
        const char* const hostRoot = "VST3PluginState";
        const char* const componentTag = "IComponent";
        const char* const extraTag = "EXTRA";

        std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& data)
        {
            return StateBlock::parse (data.getData(), static_cast<int> (data.getSize()));
        }
    }

    bool isHostState (const juce::MemoryBlock& data)
    {
        const auto xml = xmlOf (data);
        return xml != nullptr && xml->hasTagName (hostRoot);
    }

    juce::MemoryBlock blockOfXml (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    juce::MemoryBlock hostStateFor (const juce::MemoryBlock& pluginBlock)
    {
        juce::XmlElement host (hostRoot);
        host.createNewChildElement (componentTag)->addTextElement (pluginBlock.toBase64Encoding());
        return blockOfXml (host);
    }

    juce::MemoryBlock pluginBlockOf (const juce::MemoryBlock& hostState)
    {
        const auto host = xmlOf (hostState);

        if (host == nullptr || ! host->hasTagName (hostRoot) || host->getChildByName (componentTag) == nullptr)
            return {};

        juce::MemoryBlock data;

        if (! data.fromBase64Encoding (host->getChildByName (componentTag)->getAllSubText()))
            return {};

        const auto* bytes = static_cast<const char*> (data.getData());
        const char magic[] = { 'V', 'C', '2', '!' };

        for (size_t start = 0; start + 9 <= data.getSize(); ++start)
        {
            if (std::memcmp (bytes + start, magic, sizeof (magic)) != 0)
                continue;

            const auto length = static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + start + 4));
            const auto end = std::min (data.getSize(), start + 8 + length + 1);
            return juce::MemoryBlock (bytes + start, end - start);
        }

        return {};
    }

    std::unique_ptr<juce::XmlElement> xmlOfBlock (const juce::MemoryBlock& pluginBlock)
    {
        return xmlOf (pluginBlock);
    }

    juce::StringPairArray extrasOf (const juce::XmlElement& pluginXml)
    {
        juce::StringPairArray extras;

        for (auto* entry : pluginXml.getChildWithTagNameIterator (extraTag))
        {
            const auto id = entry->getStringAttribute ("id");

            if (! extras.containsKey (id))
                extras.set (id, entry->getStringAttribute ("value"));
        }

        return extras;
    }

    void setExtra (juce::XmlElement& pluginXml, const juce::String& id, const juce::String& value)
    {
        bool found = false;

        for (auto* entry : pluginXml.getChildWithTagNameIterator (extraTag))
        {
            if (entry->getStringAttribute ("id").equalsIgnoreCase (id))
            {
                entry->setAttribute ("value", value);
                found = true;
            }
        }

        if (! found)
        {
            auto* entry = pluginXml.createNewChildElement (extraTag);
            entry->setAttribute ("id", id);
            entry->setAttribute ("value", value);
        }
    }
}

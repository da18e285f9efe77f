#include "presets/PresetFile.h"

#include "engine/AtomicFile.h"
#include "engine/Constants.h"
#include "engine/StateBlock.h"

#include <limits>

namespace PresetFile
{
    namespace
    {
        const juce::String defaultFileName() { return "Default" + presetExtension; }

        bool holdsText (const juce::XmlElement& element)
        {
            for (auto* child : element.getChildIterator())
                if (child->isTextElement() || holdsText (*child))
                    return true;

            return false;
        }

        void removeText (juce::XmlElement& element)
        {
            element.deleteAllTextElements();

            for (auto* child : element.getChildIterator())
                removeText (*child);
        }

        // The state-block layout of an element. Text between elements means nothing in a state, and the
        // framework's single-line writer fails on an element that follows text (it writes a null line
        // break), so a file that a foreign program gave such text is rewritten without it.
        juce::MemoryBlock blockOf (const juce::XmlElement& root)
        {
            juce::MemoryBlock block;

            if (holdsText (root))
            {
                juce::XmlElement copy (root);
                removeText (copy);
                juce::AudioProcessor::copyXmlToBinary (copy, block);
            }
            else
            {
                juce::AudioProcessor::copyXmlToBinary (root, block);
            }

            return block;
        }
    }

    std::unique_ptr<juce::XmlElement> read (const juce::File& file)
    {
        if (! file.existsAsFile() || file.getSize() > std::numeric_limits<int>::max())
            return {};

        juce::MemoryBlock data;

        // Checked again on the bytes actually read, as the file may have grown since the first
        // check and the length is narrowed to int below.
        if (! file.loadFileAsData (data) || data.getSize() > static_cast<size_t> (std::numeric_limits<int>::max()))
            return {};

        return StateBlock::parse (data.getData(), static_cast<int> (data.getSize()));
    }

    bool write (const juce::File& file, const juce::XmlElement& root)
    {
        return AtomicFile::replaceWithData (file, blockOf (root));
    }

    bool writeIfChanged (const juce::File& file, const juce::XmlElement& root)
    {
        const auto block = blockOf (root);
        juce::MemoryBlock existing;

        if (file.existsAsFile() && file.getSize() == static_cast<juce::int64> (block.getSize())
             && file.loadFileAsData (existing) && existing == block)
            return true;

        return AtomicFile::replaceWithData (file, block);
    }

    bool isStateRoot (const juce::XmlElement& root)
    {
        return root.getTagName().equalsIgnoreCase (stateType);
    }

    juce::String presetNameOf (const juce::File& file)
    {
        const auto name = file.getFileName();
        const int length = name.length();
        return length > presetExtensionLength ? name.substring (0, length - presetExtensionLength) : juce::String();
    }

    bool isDefaultPreset (const juce::File& file)
    {
        return file.getFileName().equalsIgnoreCase (defaultFileName());
    }

    juce::File defaultPresetIn (const juce::File& folder)
    {
        return folder.getChildFile (defaultFileName());
    }
}

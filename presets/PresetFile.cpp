/*
 * Turns preset files into XML and back, and settles how they are named. Reading hands the whole
 * file to the state-block parser; both write functions serialise with JUCE's copyXmlToBinary and
 * then replace the file through AtomicFile. No state is kept between calls, and reading does not
 * check the root's type, so callers follow it with isStateRoot.
 */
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
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (root, block);
        return AtomicFile::replaceWithData (file, block);
    }

    bool writeIfChanged (const juce::File& file, const juce::XmlElement& root)
    {
        juce::MemoryBlock block, existing;
        juce::AudioProcessor::copyXmlToBinary (root, block);

        // Sizes are compared first, so a file of another length is not even read. A failed read
        // counts as changed and falls through to the write.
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

/*
 * Edits preset XML on disk in a read, patch, write cycle per file: PresetLibrary lists the
 * folder's files, PresetFile parses and writes them, and the helpers here change the direct
 * children of the root. An entry is a child element whose tag matches and whose first attribute
 * holds the key. Existing entries have their "value" replaced and new ones are appended. A file
 * that fails to parse or has a foreign root is skipped, while a failed write shows in the returned
 * bool.
 */
#include "presets/PresetPatching.h"

#include "presets/PresetFile.h"
#include "presets/PresetLibrary.h"

namespace PresetPatching
{
    namespace
    {
        // Goes by position, not by attribute name, so the order in which attributes are set on an
        // entry matters. An element without attributes matches no key, not even an empty one.
        bool firstAttributeIs (const juce::XmlElement& element, const juce::String& key)
        {
            return element.getNumAttributes() > 0 && element.getAttributeValue (0) == key;
        }

        bool matches (const juce::XmlElement& element, const juce::String& key, const juce::String& tag)
        {
            return element.getTagName().equalsIgnoreCase (tag) && firstAttributeIs (element, key);
        }

        bool hasChildTagged (const juce::XmlElement& root, const juce::String& tag)
        {
            for (auto* child : root.getChildIterator())
                if (child->getTagName().equalsIgnoreCase (tag))
                    return true;

            return false;
        }

        // Sets "value" on every matching child; returns whether any matched.
        bool setMatching (juce::XmlElement& root, const juce::String& key, const juce::String& tag, const juce::String& text)
        {
            bool matched = false;

            for (auto* child : root.getChildIterator())
            {
                if (matches (*child, key, tag))
                {
                    child->setAttribute ("value", text);
                    matched = true;
                }
            }

            return matched;
        }

        void appendEntry (juce::XmlElement& root, const juce::String& key, const juce::String& tag, const juce::String& text)
        {
            auto* entry = root.createNewChildElement (tag);
            // The key must be set before "value": it has to be attribute 0 for firstAttributeIs to
            // find this entry again.
            entry->setAttribute ("id", key);
            entry->setAttribute ("value", text);
        }
    }

    bool writeExtrasToDefaultPreset (const juce::String& folder, const Entries& entries, const juce::String& tag)
    {
        if (! juce::XmlElement::isValidXmlName (tag))
            return false;

        bool anyPatched = false;
        bool allWritten = true;

        for (const auto& file : PresetLibrary::listPresetFiles (folder))
        {
            if (! PresetFile::isDefaultPreset (file))
                continue;

            auto root = PresetFile::read (file);

            // A Default that does not parse or is foreign is left alone.
            if (root == nullptr || ! PresetFile::isStateRoot (*root))
                continue;

            // The element added here has no attributes, so it never matches a key. New entries
            // become siblings beside it, not children of it.
            if (! hasChildTagged (*root, tag))
                root->createNewChildElement (tag);

            // A key listed twice ends up as one entry with the later value, because the second
            // pass matches what the first appended.
            for (const auto& [key, value] : entries)
            {
                const auto text = value.toString();

                if (! setMatching (*root, key, tag, text))
                    appendEntry (*root, key, tag, text);
            }

            anyPatched = true;
            // The write stands left of && so that an earlier failure does not short-circuit the
            // writes of later files.
            allWritten = PresetFile::write (file, *root) && allWritten;
        }

        return anyPatched && allWritten;
    }

    bool writeExtraToDefaultPreset (const juce::String& folder, const juce::var& value,
                                    const juce::String& key, const juce::String& tag)
    {
        return writeExtrasToDefaultPreset (folder, { { key, value } }, tag);
    }

    bool writeExtraToAllPresets (const juce::String& folder, const juce::var& value,
                                 const juce::String& key, const juce::String& tag)
    {
        if (! juce::XmlElement::isValidXmlName (tag))
            return false;

        const auto text = value.toString();
        bool allWritten = true;

        for (const auto& file : PresetLibrary::listPresetFiles (folder))
        {
            auto root = PresetFile::read (file);

            // Skipped files do not affect the result, so a folder without usable presets returns
            // true here, whereas the Default variant returns false.
            if (root == nullptr || ! PresetFile::isStateRoot (*root))
                continue;

            if (hasChildTagged (*root, tag))
            {
                bool keyPresent = false;

                for (auto* child : root->getChildIterator())
                    keyPresent = keyPresent || firstAttributeIs (*child, key);

                if (! keyPresent)
                    appendEntry (*root, key, tag, text);

                setMatching (*root, key, tag, text);
            }

            allWritten = PresetFile::write (file, *root) && allWritten;
        }

        return allWritten;
    }
}

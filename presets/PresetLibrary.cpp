/*
 * Lists the preset files of a folder, puts them in order and stamps each one's position and name
 * into its XML. The list steps take an array and return one, and they depend on their order: a
 * missing Default is appended at the end, moved to the front, the rest is sorted behind it, and
 * only then do positions hold for stamping. Positions count every file in the list, including
 * those the stamping skips.
 */
#include "presets/PresetLibrary.h"

#include "engine/AtomicFile.h"
#include "engine/Constants.h"
#include "engine/Platform.h"
#include "engine/PluginProcessor.h"
#include "presets/PresetFile.h"

#include <algorithm>

namespace PresetLibrary
{
    namespace
    {
        juce::Array<juce::File> findPresetFiles (const juce::File& folder)
        {
            // Hidden files are not filtered out here; listPresetFiles relies on that to see names
            // starting with a dot.
            auto found = folder.findChildFiles (juce::File::findFiles, false, "*" + presetExtension);

            // A stable order, so that position 0 is the same file every time when there is no Default.
            std::sort (found.begin(), found.end(), [] (const juce::File& a, const juce::File& b)
            {
                const int byName = a.getFileName().compareIgnoreCase (b.getFileName());
                // Names that differ only in case tie in the first comparison, so the
                // case-sensitive one decides; otherwise their order would be left to std::sort,
                // which is not stable.
                return byName != 0 ? byName < 0 : a.getFileName().compare (b.getFileName()) < 0;
            });

            return found;
        }

        juce::String sortKeyOf (const juce::File& file)
        {
            return file.getFileNameWithoutExtension();
        }

        // Rewrites every parsable preset file of the list after letting the edit change its XML
        // (a file whose bytes would not change is not written again). Files that do not parse, or
        // whose root is not the state type, are left alone.
        template <typename Edit>
        void rewriteEach (const juce::Array<juce::File>& list, Edit&& edit)
        {
            for (int i = 0; i < list.size(); ++i)
            {
                // A skipped file still uses up its index, so the edit gets the position in the
                // list, not a count of the files rewritten.
                auto root = PresetFile::read (list.getReference (i));

                if (root == nullptr || ! PresetFile::isStateRoot (*root))
                    continue;

                edit (*root, i);
                PresetFile::writeIfChanged (list.getReference (i), *root);
            }
        }

        bool isExtraEntry (const juce::XmlElement& element, const juce::String& key)
        {
            return element.getTagName().equalsIgnoreCase (extraType)
                && element.getStringAttribute ("id").equalsIgnoreCase (key);
        }
    }

    juce::String presetFolderUnder (const juce::File& documentsFolder)
    {
        // An empty path stands for "no folder": listPresetFiles then returns an empty list.
        if (documentsFolder == juce::File())
            return {};

        return documentsFolder.getChildFile (makerName)
                              .getChildFile (productName)
                              .getChildFile ("Presets")
                              .getFullPathName();
    }

    juce::String getPresetFolder()
    {
        return presetFolderUnder (Platform::sharedDocumentsFolder());
    }

    juce::Array<juce::File> listPresetFiles (const juce::String& folder)
    {
        // Tested before the File is built, since juce::File expects an absolute path.
        if (folder.isEmpty() || ! juce::File::isAbsolutePath (folder))
            return {};

        const juce::File directory (folder);

        if (! directory.isDirectory())
            return {};

        // Deletes matching files whose names start with a dot, then searches again so that the
        // returned list reflects what is left on disk.
        for (const auto& file : findPresetFiles (directory))
            if (file.getFileName().startsWithChar ('.'))
                file.deleteFile();

        return findPresetFiles (directory);
    }

    // Writes the processor's current state as the Default preset when the list has none. The new
    // file goes at the end of the list, so moveDefaultFirst has to follow. On any failure the list
    // comes back unchanged.
    juce::Array<juce::File> ensureDefaultPreset (PluginProcessor& processor, juce::Array<juce::File> list)
    {
        for (const auto& file : list)
            if (PresetFile::isDefaultPreset (file))
                return list;

        if (processor.presetFolder.isEmpty() || ! juce::File::isAbsolutePath (processor.presetFolder))
            return list;

        const juce::File folder (processor.presetFolder);

        if (! folder.createDirectory().wasOk())
            return list;

        juce::MemoryBlock state;
        processor.getStateInformation (state);

        const auto file = PresetFile::defaultPresetIn (folder);

        // The file itself is not created empty beforehand: a failed write must not leave a zero-byte
        // Default behind, which would count as existing and never be created again.
        if (AtomicFile::replaceWithData (file, state))
            list.add (file);

        return list;
    }

    juce::Array<juce::File> moveDefaultFirst (juce::Array<juce::File> list)
    {
        for (int i = 0; i < list.size(); ++i)
        {
            if (PresetFile::isDefaultPreset (list.getReference (i)))
            {
                // A swap, not an insertion: the file that was first lands in Default's old place,
                // so the rest may be out of order until sortPresetFiles runs.
                list.swap (0, i);
                break;
            }
        }

        return list;
    }

    juce::Array<juce::File> sortPresetFiles (juce::Array<juce::File> list)
    {
        const int n = list.size();

        // A bubble sort of positions 1 to n - 1; position 0 is never compared or moved. Those n -
        // 1 entries need at most n - 2 passes: Default, c, b, a becomes Default, b, a, c after the
        // first pass and Default, a, b, c after the second. Lists of two or fewer are left as they
        // are.
        for (int pass = 0; pass < n - 2; ++pass)
            for (int j = 2; j < n; ++j)
                if (sortKeyOf (list.getReference (j - 1)).compareIgnoreCase (sortKeyOf (list.getReference (j))) >= 0)
                    list.swap (j - 1, j);

        return list;
    }

    juce::Array<juce::File> stampPresetIndices (juce::Array<juce::File> list)
    {
        rewriteEach (list, [] (juce::XmlElement& root, int position)
        {
            // Only entries already present are updated; unlike stampPresetNames, a file without an
            // index entry does not get one.
            for (auto* child : root.getChildIterator())
                if (isExtraEntry (*child, ParameterIDs::presetIndexKey))
                    child->setAttribute ("value", static_cast<double> (position));
        });

        return list;
    }

    juce::Array<juce::File> stampPresetNames (juce::Array<juce::File> list)
    {
        rewriteEach (list, [&list] (juce::XmlElement& root, int position)
        {
            // The name comes from the file on disk, so a renamed preset has its stored name
            // brought into line.
            const auto name = PresetFile::presetNameOf (list.getReference (position));
            bool found = false;

            for (auto* child : root.getChildIterator())
            {
                if (isExtraEntry (*child, ParameterIDs::presetNameKey))
                {
                    child->setAttribute ("value", name);
                    found = true;
                }
            }

            if (! found)
            {
                auto* entry = root.createNewChildElement (extraType);
                entry->setAttribute ("id", ParameterIDs::presetNameKey);
                entry->setAttribute ("value", name);
            }
        });

        return list;
    }

    juce::MemoryBlock loadPresetData (const juce::Array<juce::File>& list, int position)
    {
        juce::MemoryBlock data;

        // The unsigned comparison also rejects negative positions: -1 becomes 4294967295, beyond
        // any list size. A bad position, a missing file and a failed read all give an empty block,
        // and the reset drops whatever a failed read had already loaded.
        if (static_cast<unsigned> (position) < static_cast<unsigned> (list.size())
             && list.getReference (position).existsAsFile()
             && ! list.getReference (position).loadFileAsData (data))
            data.reset();

        return data;
    }
}

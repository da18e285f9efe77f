#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "presets/PresetFile.h"
#include "presets/PresetLibrary.h"
#include "support/ExpectedParameters.h"
#include "support/PresetTestSupport.h"
#include "support/TestSupport.h"

#include <cmath>

namespace
{
    using namespace PresetTest;

    // Children are inserted as raw text, so callers pass finished elements. An empty string gives
    // a root without children, which is enough where a test cares about file names and not
    // content.
    juce::String presetXml (const juce::String& children) { return "<W37>" + children + "</W37>"; }

    // The value is text, not a float, so a test controls the exact characters stored and can also
    // write "nan" or "inf". Nothing is escaped, so it must not contain XML special characters.
    juce::String param (const char* id, const char* value)
    {
        // Starting with a juce::String turns each + into an append; a literal and a char pointer
        // could not be added to each other.
        return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
    }

    // The tag can be chosen because the stamping test needs entries tagged "extra" and "Extra" to
    // show that the letter case of the tag does not matter.
    juce::String extra (const char* id, const char* value, const char* tag = "EXTRA")
    {
        return juce::String ("<") + tag + " id=\"" + id + "\" value=\"" + value + "\"/>";
    }

    // A parameter holds its value normalised to 0..1, so it is mapped back through the parameter's
    // own range before it can be compared with the plain numbers in the XML. The id must name an
    // existing parameter, since the pointer is used without a null check.
    float plainValueOf (PluginProcessor& processor, const juce::String& id)
    {
        auto* parameter = processor.parameterTree.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    // Keeps the order of the list and the full name with extension, so a single comparison covers
    // membership, order and letter case.
    juce::StringArray namesOf (const juce::Array<juce::File>& list)
    {
        juce::StringArray names;
        for (const auto& f : list)
            names.add (f.getFileName());
        return names;
    }

    // Adds nothing to Fixture; the separate class gives the disk tests a suite name of their own,
    // as TEST_F takes the suite name from the class.
    class PresetLibraryOnDisk : public Fixture {};

    TEST_F (PresetLibraryOnDisk, FirstInstanceCreatesDefaultWithTheDefaultsAndASecondLoadsIt)
    {
        // The test is about creation, so the folder must not be there yet; otherwise a leftover
        // Default would be loaded instead of written.
        ASSERT_FALSE (presetFolder().exists());
        auto first = TestSupport::createProcessor();

        const auto defaultFile = presetFile ("Default");
        ASSERT_TRUE (defaultFile.existsAsFile());
        EXPECT_EQ (namesOf (first->presetFiles), juce::StringArray ("Default.W37Preset"));
        // Creating the file must leave no dot file behind, for example a temporary one used while
        // writing.
        EXPECT_EQ (countHiddenFiles (presetFolder()), 0);

        auto xml = xmlOf (defaultFile);
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("W37"));

        int params = 0;
        // Each expected parameter must have a PARAM entry that holds its default. The loop also
        // counts them for the check on the total below.
        for (const auto& expected : Expected::parameters)
        {
            SCOPED_TRACE (expected.id);
            juce::XmlElement* found = nullptr;
            for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
                if (child->getStringAttribute ("id") == expected.id)
                    found = child;
            ASSERT_NE (found, nullptr);
            EXPECT_FLOAT_EQ (static_cast<float> (found->getDoubleAttribute ("value")), expected.defaultValue);
            ++params;
        }

        // One element per parameter plus a single EXTRA for the name. The exact total catches
        // duplicates and unknown entries, which the lookup by id above would miss.
        EXPECT_EQ (xml->getNumChildElements(), params + 1);
        EXPECT_EQ (entryValues (*xml, "hx_w37_presetname"), juce::StringArray ("Default"));
        // A newly created Default has no index entry, and stamping fills in existing index entries
        // without adding one.
        EXPECT_TRUE (entryValues (*xml, "hx_w37_presetindex").isEmpty());

        // The instance runs on what it loaded, and both compare slots hold that state.
        EXPECT_EQ (first->getExtraValue ("hx_w37_presetname", "EXTRA").toString(), "Default");
        EXPECT_FALSE (first->compareStateA.isEmpty());
        EXPECT_EQ (first->compareStateA, first->compareStateB);
        EXPECT_EQ (first->compareSlot, 0);
        auto slotXml = xmlOf (first->compareStateA);
        ASSERT_NE (slotXml, nullptr);
        // The false makes attribute order count as well, so the slot must match the file in
        // structure and not just in values.
        EXPECT_TRUE (slotXml->isEquivalentTo (xml.get(), false));

        // Taken before the second construction, to show that a Default already stamped with its
        // name is loaded without its bytes changing.
        const auto bytesBefore = bytesOf (defaultFile);
        auto second = TestSupport::createProcessor();
        EXPECT_EQ (bytesOf (defaultFile), bytesBefore);
        EXPECT_EQ (second->getExtraValue ("hx_w37_presetname", "EXTRA").toString(), "Default");
        EXPECT_EQ (second->compareStateA, first->compareStateA);
        EXPECT_EQ (second->compareStateB, first->compareStateA);
    }

    // The stored indices are wrong on purpose. Default claims 3, which is the place of C in the
    // sorted list, so following it would give a threshold of -45 instead of the expected -20.
    TEST_F (PresetLibraryOnDisk, AnInstanceStartsFromPositionZeroWhateverIndexTheFileStores)
    {
        writePreset (presetFile ("Default"), presetXml (param ("hx_w37_threshold_sldr", "-20.0")
                                                        + extra ("hx_w37_presetindex", "3") + extra ("hx_w37_presetname", "Old")));
        writePreset (presetFile ("A"), presetXml (param ("hx_w37_threshold_sldr", "-30.0") + extra ("hx_w37_presetindex", "0")));
        writePreset (presetFile ("B"), presetXml (param ("hx_w37_threshold_sldr", "-40.0") + extra ("hx_w37_presetindex", "1")));
        writePreset (presetFile ("C"), presetXml (param ("hx_w37_threshold_sldr", "-45.0") + extra ("hx_w37_presetindex", "2")));

        auto processor = TestSupport::createProcessor();

        // These places decide what is stamped: A held 0 and becomes 1.0, B goes from 1 to 2.0, and
        // C from 2 to 3.0.
        EXPECT_EQ (namesOf (processor->presetFiles), juce::StringArray ({ "Default.W37Preset", "A.W37Preset", "B.W37Preset", "C.W37Preset" }));
        EXPECT_FLOAT_EQ (plainValueOf (*processor, "hx_w37_threshold_sldr"), -20.0f);
        EXPECT_EQ (static_cast<int> (processor->getExtraValue ("hx_w37_presetindex", "EXTRA")), 0);
        EXPECT_EQ (processor->getExtraValue ("hx_w37_presetname", "EXTRA").toString(), "Default");

        const char* names[] = { "Default", "A", "B", "C" };
        for (int i = 0; i < 4; ++i)
        {
            auto xml = xmlOf (presetFile (names[i]));
            ASSERT_NE (xml, nullptr);
            // The index is stored in floating-point form, hence the ".0" after the integer
            // position.
            EXPECT_EQ (entryValues (*xml, "hx_w37_presetindex"), juce::StringArray (juce::String (i) + ".0")) << names[i];
            // A, B and C were written without a name entry, so here one must have been added; in
            // Default the old name "Old" is replaced.
            EXPECT_EQ (entryValues (*xml, "hx_w37_presetname"), juce::StringArray (names[i]));
        }
    }

    // "nan" and "inf" parse as numbers, so a plain conversion would let them through. Both
    // parameters must stay on their defaults, -10 and 7, while the finite release value in the
    // same file is still applied.
    TEST_F (PresetLibraryOnDisk, NonFiniteValuesInTheDefaultPresetNeverReachTheParameters)
    {
        writePreset (presetFile ("Default"), presetXml (param ("hx_w37_threshold_sldr", "nan") + param ("hx_w37_attack_sldr", "inf")
                                                        + param ("hx_w37_release_sldr", "100.0")));
        auto processor = TestSupport::createProcessor();

        EXPECT_FLOAT_EQ (plainValueOf (*processor, "hx_w37_threshold_sldr"), -10.0f);
        EXPECT_FLOAT_EQ (plainValueOf (*processor, "hx_w37_attack_sldr"), 7.0f);
        EXPECT_FLOAT_EQ (plainValueOf (*processor, "hx_w37_release_sldr"), 100.0f);
        // The mirrored values are checked separately, since a parameter could look right while its
        // mirror holds a non-finite number.
        EXPECT_TRUE (std::isfinite (processor->mirror (ParamIndex::threshold)));
        EXPECT_TRUE (std::isfinite (processor->mirror (ParamIndex::attack)));
    }

    TEST_F (PresetLibraryOnDisk, ListingDeletesDotFilesOfThePatternAndKeepsEverythingElse)
    {
        const auto folder = presetFolder();
        // Each of these starts with a dot and ends in the preset extension. The third shows that
        // the extension matches in any letter case, the last that nothing needs to stand between
        // dot and extension.
        const char* deleted[] = { ".A.W37Preset", ".Default_temp1a2b.W37Preset", ".x.w37preset", ".W37Preset" };
        // Each of these misses one condition: no leading dot, another ending, or a place in a
        // subfolder, which the listing does not enter.
        const char* kept[] = { "A.W37Preset", "default.w37preset", "notes.txt", ".hidden.txt", "A.W37Preset.bak", "sub/.B.W37Preset" };

        for (auto* name : deleted)
            writePreset (folder.getChildFile (name), presetXml ({}));
        for (auto* name : kept)
            writePreset (folder.getChildFile (name), presetXml ({}));
        // A folder whose name fits the deletion pattern; it must survive because deletion applies
        // to files.
        ASSERT_TRUE (folder.getChildFile (".Dir.W37Preset").createDirectory());

        const auto list = PresetLibrary::listPresetFiles (folder.getFullPathName());

        // The plain listing does not put the default first. The processor's own list further down
        // does, because it also runs the ordering steps.
        EXPECT_EQ (namesOf (list), juce::StringArray ({ "A.W37Preset", "default.w37preset" }));
        for (auto* name : deleted)
            EXPECT_FALSE (folder.getChildFile (name).exists()) << name;
        for (auto* name : kept)
            EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;
        EXPECT_TRUE (folder.getChildFile (".Dir.W37Preset").isDirectory());

        // A Default differing only in letter case is the Default preset: none is added.
        auto processor = TestSupport::createProcessor();
        EXPECT_EQ (namesOf (processor->presetFiles), juce::StringArray ({ "default.w37preset", "A.W37Preset" }));
        // Depends on a file system that tells letter case apart; elsewhere this path would find
        // default.w37preset and exist.
        EXPECT_FALSE (folder.getChildFile ("Default.W37Preset").exists());
        EXPECT_EQ (processor->getExtraValue ("hx_w37_presetname", "EXTRA").toString(), "default");
    }

    // File names without extension, in the order given to the ordering steps and in the order they
    // must come out.
    struct OrderCase
    {
        std::vector<const char*> names;
        std::vector<const char*> expected;
    };

    // Sorting leaves position 0 alone and relies on moveDefaultFirst having filled it. From c,
    // Default, b, A the first step brings Default to the front and the second orders the rest as
    // A, b, c. Names are compared without extension: with it, "My.Bass.W37Preset" would come
    // before "My.W37Preset", as B sorts before W. Upper-case comparison puts "_x" after "Zed",
    // because the underscore follows Z in ASCII but precedes z.
    TEST (PresetOrder, DefaultFirstThenTheRestByNameIgnoringCase)
    {
        const OrderCase cases[] = {
            { { "c", "Default", "b", "A" }, { "Default", "A", "b", "c" } },
            { { "A", "b", "c", "Default" }, { "Default", "A", "b", "c" } },
            { { "_x", "Zed", "a", "Default" }, { "Default", "a", "Zed", "_x" } },   // letters compared upper-case
            { { "My.Bass", "My", "Default", "My Bass" }, { "Default", "My", "My Bass", "My.Bass" } },
            { { "c", "b", "a" }, { "c", "a", "b" } },                               // no Default: position 0 stays
            { { "b", "default", "a", "DEFAULT" }, { "default", "a", "b", "DEFAULT" } }, // only the first Default moves
            { { "b", "a" }, { "b", "a" } },
            { { "Default" }, { "Default" } },
            { {}, {} },
        };

        // Nothing is created here; the ordering has to work from the paths alone.
        const juce::File folder ("/presets");

        for (const auto& c : cases)
        {
            juce::Array<juce::File> list;
            juce::StringArray expected;
            for (auto* name : c.names)
                list.add (folder.getChildFile (juce::String (name) + ".W37Preset"));
            for (auto* name : c.expected)
                expected.add (juce::String (name) + ".W37Preset");

            const auto ordered = PresetLibrary::sortPresetFiles (PresetLibrary::moveDefaultFirst (list));
            EXPECT_EQ (namesOf (ordered), expected) << juce::StringArray (c.names.data(), (int) c.names.size()).joinIntoString (",");
        }
    }

    // The name is the file name minus the ten characters of ".W37Preset", whatever their letter
    // case. "My.Bass.W37Preset" has 17 characters and leaves the first 7, so inner dots survive.
    // "W37Preset" has just 9, fewer than are cut, and gives an empty name.
    TEST (PresetNames, AreTheFileNameWithoutTheExtensionsLength)
    {
        const std::pair<const char*, const char*> cases[] = {
            { "My.Bass.W37Preset", "My.Bass" }, { "Lead.W37Preset", "Lead" }, { "x.w37preset", "x" },
            { ".W37Preset", "" }, { "W37Preset", "" }, { "Default.W37Preset", "Default" },
        };

        for (const auto& [fileName, name] : cases)
            EXPECT_EQ (PresetFile::presetNameOf (juce::File ("/p").getChildFile (fileName)), juce::String (name)) << fileName;

        EXPECT_EQ (juce::File ("/p/My.Bass.W37Preset").getFileNameWithoutExtension(), "My.Bass");
    }

    // Calls the steps one by one in the order they depend on. Default takes position 0, the eleven
    // single letters 1 to 11, and Lead, My.Bass and Root 12 to 14, which makes 15 files.
    TEST_F (PresetLibraryOnDisk, StampingWritesEachPositionAndNameIntoEveryMatchingEntry)
    {
        writePreset (presetFile ("Default"), presetXml (extra ("hx_w37_presetindex", "7")));
        const char* middle[] = { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K" };
        for (auto* name : middle)
            writePreset (presetFile (name), presetXml (param ("hx_w37_threshold_sldr", "-12.0") + extra ("hx_w37_presetindex", "99")));

        // Position 12: two index entries (one in other letter case), two name entries, one lower-case tag.
        writePreset (presetFile ("Lead"), presetXml (extra ("hx_w37_presetindex", "1") + extra ("hx_w37_presetname", "x")
                                                     + extra ("HX_W37_PRESETINDEX", "2", "extra")
                                                     + extra ("hx_w37_presetname", "y", "Extra")));
        writePreset (presetFile ("My.Bass"), presetXml (param ("hx_w37_ratio_sldr", "3.0")));   // no EXTRA at all
        writePreset (presetFile ("Root"), "<W37/>");

        auto list = PresetLibrary::listPresetFiles (presetFolder().getFullPathName());
        list = PresetLibrary::moveDefaultFirst (list);
        list = PresetLibrary::sortPresetFiles (list);
        // Stamping must come after sorting, because it writes each file's current place in the
        // list.
        list = PresetLibrary::stampPresetIndices (list);
        list = PresetLibrary::stampPresetNames (list);

        ASSERT_EQ (list.size(), 15);
        EXPECT_EQ (list[12].getFileName(), "Lead.W37Preset");
        EXPECT_EQ (list[13].getFileName(), "My.Bass.W37Preset");
        EXPECT_EQ (list[14].getFileName(), "Root.W37Preset");

        for (int i = 0; i < list.size(); ++i)
        {
            SCOPED_TRACE (list[i].getFileName());
            auto xml = xmlOf (list[i]);
            ASSERT_NE (xml, nullptr);
            const auto name = PresetFile::presetNameOf (list[i]);

            if (i == 12)
            {
                // Both entries get the position although one key is in upper case and its tag in
                // lower case, so stamping ignores letter case in both.
                EXPECT_EQ (entryValues (*xml, "hx_w37_presetindex"), juce::StringArray ({ "12.0", "12.0" }));
                EXPECT_EQ (entryValues (*xml, "hx_w37_presetname"), juce::StringArray ({ "Lead", "Lead" }));
            }
            else if (i >= 13)
            {
                EXPECT_TRUE (entryValues (*xml, "hx_w37_presetindex").isEmpty());     // never added
                EXPECT_EQ (entryValues (*xml, "hx_w37_presetname"), juce::StringArray (name));
                // A missing name entry is appended after the existing children. Comparing the
                // serialised element also fixes the attribute order, id before value.
                auto* last = xml->getChildElement (xml->getNumChildElements() - 1);
                EXPECT_EQ (last->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()),
                           "<EXTRA id=\"hx_w37_presetname\" value=\"" + name + "\"/>");
            }
            else
            {
                EXPECT_EQ (entryValues (*xml, "hx_w37_presetindex"), juce::StringArray (juce::String (i) + ".0"));
                EXPECT_EQ (entryValues (*xml, "hx_w37_presetname"), juce::StringArray (name));
            }
        }

        // The loop takes its expected names from presetNameOf; the literal here keeps the check
        // from relying on that function alone.
        EXPECT_EQ (entryValues (*xmlOf (list[13]), "hx_w37_presetname"), juce::StringArray ("My.Bass"));
        EXPECT_EQ (countHiddenFiles (presetFolder()), 0);
    }

    // A file name and a function that builds its bytes, so that each test makes its own copy of
    // the content.
    struct DamagedFile
    {
        const char* name;
        std::function<juce::MemoryBlock()> content;
    };

    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::MemoryBlock randomBytes (int size, int seed)
    {
        juce::MemoryBlock block (static_cast<size_t> (size));
        juce::Random random (seed);
        for (int i = 0; i < size; ++i)
            block[(size_t) i] = static_cast<char> (random.nextInt (256));
        return block;
    }

    // A block with the state layout around any text, as another program may have written it.
    juce::MemoryBlock rawBlock (const std::string& text, const juce::MemoryBlock& trailer = {})
    {
        // Layout: a four-byte number, the text length in bytes, the text, a zero byte, then the
        // trailer. The length counts neither the zero byte nor the trailer.
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (text.size()));
        out.write (text.data(), text.size());
        out.writeByte (0);
        out.write (trailer.getData(), trailer.getSize());
        return out.getMemoryBlock();
    }

    std::vector<DamagedFile> damagedFiles()
    {
        // The lambdas capture this block by value, since they run after the function has returned.
        const auto valid = blockOf (presetXml (param ("hx_w37_threshold_sldr", "-33.0") + extra ("hx_w37_presetindex", "4")));

        // Each entry breaks a different part. Truncated keeps the header, but its length exceeds
        // the bytes left. RandomAfterHeader keeps the first 8 bytes and replaces the text with a
        // pattern, starting at 8 * 7 = 56. InvalidUtf8 cuts off multi-byte characters; its literal
        // is split before the 7, which would otherwise be read as part of the hex escape.
        return {
            { "Zero", [] { return juce::MemoryBlock(); } },
            { "Truncated", [valid] { return juce::MemoryBlock (valid.getData(), valid.getSize() / 2); } },
            { "Random", [] { return randomBytes (3000, 5); } },
            { "RandomAfterHeader", [valid] { auto b = valid; for (size_t i = 8; i < b.getSize(); ++i) b[i] = (char) (i * 7); return b; } },
            { "Text", [] { return juce::MemoryBlock ("hello", 5); } },
            { "InvalidUtf8", [] { return rawBlock ("<W37><EXTRA id=\"hx_w37_presetname\" value=\"\xe2\x82\"/></W3\xf0\x9f" "7>"); } },
            { "NoHeader", [] { const char x[] = "<W37><EXTRA id=\"hx_w37_presetname\" value=\"q\"/></W37>"; return juce::MemoryBlock (x, sizeof (x)); } },
            { "Foreign", []
              {
                  // Well-formed XML under another root, with entries whose keys do match. If
                  // stamping looked at keys alone, it would rewrite this file.
                  return rawBlock ("<?xml version=\"1.0\"?>\n<!-- saved by another program -->\n<OtherPlugin>\n"
                                   "  <EXTRA id=\"hx_w37_presetname\" value=\"q\"/>\n  <EXTRA id=\"hx_w37_presetindex\" value=\"9\"/>\n"
                                   "</OtherPlugin>\n", juce::MemoryBlock ("JUCEPrivateData", 15));
              } },
        };
    }

    TEST_F (PresetLibraryOnDisk, DamagedForeignAndFolderEntriesAreLeftAloneAndTheRestWorks)
    {
        const auto cases = damagedFiles();
        std::map<juce::String, juce::MemoryBlock> before;

        for (const auto& c : cases)
        {
            // The content is kept in memory first, as the reference for the byte comparisons after
            // each construction.
            before[c.name] = c.content();
            writeBytes (presetFile (c.name), before[c.name]);
        }

        const auto folderEntry = presetFile ("Folder");
        // Creating the inner file also creates its parent, which makes Folder.W37Preset a
        // directory that carries the preset extension.
        ASSERT_TRUE (folderEntry.getChildFile ("inside.txt").create().wasOk());
        ASSERT_TRUE (presetFile ("Empty Folder").createDirectory().wasOk());
        writePreset (presetFile ("Good"), presetXml (param ("hx_w37_threshold_sldr", "-12.0")));

        // The first round has to create Default among the damaged files; the second finds it
        // there, along with a Good that is already stamped.
        for (int construction = 0; construction < 2; ++construction)
        {
            auto processor = TestSupport::createProcessor();

            EXPECT_FLOAT_EQ (plainValueOf (*processor, "hx_w37_threshold_sldr"), -10.0f);
            // Damaged files stay in the list, so 8 cases plus Default and Good make 10; the two
            // folders are not counted.
            EXPECT_EQ (processor->presetFiles.size(), static_cast<int> (cases.size()) + 2);   // + Default and Good
            EXPECT_EQ (processor->presetFiles[0].getFileName(), "Default.W37Preset");
            EXPECT_FALSE (processor->presetFiles.contains (folderEntry));

            for (const auto& c : cases)
            {
                SCOPED_TRACE (c.name);
                const auto file = presetFile (c.name);
                EXPECT_TRUE (processor->presetFiles.contains (file));
                EXPECT_TRUE (sameBytes (bytesOf (file), before[c.name]));

                // Loading one changes nothing.
                const auto data = PresetLibrary::loadPresetData (processor->presetFiles, processor->presetFiles.indexOf (file));
                EXPECT_TRUE (sameBytes (data, before[c.name]));
                // Feeding the damaged bytes to the processor must be a no-op: the threshold stays
                // at -10 and the name stays "Default", not the "q" that some of the blocks carry.
                processor->setStateInformation (data.getData(), static_cast<int> (data.getSize()));
                EXPECT_FLOAT_EQ (plainValueOf (*processor, "hx_w37_threshold_sldr"), -10.0f);
                EXPECT_EQ (processor->getExtraValue ("hx_w37_presetname", "EXTRA").toString(), "Default");
            }

            auto good = xmlOf (presetFile ("Good"));
            ASSERT_NE (good, nullptr);
            EXPECT_EQ (entryValues (*good, "hx_w37_presetname"), juce::StringArray ("Good"));
        }

        EXPECT_TRUE (folderEntry.getChildFile ("inside.txt").existsAsFile());
        EXPECT_TRUE (presetFile ("Empty Folder").isDirectory());
    }

    TEST_F (PresetLibraryOnDisk, TextBetweenTheElementsOfAPresetIsDroppedWhenItIsStamped)
    {
        // Written by another program: text before an element that has children of its own, which the
        // framework's single-line writer cannot write.
        writeBytes (presetFile ("Noted"), rawBlock ("<W37>a note<PARAM id=\"hx_w37_threshold_sldr\" value=\"-12.0\"/>"
                                                    "more<EXTRA id=\"hx_w37_presetname\" value=\"x\"><INNER/></EXTRA></W37>"));

        auto processor = TestSupport::createProcessor();

        auto xml = xmlOf (presetFile ("Noted"));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (entryValues (*xml, "hx_w37_presetname"), juce::StringArray ("Noted"));

        for (auto* child : xml->getChildIterator())
            EXPECT_FALSE (child->isTextElement());

        const auto data = PresetLibrary::loadPresetData (processor->presetFiles, processor->presetFiles.indexOf (presetFile ("Noted")));
        processor->setStateInformation (data.getData(), static_cast<int> (data.getSize()));
        EXPECT_FLOAT_EQ (plainValueOf (*processor, "hx_w37_threshold_sldr"), -12.0f);
    }

    // Preset A, at position 1 with -30, shows that the processor does not fall back to the next
    // readable file. The damaged Default keeps its place in the list and its bytes.
    TEST_F (PresetLibraryOnDisk, AnUnreadableDefaultLeavesTheInstanceOnItsDefaultsWithBothSlotsFilled)
    {
        for (const auto& c : damagedFiles())
        {
            SCOPED_TRACE (c.name);
            // Starts each case with an empty folder, so that nothing stamped or created in the
            // previous round remains.
            removeDocuments();
            const auto content = c.content();
            writeBytes (presetFile ("Default"), content);
            writePreset (presetFile ("A"), presetXml (param ("hx_w37_threshold_sldr", "-30.0")));

            auto processor = TestSupport::createProcessor();

            EXPECT_EQ (namesOf (processor->presetFiles), juce::StringArray ({ "Default.W37Preset", "A.W37Preset" }));
            EXPECT_TRUE (sameBytes (bytesOf (presetFile ("Default")), content));
            EXPECT_FLOAT_EQ (plainValueOf (*processor, "hx_w37_threshold_sldr"), -10.0f);

            juce::MemoryBlock current;
            processor->getStateInformation (current);
            // With nothing loaded, both slots must still hold the state the processor reports now,
            // so that comparing has something to work with.
            EXPECT_EQ (processor->compareStateA, current);
            EXPECT_EQ (processor->compareStateB, current);
        }
    }

    TEST_F (PresetLibraryOnDisk, AFolderNamedLikeTheDefaultIsLeftAloneAndNotLoaded)
    {
        // Both kinds are tried because a plain file delete in JUCE removes an empty directory but
        // fails on one with content.
        for (const bool withContent : { false, true })
        {
            SCOPED_TRACE (withContent ? "folder with a file" : "empty folder");
            removeDocuments();
            const auto folderEntry = presetFile ("Default");
            ASSERT_TRUE (folderEntry.createDirectory().wasOk());
            if (withContent)
            {
                ASSERT_TRUE (folderEntry.getChildFile ("x").create().wasOk());
            }
            writePreset (presetFile ("A"), presetXml (param ("hx_w37_threshold_sldr", "-30.0")));

            auto processor = TestSupport::createProcessor();

            EXPECT_TRUE (folderEntry.isDirectory());
            EXPECT_EQ (folderEntry.getChildFile ("x").existsAsFile(), withContent);
            // A is now at position 0, yet its -30 must not be loaded: starting up depends on the
            // default preset and not on whatever comes first.
            EXPECT_EQ (namesOf (processor->presetFiles), juce::StringArray ("A.W37Preset"));
            EXPECT_FLOAT_EQ (plainValueOf (*processor, "hx_w37_threshold_sldr"), -10.0f);
            EXPECT_EQ (processor->getExtraValue ("hx_w37_presetname", "EXTRA").toString(), "Invalid Tree!!");
            EXPECT_EQ (processor->compareStateA, processor->compareStateB);
            EXPECT_FALSE (processor->compareStateA.isEmpty());
            EXPECT_EQ (countHiddenFiles (presetFolder()), 0);
        }
    }

    // Position 1 is inside the list but its file does not exist, 2 is the first one past the end,
    // and the rest are far outside or negative. All of these give an empty block.
    TEST_F (PresetLibraryOnDisk, LoadPresetDataGivesBytesOnlyForPositionsInsideTheList)
    {
        const auto block = blockOf (presetXml (param ("hx_w37_threshold_sldr", "-12.0")));
        writeBytes (presetFile ("A"), block);
        const juce::Array<juce::File> list { presetFile ("A"), presetFile ("Missing") };

        const std::pair<int, bool> cases[] = { { 0, true }, { 1, false }, { 2, false }, { -1, false },
                                               { std::numeric_limits<int>::min(), false }, { 1 << 30, false } };

        for (const auto& [position, hasData] : cases)
            EXPECT_TRUE (sameBytes (PresetLibrary::loadPresetData (list, position), hasData ? block : juce::MemoryBlock())) << position;

        // With an empty list even position 0 is out of range.
        EXPECT_TRUE (PresetLibrary::loadPresetData ({}, 0).isEmpty());
    }
}

/*
 * Checks the rewriting of single EXTRA entries inside preset files that already exist, either
 * across all presets through the processor or in the default preset alone through PresetPatching.
 * Each test writes small XML presets, makes one patching call, and compares the results with an
 * XML snapshot or with the exact bytes expected. Keys are matched exactly against the first
 * attribute, while the tag may be in any letter case; a preset without a match gets a new entry
 * under conditions that differ between the two routes. Content that is not a readable preset must
 * keep its bytes.
 */
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "presets/PresetPatching.h"
#include "support/PresetTestSupport.h"
#include "support/TestSupport.h"

namespace
{
    using namespace PresetTest;

    // Used for the failure message of the theme test, where a preset printed on one line is easier
    // to read.
    const auto singleLine = juce::XmlElement::TextFormat().withoutHeader().singleLine();

    // The element with every child whose first attribute is the key removed.
    std::unique_ptr<juce::XmlElement> withoutKey (const juce::XmlElement& root, const juce::String& key)
    {
        // Works on a deep copy, so the caller's element stays whole for other comparisons.
        auto copy = std::make_unique<juce::XmlElement> (root);

        // Counts down so that removing a child does not shift the ones still to be visited.
        for (int i = copy->getNumChildElements(); --i >= 0;)
        {
            auto* child = copy->getChildElement (i);
            // The attribute count is checked first because an element may have none, like the
            // empty EXTRA that patching can leave. The key comparison is case-sensitive, so an
            // upper-case variant stays in the copy and is compared too.
            if (child->getNumAttributes() > 0 && child->getAttributeValue (0) == key)
                copy->removeChildElement (child, true);
        }

        return copy;
    }

    // Takes its setup from Fixture unchanged and gives these tests a suite name of their own.
    class PresetFilePatching : public Fixture {};

    // Covers the possible starting points: no theme entry, one, two, and one whose key differs in
    // letter case.
    TEST_F (PresetFilePatching, ThemeGoesIntoEveryPresetWithExtraEntriesAndNothingElseChanges)
    {
        writePreset (presetFile ("A"), "<W37><PARAM id=\"hx_w37_threshold_sldr\" value=\"-20.0\"/></W37>");
        writePreset (presetFile ("Themed"), "<W37><EXTRA id=\"hx_w37_globaltheme_opt\" value=\"1\"/></W37>");
        writePreset (presetFile ("Twice"), "<W37><EXTRA id=\"hx_w37_globaltheme_opt\" value=\"1\"/>"
                                           "<extra id=\"hx_w37_globaltheme_opt\" value=\"3\"/></W37>");
        writePreset (presetFile ("OtherCase"), "<W37><EXTRA id=\"HX_W37_GLOBALTHEME_OPT\" value=\"1\"/></W37>");
        for (auto* name : { "B", "C", "D", "E", "F" })
            writePreset (presetFile (name), "<W37><PARAM id=\"hx_w37_ratio_sldr\" value=\"4.0\"/></W37>");

        auto processor = TestSupport::createProcessor();   // creates Default and stamps every name
        // Nine files written above plus the created Default. Stamping gave each of them a name
        // entry, so from here on they all contain an EXTRA element.
        ASSERT_EQ (processor->presetFiles.size(), 10);

        // Files added afterwards: one without any EXTRA element, one foreign.
        writePreset (presetFile ("ParamsOnly"), "<W37><PARAM id=\"hx_w37_threshold_sldr\" value=\"-5.0\"/></W37>");
        // Has to be written after the construction, like ParamsOnly, which would otherwise have
        // been given a name entry and lost the point of its case.
        const auto foreign = blockOf ("<Other><EXTRA id=\"x\" value=\"1\"/></Other>");
        writeBytes (presetFile ("Foreign"), foreign);

        const auto files = PresetLibrary::listPresetFiles (presetFolder().getFullPathName());
        std::map<juce::String, std::unique_ptr<juce::XmlElement>> before;
        // Months count from zero in juce::Time, so this is the first of January. A time far in the
        // past makes any rewrite visible, even one that leaves the content the same.
        const auto old = juce::Time (2001, 0, 1, 0, 0);

        for (const auto& f : files)
        {
            // The snapshot is taken after stamping, so the name entries belong to the state that
            // must not change.
            before[f.getFileName()] = xmlOf (f);
            f.setLastModificationTime (old);
        }

        EXPECT_TRUE (processor->writeExtraToAllPresets (2, "hx_w37_globaltheme_opt", "EXTRA"));

        for (const auto& f : files)
        {
            SCOPED_TRACE (f.getFileName());
            auto xml = xmlOf (f);

            if (f.getFileName() == "Foreign.W37Preset")
            {
                // The root is not the preset root, so the file must be skipped, even though it
                // does contain an EXTRA element.
                EXPECT_EQ (bytesOf (f), foreign);
                continue;
            }

            ASSERT_NE (xml, nullptr);
            EXPECT_NE (f.getLastModificationTime(), old);   // every preset is written back

            if (f.getFileName() == "ParamsOnly.W37Preset")
            {
                // A preset without any EXTRA element is saved again but gains no theme entry. The
                // call for the default preset behaves differently and adds one.
                EXPECT_TRUE (xml->isEquivalentTo (before[f.getFileName()].get(), false));
                continue;
            }

            // This helper finds keys in any letter case, which is why OtherCase yields both the
            // old "1" and the added "2".
            const auto exact = entryValues (*xml, "hx_w37_globaltheme_opt");
            juce::StringArray expected ("2");
            if (f.getFileName() == "Twice.W37Preset")
                expected.add ("2");
            if (f.getFileName() == "OtherCase.W37Preset")
                expected = juce::StringArray ({ "1", "2" });   // the other-case key does not match: one is added
            EXPECT_EQ (exact, expected);

            // With the theme entries taken out on both sides, the rest must be equal, including
            // the order of attributes.
            EXPECT_TRUE (withoutKey (*xml, "hx_w37_globaltheme_opt")->isEquivalentTo (
                             withoutKey (*before[f.getFileName()], "hx_w37_globaltheme_opt").get(), false))
                << xml->toString (singleLine);
        }

        EXPECT_EQ (countHiddenFiles (presetFolder()), 0);
    }

    // One patching call: the preset text before it, the value and key to write, and the exact text
    // expected after it. The value is a juce::var because its type decides the stored form: int 2
    // becomes "2", double 962.0 becomes "962.0".
    struct DefaultCase
    {
        const char* what;
        const char* before;
        juce::var value;
        const char* key;
        const char* after;
    };

    // An entry matches when its first attribute value equals the key. With value listed first, as
    // in the fourth case, the first attribute is "1", so the old entry stays and a second one is
    // appended.
    TEST_F (PresetFilePatching, DefaultPresetEntriesAreMatchedExactlyOnTheFirstAttribute)
    {
        const DefaultCase cases[] = {
            { "no EXTRA element: an empty one stays in front of the new entry",
              "<W37><PARAM id=\"p\" value=\"1.0\"/></W37>", 2, "hx_j468_easy_btn",
              "<W37><PARAM id=\"p\" value=\"1.0\"/><EXTRA/><EXTRA id=\"hx_j468_easy_btn\" value=\"2\"/></W37>" },
            { "no children at all",
              "<W37/>", 1, "hx_j468_easy_btn",
              "<W37><EXTRA/><EXTRA id=\"hx_j468_easy_btn\" value=\"1\"/></W37>" },
            { "key in other letter case does not match",
              "<W37><EXTRA id=\"HX_J468_EASY_BTN\" value=\"1\"/></W37>", 2, "hx_j468_easy_btn",
              "<W37><EXTRA id=\"HX_J468_EASY_BTN\" value=\"1\"/><EXTRA id=\"hx_j468_easy_btn\" value=\"2\"/></W37>" },
            { "value listed before id does not match",
              "<W37><EXTRA value=\"1\" id=\"hx_j468_easy_btn\"/></W37>", 2, "hx_j468_easy_btn",
              "<W37><EXTRA value=\"1\" id=\"hx_j468_easy_btn\"/><EXTRA id=\"hx_j468_easy_btn\" value=\"2\"/></W37>" },
            { "two matching entries both change",
              "<W37><EXTRA id=\"hx_j468_easy_btn\" value=\"1\"/><PARAM id=\"p\" value=\"0.0\"/><EXTRA id=\"hx_j468_easy_btn\" value=\"1\"/></W37>",
              2, "hx_j468_easy_btn",
              "<W37><EXTRA id=\"hx_j468_easy_btn\" value=\"2\"/><PARAM id=\"p\" value=\"0.0\"/><EXTRA id=\"hx_j468_easy_btn\" value=\"2\"/></W37>" },
            { "tag in other letter case matches",
              "<W37><extra id=\"hx_j468_easy_btn\" value=\"1\"/></W37>", 2, "hx_j468_easy_btn",
              "<W37><extra id=\"hx_j468_easy_btn\" value=\"2\"/></W37>" },
            { "a floating-point value keeps one decimal place",
              "<W37><EXTRA id=\"hx_w37_width\" value=\"1200\"/></W37>", 962.0, "hx_w37_width",
              "<W37><EXTRA id=\"hx_w37_width\" value=\"962.0\"/></W37>" },
            { "lower-case root",
              "<w37><EXTRA id=\"hx_w37_presetname\" value=\"Default\"/></w37>", 2, "hx_j468_easy_btn",
              "<w37><EXTRA id=\"hx_w37_presetname\" value=\"Default\"/><EXTRA id=\"hx_j468_easy_btn\" value=\"2\"/></w37>" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            writePreset (presetFile ("Default"), c.before);
            // A twin with the same content under another name; its bytes must stay the same, which
            // shows that the call is limited to the default preset.
            writePreset (presetFile ("Other"), c.before);
            const auto otherBytes = bytesOf (presetFile ("Other"));

            EXPECT_TRUE (PresetPatching::writeExtraToDefaultPreset (presetFolder().getFullPathName(), c.value, c.key, "EXTRA"));

            // Comparing bytes covers element order, attribute order and header at once, which an
            // XML comparison would not.
            EXPECT_EQ (bytesOf (presetFile ("Default")), blockOf (c.after));   // the processor's block layout
            EXPECT_EQ (bytesOf (presetFile ("Other")), otherBytes);
        }
    }

    TEST_F (PresetFilePatching, DefaultSizeWritesBothKeysInOnePass)
    {
        writePreset (presetFile ("Default"), "<W37><EXTRA id=\"hx_w37_width\" value=\"1200\"/></W37>");

        // The existing width is replaced in place and the missing height appended after it. Both
        // values are ints, so they are stored without a decimal place.
        EXPECT_TRUE (PresetPatching::writeExtrasToDefaultPreset (presetFolder().getFullPathName(),
                                                                  { { "hx_w37_width", 962 }, { "hx_w37_height", 411 } }, "EXTRA"));
        EXPECT_EQ (bytesOf (presetFile ("Default")),
                   blockOf ("<W37><EXTRA id=\"hx_w37_width\" value=\"962\"/><EXTRA id=\"hx_w37_height\" value=\"411\"/></W37>"));
    }

    // A false result must go with untouched files: a missing or unreadable default is neither
    // created nor repaired, and the readable preset A is not used in its place.
    TEST_F (PresetFilePatching, WithoutAReadableDefaultNothingIsWrittenAndTheCallSaysSo)
    {
        const auto other = blockOf ("<W37><EXTRA id=\"hx_w37_presetname\" value=\"A\"/></W37>");
        writeBytes (presetFile ("A"), other);
        EXPECT_FALSE (PresetPatching::writeExtraToDefaultPreset (presetFolder().getFullPathName(), 2, "hx_j468_easy_btn", "EXTRA"));
        EXPECT_EQ (bytesOf (presetFile ("A")), other);

        // Three ways to be unreadable: no bytes at all, bytes that are not a state block, and a
        // valid block with a different root.
        for (const auto& damaged : { juce::MemoryBlock(), juce::MemoryBlock ("junk", 4), blockOf ("<Other/>") })
        {
            writeBytes (presetFile ("Default"), damaged);
            EXPECT_FALSE (PresetPatching::writeExtraToDefaultPreset (presetFolder().getFullPathName(), 2, "hx_j468_easy_btn", "EXTRA"));
            EXPECT_TRUE (sameBytes (bytesOf (presetFile ("Default")), damaged));
            EXPECT_EQ (bytesOf (presetFile ("A")), other);
        }

        // An empty folder path is reported as a failure too.
        EXPECT_FALSE (PresetPatching::writeExtraToDefaultPreset ({}, 2, "hx_j468_easy_btn", "EXTRA"));
    }

    // Needs a file system that tells letter case apart, or the second write would replace the
    // first file. Both names count as the default, and the different values of p, 1.0 and 7.0,
    // would reveal one file's content being saved into the other.
    TEST_F (PresetFilePatching, TwoDefaultFilesEachKeepTheirOwnContent)
    {
        writePreset (presetFile ("Default"), "<W37><PARAM id=\"p\" value=\"1.0\"/><EXTRA id=\"hx_w37_presetname\" value=\"Default\"/></W37>");
        writePreset (presetFolder().getChildFile ("default.w37preset"),
                     "<W37><PARAM id=\"p\" value=\"7.0\"/><EXTRA id=\"hx_w37_presetname\" value=\"default\"/></W37>");

        EXPECT_TRUE (PresetPatching::writeExtraToDefaultPreset (presetFolder().getFullPathName(), 2, "hx_j468_easy_btn", "EXTRA"));

        EXPECT_EQ (bytesOf (presetFile ("Default")),
                   blockOf ("<W37><PARAM id=\"p\" value=\"1.0\"/><EXTRA id=\"hx_w37_presetname\" value=\"Default\"/>"
                            "<EXTRA id=\"hx_j468_easy_btn\" value=\"2\"/></W37>"));
        EXPECT_EQ (bytesOf (presetFolder().getChildFile ("default.w37preset")),
                   blockOf ("<W37><PARAM id=\"p\" value=\"7.0\"/><EXTRA id=\"hx_w37_presetname\" value=\"default\"/>"
                            "<EXTRA id=\"hx_j468_easy_btn\" value=\"2\"/></W37>"));
    }
}

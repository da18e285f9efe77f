/*
 * Checks how the processor saves its state to a binary block for the host and restores it. Most
 * tests build a block, either by saving one processor or by wrapping handwritten XML, pass it to
 * setStateInformation and then read back parameters, EXTRA entries and undo history. The layout is
 * a four-byte magic number, a little-endian length, the XML text and a closing zero byte. The
 * later tests cover the letter-case rules for EXTRA entries and saving on one thread while another
 * writes.
 */
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "support/ExpectedParameters.h"
#include "support/PresetTestSupport.h"
#include "support/TestSupport.h"

#include <cmath>
#include <optional>
#include <thread>

namespace
{
    using PresetTest::blockOf;

    // Converts the stored 0 to 1 value back to the parameter's own range, so tests can compare in
    // its units. The id must exist, as the pointer is used without a check.
    float plainValueOf (PluginProcessor& processor, const juce::String& id)
    {
        auto* parameter = processor.parameterTree.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    void setPlain (PluginProcessor& processor, const juce::String& id, float value)
    {
        TestSupport::setPlainValue (*processor.parameterTree.getParameter (id), value);
    }

    // Reads bytes 4 to 7, after the magic number, so the block must hold at least 8 bytes.
    juce::uint32 lengthFieldOf (const juce::MemoryBlock& block)
    {
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
    }

    class HostState : public PresetTest::Fixture {};

    TEST_F (HostState, RoundTripRestoresEveryParameterAndExtraEntry)
    {
        auto source = TestSupport::createProcessor();
        const std::pair<const char*, float> changes[] = {
            { "hx_w37_threshold_sldr", -23.5f }, { "hx_w37_attack_sldr", 30.0f }, { "hx_w37_bypass_btn", 1.0f },
            { "hx_j468_hiss_btn", 0.0f }, { "hx_w37_ratio_sldr", 5.0f }, { "hx_w37_bwlimitermode_sldr", 2.0f },
        };

        for (const auto& [id, value] : changes)
            setPlain (*source, id, value);

        // An integer, a double and a string are stored, as all three turn into text in the XML and
        // must still read back as the same value.
        source->setExtraValue (962, "hx_w37_width", "EXTRA");
        source->setExtraValue (2.0, "hx_w37_iometermode_btn", "EXTRA");
        source->setExtraValue ("Lead", "hx_w37_presetname", "EXTRA");

        juce::MemoryBlock block;
        source->getStateInformation (block);

        // Stops here if the block is too short, since the lines below index into it and subtract 9
        // from its size.
        ASSERT_GT (block.getSize(), 9u);
        const auto* bytes = static_cast<const juce::uint8*> (block.getData());
        EXPECT_EQ (bytes[0], 0x56);
        EXPECT_EQ (bytes[1], 0x43);
        EXPECT_EQ (bytes[2], 0x32);
        EXPECT_EQ (bytes[3], 0x21);
        // The field counts the text alone: 8 bytes of header and the closing zero make up the
        // other 9.
        EXPECT_EQ (lengthFieldOf (block), block.getSize() - 9);
        EXPECT_EQ (bytes[block.getSize() - 1], 0);

        const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (block.getData()) + 8), lengthFieldOf (block));
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <W37><PARAM id=\"")) << text;
        EXPECT_FALSE (text.containsAnyOf ("\r\n"));

        auto target = TestSupport::createProcessor();
        target->setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        for (const auto& expected : Expected::parameters)
            EXPECT_FLOAT_EQ (plainValueOf (*target, expected.id), plainValueOf (*source, expected.id)) << expected.id;

        // Literal values as well, because the loop above would also pass if neither processor had
        // taken the changes.
        EXPECT_FLOAT_EQ (plainValueOf (*target, "hx_w37_threshold_sldr"), -23.5f);
        EXPECT_EQ (static_cast<int> (target->getExtraValue ("hx_w37_width", "EXTRA")), 962);
        EXPECT_EQ (static_cast<double> (target->getExtraValue ("hx_w37_iometermode_btn", "EXTRA")), 2.0);
        EXPECT_EQ (target->getExtraValue ("hx_w37_presetname", "EXTRA").toString(), "Lead");
    }

    TEST_F (HostState, StateXmlHoldsOnePARAMPerParameterThenTheExtraEntries)
    {
        auto processor = TestSupport::createProcessor();
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        auto xml = PresetTest::xmlOf (block);
        ASSERT_NE (xml, nullptr);

        juce::StringArray expectedIds;
        for (const auto& p : Expected::parameters)
            expectedIds.add (p.id);
        expectedIds.sort (false);   // the framework keeps its parameters sorted by identifier

        juce::StringArray paramIds;
        bool extraSeen = false;

        for (auto* child : xml->getChildIterator())
        {
            // Once an EXTRA has been seen, another PARAM is an error, which fixes the order of the
            // two groups as well as their contents.
            if (child->hasTagName ("PARAM"))
            {
                EXPECT_FALSE (extraSeen) << "PARAM after EXTRA";
                EXPECT_EQ (child->getAttributeName (0), "id");
                EXPECT_EQ (child->getAttributeName (1), "value");
                paramIds.add (child->getStringAttribute ("id"));
            }
            else
            {
                EXPECT_TRUE (child->hasTagName ("EXTRA"));
                extraSeen = true;
            }
        }

        EXPECT_EQ (paramIds, expectedIds);
    }

    // The block comes from a function, so each case can damage its own copy. The flag says whether
    // the whole restore must take effect or leave everything as it was.
    struct BlockCase
    {
        const char* what;
        std::function<juce::MemoryBlock()> make;
        bool accepted;
    };

    // Both values differ from a new processor's -10 and "Default", so a restore that took effect
    // can be told from one that was refused.
    juce::MemoryBlock changedState (const char* root = "W37")
    {
        return blockOf (juce::String ("<") + root + "><PARAM id=\"hx_w37_threshold_sldr\" value=\"-30.0\"/>"
                        "<EXTRA id=\"hx_w37_presetname\" value=\"Loaded\"/></" + root + ">");
    }

    // Changes only the header's claim; the text and the real size of the block stay as they are.
    // The block is taken by value, so the caller's copy is untouched.
    juce::MemoryBlock withLengthField (juce::MemoryBlock block, juce::uint32 length)
    {
        const auto le = juce::ByteOrder::swapIfBigEndian (length);
        std::memcpy (static_cast<char*> (block.getData()) + 4, &le, 4);
        return block;
    }

    // The root name must match W37 in any letter case and the text must parse. A length field
    // larger than the data does no harm, but one that is too small cuts the XML before its root
    // closes, and the block is refused.
    TEST_F (HostState, RestoreAcceptsOnlyStateBlocksOfTheStateTypeInAnyLetterCase)
    {
        const std::vector<BlockCase> cases {
            { "root W37", [] { return changedState ("W37"); }, true },
            { "lower-case root", [] { return changedState ("w37"); }, true },
            { "foreign root", [] { return changedState ("W38"); }, false },
            { "another plug-in's root", [] { return changedState ("VST3PluginState"); }, false },
            { "length field beyond the data", [] { return withLengthField (changedState(), 1u << 20); }, true },
            { "length field cutting the XML", [] { return withLengthField (changedState(), 30); }, false },
            { "zero length field", [] { return withLengthField (changedState(), 0); }, false },
            { "8 bytes", [] { auto b = changedState(); b.setSize (8); return b; }, false },
            { "wrong magic", [] { auto b = changedState(); static_cast<char*> (b.getData())[0] = 'X'; return b; }, false },
            { "empty", [] { return juce::MemoryBlock(); }, false },
            { "text that does not parse", [] { auto b = changedState(); b.setSize (b.getSize() - 12); return b; }, false },
            { "invalid UTF-8 before the close tag", []
              {
                  juce::MemoryOutputStream text;
                  // The close tag is split by forty 0xff bytes, which cannot occur in UTF-8, so
                  // the name never matches the opening one.
                  text << "<W37><PARAM id=\"hx_w37_threshold_sldr\" value=\"-30.0\"/></W3";
                  for (int i = 0; i < 40; ++i)
                      text.writeByte (static_cast<char> (0xff));
                  text << "7>";
                  juce::MemoryOutputStream out;
                  // Written little-endian, this gives the bytes 56 43 32 21 that the round trip
                  // test expects; the header is valid and only the text is at fault.
                  out.writeInt (0x21324356);
                  out.writeInt (static_cast<int> (text.getDataSize()));
                  out.write (text.getData(), text.getDataSize());
                  out.writeByte (0);
                  return out.getMemoryBlock();
              }, false },
            { "random bytes after the header", []
              {
                  auto b = changedState();
                  // The fixed seed gives the same bytes on each run, and starting at 8 keeps the
                  // header intact so that the parser is what gets tested.
                  juce::Random random (37);
                  for (size_t i = 8; i < b.getSize(); ++i)
                      b[i] = static_cast<char> (random.nextInt (256));
                  return b;
              }, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto processor = TestSupport::createProcessor();
            // Leaves a marker entry and an undo step behind. An accepted restore must remove both
            // and a refused one must keep both, so the step has to exist before the block is
            // loaded.
            processor->setExtraValue (1, "hx_w37_reddotstate", "EXTRA");
            ASSERT_TRUE (processor->undoManager.canUndo());

            const auto block = c.make();
            processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));

            if (c.accepted)
            {
                EXPECT_FLOAT_EQ (plainValueOf (*processor, "hx_w37_threshold_sldr"), -30.0f);
                // The mirrored copy must follow the restored parameter too, not just the parameter
                // tree.
                EXPECT_FLOAT_EQ (processor->mirror (ParamIndex::threshold), -30.0f);
                EXPECT_EQ (processor->getExtraValue ("hx_w37_presetname", "EXTRA").toString(), "Loaded");
                // The loaded state replaces the old one instead of merging with it, so the marker
                // now reads as a key that was never set.
                EXPECT_EQ (processor->getExtraValue ("hx_w37_reddotstate", "EXTRA").toString(), "Invalid Tree!!");
                EXPECT_FALSE (processor->undoManager.canUndo());
            }
            else
            {
                EXPECT_FLOAT_EQ (plainValueOf (*processor, "hx_w37_threshold_sldr"), -10.0f);
                EXPECT_EQ (processor->getExtraValue ("hx_w37_presetname", "EXTRA").toString(), "Default");
                EXPECT_EQ (static_cast<int> (processor->getExtraValue ("hx_w37_reddotstate", "EXTRA")), 1);
                EXPECT_TRUE (processor->undoManager.canUndo());
            }
        }
    }

    struct ValueCase
    {
        const char* id;
        const char* text;
        float expected;
    };

    // Loads one PARAM at a time from text. Values that are not finite fall back to the parameter's
    // default, such as 7 for the attack, while finite ones are limited to the range: 1e9 gives the
    // attack's maximum of 135 and -1e9 its minimum of 1.5.
    TEST_F (HostState, NonFiniteValuesGiveTheDefaultAndOutOfRangeValuesAreClamped)
    {
        const ValueCase cases[] = {
            { "hx_w37_threshold_sldr", "nan", -10.0f },
            { "hx_w37_threshold_sldr", "-nan", -10.0f },
            { "hx_w37_attack_sldr", "inf", 7.0f },
            { "hx_w37_release_sldr", "-inf", 13.0f },
            { "hx_w37_ratio_sldr", "1e39", 2.0f },          // finite as a double, infinite as a float
            { "hx_w37_bypass_btn", "nan", 0.0f },
            { "hx_w37_attack_sldr", "1e9", 135.0f },
            { "hx_w37_attack_sldr", "-1e9", 1.5f },
            { "hx_w37_threshold_sldr", "12", 0.0f },
            { "hx_w37_threshold_sldr", "-25.5", -25.5f },
        };

        auto processor = TestSupport::createProcessor();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.id) + " = " + c.text);
            // Moves the parameter off its default first; otherwise a load that ignored a
            // non-finite value would look the same as one that set the default.
            setPlain (*processor, c.id, juce::String (c.id) == "hx_w37_bypass_btn" ? 1.0f : 3.0f);

            const auto block = blockOf (juce::String ("<W37><PARAM id=\"") + c.id + "\" value=\"" + c.text + "\"/></W37>");
            processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));

            const float value = plainValueOf (*processor, c.id);
            EXPECT_TRUE (std::isfinite (value));
            EXPECT_FLOAT_EQ (value, c.expected);
            // The cast relies on parameterIds listing the identifiers in the order of ParamIndex.
            EXPECT_TRUE (std::isfinite (processor->mirror (static_cast<ParamIndex> (processor->parameterIds.indexOf (c.id)))));

            juce::MemoryBlock saved;
            processor->getStateInformation (saved);
            auto xml = PresetTest::xmlOf (saved);
            ASSERT_NE (xml, nullptr);
            // Covers the whole saved state, so a bad number cannot return through the next load.
            // Entries holding ordinary words read as 0 here and pass.
            for (auto* child : xml->getChildIterator())
                EXPECT_TRUE (std::isfinite (child->getDoubleAttribute ("value"))) << child->toString();
        }
    }

    // One EXTRA-like child of the state: its type, "id" and "value".
    struct Entry
    {
        juce::String type, id, value;
        // Exact in all three fields, letter case included, so the vector comparisons below notice
        // a changed tag or key spelling.
        bool operator== (const Entry& o) const { return type == o.type && id == o.id && value == o.value; }
    };

    // GoogleTest finds this by argument lookup and uses it to print entries when a comparison
    // fails.
    void PrintTo (const Entry& e, std::ostream* os) { *os << e.type << "{" << e.id << "=" << e.value << "}"; }

    struct SetCall { juce::var value; juce::String key, tag; };

    // One scenario in order: load the initial entries, make the optional write, read one key, then
    // compare all entries. Without a write, expectedAfter equals initial, which shows that reading
    // changes nothing.
    struct ExtraCase
    {
        const char* what;
        std::vector<Entry> initial;
        std::optional<SetCall> set;
        juce::String getKey, getTag;
        juce::String expectedGet;
        std::vector<Entry> expectedAfter;
    };

    // Keeps the order of the tree and any duplicates, both of which the cases depend on.
    std::vector<Entry> nonParameterChildren (PluginProcessor& processor)
    {
        std::vector<Entry> entries;

        for (const auto& child : processor.parameterTree.state)
            if (! child.hasType ("PARAM"))
                entries.push_back ({ child.getType().toString(), child["id"].toString(), child["value"].toString() });

        return entries;
    }

    // Tag and key match in any letter case, but reading also needs a child typed exactly EXTRA;
    // with only "extra" children it reports the key as missing even after a write has updated
    // them. Writing changes every match and keeps its spelling, or appends a new entry last if
    // there is none. Reading returns the first match.
    TEST_F (HostState, ExtraEntriesFollowTheCaseRules)
    {
        const std::vector<ExtraCase> cases {
            { "key in capitals updates the entry; lower-case tag reads it",
              { { "EXTRA", "hx_w37_theme_btn", "1" } },
              SetCall { 2, "HX_W37_THEME_BTN", "EXTRA" },
              "hx_w37_theme_btn", "extra", "2",
              { { "EXTRA", "hx_w37_theme_btn", "2" } } },
            { "duplicate keys: reading gives the first",
              { { "EXTRA", "hx_w37_width", "100" }, { "EXTRA", "hx_w37_width", "200" } },
              std::nullopt,
              "hx_w37_width", "EXTRA", "100",
              { { "EXTRA", "hx_w37_width", "100" }, { "EXTRA", "hx_w37_width", "200" } } },
            { "duplicate keys: writing updates both",
              { { "EXTRA", "hx_w37_width", "100" }, { "EXTRA", "hx_w37_width", "200" } },
              SetCall { 962, "hx_w37_width", "EXTRA" },
              "hx_w37_width", "EXTRA", "962",
              { { "EXTRA", "hx_w37_width", "962" }, { "EXTRA", "hx_w37_width", "962" } } },
            { "only lower-case entries: the exact existence test fails",
              { { "extra", "hx_w37_theme_btn", "1" } },
              std::nullopt,
              "hx_w37_theme_btn", "EXTRA", "Invalid Tree!!",
              { { "extra", "hx_w37_theme_btn", "1" } } },
            { "only lower-case entries: writing updates them",
              { { "extra", "hx_w37_theme_btn", "1" } },
              SetCall { 2, "hx_w37_theme_btn", "EXTRA" },
              "hx_w37_theme_btn", "EXTRA", "Invalid Tree!!",
              { { "extra", "hx_w37_theme_btn", "2" } } },
            { "no EXTRA child at all",
              {},
              std::nullopt,
              "hx_w37_presetindex", "EXTRA", "Invalid Tree!!",
              {} },
            { "a key the loaded state lacks reads as never set",
              { { "EXTRA", "hx_w37_presetname", "Lead" } },
              std::nullopt,
              "hx_w37_theme_btn", "EXTRA", "Invalid Tree!!",
              { { "EXTRA", "hx_w37_presetname", "Lead" } } },
            { "a new key is appended last",
              { { "EXTRA", "hx_w37_presetname", "Lead" } },
              SetCall { 1, "hx_w37_reddotstate", "EXTRA" },
              "HX_W37_REDDOTSTATE", "EXTRA", "1",
              { { "EXTRA", "hx_w37_presetname", "Lead" }, { "EXTRA", "hx_w37_reddotstate", "1" } } },
            { "the first entry of any key case wins on reading",
              { { "EXTRA", "HX_W37_WIDTH", "500" }, { "EXTRA", "hx_w37_width", "600" } },
              std::nullopt,
              "hx_w37_width", "EXTRA", "500",
              { { "EXTRA", "HX_W37_WIDTH", "500" }, { "EXTRA", "hx_w37_width", "600" } } },
            { "a string value",
              {},
              SetCall { "1.0.2", "hx_w37_version", "EXTRA" },
              "hx_w37_version", "EXTRA", "1.0.2",
              { { "EXTRA", "hx_w37_version", "1.0.2" } } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto processor = TestSupport::createProcessor();

            juce::String xml ("<W37>");
            for (const auto& e : c.initial)
                xml << "<" << e.type << " id=\"" << e.id << "\" value=\"" << e.value << "\"/>";
            xml << "</W37>";

            const auto block = blockOf (xml);
            processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
            // Shows that loading keeps duplicates, order and letter case and adds no entries of
            // its own; without that, the final comparison would not isolate the write.
            ASSERT_EQ (nonParameterChildren (*processor), c.initial);

            if (c.set.has_value())
            {
                processor->setExtraValue (c.set->value, c.set->key, c.set->tag);
                EXPECT_TRUE (processor->undoManager.canUndo());
            }

            const auto got = processor->getExtraValue (c.getKey, c.getTag);
            EXPECT_EQ (got.toString(), c.expectedGet);
            EXPECT_EQ (nonParameterChildren (*processor), c.expectedAfter);

            if (c.expectedGet == "Invalid Tree!!")
            {
                // The text for a missing key has no leading number and is not a word for true, so
                // callers that want a number or a switch get 0 or off.
                EXPECT_EQ (static_cast<int> (got), 0);
                EXPECT_FALSE (static_cast<bool> (got));
            }
        }
    }

    // The order of the properties matters because the XML attributes are written in the same
    // order, and the saved text is compared as a whole.
    TEST_F (HostState, AnAppendedEntryHasIdThenValueAndComesOutInTheBlock)
    {
        auto processor = TestSupport::createProcessor();
        processor->setExtraValue (2, "hx_j468_easy_btn", "EXTRA");

        const auto last = processor->parameterTree.state.getChild (processor->parameterTree.state.getNumChildren() - 1);
        ASSERT_TRUE (last.hasType ("EXTRA"));
        EXPECT_EQ (last.getPropertyName (0).toString(), "id");
        EXPECT_EQ (last.getPropertyName (1).toString(), "value");

        juce::MemoryBlock block;
        processor->getStateInformation (block);
        auto xml = PresetTest::xmlOf (block);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1)->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()),
                   "<EXTRA id=\"hx_j468_easy_btn\" value=\"2\"/>");
    }

    // A host may save the state on its own thread while the editor writes EXTRA entries.
    TEST_F (HostState, SavingOnAnotherThreadWhileExtraEntriesChangeGivesWholeBlocks)
    {
        auto processor = TestSupport::createProcessor();
        std::atomic<bool> done { false };
        std::atomic<int> broken { 0 }, saves { 0 };

        std::thread host ([&]
        {
            while (! done.load())
            {
                juce::MemoryBlock block;
                processor->getStateInformation (block);
                auto xml = PresetTest::xmlOf (block);

                // Only counts failures here; the checks run on the main thread after the join,
                // when the counters no longer change.
                if (xml == nullptr || ! xml->hasTagName ("W37"))
                    ++broken;

                ++saves;
            }
        });

        // The first 40 rounds append new entries and the rest update them, so saving overlaps with
        // both kinds of change. The last round, 2999, falls on key39 because 2999 % 40 is 39.
        for (int i = 0; i < 3000; ++i)
            processor->setExtraValue (i, "key" + juce::String (i % 40), "EXTRA");

        // The writes may finish before the other thread has got going; waiting for ten saves keeps
        // the test from passing without having checked a block.
        while (saves.load() < 10)
            std::this_thread::yield();

        // Must come before the join, as the other thread loops until it sees this flag. The join
        // in turn must come before the captured locals go out of scope.
        done = true;
        host.join();

        EXPECT_EQ (broken.load(), 0);
        EXPECT_EQ (static_cast<int> (processor->getExtraValue ("key39", "EXTRA")), 2999);
    }
}

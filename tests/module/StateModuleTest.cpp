/*
 * Takes apart the state a host would save, checks the processor's XML inside it, and puts changed
 * versions back together to restore them. hostStateOf fetches the outer state, componentStateOf
 * cuts the component data into state block and trailer, and hostStateWith does the reverse, so a
 * test can edit the inner XML while the rest of the wrapping stays as it was. Values in the inner
 * XML are plain, whereas the hosted parameters work from 0 to 1, so Expected::normalised stands
 * between the two.
 */
#include <gtest/gtest.h>

#include "module/ModuleHost.h"
#include "support/ExpectedParameters.h"

#include <cstring>

// The state as a VST3 host sees it. JUCE's VST3 hosting wraps it in its own XML ("VST3PluginState"
// with the component's and the controller's data in base64); the component's data is the processor's
// state block followed by the VST3 client's private-data trailer.
namespace
{
    struct ComponentState
    {
        juce::MemoryBlock block;     // the processor's state block
        juce::MemoryBlock trailer;   // what the VST3 client adds after it
    };

    // Null when the data doesn't carry JUCE's binary XML header.
    std::unique_ptr<juce::XmlElement> hostXmlOf (const juce::MemoryBlock& hostState)
    {
        return juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    }

    // Reads bytes 4 to 7, the length of the XML text, which come after a 4-byte marker. The caller
    // makes sure that at least 8 bytes are there.
    juce::uint32 lengthFieldOf (const juce::MemoryBlock& data)
    {
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (data.getData()) + 4);
    }

    // Splits the component data at the end of the state block its own length field announces.
    bool componentStateOf (const juce::MemoryBlock& hostState, ComponentState& result)
    {
        auto host = hostXmlOf (hostState);

        if (host == nullptr || host->getChildByName ("IComponent") == nullptr)
            return false;

        juce::MemoryBlock data;

        // Nine bytes is the least a block can have: 8 of header, an empty text and the closing
        // zero. The check also keeps the read of the length field within the data.
        if (! data.fromBase64Encoding (host->getChildByName ("IComponent")->getAllSubText()) || data.getSize() < 9)
            return false;

        // Header, text and closing zero: a length field of 100 gives a block of 109 bytes.
        const size_t blockSize = 8 + static_cast<size_t> (lengthFieldOf (data)) + 1;

        // A length that reaches past the data is refused before the copies are made, and result is
        // left as it was.
        if (blockSize > data.getSize())
            return false;

        result.block = juce::MemoryBlock (data.getData(), blockSize);
        result.trailer = juce::MemoryBlock (static_cast<const char*> (data.getData()) + blockSize, data.getSize() - blockSize);
        return true;
    }

    // Needs a host state that componentStateOf has already accepted, as neither the XML nor its
    // IComponent element is tested for null here.
    juce::MemoryBlock hostStateWith (const juce::MemoryBlock& hostState, const ComponentState& component)
    {
        auto host = hostXmlOf (hostState);
        juce::MemoryBlock data (component.block);
        data.append (component.trailer.getData(), component.trailer.getSize());

        auto* element = host->getChildByName ("IComponent");
        // addTextElement adds to the text that is there, so the old base64 has to go first or both
        // would be read as one.
        element->deleteAllTextElements();
        element->addTextElement (data.toBase64Encoding());

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*host, result);
        return result;
    }

    juce::MemoryBlock hostStateOf (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        return state;
    }

    // The hosted side knows a parameter by the hash of its string id, so id is hashed for the
    // comparison. Null when nothing matches.
    juce::HostedAudioProcessorParameter* parameterWithId (juce::AudioPluginInstance& plugin, const char* id)
    {
        for (auto* p : plugin.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                if (hosted->getParameterID() == ModuleHost::vst3ParameterId (id))
                    return hosted;

        return nullptr;
    }

    // Returns a reference and so can't report a miss: an id that isn't in the table gives the
    // first entry.
    const Expected::Parameter& expectedFor (const char* id)
    {
        for (const auto& p : Expected::parameters)
            if (juce::String (p.id) == id)
                return p;

        return Expected::parameters[0];
    }

    TEST (ModuleState, TheComponentStateIsTheProcessorsStateBlockWith34SortedParameters)
    {
        auto plugin = ModuleHost::load();
        ASSERT_NE (plugin, nullptr);

        ComponentState component;
        ASSERT_TRUE (componentStateOf (hostStateOf (*plugin), component));

        const auto* bytes = static_cast<const char*> (component.block.getData());
        EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
        // The 9 bytes outside the text are the 8 of header and the closing zero checked next.
        EXPECT_EQ (lengthFieldOf (component.block), component.block.getSize() - 9);
        EXPECT_EQ (bytes[component.block.getSize() - 1], 0);
        const juce::String marker ("JUCEPrivateData");
        ASSERT_GE (component.trailer.getSize(), marker.length());
        // The marker is looked for at the very end, as other bytes may come before it in the
        // trailer.
        EXPECT_EQ (std::memcmp (static_cast<const char*> (component.trailer.getData()) + component.trailer.getSize() - marker.length(),
                                marker.toRawUTF8(), marker.length()), 0);

        auto xml = juce::AudioProcessor::getXmlFromBinary (component.block.getData(), static_cast<int> (component.block.getSize()));
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("W37"));

        juce::StringArray expectedIds;
        for (const auto& p : Expected::parameters)
            expectedIds.add (p.id);
        // False means that letter case counts. The ids read from the XML are left in the order
        // they come, so the comparison below checks sorting, completeness and duplicates at once.
        expectedIds.sort (false);

        juce::StringArray ids;
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        {
            ids.add (param->getStringAttribute ("id"));
            EXPECT_FLOAT_EQ (static_cast<float> (param->getDoubleAttribute ("value")),
                             expectedFor (param->getStringAttribute ("id").toRawUTF8()).defaultValue)
                << param->getStringAttribute ("id");
        }

        EXPECT_EQ (ids, expectedIds);

        // The instance started from the Default preset, so the preset's name is in the state.
        bool named = false;
        for (auto* entry : xml->getChildWithTagNameIterator ("EXTRA"))
            named = named || (entry->getStringAttribute ("id") == "hx_w37_presetname" && entry->getStringAttribute ("value") == "Default");
        EXPECT_TRUE (named);
    }

    TEST (ModuleState, ParameterChangesTravelThroughTheHostState)
    {
        auto source = ModuleHost::load();
        ASSERT_NE (source, nullptr);

        const std::pair<const char*, float> changes[] = {
            { "hx_w37_threshold_sldr", -25.0f }, { "hx_w37_attack_sldr", 30.0f }, { "hx_j468_hiss_btn", 0.0f },
        };

        for (const auto& [id, plain] : changes)
            parameterWithId (*source, id)->setValueNotifyingHost (Expected::normalised (expectedFor (id), plain));

        const auto saved = hostStateOf (*source);

        ComponentState component;
        ASSERT_TRUE (componentStateOf (saved, component));
        auto xml = juce::AudioProcessor::getXmlFromBinary (component.block.getData(), static_cast<int> (component.block.getSize()));
        ASSERT_NE (xml, nullptr);
        for (const auto& [id, plain] : changes)
            EXPECT_FLOAT_EQ (static_cast<float> (xml->getChildByAttribute ("id", id)->getDoubleAttribute ("value")), plain) << id;

        // A new instance still has its defaults, -10 dB for the threshold, so the values found
        // afterwards must have come from the saved state.
        auto target = ModuleHost::load();
        ASSERT_NE (target, nullptr);
        target->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

        for (const auto& [id, plain] : changes)
            EXPECT_NEAR (parameterWithId (*target, id)->getValue(), Expected::normalised (expectedFor (id), plain), 1.0e-5) << id;
    }

    TEST (ModuleState, ARestoredStateOfTheStateTypeInAnyLetterCaseChangesTheParametersAndOthersChangeNothing)
    {
        struct Case { const char* root; bool accepted; };
        const Case cases[] = { { "W37", true }, { "w37", true }, { "W38", false }, { "VST3PluginState", false } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.root);
            auto plugin = ModuleHost::load();
            ASSERT_NE (plugin, nullptr);

            const auto original = hostStateOf (*plugin);
            ComponentState component;
            ASSERT_TRUE (componentStateOf (original, component));

            auto xml = juce::AudioProcessor::getXmlFromBinary (component.block.getData(), static_cast<int> (component.block.getSize()));
            ASSERT_NE (xml, nullptr);
            xml->setTagName (c.root);
            // Both new values differ from the defaults they replace, -25 against -10 and 2 against
            // 1, so a state that was taken and one that was ignored can be told apart.
            xml->getChildByAttribute ("id", "hx_w37_threshold_sldr")->setAttribute ("value", -25.0);
            xml->getChildByAttribute ("id", "hx_w37_bwlimitermode_sldr")->setAttribute ("value", 2.0);
            // Rewrites the block with a length field for the edited text, so the trailer can
            // follow it directly and the split still works.
            juce::AudioProcessor::copyXmlToBinary (*xml, component.block);

            const auto changed = hostStateWith (original, component);
            plugin->setStateInformation (changed.getData(), static_cast<int> (changed.getSize()));

            const float threshold = c.accepted ? -25.0f : -10.0f;
            const float limiterMode = c.accepted ? 2.0f : 1.0f;
            EXPECT_NEAR (parameterWithId (*plugin, "hx_w37_threshold_sldr")->getValue(),
                         Expected::normalised (expectedFor ("hx_w37_threshold_sldr"), threshold), 1.0e-5);
            EXPECT_NEAR (parameterWithId (*plugin, "hx_w37_bwlimitermode_sldr")->getValue(),
                         Expected::normalised (expectedFor ("hx_w37_bwlimitermode_sldr"), limiterMode), 1.0e-5);

            // What the host saves next is what the plug-in now holds.
            ComponentState after;
            // The refused cases still have to save a W37 root and the old threshold, which shows
            // that the foreign tag didn't get into the plug-in's state.
            ASSERT_TRUE (componentStateOf (hostStateOf (*plugin), after));
            auto afterXml = juce::AudioProcessor::getXmlFromBinary (after.block.getData(), static_cast<int> (after.block.getSize()));
            ASSERT_NE (afterXml, nullptr);
            EXPECT_TRUE (afterXml->getTagName().equalsIgnoreCase ("W37"));
            EXPECT_FLOAT_EQ (static_cast<float> (afterXml->getChildByAttribute ("id", "hx_w37_threshold_sldr")->getDoubleAttribute ("value")),
                             threshold);
        }
    }
}

/*
 * Creates the plug-in processor and compares what it reports with tables of expected values:
 * parameters, typed text, bus layouts, fixed properties, mirrors and the preset folder. Each test
 * makes its own processor through TestSupport, so a value changed on one instance is not carried
 * over by reusing it. One index ties the parameter checks together: it selects the host's
 * parameter, the entry in parameterIds, the ParamIndex value and the row in Expected::parameters.
 * An AAX instance has the same 34 parameters in the same places, followed by one more.
 */
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "support/ExpectedParameters.h"
#include "support/TestSupport.h"

namespace
{
    using Set = juce::AudioChannelSet;

    // The ASSERT macros return from this helper but not from the test that calls it, so one broken
    // parameter still lets the loop go on to the next index.
    void expectLayoutMatches (const PluginProcessor& processor, const Expected::Parameter& expected, int index)
    {
        SCOPED_TRACE (expected.id);
        auto* parameter = processor.getParameters()[index];
        ASSERT_NE (parameter, nullptr);

        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), juce::String (expected.id));
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_EQ (parameter->getName (100), juce::String (expected.name));
        EXPECT_EQ (parameter->getCurrentValueAsText(), juce::String (expected.defaultText));

        // Bypass is a bool parameter, so it has no range to compare; without the early return the
        // cast to AudioParameterFloat below would fail for it.
        if (index == Expected::bypassIndex)
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr);
            EXPECT_EQ (parameter->getDefaultValue(), 0.0f);
            return;
        }

        auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (parameter);
        ASSERT_NE (floatParameter, nullptr);
        const auto& range = floatParameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.start);
        EXPECT_FLOAT_EQ (range.end, expected.end);
        EXPECT_FLOAT_EQ (range.interval, expected.interval);
        EXPECT_FLOAT_EQ (range.skew, expected.skew);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_FLOAT_EQ (floatParameter->get(), expected.defaultValue);
        // getDefaultValue answers on the host's 0 to 1 scale while the table holds plain values,
        // so the expected default is normalised first. The small margin covers float rounding in
        // that mapping.
        EXPECT_NEAR (parameter->getDefaultValue(), Expected::normalised (expected, expected.defaultValue), 1.0e-6);
        EXPECT_EQ (parameter->getLabel(), juce::String());
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }

    TEST (ParameterLayout, HasThe34ParametersInLayoutOrder)
    {
        auto processor = TestSupport::createProcessor();
        // Both sizes are asserted, not just expected, because the loop indexes the two lists up to
        // 33.
        ASSERT_EQ (processor->getParameters().size(), 34);
        ASSERT_EQ (processor->parameterIds.size(), 34);

        for (int i = 0; i < 34; ++i)
        {
            EXPECT_EQ (processor->parameterIds[i], juce::String (Expected::parameters[(size_t) i].id));
            // Ties the numeric values of ParamIndex to the layout: moving a parameter in one
            // without the other makes code that looks it up by index reach the wrong one.
            EXPECT_EQ (parameterIdAt (static_cast<ParamIndex> (i)), juce::String (Expected::parameters[(size_t) i].id));
            expectLayoutMatches (*processor, Expected::parameters[(size_t) i], i);
        }

        // Outside AAX the meter must be missing from the tree as well, not merely left out of the
        // count.
        EXPECT_EQ (processor->parameterTree.getParameter (Expected::gainReductionId), nullptr);
        EXPECT_EQ (processor->wrapperTypeName, "VST3");
    }

    TEST (ParameterLayout, TheAaxClientAddsTheGainReductionMeterLast)
    {
        auto processor = TestSupport::createProcessorAs (juce::AudioProcessor::wrapperType_AAX);
        ASSERT_EQ (processor->getParameters().size(), 35);
        ASSERT_EQ (processor->parameterIds.size(), 35);
        EXPECT_EQ (processor->wrapperTypeName, "AAX");

        // The meter is appended, so indices 0 to 33 must mean the same as in the other formats.
        for (int i = 0; i < 34; ++i)
            expectLayoutMatches (*processor, Expected::parameters[(size_t) i], i);

        auto* gr = dynamic_cast<juce::AudioParameterFloat*> (processor->getParameters()[34]);
        ASSERT_NE (gr, nullptr);
        EXPECT_EQ (gr->getParameterID(), juce::String (Expected::gainReductionId));
        EXPECT_EQ (processor->parameterIds[34], juce::String (Expected::gainReductionId));
        EXPECT_EQ (gr->getName (100), "GR");
        EXPECT_EQ (gr->getCategory(), juce::AudioProcessorParameter::compressorLimiterGainReductionMeter);
        EXPECT_FALSE (gr->isAutomatable());
        EXPECT_FLOAT_EQ (gr->getNormalisableRange().interval, 0.001f);
        EXPECT_FLOAT_EQ (gr->get(), 0.0f);
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (gr)->getText (0.5f, 100), juce::String (0.5f, 3)); // the framework's own text

        // The mark is cleared again: the next processor is no AAX instance.
        auto next = TestSupport::createProcessor();
        EXPECT_EQ (next->getParameters().size(), 34);
    }

    TEST (ParameterLayout, TypedTextGoesThroughTheParseRules)
    {
        auto processor = TestSupport::createProcessor();
        auto& tree = processor->parameterTree;

        struct Case { const char* id; const char* text; float expectedPlain; };
        // Typed text is not simply the plain value. "45" in the side-chain high-pass becomes plain
        // 4, which is displayed as "50 Hz"; "10" as a threshold becomes -10; "35" as link becomes
        // 40. The rows with "nan", "inf" and "1e9" require an ordinary finite result as well.
        const Case cases[] = {
            { "hx_w37_threshold_sldr", "10", -10.0f },
            { "hx_w37_threshold_sldr", "nan", -10.0f },
            { "hx_w37_schpf_freq_sldr", "45", 4.0f },
            { "hx_j468_hiss_btn", "OFF", 0.0f },
            { "hx_j468_sub_btn", "on", 1.0f },
            { "hx_w37_bwlimitermode_sldr", "OFF", 0.0f },
            { "hx_w37_bwlimiterthr_sldr", "6", -6.0f },
            { "hx_w37_attack_sldr", "inf", 7.0f },
            { "hx_w37_attack_sldr", "1e9", 135.0f },
            { "hx_w37_link_sldr", "35", 40.0f },
        };

        for (const auto& c : cases)
        {
            auto* parameter = tree.getParameter (c.id);
            ASSERT_NE (parameter, nullptr) << c.id;
            const float normalised = parameter->getValueForText (c.text);
            EXPECT_TRUE (std::isfinite (normalised)) << c.id << " \"" << c.text << "\"";
            // getValueForText returns a normalised value, so it is mapped back to plain units
            // before the comparison.
            EXPECT_NEAR (parameter->convertFrom0to1 (normalised), c.expectedPlain, 1.0e-4) << c.id << " \"" << c.text << "\"";
        }

        auto* scHpf = tree.getParameter ("hx_w37_schpf_freq_sldr");
        scHpf->setValueNotifyingHost (scHpf->getValueForText ("45"));
        EXPECT_EQ (scHpf->getCurrentValueAsText(), "50 Hz");
    }

    // The link value is never changed here: the same 35 reads "40" at first and "35" once the step
    // switch is at 0, so the text has to look at the switch at the time of the call.
    TEST (ParameterLayout, LinkTextsFollowTheStepSwitchMirror)
    {
        auto processor = TestSupport::createProcessor();
        auto* link = processor->parameterTree.getParameter ("hx_w37_link_sldr");
        auto* step = processor->parameterTree.getParameter ("hx_j468_linkstepcont_btn");

        EXPECT_EQ (link->getText (link->convertTo0to1 (35.0f), 100), "40");
        TestSupport::setPlainValue (*step, 0.0f);
        EXPECT_EQ (link->getText (link->convertTo0to1 (35.0f), 100), "35");
    }

    // With sideChainEnabled false, the sideChain set is ignored and a disabled bus takes its
    // place.
    struct LayoutCase
    {
        const char* what;
        Set input, sideChain, output;
        bool sideChainEnabled;
        bool accepted;
    };

    // The rows spell out the rule: main input and output are both mono or both stereo, and the
    // side chain is mono or stereo independently of them, but must be enabled.
    TEST (ProcessorFrame, AcceptsOnlyTheSupportedBusLayouts)
    {
        auto processor = TestSupport::createProcessor();
        const LayoutCase cases[] = {
            { "stereo in/out, stereo side chain", Set::stereo(), Set::stereo(), Set::stereo(), true, true },
            { "mono in/out, mono side chain", Set::mono(), Set::mono(), Set::mono(), true, true },
            { "stereo in/out, mono side chain", Set::stereo(), Set::mono(), Set::stereo(), true, true },
            { "mono in/out, stereo side chain", Set::mono(), Set::stereo(), Set::mono(), true, true },
            { "mono in, stereo out", Set::mono(), Set::stereo(), Set::stereo(), true, false },
            { "stereo in, mono out", Set::stereo(), Set::stereo(), Set::mono(), true, false },
            { "side chain disabled", Set::stereo(), Set::stereo(), Set::stereo(), false, false },
            { "three-channel output", Set::createLCR(), Set::stereo(), Set::createLCR(), true, false },
            { "quadraphonic side chain", Set::stereo(), Set::quadraphonic(), Set::stereo(), true, false },
        };

        for (const auto& c : cases)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (c.input);
            // A disabled side chain still fills the second input slot, so this row differs from
            // the layout after the loop, which has a single input bus.
            layout.inputBuses.add (c.sideChainEnabled ? c.sideChain : Set::disabled());
            layout.outputBuses.add (c.output);
            EXPECT_EQ (processor->checkBusesLayoutSupported (layout), c.accepted) << c.what;
        }

        juce::AudioProcessor::BusesLayout withoutSideChain;
        withoutSideChain.inputBuses.add (Set::stereo());
        withoutSideChain.outputBuses.add (Set::stereo());
        // Asks isBusesLayoutSupported directly because checkBusesLayoutSupported turns away a
        // wrong number of buses by itself, and the processor's own answer would go untested.
        EXPECT_FALSE (processor->isBusesLayoutSupported (withoutSideChain));
    }

    TEST (ProcessorFrame, HasTheFixedProperties)
    {
        auto processor = TestSupport::createProcessor();
        EXPECT_EQ (processor->getName(), "W37 Tavik");
        EXPECT_TRUE (processor->supportsDoublePrecisionProcessing());
        EXPECT_TRUE (processor->isUsingDoublePrecision());
        EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
        EXPECT_FALSE (processor->acceptsMidi());
        EXPECT_FALSE (processor->producesMidi());
        EXPECT_FALSE (processor->isMidiEffect());
        EXPECT_TRUE (processor->hasEditor());
        EXPECT_EQ (processor->getLatencySamples(), 0);

        ASSERT_NE (processor->getBypassParameter(), nullptr);
        EXPECT_EQ (processor->getBypassParameter(), processor->parameterTree.getParameter ("hx_w37_bypass_btn"));
        EXPECT_EQ (processor->getBypassParameter()->getName (100), "Bypass");

        EXPECT_EQ (processor->getNumPrograms(), 1);
        EXPECT_EQ (processor->getCurrentProgram(), 0);
        // Includes indices outside the single program: selecting them must leave program 0
        // current, and their names come back empty.
        for (int index : { -1, 0, 1, 99 })
        {
            processor->setCurrentProgram (index);
            EXPECT_EQ (processor->getProgramName (index), juce::String());
            EXPECT_EQ (processor->getCurrentProgram(), 0);
        }

        // The counts are asserted because the bus pointers fetched below are dereferenced without
        // a null check.
        ASSERT_EQ (processor->getBusCount (true), 2);
        ASSERT_EQ (processor->getBusCount (false), 1);
        EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
        EXPECT_EQ (processor->getBus (true, 1)->getName(), "sidechain");
        EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
        for (auto* bus : { processor->getBus (true, 0), processor->getBus (true, 1), processor->getBus (false, 0) })
        {
            EXPECT_TRUE (bus->isEnabled());
            EXPECT_EQ (bus->getCurrentLayout(), Set::stereo());
        }

        EXPECT_EQ (processor->editorHeight, 100.0);
        EXPECT_EQ (processor->osName, juce::SystemStats::getOperatingSystemName());
        // Compares the end of the path alone, since its beginning depends on the user's home
        // directory; the Platform test checks the whole path.
        EXPECT_TRUE (processor->presetFolder.endsWith ("Zelvar Quennet/W37 Tavik/Presets"));
    }

    // Mirrors hold plain values, not normalised ones, and must already match the defaults before
    // anything has set a parameter.
    TEST (ProcessorFrame, MirrorsStartAtTheParameterDefaults)
    {
        auto processor = TestSupport::createProcessor();

        for (int i = 0; i < 34; ++i)
            EXPECT_FLOAT_EQ (processor->mirror (static_cast<ParamIndex> (i)), Expected::parameters[(size_t) i].defaultValue)
                << Expected::parameters[(size_t) i].id;
    }

    TEST (Platform, PresetFolderLivesUnderTheUsersDocuments)
    {
        auto processor = TestSupport::createProcessor();
        // The expected path is built from the home directory and a literal "Documents", so the
        // test does not rely on JUCE's own lookup of the documents folder.
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        EXPECT_EQ (juce::File (processor->presetFolder), home.getChildFile ("Documents/Zelvar Quennet/W37 Tavik/Presets"));
    }
}

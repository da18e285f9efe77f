/*
 * Loads the built bundle through ModuleHost and checks what a VST3 host sees of it: the scanned
 * description, the parameters and their texts, the bypass control and the bus layouts. Each test
 * loads an instance of its own, so a value set in one can't reach another. The Expected table
 * supplies the reference values, and its order has to be the plug-in's own parameter order, as
 * both are indexed with the same number. Loading gives null on failure, so the pointer is asserted
 * before anything is called on it.
 */
#include <gtest/gtest.h>

#include "module/ModuleHost.h"
#include "support/ExpectedParameters.h"

namespace
{
    using Set = juce::AudioChannelSet;

    TEST (Module, DescribesOneEffectNamedW37Tavik)
    {
        // Null unless the scan finds exactly one type, so a bundle that can't be read and one with
        // two types both stop the test here.
        auto description = ModuleHost::describe();
        ASSERT_NE (description, nullptr) << "no single plug-in type in " << ModuleHost::bundlePath();
        EXPECT_EQ (description->name, "W37 Tavik");
        EXPECT_EQ (description->manufacturerName, "Zelvar Quennet");
        EXPECT_EQ (description->version, "1.0.2");
        EXPECT_EQ (description->pluginFormatName, "VST3");
        EXPECT_TRUE (description->category.contains ("Fx"));
        EXPECT_FALSE (description->isInstrument);
        EXPECT_EQ (description->numInputChannels, 4);   // main and side-chain, stereo each
        EXPECT_EQ (description->numOutputChannels, 2);

        auto plugin = ModuleHost::load();
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getName(), "W37 Tavik");
        EXPECT_EQ (plugin->getLatencySamples(), 0);
        EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
        EXPECT_TRUE (plugin->supportsDoublePrecisionProcessing());
        EXPECT_FALSE (plugin->acceptsMidi());
        EXPECT_FALSE (plugin->producesMidi());
    }

    TEST (Module, PublishesThe34ParametersInLayoutOrder)
    {
        auto plugin = ModuleHost::load();
        ASSERT_NE (plugin, nullptr);
        const auto parameters = plugin->getParameters();
        ASSERT_EQ (parameters.size(), 34);

        for (int i = 0; i < 34; ++i)
        {
            const auto& expected = Expected::parameters[(size_t) i];
            SCOPED_TRACE (expected.id);
            // The string identifier belongs to the hosted subclass, so the generic parameter has
            // to be cast to read it.
            auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
            ASSERT_NE (hosted, nullptr);
            EXPECT_EQ (hosted->getParameterID(), ModuleHost::vst3ParameterId (expected.id));
            EXPECT_EQ (hosted->getName (100), juce::String (expected.name));
            // Hosts work in the 0 to 1 range while the table holds plain values, so the table's
            // default is converted before comparing; the tolerance covers float rounding.
            EXPECT_NEAR (hosted->getDefaultValue(), Expected::normalised (expected, expected.defaultValue), 1.0e-6);
            EXPECT_NEAR (hosted->getValue(), hosted->getDefaultValue(), 1.0e-6);
            EXPECT_EQ (hosted->getCurrentValueAsText(), juce::String (expected.defaultText));
        }
    }

    TEST (Module, TheHostsBypassIsTheBypassParameter)
    {
        auto plugin = ModuleHost::load();
        ASSERT_NE (plugin, nullptr);
        auto* bypass = plugin->getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        EXPECT_EQ (bypass->getName (100), "Bypass");
        // Compares the objects, not just the names, so a second parameter that is also called
        // Bypass would not pass.
        EXPECT_EQ (bypass, plugin->getParameters()[Expected::bypassIndex]);
    }

    TEST (Module, TypedTextBecomesParameterValues)
    {
        auto plugin = ModuleHost::load();
        ASSERT_NE (plugin, nullptr);

        // expectedPlain is in the parameter's own units, and shownAfter is the text it gives once
        // that value is set. The two can look unrelated: typing 45 for Sc/HPF lands on plain value
        // 4, shown as 50 Hz, and plain 5 for Ratio shows as 20:1.
        struct Case { const char* name; const char* text; float expectedPlain; const char* shownAfter; };
        const Case cases[] = {
            { "Threshold", "10", -10.0f, "-10.00 dB" },
            { "Threshold", "-25.5", -25.5f, "-25.50 dB" },
            { "Sc/HPF", "45", 4.0f, "50 Hz" },
            { "Sc/HPF", "OFF", 0.0f, "OFF" },
            { "Hiss SW", "OFF", 0.0f, "OFF" },
            { "Hiss SW", "ON", 1.0f, "ON" },
            { "Limiter Threshold", "6", -6.0f, "-6.0" },
            { "Attack", "nan", 7.0f, "7.0 ms" },
            { "Ratio", "5", 5.0f, "20:1" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + " \"" + c.text + "\"");
            auto* parameter = ModuleHost::findByName (*plugin, c.name);
            ASSERT_NE (parameter, nullptr);
            const Expected::Parameter* expected = nullptr;
            for (const auto& e : Expected::parameters)
                if (juce::String (e.name) == c.name)
                    expected = &e;
            ASSERT_NE (expected, nullptr);

            const float normalised = parameter->getValueForText (c.text);
            // A NaN stops the test before it is sent to the plug-in.
            ASSERT_TRUE (std::isfinite (normalised));
            EXPECT_NEAR (normalised, Expected::normalised (*expected, c.expectedPlain), 1.0e-5);
            parameter->setValueNotifyingHost (normalised);
            EXPECT_EQ (parameter->getCurrentValueAsText(), juce::String (c.shownAfter));
        }
    }

    struct LayoutCase
    {
        const char* what;
        Set input, sideChain, output;
        bool accepted;
    };

    TEST (Module, NegotiatesOnlyTheSupportedBusLayouts)
    {
        auto plugin = ModuleHost::load();
        ASSERT_NE (plugin, nullptr);

        const LayoutCase cases[] = {
            { "stereo in/out, stereo side chain", Set::stereo(), Set::stereo(), Set::stereo(), true },
            { "mono in/out, mono side chain", Set::mono(), Set::mono(), Set::mono(), true },
            { "stereo in/out, mono side chain", Set::stereo(), Set::mono(), Set::stereo(), true },
            { "mono in, stereo out", Set::mono(), Set::stereo(), Set::stereo(), false },
            { "stereo in, mono out", Set::stereo(), Set::stereo(), Set::mono(), false },
            // A VST3 host may deactivate any bus: JUCE's VST3 client accepts that and keeps the processor
            // on a layout it supports (all buses enabled), so the refusal seen in-process does not apply.
            { "side chain deactivated", Set::stereo(), Set::disabled(), Set::stereo(), true },
            { "three-channel output", Set::createLCR(), Set::stereo(), Set::createLCR(), false },
        };

        for (const auto& c : cases)
        {
            juce::AudioProcessor::BusesLayout layout;
            // Order matters: the main input comes first, then the side chain. A disabled side
            // chain still takes its place in the list, because a layout with another number of
            // buses is refused for that alone.
            layout.inputBuses.add (c.input);
            layout.inputBuses.add (c.sideChain);
            layout.outputBuses.add (c.output);
            EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted) << c.what;
        }
    }
}

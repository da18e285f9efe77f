// After a preset load through the bar, the editor's next paint brings the controls that hold more than
// their parameter in line with the loaded state, and the load leaves the preset unmodified.

#include "support/EditorTestSupport.h"
#include "support/PresetBarTestSupport.h"

using namespace EditorTest;

namespace
{
    // The preset bar's own steps for a pick from its open pop-up.
    void loadThroughTheBar (PresetManagerGui& bar, const juce::String& name)
    {
        PresetBarTest::drawPopupItem (bar.listLaf);
        PresetBarTest::pickFromPopup (bar, name);
        pump (40);
    }

    // What follows in a host: the panel's timers tell the host, the processor's timer turns what the
    // host heard into the modified mark, and the editor paints.
    void letTimersRun (Instance& instance)
    {
        for (int i = 0; i < 3; ++i)
        {
            snapshot (*instance.editor);
            instance.panel().timerCallback (W37GUI::hostAndStepsTimer);
            pump (20);
            instance.processor->timerCallback (ProcessorTimers::modificationMark);
        }
    }
}

TEST (PresetResync, ALoadBringsTheViewSwitchesInLineAndLeavesThePresetUnmodified)
{
    struct Case
    {
        const char* name;
        std::map<juce::String, float> parameters;
        std::map<juce::String, juce::String> extras;
        int mode; bool rawInput; bool themeToggle;
    };

    const Case cases[] = {
        { "GR meter, raw input, dark toggle", {}, { { ParameterIDs::ioMeterModeKey, "2.0" }, { ParameterIDs::rawInputKey, "2" },
                                                    { ParameterIDs::themeButtonKey, "1" } }, 1, true, false },
        { "PK meter", {}, { { ParameterIDs::ioMeterModeKey, "3.0" } }, 2, false, true },
        { "hostile meter entry", {}, { { ParameterIDs::ioMeterModeKey, "nan" }, { ParameterIDs::rawInputKey, "1" } }, 0, false, true },
        { "steps off", { { ParameterIDs::releaseAttackStep, 0.0f } }, {}, 0, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Instance instance;
        auto& p = *instance.processor;
        const juce::File folder (p.presetFolder);
        PresetBarTest::writePresetFrom (p, folder.getChildFile ("Loaded" + presetExtension), c.parameters, c.extras);

        instance.open();
        pump (100);   // the bar's own selection at opening, which loads nothing
        auto& panel = instance.panel();
        auto& bar = panel.presetBar;

        // Shown before the load: VU, raw input off, bright; modification tracking on.
        panel.ioMeter.modeSwitch.setValue (0.0, juce::sendNotificationSync);
        bar.timerCallback (PresetManagerGui::trackingTimer);
        ASSERT_TRUE (p.isTrackingModifications());

        loadThroughTheBar (bar, "Loaded");
        ASSERT_EQ (bar.presetApplied, 1);
        letTimersRun (instance);

        EXPECT_EQ (bar.presetApplied, 0);
        EXPECT_EQ (panel.ioMeter.mode, c.mode);
        EXPECT_EQ ((int) panel.ioMeter.modeSwitch.getValue(), c.mode);
        EXPECT_EQ (panel.ioMeter.rawInputToggle.getToggleState(), c.rawInput);
        EXPECT_EQ (panel.themeToggle.getToggleState(), c.themeToggle);
        EXPECT_EQ (p.themeIsBright, c.themeToggle ? 1 : 0);
        EXPECT_EQ (panel.attackStepSlider.isVisible(), c.parameters.count (ParameterIDs::releaseAttackStep) == 0);

        // The load is no change of the user's: the modified dot stays clear.
        EXPECT_EQ (instance.extraText (ParameterIDs::redDotKey), "0");
        EXPECT_FALSE (p.presetModified.load());
        EXPECT_EQ (instance.extraText (ParameterIDs::widthKey), "962");
        EXPECT_EQ (instance.extraText (ParameterIDs::heightKey), "411");
    }
}

TEST (PresetResync, AChangeAfterTheLoadStillMarksThePreset)
{
    Instance instance;
    auto& p = *instance.processor;
    PresetBarTest::writePresetFrom (p, juce::File (p.presetFolder).getChildFile ("Loaded" + presetExtension), {},
                                    { { ParameterIDs::ioMeterModeKey, "2.0" } });
    instance.open();
    pump (100);
    auto& bar = instance.panel().presetBar;
    bar.timerCallback (PresetManagerGui::trackingTimer);
    loadThroughTheBar (bar, "Loaded");
    letTimersRun (instance);
    ASSERT_EQ (instance.extraText (ParameterIDs::redDotKey), "0");

    TestSupport::setPlainValue (*p.parameterTree.getParameter (ParameterIDs::threshold), -30.0f);
    p.timerCallback (ProcessorTimers::modificationMark);
    EXPECT_EQ (instance.extraText (ParameterIDs::redDotKey), "1");
}

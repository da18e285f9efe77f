// The main panel at run time, in process: themes, stepped pairs, the final stage's controls, A/B
// compare, stage audition, the compact view behind the cover fade, and the controls after a preset load.

#include "support/EditorTestSupport.h"

#include "controls/FilmStrip.h"
#include "presets/PresetFile.h"
#include "support/MeterTestSupport.h"
#include "resources/ImageRegistry.h"

using namespace EditorTest;

namespace
{
    float plain (PluginProcessor& p, const juce::String& id)
    {
        return p.parameterTree.getRawParameterValue (id)->load();
    }

    void setPlain (PluginProcessor& p, const juce::String& id, float value)
    {
        TestSupport::setPlainValue (*p.parameterTree.getParameter (id), value);
    }

    // A click on the compact toggle as the button delivers it, with the cover fade's ticks then driven
    // by the test alone.
    void clickCompactToggle (W37GUI& panel)
    {
        panel.compactToggle.setToggleState (! panel.compactToggle.getToggleState(), juce::sendNotificationSync);

        for (int timer : { 0, 1, 2 })
            panel.coverFade.stopTimer (timer);
    }

    void runFade (TransitionComponent& fade)
    {
        for (int i = 0; i < 10; ++i) fade.timerCallback (0);
        fade.timerCallback (1);
        for (int i = 0; i < 10; ++i) fade.timerCallback (2);
    }
}

TEST (PanelTheme, TheGlobalOptionOverridesTheToggleAndDecidesWhatIsShown)
{
    const struct { int option; bool toggle; bool bright, toggleShown; } cases[] = {
        { 0, true, true, true },  { 0, false, false, true },
        { 1, true, false, false }, { 1, false, false, false },
        { 2, true, true, false },  { 2, false, true, false },
        { 3, true, true, true },   { 3, false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("option " + juce::String (c.option) + (c.toggle ? ", toggle on" : ", toggle off"));
        Instance instance;

        if (c.option != 0)
            instance.setExtra (ParameterIDs::globalThemeKey, c.option);

        instance.setExtra (ParameterIDs::themeButtonKey, c.toggle ? 2 : 1);
        instance.open();
        auto& panel = instance.panel();

        EXPECT_EQ (instance.processor->themeIsBright, c.bright ? 1 : 0);
        EXPECT_EQ (panel.themeToggle.isVisible(), c.toggleShown);
        EXPECT_EQ (panel.extraAnimation.isVisible(), ! c.bright);
        EXPECT_EQ (panel.background.getWidth(), 1924);
        EXPECT_EQ (panel.background.getHeight(), 822);
        EXPECT_EQ (panel.presetBar.listLaf.fillColour, juce::Colour (c.bright ? 0xffc9c9c9 : 0xff797979));
        EXPECT_EQ (panel.presetBar.listLaf.highlightTextColour, juce::Colour (c.bright ? 0xffffffff : 0xffc9c9c9));
        EXPECT_EQ (panel.thresholdLAF.theme, c.bright ? 1 : 0);
        EXPECT_EQ (panel.ioMeter.theme, c.bright ? 1 : 0);
    }
}

TEST (PanelTheme, TheCompactViewHasItsOwnPicturesHitShapeAndHeight)
{
    Instance instance;
    instance.setExtra (ParameterIDs::compactViewKey, 2);
    instance.open();
    auto& panel = instance.panel();

    EXPECT_EQ (instance.processor->editorHeight, 281.0);
    EXPECT_EQ (panel.background.getHeight(), 562);
    EXPECT_EQ (panel.scHpfSlider.hitShape, 1);
    EXPECT_EQ (panel.scHpfSlider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (panel.scHpfLAF.frameCount, 121.0f);   // the compact knob set

    for (auto* hidden : { (juce::Component*) &panel.stepSwitchButton, (juce::Component*) &panel.ratioFeelButton,
                          (juce::Component*) &panel.scHpfFeelButton, (juce::Component*) &panel.overDriveSlider,
                          (juce::Component*) &panel.outSlider, (juce::Component*) &panel.dynamicsSlider,
                          (juce::Component*) &panel.linkSlider, (juce::Component*) &panel.linkStepSwitchButton })
        EXPECT_FALSE (hidden->isVisible()) << hidden->getName();

    panel.compactToggle.setToggleState (false, juce::dontSendNotification);
    panel.applyTheme();
    EXPECT_EQ (panel.scHpfSlider.hitShape, 4);
    EXPECT_EQ (panel.scHpfSlider.getSliderStyle(), juce::Slider::RotaryHorizontalDrag);
    EXPECT_EQ (panel.scHpfLAF.frameCount, 10.0f);
    EXPECT_TRUE (panel.overDriveSlider.isVisible());
}

TEST (PanelSteps, TheSteppedSliderTakesOverWhenTheStepSwitchGoesOn)
{
    Instance instance;
    instance.open();
    auto& panel = instance.panel();
    auto& p = *instance.processor;

    // The step switch is on by default.
    setPlain (p, ParameterIDs::releaseAttackStep, 0.0f);
    panel.timerCallback (W37GUI::hostAndStepsTimer);
    setPlain (p, ParameterIDs::attack, 8.9f);
    panel.timerCallback (W37GUI::hostAndStepsTimer);
    EXPECT_FALSE (panel.attackStepSlider.isVisible());

    setPlain (p, ParameterIDs::releaseAttackStep, 1.0f);
    panel.timerCallback (W37GUI::hostAndStepsTimer);
    pump (50);

    EXPECT_TRUE (panel.attackStepSlider.isVisible());
    EXPECT_EQ (panel.attackStepSlider.getValue(), 7.0);
    EXPECT_NEAR (plain (p, ParameterIDs::attack), 7.0f, 1.0e-4f);
    EXPECT_TRUE (panel.attackLAF.flashOnChange);

    // A step picks its table entry.
    panel.attackStepSlider.setValue (10.0, juce::sendNotificationSync);
    pump (50);
    EXPECT_NEAR (plain (p, ParameterIDs::attack), StepTables::attackStepLabels[10], 1.0e-3f);

    setPlain (p, ParameterIDs::releaseAttackStep, 0.0f);
    panel.timerCallback (W37GUI::hostAndStepsTimer);
    EXPECT_FALSE (panel.attackStepSlider.isVisible());
    EXPECT_FALSE (panel.attackLAF.flashOnChange);
    EXPECT_NEAR (plain (p, ParameterIDs::attack), StepTables::attackStepLabels[10], 1.0e-3f);
}

TEST (PanelFinalStage, TheLimiterControlsFollowTheMode)
{
    Instance instance;
    instance.open();
    auto& panel = instance.panel();

    const struct { float mode; bool threshold, meter, release, knee; } cases[] = {
        { 0.0f, false, false, false, false },
        { 1.0f, true, true, true, false },
        { 2.0f, true, true, false, true },
    };

    for (const auto& c : cases)
    {
        setPlain (*instance.processor, ParameterIDs::limiterMode, c.mode);
        EXPECT_EQ (panel.limiterThresholdSlider.isVisible(), c.threshold) << c.mode;
        EXPECT_EQ (panel.limiterMeter.isVisible(), c.meter) << c.mode;
        EXPECT_EQ (panel.limiterReleaseSlider.isVisible(), c.release) << c.mode;
        EXPECT_EQ (panel.clipKneeSlider.isVisible(), c.knee) << c.mode;
    }
}

TEST (PanelCompare, EachToggleParksOneSlotAndBringsBackTheOther)
{
    Instance instance;
    auto& p = *instance.processor;
    setPlain (p, ParameterIDs::threshold, -10.0f);
    p.getStateInformation (p.compareStateA);
    p.getStateInformation (p.compareStateB);
    instance.open();
    auto& panel = instance.panel();

    setPlain (p, ParameterIDs::threshold, -20.0f);

    const auto toggle = [&] { panel.compareButton.triggerClick(); pump (20); };

    toggle();
    EXPECT_EQ (p.compareSlot, 1);
    EXPECT_NEAR (plain (p, ParameterIDs::threshold), -10.0f, 1.0e-4f);
    toggle();
    EXPECT_EQ (p.compareSlot, 0);
    EXPECT_NEAR (plain (p, ParameterIDs::threshold), -20.0f, 1.0e-4f);
    toggle();
    EXPECT_NEAR (plain (p, ParameterIDs::threshold), -10.0f, 1.0e-4f);
    toggle();

    // Copy with compare off: both slots end up equal, so a compare round trip changes nothing.
    panel.copyButton.triggerClick();
    pump (20);
    toggle();
    EXPECT_NEAR (plain (p, ParameterIDs::threshold), -20.0f, 1.0e-4f);
    toggle();
    EXPECT_NEAR (plain (p, ParameterIDs::threshold), -20.0f, 1.0e-4f);
}

TEST (PanelCompare, TheViewFollowsTheRestoredState)
{
    Instance instance;
    auto& p = *instance.processor;
    p.getStateInformation (p.compareStateA);   // meter mode never set, raw input off, theme toggle on
    instance.open();
    auto& panel = instance.panel();

    panel.ioMeter.modeSwitch.setValue (1.0, juce::sendNotificationSync);
    panel.ioMeter.rawInputToggle.setToggleState (true, juce::sendNotificationSync);
    panel.themeToggle.triggerClick();
    pump (20);
    ASSERT_EQ (p.themeIsBright, 0);

    panel.compareButton.triggerClick();
    pump (20);

    EXPECT_EQ (panel.ioMeter.mode, 0);
    EXPECT_EQ (panel.ioMeter.modeSwitch.getValue(), 0.0);
    EXPECT_FALSE (panel.ioMeter.rawInputToggle.getToggleState());
    EXPECT_TRUE (panel.themeToggle.getToggleState());
    EXPECT_EQ (p.themeIsBright, 1);
}

TEST (PanelHost, ATimerTickSendsOneInfoDumpGestureForAChangeTheHostCannotSee)
{
    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool starting) override { starting ? ++begins : ++ends; }
        int changes = 0, begins = 0, ends = 0;
    } gestures;

    Instance instance;
    instance.open();
    auto& panel = instance.panel();
    auto* infoDump = instance.processor->parameterTree.getParameter (ParameterIDs::infoDump);
    infoDump->addListener (&gestures);

    // The ticks come from here only: on a loaded machine the panel's own timer could fall into a pump.
    panel.stopTimer (W37GUI::hostAndStepsTimer);
    panel.themeToggle.triggerClick();
    pump (20);
    EXPECT_EQ (instance.extraText (ParameterIDs::themeButtonKey), "1");
    EXPECT_EQ (gestures.changes, 0);

    panel.timerCallback (W37GUI::hostAndStepsTimer);
    pump (20);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.changes, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_FALSE (instance.processor->hostNotifyRequest.load());

    panel.timerCallback (W37GUI::hostAndStepsTimer);
    pump (20);
    EXPECT_EQ (gestures.begins, 1);

    infoDump->removeListener (&gestures);
}

TEST (PanelHost, EditsThePanelMakesItselfComeInsideGestures)
{
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { events += inside ? "v" : "V"; }
        void parameterGestureChanged (int, bool starting) override { inside = starting; events += starting ? "[" : "]"; }
        juce::String events;
        bool inside = false;
    };

    Instance instance;
    instance.open();
    auto& panel = instance.panel();
    auto& tree = instance.processor->parameterTree;
    panel.stopTimer (W37GUI::hostAndStepsTimer);

    const auto recordWhile = [&tree] (const juce::String& id, auto&& action)
    {
        Recorder recorder;
        auto* parameter = tree.getParameter (id);
        parameter->addListener (&recorder);
        action();
        pump (20);
        parameter->removeListener (&recorder);
        return recorder.events;
    };

    // Each edit is one gesture with its value inside ("[v]"); a value the control has already makes none.
    EXPECT_EQ (recordWhile (ParameterIDs::ratio, [&] { panel.ratioValueButtons[4]->triggerClick(); }), "[v]");
    EXPECT_EQ (recordWhile (ParameterIDs::ratio, [&] { panel.ratioValueButtons[4]->triggerClick(); }), "");
    EXPECT_EQ (recordWhile (ParameterIDs::knee, [&] { panel.kneeValueButtons[2]->triggerClick(); }), "[v]");
    EXPECT_EQ (recordWhile (ParameterIDs::attack, [&] { panel.attackStepSlider.setValue (3.0, juce::sendNotificationSync); }), "[v]");
    EXPECT_EQ (recordWhile (ParameterIDs::makeup, [&] { panel.txInMover.moveTarget (panel.makeupSlider, -4.0); }), "[v]");

    // A click-stepped switch's step: its own gesture, or inside the drag gesture its first press opened.
    EXPECT_EQ (recordWhile (ParameterIDs::hammer, [&] { panel.hammerLAF.applyStep (panel.hammerSlider, 1.0, false); }), "[v]");
    EXPECT_EQ (recordWhile (ParameterIDs::hammer, [&] { panel.hammerLAF.applyStep (panel.hammerSlider, 2.0, true); }), "V");
}

TEST (PanelAudition, CtrlAndAltOverAControlSwitchItsStageOffUntilAKeyIsReleased)
{
    const auto ctrl = juce::ModifierKeys::ctrlModifier, alt = juce::ModifierKeys::altModifier;

    const struct { const char* name; int keys; bool over; bool off; } cases[] = {
        { "Ctrl only", ctrl, true, false },
        { "Alt only", alt, true, false },
        { "Ctrl and Alt, pointer elsewhere", ctrl | alt, false, false },
        { "Ctrl and Alt over Mix", ctrl | alt, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Instance instance;
        instance.open();
        auto& panel = instance.panel();
        auto& p = *instance.processor;

        int keys = c.keys;
        panel.currentModifiers = [&keys] { return juce::ModifierKeys (keys); };
        panel.isPointerOver = [&panel, &c] (const juce::Component& control) { return c.over && &control == &panel.mixSlider; };

        panel.timerCallback (W37GUI::hostAndStepsTimer);
        EXPECT_EQ (p.isStageEnabled (ParameterIDs::mix), ! c.off);
        EXPECT_EQ (panel.mixSlider.isEnabled(), ! c.off);
        EXPECT_NEAR (panel.mixSlider.getAlpha(), c.off ? 0.5f : 1.0f, 0.01f);
        EXPECT_TRUE (p.isStageEnabled (ParameterIDs::bias));

        // Releasing either key brings the stage back, wherever the pointer is; holding both keeps it off.
        for (const int released : { alt, ctrl })
        {
            keys = c.keys;
            panel.isPointerOver = [&panel, &c] (const juce::Component& control) { return c.over && &control == &panel.mixSlider; };
            panel.timerCallback (W37GUI::hostAndStepsTimer);
            panel.isPointerOver = [] (const juce::Component&) { return false; };
            panel.timerCallback (W37GUI::hostAndStepsTimer);
            EXPECT_EQ (p.isStageEnabled (ParameterIDs::mix), ! c.off);

            keys = c.keys & ~released;
            panel.timerCallback (W37GUI::hostAndStepsTimer);
            EXPECT_TRUE (p.isStageEnabled (ParameterIDs::mix));
            EXPECT_TRUE (panel.mixSlider.isEnabled());
            EXPECT_NEAR (panel.mixSlider.getAlpha(), 1.0f, 0.01f);
        }
    }
}

TEST (PanelAudition, ClosingTheEditorWhileAStageIsHeldOffBringsItBack)
{
    Instance instance;
    instance.open();
    auto& panel = instance.panel();
    panel.currentModifiers = [] { return juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier); };
    panel.isPointerOver = [&panel] (const juce::Component& c) { return &c == &panel.biasSlider || &c == &panel.scHpfSlider; };
    panel.timerCallback (W37GUI::hostAndStepsTimer);
    ASSERT_FALSE (instance.processor->isStageEnabled (ParameterIDs::bias));
    ASSERT_FALSE (instance.processor->isStageEnabled (ParameterIDs::scHpf));

    instance.close();

    for (const auto& id : { ParameterIDs::scHpf, ParameterIDs::overDrive, ParameterIDs::link, ParameterIDs::inputTrim,
                            ParameterIDs::dynamics, ParameterIDs::bias, ParameterIDs::mix })
        EXPECT_TRUE (instance.processor->isStageEnabled (id)) << id;
}

TEST (PanelCompactSwitch, TheWindowChangesAtFullCoverAndTheDefaultPresetRemembers)
{
    Instance instance;
    instance.setExtra (ParameterIDs::widthKey, 1200);
    auto& editor = instance.open();
    useDisplays (editor, { 0, 0, 1920, 1040 });
    editor.applyWindowSize();
    ASSERT_EQ (editor.getHeight(), 512);

    auto& panel = instance.panel();
    auto& fade = panel.coverFade;
    clickCompactToggle (panel);

    // Behind the fade the window keeps its size until the cover is full.
    EXPECT_EQ (fade.getParentComponent(), &editor);
    EXPECT_EQ (fade.getBounds(), juce::Rectangle<int> (0, 0, 1200, 3 * 512));
    EXPECT_EQ (editor.getHeight(), 512);
    for (int i = 0; i < 10; ++i) fade.timerCallback (0);
    EXPECT_EQ (editor.getHeight(), 512);
    fade.timerCallback (1);
    EXPECT_EQ (editor.getWidth(), 1200);
    EXPECT_EQ (editor.getHeight(), 350);
    EXPECT_TRUE (instance.processor->hostNotifyRequest.load());
    for (int i = 0; i < 10; ++i) fade.timerCallback (2);

    EXPECT_EQ (instance.extraText (ParameterIDs::compactViewKey), "2");
    EXPECT_EQ (instance.extraText (ParameterIDs::widthKey), "1200");

    auto root = PresetFile::read (PresetFile::defaultPresetIn (juce::File (instance.processor->presetFolder)));
    ASSERT_NE (root, nullptr);
    const auto entry = [&root] (const juce::String& key)
    {
        for (auto* child : root->getChildIterator())
            if (child->getStringAttribute ("id") == key)
                return child->getStringAttribute ("value");

        return juce::String ("absent");
    };
    EXPECT_EQ (entry (ParameterIDs::compactViewKey), "2");
    EXPECT_EQ (entry (ParameterIDs::widthKey), "1200");

    clickCompactToggle (panel);
    runFade (fade);
    EXPECT_EQ (editor.getHeight(), 512);
    EXPECT_EQ (entry (ParameterIDs::compactViewKey), "2");   // the file read before the switch back
}

TEST (PanelCompactSwitch, ASecondClickDuringTheFadeEndsInTheFinalLayout)
{
    Instance instance;
    auto& editor = instance.open();
    auto& panel = instance.panel();
    auto& fade = panel.coverFade;

    clickCompactToggle (panel);
    for (int i = 0; i < 4; ++i) fade.timerCallback (0);
    clickCompactToggle (panel);
    runFade (fade);

    EXPECT_FALSE (panel.compactToggle.getToggleState());
    EXPECT_EQ (editor.getHeight(), 411);
    EXPECT_EQ (fade.alpha, 0.0f);
}

// A loud signal, enough for the key limiter to reduce whatever Dynamics is set to.
static void driveLoud (PluginProcessor& p)
{
    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 40; ++block)
    {
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 3.0f * std::sin (0.05f * (float) (block * 512 + i)));

        p.processBlock (buffer, midi);
    }
}

TEST (PanelLamps, ALampIsRepaintedOnlyWhenWhatItShowsChanges)
{
    Instance instance;
    auto& p = *instance.processor;
    p.prepareToPlay (48000.0, 512);
    instance.open();
    auto& panel = instance.panel();
    setPlain (p, ParameterIDs::dynamics, 50.0f);
    setPlain (p, ParameterIDs::limiterMode, 1.0f);

    const auto area = [&panel] (size_t lamp) { return panel.ledRects[lamp].getSmallestIntegerContainer(); };

    // The areas the lamps' timer asks to repaint in one tick (the counter stands in for the panel's
    // painting while it counts).
    const auto tickRepaints = [&panel]
    {
        auto& counter = MeterTest::RepaintCounter::attachTo (panel);
        panel.timerCallback (W37GUI::lampsTimer);
        const auto areas = counter.areas;
        panel.setCachedComponentImage (nullptr);
        return areas;
    };

    const auto paintArea = [&panel] (juce::Rectangle<int> clip)
    {
        juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        juce::Graphics g (image);
        g.reduceClipRegion (clip);
        panel.paintEntireComponent (g, true);
    };

    snapshot (panel);
    EXPECT_TRUE (tickRepaints().isEmpty()) << "both lamps drawn as they are";
    EXPECT_TRUE (tickRepaints().isEmpty());

    // The final stage switched to the clipper (without the slider's own repaint): only its lamp.
    panel.finalModeSlider.setValue (2.0, juce::dontSendNotification);
    auto repaints = tickRepaints();
    EXPECT_TRUE (repaints.containsRectangle (area (1)));
    EXPECT_FALSE (repaints.intersectsRectangle (area (0)));
    EXPECT_FALSE (tickRepaints().isEmpty()) << "asked again until a paint has drawn it";
    paintArea (area (1));
    EXPECT_TRUE (tickRepaints().isEmpty());

    // Reduction lights the gain lamp: only it.
    driveLoud (p);
    ASSERT_GT (p.subProcessor1.keyLimiter.getReductionDb(), 0.0);
    repaints = tickRepaints();
    EXPECT_TRUE (repaints.containsRectangle (area (0)));
    EXPECT_FALSE (repaints.intersectsRectangle (area (1)));
    paintArea (area (0));
    EXPECT_TRUE (tickRepaints().isEmpty());

    // A paint over part of a lamp that draws what it already shows changes nothing.
    paintArea (area (1).withTrimmedTop (area (1).getHeight() / 2));
    EXPECT_TRUE (tickRepaints().isEmpty());

    // One over part of it that draws another look leaves a mix, so the next tick repaints all of it,
    // even when the paint's clip spans the lamp's whole bounds with a gap inside.
    panel.finalModeSlider.setValue (1.0, juce::dontSendNotification);
    const auto lamp = area (1);
    juce::RectangleList<int> withGap (lamp.withHeight (lamp.getHeight() / 3));
    withGap.add (lamp.withTrimmedTop (2 * lamp.getHeight() / 3));
    {
        juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        juce::Graphics g (image);
        g.reduceClipRegion (withGap);
        ASSERT_EQ (g.getClipBounds(), lamp);
        panel.paintEntireComponent (g, true);
    }
    EXPECT_TRUE (tickRepaints().containsRectangle (area (1)));
    paintArea (area (1));
    EXPECT_TRUE (tickRepaints().isEmpty());
}

TEST (PanelLamps, TheGainLampLightsWithReductionOnlyWhileDynamicsIsUp)
{
    Instance instance;
    auto& p = *instance.processor;
    p.prepareToPlay (48000.0, 512);
    instance.open();
    auto& panel = instance.panel();

    const auto lampPixel = [&panel]
    {
        const auto image = snapshot (panel);
        const auto centre = panel.ledRects[0].getCentre().toInt();
        return image.getPixelAt (centre.x, centre.y);
    };

    // The key limiter acts only while Dynamics is up; switched to 0 it stops, its reduction reading stays.
    setPlain (p, ParameterIDs::dynamics, 50.0f);
    driveLoud (p);
    ASSERT_GT (p.subProcessor1.keyLimiter.getReductionDb(), 0.0);
    const auto lit = lampPixel();

    setPlain (p, ParameterIDs::dynamics, 0.0f);
    driveLoud (p);
    ASSERT_GT (p.subProcessor1.keyLimiter.getReductionDb(), 0.0);
    const auto dark = lampPixel();

    EXPECT_NE (dark.getARGB(), lit.getARGB());
    EXPECT_GT (lit.getPerceivedBrightness(), dark.getPerceivedBrightness());
}

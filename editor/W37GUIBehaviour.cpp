// The main panel at run time: its timers, handlers, themes, compact view and lamps.

#include "editor/W37GUI.h"

#include "controls/FilmStrip.h"
#include "editor/PanelControls.h"
#include "engine/Constants.h"
#include "engine/NumberText.h"
#include "engine/PluginProcessor.h"
#include "resources/ImageRegistry.h"

#include <cmath>
#include <utility>

//==============================================================================
void W37GUI::timerCallback (int timerID)
{
    if (timerID == hostAndStepsTimer)
    {
        // A change the host cannot see as a parameter (theme, layout, size, meter mode, save-as): a click
        // of the hidden toggle sends it a whole "InfoDump" gesture, so it marks the project as changed.
        if (processor.hostNotifyRequest.exchange (false))
            infoDumpToggle.triggerClick();

        syncSteppedPair (stepSwitchButton, releaseSlider, releaseLAF, releaseStepSlider, StepTables::releaseStepLabels);
        syncSteppedPair (stepSwitchButton, attackSlider, attackLAF, attackStepSlider, StepTables::attackStepLabels);
        syncSteppedPair (linkStepSwitchButton, linkSlider, linkLAF, linkStepSlider, StepTables::linkStepLabels);

        const std::pair<juce::Component*, juce::Component*> stages[] = {
            { &scHpfSlider, &scHpfFeelButton }, { &overDriveSlider, &overDriveSlider }, { &linkSlider, &linkStepSlider },
            { &txInSlider, &outSlider }, { &dynamicsSlider, &dynamicsSlider }, { &biasSlider, &biasSlider },
            { &mixSlider, &mixSlider } };

        for (const auto& [a, b] : stages)
            suspendStage (*a, *b);

        for (const auto& [a, b] : stages)
            resumeStage (*a, *b);
    }
    else if (timerID == lampsTimer)
    {
        // The oversampling type stays in place (and clickable) while oversampling is off, just unseen.
        if (osButton.getToggleState() && osTypeSlider.getAlpha() < 0.5f)
        {
            osTypeSlider.setAlpha (1.0f);
            osTypeSlider.repaint();
        }
        else if (! osButton.getToggleState() && osTypeSlider.getAlpha() > 0.5f)
        {
            osTypeSlider.setAlpha (0.0f);
            osTypeSlider.repaint();
        }

        const bool stereo = mainInputIsStereo();

        if (! stereo && linkSlider.getAlpha() > 0.5f)
        {
            for (auto* c : { (juce::Component*) &linkSlider, (juce::Component*) &linkStepSlider, (juce::Component*) &linkStepSwitchButton })
                c->setAlpha (0.0f);

            repaint();
        }
        else if (stereo && linkSlider.getAlpha() < 0.5f)
        {
            for (auto* c : { (juce::Component*) &linkSlider, (juce::Component*) &linkStepSlider, (juce::Component*) &linkStepSwitchButton })
                c->setAlpha (1.0f);

            repaint();
        }

        const auto look = lampLook();

        for (size_t lamp = 0; lamp < ledRects.size(); ++lamp)
        {
            if (! drawnLamps[lamp].has_value() || ! look.sameAs (*drawnLamps[lamp], lamp))
            {
                repaint (ledRects[lamp].getSmallestIntegerContainer());
                wholeLampRepaintPending[lamp] = true;
            }
        }
    }
}

void W37GUI::syncSteppedPair (juce::Button& stepSwitch, MSlider& continuous, LAFs::SliderLAF& continuousLAF,
                              MSlider& stepped, const juce::Array<float>& steps)
{
    if (stepSwitch.getToggleState() && ! stepped.isVisible())
    {
        continuousLAF.flashOnChange = true;
        stepped.setValue (nearestTableValue (steps, clampedTruncation ((float) continuous.getValue()), true),
                          juce::sendNotificationAsync);
        continuous.updateText();
        continuous.repaint();
        stepped.setVisible (true);
        sliderValueChanged (&stepped);
        repaint();
    }
    else if (! stepSwitch.getToggleState() && stepped.isVisible())
    {
        continuousLAF.flashOnChange = false;
        stepped.setVisible (false);
        repaint();
    }
}

//==============================================================================
// Stage audition: Ctrl and Alt held with the pointer over a stage's control switch that stage off
// until either key is released.
void W37GUI::suspendStage (juce::Component& a, juce::Component& b)
{
    const auto mods = currentModifiers();

    if (! (mods.isCtrlDown() && mods.isAltDown()))
        return;

    if (! (isPointerOver (a) || isPointerOver (b)))
        return;

    if (! (processor.isStageEnabled (a.getName()) || processor.isStageEnabled (b.getName())))
        return;

    processor.setStageEnabled (a.getName(), 0);
    processor.setStageEnabled (b.getName(), 0);

    for (auto* c : { &a, &b })
    {
        c->setAlpha (0.5f);
        c->setEnabled (false);
        c->repaint();
    }
}

void W37GUI::resumeStage (juce::Component& a, juce::Component& b)
{
    // The audition lasts while both keys are held: letting go of either one ends it.
    const auto mods = currentModifiers();

    if (mods.isCtrlDown() && mods.isAltDown())
        return;

    if (processor.isStageEnabled (a.getName()) && processor.isStageEnabled (b.getName()))
        return;

    processor.setStageEnabled (a.getName(), 1);
    processor.setStageEnabled (b.getName(), 1);

    for (auto* c : { &a, &b })
    {
        c->setAlpha (1.0f);
        c->setEnabled (true);
        c->repaint();
    }
}

//==============================================================================
void W37GUI::sliderValueChanged (juce::Slider* slider)
{
    const auto followStep = [this] (juce::Button& stepSwitch, MSlider& continuous, LAFs::SliderLAF& continuousLAF,
                                    juce::Slider& stepped, const juce::Array<float>& steps)
    {
        if (! stepSwitch.getToggleState())
            return;

        setBoundValue (continuous, steps[clampedTableIndex ((float) stepped.getValue(), steps.size())]);
        continuousLAF.flashOnChange = stepSwitch.getToggleState();
    };

    if (slider == &releaseStepSlider)
        followStep (stepSwitchButton, releaseSlider, releaseLAF, releaseStepSlider, StepTables::releaseStepLabels);
    else if (slider == &attackStepSlider)
        followStep (stepSwitchButton, attackSlider, attackLAF, attackStepSlider, StepTables::attackStepLabels);
    else if (slider == &linkStepSlider)
        followStep (linkStepSwitchButton, linkSlider, linkLAF, linkStepSlider, StepTables::linkStepLabels);
    else if (slider == &finalModeSlider)
    {
        const auto mode = finalModeSlider.getValue();
        const bool limiter = mode == 1.0, clipper = mode == 2.0;

        limiterThresholdSlider.setVisible (limiter || clipper);
        limiterMeter.setVisible (limiter || clipper);
        limiterReleaseSlider.setVisible (limiter);
        clipKneeSlider.setVisible (clipper);

        repaint();
        limiterMeter.repaint();
    }
}

void W37GUI::buttonClicked (juce::Button* button)
{
    if (button == &compareButton)
    {
        const bool on = compareButton.getToggleState();
        copyLAF.setAlternateFrames (on);

        // Each toggle parks the settings being left in one slot and brings back the other.
        processor.compareSlot = on ? 1 : 0;
        auto& park = on ? processor.compareStateB : processor.compareStateA;
        const auto& restore = on ? processor.compareStateA : processor.compareStateB;

        processor.getStateInformation (park);
        const juce::MemoryBlock restored (restore);
        processor.setStateInformation (restored.getData(), (int) restored.getSize());

        syncViewFromState();
        repaint (copyButton.getBounds());
        copyButton.repaint();
    }
    else if (button == &copyButton)
    {
        processor.getStateInformation (compareButton.getToggleState() ? processor.compareStateB : processor.compareStateA);
    }
    else if (button == &sizeStoreButton)
    {
        storeSizeAndNotifyHost();
        processor.presetModified.store (true);
    }
    else if (button == &compactToggle)
    {
        applyTheme();
    }
    else if (button == &themeToggle)
    {
        processor.setExtraValue (themeToggle.getToggleState() ? 2 : 1, ParameterIDs::themeButtonKey, extraType);
        buttonClicked (&compactToggle);
        processor.hostNotifyRequest.store (true);
        repaint();
    }

    if (const int i = ratioValueButtons.indexOf (static_cast<juce::ToggleButton*> (button)); i >= 0)
        setBoundValue (ratioSlider, StepTables::ratioButtonValues[i]);

    if (const int i = kneeValueButtons.indexOf (static_cast<juce::ToggleButton*> (button)); i >= 0)
        setBoundValue (kneeSlider, StepTables::kneeButtonValues[i]);
}

void W37GUI::setBoundValue (juce::Slider& slider, double value, bool gestureOpen)
{
    auto* parameter = processor.parameterTree.getParameter (slider.getName());

    if (parameter == nullptr)
    {
        slider.setValue (value, juce::sendNotificationAsync);
        return;
    }

    if (gestureOpen)
    {
        slider.setValue (value, juce::sendNotificationSync);
        return;
    }

    // A value the slider already has (to the parameter's single precision) makes no edit, and no
    // empty gesture either.
    const auto span = slider.getMaximum() - slider.getMinimum();

    if (std::abs (value - slider.getValue()) <= 1.0e-6 * span)
        return;

    parameter->beginChangeGesture();
    slider.setValue (value, juce::sendNotificationSync);
    parameter->endChangeGesture();
}

// After a compare the view switches stored in the state follow it, as after a preset load: the
// raw-input toggle, the meter mode and the theme toggle.
void W37GUI::syncViewFromState()
{
    const int raw = NumberText::toInt (processor.getExtraValue (ParameterIDs::rawInputKey, extraType));
    ioMeter.rawInputToggle.setToggleState (raw != 0 && raw != 1, juce::sendNotification);
    ioMeter.modeSwitch.setValue (IOMeter::modeFromStoredEntry (processor.getExtraValue (ParameterIDs::ioMeterModeKey, extraType)),
                                 juce::dontSendNotification);
    ioMeter.mode = (int) ioMeter.modeSwitch.getValue();

    const int theme = NumberText::toInt (processor.getExtraValue (ParameterIDs::themeButtonKey, extraType));
    themeToggle.setToggleState (theme != 1, juce::dontSendNotification);   // never set (0) counts as on
    applyTheme();
}

//==============================================================================
// The stepped sliders lie over their continuous knobs; the pointer events they take are passed on to
// the knob's look-and-feel, so its value label still fades in and out.
LAFs::SliderLAF* W37GUI::continuousLAFFor (const juce::Component* steppedSlider)
{
    if (steppedSlider == &releaseStepSlider) return &releaseLAF;
    if (steppedSlider == &attackStepSlider)  return &attackLAF;
    if (steppedSlider == &linkStepSlider)    return &linkLAF;
    return nullptr;
}

void W37GUI::mouseMove (const juce::MouseEvent& e)  { if (auto* laf = continuousLAFFor (e.eventComponent)) forwardMouseEvent (*laf, MouseKind::move); }
void W37GUI::mouseEnter (const juce::MouseEvent& e) { if (auto* laf = continuousLAFFor (e.eventComponent)) forwardMouseEvent (*laf, MouseKind::enter); }
void W37GUI::mouseExit (const juce::MouseEvent& e)  { if (auto* laf = continuousLAFFor (e.eventComponent)) forwardMouseEvent (*laf, MouseKind::exit); }
void W37GUI::mouseDown (const juce::MouseEvent& e)  { if (auto* laf = continuousLAFFor (e.eventComponent)) forwardMouseEvent (*laf, MouseKind::down); }
void W37GUI::mouseUp (const juce::MouseEvent& e)    { if (auto* laf = continuousLAFFor (e.eventComponent)) forwardMouseEvent (*laf, MouseKind::up); }

void W37GUI::forwardMouseEvent (juce::Component& target, MouseKind kind)
{
    const juce::Point<float> centre ((float) (int) ((float) target.getWidth() * 0.5f),
                                     (float) (int) ((float) target.getHeight() * 0.5f));
    const auto now = juce::Time::getCurrentTime();

    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), centre, currentModifiers(),
                                  1.0f, 1.0f, 1.0f, 1.0f, 1.0f, &target, &target, now, centre, now, 0, false);

    switch (kind)
    {
        case MouseKind::move:  target.mouseMove (event); break;
        case MouseKind::enter: target.mouseEnter (event); break;
        case MouseKind::exit:  target.mouseExit (event); break;
        case MouseKind::down:  target.mouseDown (event); break;
        case MouseKind::up:    target.mouseUp (event); break;
    }
}

//==============================================================================
bool W37GUI::mainInputIsStereo() const
{
    const auto* bus = processor.getBus (true, 0);
    return bus != nullptr && bus->getNumberOfChannels() >= 2;
}

void W37GUI::applyTheme()
{
    // 1 Dark, 2 Bright; never set (0), 3 Preset or anything else: the panel's theme toggle decides.
    // (In double: the stored number may be the int limit.)
    const double option = (double) NumberText::toInt (processor.getExtraValue (ParameterIDs::globalThemeKey, extraType)) - 1.0;
    processor.themeIsBright = (option == 0.0 || option == 1.0) ? (int) option : (themeToggle.getToggleState() ? 1 : 0);
    const bool bright = processor.themeIsBright == 1;

    const bool compact = compactToggle.getToggleState();
    using PanelImage = ImageRegistry::PanelImage;
    monoOverlay.load (ImageRegistry::panelImage (PanelImage::monoOverlay, bright), 1);
    modeLedStrip = FilmStrip::decodeShared (ImageRegistry::panelImage (PanelImage::modeLamp, bright));
    gainLedStrip = FilmStrip::decodeShared (ImageRegistry::panelImage (PanelImage::gainLamp, bright));
    background = FilmStrip::decodeShared (ImageRegistry::panelImage (compact ? PanelImage::compactBackground
                                                                       : PanelImage::fullBackground, bright));

    extraAnimation.setVisible (! bright);
    processor.editorHeight = PanelLayout::editorHeight (compact);

    const auto cut = [] (const juce::Image& strip, int count, int i)
    {
        const int h = strip.getHeight();
        return strip.isValid() ? strip.getClippedImage ({ 0, (int) ((float) i * (float) h / (float) count), strip.getWidth(),
                                                          (int) ((float) h / (float) count) })
                               : juce::Image();
    };

    for (int i = 0; i < 3; ++i)
        modeLedFrames[(size_t) i] = cut (modeLedStrip, 3, i);

    for (int i = 0; i < 2; ++i)
        gainLedFrames[(size_t) i] = cut (gainLedStrip, 2, i);

    const bool toggleShown = option == -1.0 || option == 2.0;

    if (themeToggle.isVisible() != toggleShown)
        themeToggle.setVisible (toggleShown);

    auto& list = presetBar.listLaf;
    list.fillColour = juce::Colour (bright ? 0xffc9c9c9 : 0xff797979);
    list.highlightTextColour = juce::Colour (bright ? 0xffffffff : 0xffc9c9c9);

    const int theme = processor.themeIsBright;

    const auto reload = [theme] (auto& laf) { laf.setTheme (theme); };
    reload (stepSwitchLAF);
    reload (thresholdLAF);
    reload (scLAF);
    reload (psiLAF);
    reload (lookAheadLAF);
    reload (dynamicsLAF);
    reload (attackLAF);
    reload (attackStepLAF);
    reload (kneeLAF);
    reload (releaseLAF);
    reload (releaseStepLAF);
    reload (ratioLAF);
    reload (ratioFeelLAF);
    reload (mixLAF);
    reload (scHpfLAF);
    reload (scHpfFeelLAF);
    reload (txInLAF);
    reload (outLAF);
    reload (biasLAF);
    reload (makeupLAF);
    reload (overDriveLAF);
    reload (linkLAF);
    reload (soulLAF);
    reload (sizeStoreLAF);
    reload (limiterThresholdLAF);
    reload (limiterReleaseLAF);
    reload (clipKneeLAF);
    reload (finalModeLAF);
    reload (compactToggleLAF);
    reload (ioMeter.modeSwitchLAF);
    reload (ioMeter.rawInputLAF);

    ioMeter.theme = theme;
    ioMeter.loadImages();
    compressorMeter.theme = theme;
    compressorMeter.loadImages();
    limiterMeter.theme = theme;
    limiterMeter.loadImages();

    // The compact view has its own knob pictures for four controls, and a plain hit rectangle on Sc/HPF.
    scHpfLAF.loadImages (compact ? 38 : 30);
    txInLAF.loadImages (compact ? 35 : 21);
    makeupLAF.loadImages (compact ? 36 : 25);
    mixLAF.loadImages (compact ? 39 : 26);
    applyHitShape (scHpfSlider, compact ? PanelControls::scHpfCompact : PanelControls::scHpfFull);

    if (scHpfSlider.getWidth() > 0)
        scHpfSlider.setMouseDragSensitivity (juce::jmax (1, (int) ((float) scHpfSlider.getWidth() * PanelControls::scHpfDragFactor)));

    applyCompactVisibility (compact);
    repaint();
}

void W37GUI::applyCompactVisibility (bool compact)
{
    const bool visible = ! compact;
    const bool stereo = mainInputIsStereo();

    for (auto* c : { (juce::Component*) &linkSlider, (juce::Component*) &linkStepSlider, (juce::Component*) &linkStepSwitchButton })
        c->setVisible (visible && stereo);

    for (auto* c : { (juce::Component*) &stepSwitchButton, (juce::Component*) &ratioFeelButton, (juce::Component*) &scHpfFeelButton,
                     (juce::Component*) &overDriveSlider, (juce::Component*) &outSlider, (juce::Component*) &dynamicsSlider })
        c->setVisible (visible);

    repaint();
}

void W37GUI::storeSizeAndNotifyHost()
{
    processor.setExtraValue (getWidth(), ParameterIDs::widthKey, extraType);
    processor.setExtraValue (getHeight(), ParameterIDs::heightKey, extraType);
    processor.hostNotifyRequest.store (true);
}

//==============================================================================
W37GUI::LampLook W37GUI::lampLook() const
{
    const auto overDriveOn = overDriveSlider.getValue() > 0.0;
    const double r1 = processor.subProcessor1.keyLimiter.getReductionDb();
    const double r2 = overDriveOn ? processor.subProcessor2.keyLimiter.getReductionDb() : 0.0;
    const float gr = (float) std::abs (r1 + r2);
    const auto mode = finalModeSlider.getValue();

    LampLook look;
    look.gainLampShown = ! compactToggle.getToggleState();
    look.gainLit = gr > 0.0f && dynamicsSlider.getValue() > 0.0;
    look.gainBrightness = std::pow (juce::jlimit (0.0f, 5.0f, gr) / 5.0f, 0.1f);
    look.modeFrame = mode == 1.0 ? 1 : mode == 2.0 ? 2 : 0;
    return look;
}

void W37GUI::paint (juce::Graphics& g)
{
    const auto look = lampLook();
    const bool compact = compactToggle.getToggleState();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto s = (float) processor.editorHeight;
    const auto scaled = [w, h, s] (const PanelLayout::Rect& r)
    {
        return juce::Rectangle<float> (r.x * 0.5f * w / PanelLayout::referenceWidth, r.y * 0.5f * h / s,
                                       r.w * 0.5f * w / PanelLayout::referenceWidth, r.h * 0.5f * h / s);
    };

    ledRects[0] = scaled (PanelLayout::gainLamp);

    if (look.gainLampShown)
    {
        g.drawImage (gainLedFrames[0], ledRects[0], juce::RectanglePlacement::stretchToFit);
        g.setOpacity (look.gainBrightness);

        if (look.gainLit)
            g.drawImage (gainLedFrames[1], ledRects[0], juce::RectanglePlacement::stretchToFit);

        g.setOpacity (1.0f);
    }

    ledRects[1] = scaled (compact ? PanelLayout::modeLampCompact : PanelLayout::modeLampFull);
    g.drawImage (modeLedFrames[0], ledRects[1], juce::RectanglePlacement::stretchToFit);

    if (look.modeFrame != 0)
        g.drawImage (modeLedFrames[(size_t) look.modeFrame], ledRects[1], juce::RectanglePlacement::stretchToFit);

    // What each lamp now shows. A whole lamp's repaint comes as one paint (the window paints its
    // region at once), so that paint draws all of it; the clip's bounds would not tell, as the clip
    // may be a list of rectangles with gaps.
    for (size_t lamp = 0; lamp < ledRects.size(); ++lamp)
    {
        if (! g.clipRegionIntersects (ledRects[lamp].getSmallestIntegerContainer()))
            continue;

        if (std::exchange (wholeLampRepaintPending[lamp], false))
            drawnLamps[lamp] = look;
        else if (drawnLamps[lamp].has_value() && ! look.sameAs (*drawnLamps[lamp], lamp))
            drawnLamps[lamp].reset();
    }

    if (! mainInputIsStereo() && ! compact)
        g.drawImage (monoOverlay.image(), getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

// The main panel's construction, its bindings and meter sources, and its layout.

#include "editor/W37GUI.h"

#include "editor/PanelControls.h"
#include "engine/Constants.h"
#include "engine/NumberText.h"
#include "engine/PluginProcessor.h"

#include <cmath>

using Item = PanelLayout::Item;

//==============================================================================
W37GUI::W37GUI (PluginProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      bypassButton (ParameterIDs::bypass),
      phaseFlipButton (ParameterIDs::phaseFlip),
      osButton (ParameterIDs::osSwitch),
      osTypeSlider (ParameterIDs::osType),
      overDriveSlider (ParameterIDs::overDrive),
      scHpfFeelButton (ParameterIDs::scHpfFeel),
      ratioFeelButton (ParameterIDs::ratioFeel),
      presetBar (p),
      attackStepSlider ("pAttackStpSldr"),
      attackSlider (ParameterIDs::attack),
      releaseStepSlider ("pReleaseStpSldr"),
      releaseSlider (ParameterIDs::release),
      thresholdSlider (ParameterIDs::threshold),
      ratioSlider (ParameterIDs::ratio),
      kneeSlider (ParameterIDs::knee),
      dynamicsSlider (ParameterIDs::dynamics),
      txInSlider (ParameterIDs::inputTrim),
      outSlider (ParameterIDs::outputTrim),
      biasSlider (ParameterIDs::bias),
      mixSlider (ParameterIDs::mix),
      makeupSlider (ParameterIDs::makeup),
      scHpfSlider (ParameterIDs::scHpf),
      psiSlider (ParameterIDs::psi),
      linkSlider (ParameterIDs::link),
      linkStepSlider ("pLinkStepSldr"),
      ioMeter (p,
               [this] { return peakSource (false); },
               [this] { return levelSource (0); },
               [this] { return peakSource (true); },
               [this] { return levelSource (1); },
               [this] { return reductionSource (false); },
               [this] { return reductionSource (true); }),
      soulButton (ParameterIDs::soul),
      lookAheadButton (ParameterIDs::lookAhead),
      scButton (ParameterIDs::scSwitch),
      stepSwitchButton (ParameterIDs::releaseAttackStep),
      linkStepSwitchButton (ParameterIDs::linkStep),
      limiterMeter (0, [this] { return processor.getLimiterReductionDb(); }, 99, false, 0.9f),
      compressorMeter (1, [this] { return compressorReductionSource(); }, 141, true, 0.5f),
      finalModeSlider (ParameterIDs::limiterMode),
      limiterThresholdSlider (ParameterIDs::limiterThreshold),
      limiterReleaseSlider (ParameterIDs::limiterRelease),
      clipKneeSlider (ParameterIDs::clipKnee),
      hissButton (ParameterIDs::hiss),
      hammerSlider (ParameterIDs::hammer),
      subButton (ParameterIDs::sub),
      txInMover (txInSlider, makeupSlider),
      biasMover (biasSlider, makeupSlider),
      extraAnimation ([] { return 0.0f; })
{
    isPointerOver = [] (const juce::Component& c) { return c.isMouseOverOrDragging (false); };

    for (auto* laf : { &osTypeLAF, &finalModeLAF, &hammerLAF })
        laf->applyStep = [this] (juce::Slider& s, double value, bool gestureOpen) { setBoundValue (s, value, gestureOpen); };

    for (auto* mover : { &txInMover, &biasMover })
        mover->moveTarget = [this] (juce::Slider& s, double value) { setBoundValue (s, value); };
    currentModifiers = [] { return juce::ModifierKeys::getCurrentModifiersRealtime(); };

    createAttachments();

    addAndMakeVisible (extraAnimation);

    // Two-state switches are stored as state + 1, so 0 means never set: the theme toggle then starts on,
    // the compact toggle off.
    const int themeEntry = NumberText::toInt (processor.getExtraValue (ParameterIDs::themeButtonKey, extraType));
    themeToggle.setToggleState (themeEntry != 1, juce::dontSendNotification);
    attachButton (themeToggle, themeToggleLAF, false);

    const int compactEntry = NumberText::toInt (processor.getExtraValue (ParameterIDs::compactViewKey, extraType));
    compactToggle.setToggleState (compactEntry != 0 && compactEntry != 1, juce::dontSendNotification);
    attachButton (compactToggle, compactToggleLAF, true);

    addAndMakeVisible (compressorMeter);
    compressorMeter.rangeDb = 50.0f;

    attachButton (bypassButton, bypassLAF, false);
    attachButton (phaseFlipButton, phaseFlipLAF, false);
    attachButton (osButton, osLAF, false);
    attachSlider (osTypeSlider, osTypeLAF, false);
    addAndMakeVisible (presetBar);
    attachButton (compareButton, compareLAF, false);
    attachButton (copyButton, copyLAF, false);
    compareButton.setToggleState (processor.compareSlot != 0, juce::dontSendNotification);
    copyLAF.setAlternateFrames (compareButton.getToggleState());

    attachButton (stepSwitchButton, stepSwitchLAF, false);
    attachButton (scButton, scLAF, false);
    attachSlider (psiSlider, psiLAF, false);
    attachButton (lookAheadButton, lookAheadLAF, false);
    attachSlider (dynamicsSlider, dynamicsLAF, false);

    attachSteppedPair (attackSlider, attackLAF, attackStepSlider, attackStepLAF, 15.0, 1.2,
                       StepTables::attackStepLabels, stepSwitchButton.getToggleState());

    kneeLAF.disableTextBox();
    attachSlider (kneeSlider, kneeLAF, false);
    createValueButtons (kneeValueButtons, "knee", StepTables::kneeButtonValues);

    attachSteppedPair (releaseSlider, releaseLAF, releaseStepSlider, releaseStepLAF, 21.0, 1.0,
                       StepTables::releaseStepLabels, stepSwitchButton.getToggleState());

    attachSlider (thresholdSlider, thresholdLAF, false);
    ratioLAF.disableTextBox();
    attachSlider (ratioSlider, ratioLAF, false);
    attachButton (ratioFeelButton, ratioFeelLAF, false);
    createValueButtons (ratioValueButtons, "ratio", StepTables::ratioButtonValues);

    attachSlider (mixSlider, mixLAF, false);
    attachSlider (scHpfSlider, scHpfLAF, false);
    attachButton (scHpfFeelButton, scHpfFeelLAF, false);
    attachSlider (txInSlider, txInLAF, false);
    attachSlider (outSlider, outLAF, false);
    outLAF.customGeometry = true;
    attachSlider (biasSlider, biasLAF, false);
    attachSlider (makeupSlider, makeupLAF, false);
    attachSlider (overDriveSlider, overDriveLAF, false);

    attachSteppedPair (linkSlider, linkLAF, linkStepSlider, linkStepLAF, 5.0, 1.0,
                       StepTables::linkStepLabels, linkStepSwitchButton.getToggleState());

    attachButton (linkStepSwitchButton, linkStepSwitchLAF, false);
    attachButton (soulButton, soulLAF, false);
    addMouseListener (this, true);
    attachButton (sizeStoreButton, sizeStoreLAF, false);

    startTimer (hostAndStepsTimer, 100);
    startTimer (lampsTimer, 30);
    timerCallback (lampsTimer);
    timerCallback (hostAndStepsTimer);

    addAndMakeVisible (ioMeter);
    addAndMakeVisible (limiterMeter);
    attachSlider (limiterThresholdSlider, limiterThresholdLAF, false);
    limiterThresholdLAF.inverted = true;
    attachSlider (limiterReleaseSlider, limiterReleaseLAF, false);
    attachSlider (clipKneeSlider, clipKneeLAF, false);
    attachSlider (finalModeSlider, finalModeLAF, true);
    attachButton (hissButton, hissLAF, false);
    attachSlider (hammerSlider, hammerLAF, false);
    attachButton (subButton, subLAF, false);

    applyTheme();
}

W37GUI::~W37GUI()
{
    // An auditioned stage must not stay off once nobody can release it.
    for (auto* control : { (juce::Component*) &scHpfSlider, (juce::Component*) &scHpfFeelButton, (juce::Component*) &overDriveSlider,
                           (juce::Component*) &linkSlider, (juce::Component*) &linkStepSlider, (juce::Component*) &txInSlider,
                           (juce::Component*) &outSlider, (juce::Component*) &dynamicsSlider, (juce::Component*) &biasSlider,
                           (juce::Component*) &mixSlider })
        if (! processor.isStageEnabled (control->getName()))
            processor.setStageEnabled (control->getName(), 1);

    stopTimer (hostAndStepsTimer);
    stopTimer (lampsTimer);

    while (! attachments.empty())
        attachments.pop_back();
}

//==============================================================================
void W37GUI::createAttachments()
{
    namespace ID = ParameterIDs;

    struct Binding { const juce::String& id; juce::Button* button; MSlider* slider; };

    const Binding bindings[] = {
        { ID::infoDump, &infoDumpToggle, nullptr },   { ID::bypass, &bypassButton, nullptr },
        { ID::phaseFlip, &phaseFlipButton, nullptr }, { ID::osSwitch, &osButton, nullptr },
        { ID::osType, nullptr, &osTypeSlider },       { ID::scSwitch, &scButton, nullptr },
        { ID::ratioFeel, &ratioFeelButton, nullptr }, { ID::scHpfFeel, &scHpfFeelButton, nullptr },
        { ID::overDrive, nullptr, &overDriveSlider }, { ID::attack, nullptr, &attackSlider },
        { ID::ratio, nullptr, &ratioSlider },         { ID::threshold, nullptr, &thresholdSlider },
        { ID::release, nullptr, &releaseSlider },     { ID::knee, nullptr, &kneeSlider },
        { ID::dynamics, nullptr, &dynamicsSlider },   { ID::inputTrim, nullptr, &txInSlider },
        { ID::outputTrim, nullptr, &outSlider },      { ID::bias, nullptr, &biasSlider },
        { ID::mix, nullptr, &mixSlider },             { ID::makeup, nullptr, &makeupSlider },
        { ID::scHpf, nullptr, &scHpfSlider },         { ID::psi, nullptr, &psiSlider },
        { ID::link, nullptr, &linkSlider },           { ID::soul, &soulButton, nullptr },
        { ID::lookAhead, &lookAheadButton, nullptr }, { ID::limiterMode, nullptr, &finalModeSlider },
        { ID::limiterThreshold, nullptr, &limiterThresholdSlider }, { ID::limiterRelease, nullptr, &limiterReleaseSlider },
        { ID::hiss, &hissButton, nullptr },           { ID::hammer, nullptr, &hammerSlider },
        { ID::releaseAttackStep, &stepSwitchButton, nullptr }, { ID::sub, &subButton, nullptr },
        { ID::clipKnee, nullptr, &clipKneeSlider },   { ID::linkStep, &linkStepSwitchButton, nullptr },
    };

    static_assert (std::size (bindings) == numHostParameters, "every parameter but the AAX gain-reduction meter");

    auto& tree = processor.parameterTree;
    attachments.reserve (std::size (bindings));

    for (const auto& b : bindings)
    {
        if (tree.getParameter (b.id) == nullptr)
            continue;

        Attachment a;

        if (b.button != nullptr)
            a.button = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, b.id, *b.button);
        else
            a.slider = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, b.id, *b.slider);

        attachments.push_back (std::move (a));
    }
}

void W37GUI::attachButton (juce::Button& button, LAFs::ButtonLAF& laf, bool notifyNow)
{
    button.setToggleable (true);
    button.setLookAndFeel (&laf);
    addAndMakeVisible (button);
    button.addListener (this);

    if (notifyNow)
        buttonClicked (&button);

    // Only the upper part of the Soul and look-ahead switches answers: they are stacked.
    if (&button == &soulButton || &button == &lookAheadButton)
    {
        auto& b = static_cast<MToggleButton&> (button);
        b.hitX = 0.0f;
        b.hitY = 0.0f;
        b.hitW = 1.0f;
        b.hitH = 0.6f;
    }
}

void W37GUI::applyHitShape (MSlider& slider, const PanelControls::HitShape& s)
{
    slider.setSliderStyle (s.dragStyle);
    slider.hitShape = s.shape;
    slider.circleCentreX = s.circleCentreX;
    slider.circleCentreY = s.circleCentreY;
    slider.circleRadius = s.circleRadius;
    slider.arcMirrored = s.arcMirrored;
    slider.arcStrokeWidth = s.arcStrokeWidth;
    slider.arcStartX = s.arc.startX;
    slider.arcStartY = s.arc.startY;
    slider.arcControl1X = s.arc.control1X;
    slider.arcControl1Y = s.arc.control1Y;
    slider.arcControl2X = s.arc.control2X;
    slider.arcControl2Y = s.arc.control2Y;
    slider.arcEndX = s.arc.endX;
    slider.arcEndY = s.arc.endY;
    slider.valueBoxX = s.valueBox.x;
    slider.valueBoxY = s.valueBox.y;
    slider.valueBoxW = s.valueBox.w;
    slider.valueBoxH = s.valueBox.h;
    slider.rectX = s.rect.x;
    slider.rectY = s.rect.y;
    slider.rectW = s.rect.w;
    slider.rectH = s.rect.h;
}

void W37GUI::attachSlider (MSlider& slider, LAFs::SliderLAF& laf, bool notifyNow)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);

    for (const auto& shape : PanelControls::hitShapes)
        if (slotOf (shape.item).component == &slider)
            applyHitShape (slider, shape);

    slider.setLookAndFeel (&laf);
    slider.addListener (this);
    addAndMakeVisible (slider);

    if (notifyNow)
        sliderValueChanged (&slider);
}

void W37GUI::attachSteppedPair (MSlider& continuous, LAFs::SliderLAF& continuousLAF, MSlider& stepped,
                                LAFs::SliderLAF& steppedLAF, double maximum, double skew,
                                const juce::Array<float>& steps, bool flash)
{
    continuousLAF.flashOnChange = flash;
    attachSlider (continuous, continuousLAF, false);

    if (&continuous == &linkSlider)
    {
        const auto& box = PanelControls::linkValueBox;
        linkSlider.valueBoxX = box.x;
        linkSlider.valueBoxY = box.y;
        linkSlider.valueBoxW = box.w;
        linkSlider.valueBoxH = box.h;
    }

    stepped.setRange (0.0, maximum, 1.0);
    stepped.setSkewFactor (skew, false);
    steppedLAF.disableTextBox();
    attachSlider (stepped, steppedLAF, false);

    const int truncated = clampedTruncation ((float) continuous.getValue());
    stepped.setValue (nearestTableValue (steps, truncated, true), juce::sendNotificationAsync);
    continuous.updateText();
    continuous.repaint();
}

void W37GUI::createValueButtons (juce::OwnedArray<juce::ToggleButton>& buttons, const juce::String& prefix,
                                 const juce::Array<float>& values)
{
    for (auto v : values)
    {
        auto* button = buttons.add (new juce::ToggleButton());
        button->setName (prefix + juce::String (v) + "btn");
        button->setAlpha (0.5f);
        button->setLookAndFeel (&valueButtonLAF);
        button->addListener (this);
        addAndMakeVisible (button);
    }
}

//==============================================================================
// Meter sources: the processor's readers, which read only what the audio thread publishes atomically.
// The peak readers take a fresh reading once, so the input/output meter must be their only caller.
float W37GUI::peakSource (bool output)
{
    const float left = processor.takePeakDb (output, 0);
    const float right = processor.takePeakDb (output, 1);
    return processor.preparedInputChannels == 1 ? left : (left + right) * 0.5f;
}

float W37GUI::levelSource (int bus)
{
    return processor.getLevelDb (bus);
}

float W37GUI::reductionSource (bool right)
{
    if (bypassButton.getToggleState())
        return 0.0f;

    const auto stageReduction = [right] (const SubProcessor& stage)
    {
        return (float) (right ? stage.grRight.getCurrentValue() : stage.grLeft.getCurrentValue());
    };

    float reduction = stageReduction (processor.subProcessor1);

    if (overDriveSlider.getValue() > 0.0)
        reduction += stageReduction (processor.subProcessor2);

    return reduction;
}

float W37GUI::compressorReductionSource()
{
    const auto stageReduction = [] (const SubProcessor& stage)
    {
        const double left = stage.grLeft.getCurrentValue();
        return (float) (stage.channelCount == 2 ? (left + stage.grRight.getCurrentValue()) * 0.5 : left);
    };

    float reduction = stageReduction (processor.subProcessor1);

    if (overDriveSlider.getValue() > 0.0)
        reduction += stageReduction (processor.subProcessor2);

    return reduction;
}

//==============================================================================
W37GUI::Slot W37GUI::slotOf (Item item)
{
    switch (item)
    {
        case Item::animation:        return { &extraAnimation };
        case Item::bypass:           return { &bypassButton, &bypassLAF };
        case Item::phaseFlip:        return { &phaseFlipButton, &phaseFlipLAF };
        case Item::sideChain:        return { &scButton, &scLAF };
        case Item::hammer:           return { &hammerSlider, nullptr, &hammerLAF };
        case Item::hiss:             return { &hissButton, &hissLAF };
        case Item::sub:              return { &subButton, &subLAF };
        case Item::oversampling:     return { &osButton, &osLAF };
        case Item::oversamplingType: return { &osTypeSlider, nullptr, &osTypeLAF };
        case Item::presetBar:        return { &presetBar };
        case Item::compare:          return { &compareButton, &compareLAF };
        case Item::copy:             return { &copyButton, &copyLAF };
        case Item::themeToggle:      return { &themeToggle, &themeToggleLAF };
        case Item::compactToggle:    return { &compactToggle, &compactToggleLAF };
        case Item::threshold:        return { &thresholdSlider, nullptr, &thresholdLAF };
        case Item::psi:              return { &psiSlider, nullptr, &psiLAF };
        case Item::dynamics:         return { &dynamicsSlider, nullptr, &dynamicsLAF };
        case Item::attack:           return { &attackSlider, nullptr, &attackLAF };
        case Item::attackStep:       return { &attackStepSlider, nullptr, &attackStepLAF };
        case Item::knee:             return { &kneeSlider, nullptr, &kneeLAF };
        case Item::ratioFeel:        return { &ratioFeelButton, &ratioFeelLAF };
        case Item::ratio:            return { &ratioSlider, nullptr, &ratioLAF };
        case Item::release:          return { &releaseSlider, nullptr, &releaseLAF };
        case Item::releaseStep:      return { &releaseStepSlider, nullptr, &releaseStepLAF };
        case Item::stepSwitch:       return { &stepSwitchButton, &stepSwitchLAF };
        case Item::scHpfFeel:        return { &scHpfFeelButton, &scHpfFeelLAF };
        case Item::scHpf:            return { &scHpfSlider, nullptr, &scHpfLAF };
        case Item::mix:              return { &mixSlider, nullptr, &mixLAF };
        case Item::makeup:           return { &makeupSlider, nullptr, &makeupLAF };
        case Item::txIn:             return { &txInSlider, nullptr, &txInLAF };
        case Item::out:              return { &outSlider, nullptr, &outLAF };
        case Item::bias:             return { &biasSlider, nullptr, &biasLAF };
        case Item::overDrive:        return { &overDriveSlider, nullptr, &overDriveLAF };
        case Item::link:             return { &linkSlider, nullptr, &linkLAF };
        case Item::linkStep:         return { &linkStepSlider, nullptr, &linkStepLAF };
        case Item::linkStepSwitch:   return { &linkStepSwitchButton, &linkStepSwitchLAF };
        case Item::soul:             return { &soulButton, &soulLAF };
        case Item::lookAhead:        return { &lookAheadButton, &lookAheadLAF };
        case Item::sizeStore:        return { &sizeStoreButton, &sizeStoreLAF };
        case Item::ioMeter:          return { &ioMeter };
        case Item::finalMode:        return { &finalModeSlider, nullptr, &finalModeLAF };
        case Item::limiterThreshold: return { &limiterThresholdSlider, nullptr, &limiterThresholdLAF };
        case Item::limiterRelease:   return { &limiterReleaseSlider, nullptr, &limiterReleaseLAF };
        case Item::clipKnee:         return { &clipKneeSlider, nullptr, &clipKneeLAF };
        case Item::limiterMeter:     return { &limiterMeter };
        case Item::compressorMeter:  return { &compressorMeter };
    }

    return {};
}

//==============================================================================
// A reference rectangle at the panel's size: each product in single precision, divided in double
// precision, truncated toward zero. The reference is twice the editor's 962-wide one.
juce::Rectangle<int> W37GUI::toPanelBounds (const PanelLayout::Rect& r) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const double s = processor.editorHeight;
    const auto across = [w] (float v) { return (int) ((double) (v * 0.5f * w) / (double) PanelLayout::referenceWidth); };
    const auto down = [h, s] (float v) { return (int) ((double) (v * 0.5f * h) / s); };
    return { across (r.x), down (r.y), across (r.w), down (r.h) };
}

void W37GUI::resized()
{
    const bool compact = compactToggle.getToggleState();

    for (const auto& row : PanelLayout::sharedRows)
        placeRow (row, compact);

    for (const auto& row : PanelLayout::viewRows)
        placeRow (row, compact);

    if (compact)
        placeRow (PanelLayout::compactLastRow, compact);
}

void W37GUI::placeRow (const PanelLayout::Row& row, bool compact)
{
    const auto slot = slotOf (row.item);
    const auto rect = PanelLayout::resolve (row, compact);

    switch (row.placer)
    {
        case PanelLayout::Placer::component: placeComponent (rect, *slot.component); break;
        case PanelLayout::Placer::button:    placeButton (rect, static_cast<juce::Button&> (*slot.component), *slot.buttonLAF, row.geometry); break;
        case PanelLayout::Placer::slider:    placeSlider (rect, static_cast<MSlider&> (*slot.component), *slot.sliderLAF, row.geometry); break;
    }

    if (row.then == PanelLayout::Then::kneeValueButtons)
        placeKneeValueButtons();
    else if (row.then == PanelLayout::Then::ratioValueButtons)
        placeRatioValueButtons();
}

void W37GUI::placeComponent (const PanelLayout::Rect& r, juce::Component& component)
{
    component.setBounds (toPanelBounds (r));
}

void W37GUI::placeButton (const PanelLayout::Rect& r, juce::Button& button, LAFs::ButtonLAF& laf,
                          const PanelLayout::Geometry& g)
{
    button.setBounds (toPanelBounds (r));

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto s = (float) processor.editorHeight;
    const auto across = [w] (float v) { return v * 0.5f * w / PanelLayout::referenceWidth; };
    const auto down = [h, s] (float v) { return v * 0.5f * h / s; };

    laf.setGeometry ((float) button.getWidth(), (float) button.getHeight(),
                     across (g.imageWidth), down (g.imageHeight), across (g.centreX), down (g.centreY));
}

void W37GUI::placeSlider (const PanelLayout::Rect& r, MSlider& slider, LAFs::SliderLAF& laf,
                          const PanelLayout::Geometry& g)
{
    slider.setBounds (toPanelBounds (r));

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto s = (float) processor.editorHeight;

    laf.setGeometry ((float) slider.getWidth(), (float) slider.getHeight(),
                     g.imageWidth * 0.5f * w / PanelLayout::referenceWidth, g.imageHeight * 0.5f * h / s,
                     g.centreX, g.centreY);

    setDragSensitivity (slider);
}

void W37GUI::setDragSensitivity (MSlider& slider)
{
    for (const auto& rule : PanelControls::dragRules)
    {
        if (slotOf (rule.item).component != &slider)
            continue;

        const float size = (float) (rule.basis == PanelControls::DragBasis::height ? slider.getHeight() : slider.getWidth());
        const int pixels = (int) (rule.factor * size);

        // A slider not laid out yet has no size; a full drag of 0 pixels would divide by zero.
        if (pixels > 0)
            slider.setMouseDragSensitivity (pixels);
    }
}

void W37GUI::placeValueButtons (const juce::OwnedArray<juce::ToggleButton>& buttons, const juce::Component& knob,
                                const PanelLayout::Offset* offsets, const PanelLayout::Rect& size)
{
    const auto k = knob.getBounds().toFloat();
    const int w = (int) ((float) getWidth() * size.w / PanelLayout::referenceWidth);
    const int h = (int) ((float) getHeight() * size.h / (float) processor.editorHeight);

    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds ((int) (k.getX() + offsets[i].x * k.getWidth()), (int) (k.getY() + offsets[i].y * k.getHeight()), w, h);
}

void W37GUI::placeKneeValueButtons()
{
    placeValueButtons (kneeValueButtons, kneeSlider, PanelLayout::kneeButtonOffsets, PanelLayout::kneeButtonSize);
}

void W37GUI::placeRatioValueButtons()
{
    placeValueButtons (ratioValueButtons, ratioSlider, PanelLayout::ratioButtonOffsets, PanelLayout::ratioButtonSize);
}

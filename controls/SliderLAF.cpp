#include "controls/SliderLAF.h"

#include "controls/StyleTables.h"

#include <cmath>

namespace LAFs
{
    namespace
    {
        const juce::Colour valueTextColour { 0xffffff00 };

        // A slider value truncated to an int (values lie in the slider's range; the clamp keeps the
        // conversion defined for any range).
        int truncated (double value)
        {
            return (int) juce::jlimit (-1.0e9, 1.0e9, value);
        }

        int nearestFrame (float frameCount, float position)
        {
            return (int) std::round ((frameCount - 1.0f) * position);   // halves away from zero
        }
    }

    SliderLAF::SliderLAF (int styleToUse, bool isStepSwitch, bool isEditOnly)
        : style (styleToUse), stepSwitch (isStepSwitch), editOnly (isEditOnly)
    {
        loadImages (style);
    }

    SliderLAF::~SliderLAF()
    {
        // The owner destroys the slider first; one that outlives this object must not keep calling it.
        if (auto* s = slider.getComponent())
        {
            s->removeListener (this);
            s->removeMouseListener (this);
            s->removeKeyListener (this);
        }

        if (auto* label = valueLabel.getComponent())
            label->removeListener (this);
    }

    void SliderLAF::loadImages (int styleToLoad)
    {
        const auto* row = StyleTables::findSliderStyle (styleToLoad);

        if (row == nullptr)
        {
            frames.clear ((int) frameCount);
            return;
        }

        frameCount = (float) row->frames;

        if (row->twoSteps == StyleTables::TwoSteps::always
            || (row->twoSteps == StyleTables::TwoSteps::whenStepSwitch && stepSwitch))
            stepCount = 2;

        if (row->overlay == StyleTables::Overlay::shown)
            overlayImage.load (ImageRegistry::sliderOverlay (styleToLoad), 1);
        else if (row->overlay == StyleTables::Overlay::cleared)
            overlayImage.clear (1);

        frames.load (ImageRegistry::sliderStrip (styleToLoad, theme == 1, alternateSet && row->alternateSet),
                     row->frames, FilmStrip::Slicing::fractional);
    }

    void SliderLAF::setTheme (int newTheme)
    {
        theme = newTheme;
        loadImages (style);
    }

    void SliderLAF::setGeometry (float newSliderWidth, float newSliderHeight, float newImageWidth,
                                 float newImageHeight, float centreXFactor, float centreYFactor)
    {
        sliderWidth = newSliderWidth;
        sliderHeight = newSliderHeight;
        centreX = newSliderWidth * (centreXFactor > 0.0f ? centreXFactor : 0.5f);
        centreY = newSliderHeight * (centreYFactor > 0.0f ? centreYFactor : 0.5f);
        imageWidth = newImageWidth > 0.0f ? newImageWidth : newSliderWidth;
        imageHeight = newImageHeight > 0.0f ? newImageHeight : newSliderHeight;
        customGeometry = newImageWidth > 0.0f || newImageHeight > 0.0f || centreXFactor > 0.0f || centreYFactor > 0.0f;
        attachPending = true;
    }

    void SliderLAF::disableTextBox()
    {
        textBoxOn = false;
        attachPending = true;

        if (auto* s = slider.getComponent(); s != nullptr && style != 0)
            s->setTextBoxStyle (juce::Slider::NoTextBox, ! s->isTextBoxEditable(), s->getTextBoxWidth(), s->getTextBoxHeight());
    }

    int SliderLAF::frameIndexFor (float sliderPos, double value) const
    {
        if (stepSwitch)
            return truncated (value);

        return nearestFrame (frameCount, editOnly && inverted ? 1.0f - sliderPos : sliderPos);
    }

    bool SliderLAF::overlayShownAt (double value, double maximum) const
    {
        const auto* row = StyleTables::findSliderStyle (style);

        if (row != nullptr && row->overlayAtMaximum)
            return value == maximum;

        return std::round (value * 10000.0) / 10000.0 == 0.0;
    }

    //==================================================================================================
    void SliderLAF::attachTo (juce::Slider& s)
    {
        slider = &s;
        s.addListener (this);               // each ignores a second registration
        s.addMouseListener (this, true);
        s.addKeyListener (this);

        if (! stepSwitch)
        {
            // Makes the slider build its value label again through createSliderTextBox; the real
            // bounds come from getSliderLayout.
            s.setTextBoxStyle (textBoxOn ? juce::Slider::TextBoxBelow : juce::Slider::NoTextBox, false,
                               (int) sliderWidth, (int) (sliderHeight * 0.01));
        }
        else
        {
            // A switch steps on clicks only: its first press starts a drag, which disables it.
            s.onDragStart = [self = juce::Component::SafePointer<SliderLAF> (this)]
            {
                if (self != nullptr && self->style != 0)
                {
                    self->sliderDragOpen = true;

                    if (auto* owner = self->slider.getComponent())
                        owner->setEnabled (false);
                }
            };

            s.onDragEnd = [self = juce::Component::SafePointer<SliderLAF> (this)]
            {
                if (self != nullptr)
                    self->sliderDragOpen = false;
            };

            if (auto* label = valueLabel.getComponent(); label != nullptr && textBoxOn)
                label->setVisible (false);
        }

        if (auto* label = valueLabel.getComponent(); label != nullptr && textBoxOn)
        {
            if (editOnly)
            {
                label->setVisible (false);
                label->addListener (this);
                s.setDoubleClickReturnValue (false, 0.0);
            }
            else
            {
                label->setAlpha (0.0f);     // shown by the hover fade
            }
        }
    }

    void SliderLAF::keepFlashSetsWarm()
    {
        const auto* row = StyleTables::findSliderStyle (style);

        if (row == nullptr || ! row->alternateSet)
            return;

        const bool bright = theme == 1;
        const ImageRegistry::ImageData wanted[] { ImageRegistry::sliderStrip (style, bright, false),
                                                  ImageRegistry::sliderStrip (style, bright, true) };

        for (size_t i = 0; i < 2; ++i)
        {
            if (! (warmSources[i] == wanted[i]))
            {
                warmSources[i] = wanted[i];
                warmSets[i] = FilmStrip::decodeShared (wanted[i]);
            }
        }
    }

    void SliderLAF::drawRotarySlider (juce::Graphics& g, int, int, int, int, float sliderPos, float, float,
                                      juce::Slider& s)
    {
        g.setFont (font);

        if (attachPending)
        {
            attachTo (s);
            attachPending = false;
        }

        keepFlashSetsWarm();

        const auto& first = frames.frame (0);
        const auto height = first.getWidth() > 0 ? (float) first.getHeight() / (float) first.getWidth() * imageWidth
                                                 : 0.0f;
        destRect = customGeometry ? juce::Rectangle<float> (centreX - imageWidth * 0.5f, centreY - height * 0.5f, imageWidth, height)
                                  : juce::Rectangle<float> (0.0f, 0.0f, imageWidth, height);

        auto* label = valueLabel.getComponent();
        const bool valueField = editOnly && label != nullptr && textBoxOn;
        const auto value = s.getValue();

        if (valueField)
            g.setColour (valueTextColour);

        if (! editOnly || valueField)
        {
            const auto& image = frames.frame (frameIndexFor (sliderPos, value));

            if (image.isValid())
                g.drawImage (image, destRect, juce::RectanglePlacement::stretchToFit);
        }

        if (valueField && ! label->isBeingEdited())
        {
            g.setColour (valueTextColour);
            g.setOpacity (0.8f);
            g.drawText (juce::String (value, 1), textRect, juce::Justification::centred, true);
        }

        if (overlayShownAt (value, s.getMaximum()))
            if (const auto& overlay = overlayImage.image(); overlay.isValid())
                g.drawImage (overlay, destRect, juce::RectanglePlacement::stretchToFit);
    }

    juce::Label* SliderLAF::createSliderTextBox (juce::Slider& s)
    {
        auto* label = juce::LookAndFeel_V2::createSliderTextBox (s);
        valueLabel = label;

        const auto* row = StyleTables::findSliderStyle (style);
        const bool transparent = row != nullptr && row->transparentLabel;

        label->setJustificationType (juce::Justification::centred);
        label->setFont (font);
        label->setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
        label->setColour (juce::Label::textWhenEditingColourId, juce::Colour (0xffffffff));
        label->setColour (juce::Label::backgroundColourId, transparent ? juce::Colour (0x00000000) : juce::Colour (0x99000000));
        label->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0xff000000));
        label->setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
        return label;
    }

    int SliderLAF::parentWidthOf (const juce::Component& c)
    {
        if (auto* parent = c.getParentComponent())
            return parent->getWidth();

        // Without a parent the framework measures the screen, which needs a display to exist.
        return juce::Desktop::getInstance().getDisplays().displays.isEmpty() ? 0 : c.getParentWidth();
    }

    juce::Slider::SliderLayout SliderLAF::getSliderLayout (juce::Slider& s)
    {
        const auto width = s.getWidth();
        const auto height = s.getHeight();
        juce::Slider::SliderLayout layout;     // no slider area: the look-and-feel draws the whole slider

        if (const auto* field = StyleTables::findEditFieldTextLayout (style))
        {
            const auto& rule = StyleTables::editFieldTextRule;
            const auto b = (int) (height * rule.height);
            textRect = { (int) (width * field->x), (int) (height * rule.y), width, b };
            layout.textBoxBounds = textRect.withHeight ((int) (b * rule.boxHeight));
            font.setHorizontalScale (rule.fontScale);
            font.setHeight ((float) b * rule.fontHeight);
        }
        else
        {
            const auto& rule = StyleTables::knobTextRule;
            const auto parentWidth = parentWidthOf (s);
            const auto w = (int) (parentWidth * rule.width);
            const auto b = (int) (parentWidth * rule.height);
            textRect = { (int) (width * 0.5) - w / 2, (int) (height - parentWidth * rule.centreAbove) - b / 2, w, b };
            layout.textBoxBounds = textRect;
            font.setHeight ((float) b * rule.fontHeight);
        }

        return layout;
    }

    void SliderLAF::fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor& editor)
    {
        editor.setJustification (juce::Justification::centred);

        // Applying a font repaints the editor, so only when it differs (this runs inside its paint).
        const auto wanted = juce::Font (font.getHeight()).withHorizontalScale (font.getHorizontalScale());

        if (editor.getFont() != wanted)
            editor.applyFontToAllText (wanted);
    }

    //==================================================================================================
    void SliderLAF::startFadeIn()
    {
        stopTimer (fadeOutTimer);
        startTimer (fadeInTimer, fadeInPeriodMs);
    }

    void SliderLAF::mouseEnter (const juce::MouseEvent&)
    {
        if (! editOnly)
            startFadeIn();
    }

    void SliderLAF::mouseMove (const juce::MouseEvent&)
    {
        if (! editOnly && ! isTimerRunning (fadeInTimer))
            startFadeIn();
    }

    void SliderLAF::mouseExit (const juce::MouseEvent&)
    {
        if (! editOnly)
            startTimer (waitTimer, waitPeriodMs);
    }

    void SliderLAF::mouseDown (const juce::MouseEvent& e)
    {
        auto* s = slider.getComponent();
        const bool left = e.mods.isLeftButtonDown();
        const bool right = e.mods.isRightButtonDown();

        if (s == nullptr || style == 0 || ! (left || right))
            return;

        // Fine adjustment: a drag with Ctrl held, or any right-button drag, runs in velocity mode.
        s->setVelocityModeParameters (0.01, 0, 0.1, true,
                                      left ? juce::ModifierKeys::ctrlModifier : juce::ModifierKeys::rightButtonModifier);

        if (stepSwitch)
        {
            const auto v = truncated (s->getValue());
            int next;

            if (left)
            {
                next = v + 1 < stepCount ? v + 1 : 0;
            }
            else
            {
                next = v <= stepCount ? v - 1 : 0;

                if (next < 0)
                    next = stepCount - 1;
            }

            if (applyStep != nullptr)
                applyStep (*s, next, sliderDragOpen);
            else
                s->setValue (next, juce::sendNotification);
        }
    }

    void SliderLAF::mouseDoubleClick (const juce::MouseEvent&)
    {
        if (auto* label = valueLabel.getComponent(); label != nullptr && textBoxOn && editOnly)
        {
            label->setVisible (true);
            label->showEditor();
        }
    }

    void SliderLAF::editorHidden (juce::Label*, juce::TextEditor&)
    {
        if (auto* label = valueLabel.getComponent(); label != nullptr && textBoxOn && editOnly)
            label->setVisible (false);
    }

    void SliderLAF::timerCallback (int timerID)
    {
        auto* s = slider.getComponent();
        auto* label = valueLabel.getComponent();

        if (s == nullptr || style == 0 || label == nullptr || ! textBoxOn)
            return;

        const auto alpha = label->getAlpha();
        label->setEditable (alpha >= 0.01f, false, false);

        if (timerID == fadeInTimer)
        {
            label->setAlpha (alpha + 0.2f);

            if (label->getAlpha() >= 1.0f)
                stopTimer (fadeInTimer);
        }
        else if (timerID == waitTimer)
        {
            if (! s->isMouseOverOrDragging() && ! label->isMouseOverOrDragging() && ! label->isBeingEdited())
            {
                stopTimer (waitTimer);
                startTimer (fadeOutTimer, fadeOutPeriodMs);
            }
        }
        else if (timerID == fadeOutTimer)
        {
            label->setAlpha (alpha - 0.1f);

            if (label->getAlpha() <= 0.0f)
            {
                stopTimer (fadeOutTimer);
                label->hideEditor (true);
            }
        }
    }

    void SliderLAF::sliderValueChanged (juce::Slider*)
    {
        const auto* row = StyleTables::findSliderStyle (style);

        if (! flashOnChange || row == nullptr || ! row->alternateSet)
            return;

        alternateSet = true;
        loadImages (style);

        // Each change brings the normal set back 150 ms later, unless this object is gone by then.
        juce::Timer::callAfterDelay (flashMs, [self = juce::Component::SafePointer<SliderLAF> (this)]
        {
            if (self == nullptr)
                return;

            self->alternateSet = false;
            self->loadImages (self->style);

            if (auto* owner = self->slider.getComponent())
                owner->repaint();
        });
    }
}

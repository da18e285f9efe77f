#include "controls/ButtonLAF.h"

#include "controls/StyleTables.h"

namespace LAFs
{
    ButtonLAF::ButtonLAF (int styleToUse, bool shouldBlink, bool isMomentary)
        : style (styleToUse), blink (shouldBlink), momentary (isMomentary)
    {
        loadImages (style);
    }

    ButtonLAF::~ButtonLAF()
    {
        // The owner destroys the button first; one that outlives this object must not keep calling it.
        if (auto* b = button.getComponent())
        {
            b->removeMouseListener (this);
            b->removeListener (this);
        }
    }

    void ButtonLAF::loadImages (int styleToLoad)
    {
        if (const auto* row = StyleTables::findButtonStyle (styleToLoad))
        {
            frameCount = row->frames;
            frames.load (ImageRegistry::buttonStrip (styleToLoad, theme == 1), frameCount,
                         FilmStrip::Slicing::wholePixels);
        }

        offFrame = 0;
        onFrame = 1;
    }

    void ButtonLAF::setTheme (int newTheme)
    {
        theme = newTheme;
        loadImages (style);
    }

    void ButtonLAF::setGeometry (float newButtonWidth, float newButtonHeight, float newImageWidth,
                                 float newImageHeight, float newCentreX, float newCentreY)
    {
        buttonWidth = newButtonWidth;
        buttonHeight = newButtonHeight;
        centreX = newCentreX > 0.0f ? newCentreX : newButtonWidth * 0.5f;
        centreY = newCentreY > 0.0f ? newCentreY : newButtonHeight * 0.5f;

        if (newImageWidth > 0.0f)
        {
            imageWidth = newImageWidth;
            imageHeight = newImageHeight;
        }
        else
        {
            imageWidth = newButtonWidth;
            imageHeight = newButtonHeight;
        }

        attachPending = true;
    }

    void ButtonLAF::setAlternateFrames (bool second)
    {
        if (style != StyleTables::pairedButtonStyle)
            return;

        loadImages (style);
        offFrame = second ? 2 : 0;
        onFrame = second ? 3 : 1;
    }

    void ButtonLAF::attachTo (juce::Button& b)
    {
        button = &b;
        b.addMouseListener (this, true);   // both ignore a second registration
        b.addListener (this);
    }

    void ButtonLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool, bool)
    {
        if (attachPending)
        {
            attachTo (b);
            attachPending = false;
        }

        destRect = { centreX - imageWidth * 0.5f, centreY - imageHeight * 0.5f, imageWidth, imageHeight };

        const auto& image = frames.frame (b.getToggleState() ? onFrame : offFrame);

        if (image.isValid())
            g.drawImage (image, destRect, juce::RectanglePlacement::stretchToFit);
    }

    void ButtonLAF::mouseUp (const juce::MouseEvent&)
    {
        if (momentary)
            startTimer (releaseTimer, releaseDelayMs);

        if (blink)
        {
            blinkPhase = true;
            startTimer (blinkTimer, blinkPeriodMs);
        }
    }

    void ButtonLAF::timerCallback (int timerID)
    {
        if (timerID == releaseTimer)
        {
            if (auto* b = button.getComponent())
                b->setToggleState (false, juce::dontSendNotification);

            stopTimer (releaseTimer);
        }
        else if (timerID == blinkTimer)
        {
            onFrame = blinkPhase ? 0 : 1;
            blinkPhase = ! blinkPhase;

            if (auto* b = button.getComponent(); b != nullptr && style != 0)
                b->repaint();
        }
    }
}

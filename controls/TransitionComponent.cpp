#include "controls/TransitionComponent.h"

#include <cmath>

TransitionComponent::TransitionComponent()
{
    setOpaque (false);
    setInterceptsMouseClicks (false, true);
}

void TransitionComponent::startTransition (juce::Component& parent)
{
    setVisible (true);
    parent.addChildComponent (this);
    toFront (false);
    setBounds (parent.getX(), parent.getY(), parent.getWidth(), 3 * parent.getHeight());

    // A run under way gives way to this one: no pending full cover or fade-out of the old run.
    stopTimer (fullCoverTimer);
    stopTimer (fadeOutTimer);
    startTimer (fadeInTimer, stepMs);
}

void TransitionComponent::timerCallback (int timerID)
{
    const juce::Component::SafePointer<TransitionComponent> self (this);

    if (timerID == fadeInTimer)
    {
        alpha += alphaStep;

        if (alpha >= 1.0f)
        {
            stopTimer (fadeInTimer);
            startTimer (fullCoverTimer, stepMs);
            alpha = 1.0f;
        }
    }
    else if (timerID == fullCoverTimer)
    {
        stopTimer (fullCoverTimer);
        startTimer (fadeOutTimer, stepMs);

        if (onFullCover)
            onFullCover();
    }
    else if (timerID == fadeOutTimer)
    {
        alpha -= alphaStep;

        if (alpha <= 0.0f)
        {
            stopTimer (fadeOutTimer);
            alpha = 0.0f;

            if (onFinished)
                onFinished();
        }
    }

    if (self != nullptr)
        repaint();
}

juce::uint8 TransitionComponent::coverAlpha() const noexcept
{
    if (alpha <= 0.0f)
        return 0;

    return alpha >= 1.0f ? (juce::uint8) 255 : (juce::uint8) std::round (alpha * 255.0f);
}

void TransitionComponent::paintOverChildren (juce::Graphics& g)
{
    if (alpha > 0.0f)
        g.fillAll (colour.withAlpha (coverAlpha()));
}

#include "controls/CrossMovement.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

CrossMovement::CrossMovement (juce::Slider& sourceSlider, juce::Slider& targetSlider)
    : source (sourceSlider), target (targetSlider), sourceAlive (&sourceSlider), targetAlive (&targetSlider)
{
    target.addListener (this);
    source.addListener (this);
    source.addMouseListener (this, true);
    target.addMouseListener (this, true);
    addMouseListener (this, true);
}

CrossMovement::~CrossMovement()
{
    stopTimer (stepTimer);
    removeMouseListener (this);

    for (auto* slider : { targetAlive.getComponent(), sourceAlive.getComponent() })
    {
        if (slider != nullptr)
        {
            slider->removeListener (this);
            slider->removeMouseListener (this);
        }
    }
}

bool CrossMovement::modifiersMatch (int mode, juce::ModifierKeys keys)
{
    const bool shift = keys.isShiftDown();
    const bool ctrl = keys.isCtrlDown();

    switch (mode)
    {
        case 1:  return shift && ! ctrl;
        case 2:  return ctrl && ! shift;
        case 6:  return shift && ctrl;
        default: return false;
    }
}

double CrossMovement::reading (double value) const
{
    return dbMode ? juce::Decibels::gainToDecibels (value, dbFloor) : value;
}

void CrossMovement::mouseDown (const juce::MouseEvent& e)
{
    if (! modifiersMatch (mode, juce::ModifierKeys::currentModifiers))
        return;

    dragSourceName = e.eventComponent != nullptr ? e.eventComponent->getName() : juce::String();
    dragging = true;
    startTimer (stepTimer, stepPeriodMs);

    // The dragged slider's reading goes into lastSource: the target's when the press is on the
    // target (a bidirectional coupling), the source's otherwise.
    const bool targetDragged = ! dragSourceName.equalsIgnoreCase (source.getName())
                               && dragSourceName.equalsIgnoreCase (target.getName());
    auto& dragged = targetDragged ? target : source;
    auto& other = targetDragged ? source : target;
    lastSource = reading (dragged.getValue());
    lastTarget = reading (other.getValue());
}

void CrossMovement::mouseUp (const juce::MouseEvent&)
{
    stopTimer (stepTimer);
    dragSourceName = "empty";
    dragging = false;
}

void CrossMovement::timerCallback (int timerID)
{
    if (timerID != stepTimer || sourceAlive == nullptr || targetAlive == nullptr)
        return;

    const bool moved = applyOppositeMove (source, target);

    if (! moved && bidirectional)
        applyOppositeMove (target, source);
}

bool CrossMovement::applyOppositeMove (juce::Slider& from, juce::Slider& to)
{
    if (! dragging || ! dragSourceName.equalsIgnoreCase (from.getName()))
        return false;

    const auto current = reading (from.getValue());

    if (current == lastSource)
        return false;

    const auto next = lastSource - current + lastTarget;
    const auto value = dbMode ? (next > dbFloor ? std::pow (10.0, next / 20.0) : 0.0) : next;

    if (moveTarget != nullptr)
        moveTarget (to, value);
    else
        to.setValue (value, juce::sendNotificationAsync);

    // As they now stand, after the sliders' own range limits.
    lastSource = reading (from.getValue());
    lastTarget = reading (to.getValue());
    return true;
}

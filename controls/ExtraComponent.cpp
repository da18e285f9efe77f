#include "controls/ExtraComponent.h"

#include <cmath>

namespace
{
    constexpr int animationFrames = 60;

    // The image cache keeps a picture for a few seconds after its last holder lets go of it. This
    // one is too large to linger: once nothing but the cache holds it, it goes at once (together with
    // whatever else nobody holds, which the cache would drop shortly anyway).
    void releaseIfUnheld (ImageRegistry::ImageData picture)
    {
        if (! FilmStrip::isCached (picture))
            return;

        bool heldElsewhere = false;

        {
            const auto cached = FilmStrip::decodeShared (picture);   // found in the cache, not decoded
            heldElsewhere = cached.getReferenceCount() > 2;           // more than the cache's and this one
        }

        if (! heldElsewhere)
            juce::ImageCache::releaseUnusedImages();
    }
}

ExtraComponent::ExtraComponent (PositionSource source)
    : positionSource (std::move (source))
{
    setOpaque (false);
    setInterceptsMouseClicks (false, true);
    startTimer (stepTimer, stepPeriodMs);

    frames.load (ImageRegistry::animationStrip(), animationFrames);
    frameCount = (float) animationFrames;
}

ExtraComponent::~ExtraComponent()
{
    stopTimer (stepTimer);

    const auto picture = frames.picture();
    const bool decoded = frames.isDecoded();
    frames.clear (0);

    if (decoded)
        releaseIfUnheld (picture);
}

int ExtraComponent::frameIndexFor (float p)
{
    return (int) std::round ((float) (animationFrames - 1) * p);
}

void ExtraComponent::paint (juce::Graphics& g)
{
    const int index = frameIndexFor (position);

    if (index >= 0 && index < frames.size())
        if (const auto& frame = frames.frame (index); frame.isValid())
            g.drawImage (frame, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void ExtraComponent::timerCallback (int timerID)
{
    if (timerID != stepTimer)
        return;

    position += stepSize;

    if (position > 1.0f)
        position = 0.0f;

    if (isShownOnScreen())
        repaint();
}

// Visible itself and inside visible parents, on a window that is not minimised (or on none yet).
bool ExtraComponent::isShownOnScreen() const
{
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    if (auto* peer = getPeer())
        return ! peer->isMinimised();

    return true;
}

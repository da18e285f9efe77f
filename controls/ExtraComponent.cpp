#include "controls/ExtraComponent.h"

#include <atomic>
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

// Decodes the strip into the image cache and holds it there until the component takes it.
class ExtraComponent::StripDecoder : public juce::Thread
{
public:
    StripDecoder (ExtraComponent& o, ImageRegistry::ImageData p)
        : juce::Thread ("w37 animation strip"), owner (o), picture (p)
    {
        startThread();
    }

    ~StripDecoder() override { waitForThreadToExit (-1); }   // a decode cannot be cut short

    void run() override
    {
        decoded = FilmStrip::decodeShared (picture);
        done = true;
        owner.triggerAsyncUpdate();
    }

    ExtraComponent& owner;
    const ImageRegistry::ImageData picture;
    juce::Image decoded;
    std::atomic<bool> done { false };
};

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
    const bool decoded = frames.isDecoded() || stripDecoder != nullptr;
    stripDecoder.reset();
    cancelPendingUpdate();
    frames.clear (0);

    if (decoded)
        releaseIfUnheld (picture);
}

int ExtraComponent::frameIndexFor (float p)
{
    return (int) std::round ((float) (animationFrames - 1) * p);
}

bool ExtraComponent::framesReady()
{
    if (frames.isDecoded())
        return true;

    const auto picture = frames.picture();

    if (! picture.isValid() || FilmStrip::isCached (picture))
    {
        frames.decode();
        return true;
    }

    if (stripDecoder == nullptr || ! (stripDecoder->picture == picture))
    {
        stripDecoder.reset();
        stripDecoder = std::make_unique<StripDecoder> (*this, picture);
    }

    return false;
}

void ExtraComponent::handleAsyncUpdate()
{
    if (stripDecoder == nullptr || ! stripDecoder->done)
        return;

    // Taken from the cache while the decoder still holds it there.
    if (stripDecoder->picture == frames.picture())
        frames.decode();

    stripDecoder.reset();
    repaint();
}

void ExtraComponent::paint (juce::Graphics& g)
{
    const int index = frameIndexFor (position);

    if (index < 0 || index >= frames.size() || ! framesReady())
        return;

    if (const auto& frame = frames.frame (index); frame.isValid())
    {
        // Only where the frame draws anything: elsewhere its pixels are transparent and change nothing.
        const auto area = changedArea (index, index);

        if (g.clipRegionIntersects (area))
        {
            g.reduceClipRegion (area);
            g.drawImage (frame, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
        }
    }
}

void ExtraComponent::timerCallback (int timerID)
{
    if (timerID != stepTimer)
        return;

    const int before = frameIndexFor (position);
    position += stepSize;

    if (position > 1.0f)
        position = 0.0f;

    const int after = frameIndexFor (position);

    if (after != before && isShownOnScreen())
        repaint (changedArea (before, after));
}

juce::Rectangle<int> ExtraComponent::changedArea (int fromFrame, int toFrame)
{
    const auto whole = getLocalBounds();

    // While the strip is being decoded nothing is drawn; once it is, all of it is repainted.
    if (stripDecoder != nullptr)
        return {};

    if (! frames.isDecoded())
        return whole;

    const auto& first = frames.frame (0);

    if (! first.isValid())
        return {};

    const auto content = contentOf (fromFrame).getUnion (contentOf (toFrame));

    if (content.isEmpty())
        return {};

    // A drawn pixel samples the 2 x 2 source pixels around where it maps to, so a source pixel
    // reaches about a pixel beyond its own stretched area, at any scale; one more for rounding.
    const auto scaleX = (float) getWidth() / (float) first.getWidth();
    const auto scaleY = (float) getHeight() / (float) first.getHeight();
    const auto reach = juce::jmax (scaleX, scaleY, 1.0f) + 1.0f;

    return content.toFloat()
                  .transformedBy (juce::AffineTransform::scale (scaleX, scaleY))
                  .expanded (reach)
                  .getSmallestIntegerContainer()
                  .getIntersection (whole);
}

juce::Rectangle<int> ExtraComponent::contentOf (int index)
{
    if (! (contentPicture == frames.picture()) || (int) contentKnown.size() != frames.size())
    {
        contentPicture = frames.picture();
        contentBounds.assign ((size_t) frames.size(), {});
        contentKnown.assign ((size_t) frames.size(), false);
    }

    if (index < 0 || index >= frames.size())
        return {};

    if (contentKnown[(size_t) index])
        return contentBounds[(size_t) index];

    const auto& frame = frames.frame (index);
    juce::Rectangle<int> bounds;

    if (frame.isValid() && ! frame.hasAlphaChannel())
    {
        bounds = frame.getBounds();
    }
    else if (frame.isValid())
    {
        const juce::Image::BitmapData pixels (frame, juce::Image::BitmapData::readOnly);
        int left = pixels.width, right = -1, top = pixels.height, bottom = -1;

        for (int y = 0; y < pixels.height; ++y)
        {
            const auto* row = pixels.getLinePointer (y);

            for (int x = 0; x < pixels.width; ++x)
            {
                if (reinterpret_cast<const juce::PixelARGB*> (row + x * pixels.pixelStride)->getAlpha() != 0)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                    top = juce::jmin (top, y);
                    bottom = y;
                }
            }
        }

        if (right >= left)
            bounds = { left, top, right - left + 1, bottom - top + 1 };
    }

    contentBounds[(size_t) index] = bounds;
    contentKnown[(size_t) index] = true;
    return bounds;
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

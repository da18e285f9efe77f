#include "controls/FilmStrip.h"

#include "controls/PictureDecoding.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

namespace
{
    std::atomic<int> decodes { 0 };

    // The pictures some thread is decoding now.
    struct Decoding
    {
        std::mutex lock;
        std::condition_variable finished;
        std::set<const void*> pictures;

        // The framework's cache reads and starts its expiry timer outside its own lock when an image is
        // added, so additions from several decoding threads are made one at a time.
        std::mutex cacheAdditions;
    };

    Decoding& decoding()
    {
        static Decoding d;
        return d;
    }

    // The key under which the image cache files a picture (as getFromMemory would): its data address.
    juce::int64 cacheKey (ImageRegistry::ImageData picture)
    {
        return (juce::int64) (juce::pointer_sized_int) picture.data;
    }

    const juce::Image& nullImage()
    {
        static const juce::Image none;
        return none;
    }
}

void FilmStrip::load (ImageRegistry::ImageData picture, int frameCount, Slicing newSlicing)
{
    frameCount = juce::jmax (0, frameCount);

    if (picture == source && frameCount == count && newSlicing == slicing)
        return;

    source = picture;
    count = frameCount;
    slicing = newSlicing;
    decoded = false;
    strip = {};
    frames.clear();
}

void FilmStrip::clear (int frameCount)
{
    load ({}, frameCount, slicing);
}

void FilmStrip::decode() const
{
    if (decoded)
        return;

    strip = decodeShared (source);
    frames = cut (strip, count, slicing);
    decoded = true;
}

const juce::Image& FilmStrip::image() const
{
    decode();
    return strip;
}

const juce::Image& FilmStrip::frame (int index) const
{
    if (index < 0 || index >= count)
        return nullImage();

    decode();
    return frames[(size_t) index];
}

juce::Image FilmStrip::decodeShared (ImageRegistry::ImageData picture)
{
    if (! picture.isValid())
        return {};

    auto& d = decoding();

    for (;;)
    {
        if (auto cached = juce::ImageCache::getFromHashCode (cacheKey (picture)); cached.isValid())
            return cached;

        {
            std::unique_lock<std::mutex> hold (d.lock);

            if (d.pictures.count (picture.data) != 0)
            {
                // Another thread decodes it: its result, once cached, is ours (or we try ourselves
                // if it could not be decoded).
                d.finished.wait (hold, [&] { return d.pictures.count (picture.data) == 0; });
                continue;
            }

            d.pictures.insert (picture.data);
        }

        // Whatever happens (even an allocation failing), the picture is no longer being decoded
        // once this is left, so that no one waits for it for ever.
        const juce::ScopeGuard releaseClaim { [&d, &picture]
        {
            {
                const std::lock_guard<std::mutex> hold (d.lock);
                d.pictures.erase (picture.data);
            }

            d.finished.notify_all();
        } };

        // It may have been cached between the look and taking note of it.
        auto image = juce::ImageCache::getFromHashCode (cacheKey (picture));

        if (image.isNull())
        {
            ++decodes;
            image = PictureDecoding::decode (picture);

            if (image.isValid())
            {
                const std::lock_guard<std::mutex> oneAtATime (d.cacheAdditions);
                juce::ImageCache::addImageToCache (image, cacheKey (picture));
            }
        }

        return image;
    }
}

bool FilmStrip::isCached (ImageRegistry::ImageData picture)
{
    return picture.isValid() && juce::ImageCache::getFromHashCode (cacheKey (picture)).isValid();
}

int FilmStrip::decodeCount() noexcept
{
    return decodes.load();
}

std::vector<juce::Image> FilmStrip::cut (const juce::Image& strip, int frameCount, Slicing slicing)
{
    std::vector<juce::Image> result;
    result.reserve ((size_t) juce::jmax (0, frameCount));

    const auto width = strip.getWidth();

    if (slicing == Slicing::wholePixels)
    {
        const auto h = frameCount > 0 ? strip.getHeight() / frameCount : 0;

        for (int i = 0; i < frameCount; ++i)
            result.push_back (strip.getClippedImage ({ 0, i * h, width, h }));
    }
    else
    {
        const auto h = frameCount > 0 ? (float) strip.getHeight() / (float) frameCount : 0.0f;

        for (int i = 0; i < frameCount; ++i)
            result.push_back (strip.getClippedImage ({ 0, (int) ((float) i * h), width, (int) h }));
    }

    return result;
}

#pragma once

#include "resources/ImageRegistry.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// One embedded picture cut into equal frames stacked top to bottom, frame 0 at the top.
//
// Decoded strips are large (tens of MB for a knob), so loading only takes note of the picture: it is
// decoded through the framework's image cache, and cut into sub-images that share its pixels, when a
// frame or the picture is first asked for (or decode() is called). Frames of a picture that is
// missing or does not decode are null images, which draw nothing. The frame list always has
// frameCount entries.
//
// The cache drops a picture that nobody holds five seconds after its last use; the decoded frames of
// a FilmStrip hold their picture until the strip is loaded with another picture or destroyed.
class FilmStrip
{
public:
    // How the frame height h is worked out from the strip height H and the frame count N.
    enum class Slicing
    {
        wholePixels,    // h = H / N in integers; frame i at y = i * h
        fractional      // h = H / N in float; frame i at y = (int) (i * h), height (int) h
    };

    FilmStrip() = default;

    // Takes note of the picture and how to cut it; nothing is decoded. Loading the picture that is
    // already loaded, cut the same way, keeps what has been decoded.
    void load (ImageRegistry::ImageData picture, int frameCount, Slicing slicing = Slicing::wholePixels);

    // No picture: frameCount null frames.
    void clear (int frameCount);

    int size() const noexcept                               { return count; }
    ImageRegistry::ImageData picture() const noexcept       { return source; }
    bool isDecoded() const noexcept                         { return decoded; }

    // Decodes the picture and cuts the frames now, if not done yet.
    void decode() const;

    // The whole picture, decoded; null when there is none.
    const juce::Image& image() const;

    // Frame i, decoded; null when i is outside the list or the picture is null.
    const juce::Image& frame (int index) const;

    //==================================================================================================
    // The picture decoded through the framework's image cache (one decoding per process while the
    // cache holds it, shared by every control and plug-in instance). Safe on any thread: a picture
    // that another thread is decoding is waited for, not decoded again.
    static juce::Image decodeShared (ImageRegistry::ImageData picture);

    // Whether the cache holds the picture decoded, without decoding it.
    static bool isCached (ImageRegistry::ImageData picture);

    // How many pictures decodeShared has really decoded in this process (for tests and benchmarks).
    static int decodeCount() noexcept;

    // Cuts an already decoded strip the same way.
    static std::vector<juce::Image> cut (const juce::Image& strip, int frameCount, Slicing slicing);

private:
    ImageRegistry::ImageData source;
    int count = 0;
    Slicing slicing = Slicing::wholePixels;

    mutable bool decoded = false;
    mutable juce::Image strip;
    mutable std::vector<juce::Image> frames;
};

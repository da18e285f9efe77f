// Film strips: frames cut the way each image class asks, decoded only when first asked for, null
// frames for missing or undecodable pictures, and what holds a decoded picture.

#include "controls/FilmStrip.h"
#include "support/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using Slicing = FilmStrip::Slicing;

    struct SliceCase
    {
        int stripHeight, frames;
        Slicing slicing;
        std::vector<juce::Rectangle<int>> expected;   // frame bounds within the strip
    };

    juce::Rectangle<int> boundsInStrip (const juce::Image& frame, const juce::Image& strip)
    {
        // A clipped image shares the strip's pixels: its first pixel lies inside the strip's data.
        const juce::Image::BitmapData stripData (strip, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData frameData (frame, juce::Image::BitmapData::readOnly);
        const auto offset = (int) (frameData.data - stripData.data);
        return { (offset % stripData.lineStride) / stripData.pixelStride, offset / stripData.lineStride,
                 frame.getWidth(), frame.getHeight() };
    }
}

TEST (FilmStrip, CutsEqualFramesThatShareTheStripsPixels)
{
    // Exact multiples give the same frames either way; a strip that is not one shows how the two differ.
    const std::vector<SliceCase> cases {
        { 40, 4, Slicing::wholePixels, { { 0, 0, 6, 10 }, { 0, 10, 6, 10 }, { 0, 20, 6, 10 }, { 0, 30, 6, 10 } } },
        { 40, 4, Slicing::fractional,  { { 0, 0, 6, 10 }, { 0, 10, 6, 10 }, { 0, 20, 6, 10 }, { 0, 30, 6, 10 } } },
        { 10, 3, Slicing::wholePixels, { { 0, 0, 6, 3 }, { 0, 3, 6, 3 }, { 0, 6, 6, 3 } } },
        { 10, 3, Slicing::fractional,  { { 0, 0, 6, 3 }, { 0, 3, 6, 3 }, { 0, 6, 6, 3 } } },
        { 11, 4, Slicing::wholePixels, { { 0, 0, 6, 2 }, { 0, 2, 6, 2 }, { 0, 4, 6, 2 }, { 0, 6, 6, 2 } } },
        { 11, 4, Slicing::fractional,  { { 0, 0, 6, 2 }, { 0, 2, 6, 2 }, { 0, 5, 6, 2 }, { 0, 8, 6, 2 } } },
    };

    for (const auto& c : cases)
    {
        juce::Image strip (juce::Image::ARGB, 6, c.stripHeight, true);
        const auto frames = FilmStrip::cut (strip, c.frames, c.slicing);
        ASSERT_EQ (frames.size(), (size_t) c.frames);

        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ (boundsInStrip (frames[i], strip), c.expected[i])
                << "height " << c.stripHeight << ", " << c.frames << " frames, frame " << i
                << (c.slicing == Slicing::fractional ? " (fractional)" : " (whole pixels)");
    }
}

TEST (FilmStrip, DecodesOnlyWhenAFrameIsFirstAskedFor)
{
    const auto picture = ControlTest::solidStrip (8, 5, 3);
    FilmStrip strip;
    strip.load (picture, 3);

    EXPECT_EQ (strip.size(), 3);
    EXPECT_FALSE (strip.isDecoded());
    EXPECT_FALSE (FilmStrip::isCached (picture));

    const auto before = FilmStrip::decodeCount();
    const auto frame = strip.frame (1);
    EXPECT_TRUE (strip.isDecoded());
    EXPECT_TRUE (FilmStrip::isCached (picture));
    EXPECT_EQ (FilmStrip::decodeCount(), before + 1);
    EXPECT_EQ (frame.getBounds(), juce::Rectangle<int> (0, 0, 8, 5));
    EXPECT_EQ (frame.getPixelAt (4, 2).getARGB(), ControlTest::frameColour (1).getARGB());

    // A second strip of the same picture, and loading the same picture again, decode nothing.
    FilmStrip other;
    other.load (picture, 3);
    other.decode();
    strip.load (picture, 3);
    EXPECT_TRUE (strip.isDecoded());
    EXPECT_EQ (FilmStrip::decodeCount(), before + 1);
}

TEST (FilmStrip, MissingAndUndecodablePicturesGiveNullFrames)
{
    FilmStrip missing, undecodable, cleared;
    missing.load ({}, 4);
    undecodable.load (ControlTest::undecodableBlock(), 2);
    cleared.load (ControlTest::solidStrip (4, 4, 2), 2);
    cleared.clear (5);

    for (auto* strip : { &missing, &undecodable, &cleared })
    {
        EXPECT_TRUE (strip->image().isNull());

        for (int i = -1; i <= strip->size(); ++i)
            EXPECT_TRUE (strip->frame (i).isNull()) << "frame " << i;
    }

    EXPECT_EQ (missing.size(), 4);
    EXPECT_EQ (undecodable.size(), 2);
    EXPECT_EQ (cleared.size(), 5);
}

TEST (FilmStrip, ADecodedPictureIsHeldByItsFramesUntilAnotherIsLoaded)
{
    const auto first = ControlTest::solidStrip (4, 4, 2);
    const auto second = ControlTest::solidStrip (4, 4, 2);
    FilmStrip strip;
    strip.load (first, 2);
    strip.decode();

    // What only the cache holds, it may drop; the frames keep their picture decoded.
    juce::ImageCache::releaseUnusedImages();
    EXPECT_TRUE (FilmStrip::isCached (first));

    strip.load (second, 2);
    juce::ImageCache::releaseUnusedImages();
    EXPECT_FALSE (FilmStrip::isCached (first));
    EXPECT_FALSE (strip.isDecoded());
}

TEST (FilmStrip, ThreadsAskingForOnePictureAtOnceDecodeItOnce)
{
    // Eight threads ask for each of a few pictures at the same moment: each picture is decoded once,
    // and every thread gets that one decoded picture.
    std::vector<ImageRegistry::ImageData> pictures;

    for (int i = 0; i < 4; ++i)
        pictures.push_back (ControlTest::solidStrip (64, 400, 20));

    const auto before = FilmStrip::decodeCount();
    constexpr int threadCount = 8;
    std::vector<std::vector<juce::Image>> got (threadCount);
    std::atomic<int> waiting { threadCount };
    std::vector<std::thread> threads;

    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back ([&, t]
        {
            --waiting;

            while (waiting.load() > 0)
                std::this_thread::yield();

            for (const auto& p : pictures)
                got[(size_t) t].push_back (FilmStrip::decodeShared (p));
        });
    }

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (FilmStrip::decodeCount(), before + (int) pictures.size());

    for (int t = 0; t < threadCount; ++t)
        for (size_t i = 0; i < pictures.size(); ++i)
        {
            EXPECT_TRUE (got[(size_t) t][i].isValid());
            EXPECT_TRUE (got[(size_t) t][i] == got[0][i]) << "thread " << t << ", picture " << i << ": the one decoded image";
        }

    // A block that does not decode is tried by each caller, and none waits for ever.
    std::vector<std::thread> failing;

    for (int t = 0; t < 4; ++t)
        failing.emplace_back ([] { EXPECT_TRUE (FilmStrip::decodeShared (ControlTest::undecodableBlock()).isNull()); });

    for (auto& thread : failing)
        thread.join();
}

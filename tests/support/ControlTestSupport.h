#pragma once

// Helpers for the tests of the editor's controls: test strips of solid colours, painting a component
// into an image, pixel probes and synthetic mouse events.

#include "resources/ImageRegistry.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <vector>

namespace ControlTest
{
    // Distinct opaque colours, one per frame index.
    inline juce::Colour frameColour (int index)
    {
        static const juce::uint32 colours[] { 0xffff0000, 0xff00ff00, 0xff0000ff, 0xffff00ff, 0xff00ffff,
                                              0xff804000, 0xff408000, 0xff004080, 0xff800040, 0xff808080 };
        return juce::Colour (colours[(size_t) index % std::size (colours)]);
    }

    // A strip of frameCount frames, frame i filled with colourOf (i), as PNG bytes that live for the whole
    // process: the image cache keys pictures by their address, so an address must never be reused for
    // other bytes.
    template <typename ColourOf>
    ImageRegistry::ImageData filledStrip (int width, int frameHeight, int frameCount, ColourOf&& colourOf)
    {
        juce::Image image (juce::Image::ARGB, width, frameHeight * frameCount, true);

        {
            juce::Graphics g (image);

            for (int i = 0; i < frameCount; ++i)
            {
                g.setColour (colourOf (i));
                g.fillRect (0, i * frameHeight, width, frameHeight);
            }
        }

        static std::deque<juce::MemoryBlock> keep;
        auto& block = keep.emplace_back();
        juce::MemoryOutputStream out (block, false);
        juce::PNGImageFormat().writeImageToStream (image, out);
        out.flush();
        return { block.getData(), (int) block.getSize() };
    }

    // Frame i filled with frameColour (i), or every frame with colour when given.
    inline ImageRegistry::ImageData solidStrip (int width, int frameHeight, int frameCount,
                                                juce::Colour colour = juce::Colours::transparentBlack)
    {
        return filledStrip (width, frameHeight, frameCount,
                            [colour] (int i) { return colour.isTransparent() ? frameColour (i) : colour; });
    }

    // How many pixels of the reference's size differ between the two, from the top-left corner.
    inline int differingPixels (const juce::Image& image, const juce::Image& reference)
    {
        int differing = 0;

        for (int y = 0; y < reference.getHeight(); ++y)
            for (int x = 0; x < reference.getWidth(); ++x)
                differing += image.getPixelAt (x, y) != reference.getPixelAt (x, y) ? 1 : 0;

        return differing;
    }

    // Bytes that are not a picture.
    inline ImageRegistry::ImageData undecodableBlock()
    {
        static const char bytes[] = "not a picture at all";
        return { bytes, (int) sizeof (bytes) };
    }

    // The component and its children painted over a transparent image of its size.
    inline juce::Image paint (juce::Component& component)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
        return image;
    }

    inline bool sameColour (juce::Colour a, juce::Colour b)
    {
        return a.getARGB() == b.getARGB();
    }

    // Whether every pixel of the area (in whole pixels) has the colour; names the first that has not.
    inline ::testing::AssertionResult areaIs (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto p = image.getPixelAt (x, y); ! sameColour (p, colour))
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << p.toDisplayString (true)
                                                         << ", not " << colour.toDisplayString (true);

        return ::testing::AssertionSuccess();
    }

    inline int countPixels (const juce::Image& image, juce::Rectangle<int> area, std::function<bool (juce::Colour)> wanted)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (wanted (image.getPixelAt (x, y)))
                    ++count;

        return count;
    }

    // The bounds of the pixels where two pictures of one size differ by more than `tolerance` in a
    // channel. A clipped paint differs a little from a whole one in this framework: a clip's right
    // edge is drawn at 255/256 coverage (a step or two), and a stretched picture's rows are resampled
    // in fixed-point steps between the ends of each clipped row, so at scales other than 1/2 or 1 a
    // clip moves where the picture is sampled by a few 1/256 of a pixel (a step or two again).
    inline juce::Rectangle<int> visiblyDifferent (const juce::Image& a, const juce::Image& b, int tolerance = 2)
    {
        juce::RectangleList<int> found;
        const auto far = [tolerance] (juce::uint8 u, juce::uint8 v) { return std::abs ((int) u - (int) v) > tolerance; };

        // Compared premultiplied, as they are stored: a pixel of alpha 1 is as good as transparent.
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y).getPixelARGB(), q = b.getPixelAt (x, y).getPixelARGB();

                if (far (p.getAlpha(), q.getAlpha()) || far (p.getRed(), q.getRed())
                    || far (p.getGreen(), q.getGreen()) || far (p.getBlue(), q.getBlue()))
                    found.add ({ x, y, 1, 1 });
            }

        return found.getBounds();
    }

    // A mouse event on the component, as the framework delivers it to its mouse listeners.
    inline juce::MouseEvent mouseEvent (juce::Component& component, juce::ModifierKeys mods,
                                        juce::Point<float> position = {}, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, now, position, now, clicks, false };
    }

    inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
    inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

    // Runs the message loop for a while (timers, asynchronous updates, delayed calls).
    inline void pumpMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
}

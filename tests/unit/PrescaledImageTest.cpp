// The prescaled picture: drawing through its copy gives the pixels that drawing the picture stretched
// gives, over any ground; the copy is made once per picture and area; a scaled context draws the
// picture itself.

#include "controls/PrescaledImage.h"
#include "support/ControlTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    // A picture with opaque, translucent and transparent parts and hard edges.
    juce::Image testPicture (bool withAlpha)
    {
        juce::Image picture (withAlpha ? juce::Image::ARGB : juce::Image::RGB, 61, 37, true);
        juce::Graphics g (picture);
        g.fillAll (juce::Colour (withAlpha ? 0x00000000u : 0xff203040u));
        g.setColour (juce::Colour (0xffe0a040));
        g.fillRect (3, 4, 20, 9);
        g.setColour (juce::Colour (0x80ffffff));
        g.fillEllipse (25.0f, 10.0f, 30.0f, 20.0f);
        g.setColour (juce::Colour (0xff10ff10));
        g.drawLine (0.0f, 36.0f, 60.0f, 0.0f, 1.5f);
        return picture;
    }

    juce::Image ground (juce::Image::PixelFormat format, juce::Point<int> size = { 120, 80 })
    {
        juce::Image image (format, size.x, size.y, true);
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x90102030), 0.0f, 0.0f, juce::Colour (0xffd0c0b0), 120.0f, 80.0f, false));
        g.fillAll();
        return image;
    }
}

TEST (PrescaledImage, DrawsThePixelsOfTheStretchedPicture)
{
    // The same pixels over any ground, at any scale and place, with one exception the framework
    // makes: it draws a stretched picture's last column (and row) at 255/256 coverage where that
    // edge lies on the edge of the image drawn into. The copy's edge is such an edge, so a picture
    // that ends on a whole pixel inside the target differs there by a step or three; one that ends
    // on the target's own edge (the window's background) is the same.
    struct Case { juce::Rectangle<float> area; juce::Point<int> target; int tolerance; };
    const Case cases[] { { { 0.0f, 0.0f, 30.5f, 18.5f }, { 120, 80 }, 0 },       // half size
                         { { 6.0f, 4.5f, 30.5f, 18.5f }, { 120, 80 }, 0 },       // half size, elsewhere
                         { { 7.0f, 5.0f, 45.75f, 27.75f }, { 120, 80 }, 0 },     // three quarters
                         { { 3.25f, 2.5f, 40.0f, 31.0f }, { 120, 80 }, 0 },      // fractional place, uneven scales
                         { { 10.0f, 10.0f, 61.0f, 37.0f }, { 120, 80 }, 0 },     // its own size
                         { { 0.0f, 0.0f, 110.0f, 66.0f }, { 110, 66 }, 0 },      // larger, filling the target
                         { { 0.0f, 0.0f, 45.75f, 28.0f }, { 46, 28 }, 0 },       // smaller, filling the target
                         { { 4.0f, 6.0f, 110.0f, 66.0f }, { 120, 80 }, 3 } };    // larger, ending inside

    for (const bool withAlpha : { true, false })
        for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
            for (const auto& c : cases)
            {
                const auto picture = testPicture (withAlpha);
                auto direct = ground (format, c.target), prescaled = ground (format, c.target);

                {
                    juce::Graphics g (direct);
                    g.drawImage (picture, c.area, juce::RectanglePlacement::stretchToFit);
                }

                PrescaledImage copy;

                {
                    juce::Graphics g (prescaled);
                    copy.draw (g, picture, c.area);
                }

                EXPECT_TRUE (ControlTest::visiblyDifferent (direct, prescaled, c.tolerance).isEmpty())
                    << (withAlpha ? "translucent" : "opaque") << " picture over " << (format == juce::Image::ARGB ? "ARGB" : "RGB")
                    << ", area " << c.area.toString();
            }
}

TEST (PrescaledImage, MakesItsCopyOncePerPictureAndArea)
{
    const auto picture = testPicture (true), other = testPicture (false);
    auto target = ground (juce::Image::ARGB);
    juce::Graphics g (target);
    PrescaledImage copy;

    copy.draw (g, picture, { 2.0f, 3.0f, 30.0f, 20.0f });
    const auto first = copy.copy();
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (0, 0, 30, 20));

    copy.draw (g, picture, { 2.0f, 3.0f, 30.0f, 20.0f });
    EXPECT_TRUE (copy.copy() == first) << "the same picture and area reuse the copy";

    copy.draw (g, picture, { 2.0f, 3.0f, 31.0f, 20.0f });
    EXPECT_FALSE (copy.copy() == first) << "another area";
    const auto second = copy.copy();

    copy.draw (g, other, { 2.0f, 3.0f, 31.0f, 20.0f });
    EXPECT_FALSE (copy.copy() == second) << "another picture";

    copy.clear();
    EXPECT_TRUE (copy.copy().isNull());

    // Nothing to draw: no copy.
    copy.draw (g, juce::Image(), { 0.0f, 0.0f, 10.0f, 10.0f });
    copy.draw (g, picture, {});
    EXPECT_TRUE (copy.copy().isNull());
}

TEST (PrescaledImage, AScaledContextDrawsThePictureItself)
{
    const auto picture = testPicture (true);
    auto direct = ground (juce::Image::ARGB), prescaled = ground (juce::Image::ARGB);
    const juce::Rectangle<float> area { 3.0f, 4.0f, 25.0f, 15.0f };

    {
        juce::Graphics g (direct);
        g.addTransform (juce::AffineTransform::scale (1.5f));
        g.drawImage (picture, area, juce::RectanglePlacement::stretchToFit);
    }

    PrescaledImage copy;

    {
        juce::Graphics g (prescaled);
        g.addTransform (juce::AffineTransform::scale (1.5f));
        copy.draw (g, picture, area);
    }

    EXPECT_TRUE (copy.copy().isNull());
    EXPECT_TRUE (ControlTest::visiblyDifferent (direct, prescaled, 0).isEmpty());
}

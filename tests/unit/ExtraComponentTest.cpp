// The looping animation: its float position (201 ticks a cycle), the frame it draws, clicks passing
// through, repaints only while it is on screen and only where a step changes the picture, and its
// large strip decoded only once it is drawn and let go of with the last animation that holds it.

#include "controls/ExtraComponent.h"
#include "support/MeterTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    void tick (ExtraComponent& animation, int count)
    {
        for (int i = 0; i < count; ++i)
            animation.timerCallback (ExtraComponent::stepTimer);
    }

    // The animation's strip replaced by a small one whose frames carry their index, so that drawing
    // decodes a few kilobytes instead of the real 243 MB; decoded now, as when the cache holds it.
    ImageRegistry::ImageData useIndexStrip (ExtraComponent& animation, bool decodeNow = true)
    {
        static const auto strip = MeterTest::indexStrip (6, 3, 60);
        animation.frames.load (strip, 60);

        if (decodeNow)
            animation.frames.decode();

        return strip;
    }

    // Runs the message loop until the condition holds (or a few seconds have passed).
    bool pumpUntil (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 500 && ! condition(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return condition();
    }

    // A strip of 60 mostly transparent 100 x 40 frames, as the real one is: frame i shows an opaque
    // block that moves across with i and a faint pixel beside it, frames 30 to 34 nothing.
    ImageRegistry::ImageData movingBlockStrip()
    {
        static const auto strip = []
        {
            constexpr int w = 100, h = 40;
            juce::Image image (juce::Image::ARGB, w, h * 60, true);

            for (int i = 0; i < 60; ++i)
            {
                if (i >= 30 && i < 35)
                    continue;

                juce::Graphics g (image);
                g.setColour (juce::Colour (0xffe0a040));
                g.fillRect (i, i * h + 10 + i % 7, 12, 6);
                image.setPixelAt (i + 15 + i % 3, i * h + 2 + i % 5, juce::Colour (0x10ffffff));
            }

            static juce::MemoryBlock block;
            juce::MemoryOutputStream out (block, false);
            juce::PNGImageFormat().writeImageToStream (image, out);
            out.flush();
            return ImageRegistry::ImageData { block.getData(), (int) block.getSize() };
        }();

        return strip;
    }

    // The pixels where two pictures of one size differ.
    juce::RectangleList<int> differences (const juce::Image& a, const juce::Image& b)
    {
        juce::RectangleList<int> result;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    result.add ({ x, y, 1, 1 });

        return result;
    }
}

TEST (ExtraComponent, OneCycleTakes201Ticks)
{
    ExtraComponent animation ([] { return 0.7f; });
    EXPECT_EQ (animation.mode, 3);
    EXPECT_EQ (animation.frameCount, 60.0f);
    EXPECT_EQ (animation.position, 0.0f);

    for (int cycle = 0; cycle < 3; ++cycle)
    {
        tick (animation, 200);
        EXPECT_GT (animation.position, 0.99f) << "cycle " << cycle;   // 200 steps of 0.005f stay just below 1
        tick (animation, 1);
        EXPECT_EQ (animation.position, 0.0f) << "cycle " << cycle;
    }

    // Other timer ids do nothing; the position source is not read while looping.
    animation.timerCallback (1);
    EXPECT_EQ (animation.position, 0.0f);
}

TEST (ExtraComponent, DrawsTheFrameOfItsPositionStretchedOverItself)
{
    ExtraComponent animation ([] { return 0.0f; });
    animation.setSize (96, 27);
    useIndexStrip (animation);

    struct Case { int ticks; int frame; };
    // 100 steps of 0.005f add up to a little below 0.5, so frame 29.
    const Case cases[] { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 50, 15 }, { 100, 29 }, { 150, 44 }, { 200, 59 }, { 201, 0 } };
    int done = 0;

    for (const auto& c : cases)
    {
        tick (animation, c.ticks - done);
        done = c.ticks;
        EXPECT_EQ (ExtraComponent::frameIndexFor (animation.position), c.frame) << c.ticks << " ticks";

        const auto image = ControlTest::paint (animation);
        EXPECT_EQ (MeterTest::indexAt (image, 1, 1), c.frame) << c.ticks << " ticks";
        EXPECT_EQ (MeterTest::indexAt (image, 94, 25), c.frame) << c.ticks << " ticks";
    }
}

TEST (ExtraComponent, ClicksPassThroughToWhatLiesBeneath)
{
    juce::Component panel;
    panel.setSize (200, 100);
    panel.setVisible (true);
    ExtraComponent animation ([] { return 0.0f; });
    panel.addAndMakeVisible (animation);
    animation.setBounds (panel.getLocalBounds());

    bool self = true, children = false;
    animation.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);
    EXPECT_FALSE (animation.isOpaque());
    EXPECT_EQ (panel.getComponentAt (100, 50), &panel);
}

TEST (ExtraComponent, RepaintsOnlyWhileOnScreen)
{
    // A hidden animation, or one inside a hidden panel, keeps stepping but asks for no repaint. A shown
    // one repaints when a step changes its frame: in the first 10 steps frames 0, 1, 1, 1, 1, 2, 2, 2,
    // 3, 3, so three times.
    struct Case { bool animationVisible, panelVisible; int repaints; };
    const Case cases[] { { true, true, 3 }, { false, true, 0 }, { true, false, 0 }, { false, false, 0 } };

    for (const auto& c : cases)
    {
        juce::Component panel;
        panel.setSize (200, 100);
        ExtraComponent animation ([] { return 0.0f; });
        panel.addChildComponent (animation);
        animation.setBounds (panel.getLocalBounds());
        animation.setVisible (c.animationVisible);
        panel.setVisible (c.panelVisible);
        auto& counter = MeterTest::RepaintCounter::attachTo (animation);

        tick (animation, 10);
        EXPECT_EQ (counter.count, c.repaints) << "animation " << (c.animationVisible ? "shown" : "hidden")
                                              << ", panel " << (c.panelVisible ? "shown" : "hidden");
        EXPECT_NEAR (animation.position, 0.05f, 1.0e-6f);
    }
}

TEST (ExtraComponent, AnAnimationThatStaysHiddenNeverDecodesItsStrip)
{
    // A panel that stays bright: the animation is built, hidden and ticks for a minute, and the panel
    // is painted; its 1914 x 31800 strip is neither decoded nor cached.
    const auto picture = ImageRegistry::animationStrip();
    ASSERT_TRUE (picture.isValid());
    const auto decodesBefore = FilmStrip::decodeCount();

    {
        juce::Component panel;
        panel.setSize (962, 411);
        ExtraComponent animation ([] { return 0.0f; });
        panel.addAndMakeVisible (animation);
        animation.setBounds (2, 26, 957, 265);
        animation.setVisible (false);

        tick (animation, 1000);
        ControlTest::paint (panel);

        EXPECT_FALSE (animation.frames.isDecoded());
        EXPECT_TRUE (animation.frames.picture() == picture);
        EXPECT_EQ (animation.frames.size(), 60);
    }

    EXPECT_FALSE (FilmStrip::isCached (picture));
    EXPECT_EQ (FilmStrip::decodeCount(), decodesBefore);
}

TEST (ExtraComponent, TheStripIsDecodedOffTheMessageThreadWhenFirstDrawnAndGoesWithTheLastAnimationHoldingIt)
{
    // Two animations drawn: the first paint draws nothing and starts the decode; once it is done both
    // take the one decoded strip, repaint and draw their frame. The strip goes with the last of them.
    juce::Component panel;
    panel.setSize (200, 100);
    panel.setVisible (true);
    auto first = std::make_unique<ExtraComponent> ([] { return 0.0f; });
    auto second = std::make_unique<ExtraComponent> ([] { return 0.0f; });
    const auto strip = useIndexStrip (*first, false);
    useIndexStrip (*second, false);

    for (auto* animation : { first.get(), second.get() })
    {
        panel.addAndMakeVisible (*animation);
        animation->setBounds (panel.getLocalBounds());
    }

    const auto decodes = FilmStrip::decodeCount();
    EXPECT_FALSE (FilmStrip::isCached (strip));
    const auto image = ControlTest::paint (*second);
    EXPECT_EQ (MeterTest::indexAt (image, 1, 1), -1) << "nothing drawn before the strip is ready";
    EXPECT_TRUE (second->isDecodingStrip());

    ASSERT_TRUE (pumpUntil ([&] { return ! second->isDecodingStrip(); }));
    EXPECT_TRUE (second->frames.isDecoded());
    EXPECT_TRUE (FilmStrip::isCached (strip));
    EXPECT_EQ (MeterTest::indexAt (ControlTest::paint (*second), 1, 1), 0);

    // The first, drawn now, finds the strip in the cache and draws at once.
    EXPECT_EQ (MeterTest::indexAt (ControlTest::paint (*first), 1, 1), 0);
    EXPECT_FALSE (first->isDecodingStrip());
    EXPECT_EQ (FilmStrip::decodeCount(), decodes + 1);

    first.reset();
    EXPECT_TRUE (FilmStrip::isCached (strip)) << "still held by the second animation";

    second.reset();
    EXPECT_FALSE (FilmStrip::isCached (strip)) << "let go with the last animation, not seconds later";
}

TEST (ExtraComponent, ShowsItsFrameOnceTheStripIsReadyAndCanGoWhileItIsDecoded)
{
    // Drawn, the animation starts decoding; when the decode is done it repaints itself.
    {
        juce::Component panel;
        panel.setSize (96, 27);
        panel.setVisible (true);
        ExtraComponent animation ([] { return 0.0f; });
        panel.addAndMakeVisible (animation);
        animation.setBounds (panel.getLocalBounds());
        useIndexStrip (animation, false);
        juce::ImageCache::releaseUnusedImages();

        ControlTest::paint (animation);
        auto& counter = MeterTest::RepaintCounter::attachTo (animation);
        ASSERT_TRUE (pumpUntil ([&] { return ! animation.isDecodingStrip(); }));
        EXPECT_TRUE (counter.wholeComponent || counter.areas.containsRectangle (animation.getLocalBounds()));
    }

    // Destroyed while its strip is being decoded (a strip of the real width, 18 MB decoded): it
    // waits for the decode, and nothing is left holding the strip.
    const auto large = ControlTest::solidStrip (1914, 40, 60);
    {
        juce::Component panel;
        panel.setSize (957, 20);
        panel.setVisible (true);
        ExtraComponent animation ([] { return 0.0f; });
        panel.addAndMakeVisible (animation);
        animation.setBounds (panel.getLocalBounds());
        animation.frames.load (large, 60);
        ControlTest::paint (animation);
        EXPECT_TRUE (animation.isDecodingStrip());
    }

    EXPECT_FALSE (FilmStrip::isCached (large));
}

TEST (ExtraComponent, AStepRepaintsExactlyWhereThePictureChanges)
{
    // Over a whole cycle, at scales below, near and above 1: a step that keeps the frame asks for no
    // repaint; one that changes it asks for one area, which holds every pixel that differs between
    // the two frames' pictures and is a small part of the component (all of it before the strip is
    // decoded). Frames that draw nothing change nothing. A paint, which draws the frame only where it
    // draws anything, gives the pixels of the whole frame drawn: the same at scales 1/2 and 1, within
    // two steps elsewhere (the framework resamples a clipped row in steps that depend on the clip).
    for (const auto size : { juce::Point<int> (73, 31), juce::Point<int> (50, 20), juce::Point<int> (100, 40), juce::Point<int> (230, 97) })
    {
        // At a scale of 1/2 or 1 the resampling steps are whole numbers, and a clip changes nothing.
        const bool wholeSteps = size.x * 2 == 100 || size.x == 100;
        juce::Component panel;
        panel.setSize (size.x, size.y);
        panel.setVisible (true);
        ExtraComponent animation ([] { return 0.0f; });
        panel.addAndMakeVisible (animation);
        animation.setBounds (panel.getLocalBounds());
        animation.frames.load (movingBlockStrip(), 60);
        auto& counter = MeterTest::RepaintCounter::attachTo (animation);

        animation.timerCallback (ExtraComponent::stepTimer);
        animation.timerCallback (ExtraComponent::stepTimer);
        EXPECT_EQ (counter.count, 1);
        EXPECT_EQ (counter.areas.getBounds(), animation.getLocalBounds()) << "not drawn yet: all of it";
        animation.frames.decode();

        auto before = ControlTest::paint (animation);

        for (int step = 0; step < 201; ++step)
        {
            const int from = ExtraComponent::frameIndexFor (animation.position);
            counter.clear();
            animation.timerCallback (ExtraComponent::stepTimer);
            const int to = ExtraComponent::frameIndexFor (animation.position);
            const auto after = ControlTest::paint (animation);
            const auto changed = differences (before, after);

            // The paint draws its frame only where the frame draws anything: the same pixels.
            juce::Image direct (juce::Image::ARGB, size.x, size.y, true);
            juce::Graphics (direct).drawImage (animation.frames.frame (to), animation.getLocalBounds().toFloat(),
                                               juce::RectanglePlacement::stretchToFit);

            const auto where = juce::String (size.x) + " x " + juce::String (size.y) + ", frame " + juce::String (from)
                             + " to " + juce::String (to);
            EXPECT_FALSE (counter.wholeComponent) << where;
            EXPECT_TRUE (ControlTest::visiblyDifferent (direct, after, wholeSteps ? 0 : 2).isEmpty()) << where;

            if (from == to)
            {
                EXPECT_EQ (counter.count, 0) << where;
                EXPECT_TRUE (changed.isEmpty()) << where;
            }
            else
            {
                const bool bothEmpty = from >= 30 && from < 35 && to >= 30 && to < 35;
                EXPECT_EQ (counter.count, bothEmpty ? 0 : 1) << where;
                EXPECT_TRUE (counter.areas.containsRectangle (changed.getBounds()) || changed.isEmpty()) << where;
                EXPECT_LT (counter.areas.getBounds().getWidth(), size.x) << where;
            }

            before = after;
        }
    }
}

// The gain-reduction meter: the frame mapping of both kinds, the tick semantics, readings at or below
// zero, the readout, theme reloads, repaints only when the picture changes, and the strips drawn at
// the panel's default size.

#include "controls/GRMeter.h"
#include "support/MeterTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    struct MeterSetup
    {
        int kind, frames;
        bool hideText;
        float skew, rangeDb;
        int width, height;          // as the main panel places it at its default size
    };

    const MeterSetup limiter { 0, 99, false, 0.9f, 12.0f, 52, 17 };
    const MeterSetup compressor { 1, 141, true, 0.5f, 50.0f, 128, 105 };

    struct Driven
    {
        explicit Driven (const MeterSetup& setup)
            : meter (setup.kind, [this] { return reading; }, setup.frames, setup.hideText, setup.skew)
        {
            meter.rangeDb = setup.rangeDb;
            meter.setSize (setup.width, setup.height);
        }

        void tick (int count = 1)
        {
            for (int i = 0; i < count; ++i)
                meter.timerCallback (meters::GRMeter::pollTimer);
        }

        // The frame index drawn, read back from a strip whose frames carry their index.
        int drawnFrame()
        {
            meter.frames.load (MeterTest::indexStrip (4, 2, meter.frameCount), meter.frameCount);
            const auto image = ControlTest::paint (meter);
            return MeterTest::indexAt (image, 2, meter.getHeight() / 2);
        }

        float reading = 0.0f;
        meters::GRMeter meter;
    };

    int countReadoutPixels (const juce::Image& image)
    {
        // Anti-aliased green text over a transparent ground: the green dominates.
        return ControlTest::countPixels (image, image.getBounds(), [] (juce::Colour c)
                                         { return c.getAlpha() > 0 && c.getGreen() > 2 * c.getRed() && c.getGreen() > 2 * c.getBlue(); });
    }
}

TEST (GRMeter, WorkedMappingOfBothKinds)
{
    struct Case { const MeterSetup* setup; float db; int frame; };
    const Case cases[] {
        { &limiter, 0.001f, 0 }, { &limiter, 1.0f, 10 }, { &limiter, 3.0f, 28 }, { &limiter, 6.0f, 53 },
        { &limiter, 12.0f, 98 }, { &limiter, 30.0f, 98 },
        { &compressor, 1.0f, 20 }, { &compressor, 3.0f, 34 }, { &compressor, 6.0f, 48 }, { &compressor, 12.0f, 69 },
        { &compressor, 50.0f, 140 }, { &compressor, 80.0f, 140 },
    };

    for (const auto& c : cases)
    {
        Driven d (*c.setup);
        d.reading = c.db;
        d.tick (3);
        EXPECT_FLOAT_EQ (d.meter.getDisplayedValue(), c.db);
        EXPECT_EQ (d.meter.frameIndexFor (d.meter.getDisplayedValue()), c.frame) << "kind " << c.setup->kind << " at " << c.db << " dB";
        EXPECT_EQ (d.drawnFrame(), c.frame) << "kind " << c.setup->kind << " at " << c.db << " dB";
    }
}

TEST (GRMeter, ASteadyReadingIsReachedOnTheThirdTick)
{
    // Each tick takes 101 of the ramp's 220 steps.
    Driven d (compressor);
    d.reading = 22.0f;
    d.tick();
    EXPECT_NEAR (d.meter.getDisplayedValue(), 22.0f * 101.0f / 220.0f, 1.0e-4f);
    d.tick();
    EXPECT_NEAR (d.meter.getDisplayedValue(), 22.0f * 202.0f / 220.0f, 1.0e-4f);
    d.tick();
    EXPECT_EQ (d.meter.getDisplayedValue(), 22.0f);

    // A jump from the floor to 12 dB shows the last limiter frame and "12.0" after three ticks.
    Driven l (limiter);
    l.reading = 0.001f;
    l.tick (3);
    l.reading = 12.0f;
    l.tick (2);
    EXPECT_LT (l.meter.frameIndexFor (l.meter.getDisplayedValue()), 98);
    l.tick();
    EXPECT_EQ (l.meter.frameIndexFor (l.meter.getDisplayedValue()), 98);
    EXPECT_EQ (meters::GRMeter::readoutFor (l.meter.getDisplayedValue()), "12.0");

    // Other timer ids change nothing.
    l.reading = 3.0f;
    l.meter.timerCallback (1);
    EXPECT_EQ (l.meter.getDisplayedValue(), 12.0f);
}

TEST (GRMeter, ReadingsAtOrBelowZeroShowFrameZeroAndZeroPointZero)
{
    const float readings[] { 0.0f, -0.0f, -5.0f, 0.0005f, -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };

    for (const float r : readings)
    {
        Driven d (limiter);
        d.reading = 6.0f;
        d.tick (3);
        d.reading = r;
        d.tick (3);
        EXPECT_EQ (d.meter.value, meters::GRMeter::floorDb) << r;
        EXPECT_EQ (d.meter.getDisplayedValue(), meters::GRMeter::floorDb) << r;
        EXPECT_EQ (d.drawnFrame(), 0) << r;
        EXPECT_EQ (meters::GRMeter::readoutFor (d.meter.getDisplayedValue()), "0.0") << r;
    }
}

TEST (GRMeter, TheReadoutShowsUnlessHidden)
{
    for (const bool hidden : { false, true })
    {
        auto setup = limiter;
        setup.hideText = hidden;
        Driven d (setup);
        d.meter.frames.clear (setup.frames);   // the readout alone
        d.reading = 7.5f;
        d.tick (3);
        const auto pixels = countReadoutPixels (ControlTest::paint (d.meter));

        if (hidden)
            EXPECT_EQ (pixels, 0);
        else
            EXPECT_GT (pixels, 10);
    }
}

TEST (GRMeter, ThemeReloadsKeepTheFrameCountAndDecodeNothing)
{
    struct Case { const MeterSetup* setup; int theme; };
    const Case cases[] { { &compressor, 0 }, { &compressor, 1 }, { &compressor, 2 }, { &compressor, 0 },
                         { &limiter, 0 }, { &limiter, 1 } };

    for (const auto& c : cases)
    {
        meters::GRMeter meter (c.setup->kind, [] { return 0.0f; }, c.setup->frames, c.setup->hideText, c.setup->skew);
        meter.theme = c.theme;
        meter.loadImages();
        EXPECT_EQ (meter.frames.size(), c.setup->frames);
        EXPECT_TRUE (meter.frames.picture() == ImageRegistry::gainReductionStrip (c.setup->kind, c.theme != 0));
        EXPECT_FALSE (meter.frames.isDecoded());

        // Frames of the strip's real size.
        const auto& frame = meter.frames.frame (c.setup->frames - 1);
        EXPECT_EQ (frame.getHeight(), c.setup->kind == 0 ? 34 : 210);
        EXPECT_EQ (frame.getWidth(), c.setup->kind == 0 ? 104 : 256);
    }

    // Another kind keeps the strip it has.
    meters::GRMeter meter (1, [] { return 0.0f; }, 141, true, 0.5f);
    meter.kind = 5;
    meter.theme = 0;
    meter.loadImages();
    EXPECT_TRUE (meter.frames.picture() == ImageRegistry::gainReductionStrip (1, true));
}

TEST (GRMeter, DrawsItsStripAtThePanelsSizeInBothThemes)
{
    // The lowest and the highest frame are drawn over the meter (the compressor's ring leaves its
    // middle and corners clear) and differ from each other.
    for (const auto* setup : { &limiter, &compressor })
        for (const int theme : { 0, 1 })
        {
            Driven low (*setup), high (*setup);

            for (auto* d : { &low, &high })
            {
                d->meter.theme = theme;
                d->meter.loadImages();
            }

            low.reading = 0.0f;
            high.reading = 100.0f;
            low.tick (3);
            high.tick (3);
            const auto lowImage = ControlTest::paint (low.meter);
            const auto highImage = ControlTest::paint (high.meter);

            const auto opaque = [] (juce::Colour c) { return c.getAlpha() > 0; };
            const auto area = lowImage.getBounds();
            EXPECT_GT (ControlTest::countPixels (lowImage, area, opaque), area.getWidth() * area.getHeight() / 10);

            int differing = 0;

            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                    differing += lowImage.getPixelAt (x, y) != highImage.getPixelAt (x, y) ? 1 : 0;

            EXPECT_GT (differing, area.getWidth() * area.getHeight() / 20) << "kind " << setup->kind << ", theme " << theme;
        }
}

TEST (GRMeter, ATickRepaintsOnlyWhenTheFrameOrReadoutChanges)
{
    // Each step: the reading, then how many repaints the tick asks for. A steady reading is reached on
    // the third tick and then asks for none; a change that keeps the frame and the readout's one
    // decimal (or, hidden, just the frame) is not seen either.
    struct Step { float reading; int repaints; };
    const struct { const MeterSetup& setup; std::vector<Step> steps; } cases[] = {
        { limiter,    { { 6.0f, 1 }, { 6.0f, 1 }, { 6.0f, 1 }, { 6.0f, 0 }, { 6.0f, 0 }, { 6.04f, 0 }, { 9.0f, 1 }, { 9.0f, 1 }, { 9.0f, 1 }, { 9.0f, 0 } } },
        { compressor, { { 12.0f, 1 }, { 12.0f, 1 }, { 12.0f, 1 }, { 12.0f, 0 }, { 12.05f, 0 }, { 12.05f, 0 }, { 12.05f, 0 }, { 20.0f, 1 } } },
    };

    for (const auto& c : cases)
    {
        Driven d (c.setup);
        juce::Component panel;
        panel.setVisible (true);
        panel.addAndMakeVisible (d.meter);
        auto& counter = MeterTest::RepaintCounter::attachTo (d.meter);

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            d.reading = c.steps[i].reading;
            counter.clear();
            d.tick();
            EXPECT_EQ (counter.count, c.steps[i].repaints) << "kind " << c.setup.kind << ", step " << i;
        }
    }
}

// Shaped hit areas: which points the sliders and toggle buttons accept, and that they draw exactly
// as the framework controls they are.

#include "controls/MSlider.h"
#include "controls/MToggleButton.h"
#include "support/ControlTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    struct HitCase
    {
        const char* what;
        int width, height;
        std::function<void (MSlider&)> shape;
        std::vector<std::pair<juce::Point<int>, bool>> points;
    };

    void allArcValuesNegative (MSlider& s)
    {
        for (auto* v : { &s.arcStartX, &s.arcStartY, &s.arcControl1X, &s.arcControl1Y, &s.arcControl2X,
                         &s.arcControl2Y, &s.arcEndX, &s.arcEndY })
            *v = -1.0f;
    }
}

TEST (ShapedHit, SlidersAcceptThePointerInsideTheirShapeOnly)
{
    const std::vector<HitCase> cases {
        { "a new slider: the whole bounds", 100, 50, [] (MSlider&) {},
          { { { 0, 0 }, true }, { { 99, 49 }, true }, { { 50, 25 }, true } } },

        { "rectangle (0.25, 0, 0.5, 1)", 100, 50,
          [] (MSlider& s) { s.hitShape = 1; s.rectX = 0.25f; s.rectW = 0.5f; },
          { { { 25, 0 }, true }, { { 74, 49 }, true }, { { 75, 10 }, false }, { { 24, 10 }, false } } },

        { "circle (1, 1) radius 1, or the value box", 100, 120,
          [] (MSlider& s) { s.hitShape = 2; s.circleCentreX = 1; s.circleCentreY = 1; s.circleRadius = 1; },
          { { { 100, 60 }, true },      // distance 50
            { { 50, 8 }, false },       // distance 52, outside the value box
            { { 50, 111 }, true },      // distance 51, inside the value box (10, 96, 80, 24)
            { { 9, 100 }, false }, { { 10, 96 }, true }, { { 89, 119 }, true }, { { 90, 100 }, false } } },

        { "circle (1, 0.76) radius 1 with a full-width value box", 100, 120,
          [] (MSlider& s) { s.hitShape = 2; s.circleCentreX = 1; s.circleCentreY = 0.76f; s.circleRadius = 1;
                            s.valueBoxX = 0; s.valueBoxY = 0.8f; s.valueBoxW = 1; s.valueBoxH = 0.2f; },
          { { { 5, 5 }, false }, { { 50, 46 }, true }, { { 0, 100 }, true }, { { 99, 119 }, true } } },

        { "left-hand arc, every value negative, stroke 0.1", 100, 100,
          [] (MSlider& s) { s.hitShape = 4; s.arcMirrored = 0; s.arcStrokeWidth = 0.1f; allArcValuesNegative (s); },
          { { { 60, 50 }, true },       // near the bulge through (0.8, 0.2) and (0.8, 0.6)
            { { 10, 50 }, false },      // neither on the stroke nor in the value box (10, 80, 80, 20)
            { { 90, 50 }, false },
            { { 50, 90 }, true } } },   // the value box

        { "mirrored arc, every value negative, stroke 0.1", 100, 100,
          [] (MSlider& s) { s.hitShape = 4; s.arcMirrored = 1; s.arcStrokeWidth = 0.1f; allArcValuesNegative (s); },
          { { { 40, 50 }, true }, { { 90, 50 }, false }, { { 60, 50 }, false }, { { 50, 90 }, true } } },

        { "the Sc/HPF arc of the full layout", 300, 130,
          [] (MSlider& s) { s.hitShape = 4; s.arcMirrored = 0; s.arcStrokeWidth = 0.2f;
                            s.arcStartX = 0.05f; s.arcStartY = 0.6f; s.arcControl1X = 0.3f; s.arcControl1Y = 0.1f;
                            s.arcControl2X = 0.6f; s.arcControl2Y = 0; s.arcEndX = 0.95f; s.arcEndY = 0.5f;
                            s.valueBoxX = 0.3f; s.valueBoxY = 0.8f; s.valueBoxW = 0.4f; s.valueBoxH = 0.4f; },
          { { { 150, 25 }, true }, { { 20, 70 }, true }, { { 150, 80 }, false }, { { 150, 110 }, true }, { { 20, 120 }, false } } },

        { "another shape: the whole bounds", 50, 50, [] (MSlider& s) { s.hitShape = 3; s.rectW = 0; },
          { { { 0, 0 }, true }, { { 49, 49 }, true } } },
    };

    for (const auto& c : cases)
    {
        MSlider slider ("hx_test");
        slider.setSize (c.width, c.height);
        c.shape (slider);

        for (const auto& [point, accepted] : c.points)
            EXPECT_EQ (slider.hitTest (point.x, point.y), accepted) << c.what << " at " << point.toString();
    }
}

TEST (ShapedHit, TheFrameworkSendsThePointerThroughTheShape)
{
    juce::Component parent;
    parent.setBounds (0, 0, 200, 200);
    parent.setVisible (true);
    MSlider slider ("hx_w37_input_sldr");
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    parent.addAndMakeVisible (slider);
    slider.setBounds (50, 50, 100, 50);
    slider.hitShape = 1;
    slider.rectX = 0.25f;
    slider.rectW = 0.5f;

    EXPECT_EQ (slider.getName(), "hx_w37_input_sldr");
    EXPECT_EQ (parent.getComponentAt (80, 75), &slider);
    EXPECT_EQ (parent.getComponentAt (130, 75), &parent);

    // a new shape applies at the next hit test
    slider.hitShape = 4;
    slider.arcStrokeWidth = 0.1f;
    allArcValuesNegative (slider);
    EXPECT_EQ (parent.getComponentAt (80, 75), &parent);
    slider.hitShape = 1;
    EXPECT_EQ (parent.getComponentAt (80, 75), &slider);
    EXPECT_EQ (slider.valueBoxBounds, juce::Rectangle<float> (10, 40, 80, 10));   // from the arc's hit test
}

TEST (ShapedHit, ToggleButtonsAcceptThePointerInTheirRectangle)
{
    MToggleButton whole, lower ("hx_w37_soul_btn");
    whole.setSize (100, 100);
    lower.setSize (100, 100);
    lower.hitY = 0.5f;
    lower.hitH = 0.5f;

    EXPECT_EQ (whole.getName(), "");
    EXPECT_EQ (whole.getButtonText(), "");
    EXPECT_EQ (lower.getName(), "hx_w37_soul_btn");
    EXPECT_EQ (lower.getButtonText(), "");

    const std::vector<std::tuple<int, int, bool, bool>> points {
        { 0, 0, true, false }, { 50, 49, true, false }, { 50, 50, true, true }, { 99, 99, true, true }, { 0, 75, true, true },
    };

    for (const auto& [x, y, inWhole, inLower] : points)
    {
        EXPECT_EQ (whole.hitTest (x, y), inWhole) << x << ", " << y;
        EXPECT_EQ (lower.hitTest (x, y), inLower) << x << ", " << y;
    }

    // the upper 60 % of the "Soul" and "LookAhead SW" switches
    MToggleButton upper;
    upper.setSize (111, 66);
    upper.hitH = 0.6f;
    EXPECT_TRUE (upper.hitTest (50, 39));
    EXPECT_FALSE (upper.hitTest (50, 40));
}

TEST (ShapedHit, TheyDrawExactlyAsTheFrameworkControls)
{
    juce::LookAndFeel_V4 laf;

    for (double value : { 0.0, 3.3, 10.0 })
    {
        MSlider shaped ("x");
        juce::Slider plain;

        for (auto* s : { static_cast<juce::Slider*> (&shaped), &plain })
        {
            s->setLookAndFeel (&laf);
            s->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            s->setBounds (0, 0, 80, 80);
            s->setValue (value, juce::dontSendNotification);
        }

        shaped.hitShape = 2;
        const auto a = ControlTest::paint (shaped), b = ControlTest::paint (plain);
        EXPECT_EQ (ControlTest::countPixels (a, { 80, 80 }, [] (juce::Colour p) { return p.getAlpha() != 0; }),
                   ControlTest::countPixels (b, { 80, 80 }, [] (juce::Colour p) { return p.getAlpha() != 0; }));

        int differing = 0;

        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x)
                differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0) << "value " << value;
        shaped.setLookAndFeel (nullptr);
        plain.setLookAndFeel (nullptr);
    }

    for (bool on : { false, true })
    {
        MToggleButton shaped;
        juce::ToggleButton plain;

        for (auto* b : { static_cast<juce::ToggleButton*> (&shaped), &plain })
        {
            b->setLookAndFeel (&laf);
            b->setBounds (0, 0, 60, 24);
            b->setToggleState (on, juce::dontSendNotification);
        }

        const auto a = ControlTest::paint (shaped), b = ControlTest::paint (plain);
        int differing = 0;

        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 60; ++x)
                differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0) << (on ? "on" : "off");
        EXPECT_GT (ControlTest::countPixels (a, { 60, 24 }, [] (juce::Colour p) { return p.getAlpha() != 0; }), 20);
        shaped.setLookAndFeel (nullptr);
        plain.setLookAndFeel (nullptr);
    }
}

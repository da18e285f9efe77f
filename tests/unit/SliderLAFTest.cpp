// The slider look-and-feel: every style's strip in both themes, the frame by value, the overlay rule,
// click-stepping, the geometry and text-box layout tables, drawing through a real slider, the hover
// label's fades, the edit-only fields, the flash and what outlives what.

#include "controls/SliderLAF.h"
#include "controls/StyleTables.h"
#include "support/ControlTestSupport.h"

#include <gtest/gtest.h>

using LAFs::SliderLAF;
using ControlTest::frameColour;

namespace
{
    // A rotary slider drawn by a look-and-feel inside a parent of the reference width, as the main
    // panel builds one.
    struct DrawnSlider
    {
        explicit DrawnSlider (SliderLAF& lafToUse, int width = 100, int height = 100, int parentWidth = 962)
            : laf (lafToUse)
        {
            parent.setBounds (0, 0, parentWidth, 411);
            slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            slider.setLookAndFeel (&laf);
            parent.addAndMakeVisible (slider);
            slider.setBounds (0, 0, width, height);
            laf.setGeometry ((float) width, (float) height, 0, 0, 0, 0);
        }

        ~DrawnSlider() { slider.setLookAndFeel (nullptr); }

        juce::Image paint() { return ControlTest::paint (slider); }

        juce::Label* label() const
        {
            for (auto* child : slider.getChildren())
                if (auto* l = dynamic_cast<juce::Label*> (child))
                    return l;

            return nullptr;
        }

        SliderLAF& laf;
        juce::Component parent;
        juce::Slider slider;
    };

    // Gives the look-and-feel a strip of solid square frames, one colour per frame.
    void useSolidStrip (SliderLAF& laf, int frames, int size = 10)
    {
        laf.frameCount = (float) frames;
        laf.frames.load (ControlTest::solidStrip (size, size, frames), frames, FilmStrip::Slicing::fractional);
    }

    bool isYellowish (juce::Colour c)
    {
        return c.getAlpha() > 0 && c.getRed() > 150 && c.getGreen() > 150 && c.getBlue() < 80;
    }
}

//======================================================================================================
TEST (SliderLAF, EveryStyleLoadsItsFramesInBothThemesAndSets)
{
    for (const auto& row : StyleTables::sliderStyles)
    {
        for (int theme : { 1, 0 })
        {
            for (bool alternate : { false, true })
            {
                if (alternate && ! row.alternateSet)
                    continue;

                SCOPED_TRACE (juce::String ("style ") + juce::String (row.style) + " (" + row.control + "), theme "
                              + juce::String (theme) + (alternate ? ", alternate set" : ""));
                SliderLAF laf (0, false, false);
                laf.theme = theme;
                laf.alternateSet = alternate;
                laf.loadImages (row.style);

                EXPECT_EQ (laf.frameCount, (float) row.frames);
                EXPECT_EQ (laf.frames.size(), row.frames);

                if (row.themes == StyleTables::Themes::none)
                {
                    EXPECT_TRUE (laf.frames.image().isNull());
                    continue;
                }

                const auto wanted = ImageRegistry::sliderStrip (row.style, theme == 1, alternate);
                EXPECT_EQ (laf.frames.picture(), wanted);
                EXPECT_EQ (laf.frames.image().getBounds(), juce::Rectangle<int> (row.stripWidth, row.stripHeight));

                for (int i = 0; i < row.frames; i += juce::jmax (1, row.frames / 7))
                    EXPECT_EQ (laf.frames.frame (i).getBounds(), juce::Rectangle<int> (row.stripWidth, row.stripHeight / row.frames)) << "frame " << i;

                EXPECT_EQ (laf.frames.frame (row.frames - 1).getHeight(), row.stripHeight / row.frames);

                if (row.overlay == StyleTables::Overlay::shown)
                    EXPECT_EQ (laf.overlayImage.image().getBounds(), juce::Rectangle<int> (row.overlayWidth, row.overlayHeight));
                else
                    EXPECT_TRUE (laf.overlayImage.image().isNull());

                if (alternate)
                {
                    EXPECT_FALSE (wanted == ImageRegistry::sliderStrip (row.style, theme == 1, false));
                }
            }
        }
    }
}

TEST (SliderLAF, StylesWithoutAStripDrawNothing)
{
    for (int style : { 0, 1, 11, 37, 40, -2 })
    {
        SliderLAF laf (style, false, false);
        DrawnSlider drawn (laf);

        for (double value : { 0.0, 5.0, 10.0 })
        {
            drawn.slider.setValue (value, juce::dontSendNotification);
            const auto image = drawn.paint();
            const auto drawnPixels = ControlTest::countPixels (image, drawn.slider.getLocalBounds(),
                                                               [] (juce::Colour p) { return p.getAlpha() != 0; });

            // the value label is there but not shown until hovered
            EXPECT_EQ (drawnPixels, 0) << "style " << style;
            EXPECT_TRUE (laf.frames.image().isNull()) << "style " << style;
        }
    }

    // an unknown style keeps the frame count it had and has only empty frames
    SliderLAF laf (21, false, false);
    laf.loadImages (37);
    EXPECT_EQ (laf.frameCount, 121.0f);
    EXPECT_EQ (laf.frames.size(), 121);
    EXPECT_TRUE (laf.frames.frame (60).isNull());
}

TEST (SliderLAF, FrameIndexFollowsTheValue)
{
    struct Case { int frames; bool stepSwitch, editOnly, inverted; float position; double value; int expected; };
    const std::vector<Case> cases {
        { 101, false, false, false, 0.5f,   0,   50 },
        { 101, false, false, false, 0.994f, 0,   99 },
        { 101, false, false, false, 1.0f,   0,   100 },
        { 101, false, false, false, 0.0f,   0,   0 },
        { 101, false, false, false, 0.005f, 0,   1 },     // 0.5 frames: halves away from zero
        { 121, false, false, false, 0.5f,   0,   60 },
        { 121, false, false, false, 0.004f, 0,   0 },
        { 141, false, false, false, 0.25f,  0,   35 },
        { 141, false, false, false, 1.0f,   0,   140 },
        { 121, false, true,  false, 0.25f,  0,   30 },
        { 121, false, true,  true,  0.0f,   0,   120 },   // inverted: the last frame at the lowest value
        { 121, false, true,  true,  1.0f,   0,   0 },
        { 121, false, true,  true,  0.25f,  0,   90 },
        { 121, false, false, true,  0.25f,  0,   30 },    // inverted applies to edit-only fields only
        { 3,   true,  false, false, 0.9f,   2.0, 2 },     // switches: the value truncated
        { 3,   true,  false, false, 0.0f,   1.7, 1 },
        { 2,   true,  false, false, 0.2f,   2.0, 2 },     // beyond the frames: nothing is drawn
    };

    for (const auto& c : cases)
    {
        SliderLAF laf (0, c.stepSwitch, c.editOnly);
        laf.frameCount = (float) c.frames;
        laf.inverted = c.inverted;
        EXPECT_EQ (laf.frameIndexFor (c.position, c.value), c.expected)
            << c.frames << " frames at " << c.position << " (value " << c.value << ")"
            << (c.stepSwitch ? ", switch" : "") << (c.editOnly ? ", edit-only" : "") << (c.inverted ? ", inverted" : "");
    }
}

TEST (SliderLAF, TheRightFrameFillsTheDestination)
{
    struct Case { bool stepSwitch, editOnly, inverted; double minimum, maximum, value; int frame; };
    const std::vector<Case> cases {
        { false, false, false, 0, 4, 0, 0 },
        { false, false, false, 0, 4, 2, 2 },
        { false, false, false, 0, 4, 4, 4 },
        { false, false, false, -18, 18, 9, 3 },
        { true,  false, false, 0, 10, 3, 3 },
        { true,  false, false, 0, 10, 5, -1 },   // beyond the frames: nothing
        { false, true,  true,  0, 4, 1, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("value " + std::to_string (c.value) + " of " + std::to_string (c.minimum) + " ... " + std::to_string (c.maximum));
        SliderLAF laf (c.editOnly ? 14 : 27, c.stepSwitch, c.editOnly);
        laf.inverted = c.inverted;
        DrawnSlider drawn (laf);
        useSolidStrip (laf, 5);
        drawn.slider.setRange (c.minimum, c.maximum);
        drawn.slider.setValue (c.value, juce::dontSendNotification);

        drawn.paint();          // attaches, which lays the text box out again
        laf.textRect = {};      // no value text over the frame
        const auto image = drawn.paint();
        EXPECT_EQ (laf.destRect, juce::Rectangle<float> (0, 0, 100, 100));

        if (c.frame < 0)
            EXPECT_EQ (ControlTest::countPixels (image, { 100, 100 }, [] (juce::Colour p) { return p.getAlpha() == 255; }), 0);
        else
            EXPECT_TRUE (ControlTest::areaIs (image, { 1, 1, 98, 60 }, frameColour (c.frame)));
    }
}

TEST (SliderLAF, RealStripsDrawTheirFramesInBothThemes)
{
    for (int style : { 16, 18, 22, 24, 32 })
    {
        for (int theme : { 1, 0 })
        {
            SliderLAF laf (style, style == 32, false);
            laf.setTheme (theme);
            const auto frame = laf.frames.frame (1);
            DrawnSlider drawn (laf, frame.getWidth(), frame.getHeight());

            if (! laf.stepSwitch)
                laf.disableTextBox();
            drawn.slider.setRange (0, laf.frameCount - 1, 1);
            drawn.slider.setValue (1, juce::dontSendNotification);

            EXPECT_EQ (ControlTest::differingPixels (drawn.paint(), frame), 0) << "style " << style << ", theme " << theme;
        }
    }
}

TEST (SliderLAF, TheOverlayShowsAtZeroAndMixAtItsMaximum)
{
    struct Case { int style; double minimum, maximum, value; bool shown; };
    const std::vector<Case> cases {
        { 21, -18, 18, 0.0, true },
        { 21, -18, 18, 0.00004, true },
        { 21, -18, 18, -0.00004, true },
        { 21, -18, 18, 0.0001, false },
        { 21, -18, 18, -0.0001, false },
        { 21, -18, 18, 18, false },
        { 20, 0, 10, 0.0, true },
        { 22, -18, 18, 0.0, true },
        { 26, 0, 100, 100, true },
        { 26, 0, 100, 0.0, false },
        { 26, 0, 100, 99.99999, false },
    };

    for (const auto& c : cases)
    {
        SliderLAF laf (c.style, false, false);
        EXPECT_EQ (laf.overlayShownAt (c.value, c.maximum), c.shown) << "style " << c.style << " at " << c.value;

        // drawn: a solid overlay over a solid knob
        DrawnSlider drawn (laf);
        laf.disableTextBox();
        useSolidStrip (laf, 3);
        laf.overlayImage.load (ControlTest::solidStrip (10, 10, 1, juce::Colours::white), 1);
        drawn.slider.setRange (c.minimum, c.maximum);
        drawn.slider.setValue (c.value, juce::dontSendNotification);

        const auto centre = drawn.paint().getPixelAt (50, 50);
        EXPECT_EQ (ControlTest::sameColour (centre, juce::Colours::white), c.shown) << "style " << c.style << " at " << c.value;
    }
}

TEST (SliderLAF, CompactSetsBringTheirOverlayAndStyleThirtyClearsIt)
{
    SliderLAF laf (30, false, false);
    EXPECT_TRUE (laf.overlayImage.image().isNull());

    laf.loadImages (38);
    EXPECT_EQ (laf.frameCount, 121.0f);
    EXPECT_EQ (laf.overlayImage.picture(), ImageRegistry::sliderOverlay (38));
    EXPECT_TRUE (laf.overlayImage.image().isValid());

    laf.loadImages (30);
    EXPECT_EQ (laf.frameCount, 10.0f);
    EXPECT_TRUE (laf.overlayImage.image().isNull());

    // a style without an overlay leaves the current one in place
    SliderLAF knob (21, false, false);
    knob.loadImages (23);
    EXPECT_EQ (knob.overlayImage.picture(), ImageRegistry::sliderOverlay (21));
}

TEST (SliderLAF, ClicksStepSwitchesRoundTheirSteps)
{
    struct Case { int style; double value; bool left; double expected; };
    const std::vector<Case> cases {
        { 33, 2, true, 0 }, { 33, 2, false, 1 }, { 33, 0, false, 2 }, { 33, 0, true, 1 }, { 33, 1, true, 2 },
        { 31, 1, false, 0 },
        { 10, 1, true, 0 }, { 10, 0, true, 1 }, { 10, 0, false, 1 },     // "OS Type": two steps
        { 32, 2, true, 0 }, { 32, 2, false, 1 }, { 32, 1, true, 0 },     // meter mode restored to 2
        { 33, 5, false, 0 }, { 33, 3, false, 2 }, { 33, 4, true, 0 },
    };

    for (const auto& c : cases)
    {
        SliderLAF laf (c.style, true, false);
        DrawnSlider drawn (laf);
        drawn.paint();      // attaches
        drawn.slider.setValue (c.value, juce::dontSendNotification);
        laf.mouseDown (ControlTest::mouseEvent (drawn.slider, c.left ? ControlTest::leftButton : ControlTest::rightButton));
        EXPECT_EQ (drawn.slider.getValue(), c.expected) << "style " << c.style << " at " << c.value << (c.left ? ", left" : ", right");
    }

    // "OS Type" steps three frames only when it is a switch
    EXPECT_EQ (SliderLAF (10, true, false).stepCount, 2);
    EXPECT_EQ (SliderLAF (10, false, false).stepCount, 3);
    EXPECT_EQ (SliderLAF (32, false, false).stepCount, 2);
}

TEST (SliderLAF, PressesSetFineDraggingAndStyleZeroIgnoresThem)
{
    SliderLAF laf (21, false, false);
    DrawnSlider drawn (laf);
    drawn.paint();
    drawn.slider.setValue (3, juce::dontSendNotification);
    laf.mouseDown (ControlTest::mouseEvent (drawn.slider, ControlTest::leftButton));
    EXPECT_EQ (drawn.slider.getVelocitySensitivity(), 0.01);
    EXPECT_EQ (drawn.slider.getVelocityThreshold(), 0);
    EXPECT_EQ (drawn.slider.getVelocityOffset(), 0.1);
    EXPECT_TRUE (drawn.slider.getVelocityModeIsSwappable());
    EXPECT_EQ (drawn.slider.getValue(), 3.0);

    SliderLAF none (0, true, false);
    DrawnSlider idle (none);
    idle.paint();
    idle.slider.setValue (1, juce::dontSendNotification);
    none.mouseDown (ControlTest::mouseEvent (idle.slider, ControlTest::leftButton));
    EXPECT_EQ (idle.slider.getValue(), 1.0);
    EXPECT_NE (idle.slider.getVelocitySensitivity(), 0.01);
}

TEST (SliderLAF, GeometryGivesTheDestinationRectangle)
{
    struct Case { float args[6]; bool custom; juce::Rectangle<float> expected; };
    const std::vector<Case> cases {
        { { 100, 80, 0, 0, 0, 0 },      false, { 0, 0, 100, 100 } },     // square frames: the height follows the width
        { { 100, 80, 60, 0, 0.5f, 0.5f }, true, { 20, 10, 60, 60 } },    // centred on (50, 40)
        { { 100, 80, 60, 0, 0, 0 },     true,  { 20, 10, 60, 60 } },     // an image width alone centres too
        { { 100, 80, 0, 0, 0.25f, 0 },  true,  { -25, -10, 100, 100 } }, // centre (25, 40)
        { { 100, 80, 0, 30, 0, 0 },     true,  { 0, -10, 100, 100 } },   // the image height is stored, not drawn
    };

    for (const auto& c : cases)
    {
        SliderLAF laf (21, false, false);
        DrawnSlider drawn (laf, 100, 80);
        laf.setGeometry (c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]);
        EXPECT_EQ (laf.customGeometry, c.custom);
        EXPECT_TRUE (laf.attachPending);
        drawn.paint();
        EXPECT_EQ (laf.destRect, c.expected) << c.args[2] << " wide, centre factors " << c.args[4] << ", " << c.args[5];
    }

    // a frame twice as wide as high: the drawn height follows its aspect ratio
    SliderLAF link (24, false, false);
    DrawnSlider drawn (link, 200, 100);
    drawn.paint();
    EXPECT_EQ (link.destRect, juce::Rectangle<float> (0, 0, 200, 129.0f / 304.0f * 200.0f));
}

TEST (SliderLAF, TheTextBoxLayoutTable)
{
    struct Case { int style; int width, height, parentWidth; juce::Rectangle<int> text, box; float fontHeight, fontScale; };
    const std::vector<Case> cases {
        // knobs: sizes from the parent's width
        { 21, 69, 90, 962,   { 1, 71, 67, 19 },  { 1, 71, 67, 19 },  15.2f, 1.0f },
        { 21, 138, 180, 1924, { 2, 141, 134, 38 }, { 2, 141, 134, 38 }, 30.4f, 1.0f },
        { 18, 100, 100, 962, { 17, 81, 67, 19 }, { 17, 81, 67, 19 }, 15.2f, 1.0f },
        { 21, 69, 90, 10,    { 34, 89, 0, 0 },   { 34, 89, 0, 0 },   0.1f, 1.0f },   // a font height of 0 becomes 0.1
        // edit-only fields: sizes from their own
        { 14, 60, 17, 962,   { 2, 0, 60, 15 },   { 2, 0, 60, 13 },   12.75f, 0.7f },
        { 15, 100, 40, 962,  { 4, 0, 100, 36 },  { 4, 0, 100, 32 },  30.6f, 0.7f },
        { 34, 60, 17, 962,   { 12, 0, 60, 15 },  { 12, 0, 60, 13 },  12.75f, 0.7f },
        { 34, 120, 90, 962,  { 24, 1, 120, 81 }, { 24, 1, 120, 72 }, 68.85f, 0.7f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("style " + std::to_string (c.style) + ", " + std::to_string (c.width) + " x " + std::to_string (c.height)
                      + " in " + std::to_string (c.parentWidth));
        SliderLAF laf (c.style, false, c.style == 14 || c.style == 15 || c.style == 34);
        DrawnSlider drawn (laf, c.width, c.height, c.parentWidth);

        const auto layout = laf.getSliderLayout (drawn.slider);
        EXPECT_EQ (laf.textRect, c.text);
        EXPECT_EQ (layout.textBoxBounds, c.box);
        EXPECT_TRUE (layout.sliderBounds.isEmpty());
        EXPECT_EQ (layout.sliderBounds.getPosition(), juce::Point<int>());
        EXPECT_NEAR (laf.font.getHeight(), c.fontHeight, 1.0e-4);
        EXPECT_FLOAT_EQ (laf.font.getHorizontalScale(), c.fontScale);
    }
}

TEST (SliderLAF, TheValueLabelsLook)
{
    struct Case { int style; juce::uint32 background; };
    const std::vector<Case> cases { { 21, 0x99000000 }, { 18, 0x99000000 }, { 14, 0x00000000 }, { 15, 0x00000000 }, { 34, 0x00000000 } };

    for (const auto& c : cases)
    {
        SliderLAF laf (c.style, false, false);
        DrawnSlider drawn (laf);
        drawn.paint();
        auto* label = drawn.label();
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (laf.valueLabel.getComponent(), label);
        EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0xffffffffu);
        EXPECT_EQ (label->findColour (juce::Label::textWhenEditingColourId).getARGB(), 0xffffffffu);
        EXPECT_EQ (label->findColour (juce::Label::backgroundColourId).getARGB(), c.background) << "style " << c.style;
        EXPECT_EQ (label->findColour (juce::Label::backgroundWhenEditingColourId).getARGB(), 0xff000000u);
        EXPECT_EQ (label->findColour (juce::Label::outlineColourId).getARGB(), 0x00000000u);
        EXPECT_EQ (drawn.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (drawn.slider.isTextBoxEditable());
    }
}

TEST (SliderLAF, TheHoverLabelFadesInAndOut)
{
    SliderLAF laf (21, false, false);
    DrawnSlider drawn (laf);
    drawn.paint();
    auto* label = drawn.label();
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getAlpha(), 0.0f);

    laf.mouseEnter (ControlTest::mouseEvent (drawn.slider, {}));
    EXPECT_TRUE (laf.isTimerRunning (SliderLAF::fadeInTimer));
    EXPECT_EQ (laf.getTimerInterval (SliderLAF::fadeInTimer), 25);

    // fade in: five ticks; each tick's editability follows the alpha before its step
    const std::vector<bool> editableIn { false, true, true, true, true };

    for (size_t tick = 0; tick < editableIn.size(); ++tick)
    {
        laf.timerCallback (SliderLAF::fadeInTimer);
        EXPECT_EQ (label->isEditableOnSingleClick(), editableIn[tick]) << "fade-in tick " << tick + 1;
        EXPECT_FALSE (label->isEditableOnDoubleClick());
        EXPECT_NEAR (label->getAlpha(), 0.2f * (float) (tick + 1), 0.003f);
        EXPECT_EQ (laf.isTimerRunning (SliderLAF::fadeInTimer), tick + 1 < editableIn.size()) << "fade-in tick " << tick + 1;
    }

    // the pointer leaves: the wait ticks once a second until nothing is over or dragging
    laf.mouseExit (ControlTest::mouseEvent (drawn.slider, {}));
    EXPECT_TRUE (laf.isTimerRunning (SliderLAF::waitTimer));
    EXPECT_EQ (laf.getTimerInterval (SliderLAF::waitTimer), 1000);
    label->showEditor();
    laf.timerCallback (SliderLAF::waitTimer);
    EXPECT_TRUE (laf.isTimerRunning (SliderLAF::waitTimer));     // an open editor keeps the label
    label->hideEditor (false);
    laf.timerCallback (SliderLAF::waitTimer);
    EXPECT_FALSE (laf.isTimerRunning (SliderLAF::waitTimer));
    EXPECT_TRUE (laf.isTimerRunning (SliderLAF::fadeOutTimer));
    EXPECT_EQ (laf.getTimerInterval (SliderLAF::fadeOutTimer), 50);

    // fade out: ten ticks, then the editor is closed with its text discarded
    label->showEditor();
    int ticks = 0;

    while (laf.isTimerRunning (SliderLAF::fadeOutTimer) && ticks < 20)
    {
        EXPECT_TRUE (label->isBeingEdited());
        laf.timerCallback (SliderLAF::fadeOutTimer);
        ++ticks;
    }

    EXPECT_EQ (ticks, 10);
    EXPECT_EQ (label->getAlpha(), 0.0f);
    EXPECT_FALSE (label->isBeingEdited());
    EXPECT_TRUE (label->isEditableOnSingleClick());   // from the alpha before the last step

    // entering during the fade-out fades in again from where it is
    laf.mouseEnter (ControlTest::mouseEvent (drawn.slider, {}));
    for (int tick = 0; tick < 5; ++tick)
        laf.timerCallback (SliderLAF::fadeInTimer);
    laf.mouseExit (ControlTest::mouseEvent (drawn.slider, {}));
    laf.timerCallback (SliderLAF::waitTimer);
    laf.timerCallback (SliderLAF::fadeOutTimer);
    laf.timerCallback (SliderLAF::fadeOutTimer);
    laf.mouseEnter (ControlTest::mouseEvent (drawn.slider, {}));
    EXPECT_TRUE (laf.isTimerRunning (SliderLAF::fadeInTimer));
    EXPECT_FALSE (laf.isTimerRunning (SliderLAF::fadeOutTimer));
    laf.timerCallback (SliderLAF::fadeInTimer);
    EXPECT_NEAR (label->getAlpha(), 1.0f, 0.005f);     // the alpha is kept in steps of 1/255

    // a move over the knob restarts a fade-in that has ended
    laf.timerCallback (SliderLAF::fadeInTimer);
    EXPECT_FALSE (laf.isTimerRunning (SliderLAF::fadeInTimer));
    laf.mouseExit (ControlTest::mouseEvent (drawn.slider, {}));
    laf.timerCallback (SliderLAF::waitTimer);
    laf.mouseMove (ControlTest::mouseEvent (drawn.slider, {}));
    EXPECT_TRUE (laf.isTimerRunning (SliderLAF::fadeInTimer));
    EXPECT_FALSE (laf.isTimerRunning (SliderLAF::fadeOutTimer));
}

TEST (SliderLAF, TimerTicksBeforeTheFirstDrawOrWithStyleZeroDoNothing)
{
    for (int style : { 21, 0 })
    {
        SliderLAF laf (style, false, false);
        DrawnSlider drawn (laf);

        if (style == 0)
            drawn.paint();

        auto* label = drawn.label();
        const auto alpha = label != nullptr ? label->getAlpha() : 0.0f;

        for (int id : { 0, 0, 2, 1 })
            laf.timerCallback (id);

        if (label != nullptr)
        {
            EXPECT_EQ (label->getAlpha(), alpha) << "style " << style;
        }
    }
}

TEST (SliderLAF, EditOnlyFieldsOpenOnADoubleClickAndShowYellowValues)
{
    SliderLAF laf (14, false, true);
    laf.inverted = true;
    DrawnSlider drawn (laf, 120, 34);
    useSolidStrip (laf, 5, 12);
    drawn.slider.setRange (-18, 0);
    drawn.slider.setValue (-9, juce::dontSendNotification);

    auto image = drawn.paint();
    auto* label = drawn.label();
    ASSERT_NE (label, nullptr);
    EXPECT_FALSE (label->isVisible());
    EXPECT_FALSE (drawn.slider.isDoubleClickReturnEnabled());

    // the value as yellow text in the text rectangle (the strip is red, green and blue)
    EXPECT_GT (ControlTest::countPixels (image, laf.textRect.getIntersection ({ 120, 34 }), isYellowish), 10);

    // hover does nothing for an edit-only field
    laf.mouseEnter (ControlTest::mouseEvent (drawn.slider, {}));
    EXPECT_FALSE (laf.isTimerRunning (SliderLAF::fadeInTimer));

    laf.mouseDoubleClick (ControlTest::mouseEvent (drawn.slider, ControlTest::leftButton, {}, 2));
    EXPECT_TRUE (label->isVisible());
    EXPECT_TRUE (label->isBeingEdited());

    // while the editor is open the yellow text is not drawn over it
    juce::Image frameOnly (juce::Image::ARGB, 120, 34, true);
    {
        juce::Graphics g (frameOnly);
        laf.drawRotarySlider (g, 0, 0, 120, 34, 0.5f, 0, 0, drawn.slider);
    }
    EXPECT_EQ (ControlTest::countPixels (frameOnly, { 120, 34 }, isYellowish), 0);

    label->hideEditor (false);
    EXPECT_FALSE (label->isVisible());
}

TEST (SliderLAF, SteppedSwitchesHideTheirLabelAndDisableThemselvesOnADrag)
{
    SliderLAF laf (33, true, false);
    DrawnSlider drawn (laf);
    drawn.paint();

    auto* label = drawn.label();
    ASSERT_NE (label, nullptr);
    EXPECT_FALSE (label->isVisible());
    ASSERT_TRUE (drawn.slider.onDragStart != nullptr);

    drawn.slider.onDragStart();
    EXPECT_FALSE (drawn.slider.isEnabled());
}

TEST (SliderLAF, DisablingTheTextBoxRemovesTheLabelAndItsPointer)
{
    SliderLAF laf (19, false, false);
    DrawnSlider drawn (laf);
    drawn.paint();
    ASSERT_NE (laf.valueLabel.getComponent(), nullptr);

    laf.disableTextBox();
    EXPECT_FALSE (laf.textBoxOn);
    EXPECT_TRUE (laf.attachPending);
    EXPECT_EQ (drawn.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (drawn.label(), nullptr);
    EXPECT_EQ (laf.valueLabel.getComponent(), nullptr);

    // the timers and presses that read the label meet no label
    for (int id : { 0, 2, 1 })
        laf.timerCallback (id);

    laf.mouseDoubleClick (ControlTest::mouseEvent (drawn.slider, ControlTest::leftButton));
    drawn.paint();
    EXPECT_EQ (drawn.label(), nullptr);
    // the slider's owner removing the text box itself leaves the look-and-feel with no label to read
    // although its text box is still on (the sanitizer build shows a read of the deleted label)
    for (bool editOnly : { false, true })
    {
        SliderLAF other (editOnly ? 15 : 21, false, editOnly);
        DrawnSlider shown (other);
        shown.paint();
        shown.slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        EXPECT_TRUE (other.textBoxOn);
        EXPECT_EQ (other.valueLabel.getComponent(), nullptr);

        other.mouseEnter (ControlTest::mouseEvent (shown.slider, {}));

        for (int id : { 0, 0, 2, 1 })
            other.timerCallback (id);

        other.mouseDoubleClick (ControlTest::mouseEvent (shown.slider, ControlTest::leftButton, {}, 2));
        shown.paint();
    }
}

TEST (SliderLAF, ARecreatedLabelIsTheOneUsed)
{
    SliderLAF laf (21, false, false);
    DrawnSlider drawn (laf);
    drawn.paint();
    juce::Component::SafePointer<juce::Label> first (drawn.label());
    ASSERT_NE (first.getComponent(), nullptr);

    // a text-box style change makes the slider build a new label
    drawn.slider.setTextBoxStyle (juce::Slider::TextBoxAbove, false, 40, 10);
    auto* second = drawn.label();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_EQ (laf.valueLabel.getComponent(), second);

    laf.mouseEnter (ControlTest::mouseEvent (drawn.slider, {}));
    laf.timerCallback (SliderLAF::fadeInTimer);
    laf.timerCallback (SliderLAF::fadeInTimer);
    EXPECT_NEAR (second->getAlpha(), 1.0f, 0.003f);   // this label was never faded out
}

//======================================================================================================
TEST (SliderLAF, EachChangeOfAFlashingKnobFlashesTheAlternateSetFor150ms)
{
    SliderLAF laf (16, false, false);
    laf.flashOnChange = true;
    DrawnSlider drawn (laf);
    drawn.paint();
    const auto normal = ImageRegistry::sliderStrip (16, true, false);
    const auto alternate = ImageRegistry::sliderStrip (16, true, true);

    for (int change = 0; change < 10; ++change)
    {
        laf.sliderValueChanged (&drawn.slider);
        EXPECT_TRUE (laf.alternateSet);
        EXPECT_EQ (laf.frames.picture(), alternate);
    }

    ControlTest::pumpMessages (400);
    EXPECT_FALSE (laf.alternateSet);
    EXPECT_EQ (laf.frames.picture(), normal);

    // without flashOnChange, or for a style without an alternate set, changes flash nothing
    laf.flashOnChange = false;
    laf.sliderValueChanged (&drawn.slider);
    EXPECT_EQ (laf.frames.picture(), normal);

    SliderLAF knob (27, false, false);
    knob.flashOnChange = true;
    knob.sliderValueChanged (nullptr);
    EXPECT_FALSE (knob.alternateSet);
}

TEST (SliderLAF, ALookAndFeelDestroyedWithinTheFlashIsNotTouched)
{
    juce::Component parent;
    parent.setBounds (0, 0, 962, 411);
    auto slider = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    parent.addAndMakeVisible (*slider);
    slider->setBounds (0, 0, 100, 100);

    {
        auto laf = std::make_unique<SliderLAF> (17, false, false);
        laf->flashOnChange = true;
        slider->setLookAndFeel (laf.get());
        ControlTest::paint (*slider);
        slider->setValue (3.0, juce::sendNotificationSync);
        EXPECT_TRUE (laf->alternateSet);

        // the owner's order: the slider first, then its look-and-feel, within the 150 ms
        slider.reset();
    }

    ControlTest::pumpMessages (300);
    SUCCEED();
}

TEST (SliderLAF, FlashSetsStayDecodedWhileTheKnobIsShown)
{
    juce::ImageCache::releaseUnusedImages();

    SliderLAF laf (17, false, false);
    laf.setTheme (0);
    laf.flashOnChange = true;
    DrawnSlider drawn (laf);
    drawn.paint();
    const auto normal = ImageRegistry::sliderStrip (17, false, false);
    const auto alternate = ImageRegistry::sliderStrip (17, false, true);

    // what only the cache holds it drops after five seconds; the knob holds both of its sets
    juce::ImageCache::releaseUnusedImages();
    EXPECT_TRUE (FilmStrip::isCached (normal));
    EXPECT_TRUE (FilmStrip::isCached (alternate));

    const auto decodes = FilmStrip::decodeCount();

    for (int i = 0; i < 3; ++i)
    {
        laf.sliderValueChanged (&drawn.slider);
        drawn.paint();
        juce::ImageCache::releaseUnusedImages();
        ControlTest::pumpMessages (200);
        drawn.paint();
        juce::ImageCache::releaseUnusedImages();
    }

    EXPECT_EQ (FilmStrip::decodeCount(), decodes);

    // nothing holds the other theme
    SliderLAF themed (32, true, false);
    DrawnSlider shown (themed);
    shown.paint();
    themed.setTheme (0);
    shown.paint();
    juce::ImageCache::releaseUnusedImages();
    EXPECT_TRUE (FilmStrip::isCached (ImageRegistry::sliderStrip (32, false)));
    EXPECT_FALSE (FilmStrip::isCached (ImageRegistry::sliderStrip (32, true)));
}

TEST (SliderLAF, NothingIsDecodedBeforeTheFirstDraw)
{
    juce::ImageCache::releaseUnusedImages();
    const auto decodes = FilmStrip::decodeCount();

    SliderLAF laf (29, false, false);
    laf.setTheme (0);
    laf.loadImages (29);
    EXPECT_FALSE (laf.frames.isDecoded());
    EXPECT_EQ (FilmStrip::decodeCount(), decodes);

    DrawnSlider drawn (laf);
    drawn.paint();
    EXPECT_TRUE (laf.frames.isDecoded());
    EXPECT_EQ (FilmStrip::decodeCount(), decodes + 1);
}

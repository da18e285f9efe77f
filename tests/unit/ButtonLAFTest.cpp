// The button look-and-feel: every style's strip in both themes, the theme rule, the geometry rules,
// the frame drawn through a real toggle button, the momentary release, the blink and style 8's pairs.

#include "controls/ButtonLAF.h"
#include "controls/StyleTables.h"
#include "support/ControlTestSupport.h"

#include <gtest/gtest.h>

using LAFs::ButtonLAF;
using ControlTest::frameColour;

namespace
{
    // A button drawn by a look-and-feel, as its owners build one.
    struct DrawnButton
    {
        explicit DrawnButton (ButtonLAF& lafToUse, int width = 40, int height = 30) : laf (lafToUse)
        {
            button.setLookAndFeel (&laf);
            button.setBounds (0, 0, width, height);
            laf.setGeometry ((float) width, (float) height, 0, 0, 0, 0);
        }

        ~DrawnButton() { button.setLookAndFeel (nullptr); }

        juce::Image paint() { return ControlTest::paint (button); }

        ButtonLAF& laf;
        juce::ToggleButton button;
    };

    struct ClickCounter : juce::Button::Listener
    {
        void buttonClicked (juce::Button* b) override { ++clicks; statesAtClick.push_back (b->getToggleState()); }
        int clicks = 0;
        std::vector<bool> statesAtClick;
    };

    // Gives the look-and-feel a strip of solid colours, one per frame.
    void useSolidStrip (ButtonLAF& laf, int frames)
    {
        laf.frameCount = frames;
        laf.frames.load (ControlTest::solidStrip (6, 4, frames), frames);
    }
}

TEST (ButtonLAF, EveryStyleLoadsItsFramesInBothThemes)
{
    for (const auto& row : StyleTables::buttonStyles)
    {
        for (int theme : { 1, 0 })
        {
            SCOPED_TRACE (juce::String ("style ") + juce::String (row.style) + " (" + row.control + "), theme " + juce::String (theme));
            ButtonLAF laf (row.style, false, false);
            laf.setTheme (theme);

            EXPECT_EQ (laf.frameCount, row.frames);
            EXPECT_EQ (laf.frames.size(), row.frames);

            if (row.themes == StyleTables::Themes::none)
            {
                EXPECT_TRUE (laf.strip().isNull());
                EXPECT_TRUE (laf.onImage().isNull());
                EXPECT_TRUE (laf.offImage().isNull());
                continue;
            }

            EXPECT_EQ (laf.strip().getBounds(), juce::Rectangle<int> (row.stripWidth, row.stripHeight));

            for (int i = 0; i < row.frames; ++i)
                EXPECT_EQ (laf.frames.frame (i).getBounds(), juce::Rectangle<int> (row.stripWidth, row.stripHeight / row.frames)) << "frame " << i;

            const bool themed = ! (ImageRegistry::buttonStrip (row.style, true) == ImageRegistry::buttonStrip (row.style, false));
            EXPECT_EQ (themed, row.themes == StyleTables::Themes::both);
        }
    }
}

TEST (ButtonLAF, StylesWithoutAStripDrawNothingButStillClick)
{
    for (int style : { 0, 1, 5, 28, 99, -3 })
    {
        ButtonLAF laf (style, false, false);
        DrawnButton drawn (laf);
        ClickCounter counter;
        drawn.button.addListener (&counter);
        drawn.button.setClickingTogglesState (true);

        for (bool on : { false, true })
        {
            drawn.button.setToggleState (on, juce::dontSendNotification);
            EXPECT_TRUE (ControlTest::areaIs (drawn.paint(), { 40, 30 }, juce::Colours::transparentBlack)) << "style " << style;
        }

        drawn.button.triggerClick();
        ControlTest::pumpMessages (20);
        EXPECT_EQ (counter.clicks, 1) << "style " << style;
        drawn.button.removeListener (&counter);
    }
}

TEST (ButtonLAF, OnlyThemeOneIsBright)
{
    const std::vector<std::pair<int, bool>> cases { { 1, true }, { 0, false }, { 2, false }, { -1, false }, { 1000, false } };

    for (const auto& [theme, bright] : cases)
    {
        ButtonLAF laf (21, false, false);
        laf.setTheme (theme);
        EXPECT_EQ (laf.frames.picture(), ImageRegistry::buttonStrip (21, bright)) << "theme " << theme;
    }
}

TEST (ButtonLAF, GeometryGivesTheDestinationRectangle)
{
    struct Case { float args[6]; juce::Rectangle<float> expected; };
    const std::vector<Case> cases {
        { { 40, 30, 0, 25, 0, 0 },  { 0, 0, 40, 30 } },     // no image width: the button's size, the height given ignored
        { { 40, 30, 20, 0, 0, 0 },  { 10, 15, 20, 0 } },    // the image height used as given, even 0
        { { 90, 90, 30, 30, 20, 70 }, { 5, 55, 30, 30 } },  // an explicit centre
        { { 60, 20, 30, 10, 0, 12 }, { 15, 7, 30, 10 } },   // only the vertical centre given
        { { 60, 20, -5, 10, -1, -1 }, { 0, 0, 60, 20 } },   // negatives count as not given
    };

    for (const auto& c : cases)
    {
        ButtonLAF laf (2, false, false);
        juce::ToggleButton button;
        button.setLookAndFeel (&laf);
        button.setBounds (0, 0, 100, 100);
        laf.setGeometry (c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]);
        EXPECT_TRUE (laf.attachPending);
        ControlTest::paint (button);
        EXPECT_EQ (laf.destRect, c.expected);
        EXPECT_FALSE (laf.attachPending);
        button.setLookAndFeel (nullptr);
    }
}

TEST (ButtonLAF, TheToggleStatesFrameFillsTheDestination)
{
    struct Case { int frames; int offFrame, onFrame; bool on; float args[6]; juce::Rectangle<int> inside; int frame; };
    const std::vector<Case> cases {
        { 2, 0, 1, false, { 40, 30, 0, 0, 0, 0 },   { 0, 0, 40, 30 }, 0 },
        { 2, 0, 1, true,  { 40, 30, 0, 0, 0, 0 },   { 0, 0, 40, 30 }, 1 },
        { 2, 0, 1, true,  { 40, 30, 20, 10, 0, 0 }, { 10, 10, 20, 10 }, 1 },   // stretched into the middle
        { 2, 0, 1, true,  { 40, 30, 16, 6, 8, 3 },  { 0, 0, 16, 6 }, 1 },
        { 2, 0, 1, true,  { 40, 30, 20, 0, 0, 0 },  { 10, 15, 20, 0 }, 1 },    // no height: nothing shows
        { 4, 2, 3, false, { 40, 30, 0, 0, 0, 0 },   { 0, 0, 40, 30 }, 2 },     // style 8's second pair
        { 4, 2, 3, true,  { 40, 30, 0, 0, 0, 0 },   { 0, 0, 40, 30 }, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("frames " + std::to_string (c.offFrame) + "/" + std::to_string (c.onFrame) + (c.on ? ", on" : ", off"));
        ButtonLAF laf (c.frames == 4 ? 8 : 2, false, false);
        DrawnButton drawn (laf);
        useSolidStrip (laf, c.frames);
        laf.offFrame = c.offFrame;
        laf.onFrame = c.onFrame;
        laf.setGeometry (c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]);
        drawn.button.setToggleState (c.on, juce::dontSendNotification);

        const auto image = drawn.paint();
        // the frame's colour fills the destination (its outermost pixels are blended by the scaling)
        // and nothing is drawn outside it
        EXPECT_TRUE (ControlTest::areaIs (image, c.inside.reduced (1), frameColour (c.frame)));
        const auto drawnPixels = ControlTest::countPixels (image, { 40, 30 }, [] (juce::Colour p) { return p.getAlpha() != 0; });
        EXPECT_EQ (drawnPixels, c.inside.getWidth() * c.inside.getHeight());
    }
}

TEST (ButtonLAF, OnlyStyleEightHasASecondFramePair)
{
    struct Case { int style; bool second; int offFrame, onFrame; };
    const std::vector<Case> cases {
        { 8, true, 2, 3 }, { 8, false, 0, 1 }, { 2, true, 0, 1 }, { 16, true, 0, 1 }, { 0, true, 0, 1 },
    };

    for (const auto& c : cases)
    {
        ButtonLAF laf (c.style, false, false);
        laf.setAlternateFrames (true);
        laf.setAlternateFrames (c.second);
        EXPECT_EQ (laf.offFrame, c.offFrame) << "style " << c.style;
        EXPECT_EQ (laf.onFrame, c.onFrame) << "style " << c.style;
        EXPECT_TRUE (laf.onImage() == laf.frames.frame (c.onFrame));
        EXPECT_TRUE (laf.offImage() == laf.frames.frame (c.offFrame));
    }

    // a reload shows the first pair again
    ButtonLAF copy (8, false, true);
    copy.setAlternateFrames (true);
    copy.loadImages (8);
    EXPECT_EQ (copy.onFrame, 1);
}

TEST (ButtonLAF, RealStripsDrawTheirFramesInBothThemes)
{
    for (int style : { 2, 8, 16, 21, 26 })
    {
        for (int theme : { 1, 0 })
        {
            ButtonLAF laf (style, false, false);
            laf.setTheme (theme);
            const auto frame = laf.frames.frame (1);
            DrawnButton drawn (laf, frame.getWidth(), frame.getHeight());
            drawn.button.setToggleState (true, juce::dontSendNotification);

            EXPECT_EQ (ControlTest::differingPixels (drawn.paint(), frame), 0) << "style " << style << ", theme " << theme;
        }
    }
}

TEST (ButtonLAF, AMomentaryButtonNotifiesOnceAndTurnsItselfOffSilently)
{
    for (int delay : { 300, 100 })
    {
        ButtonLAF laf (12, false, true);
        laf.releaseDelayMs = delay;
        DrawnButton drawn (laf);
        drawn.button.setClickingTogglesState (true);
        ClickCounter counter;
        drawn.button.addListener (&counter);
        drawn.paint();   // the first draw attaches the look-and-feel

        drawn.button.triggerClick();
        ControlTest::pumpMessages (10);
        laf.mouseUp (ControlTest::mouseEvent (drawn.button, {}));
        EXPECT_TRUE (laf.isTimerRunning (ButtonLAF::releaseTimer));
        EXPECT_EQ (laf.getTimerInterval (ButtonLAF::releaseTimer), delay);
        EXPECT_TRUE (drawn.button.getToggleState());

        laf.timerCallback (ButtonLAF::releaseTimer);
        EXPECT_FALSE (drawn.button.getToggleState());
        EXPECT_FALSE (laf.isTimerRunning (ButtonLAF::releaseTimer));
        ControlTest::pumpMessages (20);
        EXPECT_EQ (counter.clicks, 1);
        EXPECT_EQ (counter.statesAtClick, std::vector<bool> { true });

        drawn.button.removeListener (&counter);
    }
}

TEST (ButtonLAF, APressDraggedOffStillStartsTheRelease)
{
    ButtonLAF laf (9, false, true);
    DrawnButton drawn (laf);
    drawn.paint();

    // the press was not a click, so the button stayed off; the release still runs
    laf.mouseUp (ControlTest::mouseEvent (drawn.button, {}, { 200.0f, 200.0f }));
    EXPECT_TRUE (laf.isTimerRunning (ButtonLAF::releaseTimer));
    laf.timerCallback (ButtonLAF::releaseTimer);
    EXPECT_FALSE (drawn.button.getToggleState());
}

TEST (ButtonLAF, ABlinkingButtonAlternatesItsOnImageForever)
{
    ButtonLAF laf (13, true, true);
    DrawnButton drawn (laf);
    useSolidStrip (laf, 2);
    drawn.button.setToggleState (true, juce::dontSendNotification);
    drawn.paint();

    EXPECT_EQ (laf.onFrame, 1);
    laf.mouseUp (ControlTest::mouseEvent (drawn.button, {}));
    EXPECT_TRUE (laf.isTimerRunning (ButtonLAF::blinkTimer));
    EXPECT_EQ (laf.getTimerInterval (ButtonLAF::blinkTimer), 500);

    const std::vector<int> expected { 0, 1, 0, 1, 0, 1, 0 };

    for (size_t tick = 0; tick < expected.size(); ++tick)
    {
        laf.timerCallback (ButtonLAF::blinkTimer);
        EXPECT_EQ (laf.onFrame, expected[tick]) << "tick " << tick;
        EXPECT_TRUE (ControlTest::areaIs (drawn.paint(), { 1, 1, 38, 28 }, frameColour (expected[tick]))) << "tick " << tick;
        EXPECT_TRUE (laf.isTimerRunning (ButtonLAF::blinkTimer));
    }

    // a release restarts the blink on frame 0
    laf.mouseUp (ControlTest::mouseEvent (drawn.button, {}));
    laf.timerCallback (ButtonLAF::blinkTimer);
    EXPECT_EQ (laf.onFrame, 0);
}

TEST (ButtonLAF, ReleaseIsDeliveredOnlyAfterTheFirstDraw)
{
    ButtonLAF laf (12, false, true);
    juce::ToggleButton button;
    button.setLookAndFeel (&laf);
    button.setBounds (0, 0, 40, 30);
    EXPECT_EQ (laf.button.getComponent(), nullptr);

    ControlTest::paint (button);
    EXPECT_EQ (laf.button.getComponent(), &button);
    button.setLookAndFeel (nullptr);
}

TEST (ButtonLAF, ThemeSwitchesKeepExactlyTheFrameCount)
{
    ButtonLAF laf (8, false, true);

    for (int i = 0; i < 50; ++i)
    {
        laf.setTheme (i % 2);
        laf.setAlternateFrames (i % 3 == 0);
        EXPECT_EQ (laf.frames.size(), 4);
    }

    ButtonLAF themed (26, false, false);

    for (int i = 0; i < 50; ++i)
    {
        themed.setTheme (i % 2);
        themed.onImage();
        EXPECT_EQ (themed.frames.size(), 2);
    }
}

TEST (ButtonLAF, NothingIsDecodedBeforeTheFirstDrawAndTheOtherThemeIsNotHeld)
{
    juce::ImageCache::releaseUnusedImages();
    ButtonLAF laf (22, false, false);
    EXPECT_FALSE (laf.frames.isDecoded());

    laf.setTheme (0);   // owners switch to dark before the first draw: the bright strip is never decoded
    EXPECT_FALSE (FilmStrip::isCached (ImageRegistry::buttonStrip (22, true)));

    DrawnButton drawn (laf);
    drawn.paint();
    EXPECT_TRUE (FilmStrip::isCached (ImageRegistry::buttonStrip (22, false)));
    EXPECT_FALSE (FilmStrip::isCached (ImageRegistry::buttonStrip (22, true)));

    laf.setTheme (1);
    drawn.paint();
    juce::ImageCache::releaseUnusedImages();
    EXPECT_TRUE (FilmStrip::isCached (ImageRegistry::buttonStrip (22, true)));
    EXPECT_FALSE (FilmStrip::isCached (ImageRegistry::buttonStrip (22, false)));
}

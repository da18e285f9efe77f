// The input/output meter on a real processor: its EXTRA switches and host notifications, stored mode
// entries of every kind, number formats and colours, clamps, the needle and bar frames, the holders
// with their hold times, mono against stereo (the label follows the bus layout at paint time), the
// layout of its switches, what it decodes, its pictures in both themes, and polls that repaint only
// what they change.

#include "controls/IOMeter.h"
#include "engine/Constants.h"
#include "support/MeterTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>

namespace
{
    using MeterTest::IOMeterFixture;

    const juce::Colour red { 0xffff0000 }, white { 0xffffffff };

    bool isEntryMissing (const juce::var& v) { return v.isString() && v.toString() == "Invalid Tree!!"; }

    juce::var modeEntry (PluginProcessor& p) { return p.getExtraValue (ParameterIDs::ioMeterModeKey, extraType); }
    juce::var rawEntry (PluginProcessor& p)  { return p.getExtraValue (ParameterIDs::rawInputKey, extraType); }

    // The readings the meter draws, found by the area they are drawn in (grid x, y of the 962 x 411 grid).
    std::optional<IOMeter::Reading> readingAt (const IOMeter& meter, float gridX, float gridY)
    {
        const juce::Point<int> corner ((int) (gridX * (float) meter.getWidth() / 962.0f),
                                       (int) (gridY * (float) meter.getHeight() / 411.0f));

        for (const auto& r : meter.readings())
            if (r.area.getPosition() == corner)
                return r;

        return std::nullopt;
    }

    int countReddish (const juce::Image& image, juce::Rectangle<int> area)
    {
        return ControlTest::countPixels (image, area, [] (juce::Colour c)
                                         { return c.getRed() > 150 && c.getGreen() < 90 && c.getBlue() < 90; });
    }

    int countWhitish (const juce::Image& image, juce::Rectangle<int> area)
    {
        return ControlTest::countPixels (image, area, [] (juce::Colour c)
                                         { return c.getRed() > 180 && c.getGreen() > 180 && c.getBlue() > 180; });
    }

    bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    void setMode (IOMeter& meter, int mode)
    {
        meter.modeSwitch.setValue (mode, juce::sendNotificationSync);
        ASSERT_EQ (meter.mode, mode);
    }
}

//======================================================================================================
TEST (IOMeter, StoredModeEntriesAlwaysGiveAValidMode)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case { juce::var stored; int mode; };
    const Case cases[] {
        { juce::var ("Invalid Tree!!"), 0 },    // never set
        { juce::var(), 0 }, { juce::var (""), 0 }, { juce::var ("abc"), 0 }, { juce::var (true), 0 },
        { juce::var (0), 0 }, { juce::var (1), 0 }, { juce::var (2), 1 }, { juce::var (3), 2 }, { juce::var (4), 2 },
        { juce::var (2.0), 1 }, { juce::var (2.9), 1 }, { juce::var (3.999), 2 }, { juce::var (0.5), 0 },
        { juce::var ("1"), 0 }, { juce::var ("2"), 1 }, { juce::var ("2.0"), 1 }, { juce::var ("3"), 2 },
        { juce::var (" 3.7 trailing"), 2 }, { juce::var ("12"), 2 },
        { juce::var (-1), 0 }, { juce::var (-7.5), 0 }, { juce::var ("-2147483649"), 0 },
        { juce::var (1.0e300), 2 }, { juce::var (-1.0e300), 0 }, { juce::var ("1e300"), 2 },
        { juce::var ("99999999999999999999999"), 2 }, { juce::var ((juce::int64) 0x7fffffffffffffff), 2 },
        { juce::var (inf), 0 }, { juce::var (-inf), 0 }, { juce::var (nan), 0 },
        { juce::var ("inf"), 0 }, { juce::var ("-inf"), 0 }, { juce::var ("nan"), 0 },
        { juce::var ("1e99999999999"), 0 }, { juce::var ("-1e99999999999"), 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (IOMeter::modeFromStoredEntry (c.stored), c.mode) << c.stored.toString();
}

TEST (IOMeter, OpensWithTheStoredSwitchesAndWritesAndNotifiesOnlyForAStoredMode)
{
    // Entries as a restored state holds them (texts); std::nullopt: never set. A written mode entry is
    // a double, a written raw-input entry an int.
    using Entry = std::optional<juce::var>;

    struct Case
    {
        Entry storedMode, storedRaw;
        int mode;
        bool rawOn;
        std::optional<double> modeWritten;   // what the mode entry then holds, as a double
        std::optional<int> rawWritten;       // what the raw entry then holds, as an int
        bool hostNotified;
    };

    const Case cases[] {
        { std::nullopt, std::nullopt,              0, false, std::nullopt, std::nullopt, false },
        { juce::var ("1"), juce::var ("1"),        0, false, std::nullopt, std::nullopt, false },
        { juce::var ("2"), juce::var ("2"),        1, true,  2.0,          2,            true },
        { juce::var ("3"), std::nullopt,           2, false, 3.0,          std::nullopt, true },
        { juce::var (2.0), juce::var (2),          1, true,  2.0,          2,            true },
        { juce::var (2.9), juce::var ("3"),        1, true,  2.0,          2,            true },
        { juce::var ("12"), juce::var ("0"),       2, false, 3.0,          std::nullopt, true },
        { juce::var ("-4"), juce::var ("-4"),      0, true,  std::nullopt, 2,            false },
        { juce::var ("1e300"), juce::var ("1e300"), 2, true, 3.0,          2,            true },
        { juce::var ("nan"), juce::var ("nan"),    0, false, std::nullopt, std::nullopt, false },
        { juce::var ("inf"), juce::var ("-inf"),   0, false, std::nullopt, std::nullopt, false },
        { juce::var ("1e99999999999"), juce::var ("1e99999999999"), 0, false, std::nullopt, std::nullopt, false },
        { juce::var ("hello"), juce::var ("world"), 0, false, std::nullopt, std::nullopt, false },
    };

    for (const auto& c : cases)
    {
        const auto name = (c.storedMode ? c.storedMode->toString() : juce::String ("never set")) + " / "
                        + (c.storedRaw ? c.storedRaw->toString() : juce::String ("never set"));
        IOMeterFixture f;
        auto& p = *f.processor;

        if (c.storedMode)
            p.setExtraValue (*c.storedMode, ParameterIDs::ioMeterModeKey, extraType);

        if (c.storedRaw)
            p.setExtraValue (*c.storedRaw, ParameterIDs::rawInputKey, extraType);

        p.hostNotifyRequest = false;
        auto& meter = f.make();
        ControlTest::pumpMessages (40);   // the mode switch notifies asynchronously

        EXPECT_EQ (meter.mode, c.mode) << name;
        EXPECT_EQ ((int) meter.modeSwitch.getValue(), c.mode) << name;
        EXPECT_EQ (meter.rawInputToggle.getToggleState(), c.rawOn) << name;
        EXPECT_EQ (p.hostNotifyRequest.load(), c.hostNotified) << name;

        const auto mode = modeEntry (p);

        if (c.modeWritten)
        {
            EXPECT_TRUE (mode.isDouble()) << name;
            EXPECT_EQ ((double) mode, *c.modeWritten) << name;
        }
        else if (c.storedMode)
        {
            EXPECT_TRUE (mode.hasSameTypeAs (*c.storedMode) && mode.toString() == c.storedMode->toString()) << name;
        }
        else
        {
            EXPECT_TRUE (isEntryMissing (mode)) << name;
        }

        const auto raw = rawEntry (p);

        if (c.rawWritten)
            EXPECT_EQ ((int) raw, *c.rawWritten) << name;
        else if (c.storedRaw)
            EXPECT_TRUE (raw.hasSameTypeAs (*c.storedRaw) && raw.toString() == c.storedRaw->toString()) << name;
        else
            EXPECT_TRUE (isEntryMissing (raw)) << name;
    }
}

TEST (IOMeter, TheSwitchesWriteTheirEntriesAndOnlyTheModeNotifiesTheHost)
{
    IOMeterFixture f;
    auto& p = *f.processor;
    auto& meter = f.make();
    ControlTest::pumpMessages (20);
    p.hostNotifyRequest = false;

    meter.rawInputToggle.setToggleState (true, juce::sendNotification);
    EXPECT_TRUE (rawEntry (p).isInt());
    EXPECT_EQ ((int) rawEntry (p), 2);
    meter.rawInputToggle.setToggleState (false, juce::sendNotification);
    EXPECT_EQ ((int) rawEntry (p), 1);
    EXPECT_FALSE (p.hostNotifyRequest.load());

    setMode (meter, 1);
    EXPECT_TRUE (modeEntry (p).isDouble());
    EXPECT_EQ ((double) modeEntry (p), 2.0);
    EXPECT_TRUE (p.hostNotifyRequest.load());

    p.hostNotifyRequest = false;
    setMode (meter, 0);
    EXPECT_EQ ((double) modeEntry (p), 1.0);
    EXPECT_TRUE (p.hostNotifyRequest.load());

    // A value the switch holds but no mode has still gives a valid one.
    meter.modeSwitch.setValue (std::numeric_limits<double>::quiet_NaN(), juce::sendNotificationSync);
    EXPECT_GE (meter.mode, 0);
    EXPECT_LE (meter.mode, 2);
}

//======================================================================================================
TEST (IOMeter, PeakNumbersShowTheReadingPlusThreeDecibelsRedFromMinusThree)
{
    struct Case { float inputPeak, outputPeak; const char* inputText; juce::Colour inputColour; const char* outputText; juce::Colour outputColour; };
    const Case cases[] {
        { -3.5f, -6.5f, "-0.50", red, "-3.50", white },
        { -6.5f, -3.5f, "-3.50", white, "-0.50", red },
        { -6.0f, -6.01f, "-3.00", red, "-3.01", white },
        { -30.0f, 2.0f, "-27.00", white, "5.00", red },
    };

    for (const auto& c : cases)
    {
        IOMeterFixture f;
        auto& meter = f.make();
        f.inputPeak = c.inputPeak;
        f.outputPeak = c.outputPeak;
        f.tick();

        const auto in = readingAt (meter, 273, 287);
        const auto out = readingAt (meter, 607, 287);
        ASSERT_TRUE (in && out);
        EXPECT_EQ (in->text, c.inputText);
        EXPECT_EQ (in->colour, c.inputColour) << c.inputText;
        EXPECT_EQ (out->text, c.outputText);
        EXPECT_EQ (out->colour, c.outputColour) << c.outputText;

        // And they are drawn so: red text has red pixels, white text none.
        const auto image = f.paint();

        for (const auto& r : { *in, *out })
        {
            if (r.colour == red)
                EXPECT_GT (countReddish (image, r.area), 5) << r.text;
            else
            {
                EXPECT_EQ (countReddish (image, r.area), 0) << r.text;
                EXPECT_GT (countWhitish (image, r.area), 5) << r.text;
            }
        }
    }
}

TEST (IOMeter, TopNumbersShowTheHeldLevelRedWhenTheLatestReadingIsFromMinusThree)
{
    struct Case { float level; const char* text; juce::Colour colour; };
    const Case cases[] { { -2.0f, "-2.0", red }, { -3.0f, "-3.0", red }, { -3.1f, "-3.1", white }, { -45.25f, "-45.2", white } };

    for (const auto& c : cases)
    {
        IOMeterFixture f;
        auto& meter = f.make();
        f.inputLevel = f.outputLevel = c.level;
        f.tick();

        for (const float x : { 50.0f, 750.0f })
        {
            const auto r = readingAt (meter, x, 30);
            ASSERT_TRUE (r);
            EXPECT_EQ (r->text, c.text);
            EXPECT_EQ (r->colour, c.colour) << c.text;
        }
    }

    // The colour follows the latest reading, the number the held one.
    IOMeterFixture f;
    auto& meter = f.make();
    f.inputLevel = -1.0f;
    f.tick();
    f.inputLevel = -20.0f;
    f.tick();
    const auto r = readingAt (meter, 50, 30);
    ASSERT_TRUE (r);
    EXPECT_EQ (r->text, "-1.0");
    EXPECT_EQ (r->colour, white);
}

TEST (IOMeter, ReadingsAreClamped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    enum Source { inputPeak, inputLevel, outputPeak, outputLevel, leftReduction, rightReduction };
    struct Case { Source source; float reading; float kept; };
    const Case cases[] {
        { inputLevel, 20.0f, 12.0f }, { inputLevel, -80.0f, -60.0f }, { outputLevel, 12.5f, 12.0f },
        { outputLevel, -61.0f, -60.0f }, { inputPeak, 20.0f, 12.0f }, { inputPeak, 9.0f, 12.0f },
        { inputPeak, -70.0f, -60.0f }, { outputPeak, -62.9f, -59.9f }, { leftReduction, 70.0f, 50.0f },
        { leftReduction, -3.0f, 0.0f }, { rightReduction, 50.5f, 50.0f },
        { inputLevel, nan, -60.0f }, { inputLevel, inf, 12.0f }, { inputPeak, nan, -60.0f },
        { outputPeak, -inf, -60.0f }, { leftReduction, nan, 0.0f }, { rightReduction, inf, 50.0f },
    };

    for (const auto& c : cases)
    {
        IOMeterFixture f;
        auto& meter = f.make();
        float* sources[] { &f.inputPeak, &f.inputLevel, &f.outputPeak, &f.outputLevel, &f.leftReduction, &f.rightReduction };
        const float* kept[] { &meter.inputPeakDb, &meter.inputLevelDb, &meter.outputPeakDb, &meter.outputLevelDb,
                              &meter.leftReductionDb, &meter.rightReductionDb };
        const juce::LinearSmoothedValue<float>* holders[] { &meter.inputPeakHold, &meter.inputLevelHold, &meter.outputPeakHold,
                                                            &meter.outputLevelHold, &meter.leftReductionHold, &meter.rightReductionHold };
        *sources[c.source] = c.reading;
        f.tick();
        EXPECT_NEAR (*kept[c.source], c.kept, 1.0e-5f) << "source " << c.source << " reading " << c.reading;
        EXPECT_NEAR (holders[c.source]->getCurrentValue(), c.kept, 1.0e-5f) << "source " << c.source << " reading " << c.reading;
    }
}

TEST (IOMeter, NeedleAndBarFrames)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case { float db; int vuNeedle, bar; };
    const Case levels[] { { -100.0f, 0, 0 }, { -61.0f, 0, 0 }, { -60.0f, 0, 0 }, { -30.0f, 15, 5 }, { -6.0f, 92, 34 },
                          { 0.0f, 128, 47 }, { 5.0f, 128, 47 }, { 12.0f, 128, 47 }, { nan, 0, 0 } };

    for (const auto& c : levels)
    {
        EXPECT_EQ (IOMeter::needleFrameFor (c.db), c.vuNeedle) << c.db;
        EXPECT_EQ (IOMeter::barFrameFor (c.db), c.bar) << c.db;
    }

    // The GR needle spans 0 to 25 dB, on a square-root scale.
    struct Reduction { float db; int frame; };
    const Reduction reductions[] { { 0.0f, 0 }, { 1.0f, 28 }, { 6.25f, 70 }, { 25.0f, 140 }, { 40.0f, 140 }, { 50.0f, 140 }, { nan, 0 } };

    for (const auto& c : reductions)
        EXPECT_EQ (IOMeter::reductionFrameFor (c.db), c.frame) << c.db;
}

TEST (IOMeter, PaintDrawsTheFramesOfTheLatestReadingsInEachMode)
{
    struct Case { int mode; bool needles, reductionNeedle, label; };
    const Case cases[] { { 0, true, false, true }, { 1, false, true, true }, { 2, false, false, false } };

    for (const auto& c : cases)
    {
        IOMeterFixture f;
        auto& meter = f.make();
        setMode (meter, c.mode);
        f.inputLevel = 0.0f;
        f.outputLevel = -30.0f;
        f.leftReduction = 50.0f;     // the GR needle stops at 25 dB
        f.rightReduction = 3.0f;
        f.inputPeak = f.outputPeak = -3.0f;
        f.tick();
        f.paint();

        EXPECT_EQ (meter.lastDrawn.inputBar, 47) << "mode " << c.mode;
        EXPECT_EQ (meter.lastDrawn.outputBar, 5) << "mode " << c.mode;
        EXPECT_EQ (meter.lastDrawn.reductionNeedle, c.reductionNeedle ? 140 : -1) << "mode " << c.mode;
        EXPECT_EQ (meter.lastDrawn.label, c.label ? (c.mode == 1 ? 1 : 0) : -1) << "mode " << c.mode;
        EXPECT_EQ (meter.lastDrawn.inputNeedle >= 0, c.needles) << "mode " << c.mode;
        EXPECT_EQ (meter.lastDrawn.outputNeedle >= 0, c.needles) << "mode " << c.mode;
    }
}

TEST (IOMeter, VuNeedlesFollowThePeaksThroughTheirEnvelopeOnePaintAStep)
{
    // A steady 0 dB peak (-3 dB read) rises over a few paints and settles on the last frame; the
    // needles fall back after the reading drops.
    IOMeterFixture f;
    auto& meter = f.make();
    f.inputPeak = -3.0f;
    f.tick();

    std::vector<int> frames;

    for (int i = 0; i < 30; ++i)
    {
        f.paint();
        frames.push_back (meter.lastDrawn.inputNeedle);
        EXPECT_EQ (meter.lastDrawn.outputNeedle, 0);   // no output reading yet
    }

    EXPECT_GT (frames.front(), 0);
    EXPECT_LT (frames.front(), 128);

    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_GE (frames[i], frames[i - 1]);

    EXPECT_EQ (frames.back(), 128);

    f.inputPeak = -100.0f;
    f.tick();
    f.paint();
    EXPECT_LT (meter.lastDrawn.inputNeedle, 128);
}

//======================================================================================================
TEST (IOMeter, HoldersKeepAHighForTheirHoldTimeThenFall)
{
    // Level and peak holders: a high holds until its hold timer ends, then falls along a 220-step
    // ramp at 20 steps a tick, reaching a steady lower reading on the 11th tick.
    struct Case
    {
        const char* name;
        float IOMeterFixture::* source;
        juce::LinearSmoothedValue<float> IOMeter::* holder;
        int timer, holdMs;
        float offset;   // the peaks read 3 dB higher
    };

    const Case cases[] {
        { "input peak", &IOMeterFixture::inputPeak, &IOMeter::inputPeakHold, IOMeter::inputPeakHoldTimer, 1000, 3.0f },
        { "output peak", &IOMeterFixture::outputPeak, &IOMeter::outputPeakHold, IOMeter::outputPeakHoldTimer, 800, 3.0f },
        { "input level", &IOMeterFixture::inputLevel, &IOMeter::inputLevelHold, IOMeter::inputLevelHoldTimer, 1000, 0.0f },
        { "output level", &IOMeterFixture::outputLevel, &IOMeter::outputLevelHold, IOMeter::outputLevelHoldTimer, 800, 0.0f },
    };

    for (const auto& c : cases)
    {
        IOMeterFixture f;
        auto& meter = f.make();
        auto& holder = meter.*c.holder;

        f.*c.source = -10.0f;
        f.tick();
        const float high = -10.0f + c.offset, low = -40.0f + c.offset;
        EXPECT_EQ (holder.getCurrentValue(), high) << c.name;
        EXPECT_TRUE (meter.isTimerRunning (c.timer)) << c.name;
        EXPECT_EQ (meter.getTimerInterval (c.timer), c.holdMs) << c.name;

        f.*c.source = -40.0f;
        f.tick (20);
        EXPECT_EQ (holder.getCurrentValue(), high) << c.name << ": still holding";

        meter.timerCallback (c.timer);   // the hold time has run out
        EXPECT_FALSE (meter.isTimerRunning (c.timer)) << c.name;

        for (int t = 1; t <= 11; ++t)
        {
            f.tick();
            const float expected = t == 11 ? low : high + (low - high) * (float) (20 * t) / 220.0f;
            EXPECT_NEAR (holder.getCurrentValue(), expected, 1.0e-4f) << c.name << ", tick " << t;
        }

        // A new high during a fall lands at once and holds again.
        f.*c.source = -41.0f;
        f.tick (3);
        f.*c.source = -5.0f;
        f.tick();
        EXPECT_EQ (holder.getCurrentValue(), -5.0f + c.offset) << c.name;
        EXPECT_TRUE (meter.isTimerRunning (c.timer)) << c.name;
        f.*c.source = -50.0f;
        f.tick (5);
        EXPECT_EQ (holder.getCurrentValue(), -5.0f + c.offset) << c.name;
    }
}

TEST (IOMeter, LeftAndRightReductionsHoldIndependently)
{
    IOMeterFixture f;
    auto& meter = f.make();
    setMode (meter, 1);
    f.leftReduction = 10.0f;
    f.rightReduction = 8.0f;
    f.tick();
    EXPECT_EQ (meter.getTimerInterval (IOMeter::leftReductionHoldTimer), 1000);
    EXPECT_EQ (meter.getTimerInterval (IOMeter::rightReductionHoldTimer), 1000);

    f.leftReduction = f.rightReduction = 2.0f;
    f.tick (5);
    EXPECT_EQ (readingAt (meter, 273, 287)->text, "10.00");
    EXPECT_EQ (readingAt (meter, 607, 287)->text, "8.00");

    // The left hold ends: the left number follows the reading at once; the right one still holds.
    meter.timerCallback (IOMeter::leftReductionHoldTimer);
    f.tick();
    EXPECT_EQ (readingAt (meter, 273, 287)->text, "2.00");
    EXPECT_EQ (readingAt (meter, 607, 287)->text, "8.00");
    f.tick (10);
    EXPECT_EQ (readingAt (meter, 607, 287)->text, "8.00");

    meter.timerCallback (IOMeter::rightReductionHoldTimer);
    f.tick();
    EXPECT_EQ (readingAt (meter, 607, 287)->text, "2.00");
}

TEST (IOMeter, GrModeHidesTheRawInputToggle)
{
    IOMeterFixture f;
    auto& meter = f.make();

    struct Step { int mode; int timer; bool shown; };
    const Step steps[] { { 0, IOMeter::pollTimer, true }, { 1, IOMeter::pollTimer, false }, { 1, IOMeter::inputPeakHoldTimer, false },
                         { 2, IOMeter::outputLevelHoldTimer, true }, { 1, IOMeter::rightReductionHoldTimer, false },
                         { 0, IOMeter::pollTimer, true } };

    for (const auto& s : steps)
    {
        setMode (meter, s.mode);
        meter.timerCallback (s.timer);
        EXPECT_EQ (meter.rawInputToggle.isVisible(), s.shown) << "mode " << s.mode << ", timer " << s.timer;
    }
}

//======================================================================================================
TEST (IOMeter, GrModeShowsBothReductionsInStereoAndOnlyTheLeftInMono)
{
    for (const bool mono : { false, true })
    {
        IOMeterFixture f (mono);
        auto& meter = f.make();
        setMode (meter, 1);
        f.leftReduction = 4.5f;
        f.rightReduction = 7.25f;
        f.tick();

        std::vector<IOMeter::Reading> reductions;

        for (const auto& r : meter.readings())
            if (r.area.getY() == (int) (287.0f * 202.0f / 411.0f))
                reductions.push_back (r);

        if (mono)
        {
            ASSERT_EQ (reductions.size(), 1u);
            EXPECT_EQ (reductions[0].text, "4.50");
            EXPECT_EQ (reductions[0].area.getX(), (int) (400.0f * 241.0f / 962.0f));
        }
        else
        {
            ASSERT_EQ (reductions.size(), 2u);
            EXPECT_EQ (reductions[0].text, "4.50");
            EXPECT_EQ (reductions[0].area.getX(), (int) (273.0f * 241.0f / 962.0f));
            EXPECT_EQ (reductions[1].text, "7.25");
            EXPECT_EQ (reductions[1].area.getX(), (int) (607.0f * 241.0f / 962.0f));
        }

        f.paint();
        const auto expected = ImageRegistry::ioMeterImage (mono ? ImageRegistry::MeterImage::monoLabel
                                                                : ImageRegistry::MeterImage::stereoLabel, false);
        EXPECT_TRUE (meter.labelFrames.picture() == expected) << (mono ? "mono" : "stereo");
        EXPECT_EQ (meter.lastDrawn.reductionNeedle, IOMeter::reductionFrameFor (4.5f));
    }
}

TEST (IOMeter, TheLabelFollowsTheBusLayoutAtPaintTimeAsTheNumbersDo)
{
    // A stereo instance switched to mono (no theme application in between) draws the mono label, as
    // a meter built mono does, where the numbers are now drawn.
    IOMeterFixture changed, builtMono (true);

    for (auto* f : { &changed, &builtMono })
    {
        setMode (f->make(), 1);
        f->leftReduction = 6.0f;
        f->tick();
    }

    const auto stereoPicture = changed.paint();
    MeterTest::makeMono (*changed.processor);
    const auto afterChange = changed.paint();
    const auto reference = builtMono.paint();

    EXPECT_TRUE (changed.meter->labelFrames.picture() == builtMono.meter->labelFrames.picture());

    // The label's left end, where no number is drawn in either layout: "GR L" in stereo, blank in mono.
    const auto labelStart = juce::Rectangle<int> ((int) (182.0f * 241.0f / 962.0f), (int) (289.0f * 202.0f / 411.0f),
                                                  (int) (88.0f * 241.0f / 962.0f), (int) (42.0f * 202.0f / 411.0f));
    EXPECT_FALSE (sameArea (stereoPicture, reference, labelStart)) << "the two labels differ here";
    EXPECT_TRUE (sameArea (afterChange, reference, labelStart));
    ASSERT_EQ (changed.meter->readings().size(), 3u);   // one reduction and the two levels, as in mono
}

//======================================================================================================
TEST (IOMeter, PlacesItsSwitchesInItsReferenceUnits)
{
    struct Case
    {
        juce::Rectangle<int> panel, meter;
        double editorHeight;
        juce::Rectangle<int> rawToggle, modeSwitch;
        float rawImageWidth, rawImageHeight;
    };

    const Case cases[] {
        // The default full panel, the compact one, and the full one at twice the size.
        { { 0, 0, 962, 411 }, { 681, 55, 241, 202 }, 411.0, { 20, 30, 50, 16 }, { 102, 170, 37, 19 }, 33.0f, 5.5f },
        { { 0, 0, 962, 281 }, { 361, 60, 241, 202 }, 281.0, { 20, 30, 50, 16 }, { 102, 170, 37, 19 }, 33.0f, 5.5f },
        { { 0, 0, 1924, 822 }, { 1362, 110, 482, 405 }, 411.0, { 40, 60, 100, 33 }, { 205, 340, 75, 39 }, 66.0f, 11.0f },
    };

    for (const auto& c : cases)
    {
        IOMeterFixture f;
        f.processor->editorHeight = c.editorHeight;
        f.panel.setBounds (c.panel);
        auto& meter = f.make();
        meter.setBounds (c.meter);
        const auto w = (float) c.meter.getWidth(), h = (float) c.meter.getHeight();

        EXPECT_EQ (meter.rawInputToggle.getBounds(), c.rawToggle) << c.panel.toString();
        EXPECT_EQ (meter.modeSwitch.getBounds(), c.modeSwitch) << c.panel.toString();
        EXPECT_EQ (meter.meterRect, juce::Rectangle<float> (0.14f * w, 0.2f * h, 0.769f * w, 0.48f * h));
        EXPECT_NEAR (meter.rawInputLAF.imageWidth, c.rawImageWidth, 1.0e-3f);
        EXPECT_NEAR (meter.rawInputLAF.imageHeight, c.rawImageHeight, 1.0e-3f);
        EXPECT_EQ (meter.rawInputLAF.buttonWidth, (float) c.rawToggle.getWidth());
        EXPECT_EQ (meter.modeSwitchLAF.sliderWidth, (float) c.modeSwitch.getWidth());
    }

    // Without a size to scale by, the switches stay where they are.
    IOMeterFixture f;
    auto& meter = f.make();
    const auto before = meter.modeSwitch.getBounds();
    f.panel.setSize (0, 0);
    meter.setBounds (0, 0, 241, 202);
    EXPECT_EQ (meter.modeSwitch.getBounds(), before);

    // Without a parent the display's size stands in; a headless run has no display.
    IOMeter alone (*f.processor, [] { return 0.0f; }, [] { return 0.0f; }, [] { return 0.0f; },
                   [] { return 0.0f; }, [] { return 0.0f; }, [] { return 0.0f; });
    alone.setBounds (0, 0, 241, 202);
    EXPECT_EQ (alone.meterRect, juce::Rectangle<float> (0.14f * 241.0f, 0.2f * 202.0f, 0.769f * 241.0f, 0.48f * 202.0f));
}

//======================================================================================================
TEST (IOMeter, DecodesOnlyWhatItDraws)
{
    using MeterImage = ImageRegistry::MeterImage;
    IOMeterFixture f;
    auto& meter = f.make();
    ASSERT_EQ (meter.theme, 0);   // the processor's theme: dark

    for (const auto* strip : { &meter.face, &meter.inputNeedleFrames, &meter.outputNeedleFrames, &meter.reductionNeedleFrames,
                               &meter.labelFrames, &meter.inputBarFrames, &meter.outputBarFrames })
        EXPECT_FALSE (strip->isDecoded());

    f.paint();   // VU, dark
    EXPECT_TRUE (meter.face.isDecoded());
    EXPECT_TRUE (meter.face.picture() == ImageRegistry::ioMeterImage (MeterImage::face, false));
    EXPECT_TRUE (meter.inputNeedleFrames.isDecoded());
    EXPECT_TRUE (meter.outputNeedleFrames.isDecoded());
    EXPECT_TRUE (meter.inputBarFrames.isDecoded());
    EXPECT_FALSE (meter.reductionNeedleFrames.isDecoded()) << "the GR needle waits for GR mode";

    setMode (meter, 1);
    f.paint();
    EXPECT_TRUE (meter.reductionNeedleFrames.isDecoded());

    // Bright: no face at all, and nothing of the bright set decoded before it is drawn.
    meter.theme = 1;
    meter.loadImages();
    EXPECT_FALSE (meter.face.picture().isValid());
    EXPECT_FALSE (meter.reductionNeedleFrames.isDecoded());
    EXPECT_TRUE (meter.reductionNeedleFrames.picture() == ImageRegistry::ioMeterImage (MeterImage::reductionNeedle, true));
    EXPECT_EQ (meter.reductionNeedleFrames.size(), 141);
    EXPECT_EQ (meter.inputNeedleFrames.size(), 129);
    EXPECT_EQ (meter.inputBarFrames.size(), 48);
    EXPECT_EQ (meter.labelFrames.size(), 2);
}

TEST (IOMeter, DrawsItsFaceOnlyInTheDarkThemeAndItsBarsInBoth)
{
    // Painted at the panel's default size (241 x 202). The dark theme draws the face over the whole
    // meter; the bright one leaves the ground to the panel's background. A full bar is drawn where
    // the bar's area is; an empty one (-60 dB) draws less of it.
    for (const int theme : { 0, 1 })
    {
        IOMeterFixture f;
        auto& meter = f.make();
        meter.theme = theme;
        meter.loadImages();

        f.inputLevel = 0.0f;
        f.outputLevel = -60.0f;
        f.tick();
        const auto image = f.paint();

        const auto opaque = [] (juce::Colour c) { return c.getAlpha() == 0xff; };
        const auto lit = [] (juce::Colour c) { return c.getAlpha() > 0 && c.getBrightness() > 0.35f; };
        const auto corner = juce::Rectangle<int> (4, 100, 6, 20);   // the face's left edge, below the bar
        const auto inputBar = juce::Rectangle<int> (13, 13, 6, 50), outputBar = juce::Rectangle<int> (221, 13, 6, 50);

        if (theme == 0)
            EXPECT_EQ (ControlTest::countPixels (image, corner, opaque), corner.getWidth() * corner.getHeight());
        else
            EXPECT_EQ (ControlTest::countPixels (image, corner, [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);

        EXPECT_GT (ControlTest::countPixels (image, inputBar, lit), ControlTest::countPixels (image, outputBar, lit) + 50)
            << "theme " << theme;
    }
}

//======================================================================================================
TEST (IOMeter, APollRepaintsOnlyWhatItChangesAndThePictureStaysWhole)
{
    // Two meters on the same readings: one painted whole after every poll, the other only where its
    // poll asked (its areas cleared and painted over, as the window repaints them). Through moving
    // and steady readings, hold timers running out, every mode and a change of mode, the second
    // shows the same picture as the first at every step (but for the framework's clip edges).
    IOMeterFixture whole, partial;
    auto& a = whole.make();
    auto& b = partial.make();
    auto pictureB = partial.paint();
    whole.paint();

    struct Step { int mode; float peak, level, reduction; bool holdsRunOut; };
    std::vector<Step> steps;

    for (int i = 0; i < 25; ++i)
        steps.push_back ({ 0, -20.0f + (float) (i % 7), -30.0f + (float) (i % 5), 0.0f, i % 9 == 8 });

    for (int i = 0; i < 15; ++i)
        steps.push_back ({ 0, -6.0f, -12.0f, 0.0f, i == 3 });

    for (int mode : { 2, 1 })
        for (int i = 0; i < 20; ++i)
            steps.push_back ({ mode, -6.0f, -12.0f + (float) (i / 5), i < 10 ? 2.0f * (float) i : 7.5f, i % 6 == 5 });

    const auto feed = [] (IOMeterFixture& f, const Step& s)
    {
        f.inputPeak = s.peak;
        f.outputPeak = s.peak - 2.0f;
        f.inputLevel = s.level;
        f.outputLevel = s.level - 4.0f;
        f.leftReduction = s.reduction;
        f.rightReduction = 0.5f * s.reduction;
    };

    std::map<int, int> steadyRepaints;   // per mode: repaints asked for by the last steady poll

    for (size_t i = 0; i < steps.size(); ++i)
    {
        const auto& s = steps[i];
        const auto where = "step " + juce::String ((int) i) + ", mode " + juce::String (s.mode);

        for (auto* f : { &whole, &partial })
        {
            if (f->meter->mode != s.mode)
                setMode (*f->meter, s.mode);

            feed (*f, s);

            if (s.holdsRunOut)
                for (int id = IOMeter::inputPeakHoldTimer; id <= IOMeter::rightReductionHoldTimer; ++id)
                    f->meter->timerCallback (id);
        }

        whole.tick();
        auto& counter = MeterTest::RepaintCounter::attachTo (b);
        partial.tick();
        auto region = counter.wholeComponent ? juce::RectangleList<int> (b.getLocalBounds()) : counter.areas;
        steadyRepaints[s.mode] = counter.count;
        b.setCachedComponentImage (nullptr);   // the counter goes with it

        region.clipTo (b.getLocalBounds());

        for (const auto& r : region)
            pictureB.clear (r);

        {
            juce::Graphics g (pictureB);
            g.reduceClipRegion (region);
            b.paintEntireComponent (g, true);
        }

        const auto pictureA = whole.paint();
        const auto different = ControlTest::visiblyDifferent (pictureA, pictureB);
        ASSERT_TRUE (different.isEmpty()) << where << ", differs in " << different.toString() << ", repainted " << region.getBounds().toString();

        if (s.mode == 0)
        {
            EXPECT_TRUE (region.containsRectangle (b.meterRect.getSmallestIntegerContainer())) << where << ": the needles step every paint";
        }
    }

    // Steady readings ask for nothing in PK and GR mode.
    EXPECT_EQ (steadyRepaints[2], 0);
    EXPECT_EQ (steadyRepaints[1], 0);
    EXPECT_EQ (a.mode, 1);
}

/*
 * Checks both directions between parameter values and the text shown for them: formatting a float,
 * and parsing typed text back into one. Two tables hold the rules that share a signature, each row
 * carrying a pointer to the function under test. The link functions take an extra stepped flag and
 * so have tests of their own. Together the cases fix rounding, snapping to labels, ties, and what
 * happens to input that is not finite or lies outside a table.
 */
#include <gtest/gtest.h>

#include "engine/ParameterTexts.h"

#include <limits>

namespace
{
    using namespace ParameterTexts;

    struct TextCase
    {
        // Used only in the failure message, to tell which function a row belongs to.
        const char* rule;
        juce::String (*format) (float);
        float value;
        const char* expected;
    };

    class ValueToText : public ::testing::TestWithParam<TextCase> {};

    TEST_P (ValueToText, FormatsAsTheHostShowsIt)
    {
        const auto& c = GetParam();
        EXPECT_EQ (c.format (c.value), juce::String (c.expected)) << c.rule << " of " << c.value;
    }

    // Decimals are rounded, so 17.999 shows as 18.00, and a small negative value keeps its sign as
    // -0.00. Table indices are cut off instead: ratio 2.9 still reads entry 2, "4:1", where
    // rounding would give "7:1". A switch at 0.5 still counts as off. The space in front of
    // "Hammer OFF" is part of the expected text.
    INSTANTIATE_TEST_SUITE_P (Rules, ValueToText, ::testing::Values (
        TextCase { "Plain", plain, 0.0f, "0" },
        TextCase { "Plain", plain, 1.0f, "1" },
        TextCase { "Plain", plain, 2.5f, "2.5" },
        TextCase { "Plain", plain, 100.0f, "100" },
        TextCase { "OneDecimal", oneDecimal, 7.0f, "7.0" },
        TextCase { "OneDecimal", oneDecimal, -1.0f, "-1.0" },
        TextCase { "Percent", percent, 42.26f, "42.3 %" },
        TextCase { "PercentDry", percentDry, 0.0f, "0.0 %D" },
        TextCase { "Millis", millis, 13.0f, "13.0 ms" },
        TextCase { "Decibel", decibel, -10.0f, "-10.00 dB" },
        TextCase { "Decibel", decibel, 1.2349f, "1.23 dB" },
        TextCase { "Decibel", decibel, 0.0049f, "0.00 dB" },
        TextCase { "Decibel", decibel, -0.0049f, "-0.00 dB" },
        TextCase { "Decibel", decibel, 17.999f, "18.00 dB" },
        TextCase { "OnOff", onOff, 0.0f, "OFF" },
        TextCase { "OnOff", onOff, 0.5f, "OFF" },
        TextCase { "OnOff", onOff, 1.0f, "ON" },
        TextCase { "OnOff", onOff, 2.0f, "ON" },
        TextCase { "RatioText", ratioText, 0.0f, "1.5:1" },
        TextCase { "RatioText", ratioText, 1.0f, "2.5:1" },
        TextCase { "RatioText", ratioText, 2.0f, "4:1" },
        TextCase { "RatioText", ratioText, 3.0f, "7:1" },
        TextCase { "RatioText", ratioText, 4.0f, "10:1" },
        TextCase { "RatioText", ratioText, 5.0f, "20:1" },
        TextCase { "RatioText", ratioText, 6.0f, "40:1" },
        TextCase { "RatioText", ratioText, 2.9f, "4:1" },
        TextCase { "KneeText", kneeText, 0.0f, "0 dB" },
        TextCase { "KneeText", kneeText, 1.0f, "1.1 dB" },
        TextCase { "KneeText", kneeText, 2.0f, "3 dB" },
        TextCase { "KneeText", kneeText, 3.0f, "5 dB" },
        TextCase { "KneeText", kneeText, 4.0f, "7 dB" },
        TextCase { "HpfText", hpfText, 0.0f, "OFF" },
        TextCase { "HpfText", hpfText, 1.0f, "10 Hz" },
        TextCase { "HpfText", hpfText, 4.0f, "50 Hz" },
        TextCase { "HpfText", hpfText, 9.0f, "350 Hz" },
        TextCase { "HammerText", hammerText, 0.0f, " Hammer OFF" },
        TextCase { "HammerText", hammerText, 1.0f, "Hammer :1" },
        TextCase { "HammerText", hammerText, 2.0f, "Hammer :2" }));

    TEST (ValueToTextOutsideTables, NeverReadsOutsideATable)
    {
        // NaN has to be caught before it becomes an index, because converting it to an integer is
        // undefined in C++. It gives the first entry; values below or above the table give the
        // first or the last.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ (ratioText (nan), "1.5:1");
        EXPECT_EQ (ratioText (1.0e9f), "40:1");
        EXPECT_EQ (kneeText (-3.0f), "0 dB");
        EXPECT_EQ (hpfText (42.0f), "350 Hz");
    }

    struct LinkCase { float value; bool stepped; const char* expected; };

    TEST (LinkText, FollowsTheStepSwitch)
    {
        // In stepped mode the nearest label is shown, and 10, halfway between 0 and 20, goes down
        // to OFF. 97 has to read "100", since that is the value the stages hold for a stepped link
        // of 100. Without steps 0 shows as "0", not OFF.
        const LinkCase cases[] = {
            { 0.0f, true, "OFF" }, { 10.0f, true, "OFF" }, { 35.0f, true, "40" }, { 50.0f, true, "40" },
            { 100.0f, true, "100" }, { 35.0f, false, "35" }, { 0.0f, false, "0" }, { 97.0f, true, "100" } };

        for (const auto& c : cases)
            EXPECT_EQ (linkText (c.value, c.stepped), juce::String (c.expected)) << c.value << " stepped " << c.stepped;
    }

    struct ParseCase
    {
        const char* rule;
        // The second argument is the current value, returned when the text parses to something not
        // finite.
        float (*parse) (const juce::String&, float);
        const char* text;
        float expected;
    };

    class TextToValue : public ::testing::TestWithParam<ParseCase> {};

    TEST_P (TextToValue, ParsesTypedText)
    {
        const auto& c = GetParam();
        // No other row expects 0.25, so this result can only mean that the current value was kept.
        const float current = 0.25f;
        EXPECT_FLOAT_EQ (c.parse (c.text, current), c.expected) << c.rule << " of \"" << c.text << "\"";
    }

    // Text without a number gives 0, while "nan" and "inf" keep the current value. The negating
    // rules give a negative result whichever sign was typed: "6" and "-6" both become -6. HpfIndex
    // returns a table position and not a frequency, so "50" gives 4, the index that hpfText shows
    // as 50 Hz, and "1000" ends at the last index, 9.
    INSTANTIATE_TEST_SUITE_P (Rules, TextToValue, ::testing::Values (
        ParseCase { "Number", number, "12.5", 12.5f },
        ParseCase { "Number", number, "7.0 ms", 7.0f },
        ParseCase { "Number", number, "no number", 0.0f },
        ParseCase { "Number", number, "nan", 0.25f },          // rejected: keeps the current value
        ParseCase { "Number", number, "inf", 0.25f },
        ParseCase { "Number", number, "-inf", 0.25f },
        ParseCase { "Switch", switchValue, "ON", 1.0f },
        ParseCase { "Switch", switchValue, "on", 1.0f },
        ParseCase { "Switch", switchValue, " On ", 1.0f },
        ParseCase { "Switch", switchValue, "OFF", 0.0f },
        ParseCase { "Switch", switchValue, "off", 0.0f },
        ParseCase { "Switch", switchValue, "1", 1.0f },
        ParseCase { "Switch", switchValue, "2", 2.0f },
        ParseCase { "Switch", switchValue, "nan", 0.25f },
        ParseCase { "NegatePositive", negatePositive, "10", -10.0f },
        ParseCase { "NegatePositive", negatePositive, "6", -6.0f },
        ParseCase { "NegatePositive", negatePositive, "-6", -6.0f },
        ParseCase { "NegatePositive", negatePositive, "abc", 0.0f },
        ParseCase { "NegatePositive", negatePositive, "nan", 0.25f },
        ParseCase { "NegateMagnitude", negateMagnitude, "-inf", 0.25f },
        ParseCase { "NegateMagnitude", negateMagnitude, "3", -3.0f },
        ParseCase { "NegateMagnitude", negateMagnitude, "-3", -3.0f },
        ParseCase { "HpfIndex", hpfIndex, "50", 4.0f },
        ParseCase { "HpfIndex", hpfIndex, "45", 4.0f },
        ParseCase { "HpfIndex", hpfIndex, "40", 3.0f },
        ParseCase { "HpfIndex", hpfIndex, "OFF", 0.0f },
        ParseCase { "HpfIndex", hpfIndex, "1000", 9.0f },
        ParseCase { "HpfIndex", hpfIndex, "350 Hz", 9.0f },
        ParseCase { "HpfIndex", hpfIndex, "15", 1.0f },        // tie between 10 and 20: the lower wins
        ParseCase { "HpfIndex", hpfIndex, "inf", 0.25f }));

    TEST (LinkValue, SnapsToTheStepLabelsOnlyInSteppedMode)
    {
        // 35 is 5 away from 40 and 15 from 20, so it goes up; 30 lies halfway between them and
        // goes down.
        EXPECT_FLOAT_EQ (linkValue ("35", 0.0f, true), 40.0f);
        EXPECT_FLOAT_EQ (linkValue ("30", 0.0f, true), 20.0f);
        EXPECT_FLOAT_EQ (linkValue ("35", 0.0f, false), 35.0f);
        // The current value comes back for "nan" in stepped mode too, while a finite 1000 ends at
        // the top label, 100.
        EXPECT_FLOAT_EQ (linkValue ("nan", 60.0f, true), 60.0f);
        EXPECT_FLOAT_EQ (linkValue ("1000", 0.0f, true), 100.0f);
    }
}

// The editor window and main panel in process: where every child sits at the reference and other sizes,
// how the window's size follows the state, which control takes a click, and that each control is
// bound to its parameter.

#include "support/EditorTestSupport.h"

#include "editor/PanelLayout.h"

using namespace EditorTest;

namespace
{
    const juce::Rectangle<int> hdDisplays { 0, 0, 1920, 1040 };   // limit 1728 x 936

    struct Expected { const char* what; juce::Rectangle<int> full962, compact962, full1443; };

    // Worked out separately from the reference rectangles: each product in single precision, divided in
    // double precision, truncated toward zero.
    const Expected expectedBounds[] = {
        { "hx_w37_bypass_btn",     { 3, 2, 30, 19 },      { 3, 2, 30, 19 },      { 4, 3, 45, 28 } },
        { "presetBar",             { 272, 2, 314, 19 },   { 272, 2, 314, 19 },   { 408, 3, 471, 28 } },
        { "hx_j468_stepcont_btn",  { 128, 224, 31, 28 },  { 133, 224, 31, 28 },  { 192, 336, 46, 42 } },   // 62.4 x 57.2 units
        { "sizeStore",             { 927, 395, 32, 16 },  { 927, 265, 32, 16 },  { 1390, 592, 48, 23 } },  // measured from the bottom
        { "ioMeter",               { 681, 55, 241, 202 }, { 361, 60, 241, 202 }, { 1021, 82, 361, 303 } },
        { "hx_w37_threshold_sldr", { 89, 95, 112, 130 },  { 85, 95, 112, 130 },  { 133, 143, 168, 194 } },
        { "hx_w37_ratio_sldr",     { 473, 95, 112, 130 }, { 765, 99, 112, 130 }, { 710, 143, 168, 194 } },
        { "hx_w37_knee_sldr",      { 577, 59, 76, 201 },  { 867, 64, 76, 201 },  { 865, 89, 114, 302 } },
        { "hx_w37_soul_btn",       { 321, 340, 55, 33 },  { 321, 340, 55, 33 },  { 482, 509, 83, 49 } },
        { "hx_w37_link_sldr",      { 260, 59, 152, 72 },  { 260, 559, 152, 64 }, { 390, 88, 228, 108 } },  // parked below in compact
        { "hx_w37_trimout_sldr",   { 585, 281, 69, 45 },  { 585, 281, 69, 45 },  { 877, 421, 103, 67 } },
        { "compressorMeter",       { 81, 88, 128, 105 },  { 80, 90, 122, 105 },  { 121, 132, 192, 157 } },
        { "extraAnimation",        { 2, 26, 957, 265 },   { 2, 26, 957, 265 },   { 3, 39, 1435, 397 } },
        { "hx_w37_input_sldr",     { 55, 310, 69, 90 },   { 273, 84, 69, 90 },   { 82, 464, 103, 134 } },
        { "ratioValue6",           { 569, 191, 25, 20 },  { 861, 195, 25, 20 },  { 854, 286, 37, 29 } },
        { "ratioValue1",           { 450, 144, 25, 20 },  { 742, 148, 25, 20 },  { 676, 216, 37, 29 } },
        { "kneeValue4",            { 603, 52, 20, 20 },   { 893, 57, 20, 20 },   { 904, 79, 30, 29 } },     // offset above the knob
    };

    juce::Component* childFor (W37GUI& panel, const juce::String& what)
    {
        if (what == "presetBar")       return &panel.presetBar;
        if (what == "sizeStore")       return &panel.sizeStoreButton;
        if (what == "ioMeter")         return &panel.ioMeter;
        if (what == "compressorMeter") return &panel.compressorMeter;
        if (what == "extraAnimation")  return &panel.extraAnimation;

        if (what.startsWith ("ratioValue")) return panel.ratioValueButtons[what.getTrailingIntValue()];
        if (what.startsWith ("kneeValue"))  return panel.kneeValueButtons[what.getTrailingIntValue()];

        return findByName (panel, what);
    }

    void openAt (Instance& instance, juce::var width, juce::var compact)
    {
        if (! width.isVoid())
            instance.setExtra (ParameterIDs::widthKey, width);

        if (! compact.isVoid())
            instance.setExtra (ParameterIDs::compactViewKey, compact);

        auto& editor = instance.open();
        useDisplays (editor, hdDisplays);
        editor.applyWindowSize();
    }
}

TEST (EditorLayout, ChildrenSitWhereTheReferenceLayoutPutsThemAtEverySize)
{
    const struct { const char* name; juce::var width, compact; juce::Point<int> size; int column; } sizes[] = {
        { "962 full", {}, {}, { 962, 411 }, 0 },
        { "962 compact", {}, 2, { 962, 281 }, 1 },
        { "1443 full", 1443, {}, { 1443, 616 }, 2 },
    };

    for (const auto& size : sizes)
    {
        SCOPED_TRACE (size.name);
        Instance instance;
        openAt (instance, size.width, size.compact);
        auto& editor = *instance.editor;

        ASSERT_EQ (editor.getWidth(), size.size.x);
        ASSERT_EQ (editor.getHeight(), size.size.y);
        EXPECT_EQ (instance.panel().getBounds(), editor.getLocalBounds());

        for (const auto& e : expectedBounds)
        {
            SCOPED_TRACE (e.what);
            auto* child = childFor (instance.panel(), e.what);
            ASSERT_NE (child, nullptr);
            const juce::Rectangle<int> expected[] = { e.full962, e.compact962, e.full1443 };
            EXPECT_EQ (child->getBounds(), expected[size.column]);
        }
    }
}

TEST (EditorLayout, TheAboutBoxAndOptionsButtonFollowTheLayout)
{
    const struct { juce::var width, compact; juce::Rectangle<int> about, options; } cases[] = {
        { {}, {}, { 281, 80, 400, 250 }, { 930, 2, 31, 19 } },
        { {}, 2, { 281, 25, 350, 235 }, { 930, 2, 31, 19 } },
        { 1443, {}, { 421, 120, 600, 374 }, { 1395, 3, 46, 28 } },
    };

    for (const auto& c : cases)
    {
        Instance instance;
        openAt (instance, c.width, c.compact);
        EXPECT_EQ (instance.editor->aboutBox.getBounds(), c.about);
        EXPECT_EQ (instance.editor->optionsButton.getBounds(), c.options);
    }
}

TEST (EditorSizing, TheWindowFollowsTheStoredWidthAndViewWithinTheDisplays)
{
    const struct { const char* name; juce::var width, compact; juce::Point<int> size; } cases[] = {
        { "fresh state", {}, {}, { 962, 411 } },
        { "compact at 1443", 1443, 2, { 1443, 421 } },
        { "as a loaded preset holds them", "1443.0", "2.0", { 1443, 421 } },
        { "full at 1200", 1200, 1, { 1200, 512 } },
        { "compact at 1200", 1200, 2, { 1200, 350 } },
        { "any stored view but 0 and 1 is compact", 1200, 7, { 1200, 350 } },
        { "no width", 0, 1, { 962, 411 } },
        { "negative width", -5, 1, { 962, 411 } },
        { "tiny width", 1, {}, { 962, 411 } },
        { "tiny width, compact", 100, 2, { 962, 281 } },
        { "huge width", 1.0e12, {}, { 1728, 738 } },
        { "huge width, compact", "1e12", 2, { 1728, 504 } },
        { "exponent beyond any double", "1e999999", {}, { 962, 411 } },
        { "not a number", "nan", {}, { 962, 411 } },
        { "infinite", "inf", {}, { 962, 411 } },
        { "text", "wide", "compact", { 962, 411 } },
        { "huge view entry: compact like any but 0 and 1", 1200, "1e300", { 1200, 350 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Instance instance;
        openAt (instance, c.width, c.compact);
        EXPECT_EQ (instance.editor->getWidth(), c.size.x);
        EXPECT_EQ (instance.editor->getHeight(), c.size.y);
    }
}

TEST (EditorSizing, LimitsAndAspectFollowTheLayoutAndTheDisplays)
{
    for (const bool compact : { false, true })
    {
        Instance instance;
        openAt (instance, {}, compact ? 2 : 1);
        auto* constrainer = instance.editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);

        const int s = compact ? 281 : 411;
        EXPECT_EQ (constrainer->getMinimumWidth(), 962);
        EXPECT_EQ (constrainer->getMinimumHeight(), s);
        EXPECT_EQ (constrainer->getMaximumWidth(), 1728);
        EXPECT_EQ (constrainer->getMaximumHeight(), 936);
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 962.0 / s);
        EXPECT_TRUE (instance.editor->isResizable());
    }

    // Without any display the window keeps its minimum size.
    Instance headless;
    auto& editor = headless.open();
    editor.displayArea = [] { return juce::Rectangle<int>(); };
    editor.applyWindowSize();
    EXPECT_EQ (editor.getConstrainer()->getMaximumWidth(), 962);
    EXPECT_EQ (editor.getWidth(), 962);
}

TEST (EditorWindow, AFreshInstanceOpensFullAndBrightAndStampsItsVersion)
{
    Instance instance;
    auto& editor = instance.open();

    EXPECT_EQ (editor.getWidth(), 962);
    EXPECT_EQ (editor.getHeight(), 411);
    EXPECT_EQ (instance.processor->editorHeight, 411.0);
    EXPECT_EQ (instance.processor->themeIsBright, 1);
    EXPECT_TRUE (instance.panel().themeToggle.getToggleState());
    EXPECT_FALSE (instance.panel().compactToggle.getToggleState());
    EXPECT_EQ (instance.extraText (ParameterIDs::versionKey), "1.0.2");
    EXPECT_EQ (instance.extraText (ParameterIDs::widthKey), "absent");
}

TEST (EditorWindow, ClicksLandOnTheShapesOfTheControls)
{
    Instance instance;
    auto& editor = instance.open();
    auto& panel = instance.panel();

    const struct { juce::Point<int> at; juce::Component* expected; const char* what; } cases[] = {
        { { 348, 350 }, &panel.soulButton, "upper part of Soul" },
        { { 348, 370 }, &panel.lookAheadButton, "lower part of Soul: the look-ahead switch under it" },
        { { 348, 390 }, &panel, "below the look-ahead switch's upper part: nothing" },
        { { 581, 201 }, panel.ratioValueButtons[6], "the ratio value 40 over the knee knob" },
        { { 55 + 34, 310 + 38 }, &panel.txInSlider, "TX IN's knob face" },
        { { 55 + 1, 310 + 1 }, &panel, "TX IN's corner, outside its circle" },
        { { 940, 34 }, &panel.themeToggle, "the theme toggle" },
        { { 944, 10 }, &editor.optionsButton, "the options button above the panel" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (editor.getComponentAt (c.at), c.expected);
    }
}

TEST (EditorWindow, HostsAskingForTheControlUnderTheMouseGetItsParameter)
{
    Instance instance;
    auto& editor = instance.open();
    const auto& ids = instance.processor->parameterIds;

    for (int i = 0; i < numHostParameters; ++i)
    {
        const auto& id = ids[i];

        // The hidden "InfoDump" toggle is never shown and has no name.
        if (id == ParameterIDs::infoDump)
            continue;

        auto* control = findByName (editor, id);
        ASSERT_NE (control, nullptr) << id;
        EXPECT_EQ (editor.getControlParameterIndex (*control), i) << id;
    }

    EXPECT_EQ (editor.getControlParameterIndex (instance.panel().infoDumpToggle), -1);

    EXPECT_EQ (editor.getControlParameterIndex (instance.panel()), -1);
    EXPECT_EQ (editor.getControlParameterIndex (instance.panel().compactToggle), -1);
    EXPECT_EQ (editor.getControlParameterIndex (*instance.panel().ratioValueButtons[0]), -1);
    EXPECT_EQ (editor.getControlParameterIndex (instance.panel().attackStepSlider), -1);
}

TEST (EditorBinding, EveryParameterControlFollowsItsParameterAndMovesIt)
{
    Instance instance;
    auto& editor = instance.open();
    auto& tree = instance.processor->parameterTree;

    int bound = 0;

    for (const auto& id : instance.processor->parameterIds)
    {
        SCOPED_TRACE (id);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (tree.getParameter (id));
        ASSERT_NE (parameter, nullptr);

        auto* control = id == ParameterIDs::infoDump ? &instance.panel().infoDumpToggle : findByName (editor, id);
        ASSERT_NE (control, nullptr);

        const auto& range = parameter->getNormalisableRange();

        if (auto* button = dynamic_cast<juce::Button*> (control))
        {
            parameter->setValueNotifyingHost (1.0f);
            EXPECT_TRUE (button->getToggleState());
            button->setToggleState (false, juce::sendNotificationSync);
            EXPECT_EQ (parameter->getValue(), 0.0f);
        }
        else if (auto* slider = dynamic_cast<juce::Slider*> (control))
        {
            const float host = range.snapToLegalValue (range.start + 0.3f * (range.end - range.start));
            parameter->setValueNotifyingHost (range.convertTo0to1 (host));
            EXPECT_NEAR (slider->getValue(), host, 1.0e-4 * (range.end - range.start));

            const float moved = range.snapToLegalValue (range.start + 0.7f * (range.end - range.start));
            slider->setValue (moved, juce::sendNotificationSync);
            EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), moved, 1.0e-4 * (range.end - range.start));
        }
        else
        {
            ADD_FAILURE() << "neither a button nor a slider";
        }

        ++bound;
    }

    EXPECT_EQ (bound, numHostParameters);
    EXPECT_EQ ((int) instance.panel().attachments.size(), numHostParameters);
}

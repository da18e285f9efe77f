#pragma once

// The film-strip styles of the button and slider look-and-feels as data: which strip a style shows,
// how many frames it has, whether it differs between the themes, and the per-style rules. The
// look-and-feel classes read these tables; the tests walk them.
namespace StyleTables
{
    enum class Themes
    {
        none,   // no strip: the control draws nothing
        one,    // one strip for both themes
        both    // a bright and a dark strip of the same size
    };

    //==================================================================================================
    // Toggle buttons. Frame 0 is the off look and frame 1 the on look; style 8 holds two such pairs.
    struct ButtonStyle
    {
        int style;
        int stripWidth, stripHeight;
        int frames;
        Themes themes;
        const char* control;
    };

    inline constexpr ButtonStyle buttonStyles[] {
        {  0,   0,   0, 2, Themes::none, "invisible ratio and knee value buttons" },
        {  2,  60,  76, 2, Themes::one,  "Bypass" },
        {  3,  58,  76, 2, Themes::one,  "Phase Flip" },
        {  4,  60,  76, 2, Themes::one,  "OS SW" },
        {  6,  58,  76, 2, Themes::one,  "SC SW" },
        {  7,  96,  76, 2, Themes::one,  "A/B compare" },
        {  8,  64, 152, 4, Themes::one,  "A/B store (momentary)" },
        {  9,  62,  76, 2, Themes::one,  "editor options (momentary)" },
        { 12,  70,  76, 2, Themes::one,  "preset store (momentary)" },
        { 13,  70,  76, 2, Themes::one,  "preset save-as (blink, momentary)" },
        { 14,  22,  76, 2, Themes::one,  "preset previous (blink, momentary)" },
        { 15,  22,  76, 2, Themes::one,  "preset next (blink, momentary)" },
        { 16,  50,  48, 2, Themes::both, "window-size store (momentary)" },
        { 17,  65,  76, 2, Themes::one,  "Hiss SW" },
        { 20,  75,  88, 2, Themes::one,  "ScHpfFeel, RatioFeel" },
        { 21, 111, 132, 2, Themes::both, "Soul" },
        { 22, 111, 132, 2, Themes::both, "LookAhead SW" },
        { 23,  48,  88, 2, Themes::one,  "Rl&Atk Step SW, link Step SW" },
        { 24,  66,  22, 2, Themes::one,  "raw-input toggle" },
        { 25,  65,  76, 2, Themes::one,  "Sub SW" },
        { 26,  65,  64, 2, Themes::both, "compact view" },
        { 27,  50, 100, 2, Themes::one,  "theme toggle" },
    };

    // The style that has two frame pairs.
    inline constexpr int pairedButtonStyle = 8;

    constexpr const ButtonStyle* findButtonStyle (int style)
    {
        for (const auto& row : buttonStyles)
            if (row.style == style)
                return &row;

        return nullptr;
    }

    //==================================================================================================
    // Knobs, faders and click-stepped switches. Frame 0 is the lowest value.
    enum class Overlay
    {
        none,       // no overlay: a load leaves the current one in place
        shown,      // a one-frame overlay drawn over the knob at zero (or at the maximum)
        cleared     // loading the style removes any overlay
    };

    enum class TwoSteps
    {
        never,              // keeps the step count it has
        whenStepSwitch,     // 2 steps when the control is a click-stepped switch
        always
    };

    struct SliderStyle
    {
        int style;
        int stripWidth, stripHeight;
        int frames;
        Themes themes;
        bool alternateSet;      // has a second set, shown for 150 ms after a change while flashing is on
        Overlay overlay;
        int overlayWidth, overlayHeight;
        bool overlayAtMaximum;  // the overlay shows at the maximum instead of at zero
        bool transparentLabel;  // the value label has no background of its own
        TwoSteps twoSteps;
        const char* control;
    };

    inline constexpr SliderStyle sliderStyles[] {
        {  0,   0,     0, 100, Themes::none, false, Overlay::none,      0,   0, false, false, TwoSteps::never,          "stepped overlay sliders" },
        { 10,  77,   114,   3, Themes::one,  false, Overlay::none,      0,   0, false, false, TwoSteps::whenStepSwitch, "OS Type" },
        { 14, 120,  4114, 121, Themes::one,  false, Overlay::none,      0,   0, false, true,  TwoSteps::never,          "Limiter Threshold" },
        { 15, 120,  4114, 121, Themes::one,  false, Overlay::none,      0,   0, false, true,  TwoSteps::never,          "Limiter Rls" },
        { 16, 152, 40703, 101, Themes::both, true,  Overlay::none,      0,   0, false, false, TwoSteps::never,          "Attack" },
        { 17, 152, 40703, 101, Themes::both, true,  Overlay::none,      0,   0, false, false, TwoSteps::never,          "Release" },
        { 18, 225, 31725, 141, Themes::both, false, Overlay::none,      0,   0, false, false, TwoSteps::never,          "Threshold" },
        { 19, 225,  1575,   7, Themes::both, false, Overlay::none,      0,   0, false, false, TwoSteps::never,          "Ratio" },
        { 20, 190, 19844, 121, Themes::both, false, Overlay::shown,   190, 164, false, false, TwoSteps::never,          "OverDrive" },
        { 21, 138, 16698, 121, Themes::both, false, Overlay::shown,   138, 138, false, false, TwoSteps::never,          "TX IN" },
        { 22,  40,  3240,  81, Themes::both, false, Overlay::shown,    40,  40, false, false, TwoSteps::never,          "Out" },
        { 23, 138, 16698, 121, Themes::both, false, Overlay::none,      0,   0, false, false, TwoSteps::never,          "Bias" },
        { 24, 304,  7869,  61, Themes::both, true,  Overlay::none,      0,   0, false, false, TwoSteps::never,          "link" },
        { 25, 138, 16698, 121, Themes::both, false, Overlay::shown,   138, 138, false, false, TwoSteps::never,          "Makeup" },
        { 26, 138, 16698, 121, Themes::both, false, Overlay::shown,   138, 138, true,  false, TwoSteps::never,          "Mix" },
        { 27, 152, 40703, 101, Themes::both, false, Overlay::none,      0,   0, false, false, TwoSteps::never,          "PSI" },
        { 28, 152,  2015,   5, Themes::both, false, Overlay::none,      0,   0, false, false, TwoSteps::never,          "Knee" },
        { 29, 483, 16059, 101, Themes::both, false, Overlay::none,      0,   0, false, false, TwoSteps::never,          "Dynamics" },
        { 30, 304,  1290,  10, Themes::both, false, Overlay::cleared,   0,   0, false, false, TwoSteps::never,          "Sc/HPF" },
        { 31,  58,   114,   3, Themes::one,  false, Overlay::none,      0,   0, false, false, TwoSteps::never,          "Hammer" },
        { 32,  75,    78,   2, Themes::both, false, Overlay::none,      0,   0, false, false, TwoSteps::always,         "meter mode switch" },
        { 33,  75,   114,   3, Themes::one,  false, Overlay::none,      0,   0, false, false, TwoSteps::never,          "Lmt ModeSW." },
        { 34, 120,  4114, 121, Themes::one,  false, Overlay::none,      0,   0, false, true,  TwoSteps::never,          "CLP Knee" },
        { 35, 138, 16698, 121, Themes::both, false, Overlay::shown,   138, 138, false, false, TwoSteps::never,          "TX IN, compact" },
        { 36, 138, 16698, 121, Themes::both, false, Overlay::shown,   138, 138, false, false, TwoSteps::never,          "Makeup, compact" },
        { 38, 138, 16698, 121, Themes::both, false, Overlay::shown,   138, 138, false, false, TwoSteps::never,          "Sc/HPF, compact" },
        { 39, 138, 16698, 121, Themes::both, false, Overlay::shown,   138, 138, false, false, TwoSteps::never,          "Mix, compact" },
    };

    constexpr const SliderStyle* findSliderStyle (int style)
    {
        for (const auto& row : sliderStyles)
            if (row.style == style)
                return &row;

        return nullptr;
    }

    //==================================================================================================
    // Where a slider's value text goes. W and H are the slider's size, P its parent's width; integer
    // conversions truncate. The edit-only value fields have rows of their own; every other style
    // takes the knob layout below them.
    struct EditFieldTextLayout
    {
        int style;
        double x;           // text x = (int) (W * x)
    };

    inline constexpr EditFieldTextLayout editFieldTextLayouts[] {
        { 14, 0.04 },
        { 15, 0.04 },
        { 34, 0.2 },
    };

    struct EditFieldTextRule
    {
        double y = 0.02;            // text y = (int) (H * y)
        double height = 0.9;        // text height b = (int) (H * height), width W
        double boxHeight = 0.9;     // the text box: as the text, height (int) (b * boxHeight)
        float fontHeight = 0.85f;   // font height b * fontHeight
        float fontScale = 0.7f;     // horizontal font scale
    };

    struct KnobTextRule
    {
        double width = 0.07;        // w = (int) (P * width)
        double height = 0.02;       // b = (int) (P * height)
        double centreAbove = 0.01;  // x = (int) (W / 2) - w / 2, y = (int) (H - P * centreAbove) - b / 2
        float fontHeight = 0.8f;    // font height b * fontHeight; the text box is the text rectangle
    };

    inline constexpr EditFieldTextRule editFieldTextRule {};
    inline constexpr KnobTextRule knobTextRule {};

    constexpr const EditFieldTextLayout* findEditFieldTextLayout (int style)
    {
        for (const auto& row : editFieldTextLayouts)
            if (row.style == style)
                return &row;

        return nullptr;
    }
}

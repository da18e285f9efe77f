#pragma once

// Where everything sits on the main panel, as data: the rectangles of every child in the panel's
// reference space, which is 1924 units wide and twice the editor's reference height high (2 x 411 in
// the full layout, 2 x 281 in the compact one), the look-and-feel geometry some controls take, the
// value buttons around the ratio and knee knobs, the two lamps, and the editor's own overlays in its
// 962-wide reference. The panel lays its children out from these tables and the image generator prints
// the background's captions and value labels from the same numbers, so the two always agree.
// Plain data: no framework types, so the image generator can use it too.
namespace PanelLayout
{
    constexpr float referenceWidth = 962.0f;         // the editor's reference width; the panel uses twice it
    constexpr float fullHeight = 411.0f;             // the editor's reference height, full layout
    constexpr float compactHeight = 281.0f;          // and compact layout

    struct Rect { float x, y, w, h; };

    // The main panel's children that the layout places.
    enum class Item
    {
        animation, bypass, phaseFlip, sideChain, hammer, hiss, sub, oversampling, oversamplingType, presetBar,
        compare, copy, themeToggle, compactToggle,
        threshold, psi, dynamics, attack, attackStep, knee, ratioFeel, ratio, release, releaseStep, stepSwitch,
        scHpfFeel, scHpf, mix, makeup, txIn, out, bias, overDrive, link, linkStep, linkStepSwitch, soul,
        lookAhead, sizeStore, ioMeter, finalMode, limiterThreshold, limiterRelease, clipKnee, limiterMeter,
        compressorMeter
    };

    // How an item is placed: bounds only, or bounds and then its look-and-feel's geometry.
    enum class Placer { component, button, slider };

    // Look-and-feel geometry in reference units (image width and height) and, for buttons, the image
    // centre in reference units; for sliders the centre values are factors of the slider's size.
    // Zero means the default: the control's size, and its middle.
    struct Geometry { float imageWidth = 0, imageHeight = 0, centreX = 0, centreY = 0; };

    // What comes after an item is placed.
    enum class Then { nothing, kneeValueButtons, ratioValueButtons };

    struct Row
    {
        Item item;
        Placer placer;
        Rect full, compact;
        Geometry geometry {};
        Then then = Then::nothing;
        bool fromBottom = false;   // y is measured up from the panel's bottom edge (the y values are negative)
    };

    // The row both layouts share, placed first, in this order.
    inline constexpr Row sharedRows[] = {
        { Item::animation,        Placer::component, { 5, 53, 1914, 530 },  { 5, 53, 1914, 530 } },
        { Item::bypass,           Placer::button,    { 6, 5, 60, 38 },      { 6, 5, 60, 38 } },
        { Item::phaseFlip,        Placer::button,    { 70, 5, 58, 38 },     { 70, 5, 58, 38 } },
        { Item::sideChain,        Placer::button,    { 132, 5, 58, 38 },    { 132, 5, 58, 38 } },
        { Item::hammer,           Placer::slider,    { 194, 5, 58, 38 },    { 194, 5, 58, 38 } },
        { Item::hiss,             Placer::button,    { 256, 5, 65, 38 },    { 256, 5, 65, 38 } },
        { Item::sub,              Placer::button,    { 325, 5, 65, 38 },    { 325, 5, 65, 38 } },
        { Item::oversampling,     Placer::button,    { 394, 5, 60, 38 },    { 394, 5, 60, 38 } },
        { Item::oversamplingType, Placer::slider,    { 458, 5, 77, 38 },    { 458, 5, 77, 38 } },
        { Item::presetBar,        Placer::component, { 545, 5, 628, 38 },   { 545, 5, 628, 38 } },
        { Item::compare,          Placer::button,    { 1205, 5, 96, 38 },   { 1205, 5, 96, 38 } },
        { Item::copy,             Placer::button,    { 1305, 5, 64, 38 },   { 1305, 5, 64, 38 } },
        { Item::themeToggle,      Placer::button,    { 1866, 55, 50, 50 },  { 1866, 55, 50, 50 } },
        { Item::compactToggle,    Placer::button,    { 1755, 63, 65, 32 },  { 1755, 63, 65, 32 } },
    };

    // Then the layout of the view, in this order. Controls the compact view hides either keep their
    // full-layout place there or are parked below the visible area (y above 1000).
    inline constexpr Row viewRows[] = {
        { Item::threshold,        Placer::slider,    { 178, 191, 225, 260 },    { 171, 191, 225, 260 } },
        { Item::psi,              Placer::slider,    { 810, 119, 152, 403 },    { 1391, 128, 152, 403 } },
        { Item::dynamics,         Placer::slider,    { 1365, 540, 483, 159 },   { 1365, 540, 483, 159 } },
        { Item::attack,           Placer::slider,    { 31, 119, 152, 403 },     { 24, 119, 152, 403 } },
        { Item::attackStep,       Placer::slider,    { 31, 119, 152, 403 },     { 24, 119, 152, 403 } },
        { Item::knee,             Placer::slider,    { 1154, 119, 152, 403 },   { 1735, 128, 152, 403 }, {}, Then::kneeValueButtons },
        { Item::ratioFeel,        Placer::button,    { 1022, 455, 75, 44 },     { 1022, 455, 75, 44 } },
        { Item::ratio,            Placer::slider,    { 947, 191, 225, 260 },    { 1530, 199, 225, 260 }, {}, Then::ratioValueButtons },
        { Item::release,          Placer::slider,    { 373, 119, 152, 403 },    { 366, 119, 152, 403 } },
        { Item::releaseStep,      Placer::slider,    { 373, 119, 152, 403 },    { 366, 119, 152, 403 } },
        { Item::stepSwitch,       Placer::button,    { 257, 449, 62.4f, 57.2f }, { 267, 449, 62.4f, 57.2f }, { 48, 44, 0, 0 } },
        { Item::scHpfFeel,        Placer::button,    { 675, 596, 75, 44 },      { 675, 596, 75, 44 } },
        { Item::scHpf,            Placer::slider,    { 520, 521, 304, 155 },    { 1238, 168, 138, 180 } },
        { Item::mix,              Placer::slider,    { 1107, 620, 138, 180 },   { 1238, 380, 138, 180 } },
        { Item::makeup,           Placer::slider,    { 884, 620, 138, 180 },    { 547, 380, 138, 180 } },
        { Item::txIn,             Placer::slider,    { 110, 620, 138, 180 },    { 547, 169, 138, 180 } },
        { Item::out,              Placer::slider,    { 1170, 562, 138, 90 },    { 1170, 562, 138, 90 }, { 41.4f, 0, 0.5f, 0.3f } },
        { Item::bias,             Placer::slider,    { 328, 620, 138, 180 },    { 328, 620, 138, 180 } },
        { Item::overDrive,        Placer::slider,    { 578, 289, 190, 205 },    { 578, 289, 190, 205 } },
        { Item::link,             Placer::slider,    { 520, 118, 304, 145 },    { 520, 1118, 304, 129 } },
        { Item::linkStep,         Placer::slider,    { 530, 118, 304, 145 },    { 530, 1118, 304, 145 } },
        { Item::linkStepSwitch,   Placer::button,    { 602, 101, 62.4f, 57.2f }, { 602, 1101, 62.4f, 57.2f }, { 48, 44, 0, 0 } },
        { Item::soul,             Placer::button,    { 643, 680, 111, 66 },     { 643, 680, 111, 66 } },
        { Item::lookAhead,        Placer::button,    { 643, 733, 111, 66 },     { 643, 733, 111, 66 } },
        { Item::sizeStore,        Placer::button,    { 1854, -32, 65, 32 },     { 1854, -32, 65, 32 }, {}, Then::nothing, true },
        { Item::ioMeter,          Placer::component, { 1362, 110, 482, 405 },   { 722, 120, 482, 405 } },
        { Item::finalMode,        Placer::slider,    { 1386, 5, 75, 38 },       { 1386, 5, 75, 38 } },
        { Item::limiterThreshold, Placer::slider,    { 1466, 7, 120, 38 },      { 1466, 7, 120, 38 } },
        { Item::limiterRelease,   Placer::slider,    { 1591, 7, 120, 38 },      { 1591, 7, 120, 38 } },
        { Item::clipKnee,         Placer::slider,    { 1591, 7, 120, 38 },      { 1591, 7, 120, 38 } },
        { Item::limiterMeter,     Placer::component, { 1716, 7, 104, 34 },      { 1716, 7, 104, 34 } },
        { Item::compressorMeter,  Placer::component, { 162, 177, 256, 210 },    { 160, 180, 245, 210 } },
    };

    // The compact layout places the animation once more, after everything else.
    inline constexpr Row compactLastRow { Item::animation, Placer::component, { 5, 53, 1914, 530 }, { 5, 53, 1914, 530 } };

    // The invisible value buttons over the labels printed around the ratio and knee knobs: top-left
    // corners as fractions of the knob's bounds, in table order, and their size in editor reference units.
    struct Offset { float x, y; };

    inline constexpr Offset kneeButtonOffsets[] = {
        { 0.37f, 0.85f }, { 0.64f, 0.65f }, { 0.73f, 0.42f }, { 0.64f, 0.17f }, { 0.35f, -0.03f } };

    inline constexpr Offset ratioButtonOffsets[] = {
        { -0.05f, 0.74f }, { -0.2f, 0.38f }, { -0.05f, 0.0f }, { 0.4f, -0.15f }, { 0.86f, 0.0f }, { 1.0f, 0.38f },
        { 0.86f, 0.74f } };

    inline constexpr Rect kneeButtonSize { 0, 0, 20, 20 };
    inline constexpr Rect ratioButtonSize { 0, 0, 25, 20 };

    // The lamps the panel paints itself: the gain-reduction lamp (full layout only) and the final-stage lamp.
    inline constexpr Rect gainLamp { 1618, 526, 87, 87 };
    inline constexpr Rect modeLampFull { 984, 545, 87, 87 };
    inline constexpr Rect modeLampCompact { 608, 315, 87, 87 };

    // The editor's own children. The About box in the panel's reference space (x, y, w, h at x 562),
    // the options button in the editor's 962-wide reference.
    inline constexpr Rect aboutBoxFull { 562, 161, 800, 500 };
    inline constexpr Rect aboutBoxCompact { 562, 50, 700, 470 };
    inline constexpr Rect optionsButton { 930, 2.5f, 31, 19 };

    // The reference height of a layout and a rectangle's place in it (rows measured from the bottom resolved).
    constexpr float editorHeight (bool compact) { return compact ? compactHeight : fullHeight; }
    constexpr const Rect& pick (const Row& row, bool compact) { return compact ? row.compact : row.full; }

    constexpr Rect resolve (const Row& row, bool compact)
    {
        const Rect& r = pick (row, compact);
        return row.fromBottom ? Rect { r.x, 2.0f * editorHeight (compact) + r.y, r.w, r.h } : r;
    }

    // The first row that places an item in a view (every item has one).
    constexpr const Row& rowOf (Item item)
    {
        for (const auto& row : sharedRows)
            if (row.item == item)
                return row;

        for (const auto& row : viewRows)
            if (row.item == item)
                return row;

        return compactLastRow;
    }
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/PanelLayout.h"

// The main panel's controls as data: which part of each knob takes the pointer (its hit shape, in
// fractions of the knob's size) with the drag style that goes with it, how far a full drag is, and
// which control binds which parameter, in the order the bindings are made.
namespace PanelControls
{
    using Item = PanelLayout::Item;

    // A cubic arc's start, two control points and end, as fractions of the size; a negative value takes
    // the built-in curve's value.
    struct Arc { float startX, startY, control1X, control1Y, control2X, control2Y, endX, endY; };
    struct Box { float x, y, w, h; };

    inline constexpr Arc builtInArc { -1, -1, -1, -1, -1, -1, -1, -1 };
    inline constexpr Arc noArc { 0, 0, 0, 1, 0, 1, 0, 1 };   // the slider's own defaults, unused by these shapes
    inline constexpr Arc releaseArc { 0.1f, 0, 0.9f, 0.2f, 0.9f, 0.6f, 0.1f, 1 };
    inline constexpr Arc lowArc { 0, 0, 0.3f, 0.7f, 0.6f, 0.7f, 1, 0 };

    struct HitShape
    {
        Item item;
        juce::Slider::SliderStyle dragStyle;
        int shape;                  // 0 the whole bounds, 1 rectangle, 2 circle or value box, 4 arc or value box
        float circleCentreX, circleCentreY, circleRadius;
        float arcMirrored, arcStrokeWidth;
        Arc arc;
        Box valueBox;
        Box rect { 0, 0, 1, 1 };
    };

    constexpr auto vertical = juce::Slider::RotaryVerticalDrag;
    constexpr auto horizontal = juce::Slider::RotaryHorizontalDrag;
    constexpr auto both = juce::Slider::RotaryHorizontalVerticalDrag;

    // Sliders not listed keep the whole bounds and rotary horizontal-and-vertical drag. The Sc/HPF knob's
    // shape depends on the layout (the two rows at the end, chosen by the theme application).
    inline constexpr HitShape hitShapes[] = {
        { Item::attack,     vertical,   4, 0, 0, 0,       1, 0.6f, builtInArc,                     { 0, 0.9f, 1, 0.1f } },
        { Item::attackStep, vertical,   4, 0, 0, 0,       1, 0.6f, builtInArc,                     { 0, 0.9f, 1, 0.1f } },
        { Item::psi,        vertical,   4, 0, 0, 0,       1, 0.6f, builtInArc,                     { 0, 0.9f, 1, 0.1f } },
        { Item::knee,       vertical,   4, 0, 0, 0,       0, 0.6f, builtInArc,                     { 0, 0.9f, 1, 0.1f } },
        { Item::release,    vertical,   4, 0, 0, 0,       0, 0.6f, releaseArc, { 0, 0.9f, 1, 0.1f } },
        { Item::releaseStep, vertical,  4, 0, 0, 0,       0, 0.6f, releaseArc, { 0, 0.9f, 1, 0.1f } },
        { Item::dynamics,   horizontal, 4, 0, 0, 0,       0, 0.2f, lowArc, { 0.3f, 0.8f, 0.4f, 0.4f } },
        { Item::link,       horizontal, 4, 0, 0, 0,       0, 0.3f, lowArc, { 1, 1, 0.4f, 0.4f } },
        { Item::linkStep,   horizontal, 4, 0, 0, 0,       0, 0.3f, lowArc, { 1, 1, 0.4f, 0.4f } },
        { Item::out,        both,       2, 0.97f, 0.61f, 0.65f, 0, 0, noArc,                  { 0.2f, 0.6f, 0.6f, 0.4f } },
        { Item::txIn,       both,       2, 1, 0.76f, 1,   0, 0, noArc,                          { 0, 0.8f, 1, 0.2f } },
        { Item::bias,       both,       2, 1, 0.76f, 1,   0, 0, noArc,                          { 0, 0.8f, 1, 0.2f } },
        { Item::makeup,     both,       2, 1, 0.76f, 1,   0, 0, noArc,                          { 0, 0.8f, 1, 0.2f } },
        { Item::mix,        both,       2, 1, 0.76f, 1,   0, 0, noArc,                          { 0, 0.8f, 1, 0.2f } },
        { Item::overDrive,  both,       2, 1, 0.9f, 0.8f, 0, 0, noArc,                          { 0, 0.8f, 1, 0.2f } },
        { Item::threshold,  both,       2, 1, 0.89f, 1,   0, 0, noArc,                          { 0.2f, 0.85f, 0.6f, 0.15f } },
        { Item::ratio,      both,       2, 1, 0.89f, 1,   0, 0, noArc,                          { 0.2f, 0.85f, 0.6f, 0.15f } },
    };

    // After its binding the link slider's value box is moved under its arc.
    inline constexpr Box linkValueBox { 0.25f, 0.75f, 0.5f, 0.25f };

    // Sc/HPF: an arc over the wide full-layout picture, the whole bounds over the compact knob.
    inline constexpr HitShape scHpfFull { Item::scHpf, horizontal, 4, 0, 0, 0, 0, 0.2f,
                                          { 0.05f, 0.6f, 0.3f, 0.1f, 0.6f, 0, 0.95f, 0.5f }, { 0.3f, 0.8f, 0.4f, 0.4f } };
    inline constexpr HitShape scHpfCompact { Item::scHpf, both, 1, 0, 0, 0, 0, 0,
                                             noArc, { 0.3f, 0.8f, 0.4f, 0.4f }, { 0, 0, 1, 1 } };

    // Pixels of a full-scale drag, from the slider's size after each layout. Sliders not listed keep the
    // framework's default; Sc/HPF takes 1.5 x its width (set with its hit shape).
    enum class DragBasis { height, width };

    struct DragRule { Item item; DragBasis basis; float factor; };

    inline constexpr DragRule dragRules[] = {
        { Item::psi, DragBasis::height, 0.9f },        { Item::attack, DragBasis::height, 0.9f },
        { Item::attackStep, DragBasis::height, 0.9f }, { Item::release, DragBasis::height, 0.9f },
        { Item::releaseStep, DragBasis::height, 0.9f },{ Item::knee, DragBasis::height, 0.9f },
        { Item::threshold, DragBasis::height, 1.35f }, { Item::ratio, DragBasis::height, 1.0f },
        { Item::txIn, DragBasis::width, 1.3f },        { Item::out, DragBasis::width, 1.3f },
        { Item::bias, DragBasis::width, 1.3f },        { Item::makeup, DragBasis::width, 1.3f },
        { Item::mix, DragBasis::width, 1.3f },         { Item::overDrive, DragBasis::width, 1.3f },
        { Item::link, DragBasis::width, 0.8f },        { Item::linkStep, DragBasis::width, 0.8f },
        { Item::dynamics, DragBasis::width, 0.8f },
    };

    constexpr float scHpfDragFactor = 1.5f;
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework slider, accepting the pointer only inside a shape given in fractions of its size, so
// that clicks next to the visible knob reach what lies beneath. Drawing is the framework slider's.
//
// hitShape: 1 the rectangle rect*; 2 the circle (centre as multiples of half the width and height,
// radius as a multiple of half the smaller side) or the value box; 4 the stroked cubic arc* or the
// value box; any other value the whole bounds. The owner sets the fields a shape reads before
// selecting it; each hit test reads them afresh.
class MSlider : public juce::Slider
{
public:
    explicit MSlider (const juce::String& name = {});

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;

    float circleCentreX = 1.0f, circleCentreY = 1.0f;
    float circleRadius = 1.0f;
    float arcMirrored = 0.0f;       // 0 the left-hand arc's defaults, any other value the mirrored ones
    float arcStrokeWidth = 0.1f;    // fraction of the width
    int hitShape = 0;
    float rectX = 0.0f, rectY = 0.0f, rectW = 1.0f, rectH = 1.0f;

    // Fractions of the size; a negative value takes the arc's default (or 0 where it is clamped).
    float arcStartX = 0.0f, arcStartY = 0.0f;
    float arcControl1X = 0.0f, arcControl1Y = 1.0f;
    float arcControl2X = 0.0f, arcControl2Y = 1.0f;
    float arcEndX = 0.0f, arcEndY = 1.0f;

    juce::Rectangle<float> valueBoxBounds;  // in pixels, recomputed by shapes 2 and 4
    float valueBoxX = 0.1f, valueBoxY = 0.8f, valueBoxW = 0.8f, valueBoxH = 0.2f;
    juce::Path hitPath;                     // the arc last built by shape 4

private:
    bool inValueBox (juce::Point<float>);
    bool inCircle (juce::Point<float>) const;
    bool onArc (juce::Point<float>);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MSlider)
};

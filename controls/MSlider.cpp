#include "controls/MSlider.h"

namespace
{
    // An arc value: used when 0 or above, otherwise the default.
    float orDefault (float value, float fallback)   { return value >= 0.0f ? value : fallback; }
    float clampedAtZero (float value)               { return value >= 0.0f ? value : 0.0f; }
}

MSlider::MSlider (const juce::String& name)
    : juce::Slider (name)
{
}

void MSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);
}

bool MSlider::inValueBox (juce::Point<float> p)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    valueBoxBounds = { w * valueBoxX, h * valueBoxY, w * valueBoxW, h * valueBoxH };
    return valueBoxBounds.contains (p);     // left and top edges inside, right and bottom outside
}

bool MSlider::inCircle (juce::Point<float> p) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto r = (float) juce::jmin (getWidth() / 2, getHeight() / 2) * circleRadius;
    const auto dx = p.x - w * 0.5f * circleCentreX;
    const auto dy = p.y - h * 0.5f * circleCentreY;
    return dx * dx + dy * dy <= r * r;
}

bool MSlider::onArc (juce::Point<float> p)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const bool mirrored = arcMirrored != 0.0f;

    const auto startX = mirrored ? orDefault (arcStartX, 1.0f) : clampedAtZero (arcStartX);
    const auto startY = clampedAtZero (arcStartY);
    const auto c1x = orDefault (arcControl1X, mirrored ? 0.17f : 0.8f);
    const auto c1y = orDefault (arcControl1Y, 0.2f);
    const auto c2x = orDefault (arcControl2X, mirrored ? 0.17f : 0.8f);
    const auto c2y = orDefault (arcControl2Y, 0.6f);
    const auto endX = mirrored ? orDefault (arcEndX, 1.0f) : clampedAtZero (arcEndX);
    const auto endY = orDefault (arcEndY, 1.0f);

    hitPath.clear();
    hitPath.startNewSubPath (startX * w, startY * h);
    hitPath.cubicTo (c1x * w, c1y * h, c2x * w, c2y * h, endX * w, endY * h);

    juce::Path outline;
    juce::PathStrokeType (w * arcStrokeWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath (outline, hitPath, {}, 1.0f);

    return outline.contains (p, 1.0f);
}

bool MSlider::hitTest (int x, int y)
{
    const juce::Point<float> p { (float) x, (float) y };
    const auto w = (float) getWidth(), h = (float) getHeight();

    switch (hitShape)
    {
        case 1:
            return w * rectX <= p.x && h * rectY <= p.y && p.x < w * rectW + w * rectX && p.y < h * rectH + h * rectY;

        case 2:
        {
            const bool inBox = inValueBox (p);
            return inCircle (p) || inBox;
        }

        case 4:
        {
            const bool inBox = inValueBox (p);
            return onArc (p) || inBox;
        }

        default:
            return true;
    }
}

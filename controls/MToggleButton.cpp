#include "controls/MToggleButton.h"

MToggleButton::MToggleButton() = default;

MToggleButton::MToggleButton (const juce::String& name)
{
    setName (name);
}

void MToggleButton::paint (juce::Graphics& g)
{
    juce::ToggleButton::paint (g);
}

bool MToggleButton::hitTest (int x, int y)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto px = (float) x, py = (float) y;
    return w * hitX <= px && h * hitY <= py && px < w * hitW + w * hitX && py < h * hitH + h * hitY;
}

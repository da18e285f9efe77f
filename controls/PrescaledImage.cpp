#include "controls/PrescaledImage.h"

void PrescaledImage::draw (juce::Graphics& g, const juce::Image& picture, juce::Rectangle<float> area)
{
    if (! picture.isValid() || area.isEmpty())
        return;

    if (g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        g.drawImage (picture, area, juce::RectanglePlacement::stretchToFit);
        return;
    }

    if (! (source == picture) || madeFor != area || scaled.isNull())
    {
        const auto pixels = area.getSmallestIntegerContainer();
        source = picture;
        madeFor = area;
        origin = pixels.getPosition();
        scaled = juce::Image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);

        juce::Graphics into (scaled);
        into.drawImage (picture, area.translated ((float) -origin.x, (float) -origin.y), juce::RectanglePlacement::stretchToFit);
    }

    g.drawImageAt (scaled, origin.x, origin.y);
}

void PrescaledImage::clear()
{
    source = {};
    scaled = {};
    madeFor = {};
}

#include "controls/GRMeter.h"

#include <cmath>

namespace meters
{
    GRMeter::GRMeter (int meterKind, ValueSource source, int numFrames, bool shouldHideText, float frameSkew)
        : valueSource (std::move (source)),
          frameCount (numFrames),
          hideText (shouldHideText),
          skew (frameSkew),
          kind (meterKind)
    {
        smoothed.reset ((double) sampleRate, 0.005);
        smoothed.setCurrentAndTargetValue (0.0f);
        loadImages();
        startTimer (pollTimer, pollPeriodMs);
    }

    GRMeter::~GRMeter() = default;

    void GRMeter::loadImages()
    {
        if (kind == 0 || kind == 1)
            frames.load (ImageRegistry::gainReductionStrip (kind, theme != 0), frameCount);

        repaint();
    }

    int GRMeter::frameIndexFor (float displayedDb) const
    {
        float p = rangeDb > 0.0f ? juce::jlimit (0.0f, 1.0f, juce::jmin (displayedDb, rangeDb) / rangeDb) : 1.0f;

        if (! (p >= 0.0f))   // a non-finite reading
            p = 0.0f;

        if (skew != 1.0f)
            p = std::pow (p, skew);

        return (int) std::round ((float) (frameCount - 1) * p);
    }

    juce::String GRMeter::readoutFor (float displayedDb)
    {
        return juce::String (displayedDb, 1);
    }

    void GRMeter::paint (juce::Graphics& g)
    {
        const float x = smoothed.getCurrentValue();
        const int index = frameIndexFor (x);

        if (index >= 0 && index < frames.size())
            if (const auto& frame = frames.frame (index); frame.isValid())
                g.drawImage (frame, imageArea, juce::RectanglePlacement::stretchToFit);

        if (hideText)
            return;

        font.setHeightWithoutChangingWidth (juce::jlimit (0.1f, 10000.0f, imageArea.getHeight() * 0.86f));
        font.setHorizontalScale (0.65f);
        g.setFont (font);
        g.setColour (juce::Colour (readoutColour));
        g.drawText (readoutFor (x), textArea, juce::Justification::centred, true);
    }

    void GRMeter::resized()
    {
        imageArea = textArea = getLocalBounds().toFloat();
    }

    void GRMeter::timerCallback (int timerID)
    {
        if (timerID != pollTimer)
            return;

        const auto shown = look();
        float v = valueSource();

        // Also a non-finite reading: one would stay in the ramp for good.
        if (! (v >= floorDb) || ! std::isfinite (v))
            v = floorDb;

        value = v;

        if (v != lastValue)
            smoothed.setTargetValue (v);

        // One step and a hundred more: a new reading is reached on the third tick (101, 202, 220 steps).
        smoothed.getNextValue();
        smoothed.skip (100);
        lastValue = v;

        if (look() != shown)
            repaint();
    }

    std::pair<int, juce::String> GRMeter::look() const
    {
        const float x = smoothed.getCurrentValue();
        return { frameIndexFor (x), hideText ? juce::String() : readoutFor (x) };
    }
}

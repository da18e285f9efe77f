#pragma once

#include "controls/FilmStrip.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace meters
{
    // A gain reduction in dB shown as one frame of a film strip, with an optional green readout.
    // Kind 0 is the limiter bar (one picture for both themes), kind 1 the compressor ring. The meter
    // polls its value source every 40 ms and eases the shown value toward each new reading over a
    // 220-step ramp, of which a tick advances 101 steps: a steady reading is reached on the third tick.
    //
    // The owner writes `theme` (non-zero bright) and `rangeDb` (the reduction that shows the last
    // frame), then calls loadImages(). The strip is decoded when it is first drawn. A tick repaints
    // only when it changes what the meter shows (its frame or readout).
    class GRMeter : public juce::Component,
                    public juce::MultiTimer
    {
    public:
        using ValueSource = std::function<float()>;

        GRMeter (int kind, ValueSource valueSource, int frameCount, bool hideText, float skew);
        ~GRMeter() override;

        // (Re)loads the strip of the kind and theme, cut into frameCount frames, and repaints.
        void loadImages();

        // The frame shown for a displayed reduction (may be beyond the frames when the strip is short).
        int frameIndexFor (float displayedDb) const;

        // The readout for a displayed reduction: one decimal place.
        static juce::String readoutFor (float displayedDb);

        float getDisplayedValue() const noexcept   { return smoothed.getCurrentValue(); }

        void paint (juce::Graphics&) override;
        void resized() override;
        void timerCallback (int timerID) override;

        static constexpr int pollTimer = 0;
        static constexpr int pollPeriodMs = 40;
        static constexpr float floorDb = 0.001f;          // readings below (and non-finite ones) show as this
        static constexpr juce::uint32 readoutColour = 0xff32cd32;

        ValueSource valueSource;
        int frameCount;
        int sampleRate = 44100;
        FilmStrip frames;                           // the strip last loaded, cut into frameCount frames
        juce::LinearSmoothedValue<float> smoothed;  // the shown value
        float value = -100.0f;                      // the last reading (at least floorDb once read)
        float lastValue = -99.0f;                   // the reading of the tick before
        int theme = 1;                              // non-zero: the bright set
        juce::Font font { 17.0f };
        juce::Rectangle<float> textArea, imageArea;
        bool hideText;
        float rangeDb = 12.0f;
        float skew;
        int kind;

    private:
        // What a paint at the shown value draws: the frame index and the readout ("" when hidden).
        std::pair<int, juce::String> look() const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GRMeter)
    };
}

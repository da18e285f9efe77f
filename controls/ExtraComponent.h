#pragma once

#include "controls/FilmStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// A looping film-strip animation laid over the panel: 60 frames, one step every 60 ms, a cycle of
// 201 ticks (about 12 s). Clicks pass through it to what lies beneath.
//
// Its strip is 1914 x 31800 pixels, about 243 MB decoded, so it is decoded when the animation is
// first drawn, not when it is built: a panel that only ever shows the bright theme (where the owner
// hides the animation) never decodes it. The decoded strip stays with the component while it lives
// and is let go of with the last component that holds it. While hidden the position runs on but
// nothing is repainted.
//
// A step repaints only what it changes: nothing while the frame index stays (about two steps in
// three), else the area where the old or the new frame draws anything (their pixels that are not
// fully transparent), once the frames are decoded.
class ExtraComponent : public juce::Component,
                       public juce::MultiTimer
{
public:
    using PositionSource = std::function<float()>;

    explicit ExtraComponent (PositionSource positionSource);
    ~ExtraComponent() override;

    // The frame drawn at a position.
    static int frameIndexFor (float position);

    // Where a step from one frame to another changes the picture, in local pixels: the bounds of
    // what either frame draws, widened by what the stretching filter reaches; the whole component
    // while the frames are not decoded. A paint draws its frame only inside its own such area.
    juce::Rectangle<int> changedArea (int fromFrame, int toFrame);

    void paint (juce::Graphics&) override;
    void timerCallback (int timerID) override;

    static constexpr int stepTimer = 0;
    static constexpr int stepPeriodMs = 60;
    static constexpr float stepSize = 0.005f;
    static constexpr int looping = 3;

    PositionSource positionSource;  // not read while looping
    float frameCount = 0.0f;        // 60 once loaded
    FilmStrip frames;
    float position = 0.0f;          // 0 to 1; float, so that one cycle takes 201 steps
    int mode = looping;

private:
    bool isShownOnScreen() const;

    // The bounds of a decoded frame's pixels that are not fully transparent, in its own pixels
    // (found once per frame and picture).
    juce::Rectangle<int> contentOf (int index);

    ImageRegistry::ImageData contentPicture;
    std::vector<juce::Rectangle<int>> contentBounds;
    std::vector<bool> contentKnown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExtraComponent)
};

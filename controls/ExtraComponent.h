#pragma once

#include "controls/FilmStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// A looping film-strip animation laid over the panel: 60 frames, one step every 60 ms, a cycle of
// 201 ticks (about 12 s). Clicks pass through it to what lies beneath.
//
// Its strip is 1914 x 31800 pixels, about 243 MB decoded (a second's work), so it is decoded when the
// animation is first to be drawn, not when it is built, and off the message thread: until it is
// ready the animation draws nothing, then it repaints. A panel that only ever shows the bright theme
// (where the owner hides the animation) never decodes it. The decoded strip stays with the component
// while it lives and is let go of with the last component that holds it; destroying a component
// whose strip is being decoded waits for that decode. While hidden the position runs on but nothing
// is repainted.
//
// A step repaints only what it changes: nothing while the frame index stays (about two steps in
// three), else the area where the old or the new frame draws anything (their pixels that are not
// fully transparent), once the frames are decoded.
class ExtraComponent : public juce::Component,
                       public juce::MultiTimer,
                       private juce::AsyncUpdater
{
public:
    using PositionSource = std::function<float()>;

    explicit ExtraComponent (PositionSource positionSource);
    ~ExtraComponent() override;

    // The frame drawn at a position.
    static int frameIndexFor (float position);

    // Whether the strip is being decoded now (off the message thread).
    bool isDecodingStrip() const noexcept           { return stripDecoder != nullptr; }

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
    class StripDecoder;

    bool isShownOnScreen() const;

    // The frames ready to draw: decoded now when the cache holds the strip, else decoded on a
    // thread of its own (false until then).
    bool framesReady();
    void handleAsyncUpdate() override;

    std::unique_ptr<StripDecoder> stripDecoder;

    // The bounds of a decoded frame's pixels that are not fully transparent, in its own pixels
    // (found once per frame and picture).
    juce::Rectangle<int> contentOf (int index);

    ImageRegistry::ImageData contentPicture;
    std::vector<juce::Rectangle<int>> contentBounds;
    std::vector<bool> contentKnown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExtraComponent)
};

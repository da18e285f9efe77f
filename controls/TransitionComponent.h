#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A black cover that fades in over its parent in ten 5 ms steps, calls onFullCover one step after it
// covers fully (where the owner changes the layout unseen), fades out in ten steps and calls
// onFinished. Either callback may be left empty. Starting a run while one is running fades in from
// where it is: that run then gives one full-cover call and ends transparent. Between runs the cover
// stays a transparent child of its parent that lets every click through.
class TransitionComponent : public juce::Component,
                            public juce::MultiTimer
{
public:
    TransitionComponent();

    void startTransition (juce::Component& parent);

    void paintOverChildren (juce::Graphics&) override;
    void timerCallback (int timerID) override;

    // The alpha byte the cover is painted with (0 paints nothing).
    juce::uint8 coverAlpha() const noexcept;

    static constexpr int fadeInTimer = 0, fullCoverTimer = 1, fadeOutTimer = 2;
    static constexpr int stepMs = 5;
    static constexpr float alphaStep = 0.1f;   // in float: ten steps reach 1 (in double they would not)

    std::function<void()> onFullCover;
    std::function<void()> onFinished;
    float alpha = 0.0f;
    juce::Colour colour { 0xff000000 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransitionComponent)
};

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework toggle button, accepting the pointer only inside its hit rectangle (fractions of its
// size), so that clicks beside the visible switch reach what lies beneath. Drawing is the
// framework's, through the look-and-feel.
class MToggleButton : public juce::ToggleButton
{
public:
    MToggleButton();
    explicit MToggleButton (const juce::String& name);

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;

    float hitX = 0.0f, hitY = 0.0f, hitW = 1.0f, hitH = 1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MToggleButton)
};

#pragma once

#include "controls/FilmStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace LAFs
{
    // Draws one toggle button as a frame of its style's film strip (frame 0 off, frame 1 on; style 8
    // has a second pair) and gives it its press behaviour: latching, momentary (switched off
    // silently releaseDelayMs after a release) or blinking (after a release the on image alternates
    // between frames 0 and 1 every 500 ms, for the life of the object).
    //
    // The owner hands it to its button with setLookAndFeel, sets its geometry when laying the
    // button out and its theme on theme changes (then repaints), and destroys the button first. At
    // its first draw after construction or setGeometry the object registers itself as the button's
    // mouse and button listener. The Component base is never shown: it only lets the object listen.
    class ButtonLAF : public juce::Component,
                      public juce::LookAndFeel_V4,
                      public juce::MultiTimer,
                      public juce::Button::Listener
    {
    public:
        ButtonLAF (int style, bool blink, bool momentary);
        ~ButtonLAF() override;

        // Loads the style's strip for the current theme (nothing is decoded until a frame is drawn);
        // off and on show frames 0 and 1. A style outside the table keeps the current strip.
        void loadImages (int style);

        // 1 bright, any other value dark; reloads the images of `style` without repainting.
        void setTheme (int theme);

        // Sizes in the button's pixels. A zero image width takes the button's size (and ignores the
        // image height), a zero centre the button's middle.
        void setGeometry (float buttonWidth, float buttonHeight, float imageWidth, float imageHeight,
                          float centreX, float centreY);

        // Style 8 only: shows frames 2 and 3 instead of 0 and 1. No repaint.
        void setAlternateFrames (bool second);

        // The frames now drawn for the on and off states (decoded when asked for); null when missing.
        juce::Image onImage() const     { return frames.frame (onFrame); }
        juce::Image offImage() const    { return frames.frame (offFrame); }

        // The decoded strip of the current style and theme.
        juce::Image strip() const       { return frames.image(); }

        //==============================================================================================
        void mouseMove (const juce::MouseEvent&) override {}
        void mouseEnter (const juce::MouseEvent&) override {}
        void mouseExit (const juce::MouseEvent&) override {}
        void mouseDown (const juce::MouseEvent&) override {}
        void mouseDrag (const juce::MouseEvent&) override {}
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override {}

        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

        void timerCallback (int timerID) override;

        void buttonClicked (juce::Button*) override {}

        //==============================================================================================
        static constexpr int releaseTimer = 3;
        static constexpr int blinkTimer = 4;
        static constexpr int blinkPeriodMs = 500;

        int style;
        bool blinkPhase = true;                             // the next blink tick shows frame 0 (true) or 1
        bool blink;
        juce::Component::SafePointer<juce::Button> button;  // remembered at the first draw
        bool momentary;
        int frameCount = 2;
        FilmStrip frames;                                   // the strip of the current style and theme
        int onFrame = 1;                                    // frame drawn while the button is on
        int offFrame = 0;                                   // frame drawn while it is off
        juce::Rectangle<float> destRect;                    // where the last frame was drawn

        float buttonWidth = 90.0f, buttonHeight = 90.0f;
        float imageWidth = 0.0f, imageHeight = 0.0f;
        float centreX = 0.0f, centreY = 0.0f;
        bool attachPending = true;                          // the next draw registers with the button
        int releaseDelayMs = 300;
        int theme = 1;

    private:
        void attachTo (juce::Button&);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonLAF)
    };
}

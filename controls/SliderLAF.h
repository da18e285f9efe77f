#pragma once

#include "controls/FilmStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace LAFs
{
    // Draws a rotary juce::Slider as the frame of its style's film strip chosen by the value, with an
    // optional overlay at zero (at the maximum for Mix), and adds what the framework slider lacks:
    // - a value label that fades in while the pointer is over the knob and out a second after it left;
    // - edit-only value fields: the label opens on a double-click, the value shows as yellow text;
    // - click-stepped switches, which disable themselves at their first press and step on each click;
    // - fine dragging with Ctrl or the right button;
    // - a 150 ms flash of the alternate set after each change (styles 16, 17, 24, while flashOnChange).
    //
    // The owner hands it to its slider with setLookAndFeel, calls setGeometry in its layout and
    // setTheme on theme changes, and destroys the slider first. At its first draw after construction,
    // setGeometry or disableTextBox the object registers itself with the slider and sets up its text
    // box. The Component base is never shown: it only lets the object listen.
    class SliderLAF : public juce::Component,
                      public juce::LookAndFeel_V4,
                      public juce::MultiTimer,
                      public juce::Label::Listener,
                      public juce::KeyListener,
                      public juce::Slider::Listener
    {
    public:
        SliderLAF (int style, bool stepSwitch, bool editOnly);
        ~SliderLAF() override;

        // Loads the strip, frame count and overlay of the given style (which may be a compact-layout
        // set 35, 36, 38 or 39) for the current theme and alternateSet; nothing is decoded until drawn.
        void loadImages (int style);

        // 1 bright, any other value dark; reloads the images of `style` without repainting.
        void setTheme (int theme);

        // Sizes in the slider's pixels; the centre as factors of the slider's size. Zero values take
        // the slider's size and middle; any non-zero one switches customGeometry on.
        void setGeometry (float sliderWidth, float sliderHeight, float imageWidth, float imageHeight,
                          float centreXFactor, float centreYFactor);

        // The slider gets no value label.
        void disableTextBox();

        // The frame index drawn for a proportional position and value; may lie outside the frames.
        int frameIndexFor (float sliderPos, double value) const;

        // Whether the overlay shows at this value (slider range maximum given for the Mix rule).
        bool overlayShownAt (double value, double maximum) const;

        //==============================================================================================
        void mouseMove (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override {}
        void mouseUp (const juce::MouseEvent&) override {}
        void mouseDoubleClick (const juce::MouseEvent&) override;

        void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
        void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}

        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
        juce::Label* createSliderTextBox (juce::Slider&) override;
        juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

        void timerCallback (int timerID) override;

        void labelTextChanged (juce::Label*) override {}
        void editorShown (juce::Label*, juce::TextEditor&) override {}
        void editorHidden (juce::Label*, juce::TextEditor&) override;

        using juce::Component::keyPressed;
        bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }

        void sliderValueChanged (juce::Slider*) override;

        //==============================================================================================
        static constexpr int fadeInTimer = 0, fadeOutTimer = 1, waitTimer = 2;
        static constexpr int fadeInPeriodMs = 25, fadeOutPeriodMs = 50, waitPeriodMs = 1000;
        static constexpr int flashMs = 150;

        int style;
        bool customGeometry = false;    // draw centred on (centreX, centreY), not at the top-left corner
        bool inverted = false;          // edit-only fields: the last frame at the lowest value
        bool textBoxOn = true;
        int stepCount = 3;              // values a click-stepped switch cycles through
        bool stepSwitch;
        float frameCount = 100.0f;
        FilmStrip frames;               // the strip of the loaded style, theme and set
        juce::Rectangle<float> destRect;
        FilmStrip overlayImage;         // one frame, drawn over the knob at zero
        float sliderWidth = 90.0f, sliderHeight = 90.0f;
        float imageWidth = 0.0f, imageHeight = 0.0f;
        float centreX = 0.0f, centreY = 0.0f;
        bool attachPending = true;      // the next draw registers with the slider
        juce::Component::SafePointer<juce::Label> valueLabel;   // made by createSliderTextBox, owned by the slider
        juce::Component::SafePointer<juce::Slider> slider;      // remembered at the first draw
        juce::Font font { 17.0f };
        bool editOnly;
        int theme = 1;
        juce::Rectangle<int> textRect;  // the value text, placed by getSliderLayout
        bool flashOnChange = false;
        bool alternateSet = false;

        // How a click-stepped switch takes its new value. Unset, the slider is set with an asynchronous
        // notification; an owner that binds the switch to a parameter sets it inside a gesture, so a host
        // sees each click as an edit of its own. gestureOpen: the press also started the slider's own
        // drag gesture (its first press, before the switch disables itself), which is still open.
        std::function<void (juce::Slider&, double value, bool gestureOpen)> applyStep;
        bool sliderDragOpen = false;

    private:
        void attachTo (juce::Slider&);
        void keepFlashSetsWarm();
        void startFadeIn();
        static int parentWidthOf (const juce::Component&);

        // The current theme's normal and alternate strips of a flashing style, held from the first
        // draw so that the cache keeps both decoded and a flash never decodes.
        juce::Image warmSets[2];
        ImageRegistry::ImageData warmSources[2];

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderLAF)
    };
}

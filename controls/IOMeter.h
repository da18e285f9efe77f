#pragma once

#include "controls/ButtonLAF.h"
#include "controls/FilmStrip.h"
#include "controls/MSlider.h"
#include "controls/MToggleButton.h"
#include "controls/PrescaledImage.h"
#include "controls/SliderLAF.h"
#include "engine/MonoEnvelopeDetector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

class PluginProcessor;

// The input/output meter: input and output levels in one of three modes, 0 VU (two needles with the
// held peak readings), 1 GR (the left gain-reduction needle with the held left and right reductions)
// and 2 PK (only what every mode shows: the two peak bars and the held levels at the top).
//
// It polls six value sources every 30 ms (input peak, input level, output peak, output level, left
// and right reduction), keeps each reading's high for its hold time (input 1 s, output 0.8 s,
// reductions 1 s each) and then lets it fall. Its mode switch and raw-input toggle live in the
// processor's EXTRA settings: "hx_w37_iometermode_btn" holds mode + 1, "hx_j468_rawin_btn" state + 1.
//
// Images are those of `theme` (1 bright, anything else dark) and are decoded when first drawn: the
// GR needle only once GR mode is drawn, the face only in the dark theme. The stereo or mono scale
// label follows the processor's main input bus at every paint, as the numbers do.
//
// `resized` lays the switches out in the meter's 482 x 405 reference units; `paint` places
// everything in a 962 x 411 grid of the meter's own bounds.
//
// A poll repaints only what it changes: the needles' area at every poll in VU mode (their envelopes
// step once a paint), and in GR mode when the needle's frame changes; a bar when its frame changes; a
// number when its text or colour does; everything when the mode or the bus layout changed.
class IOMeter : public juce::Component,
                public juce::MultiTimer,
                public juce::Slider::Listener,
                public juce::Button::Listener
{
public:
    using ValueSource = std::function<float()>;

    IOMeter (PluginProcessor& processor,
             ValueSource inputPeakSource, ValueSource inputLevelSource,
             ValueSource outputPeakSource, ValueSource outputLevelSource,
             ValueSource leftReductionSource, ValueSource rightReductionSource);
    ~IOMeter() override;

    // Loads the image set of the current theme (nothing is decoded until drawn).
    void loadImages();

    // Cuts a vertical strip into frameCount equal frames (frame height computed in float).
    static void sliceFilmStrip (ImageRegistry::ImageData strip, FilmStrip& frames, int frameCount);

    void attachModeSwitch();
    void placeRawInputToggle();

    // The mode a stored "hx_w37_iometermode_btn" entry opens: the stored value - 1, truncated; never
    // set gives 0, and any text, number or non-finite value gives a mode from 0 to 2.
    static int modeFromStoredEntry (const juce::var& storedEntry);

    // Whether a stored "hx_j468_rawin_btn" entry switches the raw-input toggle on (neither never set
    // nor off).
    static bool rawInputFromStoredEntry (const juce::var& storedEntry);

    // Frame mappings: VU needle for a level in dB, GR needle for a reduction, bar for a level.
    static int needleFrameFor (float db);
    static int reductionFrameFor (float reductionDb);
    static int barFrameFor (float levelDb);

    // The numbers the next paint draws, in the meter's pixels.
    struct Reading
    {
        juce::String text;
        juce::Colour colour;
        juce::Rectangle<int> area;
    };

    std::vector<Reading> readings() const;

    // Whether the processor's main input bus has more than one channel.
    bool isStereo() const;

    //==================================================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback (int timerID) override;
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    //==================================================================================================
    enum TimerIds
    {
        pollTimer = 0,
        inputPeakHoldTimer = 1,
        outputPeakHoldTimer = 2,
        inputLevelHoldTimer = 3,
        outputLevelHoldTimer = 4,
        leftReductionHoldTimer = 5,
        rightReductionHoldTimer = 6
    };

    static constexpr int pollPeriodMs = 30;
    static constexpr int inputHoldMs = 1000, outputHoldMs = 800, reductionHoldMs = 1000;

    // Frame indices the last paint drew (-1: not drawn).
    struct DrawnFrames
    {
        int inputNeedle = -1, outputNeedle = -1, reductionNeedle = -1, label = -1, inputBar = -1, outputBar = -1;
    };

    LAFs::SliderLAF modeSwitchLAF { 32, true, false };
    MSlider modeSwitch { juce::String() };
    LAFs::ButtonLAF rawInputLAF { 24, false, false };
    MToggleButton rawInputToggle;

    PluginProcessor* processor;
    ValueSource inputPeakSource, inputLevelSource, outputPeakSource, outputLevelSource,
                leftReductionSource, rightReductionSource;

    float inputPeakDb = -100.0f, outputPeakDb = -100.0f;
    FilmStrip inputNeedleFrames, outputNeedleFrames;
    FilmStrip reductionNeedleFrames;
    FilmStrip labelFrames;                      // frame 0 for VU, frame 1 for GR
    FilmStrip inputBarFrames, outputBarFrames;
    juce::LinearSmoothedValue<float> inputLevelHold, outputLevelHold, inputPeakHold, outputPeakHold;
    int sampleRate = 44100;
    int inputPeakReleased = 1, outputPeakReleased = 1, inputLevelReleased = 1, outputLevelReleased = 1;
    float inputLevelDb = -60.0f, outputLevelDb = -60.0f;
    int mode = 0;
    juce::Range<float> inputRange { -60.0f, 0.0f }, outputRange { -60.0f, 0.0f };
    juce::LinearSmoothedValue<float> leftReductionHold, rightReductionHold;
    float leftReductionDb = 0.0f, rightReductionDb = 0.0f;
    float reductionMin = 0.0f, reductionMax = 50.0f;
    juce::Range<float> reductionRange { 0.0f, 25.0f };
    int leftReductionReleased = 1, rightReductionReleased = 1;
    juce::Rectangle<float> meterRect;
    int vuFrameCount = 129, reductionFrameCount = 141, barFrameCount = 48;
    float refWidth = 10.0f, refHeight = 10.0f;
    MonoEnvelopeDetector inputEnvelope, outputEnvelope;
    int theme;
    FilmStrip face;                             // dark theme only; the bright background carries the face
    PrescaledImage scaledFace;                  // the face at the meter's size

    DrawnFrames lastDrawn;

private:
    // What a paint draws, apart from the VU needles (which their envelopes move at every paint).
    struct Look
    {
        int mode = -1;
        bool stereo = false;
        int inputBar = -1, outputBar = -1, reductionNeedle = -1;
        std::vector<Reading> numbers;
    };

    Look currentLook() const;
    void repaintChanges();

    std::optional<Look> lastLook;   // as of the last poll

    void hold (juce::LinearSmoothedValue<float>& holder, float reading, int holdTimer, int holdMs, int& released);
    void drawNeedle (juce::Graphics&, MonoEnvelopeDetector&, float peakDb, const FilmStrip&, int& drawnFrame);
    void drawFrame (juce::Graphics&, const FilmStrip&, int index, juce::Rectangle<float> area, int& drawnFrame) const;
    ImageRegistry::ImageData labelPicture (bool stereo) const;
    juce::Point<float> parentSize() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IOMeter)
};

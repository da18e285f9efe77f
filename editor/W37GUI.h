#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "controls/ButtonLAF.h"
#include "controls/CrossMovement.h"
#include "controls/ExtraComponent.h"
#include "controls/FilmStrip.h"
#include "controls/GRMeter.h"
#include "controls/IOMeter.h"
#include "controls/MSlider.h"
#include "controls/MToggleButton.h"
#include "controls/SliderLAF.h"
#include "controls/TransitionComponent.h"
#include "editor/PanelLayout.h"
#include "presets/PresetManagerGui.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PluginProcessor;
namespace PanelControls { struct HitShape; }

// The main panel: every knob, switch and meter of the plug-in over the background picture (which the
// editor paints), each control paired with the look-and-feel object that draws it, 34 of them bound to
// their parameters. Members are declared in construction order; the attachments come last, so they go
// first. Message thread only.
class W37GUI : public juce::AudioProcessorEditor,
               public juce::Button::Listener,
               public juce::Slider::Listener,
               public juce::MultiTimer
{
public:
    explicit W37GUI (PluginProcessor&);
    ~W37GUI() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void timerCallback (int timerID) override;

    // Decides the theme, loads the theme and layout pictures, reloads every themed look-and-feel and
    // meter, and applies the compact view's styles and visibility.
    void applyTheme();
    void applyCompactVisibility (bool compact);

    // The view switches a state carries (raw input, meter mode, theme toggle) shown as the state has them.
    void syncViewFromState();

    // The panel's size into the state, and the host told.
    void storeSizeAndNotifyHost();

    // Timer ids.
    static constexpr int hostAndStepsTimer = 0;   // 100 ms
    static constexpr int lampsTimer = 7;          // 30 ms

    //==============================================================================
    juce::Image background;
    TransitionComponent coverFade;

    // The processor as this plug-in's own type, beside the framework's reference to the same object.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow-field")
    PluginProcessor& processor;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    LAFs::ButtonLAF themeToggleLAF { 27, false, false };
    MToggleButton themeToggle;
    LAFs::ButtonLAF valueButtonLAF { 0, false, false };
    MToggleButton infoDumpToggle;
    LAFs::ButtonLAF bypassLAF { 2, false, false };
    MToggleButton bypassButton;
    LAFs::ButtonLAF phaseFlipLAF { 3, false, false };
    MToggleButton phaseFlipButton;
    LAFs::ButtonLAF osLAF { 4, false, false };
    MToggleButton osButton;
    LAFs::SliderLAF osTypeLAF { 10, true, false };
    MSlider osTypeSlider;
    LAFs::SliderLAF overDriveLAF { 20, false, false };
    MSlider overDriveSlider;
    LAFs::ButtonLAF scHpfFeelLAF { 20, false, false };
    MToggleButton scHpfFeelButton;
    LAFs::ButtonLAF ratioFeelLAF { 20, false, false };
    MToggleButton ratioFeelButton;
    PresetManagerGui presetBar;
    LAFs::ButtonLAF compareLAF { 7, false, false };
    MToggleButton compareButton;
    LAFs::ButtonLAF copyLAF { 8, false, true };
    MToggleButton copyButton;
    LAFs::ButtonLAF sizeStoreLAF { 16, false, true };
    MToggleButton sizeStoreButton;
    LAFs::SliderLAF attackStepLAF { 0, false, false };
    MSlider attackStepSlider;
    LAFs::SliderLAF attackLAF { 16, false, false };
    MSlider attackSlider;
    LAFs::SliderLAF releaseStepLAF { 0, false, false };
    MSlider releaseStepSlider;
    LAFs::SliderLAF releaseLAF { 17, false, false };
    MSlider releaseSlider;
    LAFs::SliderLAF thresholdLAF { 18, false, false };
    MSlider thresholdSlider;
    LAFs::SliderLAF ratioLAF { 19, false, false };
    MSlider ratioSlider;
    LAFs::SliderLAF kneeLAF { 28, false, false };
    MSlider kneeSlider;
    LAFs::SliderLAF dynamicsLAF { 29, false, false };
    MSlider dynamicsSlider;
    LAFs::SliderLAF txInLAF { 21, false, false };
    MSlider txInSlider;
    LAFs::SliderLAF outLAF { 22, false, false };
    MSlider outSlider;
    LAFs::SliderLAF biasLAF { 23, false, false };
    MSlider biasSlider;
    LAFs::SliderLAF mixLAF { 26, false, false };
    MSlider mixSlider;
    LAFs::SliderLAF makeupLAF { 25, false, false };
    MSlider makeupSlider;
    LAFs::SliderLAF scHpfLAF { 30, false, false };
    MSlider scHpfSlider;
    LAFs::SliderLAF psiLAF { 27, false, false };
    MSlider psiSlider;
    LAFs::SliderLAF linkLAF { 24, false, false };
    MSlider linkSlider;
    LAFs::SliderLAF linkStepLAF { 0, false, false };
    MSlider linkStepSlider;
    IOMeter ioMeter;
    LAFs::ButtonLAF soulLAF { 21, false, false };
    MToggleButton soulButton;
    LAFs::ButtonLAF lookAheadLAF { 22, false, false };
    MToggleButton lookAheadButton;
    LAFs::ButtonLAF scLAF { 6, false, false };
    MToggleButton scButton;
    LAFs::ButtonLAF stepSwitchLAF { 23, false, false };
    MToggleButton stepSwitchButton;
    LAFs::ButtonLAF linkStepSwitchLAF { 23, false, false };
    MToggleButton linkStepSwitchButton;
    meters::GRMeter limiterMeter;
    meters::GRMeter compressorMeter;
    LAFs::SliderLAF finalModeLAF { 33, true, false };
    MSlider finalModeSlider;
    LAFs::SliderLAF limiterThresholdLAF { 14, false, true };
    MSlider limiterThresholdSlider;
    LAFs::SliderLAF limiterReleaseLAF { 15, false, true };
    MSlider limiterReleaseSlider;
    LAFs::SliderLAF clipKneeLAF { 34, false, true };
    MSlider clipKneeSlider;
    LAFs::ButtonLAF hissLAF { 17, false, false };
    MToggleButton hissButton;
    std::array<juce::Rectangle<float>, 2> ledRects;   // the gain-reduction lamp's, the final stage's

    // What the lamps show: the gain-reduction lamp (full layout only), lit or not and how brightly,
    // and the final stage's lit frame (0 none). The lamps' timer repaints a lamp only when what it
    // would show now differs from what is known to be on the screen: the look a paint of a whole
    // lamp drew (the first paint, or one the timer asked for), kept while paints of any part of it
    // draw the same look; a paint of another look over a part leaves a mix, known to nobody.
    struct LampLook
    {
        bool gainLampShown = false, gainLit = false;
        float gainBrightness = 0.0f;
        int modeFrame = 0;

        bool sameAs (const LampLook& o, size_t lamp) const
        {
            if (lamp == 1)
                return modeFrame == o.modeFrame;

            return gainLampShown == o.gainLampShown
                && (! gainLampShown || (gainLit == o.gainLit && (! gainLit || gainBrightness == o.gainBrightness)));
        }
    };

    LampLook lampLook() const;
    std::array<std::optional<LampLook>, 2> drawnLamps;   // per lamp, what the screen shows if known
    std::array<bool, 2> wholeLampRepaintPending { true, true };
    std::array<juce::Image, 3> modeLedFrames;
    std::array<juce::Image, 2> gainLedFrames;
    LAFs::SliderLAF hammerLAF { 31, true, false };
    MSlider hammerSlider;
    LAFs::ButtonLAF subLAF { 25, false, false };
    MToggleButton subButton;
    LAFs::ButtonLAF compactToggleLAF { 26, false, false };
    MToggleButton compactToggle;
    FilmStrip monoOverlay;   // decoded only when a mono instance draws it
    CrossMovement txInMover;
    CrossMovement biasMover;
    juce::Image modeLedStrip, gainLedStrip;
    ExtraComponent extraAnimation;
    juce::OwnedArray<juce::ToggleButton> ratioValueButtons;
    juce::OwnedArray<juce::ToggleButton> kneeValueButtons;

    // The parameter bindings, in creation order (destroyed last to first, before anything else).
    struct Attachment
    {
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> button;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> slider;
    };

    std::vector<Attachment> attachments;

    //==============================================================================
    // Seams for tests: whether the pointer is over (or dragging) a control, and the modifier keys held.
    // The real ones ask the framework.
    std::function<bool (const juce::Component&)> isPointerOver;
    std::function<juce::ModifierKeys()> currentModifiers;

    // The component and look-and-feel objects the layout places for an item.
    struct Slot
    {
        juce::Component* component = nullptr;
        LAFs::ButtonLAF* buttonLAF = nullptr;
        LAFs::SliderLAF* sliderLAF = nullptr;
    };

    Slot slotOf (PanelLayout::Item);

    // Bounds of a reference rectangle at the panel's current size.
    juce::Rectangle<int> toPanelBounds (const PanelLayout::Rect&) const;

private:
    void attachButton (juce::Button&, LAFs::ButtonLAF&, bool notifyNow);
    void attachSlider (MSlider&, LAFs::SliderLAF&, bool notifyNow);
    void createValueButtons (juce::OwnedArray<juce::ToggleButton>&, const juce::String& prefix, const juce::Array<float>& values);
    void createAttachments();
    void attachSteppedPair (MSlider& continuous, LAFs::SliderLAF& continuousLAF, MSlider& stepped, LAFs::SliderLAF& steppedLAF,
                            double maximum, double skew, const juce::Array<float>& steps, bool flash);

    void placeRow (const PanelLayout::Row&, bool compact);
    void placeButton (const PanelLayout::Rect&, juce::Button&, LAFs::ButtonLAF&, const PanelLayout::Geometry&);
    void placeSlider (const PanelLayout::Rect&, MSlider&, LAFs::SliderLAF&, const PanelLayout::Geometry&);
    void placeComponent (const PanelLayout::Rect&, juce::Component&);
    void placeValueButtons (const juce::OwnedArray<juce::ToggleButton>&, const juce::Component& knob,
                            const PanelLayout::Offset* offsets, const PanelLayout::Rect& size);
    void placeKneeValueButtons();
    void placeRatioValueButtons();
    void setDragSensitivity (MSlider&);
    static void applyHitShape (MSlider&, const PanelControls::HitShape&);

    // Behaviour.
    void syncSteppedPair (juce::Button& stepSwitch, MSlider& continuous, LAFs::SliderLAF& continuousLAF,
                          MSlider& stepped, const juce::Array<float>& steps);
    void suspendStage (juce::Component& a, juce::Component& b);
    void resumeStage (juce::Component& a, juce::Component& b);
    enum class MouseKind { move, enter, exit, down, up };
    void forwardMouseEvent (juce::Component& target, MouseKind);
    LAFs::SliderLAF* continuousLAFFor (const juce::Component* steppedSlider);
    bool mainInputIsStereo() const;

    // A value the panel itself gives a bound slider (a value button, a stepped slider's step, a click of
    // a stepped switch, the linked mover), inside a gesture of its own unless one is open, so a host
    // records it as an edit.
    void setBoundValue (juce::Slider&, double value, bool gestureOpen = false);

    // Meter value sources.
    float peakSource (bool output);
    float levelSource (int bus);
    float reductionSource (bool right);
    float compressorReductionSource();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (W37GUI)
};

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "controls/ButtonLAF.h"
#include "controls/ComboBoxLAF.h"

#include <functional>
#include <memory>

class PluginProcessor;

// The preset bar: the list of presets with the current one selected, Store (overwrite the selected
// preset), Save as (a save dialog), Previous and Next, and a red dot in the top-left corner while the
// state differs from the last load or store. Used as an ordinary child component of the main panel,
// never as the host's editor. Message thread only.
//
// A selection change loads the preset only once the list's pop-up has been drawn (or Previous or Next
// was used), so opening the editor never reloads one. Store and save-as write through the safe write:
// a failed write shows the error box and changes nothing else.
class PresetManagerGui : public juce::AudioProcessorEditor,
                         public juce::Button::Listener,
                         public juce::ComboBox::Listener,
                         public juce::MultiTimer
{
public:
    explicit PresetManagerGui (PluginProcessor&);
    ~PresetManagerGui() override;

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}

    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void buttonClicked (juce::Button*) override;

    // The preset load: applies the selected preset once the pop-up gate is open, else only records
    // its position and shows the state's preset name.
    void comboBoxChanged (juce::ComboBox*) override;

    void timerCallback (int timerID) override;

    // Rebuilds the list from disk (every preset file is stamped with its position and name) and
    // selects the stored position.
    void refreshPresetList();

    // Clears the modified mark ("hx_w37_reddotstate" and the processor's flag).
    void clearModifiedMark();

    // The state's "hx_w37_presetname" (id matched exactly): "Empty" when the state has no EXTRA
    // entry at all, "false" when it has some but no name entry.
    juce::String getPresetNameFromState() const;

    // Sets the first exactly matching "hx_w37_presetname" entry; adds none when there is none.
    void setPresetNameInState (const juce::String& name);

    void saveCurrentPresetAs();

    // The save dialog's completion: an empty path means cancelled. A name without the preset
    // extension gets it; a name beginning with "." is refused (the listing would delete the file).
    void saveChooserFinished (const juce::File& chosen);
    void saveCurrentPresetTo (const juce::File& target);   // the save as itself, once the file is settled

    //==============================================================================================
    // What the save dialog is asked for; the default launcher opens the framework's file chooser with it.
    struct SaveDialogRequest
    {
        juce::String title;
        juce::File startFolder;
        juce::String pattern;
        int flags = 0;
    };

    using SaveDialogLauncher = std::function<void (const SaveDialogRequest&, std::function<void (const juce::File&)> onChosen)>;
    // Shows a message box; onResult gets the index of the button pressed (1 the first, 0 the last or a
    // dismissal), the framework's numbering.
    using MessageBoxLauncher = std::function<void (const juce::MessageBoxOptions&, std::function<void (int)> onResult)>;

    //==============================================================================================
    static constexpr int repaintTimer = 0;      // the red dot's corner, every 500 ms
    static constexpr int trackingTimer = 2;     // once, 2 s after construction
    static constexpr int trackingDelayMs = 2000;
    static constexpr int trackingIntervalMs = 1000;
    static constexpr int trackingIntervalAfterLoadMs = 500;
    static constexpr int buttonReleaseDelayMs = 100;

    juce::ComboBox presetList;
    int presetApplied = 0;                      // 1 after a store or a load; the editor's paint consumes it
    LAFs::ButtonLAF storeLaf { 12, false, true };
    LAFs::ButtonLAF saveAsLaf { 13, true, true };
    LAFs::ButtonLAF previousLaf { 14, true, true };
    LAFs::ButtonLAF nextLaf { 15, true, true };
    PluginProcessor& pluginProcessor;
    juce::ToggleButton storeButton, saveAsButton, previousButton, nextButton;
    ComboBoxLAF listLaf;
    juce::String presetFolder;
    juce::Array<juce::File> presetFiles;        // list position i is item id i + 1
    std::unique_ptr<juce::FileChooser> fileChooser;

    // Replaceable so that tests can answer the dialog and collect messages without a window.
    SaveDialogLauncher launchSaveDialog;
    MessageBoxLauncher showMessageBox;

    // The layout's reference grid: 628 x 38.
    static constexpr float referenceHalfWidth = 314.0f;
    static constexpr float referenceHalfHeight = 19.0f;
    static constexpr float referenceWidth = 628.0f;

private:
    int ownSelectionsPending = 0;   // reports of the box still to come for selections the bar set itself

    void addPresetItems (const juce::Array<juce::File>& list);
    void updateReselectAction();
    void placeButton (juce::Button&, LAFs::ButtonLAF&, float referenceX, float referenceButtonWidth);
    void attachButton (juce::Button&, LAFs::ButtonLAF&);

    // Marks the selection the bar has just set itself (a refresh, the save-as selection, the name
    // shown after them): the box reports it later, and that report only records the position and
    // shows the name. Only the user's picks and steps load presets.
    void markOwnSelection();

    void storeSelectedPreset();
    void stepSelection (int delta);
    void applyPreset (const juce::MemoryBlock& data, float compactView);

    // The file of the list entry with this id, when it still is what the item shows; else none.
    juce::File fileShownFor (int itemId) const;

    // Writes the current state, with the preset name and a cleared mark, to the file through the safe
    // write; the live state is not touched.
    bool writeStateTo (const juce::File& target, const juce::String& presetName);
    void showSaveError();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManagerGui)
};

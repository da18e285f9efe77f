#include "presets/PresetManagerGui.h"

#include "engine/Constants.h"
#include "engine/HostState.h"
#include "engine/NumberText.h"
#include "engine/PluginProcessor.h"
#include "presets/PresetFile.h"
#include "presets/PresetLibrary.h"

#include <limits>

namespace
{
    // The first EXTRA entry (type ignoring case) whose id is exactly the preset-name key.
    juce::ValueTree presetNameEntryOf (const juce::ValueTree& state)
    {
        if (! state.getChildWithName (extraType).isValid())
            return {};

        for (const auto& child : state)
            if (child.getType().toString().equalsIgnoreCase (extraType) && child["id"].toString() == ParameterIDs::presetNameKey)
                return child;

        return {};
    }

    void setPresetNameIn (juce::ValueTree state, const juce::String& name, juce::UndoManager* undoManager)
    {
        if (auto entry = presetNameEntryOf (state); entry.isValid())
        {
            entry.setProperty ("id", ParameterIDs::presetNameKey, undoManager);
            entry.setProperty ("value", name, undoManager);
        }
    }

    // The Linux dialogs do not add the extension; without it the preset would not be listed.
    juce::File withPresetExtension (const juce::File& chosen)
    {
        if (chosen.getFileName().endsWithIgnoreCase (presetExtension))
            return chosen;

        return chosen.getSiblingFile (chosen.getFileName() + presetExtension);
    }

    bool readWhole (const juce::File& file, juce::MemoryBlock& data)
    {
        return file.existsAsFile()
            && file.getSize() <= static_cast<juce::int64> (std::numeric_limits<int>::max())
            && file.loadFileAsData (data);
    }
}

//==================================================================================================
PresetManagerGui::PresetManagerGui (PluginProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse),
      pluginProcessor (processorToUse),
      presetFolder (processorToUse.presetFolder)
{
    launchSaveDialog = [this] (const SaveDialogRequest& request, std::function<void (const juce::File&)> onChosen)
    {
        fileChooser = std::make_unique<juce::FileChooser> (request.title, request.startFolder, request.pattern, true);
        fileChooser->launchAsync (request.flags, [onChosen = std::move (onChosen)] (const juce::FileChooser& chooser)
        {
            onChosen (chooser.getResult());
        });
    };

    showMessageBox = [] (const juce::MessageBoxOptions& options, std::function<void (int)> onResult)
    {
        juce::AlertWindow::showAsync (options, std::move (onResult));
    };

    attachButton (storeButton, storeLaf);
    attachButton (saveAsButton, saveAsLaf);
    attachButton (previousButton, previousLaf);
    attachButton (nextButton, nextLaf);

    presetList.onChange = [this] { updateReselectAction(); };

    presetList.setLookAndFeel (&listLaf);
    presetList.addListener (this);

    listLaf.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff008000));
    listLaf.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff000000));

    presetList.setTextWhenNothingSelected ("\t  Default");
    presetList.setJustificationType (juce::Justification::left);
    addAndMakeVisible (presetList);

    refreshPresetList();

    startTimer (repaintTimer, 500);
    startTimer (trackingTimer, trackingDelayMs);
}

PresetManagerGui::~PresetManagerGui()
{
    presetList.setLookAndFeel (nullptr);
    pluginProcessor.stopModificationTracking();

    for (int id : { repaintTimer, trackingTimer })
        stopTimer (id);
}

//==================================================================================================
void PresetManagerGui::attachButton (juce::Button& button, LAFs::ButtonLAF& laf)
{
    laf.releaseDelayMs = buttonReleaseDelayMs;
    button.setLookAndFeel (&laf);
    addAndMakeVisible (button);
    button.addListener (this);
}

void PresetManagerGui::placeButton (juce::Button& button, LAFs::ButtonLAF& laf, float referenceX, float referenceButtonWidth)
{
    const auto width = static_cast<float> (getWidth());
    button.setBounds (static_cast<int> (referenceX * 0.5f * width / referenceHalfWidth), 0,
                      static_cast<int> (referenceButtonWidth * 0.5f * width / referenceHalfWidth), getHeight());
    laf.setGeometry (static_cast<float> (button.getWidth()), static_cast<float> (button.getHeight()), 0.0f, 0.0f, 0.0f, 0.0f);
}

void PresetManagerGui::resized()
{
    const int width = getWidth();

    placeButton (storeButton, storeLaf, 0.0f, 70.0f);
    placeButton (previousButton, previousLaf, 76.0f, 22.0f);

    const int listWidth = static_cast<int> (static_cast<float> (width * 212) / referenceHalfWidth);
    presetList.setBounds (static_cast<int> (width * 0.5) - listWidth / 2, 0, listWidth, getHeight());

    placeButton (nextButton, nextLaf, referenceWidth - 97.0f, 22.0f);
    placeButton (saveAsButton, saveAsLaf, referenceWidth - 70.0f, 70.0f);
}

void PresetManagerGui::paintOverChildren (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xffff0000));

    if (static_cast<bool> (pluginProcessor.getExtraValue (ParameterIDs::redDotKey, extraType)))
    {
        const auto diameter = static_cast<float> (getWidth()) / 50.0f;
        g.fillEllipse (0.0f, 0.0f, diameter, diameter);
    }
}

void PresetManagerGui::timerCallback (int timerID)
{
    if (timerID == repaintTimer)
    {
        repaint (0, 0, static_cast<int> (static_cast<float> (saveAsButton.getWidth()) * 0.25f),
                 static_cast<int> (static_cast<float> (saveAsButton.getHeight()) / 3.0f));
    }
    else if (timerID == trackingTimer)
    {
        stopTimer (trackingTimer);
        pluginProcessor.startModificationTracking (trackingIntervalMs);
    }
}

//==================================================================================================
void PresetManagerGui::refreshPresetList()
{
    using namespace PresetLibrary;

    repaint();

    auto list = listPresetFiles (pluginProcessor.presetFolder);
    list = moveDefaultFirst (list);
    list = sortPresetFiles (list);
    list = stampPresetIndices (list);
    list = stampPresetNames (list);

    presetList.clear (juce::sendNotificationAsync);
    addPresetItems (list);
    presetFiles = list;

    const int position = NumberText::toInt (pluginProcessor.getExtraValue (ParameterIDs::presetIndexKey, extraType));
    const bool inList = juce::isPositiveAndBelow (position, presetFiles.size());

    presetList.setText (inList ? PresetFile::presetNameOf (presetFiles.getReference (position)) : juce::String(),
                        juce::sendNotificationAsync);

    // Item ids are list positions + 1 (a file without a name has no item, so ids may have gaps).
    presetList.setSelectedId (inList && presetList.indexOfItemId (position + 1) >= 0 ? position + 1 : 0,
                              juce::sendNotificationAsync);
    markOwnSelection();
}

void PresetManagerGui::markOwnSelection()
{
    // The box has already posted its report; this message comes after it, so the count covers
    // exactly the reports up to here.
    ++ownSelectionsPending;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PresetManagerGui> (this)]
    {
        if (safe != nullptr)
            --safe->ownSelectionsPending;
    });
}

void PresetManagerGui::addPresetItems (const juce::Array<juce::File>& list)
{
    for (int i = 0; i < list.size(); ++i)
    {
        const auto name = PresetFile::presetNameOf (list.getReference (i));

        if (name.isNotEmpty())
            presetList.addItem (name, i + 1);
    }
}

void PresetManagerGui::updateReselectAction()
{
    const int selectedId = presetList.getSelectedId();

    if (auto* menu = presetList.getRootMenu())
    {
        for (juce::PopupMenu::MenuItemIterator it (*menu); it.next();)
        {
            auto& item = it.getItem();

            if (item.itemID == selectedId && selectedId != 0)
            {
                // Picking the shown item again changes nothing in the box, so it sends nothing: the
                // item's own action reloads the preset from its file instead.
                item.action = [safe = juce::Component::SafePointer<PresetManagerGui> (this)]
                {
                    if (safe != nullptr)
                        safe->comboBoxChanged (&safe->presetList);
                };
            }
            else
            {
                item.action = nullptr;
            }
        }
    }
}

juce::File PresetManagerGui::fileShownFor (int itemId) const
{
    const int position = itemId - 1;
    const int itemIndex = presetList.indexOfItemId (itemId);

    if (itemIndex < 0 || ! juce::isPositiveAndBelow (position, presetFiles.size()))
        return {};

    const auto& file = presetFiles.getReference (position);

    if (PresetFile::presetNameOf (file) != presetList.getItemText (itemIndex))
        return {};

    return file;
}

//==================================================================================================
void PresetManagerGui::comboBoxChanged (juce::ComboBox*)
{
    const auto compactView = static_cast<float> (NumberText::fromVar (
        pluginProcessor.getExtraValue (ParameterIDs::compactViewKey, extraType)));

    // The file of the item the user sees, from this bar's own list: a fresh listing may have shifted
    // when another instance added or removed a preset since.
    const bool ownSelection = ownSelectionsPending > 0;
    const int selectedId = presetList.getSelectedId();
    const auto file = fileShownFor (selectedId);
    juce::MemoryBlock data;

    if (file != juce::File() && readWhole (file, data))
    {
        pluginProcessor.setExtraValue (selectedId - 1, ParameterIDs::presetIndexKey, extraType);

        if (listLaf.popupShown != 0 && ! ownSelection)
            applyPreset (data, compactView);

        const auto name = getPresetNameFromState();

        if (! name.equalsIgnoreCase ("false"))
        {
            presetList.setText (name, juce::sendNotificationAsync);

            if (ownSelection)
                markOwnSelection();
        }
    }

    repaint();
}

void PresetManagerGui::applyPreset (const juce::MemoryBlock& data, float compactView)
{
    auto& engine = pluginProcessor;

    // The running audio path bypasses until the replay below restores the preset's own value.
    engine.mirrors.at (ParamIndex::bypass).exchange (1.0f);

    engine.setStateInformation (data.getData(), static_cast<int> (data.getSize()));

    // The compact view is the editor's, not the preset's.
    engine.setExtraValue (static_cast<double> (compactView), ParameterIDs::compactViewKey, extraType);

    for (const auto& id : engine.parameterIds)
        if (auto* value = engine.parameterTree.getRawParameterValue (id))
            engine.parameterChanged (id, value->load());

    // Under the framework's callback lock, so never while the host processes a block.
    engine.prepareToPlay (engine.preparedSampleRate, engine.preparedBlockSize);

    engine.stopModificationTracking();
    clearModifiedMark();
    engine.startModificationTracking (trackingIntervalAfterLoadMs);

    presetApplied = 1;
}

//==================================================================================================
void PresetManagerGui::buttonClicked (juce::Button* button)
{
    if (button == &storeButton)
    {
        storeSelectedPreset();
    }
    else if (button == &saveAsButton)
    {
        repaint();
        saveCurrentPresetAs();
    }
    else if (button == &previousButton)
    {
        stepSelection (-1);
    }
    else if (button == &nextButton)
    {
        stepSelection (1);
    }
}

void PresetManagerGui::stepSelection (int delta)
{
    // Nothing selected counts as before the first item, so Next selects the first one.
    const int index = presetList.getSelectedItemIndex() + delta;

    if (! juce::isPositiveAndBelow (index, presetList.getNumItems()))
        return;

    listLaf.popupShown = 1;
    presetList.setSelectedItemIndex (index, juce::sendNotificationAsync);
    comboBoxChanged (&presetList);
}

void PresetManagerGui::storeSelectedPreset()
{
    const auto file = fileShownFor (presetList.getSelectedId());

    // Nothing selected (or the list no longer names that file): nothing written, nothing reported.
    if (file == juce::File())
        return;

    const auto name = PresetFile::presetNameOf (file);
    repaint();

    if (! writeStateTo (file, name))
    {
        showSaveError();
        return;
    }

    setPresetNameInState (name);
    clearModifiedMark();
    presetApplied = 1;
    repaint();
}

void PresetManagerGui::saveCurrentPresetAs()
{
    SaveDialogRequest request;
    request.title = juce::translate ("Save Current Preset");
    request.startFolder = presetFolder.isNotEmpty() && juce::File::isAbsolutePath (presetFolder) ? juce::File (presetFolder)
                                                                                                 : juce::File();
    request.pattern = "*" + presetExtension;
    request.flags = juce::FileBrowserComponent::saveMode
                  | juce::FileBrowserComponent::canSelectFiles
                  | juce::FileBrowserComponent::warnAboutOverwriting;

    launchSaveDialog (request, [safe = juce::Component::SafePointer<PresetManagerGui> (this)] (const juce::File& chosen)
    {
        if (safe != nullptr)
            safe->saveChooserFinished (chosen);
    });
}

void PresetManagerGui::saveChooserFinished (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return;

    const auto target = withPresetExtension (chosen);

    // The next listing deletes preset files whose names begin with "." (left-overs of interrupted
    // writes), so such a preset would vanish at once.
    if (target.getFileName().startsWithChar ('.'))
    {
        showSaveError();
        return;
    }

    // The dialog warned about the name as typed; with the extension added it may name another file.
    if (target != chosen && target.exists())
    {
        const auto options = juce::MessageBoxOptions()
                                 .withIconType (juce::MessageBoxIconType::WarningIcon)
                                 .withTitle (juce::translate ("File already exists"))
                                 .withMessage (target.getFullPathName() + "\n\n" + juce::translate ("Are you sure you want to overwrite it?"))
                                 .withButton (juce::translate ("Overwrite"))
                                 .withButton (juce::translate ("Cancel"));

        showMessageBox (options, [safe = juce::Component::SafePointer<PresetManagerGui> (this), target] (int result)
        {
            if (safe != nullptr && result == 1)
                safe->saveCurrentPresetTo (target);
        });

        return;
    }

    saveCurrentPresetTo (target);
}

void PresetManagerGui::saveCurrentPresetTo (const juce::File& target)
{
    const auto name = PresetFile::presetNameOf (target);

    if (! writeStateTo (target, name))
    {
        showSaveError();
        return;
    }

    setPresetNameInState (name);
    clearModifiedMark();

    refreshPresetList();

    // Only the file just written: a preset of the same name in the folder is another file when the
    // dialog saved elsewhere.
    const int position = presetFiles.indexOf (target);

    if (position < 0)
        return;

    juce::MemoryBlock data;

    if (readWhole (target, data))
        pluginProcessor.setStateInformation (data.getData(), static_cast<int> (data.getSize()));

    pluginProcessor.setExtraValue (position, ParameterIDs::presetIndexKey, extraType);
    pluginProcessor.hostNotifyRequest = true;
    presetList.setSelectedId (position + 1, juce::sendNotificationAsync);
    markOwnSelection();
    clearModifiedMark();
}

bool PresetManagerGui::writeStateTo (const juce::File& target, const juce::String& presetName)
{
    juce::MemoryBlock live;
    pluginProcessor.getStateInformation (live);

    auto state = HostState::readStateBlock (live.getData(), static_cast<int> (live.getSize()), stateType);

    if (! state.isValid())
        return false;

    // What the live state will hold once the write succeeded.
    setPresetNameIn (state, presetName, nullptr);
    HostState::setExtra (state, 0, ParameterIDs::redDotKey, extraType, nullptr);

    const auto xml = state.createXml();
    return xml != nullptr && PresetFile::write (target, *xml);
}

void PresetManagerGui::showSaveError()
{
    showMessageBox (juce::MessageBoxOptions()
                        .withIconType (juce::MessageBoxIconType::WarningIcon)
                        .withTitle (juce::translate ("Error whilst saving"))
                        .withMessage (juce::translate ("Couldn't write to the specified file!"))
                        .withButton (juce::translate ("OK")),
                    nullptr);
}

//==================================================================================================
juce::String PresetManagerGui::getPresetNameFromState() const
{
    return pluginProcessor.withStateTree ([] (const juce::ValueTree& state) -> juce::String
    {
        if (! state.getChildWithName (extraType).isValid())
            return "Empty";

        if (const auto entry = presetNameEntryOf (state); entry.isValid())
            return entry["value"].toString();

        return "false";
    });
}

void PresetManagerGui::setPresetNameInState (const juce::String& name)
{
    pluginProcessor.withStateTree ([this, &name] (juce::ValueTree& state)
    {
        setPresetNameIn (state, name, &pluginProcessor.undoManager);
    });
}

void PresetManagerGui::clearModifiedMark()
{
    pluginProcessor.setExtraValue (0, ParameterIDs::redDotKey, extraType);
    pluginProcessor.presetModified = false;
}

#include "editor/PluginEditor.h"

#include "editor/DocumentOpener.h"
#include "editor/PanelPictures.h"
#include "editor/PanelLayout.h"
#include "engine/Constants.h"
#include "engine/NumberText.h"
#include "engine/Platform.h"
#include "engine/PluginProcessor.h"
#include "presets/PresetPatching.h"

#include <cmath>

namespace
{
    // The union of every display's user area.
    juce::Rectangle<int> allDisplays()
    {
        juce::Rectangle<int> area;

        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            area = area.getUnion (display.userArea);

        return area;
    }

    void showMenuAttachedTo (juce::Component& owner, juce::PopupMenu& menu, std::function<void (int)> done)
    {
        // Attached to its editor, the menu closes itself when that editor goes, and only then; a menu of
        // another instance stays open.
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&owner).withMousePosition(), std::move (done));
    }

    void launchMissingFileWarning()
    {
        auto label = std::make_unique<juce::Label> (juce::String(), "File does not exist!");
        label->setSize (300, 200);
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, juce::Colour (0xfff5f5f5));

        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = "WARNING";
        options.dialogBackgroundColour = juce::Colour (0xff555555);
        options.content.setOwned (label.release());
        options.componentToCentreAround = nullptr;
        options.useNativeTitleBar = true;
        options.escapeKeyTriggersCloseButton = true;
        options.resizable = true;
        options.launchAsync();
    }

    const char* const userGuideSuffixes[] = { "EN.pdf", "DE.pdf", "JA.pdf", "EN_D.pdf", "DE_D.pdf", "JA_D.pdf" };
}

//==============================================================================
PluginEditor::PluginEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      mainPanel (p),
      aboutBox (p)
{
    displayArea = [] { return allDisplays(); };
    openDocument = [] (const juce::File& file) { return DocumentOpener::open (file); };
    missingFileWarning = [] { launchMissingFileWarning(); };
    showOptionsMenu = [this] (juce::PopupMenu& menu, std::function<void (int)> done)
    {
        showMenuAttachedTo (*this, menu, std::move (done));
    };

    buildUserGuidePaths();
    mainPanel.compactToggle.addListener (this);

    applyWindowSize();

    optionsButton.setToggleable (true);
    optionsButton.setLookAndFeel (&optionsButtonLAF);
    optionsButton.addListener (this);
    addAndMakeVisible (optionsButton);

    addChildComponent (aboutBox);
    aboutBox.setVisible (false);

    startTimer (aboutAndHissTimer, 30);
    processor.setExtraValue (productVersion, ParameterIDs::versionKey, extraType);

    addMouseListener (this, true);
}

PluginEditor::~PluginEditor()
{
    prefetch.reset();

    // The framework's menus do not close when the component they are attached to goes, so an open
    // options menu is dismissed here (its result then comes to nobody). As the framework's own combo
    // box does for its list, that dismisses every open menu; without a menu of its own open, closing
    // leaves other instances' pop-ups alone.
    optionsMenu.clear();

    if (optionsMenuShown)
        juce::PopupMenu::dismissAllActiveMenus();

    stopTimer (aboutAndHissTimer);
    mainPanel.compactToggle.removeListener (this);
    removeMouseListener (this);
}

void PluginEditor::parentHierarchyChanged()  { startPrefetchOnceShown(); }
void PluginEditor::visibilityChanged()       { startPrefetchOnceShown(); }

void PluginEditor::startPrefetchOnceShown()
{
    if (prefetch == nullptr && isShowing())
        prefetch = std::make_unique<PicturePrefetch> (PanelPictures::toDraw (*this), PicturePrefetch::defaultThreadCount());
}

//==============================================================================
juce::Point<int> PluginEditor::sizeLimit() const
{
    const auto area = displayArea != nullptr ? displayArea() : juce::Rectangle<int>();
    return { (int) (0.9f * (float) area.getWidth()), (int) (0.9f * (float) area.getHeight()) };
}

void PluginEditor::restoreSizeFromState()
{
    const double previousHeight = processor.editorHeight;
    const double storedWidth = NumberText::fromVar (processor.getExtraValue (ParameterIDs::widthKey, extraType));

    // Stored as state + 1; never set (0) counts as the full view, any other value but 1 as compact.
    const auto compactEntry = (double) NumberText::toInt (processor.getExtraValue (ParameterIDs::compactViewKey, extraType));
    auto k = (float) (compactEntry - 1.0);

    if (k == -1.0f)
        k = 0.0f;

    const bool compact = k != 0.0f;
    mainPanel.compactToggle.setToggleState (compact, juce::dontSendNotification);

    const double s = PanelLayout::editorHeight (compact);
    processor.editorHeight = s;

    if (storedWidth > 0.0 && std::isfinite (storedWidth))
    {
        // The width comes from host projects and preset files: kept between the minimum and what the
        // displays allow at this layout's aspect ratio, so no stored number gives an unusable window.
        const auto limit = sizeLimit();
        const double widest = std::floor (juce::jmin ((double) limit.x, (double) limit.y * PanelLayout::referenceWidth / s));
        const double width = juce::jlimit ((double) PanelLayout::referenceWidth,
                                           juce::jmax ((double) PanelLayout::referenceWidth, widest), storedWidth);

        setSize ((int) width, (int) (width / PanelLayout::referenceWidth * s));
    }
    else
    {
        setSize ((int) PanelLayout::referenceWidth, (int) previousHeight);
    }

    repaint();
}

void PluginEditor::applyWindowSize()
{
    restoreSizeFromState();
    setResizable (true, true);

    const auto limit = sizeLimit();
    const double s = processor.editorHeight;
    setResizeLimits ((int) PanelLayout::referenceWidth, (int) s, limit.x, limit.y);
    getConstrainer()->setFixedAspectRatio (PanelLayout::referenceWidth / s);

    addAndMakeVisible (mainPanel);

    // A nudge off the final size, so that the host sees a size change even when the size stays.
    setSize ((int) (PanelLayout::referenceWidth + 5.0 * PanelLayout::referenceWidth / s), (int) (s + 5.0));

    restoreSizeFromState();
    getConstrainer()->setFixedAspectRatio (PanelLayout::referenceWidth / processor.editorHeight);
}

void PluginEditor::applyCompactMode()
{
    processor.editorHeight = PanelLayout::editorHeight (mainPanel.compactToggle.getToggleState());

    processor.setExtraValue (getWidth(), ParameterIDs::widthKey, extraType);
    processor.writeExtraToDefaultPreset (processor.getExtraValue (ParameterIDs::widthKey, extraType),
                                         ParameterIDs::widthKey, extraType);

    applyWindowSize();
    processor.hostNotifyRequest.store (true);
}

void PluginEditor::saveDefaultSize (float width, float height)
{
    // The size the user chose, also when the Default preset has no size entries yet.
    PresetPatching::writeExtrasToDefaultPreset (processor.presetFolder,
                                                { { ParameterIDs::widthKey, (double) width },
                                                  { ParameterIDs::heightKey, (double) height } },
                                                extraType);
}

//==============================================================================
void PluginEditor::resized()
{
    mainPanel.setBounds (getLocalBounds());

    const bool compact = mainPanel.compactToggle.getToggleState();
    const auto& about = compact ? PanelLayout::aboutBoxCompact : PanelLayout::aboutBoxFull;
    placeOverlay ((int) about.y, (int) about.w, (int) about.h, aboutBox);

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto s = (float) processor.editorHeight;
    const auto& r = PanelLayout::optionsButton;
    optionsButton.setBounds ((int) (w * r.x / PanelLayout::referenceWidth), (int) (h * r.y / s),
                             (int) (w * r.w / PanelLayout::referenceWidth), (int) (h * r.h / s));
    optionsButtonLAF.setGeometry ((float) optionsButton.getWidth(), (float) optionsButton.getHeight(), 0, 0, 0, 0);
}

void PluginEditor::placeOverlay (int y, int w, int h, juce::Component& component)
{
    const auto width = (float) getWidth(), height = (float) getHeight();
    const auto s = (float) processor.editorHeight;
    component.setBounds ((int) (width * 281.0f / PanelLayout::referenceWidth), (int) ((float) y * 0.5f * height / s),
                         (int) ((float) w * 0.5f * width / PanelLayout::referenceWidth), (int) ((float) h * 0.5f * height / s));
}

void PluginEditor::setAboutVisible (bool hidden)
{
    aboutBox.setVisible (! hidden);
    optionsButton.setVisible (hidden);
    mainPanel.setVisible (hidden);
}

//==============================================================================
void PluginEditor::paint (juce::Graphics& g)
{
    const auto& picture = mainPanel.background;
    const int w = getWidth();
    const int pictureHeight = picture.getWidth() > 0 ? w * picture.getHeight() / picture.getWidth() : 0;
    const juce::Rectangle<float> area (0.0f, 0.0f, (float) w, (float) pictureHeight);

    if (aboutBox.aboutShown != 0)
    {
        if (aboutBackdrop.isValid())
            g.drawImage (aboutBackdrop, area, juce::RectanglePlacement::stretchToFit);

        g.setColour (veilColour);
        g.setOpacity (0.2f);
        g.fillAll();
    }
    else
    {
        scaledBackground.draw (g, picture, area);
    }

    if (mainPanel.presetBar.presetApplied != 0)
        resyncAfterPresetLoad();
}

// After a preset load the controls that hold more than their parameter follow the new state.
void PluginEditor::resyncAfterPresetLoad()
{
    auto& panel = mainPanel;

    const struct { MSlider& continuous; MSlider& stepped; const juce::Array<float>& steps; } pairs[] = {
        { panel.releaseSlider, panel.releaseStepSlider, StepTables::releaseStepLabels },
        { panel.attackSlider, panel.attackStepSlider, StepTables::attackStepLabels },
        { panel.linkSlider, panel.linkStepSlider, StepTables::linkStepLabels } };

    for (const auto& pair : pairs)
    {
        pair.stepped.setValue (nearestTableValue (pair.steps, clampedTruncation ((float) pair.continuous.getValue()), true),
                               juce::sendNotificationAsync);
        pair.continuous.updateText();
        pair.continuous.repaint();
    }

    panel.presetBar.presetApplied = 0;

    processor.setExtraValue (getWidth(), ParameterIDs::widthKey, extraType);
    processor.setExtraValue (getHeight(), ParameterIDs::heightKey, extraType);

    const int raw = NumberText::toInt (processor.getExtraValue (ParameterIDs::rawInputKey, extraType));
    panel.ioMeter.rawInputToggle.setToggleState (raw != 0 && raw != 1, juce::sendNotification);

    // The preset's meter mode is shown without telling the host: the load is not a change the host must
    // record, and the notification would raise the modified mark just cleared below.
    panel.ioMeter.modeSwitch.setValue (IOMeter::modeFromStoredEntry (processor.getExtraValue (ParameterIDs::ioMeterModeKey, extraType)),
                                       juce::dontSendNotification);
    panel.ioMeter.mode = (int) panel.ioMeter.modeSwitch.getValue();

    panel.presetBar.clearModifiedMark();

    const int theme = NumberText::toInt (processor.getExtraValue (ParameterIDs::themeButtonKey, extraType));
    panel.themeToggle.setToggleState (theme != 1, juce::dontSendNotification);   // never set (0) counts as on
    panel.applyTheme();
}

//==============================================================================
void PluginEditor::mouseDown (const juce::MouseEvent&)
{
    if (aboutBox.aboutShown != 0)
        aboutBox.aboutShown = 0;
}

void PluginEditor::timerCallback (int timerID)
{
    if (timerID != aboutAndHissTimer)
        return;

    if (aboutBox.aboutShown != aboutBox.aboutShownApplied)
    {
        setAboutVisible (aboutBox.aboutShown == 0);
        aboutBox.aboutShownApplied = aboutBox.aboutShown;
        repaint();
    }

    const auto* input = processor.getBus (true, 0);
    const bool stereo = input != nullptr && input->getNumberOfChannels() >= 2;

    if (mainPanel.hissButton.isVisible() != stereo)
        mainPanel.hissButton.setVisible (stereo);
}

int PluginEditor::getControlParameterIndex (juce::Component& component)
{
    const auto name = component.getName();
    const auto& parameters = processor.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]))
            if (withId->paramID == name)
                return i;

    return -1;
}

//==============================================================================
void PluginEditor::buttonClicked (juce::Button* button)
{
    if (button == &optionsButton)
    {
        optionsMenu = buildOptionsMenu();
        optionsMenuShown = true;
        juce::Component::SafePointer<PluginEditor> editor (this);

        showOptionsMenu (optionsMenu, [editor] (int result)
        {
            // The editor may have closed while its menu was open.
            if (editor != nullptr)
            {
                editor->optionsMenuShown = false;
                editor->handleOptionsMenuResult (result);
            }
        });
    }
    else if (button == &mainPanel.compactToggle)
    {
        auto& fade = mainPanel.coverFade;
        fade.startTransition (*this);
        fade.setBounds (getLocalBounds().withHeight (3 * getHeight()));
        fade.onFullCover = [this] { applyCompactMode(); };
        fade.onFinished = nullptr;

        const int entry = mainPanel.compactToggle.getToggleState() ? 2 : 1;
        processor.writeExtraToDefaultPreset (entry, ParameterIDs::compactViewKey, extraType);
        processor.setExtraValue (entry, ParameterIDs::compactViewKey, extraType);
    }
}

juce::PopupMenu PluginEditor::buildOptionsMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, "About");

    juce::PopupMenu printMode, darkMode, guides;
    printMode.addItem (4, "English");
    printMode.addItem (6, "German");
    printMode.addItem (8, "Japanese");
    darkMode.addItem (11, "English");
    darkMode.addItem (13, "German");
    darkMode.addItem (15, "Japanese");
    guides.addSubMenu ("Print Mode", printMode);
    guides.addSubMenu ("Dark Mode", darkMode);
    menu.addSubMenu ("User Guide", guides);

    // Stored as 1 Dark, 2 Bright, 3 Preset; never set (0) means Preset too.
    const auto option = (double) NumberText::toInt (processor.getExtraValue (ParameterIDs::globalThemeKey, extraType)) - 1.0;
    juce::PopupMenu theme;
    theme.addItem (21, "Bright", true, option == 1.0);
    theme.addItem (22, "Dark", true, option == 0.0);
    theme.addItem (23, "Preset", true, option != 0.0 && option != 1.0);
    menu.addSubMenu ("Theme Settings", theme);

    menu.addItem (19, "Set Default Size");
    return menu;
}

void PluginEditor::handleOptionsMenuResult (int result)
{
    if (result == 0)
        return;

    if (result == 1)
    {
        processor.refreshHostInfo();
        showAboutOverlay();
        return;
    }

    for (int i = 0; i < (int) std::size (userGuideIds); ++i)
    {
        if (result == userGuideIds[i])
        {
            openUserGuide (juce::File (userGuidePaths[i]));
            return;
        }
    }

    if (result == 19)
    {
        saveDefaultSize ((float) getWidth(), (float) getHeight());
        mainPanel.storeSizeAndNotifyHost();
        return;
    }

    const int option = result == 21 ? 2 : result == 22 ? 1 : result == 23 ? 3 : 0;

    if (option != 0)
    {
        processor.setExtraValue (option, ParameterIDs::globalThemeKey, extraType);
        processor.writeExtraToAllPresets (option, ParameterIDs::globalThemeKey, extraType);
        mainPanel.applyTheme();
        processor.hostNotifyRequest.store (true);
    }
}

//==============================================================================
void PluginEditor::buildUserGuidePaths()
{
    const auto folder = Platform::sharedDocumentsFolder();

    for (const auto* suffix : userGuideSuffixes)
        userGuidePaths.add (folder.getChildFile ("Zelvar Quennet/W37 Tavik/User Guides/W37 Tavik User Guide-" + juce::String (suffix))
                                  .getFullPathName());
}

void PluginEditor::openUserGuide (const juce::File& file)
{
    // A guide that is not installed, and one that cannot be handed to the desktop, both get the warning.
    if (! file.existsAsFile() || ! openDocument (file))
        showMissingFileWarning();
}

void PluginEditor::showMissingFileWarning()
{
    if (missingFileWarning != nullptr)
        missingFileWarning();
}

void PluginEditor::showAboutOverlay()
{
    const auto snapshot = createComponentSnapshot (getLocalBounds(), true, 1.0f);

    setAboutVisible (aboutBox.aboutShown == 0);
    aboutBox.aboutShown = 1;

    aboutBackdrop = snapshot.createCopy();
    juce::ImageConvolutionKernel blur (7);
    blur.createGaussianBlur (3.0f);
    blur.applyToImage (aboutBackdrop, snapshot, getLocalBounds());
}

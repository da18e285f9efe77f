#pragma once

// Lifetime torture of the editor in process: several instances, each with audio running on a thread
// of its own and one more thread automating every parameter of all of them, while the message thread
// opens and closes their editors again and again and closes each in the middle of something (a cover
// fade, a knob's flash or hover fade, an open menu, list or dialog, a save still to complete, a stage
// audition...), and now and then destroys the processor right after its editor. What arrives after a
// close (a menu's result, a save dialog's file, a delayed restore) is delivered late on purpose.
// Run it in the sanitizer builds above all: a callback that reaches a destroyed object is a
// use-after-free there.
//
// Without a display the menus, dialogs and the save dialog are answered through the editor's and the
// preset bar's seams; with one (onDesktop) each editor sits in a window of its own and they are the
// framework's real ones.

#include "support/EditorTestSupport.h"

#include "presets/PresetFile.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace EditorTorture
{
    // What the editor is in the middle of when it is closed.
    enum class Moment
    {
        justOpened,         // closed before anything was drawn
        running,            // drawn, its timers running for a while
        coverFadeIn,        // a compact-view switch: the cover still fading in
        coverFullCover,     // the cover full, the new layout not applied yet
        coverFadeOut,       // the new layout applied, the cover fading out
        sliderFlash,        // a knob's 150 ms flash of its alternate set still to end
        hoverFadeIn,        // a knob's value label fading in under the pointer
        hoverFadeOut,       // and fading out after the pointer left
        valueFieldEditing,  // an edit-only value field open for typing
        optionsMenu,        // the options menu open, its result still to come
        aboutOverlay,       // the About box up over its blurred backdrop
        presetList,         // the preset list's pop-up open (on a display only)
        warningDialog,      // the "WARNING" dialog of a missing user guide up (on a display only)
        saveAsPending,      // the save dialog open, its file still to come
        overwriteQuestion,  // the question before replacing a preset still to be answered
        presetLoad,         // a preset just loaded, the editor's re-sync still to run
        abCompare,          // the A/B compare just switched
        audition,           // Ctrl and Alt held over a stage's control, the stage off
        count
    };

    inline const char* nameOf (Moment m)
    {
        static const char* const names[] = {
            "just opened", "running", "cover fade in", "cover full", "cover fade out", "slider flash",
            "hover fade in", "hover fade out", "value field editing", "options menu", "About overlay",
            "preset list", "WARNING dialog", "save as pending", "overwrite question", "preset load",
            "A/B compare", "audition" };
        static_assert (std::size (names) == (size_t) Moment::count);
        return names[(size_t) m];
    }

    inline bool needsDisplay (Moment m)
    {
        return m == Moment::presetList || m == Moment::warningDialog;
    }

    struct Options
    {
        int instances = 3;
        int openings = 150;          // editor openings over all instances
        int replaceEvery = 5;        // every so many closes the processor goes right after its editor
        bool onDesktop = false;      // editors in real windows: real menus, list pop-ups and dialogs
        unsigned seed = 37;

        // Run on every editor right before it is closed. A self-check plants a fault here.
        std::function<void (PluginEditor&)> beforeClose;
    };

    struct Report
    {
        int openings = 0;
        int processorsReplaced = 0;
        std::map<Moment, int> closedDuring;
        juce::int64 audioBlocks = 0;
        juce::int64 automationChanges = 0;
    };

    //==============================================================================================
    namespace Detail
    {
        using TestSupport::pump;
        using TestSupport::pumpUntil;

        inline juce::MouseEvent mouseEventOn (juce::Component& c, int clicks = 1)
        {
            const juce::Point<float> centre ((float) c.getWidth() * 0.5f, (float) c.getHeight() * 0.5f);
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                     juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f,
                                     0.0f, 0.0f, &c, &c, now, centre, now, clicks, false);
        }

        // The host's window around an editor on the desktop; it takes the editor's size and has the
        // keyboard focus, as the window a user works in has (a pop-up menu of a process without focus
        // closes itself, which would hide whether closing the editor closes it).
        class HostWindow : public juce::Component
        {
        public:
            explicit HostWindow (juce::Component& editor)
            {
                setName ("torture host");
                setOpaque (true);
                setWantsKeyboardFocus (true);
                addAndMakeVisible (editor);
                setBounds (20, 20, editor.getWidth(), editor.getHeight());
                addToDesktop (0);
                setVisible (true);
                grabKeyboardFocus();
            }

            void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

            void childBoundsChanged (juce::Component* child) override
            {
                if (child != nullptr)
                    setSize (juce::jmax (1, child->getWidth()), juce::jmax (1, child->getHeight()));
            }
        };

        // Top-level windows on the desktop that are not a host's window: menus, list pop-ups, dialogs.
        inline juce::Array<juce::Component*> otherWindows()
        {
            juce::Array<juce::Component*> found;
            auto& desktop = juce::Desktop::getInstance();

            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); dynamic_cast<HostWindow*> (c) == nullptr && c->isShowing())
                    found.add (c);

            return found;
        }

        // One plug-in instance as a host runs it: the processor, its audio thread and, while open,
        // its editor (in a window when on the desktop).
        struct Slot
        {
            std::mutex lock;                         // held by the automation thread while it uses the processor
            std::unique_ptr<PluginProcessor> processor;
            std::unique_ptr<PluginEditor> editor;
            std::unique_ptr<HostWindow> window;
            std::thread audio;
            std::atomic<bool> audioRunning { false };
            std::atomic<juce::int64> blocks { 0 };
            std::atomic<bool> outputFinite { true };

            void create()
            {
                auto fresh = TestSupport::createProcessor();
                fresh->prepareToPlay (48000.0, 256);
                const std::lock_guard<std::mutex> guard (lock);
                processor = std::move (fresh);
            }

            void startAudio()
            {
                audioRunning = true;
                audio = std::thread ([this]
                {
                    auto& p = *processor;
                    juce::AudioBuffer<float> buffer (4, 256);
                    juce::MidiBuffer midi;
                    double phase = 0.0;
                    auto due = std::chrono::steady_clock::now();

                    while (audioRunning.load())
                    {
                        // Loud enough that every meter and lamp has something to show.
                        for (int i = 0; i < buffer.getNumSamples(); ++i, phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / 48000.0)
                        {
                            const auto v = (float) (1.4 * std::sin (phase));
                            buffer.setSample (0, i, v);
                            buffer.setSample (1, i, 0.7f * v);
                            buffer.setSample (2, i, 0.0f);
                            buffer.setSample (3, i, 0.0f);
                        }

                        {
                            const juce::ScopedLock callback (p.getCallbackLock());
                            p.processBlock (buffer, midi);
                        }

                        for (int ch = 0; ch < 2; ++ch)
                            if (! std::isfinite (buffer.getMagnitude (ch, 0, buffer.getNumSamples())))
                                outputFinite = false;

                        ++blocks;
                        due += std::chrono::microseconds (5333);   // real time for 256 samples at 48 kHz
                        std::this_thread::sleep_until (juce::jmax (due, std::chrono::steady_clock::now() - std::chrono::milliseconds (50)));
                    }
                });
            }

            void stopAudio()
            {
                audioRunning = false;

                if (audio.joinable())
                    audio.join();
            }

            PluginEditor& open (bool onDesktop)
            {
                editor.reset (dynamic_cast<PluginEditor*> (processor->createEditorIfNeeded()));
                jassert (editor != nullptr);

                if (onDesktop)
                    window = std::make_unique<HostWindow> (*editor);
                else
                    editor->setVisible (true);

                return *editor;
            }

            // As a host closes the window: the editor first, then the window that held it.
            void close()
            {
                if (editor != nullptr)
                {
                    processor->editorBeingDeleted (editor.get());
                    editor.reset();
                }

                window.reset();
            }

            void destroyProcessor()
            {
                stopAudio();
                const std::lock_guard<std::mutex> guard (lock);
                processor.reset();
            }
        };

        // Late deliveries and what they must leave alone.
        struct Pending
        {
            std::function<void (int)> menuResult;
            std::function<void (const juce::File&)> saveCompletion;
            std::function<void (int)> questionResult;
            juce::Component::SafePointer<juce::Component> dialog;   // a dialog that outlives the editor
        };

        // The controls whose stage Ctrl+Alt switches off (made when first asked for: the identifiers
        // are globals of another unit).
        inline const juce::StringArray& stageControls()
        {
            static const juce::StringArray ids { ParameterIDs::scHpf, ParameterIDs::overDrive, ParameterIDs::link,
                                                 ParameterIDs::inputTrim, ParameterIDs::dynamics, ParameterIDs::bias,
                                                 ParameterIDs::mix };
            return ids;
        }

        inline juce::String stagesOff (PluginProcessor& p)
        {
            juce::StringArray off;

            for (const auto& id : stageControls())
                if (! p.isStageEnabled (id))
                    off.add (id);

            return off.joinIntoString (", ");
        }

        inline juce::MemoryBlock bytesOf (const juce::File& f)
        {
            juce::MemoryBlock block;
            f.loadFileAsData (block);
            return block;
        }

        // Puts the open editor in the middle of the moment.
        inline void arrange (Moment moment, Slot& slot, bool onDesktop, int round, Pending& pending)
        {
            auto& editor = *slot.editor;
            auto& panel = editor.mainPanel;
            auto& bar = panel.presetBar;
            auto& p = *slot.processor;
            const juce::File folder (p.presetFolder);

            const auto switchCompact = [&panel]
            {
                panel.compactToggle.setToggleState (! panel.compactToggle.getToggleState(), juce::sendNotificationSync);
            };

            switch (moment)
            {
                case Moment::justOpened:
                case Moment::running:
                    break;

                case Moment::coverFadeIn:
                    switchCompact();
                    for (int i = 0; i < 3; ++i) panel.coverFade.timerCallback (TransitionComponent::fadeInTimer);
                    break;

                case Moment::coverFullCover:
                    switchCompact();
                    for (int i = 0; i < 10; ++i) panel.coverFade.timerCallback (TransitionComponent::fadeInTimer);
                    break;

                case Moment::coverFadeOut:
                    switchCompact();
                    for (int i = 0; i < 10; ++i) panel.coverFade.timerCallback (TransitionComponent::fadeInTimer);
                    panel.coverFade.timerCallback (TransitionComponent::fullCoverTimer);
                    for (int i = 0; i < 4; ++i) panel.coverFade.timerCallback (TransitionComponent::fadeOutTimer);
                    break;

                case Moment::sliderFlash:
                    panel.attackLAF.flashOnChange = true;
                    panel.attackSlider.setValue (panel.attackSlider.getValue() > 20.0 ? 5.0 : 40.0, juce::sendNotificationSync);
                    panel.releaseLAF.flashOnChange = true;
                    panel.releaseSlider.setValue (panel.releaseSlider.getValue() > 200.0 ? 50.0 : 400.0, juce::sendNotificationSync);
                    break;

                case Moment::hoverFadeIn:
                    panel.thresholdLAF.mouseEnter (mouseEventOn (panel.thresholdSlider));
                    pump (40);
                    break;

                case Moment::hoverFadeOut:
                    panel.ratioLAF.mouseEnter (mouseEventOn (panel.ratioSlider));
                    for (int i = 0; i < 5; ++i) panel.ratioLAF.timerCallback (LAFs::SliderLAF::fadeInTimer);
                    panel.ratioLAF.mouseExit (mouseEventOn (panel.ratioSlider));
                    panel.ratioLAF.timerCallback (LAFs::SliderLAF::waitTimer);
                    pump (60);
                    break;

                case Moment::valueFieldEditing:
                    // The limiter's fields show in limiter mode; drawn once there, they can be opened.
                    panel.finalModeSlider.setValue (1.0, juce::sendNotificationSync);

                    if (onDesktop)
                        pump (30);
                    else
                        juce::ignoreUnused (EditorTest::snapshot (editor));

                    panel.limiterThresholdLAF.mouseDoubleClick (mouseEventOn (panel.limiterThresholdSlider, 2));
                    break;

                case Moment::optionsMenu:
                    if (! onDesktop)
                        editor.showOptionsMenu = [&pending] (juce::PopupMenu&, std::function<void (int)> done) { pending.menuResult = std::move (done); };

                    editor.buttonClicked (&editor.optionsButton);

                    if (onDesktop)
                        pumpUntil ([] { return ! otherWindows().isEmpty(); }, 3000);

                    break;

                case Moment::aboutOverlay:
                    editor.handleOptionsMenuResult (1);
                    editor.timerCallback (PluginEditor::aboutAndHissTimer);
                    break;

                case Moment::presetList:
                    bar.presetList.showPopup();
                    pumpUntil ([] { return ! otherWindows().isEmpty(); }, 3000);
                    break;

                case Moment::warningDialog:
                    editor.handleOptionsMenuResult (PluginEditor::userGuideIds[(size_t) round % std::size (PluginEditor::userGuideIds)]);
                    pumpUntil ([] { return ! otherWindows().isEmpty(); }, 3000);

                    if (! otherWindows().isEmpty())
                        pending.dialog = otherWindows().getFirst();

                    break;

                case Moment::saveAsPending:
                    if (onDesktop)
                    {
                        // The framework's own dialog, owned by the bar as its default launcher owns it.
                        bar.launchSaveDialog = [&bar] (const PresetManagerGui::SaveDialogRequest& request,
                                                       std::function<void (const juce::File&)> onChosen)
                        {
                            bar.fileChooser = std::make_unique<juce::FileChooser> (request.title, request.startFolder, request.pattern, false);
                            bar.fileChooser->launchAsync (request.flags, [onChosen] (const juce::FileChooser& chooser) { onChosen (chooser.getResult()); });
                        };
                    }
                    else
                    {
                        bar.launchSaveDialog = [&pending] (const PresetManagerGui::SaveDialogRequest&, std::function<void (const juce::File&)> onChosen)
                        {
                            pending.saveCompletion = std::move (onChosen);
                        };
                    }

                    bar.buttonClicked (&bar.saveAsButton);

                    if (onDesktop)
                        pumpUntil ([] { return ! otherWindows().isEmpty(); }, 3000);

                    break;

                case Moment::overwriteQuestion:
                    if (! onDesktop)
                        bar.showMessageBox = [&pending] (const juce::MessageBoxOptions&, std::function<void (int)> onResult) { pending.questionResult = std::move (onResult); };

                    bar.saveChooserFinished (folder.getChildFile ("Torture"));

                    if (onDesktop)
                    {
                        pumpUntil ([] { return ! otherWindows().isEmpty(); }, 3000);

                        if (! otherWindows().isEmpty())
                            pending.dialog = otherWindows().getFirst();
                    }

                    break;

                case Moment::presetLoad:
                    bar.buttonClicked (bar.presetList.getSelectedItemIndex() > 0 ? &bar.previousButton : &bar.nextButton);
                    break;

                case Moment::abCompare:
                    panel.compareButton.setToggleState (! panel.compareButton.getToggleState(), juce::sendNotificationSync);
                    break;

                case Moment::audition:
                {
                    const auto id = stageControls()[round % stageControls().size()];
                    panel.currentModifiers = [] { return juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier); };
                    panel.isPointerOver = [id] (const juce::Component& c) { return c.getName() == id; };
                    panel.timerCallback (W37GUI::hostAndStepsTimer);
                    EXPECT_FALSE (p.isStageEnabled (id)) << id << " was not auditioned";
                    break;
                }

                case Moment::count:
                    break;
            }
        }

        // After the close: what arrives late must do nothing, and what the editor left must be gone.
        inline void deliverLate (Moment moment, Slot& slot, Pending& pending)
        {
            auto& p = *slot.processor;
            const juce::File folder (p.presetFolder);
            const auto defaultPreset = folder.getChildFile ("Default" + presetExtension);
            const auto torture = folder.getChildFile ("Torture" + presetExtension);
            const auto defaultBefore = bytesOf (defaultPreset), tortureBefore = bytesOf (torture);
            const auto themeBefore = p.getExtraValue (ParameterIDs::globalThemeKey, extraType).toString();

            if (pending.menuResult != nullptr)
            {
                // Every kind of choice: Set Default Size, a theme, a guide, About.
                for (const int choice : { 19, 22, 4, 1, 0 })
                    pending.menuResult (choice);

                EXPECT_EQ (bytesOf (defaultPreset), defaultBefore) << "a late menu result stored a size";
                EXPECT_EQ (p.getExtraValue (ParameterIDs::globalThemeKey, extraType).toString(), themeBefore);
            }

            if (pending.saveCompletion != nullptr)
            {
                const auto late = folder.getChildFile ("Late" + presetExtension);
                pending.saveCompletion (late);
                EXPECT_FALSE (late.exists()) << "a save dialog that answered after the close wrote its file";
            }

            if (pending.questionResult != nullptr)
            {
                pending.questionResult (1);
                EXPECT_EQ (bytesOf (torture), tortureBefore) << "a late answer replaced the preset";
            }

            if (auto* dialog = pending.dialog.getComponent())
            {
                // The dialog outlives the editor; its own close (and a late answer) must be harmless.
                dialog->exitModalState (1);
                pumpUntil ([&pending] { return pending.dialog == nullptr || ! pending.dialog->isShowing(); }, 3000);
                EXPECT_EQ (bytesOf (torture), tortureBefore);
            }

            juce::ignoreUnused (moment);
        }

        inline void automate (std::vector<std::unique_ptr<Slot>>& slots, std::atomic<bool>& running,
                              std::atomic<juce::int64>& changes, unsigned seed)
        {
            juce::Random random ((juce::int64) seed);

            while (running.load())
            {
                for (auto& slot : slots)
                {
                    const std::lock_guard<std::mutex> guard (slot->lock);

                    if (slot->processor == nullptr)
                        continue;

                    const auto& parameters = slot->processor->getParameters();

                    for (int i = 0; i < 4; ++i)
                    {
                        auto* parameter = parameters[random.nextInt (parameters.size())];
                        parameter->setValueNotifyingHost (random.nextFloat());
                        ++changes;
                    }
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }
    }

    //==============================================================================================
    // Runs the torture; failures are reported through the test framework as they are found.
    inline Report run (const Options& options)
    {
        using namespace Detail;
        Report report;
        juce::Random random ((juce::int64) options.seed);

        std::vector<std::unique_ptr<Slot>> slots;

        for (int i = 0; i < options.instances; ++i)
        {
            slots.push_back (std::make_unique<Slot>());
            slots.back()->create();
            slots.back()->startAudio();
        }

        // A second preset beside Default, for loads and for the question before replacing it.
        {
            const juce::File folder (slots.front()->processor->presetFolder);
            folder.getChildFile ("Default" + presetExtension).copyFileTo (folder.getChildFile ("Torture" + presetExtension));
        }

        std::atomic<bool> automating { true };
        std::atomic<juce::int64> changes { 0 };
        std::thread automation ([&] { automate (slots, automating, changes, options.seed); });

        std::vector<Moment> moments;

        for (int m = 0; m < (int) Moment::count; ++m)
            if (options.onDesktop || ! needsDisplay ((Moment) m))
                moments.push_back ((Moment) m);

        for (int opening = 0; opening < options.openings; ++opening)
        {
            auto& slot = *slots[(size_t) (opening % options.instances)];
            const int round = opening / options.instances;
            const auto moment = moments[(size_t) opening % moments.size()];
            SCOPED_TRACE (juce::String ("opening ") + juce::String (opening) + ", closed during: " + nameOf (moment));

            auto& editor = slot.open (options.onDesktop);
            ++report.openings;

            // A second request while the editor is open gets the same editor; none is made.
            EXPECT_EQ (slot.processor->createEditorIfNeeded(), &editor);
            EXPECT_EQ (slot.processor->getActiveEditor(), &editor);

            if (moment != Moment::justOpened)
            {
                // Shown as a host shows it: drawn once (which attaches the look-and-feels) and then
                // left with its timers, meters and lamps running for a moment.
                if (! options.onDesktop)
                    juce::ignoreUnused (EditorTest::snapshot (editor));

                pump (options.onDesktop ? 30 : random.nextInt (25) + 1);
            }

            Pending pending;
            arrange (moment, slot, options.onDesktop, round, pending);

            if (options.beforeClose != nullptr)
                options.beforeClose (editor);

            slot.close();
            ++report.closedDuring[moment];
            EXPECT_EQ (stagesOff (*slot.processor), "") << "auditioned stages stayed off without an editor";
            EXPECT_EQ (slot.processor->getActiveEditor(), nullptr);

            if (options.replaceEvery > 0 && (opening + 1) % options.replaceEvery == 0)
            {
                // The host releases the instance right after its editor, before any message is handled.
                slot.destroyProcessor();
                slot.create();
                slot.startAudio();
                ++report.processorsReplaced;
            }

            deliverLate (moment, slot, pending);

            if (options.onDesktop)
            {
                EXPECT_TRUE (pumpUntil ([] { return otherWindows().isEmpty(); }, 3000))
                    << "a menu or dialog of a closed editor stayed: " << otherWindows().getFirst()->getName();
            }

            pump (random.nextInt (10) + 1);
        }

        // Whatever was still pending arrives now (flash restores, slider and list notifications).
        pump (400);

        automating = false;
        automation.join();
        report.automationChanges = changes.load();

        for (auto& slot : slots)
        {
            slot->close();
            const auto blocksBefore = slot->blocks.load();
            pumpUntil ([&] { return slot->blocks.load() > blocksBefore + 2; }, 5000);
            slot->stopAudio();

            auto& p = *slot->processor;
            report.audioBlocks += slot->blocks.load();
            EXPECT_GT (slot->blocks.load(), blocksBefore) << "the audio thread stopped";
            EXPECT_TRUE (slot->outputFinite.load());
            EXPECT_EQ (stagesOff (p), "");

            for (auto* parameter : p.getParameters())
            {
                EXPECT_TRUE (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f) << parameter->getName (64);
            }

            juce::MemoryBlock state;
            p.getStateInformation (state);
            EXPECT_GT (state.getSize(), 9u);
        }

        slots.clear();
        pump (50);
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0) << "windows were left on the desktop";
        return report;
    }
}

// The preset bar on a temporary preset folder, with real processors and the message loop pumped:
// opening, picking and stepping, the load sequence, store and save-as with their failures, the red
// dot's timing, the layout, and a load loop racing the audio thread.

#include <gtest/gtest.h>

#include "engine/Constants.h"
#include "engine/NumberText.h"
#include "engine/PluginProcessor.h"
#include "presets/PresetFile.h"
#include "presets/PresetManagerGui.h"
#include "support/PresetBarTestSupport.h"
#include "support/PresetTestSupport.h"
#include "support/TestSupport.h"

#include <cmath>
#include <iostream>
#include <thread>

namespace
{
    using namespace PresetBarTest;
    namespace ID = ParameterIDs;

    constexpr float liveThreshold = -42.0f;     // no preset holds it
    constexpr float defaultThreshold = -10.0f;
    constexpr float alphaThreshold = -20.0f;
    constexpr float bassThreshold = -30.0f;

    int extraInt (PluginProcessor& p, const juce::String& key)
    {
        return NumberText::toInt (p.getExtraValue (key, extraType));
    }

    class PresetBar : public Fixture
    {
    protected:
        // A processor prepared as a host prepares it, on a folder with Default (made by the
        // processor), Alpha and Bass; the live state is then set to `threshold`, showing `name`
        // at `position`.
        std::unique_ptr<CountingProcessor> makeProcessor (int position = 1, const juce::String& name = "Alpha",
                                                          float threshold = liveThreshold)
        {
            auto p = std::make_unique<CountingProcessor>();
            p->prepareToPlay (48000.0, 256);

            if (! presetFile ("Alpha").existsAsFile())
            {
                // Files the bar wrote carry an index entry, which the listing stamps.
                p->setExtraValue (0, ID::presetIndexKey, extraType);
                writePresetFrom (*p, presetFile ("Alpha"), { { ID::threshold, alphaThreshold } });
                writePresetFrom (*p, presetFile ("Bass"), { { ID::threshold, bassThreshold } });
            }

            setPlain (*p, ID::threshold, threshold);
            p->setExtraValue (position, ID::presetIndexKey, extraType);
            p->setExtraValue (name, ID::presetNameKey, extraType);
            p->prepares = 0;
            return p;
        }

        // The translations of the bar's texts, for the time of one test.
        struct ScopedTranslations
        {
            ScopedTranslations()
            {
                juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
                    "language: German\n"
                    "\"Save Current Preset\" = \"Aktuelles Preset sichern\"\n"
                    "\"Error whilst saving\" = \"Fehler beim Sichern\"\n"
                    "\"Couldn't write to the specified file!\" = \"Die Datei konnte nicht geschrieben werden!\"\n"
                    "\"OK\" = \"Gut\"\n", false));
            }

            ~ScopedTranslations() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
        };

        static void expectOneSaveError (const BarHarness& bar)
        {
            ASSERT_EQ (bar.messages.size(), 1u);
            const auto& box = bar.messages.front();
            EXPECT_EQ (box.getIconType(), juce::MessageBoxIconType::WarningIcon);
            EXPECT_EQ (box.getTitle(), juce::translate ("Error whilst saving"));
            EXPECT_EQ (box.getMessage(), juce::translate ("Couldn't write to the specified file!"));
            ASSERT_EQ (box.getNumButtons(), 1);
            EXPECT_EQ (box.getButtonText (0), juce::translate ("OK"));
        }
    };

    //==============================================================================================
    TEST_F (PresetBar, OpeningSelectsTheStoredPresetAndLoadsNothing)
    {
        struct Case { const char* what; int position; const char* name; const char* text; int id; int indexAfter; };

        const Case cases[] = {
            { "position and name agree",                    2, "Bass", "Bass", 3, 2 },
            { "the stored name wins over the position",     1, "Bass", "Bass", 3, 2 },
            { "a name no item has: shown, nothing selected", 1, "Zed",  "Zed",  0, 1 },
            { "a position past the list",                   7, "Bass", "",     0, 7 },
            { "a negative position",                       -1, "Bass", "",     0, -1 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto p = makeProcessor (c.position, c.name);
            const auto before = parameterValues (*p);

            BarHarness bar (*p);
            pump (100);

            EXPECT_EQ (itemTexts (bar->presetList), juce::StringArray ({ "Default", "Alpha", "Bass" }));
            EXPECT_EQ (bar->presetList.getItemId (2), 3);
            EXPECT_EQ (bar->presetList.getText(), juce::String (c.text));
            EXPECT_EQ (bar->presetList.getSelectedId(), c.id);
            EXPECT_EQ (extraInt (*p, ID::presetIndexKey), c.indexAfter);
            EXPECT_EQ (bar->presetList.getTextWhenNothingSelected(), "\t  Default");

            EXPECT_EQ (p->prepares.load(), 0);
            EXPECT_EQ (parameterValues (*p), before);
            EXPECT_EQ (bar->presetApplied, 0);
            EXPECT_EQ (bar->listLaf.popupShown, 0);
        }
    }

    TEST_F (PresetBar, APickLoadsOnlyOnceThePopupWasShownAndRepickingReloadsTheFile)
    {
        auto p = makeProcessor (1, "Alpha");
        BarHarness bar (*p);

        // The gate is closed: the change is recorded, the state's name shown again, nothing loaded.
        pickFromPopup (*bar, "Bass");
        EXPECT_EQ (plainValue (*p, ID::threshold), liveThreshold);
        EXPECT_EQ (p->prepares.load(), 0);
        EXPECT_EQ (bar->presetList.getText(), "Alpha");
        EXPECT_EQ (extraInt (*p, ID::presetIndexKey), 1);
        EXPECT_EQ (bar->presetApplied, 0);

        drawPopupItem (bar->listLaf);
        ASSERT_EQ (bar->listLaf.popupShown, 1);

        p->setExtraValue (1, ID::redDotKey, extraType);
        p->presetModified = true;

        pickFromPopup (*bar, "Bass");
        EXPECT_EQ (plainValue (*p, ID::threshold), bassThreshold);
        EXPECT_EQ (p->prepares.load(), 1);
        EXPECT_EQ (bar->presetList.getText(), "Bass");
        EXPECT_EQ (extraInt (*p, ID::presetIndexKey), 2);
        EXPECT_EQ (extraText (*p, ID::redDotKey), "0");
        EXPECT_FALSE (p->presetModified.load());
        EXPECT_EQ (bar->presetApplied, 1);
        EXPECT_TRUE (p->isTimerRunning (ProcessorTimers::modificationMark));
        EXPECT_EQ (p->getTimerInterval (ProcessorTimers::modificationMark), 500);

        // Picking the shown item again changes nothing in the box; its action reloads the file.
        setPlain (*p, ID::threshold, liveThreshold);
        bar->presetApplied = 0;
        pickFromPopup (*bar, "Bass");
        EXPECT_EQ (plainValue (*p, ID::threshold), bassThreshold);
        EXPECT_EQ (p->prepares.load(), 2);
        EXPECT_EQ (bar->presetApplied, 1);

        // Only the shown item carries the reload action.
        for (juce::PopupMenu::MenuItemIterator it (*bar->presetList.getRootMenu()); it.next();)
            EXPECT_EQ (it.getItem().action != nullptr, it.getItem().text == "Bass") << it.getItem().text;
    }

    TEST_F (PresetBar, PreviousAndNextWorkBeforeAnyPopupStopAtTheEndsAndApplyTheFileTwice)
    {
        enum class Step { previous, next };
        struct Case { const char* what; int position; const char* name; Step step; const char* text; float threshold; int prepares; };

        const Case cases[] = {
            { "next from Alpha",            1, "Alpha",   Step::next,     "Bass",    bassThreshold,    2 },
            { "previous from Alpha",        1, "Alpha",   Step::previous, "Default", defaultThreshold, 2 },
            { "previous on the first item", 0, "Default", Step::previous, "Default", liveThreshold,    0 },
            { "next on the last item",      2, "Bass",    Step::next,     "Bass",    liveThreshold,    0 },
            { "next with nothing selected", 9, "Alpha",   Step::next,     "Default", defaultThreshold, 2 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto p = makeProcessor (c.position, c.name);
            BarHarness bar (*p);
            ASSERT_EQ (bar->listLaf.popupShown, 0);

            bar.click (c.step == Step::next ? bar->nextButton : bar->previousButton);
            pump (60);

            const bool moved = c.prepares > 0;
            EXPECT_EQ (bar->presetList.getText(), juce::String (c.text));
            EXPECT_EQ (plainValue (*p, ID::threshold), c.threshold);
            EXPECT_EQ (p->prepares.load(), c.prepares);
            EXPECT_EQ (bar->presetApplied, moved ? 1 : 0);
            EXPECT_EQ (bar->listLaf.popupShown, moved ? 1 : 0);
        }
    }

    TEST_F (PresetBar, ALoadKeepsTheCompactViewAndEndsWithThePresetsBypass)
    {
        for (const float presetBypass : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (presetBypass);
            auto p = makeProcessor (0, "Default");
            writePresetFrom (*p, presetFile ("Alpha"), { { ID::threshold, alphaThreshold }, { ID::bypass, presetBypass } },
                             { { ID::compactViewKey, "1" } });

            setPlain (*p, ID::bypass, 1.0f - presetBypass);
            p->setExtraValue (2, ID::compactViewKey, extraType);

            BarHarness bar (*p);
            bar.click (bar->nextButton);
            pump (60);

            ASSERT_EQ (bar->presetList.getText(), "Alpha");
            EXPECT_EQ (plainValue (*p, ID::threshold), alphaThreshold);
            EXPECT_EQ (plainValue (*p, ID::bypass), presetBypass);
            EXPECT_EQ (p->mirror (ParamIndex::bypass), presetBypass);

            const auto compact = p->getExtraValue (ID::compactViewKey, extraType);
            EXPECT_TRUE (compact.isDouble());
            EXPECT_EQ (static_cast<double> (compact), 2.0);
        }
    }

    TEST_F (PresetBar, FilesThatCannotBeReadApplyNothingAndRecordNoPosition)
    {
        auto p = makeProcessor (0, "Default");
        BarHarness bar (*p);
        drawPopupItem (bar->listLaf);

        ASSERT_TRUE (presetFile ("Bass").deleteFile());
        pickFromPopup (*bar, "Bass");

        EXPECT_EQ (plainValue (*p, ID::threshold), liveThreshold);
        EXPECT_EQ (p->prepares.load(), 0);
        EXPECT_EQ (extraInt (*p, ID::presetIndexKey), 0);
        EXPECT_EQ (bar->presetList.getText(), "Bass");
        EXPECT_EQ (bar->presetApplied, 0);
    }

    //==============================================================================================
    TEST_F (PresetBar, SaveAsWithoutTheExtensionAsksBeforeReplacingThePresetOfThatName)
    {
        for (const int answer : { 0, 1 })
        {
            SCOPED_TRACE (answer == 1 ? "Overwrite" : "Cancel");
            removeDocuments();
            auto p = makeProcessor (1, "Alpha", -37.0f);

            BarHarness bar (*p);
            const auto existing = presetFile ("Bass");
            const auto before = bytesOf (existing);
            bar.messageAnswer = answer;
            bar.saveAs (presetFolder().getChildFile ("Bass"));
            pump (60);

            ASSERT_EQ (bar.messages.size(), 1u);
            EXPECT_EQ (bar.messages[0].getTitle(), "File already exists");
            EXPECT_EQ (bar.messages[0].getNumButtons(), 2);
            EXPECT_EQ (sameBytes (bytesOf (existing), before), answer == 0);
            EXPECT_FALSE (presetFolder().getChildFile ("Bass").exists());
        }
    }

    TEST_F (PresetBar, SaveAsIntoTheFolderWritesStampsSelectsAndAppliesTheFile)
    {
        const ScopedTranslations translations;

        struct Case { const char* chosen; const char* written; };

        const Case cases[] = {
            { "Lead.W37Preset", "Lead.W37Preset" },
            { "Lead",           "Lead.W37Preset" },     // the Linux dialogs add no extension
            { "Lead.w37preset", "Lead.w37preset" },     // the extension in other letter case is kept
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.chosen);
            removeDocuments();
            auto p = makeProcessor (1, "Alpha", -37.0f);

            p->setExtraValue (1, ID::redDotKey, extraType);
            p->presetModified = true;
            p->hostNotifyRequest = false;

            BarHarness bar (*p);
            drawPopupItem (bar->listLaf);
            bar.saveAs (presetFolder().getChildFile (c.chosen));
            pump (60);

            ASSERT_EQ (bar.requests.size(), 1u);
            EXPECT_EQ (bar.requests[0].title, "Aktuelles Preset sichern");
            EXPECT_EQ (bar.requests[0].startFolder, presetFolder());
            EXPECT_EQ (bar.requests[0].pattern, "*.W37Preset");
            EXPECT_EQ (bar.requests[0].flags, 134);

            const auto written = presetFolder().getChildFile (c.written);
            ASSERT_TRUE (written.existsAsFile());
            EXPECT_EQ (presetFolder().findChildFiles (juce::File::findFiles, false, "*").size(), 4);
            EXPECT_TRUE (bar.messages.empty());

            auto xml = xmlOf (written);
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (entryValues (*xml, ID::presetNameKey), juce::StringArray ("Lead"));
            EXPECT_EQ (entryValues (*xml, ID::redDotKey), juce::StringArray ("0"));

            // Every file carries its new position.
            const juce::StringArray order { "Default", "Alpha", "Bass", "Lead" };
            EXPECT_EQ (itemTexts (bar->presetList), order);

            for (int i = 1; i < order.size(); ++i)
            {
                const auto file = i == 3 ? written : presetFile (order[i]);
                EXPECT_EQ (entryValues (*xmlOf (file), ID::presetIndexKey), juce::StringArray (juce::String (i) + ".0")) << order[i];
                EXPECT_EQ (entryValues (*xmlOf (file), ID::presetNameKey), juce::StringArray (order[i]));
            }

            // Selected and applied; the host is told.
            EXPECT_EQ (bar->presetList.getText(), "Lead");
            EXPECT_EQ (bar->presetList.getSelectedId(), 4);
            EXPECT_EQ (extraInt (*p, ID::presetIndexKey), 3);
            EXPECT_EQ (bar->getPresetNameFromState(), "Lead");
            EXPECT_EQ (plainValue (*p, ID::threshold), -37.0f);
            EXPECT_TRUE (p->hostNotifyRequest.load());
            EXPECT_EQ (extraText (*p, ID::redDotKey), "0");
            EXPECT_FALSE (p->presetModified.load());

            // A save-as is not a load: the editor has nothing to re-sync and nothing is prepared.
            EXPECT_EQ (bar->presetApplied, 0);
            EXPECT_EQ (p->prepares.load(), 0);
        }
    }

    TEST_F (PresetBar, SaveAsElsewhereWritesThereAndNeitherSelectsNorAppliesAnything)
    {
        TestSupport::TemporaryFolder other;

        // Bass is also a preset of the folder: that file is not the one just written.
        for (const char* name : { "Lead", "Bass" })
        {
            SCOPED_TRACE (name);
            auto p = makeProcessor (1, "Alpha", -37.0f);
            p->hostNotifyRequest = false;

            BarHarness bar (*p);
            drawPopupItem (bar->listLaf);   // so that a load would really happen
            const auto target = other.folder.getChildFile (juce::String (name) + ".W37Preset");
            bar.saveAs (target);
            pump (100);

            ASSERT_TRUE (target.existsAsFile());
            EXPECT_EQ (entryValues (*xmlOf (target), ID::presetNameKey), juce::StringArray (name));
            EXPECT_EQ (itemTexts (bar->presetList), juce::StringArray ({ "Default", "Alpha", "Bass" }));
            EXPECT_TRUE (bar.messages.empty());

            EXPECT_EQ (plainValue (*p, ID::threshold), -37.0f);
            EXPECT_EQ (p->prepares.load(), 0);
            EXPECT_EQ (bar->presetApplied, 0);
            EXPECT_FALSE (p->hostNotifyRequest.load());
            EXPECT_EQ (bar->getPresetNameFromState(), name);
        }
    }

    TEST_F (PresetBar, SaveAsCancelledOrNamedWithALeadingDotChangesNothing)
    {
        const ScopedTranslations translations;

        struct Case { const char* what; juce::File chosen; bool refused; };

        const Case cases[] = {
            { "cancelled",                  juce::File(),                                      false },
            { "leading dot",                presetFolder().getChildFile (".Lead.W37Preset"),   true },
            { "leading dot, no extension",  presetFolder().getChildFile (".Lead"),             true },
            { "only the extension",         presetFolder().getChildFile (".W37Preset"),        true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            auto p = makeProcessor (1, "Alpha");
            p->setExtraValue (1, ID::redDotKey, extraType);
            p->presetModified = true;

            BarHarness bar (*p);
            bar.saveAs (c.chosen);

            if (c.refused)
                expectOneSaveError (bar);
            else
                EXPECT_TRUE (bar.messages.empty());

            EXPECT_EQ (presetFolder().findChildFiles (juce::File::findFiles, false, "*").size(), 3);
            EXPECT_EQ (bar->getPresetNameFromState(), "Alpha");
            EXPECT_EQ (extraText (*p, ID::redDotKey), "1");
            EXPECT_TRUE (p->presetModified.load());
            EXPECT_EQ (bar->presetList.getText(), "Alpha");
        }
    }

    //==============================================================================================
    TEST_F (PresetBar, StoreOverwritesTheFileWhoseNameIsShownEvenAfterAnotherInstanceAddedOne)
    {
        auto p = makeProcessor (2, "Bass");
        BarHarness bar (*p);
        ASSERT_EQ (bar->presetList.getText(), "Bass");

        // Another instance saves "Aaa", which sorts before Bass in a fresh listing.
        writePresetFrom (*p, presetFile ("Aaa"), { { ID::threshold, -5.0f } });

        std::map<juce::String, juce::MemoryBlock> before;
        for (const char* name : { "Default", "Alpha", "Aaa" })
            before[name] = bytesOf (presetFile (name));

        setPlain (*p, ID::threshold, -55.0f);
        p->setExtraValue (1, ID::redDotKey, extraType);
        p->presetModified = true;
        bar.click (bar->storeButton);

        for (const auto& [name, bytes] : before)
            EXPECT_TRUE (sameBytes (bytesOf (presetFile (name)), bytes)) << name;

        // The file holds exactly the state now live: its name and a cleared mark.
        juce::MemoryBlock live;
        p->getStateInformation (live);
        EXPECT_TRUE (sameBytes (bytesOf (presetFile ("Bass")), live));
        EXPECT_EQ (entryValues (*xmlOf (presetFile ("Bass")), ID::presetNameKey), juce::StringArray ("Bass"));
        EXPECT_EQ (entryValues (*xmlOf (presetFile ("Bass")), ID::redDotKey), juce::StringArray ("0"));

        EXPECT_EQ (extraText (*p, ID::redDotKey), "0");
        EXPECT_FALSE (p->presetModified.load());
        EXPECT_EQ (bar->presetApplied, 1);
        EXPECT_TRUE (bar.messages.empty());
        EXPECT_EQ (countHiddenFiles (presetFolder()), 0);
    }

    TEST_F (PresetBar, StoreWithNothingSelectedWritesNothingAndReportsNothingDone)
    {
        auto p = makeProcessor (9, "Alpha");
        BarHarness bar (*p);
        ASSERT_EQ (bar->presetList.getSelectedId(), 0);

        std::map<juce::String, juce::MemoryBlock> before;
        for (const char* name : { "Default", "Alpha", "Bass" })
            before[name] = bytesOf (presetFile (name));

        p->setExtraValue (1, ID::redDotKey, extraType);
        bar.click (bar->storeButton);

        for (const auto& [name, bytes] : before)
            EXPECT_TRUE (sameBytes (bytesOf (presetFile (name)), bytes)) << name;

        EXPECT_EQ (extraText (*p, ID::redDotKey), "1");
        EXPECT_EQ (bar->presetApplied, 0);
        EXPECT_TRUE (bar.messages.empty());
    }

    // Each way a write fails for real on the preset folder. prepare() runs before any preset is
    // there, failNow() right before the write; the object keeps the failure in place.
    struct WriteFailure
    {
        virtual ~WriteFailure() = default;
        virtual bool prepare (const juce::File&) { return true; }
        virtual bool failNow (const juce::File& folder) = 0;
    };

    struct ReadOnlyFolder : WriteFailure
    {
        bool failNow (const juce::File& f) override
        {
            folder = f;
            permissions = std::make_unique<ScopedFilePermissions>();
            return folder.setReadOnly (true, false) && permissions->effective();
        }

        ~ReadOnlyFolder() override
        {
            permissions.reset();
            folder.setReadOnly (false, false);
        }

        juce::File folder;
        std::unique_ptr<ScopedFilePermissions> permissions;
    };

    struct FullFileSystem : WriteFailure
    {
        bool prepare (const juce::File& folder) override
        {
            fileSystem = std::make_unique<ScopedSmallFileSystem> (folder, 256);
            return fileSystem->mounted;
        }

        bool failNow (const juce::File&) override   { return fileSystem->fill(); }

        std::unique_ptr<ScopedSmallFileSystem> fileSystem;
    };

    struct FileSizeLimit : WriteFailure
    {
        bool failNow (const juce::File&) override
        {
            limit = std::make_unique<ScopedFileSizeLimit> (64);
            return limit->active;
        }

        std::unique_ptr<ScopedFileSizeLimit> limit;
    };

    TEST_F (PresetBar, AFailedStoreOrSaveAsShowsTheErrorAndLeavesFileNameAndDotAsTheyWere)
    {
        const ScopedTranslations translations;

        struct Case { const char* what; std::function<std::unique_ptr<WriteFailure>()> make; };

        const Case cases[] = {
            { "read-only folder", [] { return std::make_unique<ReadOnlyFolder>(); } },
            { "full file system", [] { return std::make_unique<FullFileSystem>(); } },
            { "file size limit",  [] { return std::make_unique<FileSizeLimit>(); } },
        };

        for (const auto& c : cases)
        {
            for (const bool store : { true, false })
            {
                SCOPED_TRACE (juce::String (c.what) + (store ? ", store" : ", save as onto Bass"));
                removeDocuments();

                // Declared first, so it ends after the bar and the processor.
                auto failure = c.make();

                // A tmpfs needs the right to mount; without it the file size limit stands for the full disk.
                if (! failure->prepare (presetFolder()))
                {
                    std::cout << "not arranged here: " << c.what << std::endl;
                    continue;
                }

                auto p = makeProcessor (2, "Bass");
                BarHarness bar (*p);
                ASSERT_EQ (bar->presetList.getText(), "Bass");

                // The live state now carries another name and the mark.
                p->setExtraValue ("Renamed", ID::presetNameKey, extraType);
                p->setExtraValue (1, ID::redDotKey, extraType);
                p->presetModified = true;
                p->hostNotifyRequest = false;
                const auto old = bytesOf (presetFile ("Bass"));

                // The failure stays in place until the checks are done (the tmpfs holds the files).
                ASSERT_TRUE (failure->failNow (presetFolder()));

                if (store)
                    bar.click (bar->storeButton);
                else
                    bar.saveAs (presetFile ("Bass"));

                expectOneSaveError (bar);
                EXPECT_TRUE (sameBytes (bytesOf (presetFile ("Bass")), old));
                EXPECT_EQ (countHiddenFiles (presetFolder()), 0);
                EXPECT_EQ (bar->getPresetNameFromState(), "Renamed");
                EXPECT_EQ (extraText (*p, ID::redDotKey), "1");
                EXPECT_TRUE (p->presetModified.load());
                EXPECT_EQ (bar->presetApplied, 0);
                EXPECT_FALSE (p->hostNotifyRequest.load());
                EXPECT_EQ (itemTexts (bar->presetList), juce::StringArray ({ "Default", "Alpha", "Bass" }));
            }
        }
    }

    TEST_F (PresetBar, TwoDefaultFilesDifferingInCaseEachKeepAndLoadTheirOwnContent)
    {
        auto p = makeProcessor (0, "Default");
        writePresetFrom (*p, presetFolder().getChildFile ("default.w37preset"), { { ID::threshold, -7.0f } });

        BarHarness bar (*p);
        drawPopupItem (bar->listLaf);
        ASSERT_EQ (itemTexts (bar->presetList), juce::StringArray ({ "Default", "Alpha", "Bass", "default" }));

        // Stamping rewrote each from its own bytes.
        EXPECT_EQ (entryValues (*xmlOf (presetFile ("Default")), ID::presetNameKey), juce::StringArray ("Default"));
        EXPECT_EQ (entryValues (*xmlOf (presetFolder().getChildFile ("default.w37preset")), ID::presetNameKey),
                   juce::StringArray ("default"));

        const std::pair<const char*, float> loads[] = { { "default", -7.0f }, { "Default", defaultThreshold } };

        for (const auto& [name, threshold] : loads)
        {
            pickFromPopup (*bar, name);
            EXPECT_EQ (plainValue (*p, ID::threshold), threshold) << name;
        }

        // A store onto one of them writes only that one.
        pickFromPopup (*bar, "default");
        const auto upper = bytesOf (presetFile ("Default"));
        setPlain (*p, ID::threshold, -3.0f);
        bar.click (bar->storeButton);

        EXPECT_TRUE (sameBytes (bytesOf (presetFile ("Default")), upper));
        juce::MemoryBlock live;
        p->getStateInformation (live);
        EXPECT_TRUE (sameBytes (bytesOf (presetFolder().getChildFile ("default.w37preset")), live));
    }

    //==============================================================================================
    TEST_F (PresetBar, ModificationTrackingStartsTwoSecondsAfterOpeningAndALoadClearsTheDot)
    {
        auto p = makeProcessor (1, "Alpha");
        p->setExtraValue (0, ID::redDotKey, extraType);

        const auto opened = juce::Time::getMillisecondCounter();
        BarHarness bar (*p);
        const auto since = [opened] { return (int) (juce::Time::getMillisecondCounter() - opened); };

        // Moved at 1 s: tracking has not begun, so it never marks.
        pumpUntil ([&] { return since() >= 1000; }, 2000);
        EXPECT_FALSE (p->isTimerRunning (ProcessorTimers::modificationMark));
        setPlain (*p, ID::threshold, -21.0f);
        EXPECT_FALSE (p->presetModified.load());

        pumpUntil ([&] { return since() >= 2900; }, 3000);
        EXPECT_TRUE (p->isTimerRunning (ProcessorTimers::modificationMark));
        EXPECT_EQ (p->getTimerInterval (ProcessorTimers::modificationMark), 1000);
        EXPECT_EQ (extraText (*p, ID::redDotKey), "0");

        // Moved at 3 s: marked at the next tick of the 1000 ms timer.
        pumpUntil ([&] { return since() >= 3000; }, 1000);
        setPlain (*p, ID::threshold, -22.0f);
        const auto moved = juce::Time::getMillisecondCounter();
        ASSERT_TRUE (pumpUntil ([&] { return extraText (*p, ID::redDotKey) == "1"; }, 3000));
        EXPECT_LE ((int) (juce::Time::getMillisecondCounter() - moved), 1500);

        // The dot is drawn over the store button's corner.
        const auto redAt = [&] (int x, int y)
        {
            const auto image = bar->createComponentSnapshot (bar->getLocalBounds(), false);
            return image.getPixelAt (x, y);
        };

        EXPECT_EQ (redAt (3, 3), juce::Colour (0xffff0000));

        bar.click (bar->nextButton);
        EXPECT_EQ (extraText (*p, ID::redDotKey), "0");
        EXPECT_NE (redAt (3, 3), juce::Colour (0xffff0000));
        EXPECT_EQ (p->getTimerInterval (ProcessorTimers::modificationMark), 500);

        bar.bar.reset();
        EXPECT_FALSE (p->isTimerRunning (ProcessorTimers::modificationMark));
        EXPECT_FALSE (p->isTrackingModifications());
    }

    TEST_F (PresetBar, TheLayoutFollowsTheReferenceGrid)
    {
        struct Box { int x, width; };
        struct Case { int width, height; Box store, previous, list, next, saveAs; };

        const Case cases[] = {
            { 314, 19, { 0, 35 }, { 38, 11 }, { 51, 212 }, { 265, 11 }, { 279, 35 } },
            { 628, 38, { 0, 70 }, { 76, 22 }, { 102, 424 }, { 531, 22 }, { 558, 70 } },
            { 471, 28, { 0, 52 }, { 57, 16 }, { 76, 318 }, { 398, 16 }, { 418, 52 } },
            { 100, 6,  { 0, 11 }, { 12, 3 },  { 17, 67 },  { 84, 3 },   { 88, 11 } },
        };

        auto p = makeProcessor();
        BarHarness bar (*p);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
            bar->setSize (c.width, c.height);

            const std::tuple<const char*, juce::Component*, LAFs::ButtonLAF*, Box> expected[] = {
                { "store", &bar->storeButton, &bar->storeLaf, c.store },
                { "previous", &bar->previousButton, &bar->previousLaf, c.previous },
                { "list", &bar->presetList, nullptr, c.list },
                { "next", &bar->nextButton, &bar->nextLaf, c.next },
                { "save as", &bar->saveAsButton, &bar->saveAsLaf, c.saveAs },
            };

            for (const auto& [what, component, laf, box] : expected)
            {
                EXPECT_EQ (component->getBounds(), juce::Rectangle<int> (box.x, 0, box.width, c.height)) << what;

                if (laf != nullptr)
                {
                    EXPECT_EQ (laf->buttonWidth, (float) box.width) << what;
                    EXPECT_EQ (laf->buttonHeight, (float) c.height) << what;
                }
            }
        }
    }

    TEST_F (PresetBar, ButtonsAndListGetTheirLooks)
    {
        auto p = makeProcessor();
        BarHarness bar (*p);

        struct Case { juce::ToggleButton* button; LAFs::ButtonLAF* laf; int style; bool blink; };

        const Case cases[] = {
            { &bar->storeButton, &bar->storeLaf, 12, false },
            { &bar->saveAsButton, &bar->saveAsLaf, 13, true },
            { &bar->previousButton, &bar->previousLaf, 14, true },
            { &bar->nextButton, &bar->nextLaf, 15, true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.style);
            EXPECT_EQ (&c.button->getLookAndFeel(), c.laf);
            EXPECT_EQ (c.laf->style, c.style);
            EXPECT_EQ (c.laf->blink, c.blink);
            EXPECT_TRUE (c.laf->momentary);
            EXPECT_EQ (c.laf->releaseDelayMs, 100);
            EXPECT_TRUE (c.button->isVisible());
            EXPECT_EQ (c.button->getParentComponent(), bar.bar.get());
            EXPECT_TRUE (c.button->getButtonText().isEmpty());
        }

        EXPECT_EQ (&bar->presetList.getLookAndFeel(), &bar->listLaf);
        EXPECT_EQ (bar->listLaf.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xff008000));
        EXPECT_EQ (bar->listLaf.findColour (juce::ComboBox::arrowColourId), juce::Colour (0xff000000));
        EXPECT_EQ (bar->presetList.getJustificationType().getFlags(), juce::Justification::left);
        EXPECT_TRUE (bar->presetList.getName().isEmpty());
    }

    TEST_F (PresetBar, TheListIsDrawnInTheColoursThePanelSetsWithTheNameInBlack)
    {
        struct Case { const char* theme; juce::uint32 fill, highlightText; };
        const Case cases[] = { { "dark", 0xff797979, 0xffc9c9c9 }, { "bright", 0xffc9c9c9, 0xffffffff } };

        auto p = makeProcessor (1, "Alpha");
        BarHarness bar (*p, 628, 38);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.theme);
            bar->listLaf.fillColour = juce::Colour (c.fill);
            bar->listLaf.highlightTextColour = juce::Colour (c.highlightText);

            const auto image = bar->createComponentSnapshot (bar->getLocalBounds(), false);
            const auto list = bar->presetList.getBounds();

            // Right of the short name and left of the arrow: the box's own fill.
            EXPECT_EQ (image.getPixelAt (list.getX() + list.getWidth() / 2, list.getCentreY()), juce::Colour (c.fill));

            // The name: dark pixels near the box's left end.
            float darkest = 1.0f;
            for (int x = list.getX() + 2; x < list.getX() + 60; ++x)
                for (int y = 4; y < list.getBottom() - 4; ++y)
                    darkest = juce::jmin (darkest, image.getPixelAt (x, y).getBrightness());

            EXPECT_LT (darkest, 0.2f);
        }
    }

    TEST_F (PresetBar, CompletionsAfterTheBarIsGoneAreIgnored)
    {
        auto p = makeProcessor (1, "Alpha");
        BarHarness bar (*p);
        drawPopupItem (bar->listLaf);

        std::function<void (const juce::File&)> pendingSave;
        bar->launchSaveDialog = [&] (const PresetManagerGui::SaveDialogRequest&, std::function<void (const juce::File&)> done)
        {
            pendingSave = std::move (done);
        };

        bar.click (bar->saveAsButton);
        ASSERT_TRUE (pendingSave != nullptr);

        std::function<void()> reload;
        for (juce::PopupMenu::MenuItemIterator it (*bar->presetList.getRootMenu()); it.next();)
            if (it.getItem().action != nullptr)
                reload = it.getItem().action;
        ASSERT_TRUE (reload != nullptr);

        bar.bar.reset();

        pendingSave (presetFile ("Lead"));
        reload();
        pump();

        EXPECT_FALSE (presetFile ("Lead").existsAsFile());
        EXPECT_EQ (p->prepares.load(), 0);
    }

    //==============================================================================================
    // Under the sanitizers above all: the audio thread runs blocks inside the framework's callback
    // lock, as the plug-in clients do, while the message thread loads, stores and saves presets.
    TEST_F (PresetBar, LoadsStoresAndSavesWhileTheAudioThreadProcesses)
    {
       #if W37_UNDER_SANITIZER
        constexpr int rounds = 12;
       #else
        constexpr int rounds = 40;
       #endif

        auto p = makeProcessor (0, "Default");
        writePresetFrom (*p, presetFile ("Heavy"), { { ID::osSwitch, 1.0f }, { ID::lookAhead, 1.0f },
                                                     { ID::overDrive, 60.0f }, { ID::limiterMode, 2.0f } });
        BarHarness bar (*p);

        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 }, nonFinite { 0 };

        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (4, 256);
            juce::MidiBuffer midi;
            juce::Random random (7);

            while (running.load())
            {
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

                {
                    const juce::ScopedLock lock (p->getCallbackLock());
                    p->processBlock (buffer, midi);
                }

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        if (! std::isfinite (buffer.getSample (ch, i)))
                            ++nonFinite;

                ++blocks;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

        for (int round = 0; round < rounds; ++round)
        {
            bar.click (round % 4 < 2 ? bar->nextButton : bar->previousButton);
            pickFromPopup (*bar, bar->presetList.getItemText (round % bar->presetList.getNumItems()));
            setPlain (*p, ID::threshold, -1.0f * (float) round);
            bar.click (bar->storeButton);
            bar.saveAs (presetFile ("Take" + juce::String (round % 3)));
        }

        running = false;
        audio.join();

        EXPECT_GT (blocks.load(), rounds);
        EXPECT_EQ (nonFinite.load(), 0);
        EXPECT_GT (p->prepares.load(), rounds);
        EXPECT_TRUE (bar.messages.empty());
        EXPECT_EQ (countHiddenFiles (presetFolder()), 0);
    }
}

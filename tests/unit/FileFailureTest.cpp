/*
 * Makes preset writes fail for real on the file system and checks what survives: a failed write
 * reports false, existing files keep their bytes, and a plugin instance still comes up with usable
 * values. The failure table supplies functions that set a failure up and return a guard holding it
 * in place. Tests keep that guard in an inner scope, so the failing call runs inside it and the
 * checks run once it has gone. Known content therefore has to be written before the guard exists,
 * and the library helpers remember those bytes by file name for the later comparison.
 */
#include <gtest/gtest.h>

#include "engine/AtomicFile.h"
#include "engine/PluginProcessor.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetPatching.h"
#include "support/PresetTestSupport.h"
#include "support/TestSupport.h"

#include <memory>

namespace
{
    using namespace PresetTest;

    // Maps the normalised 0 to 1 value back through the parameter's own range, so tests can
    // compare figures such as -20. The id has to name an existing parameter, since the pointer is
    // used at once.
    float plainValueOf (PluginProcessor& processor, const juce::String& id)
    {
        auto* parameter = processor.parameterTree.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    // Each way a write can fail, made real on the file system. The guard keeps the failure in place.
    struct FailureCase
    {
        const char* what;
        std::function<std::shared_ptr<void> (const juce::File& target)> arrange;
    };

    // The shared pointer to void hides the limit's type but still runs its destructor, so the
    // limit ends when the last copy of the guard goes.
    std::shared_ptr<void> fileSizeLimit (rlim_t bytes)
    {
        auto limit = std::make_shared<ScopedFileSizeLimit> (bytes);
        EXPECT_TRUE (limit->active);
        return limit;
    }

    // Takes write access away first and then checks that the permissions really bind this process;
    // if they did not, the writes under test would succeed.
    std::shared_ptr<void> readOnlyFolder (const juce::File& folder)
    {
        EXPECT_TRUE (folder.setReadOnly (true, false));
        auto permissions = std::make_shared<ScopedFilePermissions>();
        EXPECT_TRUE (permissions->effective());
        // A shared pointer built from null with a deleter still calls that deleter when its last
        // owner goes, which makes it a plain scope guard. The lambda is mutable because it resets
        // its own copy of the permissions, undoing the set-up in reverse order before the folder
        // becomes writable again.
        return std::shared_ptr<void> (nullptr, [folder, permissions] (void*) mutable
        {
            permissions.reset();
            folder.setReadOnly (false, false);
        });
    }

    const std::vector<FailureCase>& failureCases()
    {
        // Built once and shared by the tests. The first entry ignores its target and caps files at
        // 64 bytes, well below the 3000 bytes the tests try to write; the second locks the folder
        // that holds the target.
        static const std::vector<FailureCase> cases {
            { "full disk (file size limit)", [] (const juce::File&) { return fileSizeLimit (64); } },
            { "read-only folder", [] (const juce::File& target) { return readOnlyFolder (target.getParentDirectory()); } },
        };
        return cases;
    }

    // Repeats the alphabet: byte 25 is 'z' and byte 26 is 'a' again. Contents of different sizes
    // therefore differ at least in length.
    juce::MemoryBlock someContent (int size)
    {
        juce::MemoryBlock block (static_cast<size_t> (size));
        for (int i = 0; i < size; ++i)
            block[(size_t) i] = static_cast<char> ('a' + i % 26);
        return block;
    }

    class FileFailures : public Fixture {};

    TEST_F (FileFailures, AFailedReplacementReportsFalseAndKeepsTheOldFile)
    {
        const auto folder = presetFolder();
        const auto target = folder.getChildFile ("Lead.W37Preset");
        const auto old = someContent (27);

        for (const auto& c : failureCases())
        {
            SCOPED_TRACE (c.what);
            // The old content goes in before the failure is arranged, because the failure would
            // stop this write too.
            writeBytes (target, old);
            {
                auto failure = c.arrange (target);
                EXPECT_FALSE (AtomicFile::replaceWithData (target, someContent (3000)));
            }
            EXPECT_EQ (bytesOf (target), old);
            EXPECT_EQ (countHiddenFiles (folder), 0);
        }

        // A folder in the target's place, a missing folder, no data.
        ASSERT_TRUE (folder.getChildFile ("Dir.W37Preset").createDirectory().wasOk());
        // A directory of the same name must be refused and left standing, not replaced.
        EXPECT_FALSE (AtomicFile::replaceWithData (folder.getChildFile ("Dir.W37Preset"), someContent (10)));
        EXPECT_TRUE (folder.getChildFile ("Dir.W37Preset").isDirectory());
        EXPECT_FALSE (AtomicFile::replaceWithData (folder.getChildFile ("missing/A.W37Preset"), someContent (10)));
        EXPECT_FALSE (folder.getChildFile ("missing").exists());
        // Empty data counts as a failure, so a caller with nothing to write cannot truncate a good
        // preset.
        EXPECT_FALSE (AtomicFile::replaceWithData (target, juce::MemoryBlock()));
        EXPECT_EQ (bytesOf (target), old);

        // And the same writer succeeds when nothing stands in the way.
        const auto fresh = someContent (3000);
        EXPECT_TRUE (AtomicFile::replaceWithData (target, fresh));
        EXPECT_EQ (bytesOf (target), fresh);
        EXPECT_EQ (countHiddenFiles (folder), 0);
    }

    // A small library whose files are bigger than the size limit above.
    std::map<juce::String, juce::MemoryBlock> writeLibrary (bool withDefault)
    {
        // Default holds -20 and the others -30, so the threshold a new instance shows tells which
        // file it read. The returned map is the record that expectLibraryUnchanged checks against.
        std::map<juce::String, juce::MemoryBlock> files;
        const char* names[] = { "Default", "A", "B" };

        for (auto* name : names)
        {
            if (juce::String (name) == "Default" && ! withDefault)
                continue;

            auto state = blockOf (juce::String ("<W37><PARAM id=\"hx_w37_threshold_sldr\" value=\"")
                                  + (juce::String (name) == "Default" ? "-20.0" : "-30.0")
                                  + "\"/><EXTRA id=\"hx_w37_presetindex\" value=\"5\"/></W37>");
            writeBytes (presetFile (name), state);
            files[presetFile (name).getFileName()] = state;
        }

        return files;
    }

    // The count comes first because the loop looks up expected names only and would miss an extra
    // file. The listing includes hidden files, so a leftover temporary would raise the count as
    // well.
    void expectLibraryUnchanged (const std::map<juce::String, juce::MemoryBlock>& files)
    {
        EXPECT_EQ (presetFolder().findChildFiles (juce::File::findFiles, false).size(), static_cast<int> (files.size()));

        for (const auto& [name, content] : files)
            EXPECT_EQ (bytesOf (presetFolder().getChildFile (name)), content) << name;
    }

    TEST_F (FileFailures, AnInstanceBuiltWhileWritesFailKeepsEveryPresetIntact)
    {
        for (const auto& c : failureCases())
        {
            SCOPED_TRACE (c.what);
            removeDocuments();
            const auto files = writeLibrary (true);

            // Declared outside the inner scope, so that the instance built under the failure
            // outlives it and can be examined afterwards.
            std::unique_ptr<PluginProcessor> processor;
            {
                auto failure = c.arrange (presetFile ("Default"));
                processor = TestSupport::createProcessor();
            }

            expectLibraryUnchanged (files);
            EXPECT_EQ (processor->presetFiles.size(), 3);
            EXPECT_FLOAT_EQ (plainValueOf (*processor, "hx_w37_threshold_sldr"), -20.0f);   // Default was still read
            EXPECT_EQ (processor->compareStateA, processor->compareStateB);
        }
    }

    // Without a Default preset the threshold must stay at -10, which is neither the -20 nor the
    // -30 that writeLibrary stores, so no other preset was loaded in its place.
    TEST_F (FileFailures, WithoutAWritableFolderTheInstanceRunsOnItsDefaultsAndListsOnlyRealFiles)
    {
        for (const bool otherPresets : { false, true })
        {
            for (const auto& c : failureCases())
            {
                SCOPED_TRACE (juce::String (c.what) + (otherPresets ? ", other presets present" : ", empty folder"));
                removeDocuments();
                ASSERT_TRUE (presetFolder().createDirectory().wasOk());
                const auto files = otherPresets ? writeLibrary (false) : std::map<juce::String, juce::MemoryBlock>();

                std::unique_ptr<PluginProcessor> processor;
                {
                    auto failure = c.arrange (presetFile ("Default"));
                    processor = TestSupport::createProcessor();
                }

                expectLibraryUnchanged (files);
                EXPECT_FALSE (presetFile ("Default").exists());
                EXPECT_EQ (processor->presetFiles.size(), otherPresets ? 2 : 0);
                for (const auto& f : processor->presetFiles)
                    EXPECT_TRUE (f.existsAsFile());

                EXPECT_FLOAT_EQ (plainValueOf (*processor, "hx_w37_threshold_sldr"), -10.0f);
                EXPECT_EQ (processor->getExtraValue ("hx_w37_presetname", "EXTRA").toString(), "Invalid Tree!!");

                // Both compare slots have to hold the state the instance would save now, so
                // switching between them changes nothing.
                juce::MemoryBlock current;
                processor->getStateInformation (current);
                EXPECT_EQ (processor->compareStateA, current);
                EXPECT_EQ (processor->compareStateB, current);

                // Once writing works again, the next instance creates Default as usual.
                auto next = TestSupport::createProcessor();
                EXPECT_TRUE (presetFile ("Default").existsAsFile());
                // Default heads the list even beside A and B, which come before it in the
                // alphabet.
                EXPECT_EQ (next->presetFiles[0], presetFile ("Default"));
            }
        }
    }

    TEST_F (FileFailures, ADocumentsFolderThatCannotHoldPresetsLeavesTheInstanceOnItsDefaults)
    {
        const auto documents = documentsFolder();
        ASSERT_TRUE (documents.replaceWithText ("not a folder"));

        auto processor = TestSupport::createProcessor();

        EXPECT_TRUE (documents.existsAsFile());
        EXPECT_EQ (documents.loadFileAsString(), "not a folder");
        EXPECT_TRUE (processor->presetFiles.isEmpty());
        EXPECT_FLOAT_EQ (plainValueOf (*processor, "hx_w37_threshold_sldr"), -10.0f);
        EXPECT_FALSE (processor->compareStateA.isEmpty());
        EXPECT_EQ (processor->compareStateA, processor->compareStateB);
        // With no presets at all the two calls differ: the first needs a Default file and fails,
        // the second works through an empty list and succeeds.
        EXPECT_FALSE (processor->writeExtraToDefaultPreset (2, "hx_j468_easy_btn", "EXTRA"));
        EXPECT_TRUE (processor->writeExtraToAllPresets (2, "hx_w37_globaltheme_opt", "EXTRA"));   // nothing to write
    }

    TEST_F (FileFailures, AnUnknownDocumentsFolderMeansNoPresetFolderAtAll)
    {
        EXPECT_EQ (PresetLibrary::presetFolderUnder (juce::File()), juce::String());
        EXPECT_TRUE (PresetLibrary::listPresetFiles ({}).isEmpty());
        EXPECT_TRUE (PresetLibrary::listPresetFiles ("Zelvar Quennet/W37 Tavik/Presets").isEmpty());

        auto processor = TestSupport::createProcessor();
        // Clearing the folder after construction puts an otherwise normal instance into the state
        // of one that never found its documents folder.
        processor->presetFolder = {};
        EXPECT_TRUE (PresetLibrary::ensureDefaultPreset (*processor, {}).isEmpty());
        // Joining an empty documents path to the folder name would point at the root of the disk,
        // so nothing may have appeared there.
        EXPECT_FALSE (juce::File ("/Zelvar Quennet").exists());
        EXPECT_FALSE (processor->writeExtraToDefaultPreset (2, "hx_j468_easy_btn", "EXTRA"));
    }

    TEST_F (FileFailures, PatchingReportsFailedWritesAndKeepsTheFiles)
    {
        for (const auto& c : failureCases())
        {
            SCOPED_TRACE (c.what);
            removeDocuments();
            auto processor = TestSupport::createProcessor();
            // The first instance has already created Default, so only A and B are added here.
            writeLibrary (false);
            processor = TestSupport::createProcessor();   // stamps A and B too

            // The snapshot has to follow the second instance, whose start rewrites A and B.
            std::map<juce::String, juce::MemoryBlock> files;
            for (const auto& f : presetFolder().findChildFiles (juce::File::findFiles, false))
                files[f.getFileName()] = bytesOf (f);
            ASSERT_EQ (files.size(), 3u);

            {
                auto failure = c.arrange (presetFile ("Default"));
                EXPECT_FALSE (processor->writeExtraToAllPresets (2, "hx_w37_globaltheme_opt", "EXTRA"));
                EXPECT_FALSE (processor->writeExtraToDefaultPreset (2, "hx_j468_easy_btn", "EXTRA"));
            }

            expectLibraryUnchanged (files);
            // The same instance succeeds once the guard has gone, so a failed write leaves nothing
            // behind that blocks the next one.
            EXPECT_TRUE (processor->writeExtraToAllPresets (2, "hx_w37_globaltheme_opt", "EXTRA"));
            EXPECT_TRUE (processor->writeExtraToDefaultPreset (2, "hx_j468_easy_btn", "EXTRA"));
        }
    }
}

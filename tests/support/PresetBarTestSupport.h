#pragma once

// Helpers for tests of the preset bar: a processor that counts its preparations, a bar whose save
// dialog and message box are answered in process, preset files made from a processor's state, and a
// small file system that can be filled up.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/Constants.h"
#include "engine/PluginProcessor.h"
#include "presets/PresetManagerGui.h"
#include "support/PresetTestSupport.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace PresetBarTest
{
    using namespace PresetTest;

    inline void pump (int milliseconds = 40)  { TestSupport::pump (milliseconds); }
    using TestSupport::pumpUntil;

    // A real processor that counts how often it is prepared.
    class CountingProcessor : public PluginProcessor
    {
    public:
        void prepareToPlay (double sampleRate, int maximumBlockSize) override
        {
            ++prepares;
            PluginProcessor::prepareToPlay (sampleRate, maximumBlockSize);
        }

        std::atomic<int> prepares { 0 };
    };

    inline float plainValue (PluginProcessor& processor, const juce::String& id)
    {
        auto* parameter = processor.parameterTree.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    inline void setPlain (PluginProcessor& processor, const juce::String& id, float value)
    {
        auto* parameter = processor.parameterTree.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    inline juce::String extraText (PluginProcessor& processor, const juce::String& key)
    {
        return processor.getExtraValue (key, extraType).toString();
    }

    // Every parameter's plain value, in layout order.
    inline std::vector<float> parameterValues (PluginProcessor& processor)
    {
        std::vector<float> values;

        for (const auto& id : processor.parameterIds)
            values.push_back (plainValue (processor, id));

        return values;
    }

    // A preset file holding the processor's current state with some parameters (plain values) and
    // EXTRA entries replaced or added.
    inline void writePresetFrom (PluginProcessor& processor, const juce::File& file,
                                 const std::map<juce::String, float>& parameters,
                                 const std::map<juce::String, juce::String>& extras = {})
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        auto xml = xmlOf (state);
        ASSERT_NE (xml, nullptr);

        for (auto* child : xml->getChildIterator())
        {
            const auto id = child->getStringAttribute ("id");

            if (child->hasTagName ("PARAM") && parameters.count (id) > 0)
            {
                const auto& range = processor.parameterTree.getParameterRange (id);
                child->setAttribute ("value", static_cast<double> (range.snapToLegalValue (parameters.at (id))));
            }
        }

        for (const auto& [key, value] : extras)
        {
            juce::XmlElement* entry = nullptr;

            for (auto* child : xml->getChildIterator())
                if (child->hasTagName (extraType) && child->getStringAttribute ("id") == key)
                    entry = child;

            if (entry == nullptr)
            {
                entry = xml->createNewChildElement (extraType);
                entry->setAttribute ("id", key);
            }

            entry->setAttribute ("value", value);
        }

        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        writeBytes (file, block);
    }

    // The bar with its save dialog answered by `answer` (asynchronously, as the framework delivers
    // it) and its messages collected instead of shown.
    class BarHarness
    {
    public:
        explicit BarHarness (PluginProcessor& processor, int width = 314, int height = 19)
            : bar (std::make_unique<PresetManagerGui> (processor))
        {
            bar->showMessageBox = [this] (const juce::MessageBoxOptions& options, std::function<void (int)> onResult)
            {
                messages.push_back (options);

                if (onResult != nullptr)
                    juce::MessageManager::callAsync ([onResult, answer = messageAnswer] { onResult (answer); });
            };
            bar->launchSaveDialog = [this] (const PresetManagerGui::SaveDialogRequest& request,
                                            std::function<void (const juce::File&)> onChosen)
            {
                requests.push_back (request);
                juce::MessageManager::callAsync ([onChosen, chosen = answer] { onChosen (chosen); });
            };

            bar->setSize (width, height);
            pump();
        }

        PresetManagerGui* operator->() const   { return bar.get(); }
        PresetManagerGui& operator*() const    { return *bar; }

        void click (juce::Button& button)
        {
            button.triggerClick();
            pump();
        }

        void saveAs (const juce::File& chosen)
        {
            answer = chosen;
            click (bar->saveAsButton);
        }

        std::unique_ptr<PresetManagerGui> bar;
        std::vector<juce::MessageBoxOptions> messages;
        std::vector<PresetManagerGui::SaveDialogRequest> requests;
        juce::File answer;
        int messageAnswer = 1;   // the button a message box is answered with: 1 the first, 0 the last

        JUCE_DECLARE_NON_COPYABLE (BarHarness)
    };

    // What the pop-up does to the gate: its look-and-feel draws an item.
    inline void drawPopupItem (ComboBoxLAF& laf)
    {
        juce::Image image (juce::Image::ARGB, 120, 20, true);
        juce::Graphics g (image);
        laf.drawPopupMenuItem (g, { 0, 0, 120, 20 }, false, true, false, false, false, "Preset", {}, nullptr, nullptr);
    }

    // What picking an item from the open pop-up does: the menu runs the item's action, if any, and the
    // box selects the picked id (which notifies only when the selection changes).
    inline void pickFromPopup (PresetManagerGui& bar, const juce::String& text)
    {
        int id = 0;
        std::function<void()> action;

        for (juce::PopupMenu::MenuItemIterator it (*bar.presetList.getRootMenu()); it.next();)
        {
            if (it.getItem().text == text)
            {
                id = it.getItem().itemID;
                action = it.getItem().action;
            }
        }

        ASSERT_NE (id, 0) << text;

        if (action != nullptr)
            juce::MessageManager::callAsync (action);

        bar.presetList.setSelectedId (id, juce::sendNotificationAsync);
        pump();
    }

    inline juce::StringArray itemTexts (juce::ComboBox& box)
    {
        juce::StringArray texts;

        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i));

        return texts;
    }

    // A small tmpfs mounted over a folder in a mount namespace of the calling thread's own (nothing
    // outside the test sees it), which fill() then fills up. Needs the right to mount (root here).
    class ScopedSmallFileSystem
    {
    public:
        ScopedSmallFileSystem (const juce::File& folderToUse, int kilobytes)
            : folder (folderToUse)
        {
            folder.createDirectory();
            const auto path = folder.getFullPathName().toStdString();
            const auto options = "size=" + std::to_string (kilobytes) + "k";

            mounted = unshare (CLONE_NEWNS) == 0
                   && mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                   && mount ("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        }

        ~ScopedSmallFileSystem()
        {
            if (mounted)
                umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        }

        // Takes every free byte; true when the file system is full afterwards.
        bool fill()
        {
            const auto path = folder.getChildFile ("filler").getFullPathName().toStdString();
            const int fd = open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

            if (fd < 0)
                return false;

            const std::vector<char> chunk (4096, 'x');
            bool full = false;

            for (int i = 0; i < 1 << 20 && ! full; ++i)
                full = write (fd, chunk.data(), chunk.size()) < static_cast<ssize_t> (chunk.size());

            // Single bytes for what is left of the last page.
            while (write (fd, chunk.data(), 1) == 1) {}

            close (fd);
            return full;
        }

        juce::File folder;
        bool mounted = false;
    };
}

#pragma once

// Helpers for tests of state blocks and preset files: building blocks from XML text, a clean preset
// folder for each test, and ways to make file writes fail for real.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "presets/PresetLibrary.h"

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace PresetTest
{
    // A state block ("VC2!", length, XML, NUL) of the XML text, as the processor writes one.
    inline juce::MemoryBlock blockOf (const juce::String& xmlText)
    {
        juce::MemoryBlock block;
        auto xml = juce::parseXML (xmlText);
        jassert (xml != nullptr);
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    }

    inline juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    // Byte equality that also holds for two empty blocks (MemoryBlock's own == hands memcmp null pointers).
    inline bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        return a.getSize() == b.getSize() && (a.isEmpty() || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
    }

    inline void writeBytes (const juce::File& file, const juce::MemoryBlock& data)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        ASSERT_TRUE (file.create().wasOk()) << file.getFullPathName();
        ASSERT_TRUE (file.appendData (data.getData(), data.getSize())) << file.getFullPathName();
    }

    inline void writePreset (const juce::File& file, const juce::String& xmlText)
    {
        writeBytes (file, blockOf (xmlText));
    }

    inline std::unique_ptr<juce::XmlElement> xmlOf (const juce::File& file)
    {
        const auto data = bytesOf (file);
        return juce::AudioProcessor::getXmlFromBinary (data.getData(), static_cast<int> (data.getSize()));
    }

    inline std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
    {
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    }

    // The "value" texts of every child of the tag (ignoring case) whose "id" is the key (ignoring case).
    inline juce::StringArray entryValues (const juce::XmlElement& root, const juce::String& key,
                                          const juce::String& tag = "EXTRA")
    {
        juce::StringArray values;

        for (auto* child : root.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (tag) && child->getStringAttribute ("id").equalsIgnoreCase (key))
                values.add (child->getStringAttribute ("value"));

        return values;
    }

    inline juce::File presetFolder()       { return juce::File (PresetLibrary::getPresetFolder()); }
    inline juce::File documentsFolder()    { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }
    inline juce::File presetFile (const juce::String& name) { return presetFolder().getChildFile (name + ".W37Preset"); }

    // Files of a folder whose names begin with "." (temporary files left behind).
    inline int countHiddenFiles (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, false, ".*").size();
    }

    inline void removeDocuments()
    {
        const auto documents = documentsFolder();

        if (documents.isDirectory())
            documents.setReadOnly (false, true);

        documents.deleteRecursively();
    }

    // Every test starts and ends without a documents folder, so without any preset.
    class Fixture : public ::testing::Test
    {
    protected:
        void SetUp() override    { removeDocuments(); }
        void TearDown() override { removeDocuments(); }
    };

    // While alive, file writes that would make a file larger than the limit fail (EFBIG), as on a
    // full disk. Affects the whole process.
    class ScopedFileSizeLimit
    {
    public:
        explicit ScopedFileSizeLimit (rlim_t bytes)
        {
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            getrlimit (RLIMIT_FSIZE, &previous);
            auto limited = previous;
            limited.rlim_cur = bytes;
            active = setrlimit (RLIMIT_FSIZE, &limited) == 0;
        }

        ~ScopedFileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

        bool active = false;

    private:
        rlimit previous {};
        void (*previousHandler) (int) = SIG_DFL;
    };

    // While alive, the calling thread obeys file permissions even when running as root: the
    // capabilities that override them are dropped from its effective set (and given back afterwards).
    class ScopedFilePermissions
    {
    public:
        ScopedFilePermissions()
        {
            if (geteuid() != 0)
                return;

            if (syscall (SYS_capget, &header, saved) != 0)
                return;

            __user_cap_data_struct reduced[2] { saved[0], saved[1] };
            const auto overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
            reduced[0].effective &= ~overrides;
            dropped = syscall (SYS_capset, &header, reduced) == 0;
        }

        ~ScopedFilePermissions()
        {
            if (dropped)
                syscall (SYS_capset, &header, saved);
        }

        // True when permissions now apply to this thread.
        bool effective() const { return geteuid() != 0 || dropped; }

    private:
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct saved[2] {};
        bool dropped = false;
    };
}

/*
 * Runs a save as a chain of steps joined by &&: an unused sibling name is picked, filled,
 * measured, then renamed over the target. The first step that fails ends the chain, so only the
 * final rename touches the target. The temporary sits beside the target because a rename is atomic
 * only within one file system.
 */
#include "engine/AtomicFile.h"

#if ! JUCE_WINDOWS
 #include <cstdio>
#endif

namespace AtomicFile
{
    namespace
    {
        juce::File hiddenSiblingFor (const juce::File& target)
        {
            juce::Random random;

            for (;;)
            {
                auto candidate = target.getSiblingFile ("." + target.getFileNameWithoutExtension() + "_temp"
                                                        + juce::String::toHexString (random.nextInt())
                                                        + target.getFileExtension());

                if (! candidate.exists())
                    return candidate;
            }
        }

        bool writeCompletely (const juce::File& file, const void* data, size_t numBytes)
        {
            // Closes on return, before the caller measures and renames the file; Windows can
            // refuse to move a file that is still open.
            juce::FileOutputStream out (file);

            if (out.failedToOpen())
                return false;

            const bool written = out.write (data, numBytes);
            out.flush();    // also syncs the file to disk

            // The status is read after the flush because buffered bytes may fail only then, for
            // example on a full disk.
            return written && out.getStatus().wasOk();
        }

        bool renameOver (const juce::File& source, const juce::File& target)
        {
           #if JUCE_WINDOWS
            return source.replaceFileIn (target);
           #else
            // A plain rename: atomic, and unlike File::replaceFileIn it never falls back to deleting
            // the target and copying, which could remove an empty folder that has the target's name.
            return std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
           #endif
        }
    }

    bool replaceWithData (const juce::File& target, const void* data, size_t numBytes)
    {
        // Empty data is refused here, so a call without content cannot replace the target with an
        // empty file.
        if (data == nullptr || numBytes == 0 || target == juce::File() || target.isDirectory())
            return false;

        const auto temporary = hiddenSiblingFor (target);

        const bool replaced = writeCompletely (temporary, data, numBytes)
                           && temporary.getSize() == static_cast<juce::int64> (numBytes)
                           && renameOver (temporary, target);

        // Also reached when the temporary was never created.
        if (! replaced)
            temporary.deleteFile();

        return replaced;
    }

    bool replaceWithData (const juce::File& target, const juce::MemoryBlock& data)
    {
        return replaceWithData (target, data.getData(), data.getSize());
    }
}

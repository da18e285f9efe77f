#include "editor/DocumentOpener.h"

#if JUCE_LINUX || JUCE_BSD
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace DocumentOpener
{
   #if JUCE_LINUX || JUCE_BSD
    namespace
    {
        juce::File findOnPath (const juce::String& program)
        {
            const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});

            for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
            {
                if (folder.isEmpty() || ! juce::File::isAbsolutePath (folder))
                    continue;

                const auto candidate = juce::File (folder).getChildFile (program);

                if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                    return candidate;
            }

            return {};
        }
    }

    bool open (const juce::File& file)
    {
        const auto opener = findOnPath ("xdg-open");

        if (opener == juce::File())
            return false;

        const auto program = opener.getFullPathName().toStdString();
        const auto document = file.getFullPathName().toStdString();

        // Started from a child that exits at once, so the opener is not left as our child process.
        const auto child = fork();

        if (child < 0)
            return false;

        if (child == 0)
        {
            setsid();

            if (fork() == 0)
            {
                const char* const argv[] = { program.c_str(), document.c_str(), nullptr };
                execv (program.c_str(), const_cast<char* const*> (argv));
            }

            _exit (0);
        }

        int status = 0;
        return waitpid (child, &status, 0) == child;
    }
   #else
    bool open (const juce::File& file)
    {
        return file.startAsProcess();
    }
   #endif
}

#pragma once

#include <juce_core/juce_core.h>

namespace Platform
{
    // The folder under which "Zelvar Quennet/..." lives: the all-users documents folder on Windows.
    // Elsewhere the user's documents folder, because the all-users one (/opt on Linux) is not writable
    // by ordinary users; JUCE resolves it through XDG_DOCUMENTS_DIR and HOME.
    inline juce::File sharedDocumentsFolder()
    {
       #if JUCE_WINDOWS
        return juce::File::getSpecialLocation (juce::File::commonDocumentsDirectory);
       #else
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
       #endif
    }
}

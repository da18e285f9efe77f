#pragma once

#include <juce_core/juce_core.h>

namespace PresetLibrary
{
    // Full path of the preset folder; builds the path only and touches no file.
    juce::String getPresetFolder();
}

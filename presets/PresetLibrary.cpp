#include "presets/PresetLibrary.h"

#include "engine/Constants.h"
#include "engine/Platform.h"

namespace PresetLibrary
{
    juce::String getPresetFolder()
    {
        return Platform::sharedDocumentsFolder()
            .getChildFile (makerName)
            .getChildFile (productName)
            .getChildFile ("Presets")
            .getFullPathName();
    }
}

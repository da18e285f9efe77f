#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ImageGen
{
    // Composes one review sheet per theme from the generated files in folder: the full and compact panels
    // with every control drawn from its image at its layout place (at full and at half size), and one
    // representative frame of every image of that theme.
    bool writeContactSheets (const juce::File& folder, const juce::File& brightSheet, const juce::File& darkSheet);
}

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "controls/FilmStrip.h"

class PluginProcessor;

// The About box: the logo and the product, version, build and host lines on a dark rounded panel.
// Shown over a blurred picture of the editor; the editor opens and closes it through aboutShown.
class VersionWindowGui : public juce::AudioProcessorEditor
{
public:
    explicit VersionWindowGui (PluginProcessor&);

    void paint (juce::Graphics&) override;

    // The lines of the box, from the top.
    juce::String getText() const;

    const juce::String version;
    const juce::String buildDate;
    const juce::String year;
    int aboutShown = 0;             // requested: set by the About menu item, cleared by a click
    int aboutShownApplied = -1;     // what the editor last applied (-1: nothing yet)
    const int referenceHeight = 250;
    // The processor as this plug-in's own type, beside the framework's reference to the same object.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow-field")
    PluginProcessor& processor;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    FilmStrip logo;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionWindowGui)
};

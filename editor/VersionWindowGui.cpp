#include "editor/VersionWindowGui.h"

#include "engine/Constants.h"
#include "engine/PluginProcessor.h"
#include "resources/ImageRegistry.h"

VersionWindowGui::VersionWindowGui (PluginProcessor& p)
    : juce::AudioProcessorEditor (p),
      version (productVersion),
      buildDate (productBuildDate),
      year (productBuildDate.getLastCharacters (4)),
      processor (p)
{
    logo.load (ImageRegistry::logo(), 1);
    setSize (500, 250);
}

juce::String VersionWindowGui::getText() const
{
    return juce::StringArray { productName,
                               "Version " + version,
                               "Built " + buildDate,
                               juce::String (juce::CharPointer_UTF8 ("\xc2\xa9 ")) + year + " " + makerName,
                               processor.wrapperTypeName + " plug-in for " + processor.osName.substring (0, 7) }
        .joinIntoString ("\n");
}

void VersionWindowGui::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (juce::Colours::black);
    g.setOpacity (0.8f);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 0.02f * w);
    g.setOpacity (1.0f);

    g.setFont (juce::Font (15.0f * h / (float) referenceHeight));
    g.setColour (juce::Colours::white);

    g.drawImage (logo.frame (0), { 0.05f * w, 0.5f * h - 0.15f * w, 0.3f * w, 0.3f * w }, juce::RectanglePlacement::stretchToFit);

    const int o = juce::jmin (getWidth(), (int) (0.8f * h));
    g.drawFittedText (getText(), { getWidth() - o, 0, o, getHeight() }, juce::Justification::centred, 10, 1.0f);
}

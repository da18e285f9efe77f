/*
 * Helpers for tests: they build the plug-in's processor, give a test a scratch folder and set
 * parameters by plain value. The processor comes from createPluginFilter, with the wrapper type
 * marked just before the call and cleared right after it.
 */
#include "support/TestSupport.h"

#include "engine/PluginProcessor.h"


namespace TestSupport
{
    std::unique_ptr<PluginProcessor> createProcessorAs (juce::AudioProcessor::WrapperType type)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        return std::unique_ptr<PluginProcessor> (dynamic_cast<PluginProcessor*> (created.release()));
    }

    std::unique_ptr<PluginProcessor> createProcessor()
    {
        return createProcessorAs (juce::AudioProcessor::wrapperType_VST3);
    }

    TemporaryFolder::TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                      .getChildFile ("tmp")
                      .getNonexistentChildFile ("folder", {}, false))
    {
        folder.createDirectory();
    }

    TemporaryFolder::~TemporaryFolder()
    {
        // Write protection that a test has set is taken off first, recursively, as it could make
        // the deletion fail.
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    void setPlainValue (juce::AudioProcessorParameter& parameter, float plainValue)
    {
        // A ranged parameter maps the plain value through its own range; any other takes it as
        // already normalised.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&parameter))
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (plainValue));
        else
            parameter.setValueNotifyingHost (plainValue);
    }
}

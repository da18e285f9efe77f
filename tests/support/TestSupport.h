#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class PluginProcessor;

namespace TestSupport
{
    // Runs the message loop for about the given time.
    inline void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (juce::jmax (1, milliseconds));
    }

    // Runs the message loop until the condition holds or the time is up; true when it held.
    template <typename Condition>
    bool pumpUntil (Condition&& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            pump (5);
        }

        return true;
    }

    // A processor created the way a plug-in client creates one: the client marks its wrapper
    // type on the calling thread, calls the factory function and clears the mark again.
    // wrapperType_AAX stands in for the AAX client, which cannot be built on this platform.
    std::unique_ptr<PluginProcessor> createProcessorAs (juce::AudioProcessor::WrapperType type);

    // A processor as the VST3 client creates it.
    std::unique_ptr<PluginProcessor> createProcessor();

    // A fresh empty folder inside the test's HOME, removed with this object.
    struct TemporaryFolder
    {
        TemporaryFolder();
        ~TemporaryFolder();
        juce::File folder;
    };

    // The normalised value a parameter takes for a plain value.
    void setPlainValue (juce::AudioProcessorParameter& parameter, float plainValue);
}

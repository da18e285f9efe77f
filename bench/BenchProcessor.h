#pragma once

// The processor as the in-process benchmarks build it, and the settings they time: the defaults,
// "OS SW" on, and everything on.

#include "engine/PluginProcessor.h"

#include <map>
#include <memory>

namespace BenchSupport
{
    using Settings = std::map<ParamIndex, float>;

    struct Configuration
    {
        const char* name;
        Settings settings;
    };

    inline const Configuration configurations[] = {
        { "defaults", {} },
        { "OS SW on", { { ParamIndex::osSwitch, 1.0f } } },
        { "everything on", { { ParamIndex::osSwitch, 1.0f }, { ParamIndex::soul, 1.0f }, { ParamIndex::osType, 1.0f },
                             { ParamIndex::overDrive, 50.0f }, { ParamIndex::lookAhead, 1.0f },
                             { ParamIndex::dynamics, 50.0f }, { ParamIndex::scHpf, 5.0f }, { ParamIndex::mix, 30.0f },
                             { ParamIndex::bias, 6.0f } } },
    };

    // A processor as the VST3 client creates it, with the settings applied as a host would.
    inline std::unique_ptr<PluginProcessor> makeProcessor (const Settings& settings)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        std::unique_ptr<PluginProcessor> processor (dynamic_cast<PluginProcessor*> (createPluginFilter()));
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        for (const auto& [index, value] : settings)
            if (auto* parameter = processor->parameterTree.getParameter (parameterIdAt (index)))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

        return processor;
    }
}

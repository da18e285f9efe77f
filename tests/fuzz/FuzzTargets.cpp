/*
 * Pushes arbitrary bytes into the plug-in by three routes: a saved state, text typed into
 * parameters, and a preset file. Each route runs the one-time process set-up first, feeds its
 * input, then checks the parameters and aborts on a broken rule, which a fuzzer records as a
 * crash. State and text inputs share one long-lived processor, so settings left by one input are
 * the starting point of the next. The preset route builds a new processor for each input instead.
 */
#include "fuzz/FuzzTargets.h"

#include "engine/PluginProcessor.h"
#include "presets/PresetLibrary.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <memory>
#include <string>

#include <unistd.h>


namespace
{
    std::unique_ptr<PluginProcessor> makeProcessor()
    {
        // JUCE reads this type while an AudioProcessor is being constructed, so it is set just
        // before creation and put back afterwards.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        std::unique_ptr<PluginProcessor> processor (dynamic_cast<PluginProcessor*> (createPluginFilter()));
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }

    // Lives until the process ends: a fuzzer never returns from its loop to tear it down.
    PluginProcessor& sharedProcessor()
    {
        static auto* processor = makeProcessor().release();
        return *processor;
    }

    void checkParameters (PluginProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
        {
            const float value = parameter->getValue();

            if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
                std::abort();
        }

        // The mirrored values are checked for finiteness only; the 0 to 1 range applies to the
        // normalised values above.
        for (int i = 0; i < numHostParameters; ++i)
            if (! std::isfinite (processor.mirror (static_cast<ParamIndex> (i))))
                std::abort();
    }
}

namespace FuzzTargets
{
    void initialise()
    {
        static const bool done = []
        {
            std::string home = "/tmp/w37-fuzz-home-XXXXXX";

            // mkdtemp replaces the trailing X characters in place, so it needs a writable string
            // and home then holds the real path.
            if (mkdtemp (home.data()) == nullptr)
                std::abort();

            setenv ("HOME", home.c_str(), 1);
            unsetenv ("XDG_DOCUMENTS_DIR");
            // Never shut down: static destructors run after the framework's own at exit.
            juce::initialiseJuce_GUI();
            return true;
        }();

        juce::ignoreUnused (done);
    }

    int restoreState (const std::uint8_t* data, std::size_t size)
    {
        initialise();
        auto& processor = sharedProcessor();
        processor.setStateInformation (data, static_cast<int> (juce::jmin (size, (std::size_t) 1 << 24)));
        checkParameters (processor);

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);

        if (saved.getSize() < 9)
            std::abort();

        return 0;
    }

    int parseParameterText (const std::uint8_t* data, std::size_t size)
    {
        initialise();
        auto& processor = sharedProcessor();
        // Text arrives as a host delivers it to the VST3 client: UTF-16 code units, zero-terminated.
        std::vector<juce::CharPointer_UTF16::CharType> units (juce::jmin (size, (std::size_t) 4096) / 2 + 1, 0);
        // An odd last byte is dropped and the final unit stays zero: 5 bytes give 3 units, 2 of
        // them filled.
        std::memcpy (units.data(), data, (units.size() - 1) * 2);
        const juce::String text (juce::CharPointer_UTF16 (units.data()));

        for (auto* parameter : processor.getParameters())
        {
            const float value = parameter->getValueForText (text);

            if (! std::isfinite (value))
                std::abort();

            parameter->setValueNotifyingHost (value);
            juce::ignoreUnused (parameter->getCurrentValueAsText());
        }

        checkParameters (processor);
        return 0;
    }

    int loadPresetFile (const std::uint8_t* data, std::size_t size)
    {
        // HOME must already be replaced before the preset folder is looked up.
        initialise();
        const juce::File folder (PresetLibrary::getPresetFolder());
        folder.createDirectory();
        const auto preset = folder.getChildFile ("Default" + presetExtension);
        preset.replaceWithData (data, size);

        auto processor = makeProcessor();
        checkParameters (*processor);
        return 0;
    }
}

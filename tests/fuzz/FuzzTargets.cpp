#include "fuzz/FuzzTargets.h"

#include "engine/HostState.h"
#include "engine/PluginProcessor.h"
#include "presets/PresetLibrary.h"
#include "support/EditorValidity.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <memory>
#include <string>

#include <unistd.h>

namespace juce
{
    // The framework's own dispatcher of one round of pending messages (its message manager declares it
    // in its source; the test programs' message loops run it).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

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

    // Lives until the process ends (a fuzzer never returns from its loop to tear it down), or until a
    // replay shuts down.
    PluginProcessor*& sharedProcessorSlot()
    {
        static PluginProcessor* processor = nullptr;
        return processor;
    }

    PluginProcessor& sharedProcessor()
    {
        auto*& processor = sharedProcessorSlot();

        if (processor == nullptr)
            processor = makeProcessor().release();

        return *processor;
    }

    void dispatchPendingMessages()
    {
        for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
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

    void shutdown()
    {
        delete sharedProcessorSlot();
        sharedProcessorSlot() = nullptr;
        dispatchPendingMessages();

        // Before the statics go: the framework's timer thread must not outlive the locks it takes.
        juce::shutdownJuce_GUI();
    }

    int restoreState (const std::uint8_t* data, std::size_t size)
    {
        initialise();
        auto& processor = sharedProcessor();
        const int bytes = static_cast<int> (juce::jmin (size, (std::size_t) 1 << 24));
        processor.setStateInformation (data, bytes);
        checkParameters (processor);

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);

        if (saved.getSize() < 9)
            std::abort();

        // A state the processor took is opened in the editor (without drawing, which would cost most
        // of the fuzzer's runs): whatever its view entries hold, the editor must be a valid one.
        if (HostState::readStateBlock (data, bytes, stateType).isValid())
        {
            if (const auto problems = EditorValidity::openAndCheck (processor, false); problems.isNotEmpty())
            {
                std::fprintf (stderr, "invalid editor:\n%s\n", problems.toRawUTF8());
                std::abort();
            }

            // What the editor left to the message loop runs now, as it would in a host.
            dispatchPendingMessages();
        }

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

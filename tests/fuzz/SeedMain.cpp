// Writes the fuzzers' seed inputs: real state blocks saved by a processor, and typical texts.
//   w37_fuzz_seeds <corpus folder>
#include "fuzz/FuzzTargets.h"

#include "engine/PluginProcessor.h"
#include "support/EditorValidity.h"

#include <cstdio>


int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: w37_fuzz_seeds <corpus folder>\n");
        return 2;
    }

    FuzzTargets::initialise();
    const juce::File corpus { juce::String (argv[1]) };

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto& p = dynamic_cast<PluginProcessor&> (*processor);

    const auto write = [&] (const char* target, const juce::String& name, const void* data, size_t size)
    {
        auto folder = corpus.getChildFile (target);
        folder.createDirectory();
        folder.getChildFile (name).replaceWithData (data, size);
    };

    const auto writeState = [&] (const juce::String& name)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        write ("state", name, block.getData(), block.getSize());
        write ("preset_file", name, block.getData(), block.getSize());
    };

    writeState ("default");

    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (0.8f);

    p.setExtraValue ("Seed", "hx_w37_presetname", "EXTRA");
    p.setExtraValue (2, "hx_w37_theme_btn", "EXTRA");
    writeState ("changed");

    // The editor's view entries with values of every kind, each kind in all of them at once and each
    // entry alone with a few, so that the fuzzer mutates them with an editor open.
    {
        using EditorValidity::EntryKind;
        juce::MemoryBlock fresh;
        p.getStateInformation (fresh);

        const juce::String* viewKeys[] = { &ParameterIDs::widthKey, &ParameterIDs::heightKey, &ParameterIDs::compactViewKey,
                                           &ParameterIDs::themeButtonKey, &ParameterIDs::globalThemeKey, &ParameterIDs::ioMeterModeKey,
                                           &ParameterIDs::rawInputKey, &ParameterIDs::presetIndexKey, &ParameterIDs::presetNameKey,
                                           &ParameterIDs::redDotKey };
        const struct { const char* name; EntryKind kind; const char* text; } kinds[] = {
            { "novalue", EntryKind::noValue, "" }, { "empty", EntryKind::text, "" }, { "text", EntryKind::text, "wide" },
            { "plain", EntryKind::text, "2" }, { "wide", EntryKind::text, "1443.0" }, { "huge", EntryKind::text, "1e300" },
            { "intlimit", EntryKind::text, "2147483647" }, { "negative", EntryKind::text, "-7" }, { "nan", EntryKind::text, "nan" },
            { "inf", EntryKind::text, "inf" }, { "binary", EntryKind::binary, "2" } };

        for (const auto& k : kinds)
        {
            auto state = fresh;

            for (const auto* key : viewKeys)
                state = EditorValidity::stateWithEntry (state, *key, k.kind, k.text);

            write ("state", juce::String ("view-all-") + k.name, state.getData(), state.getSize());
        }

        for (const auto* key : viewKeys)
            for (const char* text : { "3", "-1", "1e999999" })
            {
                const auto state = EditorValidity::stateWithEntry (fresh, *key, EntryKind::text, text);
                write ("state", "view-" + *key + "-" + juce::String (text), state.getData(), state.getSize());
            }
    }

    const char* texts[] = { "10", "-10.00 dB", "ON", "off", "nan", "inf", "50 Hz", "Hammer :1", "7.0 ms",
                            "4:1", "100.0 %D", "1e38", "-0", " Hammer OFF" };
    int index = 0;

    for (const auto* text : texts)
        write ("parameter_text", "text" + juce::String (index++), text, std::strlen (text));

    processor.reset();
    std::printf ("wrote seeds to %s\n", corpus.getFullPathName().toRawUTF8());
    return 0;
}

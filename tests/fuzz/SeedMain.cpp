// Writes the fuzzers' seed inputs: real state blocks saved by a processor, and typical texts.
//   w37_fuzz_seeds <corpus folder>
#include "fuzz/FuzzTargets.h"

#include "engine/PluginProcessor.h"

#include <cstdio>


// Saves the same processor twice, first untouched and then altered, so the order of the steps
// decides what each seed holds. The sub-folder names have to match those the replay program looks
// for.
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
        // Replacing the contents lets a second run refresh the seeds under the same names.
        folder.getChildFile (name).replaceWithData (data, size);
    };

    // Captures the state at the moment of the call and files the same bytes as a seed for both the
    // state and the preset target.
    const auto writeState = [&] (const juce::String& name)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        write ("state", name, block.getData(), block.getSize());
        write ("preset_file", name, block.getData(), block.getSize());
    };

    writeState ("default");

    // The value is normalised, so 0.8 is in range for each parameter whatever its unit.
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (0.8f);

    p.setExtraValue ("Seed", "hx_w37_presetname", "EXTRA");
    p.setExtraValue (2, "hx_w37_theme_btn", "EXTRA");
    writeState ("changed");

    const char* texts[] = { "10", "-10.00 dB", "ON", "off", "nan", "inf", "50 Hz", "Hammer :1", "7.0 ms",
                            "4:1", "100.0 %D", "1e38", "-0", " Hammer OFF" };
    int index = 0;

    for (const auto* text : texts)
        write ("parameter_text", "text" + juce::String (index++), text, std::strlen (text));

    // Destroys the processor before main returns; p must not be used after this.
    processor.reset();
    std::printf ("wrote seeds to %s\n", corpus.getFullPathName().toRawUTF8());
    return 0;
}

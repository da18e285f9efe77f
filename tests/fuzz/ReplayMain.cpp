// Replays every kept fuzzer finding (and the seeds) through its target in a normal test build.
//   w37_fuzz_replay <regressions folder>
// The folder holds one sub-folder per target: state, parameter_text, preset_file.
#include "fuzz/FuzzTargets.h"

#include <juce_core/juce_core.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: w37_fuzz_replay <regressions folder>\n");
        return 2;
    }

    FuzzTargets::initialise();

    const struct { const char* folder; int (*target) (const std::uint8_t*, std::size_t); } targets[] = {
        { "state", FuzzTargets::restoreState },
        { "parameter_text", FuzzTargets::parseParameterText },
        { "preset_file", FuzzTargets::loadPresetFile },
    };

    int replayed = 0;

    for (const auto& t : targets)
    {
        const auto folder = juce::File (juce::String (argv[1])).getChildFile (t.folder);

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            t.target (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
            ++replayed;
        }
    }

    FuzzTargets::shutdown();
    std::printf ("replayed %d inputs without a fault\n", replayed);
    return 0;
}

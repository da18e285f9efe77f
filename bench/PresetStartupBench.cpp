// Cost of the preset folder at instance construction (listing, Default, two stamping passes with a
// flushed atomic write per file) and of patching one entry into every preset, by library size.
// Runs in a temporary HOME that is removed afterwards.

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "engine/PluginProcessor.h"
#include "presets/PresetLibrary.h"

#include <cstdlib>

namespace
{
    // Leaves the library holding the given number of presets. The loop starts at 1 because the
    // Default preset that building the seed creates counts as the first: 10 gives "Preset 1" to
    // "Preset 9" beside it.
    void fillLibrary (int presets)
    {
        const juce::File folder (PresetLibrary::getPresetFolder());
        // Clears the tree two levels above the preset folder, so that files from the previous size
        // are not counted again. It relies on main having redirected HOME first.
        folder.getParentDirectory().getParentDirectory().deleteRecursively();

        // Built after the deletion, so that it starts from an empty library; its state becomes the
        // content of each copy.
        std::unique_ptr<PluginProcessor> seed (static_cast<PluginProcessor*> (createPluginFilter()));
        juce::MemoryBlock state;
        seed->getStateInformation (state);

        for (int i = 1; i < presets; ++i)
            folder.getChildFile ("Preset " + juce::String (i) + ".W37Preset").replaceWithData (state.getData(), state.getSize());
    }

    void construction (benchmark::State& state)
    {
        fillLibrary (static_cast<int> (state.range (0)));

        for (auto _ : state)
        {
            // The processor goes out of scope inside the loop, so its destruction is timed as
            // well.
            std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
            benchmark::DoNotOptimize (processor.get());
        }

        state.counters["presets"] = static_cast<double> (state.range (0));
    }

    void themeIntoEveryPreset (benchmark::State& state)
    {
        fillLibrary (static_cast<int> (state.range (0)));
        std::unique_ptr<PluginProcessor> processor (static_cast<PluginProcessor*> (createPluginFilter()));
        int theme = 1;

        // The value cycles 2, 3, 1, 2 and so on, so each pass writes something other than the pass
        // before.
        for (auto _ : state)
            benchmark::DoNotOptimize (processor->writeExtraToAllPresets (theme++ % 3 + 1, "hx_w37_globaltheme_opt", "EXTRA"));

        state.counters["presets"] = static_cast<double> (state.range (0));
    }

    BENCHMARK (construction)->Arg (1)->Arg (10)->Arg (100)->Unit (benchmark::kMillisecond);
    BENCHMARK (themeIntoEveryPreset)->Arg (10)->Arg (100)->Unit (benchmark::kMillisecond);
}

int main (int argc, char** argv)
{
    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("w37-bench-home", {});
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    // An inherited documents path could otherwise lead outside the temporary HOME.
    unsetenv ("XDG_DOCUMENTS_DIR");

    int result = 0;
    {
        // The inner scope shuts JUCE down before the directory is deleted.
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    home.deleteRecursively();
    return result;
}

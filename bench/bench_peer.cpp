// Side by side with a peer: our built VST3 (through JUCE's VST3 hosting) against LSP Compressor Stereo
// (Debian's lsp-plugins-lv2, through JUCE's LV2 hosting), both at their defaults, at 48 kHz stereo,
// block 512, on the same material. Absolute speed on shared machines drifts a lot, so the two run in
// short alternating turns and the figure that counts is the median over rounds of the CPU ratio
// ours / peer, taken within each round. "OS SW" on and "everything on" run in the same rounds for context.
//
// CPU time is the processing thread's, as for one core of a host. The other threads are the
// frameworks' polling loops (the LV2 host's worker, the plug-in's own message thread); their share of the
// process CPU over the rounds is printed, so work a plug-in handed to a thread of its own would show.
//
//   bench/setup-peer.sh && build/bench/bench_peer [--rounds 20] [--seconds 1] [--peer URI]

#include <juce_audio_processors/juce_audio_processors.h>

#include "bench/BenchSupport.h"
#include "support/ExpectedParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    const char* const peerName = "LSP Compressor Stereo";
    const char* const peerUri = "http://lsp-plug.in/plugins/lv2/compressor_stereo";

    using BenchSupport::threadCpuSeconds;
    using BenchSupport::processCpuSeconds;

    using Settings = std::map<std::string, float>;   // parameter name -> plain value

    struct Contender
    {
        Contender (std::string nameToUse, std::unique_ptr<juce::AudioPluginInstance> instance)
            : name (std::move (nameToUse)), plugin (std::move (instance)) {}

        std::string name;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        juce::AudioBuffer<float> block;
        int position = 0;
        std::vector<double> nsPerFrame;   // one entry per round
        long blocksPerRun = 0;
    };

    // Program-like material, the same as bench_processor's: a swelling chord with a little noise,
    // loud enough to compress. About two seconds, a whole number of blocks, looped.
    juce::AudioBuffer<float> makeMaterial()
    {
        const int period = static_cast<int> (sampleRate * 2.0) / blockSize * blockSize;
        juce::AudioBuffer<float> source (2, period);
        BenchSupport::fillProgramMaterial (source, sampleRate);
        return source;
    }

    std::unique_ptr<juce::AudioPluginInstance> loadOurs (juce::VST3PluginFormat& format)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, W37_VST3_BUNDLE);

        if (types.size() != 1)
        {
            std::fprintf (stderr, "cannot describe %s\n", W37_VST3_BUNDLE);
            return {};
        }

        juce::String error;
        auto plugin = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

        if (plugin == nullptr)
            std::fprintf (stderr, "cannot load %s: %s\n", W37_VST3_BUNDLE, error.toRawUTF8());

        return plugin;
    }

    // The peer by its URI; failing that, by its name among every LV2 plug-in JUCE's scan finds.
    std::unique_ptr<juce::PluginDescription> describePeer (juce::LV2PluginFormat& format, const juce::String& uri)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, uri);

        if (types.isEmpty())
            for (const auto& identifier : format.searchPathsForPlugins (format.getDefaultLocationsToSearch(), true))
            {
                juce::OwnedArray<juce::PluginDescription> found;
                format.findAllTypesForFile (found, identifier);

                for (auto* description : found)
                    if (description->name == peerName)
                        types.add (new juce::PluginDescription (*description));
            }

        if (types.isEmpty())
            return {};

        return std::make_unique<juce::PluginDescription> (*types[0]);
    }

    const Expected::Parameter& expectedByName (const std::string& name)
    {
        for (const auto& p : Expected::parameters)
            if (name == p.name)
                return p;

        throw std::runtime_error ("no parameter " + name);
    }

    juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& plugin, const std::string& name)
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (100) == juce::String (name))
                return parameter;

        return nullptr;
    }

    int channelsOf (const juce::AudioPluginInstance& plugin)
    {
        return juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    }

    void prepare (juce::AudioPluginInstance& plugin)
    {
        plugin.releaseResources();
        plugin.setProcessingPrecision (juce::AudioProcessor::singlePrecision);
        plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
        plugin.prepareToPlay (sampleRate, blockSize);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    // Sets our switches, lets them reach the processor with a few blocks, then prepares afresh.
    bool configure (juce::AudioPluginInstance& plugin, const Settings& settings)
    {
        for (const auto& [name, value] : settings)
        {
            auto* parameter = findByName (plugin, name);

            if (parameter == nullptr)
            {
                std::fprintf (stderr, "no parameter \"%s\"\n", name.c_str());
                return false;
            }

            parameter->setValueNotifyingHost (Expected::normalised (expectedByName (name), value));
        }

        juce::AudioBuffer<float> silence (channelsOf (plugin), 32);
        juce::MidiBuffer midi;

        for (int i = 0; i < 5; ++i)
        {
            silence.clear();
            plugin.processBlock (silence, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        prepare (plugin);
        return true;
    }

    // The main channels the material goes to (stereo, or the first alone for a mono plug-in).
    int mainChannels (const Contender& c)
    {
        return juce::jmin (2, c.plugin->getMainBusNumInputChannels(), c.block.getNumChannels());
    }

    // One host block of the material from the given position; side-chain channels stay silent.
    void fill (Contender& c, const juce::AudioBuffer<float>& material, int position)
    {
        c.block.clear();

        for (int ch = 0; ch < mainChannels (c); ++ch)
            c.block.copyFrom (ch, 0, material, ch, position, blockSize);
    }

    // Processes the given number of host blocks; returns the CPU seconds this thread spent on them.
    double run (Contender& c, const juce::AudioBuffer<float>& material, long blocks)
    {
        juce::ScopedNoDenormals noDenormals;   // as a host's audio thread runs
        juce::MidiBuffer midi;
        const double start = threadCpuSeconds();

        for (long b = 0; b < blocks; ++b)
        {
            fill (c, material, c.position);
            c.position = (c.position + blockSize) % material.getNumSamples();
            c.plugin->processBlock (c.block, midi);
            midi.clear();
        }

        return threadCpuSeconds() - start;
    }

    // Output level against input level (dB, RMS of the main channels) over one pass of the material,
    // untimed: shows that each contender really works on the signal.
    double levelChange (Contender& c, const juce::AudioBuffer<float>& material)
    {
        juce::ScopedNoDenormals noDenormals;
        juce::MidiBuffer midi;
        double in = 0.0, out = 0.0;

        for (int start = 0; start < material.getNumSamples(); start += blockSize)
        {
            fill (c, material, start);
            c.plugin->processBlock (c.block, midi);
            midi.clear();

            for (int ch = 0; ch < mainChannels (c); ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    in += juce::square (static_cast<double> (material.getSample (ch, start + i)));
                    out += juce::square (static_cast<double> (c.block.getSample (ch, i)));
                }
        }

        c.position = 0;
        return 10.0 * std::log10 (out / in);
    }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const auto n = values.size();
        return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
    }
}

int main (int argc, char** argv)
{
    int rounds = 20;
    double seconds = 1.0;
    juce::String uri (peerUri);

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);

        if (arg == "--rounds" && i + 1 < argc)        rounds = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc)  seconds = std::max (0.05, std::atof (argv[++i]));
        else if (arg == "--peer" && i + 1 < argc)     uri = argv[++i];
        else
        {
            std::printf ("usage: bench_peer [--rounds 20] [--seconds 1] [--peer URI]\n");
            return arg == "--help" ? 0 : 2;
        }
    }

    // Our instances touch the preset folder: keep the benchmark's away from the user's.
    char home[] = "/tmp/w37-bench-home-XXXXXX";

    if (mkdtemp (home) != nullptr)
        setenv ("HOME", home, 1);

    struct RemoveHome { const char* path; ~RemoveHome() { juce::File (path).deleteRecursively(); } } removeHome { home };
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::LV2PluginFormat lv2;
    auto peerDescription = describePeer (lv2, uri);

    if (peerDescription == nullptr)
    {
        std::printf ("%s (%s) is not installed: nothing to compare against.\n"
                     "Install it with bench/setup-peer.sh, then run this again.\n", peerName, uri.toRawUTF8());
        return 0;
    }

    juce::VST3PluginFormat vst3;
    std::vector<Contender> contenders;

    juce::String error;
    contenders.emplace_back (peerDescription->name.toStdString(),
                             lv2.createInstanceFromDescription (*peerDescription, sampleRate, blockSize, error));

    if (contenders.back().plugin == nullptr)
    {
        std::fprintf (stderr, "cannot load %s: %s\n", peerDescription->name.toRawUTF8(), error.toRawUTF8());
        return 1;
    }

    prepare (*contenders.back().plugin);

    const std::pair<const char*, Settings> ours[] = {
        { "W37 Tavik, defaults", {} },
        { "W37 Tavik, OS SW on", { { "OS SW", 1.0f } } },
        { "W37 Tavik, everything on", { { "OS SW", 1.0f }, { "Soul", 1.0f }, { "OS Type", 1.0f }, { "OverDrive", 50.0f },
                                        { "LookAhead SW", 1.0f }, { "Dynamics", 50.0f }, { "Sc/HPF", 5.0f },
                                        { "Mix", 30.0f }, { "Bias", 6.0f } } },
    };

    for (const auto& [name, settings] : ours)
    {
        contenders.emplace_back (name, loadOurs (vst3));

        if (contenders.back().plugin == nullptr || ! configure (*contenders.back().plugin, settings))
            return 1;
    }

    const auto material = makeMaterial();

    for (auto& c : contenders)
    {
        c.block.setSize (channelsOf (*c.plugin), blockSize);
        c.block.clear();
    }

    std::vector<double> levelChanges;

    for (auto& c : contenders)
        levelChanges.push_back (levelChange (c, material));

    // Warm-up, which also sizes each one's turn to take about the asked CPU time.
    for (auto& c : contenders)
    {
        long blocks = 16;
        double cpu = run (c, material, blocks);

        while (cpu < 0.2)
        {
            blocks *= 2;
            cpu = run (c, material, blocks);
        }

        c.blocksPerRun = std::max (1L, static_cast<long> (static_cast<double> (blocks) * seconds / cpu));
    }

    std::printf ("%s against %s: %d rounds of alternating turns of about %.2f s CPU each,\n"
                 "%.0f Hz stereo, block %d, float host buffers, defaults unless named, "
                 "CPU time of the processing thread\n",
                 "W37 Tavik", contenders[0].name.c_str(), rounds, seconds, sampleRate, blockSize);
    std::printf ("%5s", "round");

    for (const auto& c : contenders)
        std::printf (" %26s", c.name.c_str());

    std::printf (" %12s\n", "ours/peer");

    std::vector<double> ratios;
    const double threadStart = threadCpuSeconds(), processStart = processCpuSeconds();

    for (int round = 0; round < rounds; ++round)
    {
        // Turns go forwards in even rounds and backwards in odd ones, so a drift within a round cancels too.
        for (size_t k = 0; k < contenders.size(); ++k)
        {
            auto& c = contenders[round % 2 == 0 ? k : contenders.size() - 1 - k];
            const double cpu = run (c, material, c.blocksPerRun);
            c.nsPerFrame.push_back (1.0e9 * cpu / (static_cast<double> (c.blocksPerRun) * blockSize));
        }

        ratios.push_back (contenders[1].nsPerFrame.back() / contenders[0].nsPerFrame.back());
        std::printf ("%5d", round + 1);

        for (const auto& c : contenders)
            std::printf (" %17.0f ns/frame", c.nsPerFrame.back());

        std::printf (" %12.2f\n", ratios.back());
        std::fflush (stdout);
    }

    const double otherThreads = (processCpuSeconds() - processStart) - (threadCpuSeconds() - threadStart);
    const double allThreads = processCpuSeconds() - processStart;

    std::printf ("\nmedians over %d rounds (other threads took %.1f %% of the process CPU meanwhile)\n", rounds,
                 100.0 * otherThreads / allThreads);
    std::printf ("%-26s %12s %12s %14s %14s\n", "", "realtime x", "ns/frame", "CPU vs peer", "out/in level");

    for (size_t k = 0; k < contenders.size(); ++k)
    {
        const auto& c = contenders[k];
        std::vector<double> perRound;

        for (size_t r = 0; r < c.nsPerFrame.size(); ++r)
            perRound.push_back (c.nsPerFrame[r] / contenders[0].nsPerFrame[r]);

        const double ns = median (c.nsPerFrame);
        std::printf ("%-26s %12.1f %12.1f %13.2fx %11.1f dB\n", c.name.c_str(), 1.0e9 / (ns * sampleRate), ns,
                     median (perRound), levelChanges[k]);
    }

    std::printf ("\nCPU ratio ours/peer at defaults (median of per-round ratios): %.2f (target: at most 2.00)\n",
                 median (ratios));

    contenders.clear();
    return 0;
}

// The whole processor, in process: real-time factor (audio seconds per CPU second on one core),
// nanoseconds per stereo sample frame, the worst block against its real-time budget, and resident
// memory per instance.
//
//   bench_processor [--seconds 10] [--quick] [--only <configuration number>]

#include "engine/PluginProcessor.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>


namespace
{
    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
    }

    double wallSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_MONOTONIC, &t);
        return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
    }

    long residentKilobytes()
    {
        std::ifstream status ("/proc/self/status");
        std::string key;

        while (status >> key)
        {
            if (key == "VmRSS:")
            {
                long kb = 0;
                status >> kb;
                return kb;
            }

            status.ignore (1024, '\n');
        }

        return 0;
    }

    std::unique_ptr<PluginProcessor> makeProcessor()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        std::unique_ptr<PluginProcessor> p (dynamic_cast<PluginProcessor*> (createPluginFilter()));
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return p;
    }

    using Settings = std::map<ParamIndex, float>;

    struct Configuration
    {
        const char* name;
        Settings settings;
    };

    const Configuration configurations[] = {
        { "defaults", {} },
        { "OS SW on", { { ParamIndex::osSwitch, 1.0f } } },
        { "everything on", { { ParamIndex::osSwitch, 1.0f }, { ParamIndex::soul, 1.0f }, { ParamIndex::osType, 1.0f },
                             { ParamIndex::overDrive, 50.0f }, { ParamIndex::lookAhead, 1.0f },
                             { ParamIndex::dynamics, 50.0f }, { ParamIndex::scHpf, 5.0f }, { ParamIndex::mix, 30.0f },
                             { ParamIndex::bias, 6.0f } } },
    };

    struct Result { double realtimeFactor, nsPerFrame, worstBlockPercent; };

    Result measure (const Configuration& configuration, double rate, int blockSize, double seconds)
    {
        auto processor = makeProcessor();

        for (const auto& [index, value] : configuration.settings)
            if (auto* parameter = processor->parameterTree.getParameter (parameterIdAt (index)))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

        processor->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
        processor->prepareToPlay (rate, blockSize);

        // Program-like material: a swelling chord with noise, loud enough to compress.
        const int period = static_cast<int> (rate * 2.0);
        juce::AudioBuffer<float> source (4, period);
        juce::Random random (5);

        for (int i = 0; i < period; ++i)
        {
            const double t = i / rate;
            const double swell = std::sin (juce::MathConstants<double>::pi * t);
            const double v = 0.5 * swell * (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                            + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1375.0 * t))
                             + 0.02 * (random.nextDouble() - 0.5);
            source.setSample (0, i, static_cast<float> (v));
            source.setSample (1, i, static_cast<float> (0.9 * v));
            source.setSample (2, i, 0.0f);
            source.setSample (3, i, 0.0f);
        }

        juce::AudioBuffer<float> block (4, blockSize);
        juce::MidiBuffer midi;
        const long totalBlocks = static_cast<long> (seconds * rate / blockSize);
        const double budget = blockSize / rate;
        double worst = 0.0;
        int position = 0;

        const double cpuStart = threadCpuSeconds();

        for (long b = 0; b < totalBlocks; ++b)
        {
            for (int ch = 0; ch < 4; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, source.getSample (ch, (position + i) % period));

            position = (position + blockSize) % period;

            const double start = wallSeconds();
            processor->processBlock (block, midi);
            worst = std::max (worst, wallSeconds() - start);
        }

        const double cpu = threadCpuSeconds() - cpuStart;
        const double audio = static_cast<double> (totalBlocks) * blockSize / rate;
        return { audio / cpu, 1.0e9 * cpu / (static_cast<double> (totalBlocks) * blockSize), 100.0 * worst / budget };
    }
}

int main (int argc, char** argv)
{
    double seconds = 10.0;
    bool quick = false;
    int only = -1;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);

        if (arg == "--seconds" && i + 1 < argc)   seconds = std::atof (argv[++i]);
        else if (arg == "--quick")                quick = true;
        else if (arg == "--only" && i + 1 < argc) only = std::atoi (argv[++i]);
    }

    // Instances touch the preset folder: keep the benchmark's away from the user's.
    char home[] = "/tmp/w37-bench-home-XXXXXX";

    if (mkdtemp (home) != nullptr)
        setenv ("HOME", home, 1);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    std::printf ("W37 Tavik, whole processor, stereo, float host buffers, one core\n");
    std::printf ("%-14s %8s %6s %12s %12s %14s\n", "configuration", "rate", "block", "realtime x", "ns/frame", "worst block %");

    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const int blocks[] = { 64, 512 };

    int number = 0;

    for (const auto& configuration : configurations)
    {
        if (only >= 0 && number++ != only)
            continue;

        for (const double rate : rates)
            for (const int blockSize : blocks)
            {
                if (quick && (rate != 48000.0 || blockSize != 512))
                    continue;

                const auto r = measure (configuration, rate, blockSize, seconds);
                std::printf ("%-14s %8.0f %6d %12.1f %12.0f %14.2f\n", configuration.name, rate, blockSize,
                             r.realtimeFactor, r.nsPerFrame, r.worstBlockPercent);
                std::fflush (stdout);
            }
    }

    if (only >= 0)
        return 0;

    // Resident memory per prepared instance (48 kHz, 512).
    const long before = residentKilobytes();
    std::vector<std::unique_ptr<PluginProcessor>> instances;

    for (int i = 0; i < 16; ++i)
    {
        instances.push_back (makeProcessor());
        instances.back()->prepareToPlay (48000.0, 512);
    }

    const long after = residentKilobytes();
    std::printf ("resident memory per instance: %.1f MB (16 instances)\n", (after - before) / 1024.0 / 16.0);

    instances.clear();
    juce::File (home).deleteRecursively();
    return 0;
}

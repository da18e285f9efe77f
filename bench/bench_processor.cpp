// The whole processor, in process: real-time factor (audio seconds per CPU second on one core),
// nanoseconds per stereo sample frame, the worst block against its real-time budget, and resident
// memory per instance. With --only, --rate and --block it runs one case, for profiling (perf, callgrind).
//
//   bench_processor [--seconds 10] [--quick] [--only 0|1|2] [--rate 48000] [--block 512] [--double]
//   configurations: 0 defaults, 1 "OS SW" on, 2 everything on

#include "bench/BenchProcessor.h"
#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>


namespace
{
    using namespace BenchSupport;

    // Takes the first word of each status line as the key and drops the rest until the
    // resident-size line turns up. Returns 0 when the file cannot be opened or has no such line.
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

    struct Result { double realtimeFactor, nsPerFrame, worstBlockPercent; };

    // SampleType sets both the processor's precision and the buffers' type, which have to agree
    // for processBlock. A new processor is made for each call, so no state carries over from one
    // case to the next.
    template <typename SampleType>
    Result measure (const Configuration& configuration, double rate, int blockSize, double seconds)
    {
        auto processor = makeProcessor (configuration.settings);
        processor->setProcessingPrecision (std::is_same_v<SampleType, double> ? juce::AudioProcessor::doublePrecision
                                                                               : juce::AudioProcessor::singlePrecision);
        processor->prepareToPlay (rate, blockSize);

        const int period = static_cast<int> (rate * 2.0);
        juce::AudioBuffer<SampleType> source (4, period);   // main pair, then a silent side chain
        fillProgramMaterial (source, rate);

        juce::AudioBuffer<SampleType> block (4, blockSize);
        juce::MidiBuffer midi;
        // Rounds down to whole blocks: 10 s at 48 kHz in blocks of 512 is 937.5, so 937 run. The
        // results below use this count, not the requested seconds.
        const long totalBlocks = static_cast<long> (seconds * rate / blockSize);
        const double budget = blockSize / rate;
        double worst = 0.0;
        int position = 0;

        // Starts after the setup, so preparing and filling the material stay out of the CPU
        // figure, while the copying in the loop counts towards it.
        const double cpuStart = threadCpuSeconds();

        for (long b = 0; b < totalBlocks; ++b)
        {
            // As a host hands over its buffers: a plain copy, in at most two pieces where the material wraps.
            for (int ch = 0; ch < 4; ++ch)
                for (int done = 0; done < blockSize;)
                {
                    // At 44.1 kHz the period is 88200 frames. Block 172 starts at 88064, so it
                    // takes 136 frames from the end and then 376 from the start, and the next
                    // block begins at 376.
                    const int from = (position + done) % period;
                    const int piece = std::min (blockSize - done, period - from);
                    block.copyFrom (ch, done, source, ch, from, piece);
                    done += piece;
                }

            position = (position + blockSize) % period;

            // Wall time around processBlock alone, without the copy. The first block counts as
            // well, since there is no warm-up.
            const double start = wallSeconds();
            processor->processBlock (block, midi);
            worst = std::max (worst, wallSeconds() - start);
        }

        const double cpu = threadCpuSeconds() - cpuStart;
        const double audio = static_cast<double> (totalBlocks) * blockSize / rate;
        // Both speed figures come from the same CPU time: 937 blocks of 512 at 48 kHz are about
        // 9.99 s of audio, so 0.1 s of CPU gives roughly 100x and 208 ns per frame.
        return { audio / cpu, 1.0e9 * cpu / (static_cast<double> (totalBlocks) * blockSize), 100.0 * worst / budget };
    }
}

int main (int argc, char** argv)
{
    double seconds = 10.0;
    bool quick = false, useDouble = false;
    int only = -1, onlyBlock = 0;
    double onlyRate = 0.0;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);

        if (arg == "--seconds" && i + 1 < argc)   seconds = std::atof (argv[++i]);
        else if (arg == "--quick")                quick = true;
        else if (arg == "--only" && i + 1 < argc) only = std::atoi (argv[++i]);
        else if (arg == "--rate" && i + 1 < argc) onlyRate = std::atof (argv[++i]);
        else if (arg == "--block" && i + 1 < argc) onlyBlock = std::atoi (argv[++i]);
        else if (arg == "--double")               useDouble = true;
    }

    // Instances touch the preset folder: keep the benchmark's away from the user's.
    char home[] = "/tmp/w37-bench-home-XXXXXX";

    // Has to come before the first processor is made. mkdtemp writes the final folder name into
    // home, which the clean-up at the end uses again.
    if (mkdtemp (home) != nullptr)
        setenv ("HOME", home, 1);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    std::printf ("W37 Tavik, whole processor, stereo, %s host buffers, one core\n", useDouble ? "double" : "float");
    std::printf ("%-14s %8s %6s %12s %12s %14s\n", "configuration", "rate", "block", "realtime x", "ns/frame", "worst block %");

    std::vector<double> rates { 44100.0, 48000.0, 96000.0 };
    std::vector<int> blocks { 64, 512 };

    // Later lines win, so --quick with --block 64 runs 48 kHz at 64.
    if (quick)              { rates = { 48000.0 }; blocks = { 512 }; }
    if (onlyRate > 0.0)     rates = { onlyRate };
    if (onlyBlock > 0)      blocks = { onlyBlock };

    int number = 0;

    for (const auto& configuration : configurations)
    {
        // The counter moves only when a case was asked for. With --only 1 it skips configuration
        // 0, runs 1 and skips 2.
        if (only >= 0 && number++ != only)
            continue;

        for (const double rate : rates)
            for (const int blockSize : blocks)
            {
                const auto r = useDouble ? measure<double> (configuration, rate, blockSize, seconds)
                                         : measure<float> (configuration, rate, blockSize, seconds);
                std::printf ("%-14s %8.0f %6d %12.1f %12.0f %14.2f\n", configuration.name, rate, blockSize,
                             r.realtimeFactor, r.nsPerFrame, r.worstBlockPercent);
                std::fflush (stdout);
            }
    }

    if (only >= 0 || onlyRate > 0.0 || onlyBlock > 0)
        return 0;

    // Resident memory per prepared instance (48 kHz, 512).
    const long before = residentKilobytes();
    // Holds all the instances until the second reading, so that their memory is still in use when
    // it is taken.
    std::vector<std::unique_ptr<PluginProcessor>> instances;

    for (int i = 0; i < 16; ++i)
    {
        instances.push_back (makeProcessor ({}));
        instances.back()->prepareToPlay (48000.0, 512);
    }

    const long after = residentKilobytes();
    // Kilobytes to megabytes, then the mean over the instances: a growth of 163840 kB prints as
    // 10.0 MB.
    std::printf ("resident memory per instance: %.1f MB (16 instances)\n", (after - before) / 1024.0 / 16.0);

    // The processors go first, before their preset folder is deleted and before juceInitialiser
    // shuts the framework down on return.
    instances.clear();
    juce::File (home).deleteRecursively();
    return 0;
}

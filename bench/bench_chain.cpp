// One configuration of the whole processor, run for a fixed stretch of audio, for profiling
// (callgrind, perf) and quick timing: prints the real-time factor and nanoseconds per stereo frame.
// The material and settings are those of bench_processor; the run is deterministic apart from the
// transformer equaliser's jitter and the drift's clock.
//
//   bench_chain [--config 0|1|2] [--seconds 2] [--rate 48000] [--block 512] [--double]
//   configurations: 0 defaults, 1 "OS SW" on, 2 everything on

#include "engine/PluginProcessor.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include <unistd.h>

namespace
{
    // Counts only the time the calling thread spends on a CPU, so waiting and preemption do not
    // distort the figure. Work done on other threads would not show up in it.
    double threadCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
    }

    using Settings = std::map<ParamIndex, float>;

    // Indexed directly by --config, whose clamp to 0..2 has to follow the number of entries here.
    // The values are in each parameter's own units; main normalises them.
    const Settings configurations[] = {
        {},
        { { ParamIndex::osSwitch, 1.0f } },
        { { ParamIndex::osSwitch, 1.0f }, { ParamIndex::soul, 1.0f }, { ParamIndex::osType, 1.0f },
          { ParamIndex::overDrive, 50.0f }, { ParamIndex::lookAhead, 1.0f }, { ParamIndex::dynamics, 50.0f },
          { ParamIndex::scHpf, 5.0f }, { ParamIndex::mix, 30.0f }, { ParamIndex::bias, 6.0f } },
    };

    // Returns CPU seconds per frame, all four channels together. The processor must already be
    // prepared for this sample type and block size.
    template <typename SampleType>
    double run (PluginProcessor& processor, double rate, int blockSize, double seconds)
    {
        // Two seconds hold one full cycle of the swell, 440 cycles of the 220 Hz tone and 2750 of
        // the 1375 Hz tone, so the tones loop without a jump.
        const int period = static_cast<int> (rate * 2.0);
        juce::AudioBuffer<SampleType> source (4, period);
        // The fixed seed gives each run the same noise.
        juce::Random random (5);

        for (int i = 0; i < period; ++i)
        {
            const double t = i / rate;
            const double swell = std::sin (juce::MathConstants<double>::pi * t);
            const double v = 0.5 * swell * (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                            + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1375.0 * t))
                             + 0.02 * (random.nextDouble() - 0.5);
            source.setSample (0, i, static_cast<SampleType> (v));
            source.setSample (1, i, static_cast<SampleType> (0.9 * v));
            source.setSample (2, i, 0);
            source.setSample (3, i, 0);
        }

        juce::AudioBuffer<SampleType> block (4, blockSize);
        juce::MidiBuffer midi;
        // Only whole blocks are run: 2 s at 48000 Hz in blocks of 512 is 187.5, so 187 blocks.
        const long totalBlocks = static_cast<long> (seconds * rate / blockSize);
        int position = 0;

        const double cpuStart = threadCpuSeconds();

        for (long b = 0; b < totalBlocks; ++b)
        {
            // processBlock overwrites its buffer, so all channels are refilled each time, the
            // silent side chain too. The refill lies between the clock readings and is part of the
            // figure. The modulo is taken per sample, so a block may straddle the end of the
            // source.
            for (int ch = 0; ch < 4; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, source.getSample (ch, (position + i) % period));

            position = (position + blockSize) % period;
            processor.processBlock (block, midi);
        }

        const double cpu = threadCpuSeconds() - cpuStart;
        return cpu / (static_cast<double> (totalBlocks) * blockSize);
    }
}

int main (int argc, char** argv)
{
    int config = 0;
    double seconds = 2.0, rate = 48000.0;
    int blockSize = 512;
    bool useDouble = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);

        // Each option that takes a value checks that one follows and then steps over it. An option
        // left without its value is ignored, like an unknown argument. Out-of-range configurations
        // are clamped: 7 runs configuration 2.
        if (arg == "--config" && i + 1 < argc)        config = juce::jlimit (0, 2, std::atoi (argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc)  seconds = std::atof (argv[++i]);
        else if (arg == "--rate" && i + 1 < argc)     rate = std::atof (argv[++i]);
        else if (arg == "--block" && i + 1 < argc)    blockSize = juce::jmax (1, std::atoi (argv[++i]));
        else if (arg == "--double")                   useDouble = true;
    }

    // A writable array, because mkdtemp replaces the X characters in place.
    char home[] = "/tmp/w37-bench-home-XXXXXX";

    if (mkdtemp (home) != nullptr)
        setenv ("HOME", home, 1);

    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;

        // The base class reads this type while it is being constructed, so it is set just before
        // creation and put back straight after.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        std::unique_ptr<PluginProcessor> processor (dynamic_cast<PluginProcessor*> (createPluginFilter()));
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        for (const auto& [index, value] : configurations[config])
            if (auto* parameter = processor->parameterTree.getParameter (parameterIdAt (index)))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

        // The precision has to be chosen before prepareToPlay, and must agree with the run
        // instantiation picked below.
        processor->setProcessingPrecision (useDouble ? juce::AudioProcessor::doublePrecision
                                                     : juce::AudioProcessor::singlePrecision);
        processor->prepareToPlay (rate, blockSize);

        const double perFrame = useDouble ? run<double> (*processor, rate, blockSize, seconds)
                                          : run<float> (*processor, rate, blockSize, seconds);

        // perFrame times rate is the CPU time per second of audio. At 48000 Hz, 1000 ns per frame
        // is 0.048 s, or about 20.8x real time.
        std::printf ("configuration %d, %.0f Hz, block %d: %.1fx real time, %.0f ns per frame\n",
                     config, rate, blockSize, 1.0 / (perFrame * rate), 1.0e9 * perFrame);
    }

    // Comes after the scope above, so the processor and JUCE are gone before their HOME is
    // removed.
    juce::File (home).deleteRecursively();
    return 0;
}

// The whole processor rendered deterministically, one line per configuration, rate and block size:
// a 64-bit digest of every output bit and the output's peak. Two builds whose lines agree produced the
// same output to the last bit, which is how a change meant to be exact is checked against the build
// before it.
//
//   render_digest [--seconds 3] [--only <configuration name>]

#include "engine/PluginProcessor.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace
{
    // The drift of the equaliser reads a clock: here it advances with the audio, not with the wall.
    juce::uint32 clockNow = 0;
    juce::uint32 steppingClock()   { return clockNow; }

    using Settings = std::map<ParamIndex, float>;

    struct Configuration
    {
        const char* name;
        Settings settings;
    };

    const Configuration configurations[] = {
        { "defaults", {} },
        { "os", { { ParamIndex::osSwitch, 1.0f } } },
        { "everything", { { ParamIndex::osSwitch, 1.0f }, { ParamIndex::soul, 1.0f }, { ParamIndex::osType, 1.0f },
                          { ParamIndex::overDrive, 50.0f }, { ParamIndex::lookAhead, 1.0f },
                          { ParamIndex::dynamics, 50.0f }, { ParamIndex::scHpf, 5.0f }, { ParamIndex::mix, 30.0f },
                          { ParamIndex::bias, 6.0f } } },
        { "clipper", { { ParamIndex::limiterMode, 2.0f }, { ParamIndex::osSwitch, 1.0f }, { ParamIndex::dynamics, 80.0f } } },
        { "hot", { { ParamIndex::threshold, -40.0f }, { ParamIndex::limiterThreshold, -12.0f }, { ParamIndex::dynamics, 100.0f },
                   { ParamIndex::lookAhead, 1.0f }, { ParamIndex::overDrive, 100.0f } } },
    };

    struct Digest
    {
        std::uint64_t hash = 1469598103934665603ull;   // FNV-1a
        double peak = 0.0;

        void add (double value) noexcept
        {
            std::uint64_t bits;
            std::memcpy (&bits, &value, sizeof (bits));

            for (int byte = 0; byte < 8; ++byte)
            {
                hash ^= (bits >> (8 * byte)) & 0xffu;
                hash *= 1099511628211ull;
            }

            peak = std::max (peak, std::abs (value));
        }
    };

    template <typename Sample>
    Digest render (const Configuration& configuration, double rate, int blockSize, double seconds)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        std::unique_ptr<PluginProcessor> p (dynamic_cast<PluginProcessor*> (createPluginFilter()));
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        for (const auto& [index, value] : configuration.settings)
            if (auto* parameter = p->parameterTree.getParameter (parameterIdAt (index)))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

        for (auto* s : { &p->subProcessor1, &p->subProcessor2 })
        {
            s->clock = &steppingClock;
            s->random.setSeed (7);
        }

        clockNow = 0;
        p->setProcessingPrecision (std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                  : juce::AudioProcessor::singlePrecision);
        p->prepareToPlay (rate, blockSize);

        // The equaliser's jitter redraws on a wall-clock timer: pin it to its base gain.
        for (auto* s : { &p->subProcessor1, &p->subProcessor2 })
            for (auto* band : { &s->txBell, &s->txHighPass })
            {
                band->stopTimer (1);
                band->setJitterPercent (0.0);
                band->timerCallback (1);
            }

        // A chord swelling from silence to well over full scale and back, with a little noise.
        const int total = (int) (rate * seconds);
        juce::AudioBuffer<Sample> block (4, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (5);
        Digest digest;

        for (int start = 0; start + blockSize <= total; start += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const double t = (start + i) / rate;
                const double swell = 1.5 * std::pow (std::sin (juce::MathConstants<double>::pi * t / 1.5), 2.0);
                const double v = 0.5 * swell * (std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                                + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1375.0 * t))
                                 + 0.02 * (random.nextDouble() - 0.5);
                block.setSample (0, i, (Sample) v);
                block.setSample (1, i, (Sample) (0.9 * v));
                block.setSample (2, i, (Sample) 0);
                block.setSample (3, i, (Sample) 0);
            }

            clockNow += (juce::uint32) (1000.0 * blockSize / rate + 0.5);
            p->processBlock (block, midi);

            for (int i = 0; i < blockSize; ++i)
            {
                digest.add ((double) block.getSample (0, i));
                digest.add ((double) block.getSample (1, i));
            }
        }

        return digest;
    }
}

int main (int argc, char** argv)
{
    double seconds = 3.0;
    std::string only;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);

        if (arg == "--seconds" && i + 1 < argc)    seconds = std::atof (argv[++i]);
        else if (arg == "--only" && i + 1 < argc)  only = argv[++i];
    }

    // Instances touch the preset folder: keep this program's away from the user's.
    char home[] = "/tmp/w37-digest-home-XXXXXX";

    if (mkdtemp (home) != nullptr)
        setenv ("HOME", home, 1);

    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;

        std::printf ("W37 Tavik, whole processor rendered for %.1f s, stereo\n", seconds);
        std::printf ("%-12s %6s %8s %6s %16s %12s\n", "configuration", "host", "rate", "block", "digest", "peak");

        for (const auto& configuration : configurations)
        {
            if (! only.empty() && only != configuration.name)
                continue;

            for (const double rate : { 48000.0, 96000.0 })
                for (const int blockSize : { 512, 64 })
                {
                    const auto d = render<double> (configuration, rate, blockSize, seconds);
                    std::printf ("%-12s %6s %8.0f %6d %016llx %12.9f\n", configuration.name, "double", rate, blockSize,
                                 (unsigned long long) d.hash, d.peak);

                    const auto f = render<float> (configuration, rate, blockSize, seconds);
                    std::printf ("%-12s %6s %8.0f %6d %016llx %12.9f\n", configuration.name, "float", rate, blockSize,
                                 (unsigned long long) f.hash, f.peak);
                    std::fflush (stdout);
                }
        }
    }

    juce::File (home).deleteRecursively();
    return 0;
}

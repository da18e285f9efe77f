// The whole processor rendered deterministically, one line per configuration, rate and block size:
// a 64-bit digest of every output bit and the output's peak. Two builds whose lines agree produced the
// same output to the last bit, which is how a change meant to be exact is checked against the build
// before it. A change meant to differ only by rounding is checked with --save in the build before it
// and --against in the build after: each line then gives the largest difference between the two
// outputs, in dB below the output's peak.
//
//   render_digest [--seconds 3] [--only <configuration name>] [--save DIR | --against DIR]

#include "bench/BenchProcessor.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
    // The drift of the equaliser reads a clock: here it advances with the audio, not with the wall.
    juce::uint32 clockNow = 0;
    juce::uint32 steppingClock()   { return clockNow; }

    using BenchSupport::Configuration;

    // The benchmarks' three configurations under short names (they name the saved renderings), and two more.
    const Configuration configurations[] = {
        { "defaults", BenchSupport::configurations[0].settings },
        { "os", BenchSupport::configurations[1].settings },
        { "everything", BenchSupport::configurations[2].settings },
        { "clipper", { { ParamIndex::limiterMode, 2.0f }, { ParamIndex::osSwitch, 1.0f }, { ParamIndex::dynamics, 80.0f } } },
        { "hot", { { ParamIndex::threshold, -40.0f }, { ParamIndex::limiterThreshold, -12.0f }, { ParamIndex::dynamics, 100.0f },
                   { ParamIndex::lookAhead, 1.0f }, { ParamIndex::overDrive, 100.0f } } },
    };

    struct Digest
    {
        std::uint64_t hash = 1469598103934665603ull;   // FNV-1a
        double peak = 0.0;
        std::vector<double> samples;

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
            samples.push_back (value);
        }
    };

    // Writes the samples to file, or compares them with those saved there: the largest difference in
    // dB below the peak ("same" when every bit agrees, "missing" without a saved rendering).
    std::string saveOrCompare (const Digest& digest, const std::string& saveDir, const std::string& againstDir,
                               const std::string& name)
    {
        if (! saveDir.empty())
        {
            juce::File (saveDir).getChildFile (name).replaceWithData (digest.samples.data(), digest.samples.size() * sizeof (double));
            return "saved";
        }

        if (againstDir.empty())
            return {};

        juce::MemoryBlock saved;

        if (! juce::File (againstDir).getChildFile (name).loadFileAsData (saved) || saved.getSize() != digest.samples.size() * sizeof (double))
            return "missing";

        const auto* before = static_cast<const double*> (saved.getData());
        double largest = 0.0;

        for (size_t i = 0; i < digest.samples.size(); ++i)
            largest = std::max (largest, std::abs (digest.samples[i] - before[i]));

        if (largest == 0.0)
            return "same";

        char text[64];
        std::snprintf (text, sizeof (text), "%.1f dB", 20.0 * std::log10 (largest / std::max (digest.peak, 1.0e-30)));
        return text;
    }

    template <typename Sample>
    Digest render (const Configuration& configuration, double rate, int blockSize, double seconds)
    {
        auto p = BenchSupport::makeProcessor (configuration.settings);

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
    std::string only, saveDir, againstDir;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);

        if (arg == "--seconds" && i + 1 < argc)    seconds = std::atof (argv[++i]);
        else if (arg == "--only" && i + 1 < argc)  only = argv[++i];
        else if (arg == "--save" && i + 1 < argc)  saveDir = argv[++i];
        else if (arg == "--against" && i + 1 < argc) againstDir = argv[++i];
    }

    // Instances touch the preset folder: keep this program's away from the user's.
    char home[] = "/tmp/w37-digest-home-XXXXXX";

    if (mkdtemp (home) != nullptr)
        setenv ("HOME", home, 1);

    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;

        std::printf ("W37 Tavik, whole processor rendered for %.1f s, stereo\n", seconds);
        std::printf ("%-12s %6s %8s %6s %16s %12s %s\n", "configuration", "host", "rate", "block", "digest", "peak",
                     againstDir.empty() ? "" : "  largest difference");

        if (! saveDir.empty())
            juce::File (saveDir).createDirectory();

        for (const auto& configuration : configurations)
        {
            if (! only.empty() && only != configuration.name)
                continue;

            for (const double rate : { 48000.0, 96000.0 })
                for (const int blockSize : { 512, 64 })
                {
                    for (const bool doublePrecision : { true, false })
                    {
                        const auto d = doublePrecision ? render<double> (configuration, rate, blockSize, seconds)
                                                       : render<float> (configuration, rate, blockSize, seconds);
                        const char* host = doublePrecision ? "double" : "float";
                        const auto name = juce::String (configuration.name) + "-" + host + "-" + juce::String ((int) rate)
                                          + "-" + juce::String (blockSize) + ".f64";
                        std::printf ("%-12s %6s %8.0f %6d %016llx %12.9f  %s\n", configuration.name, host, rate, blockSize,
                                     (unsigned long long) d.hash, d.peak,
                                     saveOrCompare (d, saveDir, againstDir, name.toStdString()).c_str());
                        std::fflush (stdout);
                    }
                }
        }
    }

    juce::File (home).deleteRecursively();
    return 0;
}

#pragma once

// What the whole-processor benchmarks share, so that their figures compare: the processing
// thread's CPU clock and the program-like material they all run on.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <string>

namespace BenchSupport
{
    inline double clockSeconds (clockid_t clock)
    {
        timespec t {};
        clock_gettime (clock, &t);
        return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
    }

    inline double threadCpuSeconds()    { return clockSeconds (CLOCK_THREAD_CPUTIME_ID); }
    inline double processCpuSeconds()   { return clockSeconds (CLOCK_PROCESS_CPUTIME_ID); }
    inline double wallSeconds()         { return clockSeconds (CLOCK_MONOTONIC); }

    // A figure of /proc/self/status given in kB ("VmRSS:", "VmHWM:"), in MB.
    inline double statusMb (const char* field)
    {
        std::ifstream status ("/proc/self/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind (field, 0) == 0)
                return std::stod (line.substr (std::string (field).size())) / 1024.0;

        return 0.0;
    }

    // A swelling chord with a little noise, loud enough to compress, over the whole buffer: channel 1
    // carries 0.9 of channel 0, every further channel (a side chain) stays silent.
    template <typename SampleType>
    void fillProgramMaterial (juce::AudioBuffer<SampleType>& buffer, double rate)
    {
        constexpr double pi = juce::MathConstants<double>::pi;
        juce::Random random (5);
        buffer.clear();

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const double swell = std::sin (pi * t);
            const double v = 0.5 * swell * (std::sin (2.0 * pi * 220.0 * t) + 0.3 * std::sin (2.0 * pi * 1375.0 * t))
                             + 0.02 * (random.nextDouble() - 0.5);
            buffer.setSample (0, i, static_cast<SampleType> (v));

            if (buffer.getNumChannels() > 1)
                buffer.setSample (1, i, static_cast<SampleType> (0.9 * v));
        }
    }
}

/*
 * Builds test signals, feeds them through a processor under test and inspects the result. The
 * generators go through makeBuffer, which asks a function for each sample; runInBlocks cuts a
 * signal with slice, processes the pieces in order and joins them again. The functions at the end
 * reduce a buffer to a peak or a yes/no answer for a test to assert on. Nothing is shared between
 * calls, so the same arguments give the same signal.
 */
#pragma once

// Small helpers for the tests of single DSP blocks.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace DspTest
{
    // The casts are needed because the braces do not allow an int variable to narrow to an
    // unsigned type.
    inline juce::dsp::ProcessSpec makeSpec (double sampleRate, int maximumBlockSize, int numChannels)
    {
        return { sampleRate, (juce::uint32) maximumBlockSize, (juce::uint32) numChannels };
    }

    // The settings of a compressor core (or of a stand-in with the same members), applied as its
    // owner applies them.
    struct CoreSettings
    {
        double thresholdDb = -20.0;
        double ratio = 10.0;
        double kneeWidthDb = 0.0;
        double attackMs = 0.0005;    // below 0.001 ms: the detector follows at once
        double releaseMs = 0.0005;
    };

    // Works with any type that has these five members and updateCoefficients(). That call comes
    // last so that it sees all the new values together.
    template <typename Core>
    void apply (Core& core, const CoreSettings& s)
    {
        core.thresholdDb = s.thresholdDb;
        core.ratio = s.ratio;
        core.kneeWidthDb = s.kneeWidthDb;
        core.attackMs = s.attackMs;
        core.releaseMs = s.releaseMs;
        core.updateCoefficients();
    }

    // Amplitude decibels: -20 dB gives 0.1 and 0 dB gives 1.
    inline double gainFromDb (double dB)   { return std::pow (10.0, dB / 20.0); }
    // The inverse of gainFromDb for positive gains. Zero gives minus infinity and a negative gain
    // gives NaN.
    inline double dbFromGain (double g)    { return 20.0 * std::log10 (g); }

    // Calls sample for the whole of channel 0, then channel 1 and so on. A function that keeps
    // state, such as a random generator, depends on this order.
    inline juce::AudioBuffer<double> makeBuffer (int numChannels, int numSamples,
                                                 const std::function<double (int channel, int index)>& sample)
    {
        juce::AudioBuffer<double> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, sample (c, i));

        return buffer;
    }

    inline juce::AudioBuffer<double> constantBuffer (int numChannels, int numSamples, double value)
    {
        return makeBuffer (numChannels, numSamples, [value] (int, int) { return value; });
    }

    // Uniform noise in [-amplitude, amplitude], the same for the same seed.
    inline juce::AudioBuffer<double> noiseBuffer (int numChannels, int numSamples, double amplitude, juce::int64 seed)
    {
        juce::Random random (seed);
        // Maps [0, 1) to the wanted range: 0 gives -amplitude, 0.5 gives 0. One generator serves
        // all channels in turn, so each continues the sequence and they differ.
        return makeBuffer (numChannels, numSamples,
                           [&] (int, int) { return amplitude * (2.0 * random.nextDouble() - 1.0); });
    }

    // A copy of samples [start, start + length) of every channel.
    inline juce::AudioBuffer<double> slice (const juce::AudioBuffer<double>& source, int start, int length)
    {
        // The range must lie inside the source; it is not clipped here.
        juce::AudioBuffer<double> piece (source.getNumChannels(), length);

        for (int c = 0; c < source.getNumChannels(); ++c)
            piece.copyFrom (c, 0, source, c, start, length);

        return piece;
    }

    // Runs process over source in consecutive blocks of the given sizes (repeated as needed)
    // and returns the joined output.
    inline juce::AudioBuffer<double> runInBlocks (const juce::AudioBuffer<double>& source, const std::vector<int>& blockSizes,
                                                  const std::function<void (juce::AudioBuffer<double>&)>& process)
    {
        juce::AudioBuffer<double> output (source.getNumChannels(), source.getNumSamples());
        int position = 0;

        for (size_t k = 0; position < source.getNumSamples(); ++k)
        {
            // The last block is cut to what is left: 1000 samples with sizes 300 and 500 run as
            // 300, 500, 200. The list must not be empty, and sizes must be positive or position
            // would not advance properly.
            const int length = std::min (blockSizes[k % blockSizes.size()], source.getNumSamples() - position);
            // process works on a copy, so source stays unchanged. It must leave the block with at
            // least length samples and the same channels.
            auto block = slice (source, position, length);
            process (block);

            for (int c = 0; c < source.getNumChannels(); ++c)
                output.copyFrom (c, position, block, c, 0, length);

            position += length;
        }

        return output;
    }

    // Largest absolute sample over all channels, 0 for an empty buffer. A NaN never wins the
    // comparison and is passed over, so use allFinite to detect one.
    inline double peakOf (const juce::AudioBuffer<double>& buffer)
    {
        double peak = 0.0;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                peak = std::max (peak, std::abs (buffer.getSample (c, i)));

        return peak;
    }

    // False at the first infinity or NaN; true for an empty buffer.
    inline bool allFinite (const juce::AudioBuffer<double>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;

        return true;
    }

    // Finds non-zero values too small for a normal double, below about 2.2e-308 in magnitude.
    // Exact zeros do not count.
    inline bool anySubnormal (const juce::AudioBuffer<double>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (std::fpclassify (buffer.getSample (c, i)) == FP_SUBNORMAL)
                    return true;

        return false;
    }
}

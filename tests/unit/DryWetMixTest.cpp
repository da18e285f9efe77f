#include <gtest/gtest.h>

#include "engine/DryWetMix.h"

#include <juce_dsp/juce_dsp.h>

#include <cstring>

namespace
{
    // The framework's mixer as the processor used it before mixing in place: the wet signal copied
    // out, the dry one pushed, the mix taken, the wet copy being the result.
    struct FrameworkMix
    {
        juce::dsp::DryWetMixer<double> mixer { 0 };

        FrameworkMix (double rate, int channels, int maximumBlock)
        {
            mixer.setMixingRule (juce::dsp::DryWetMixingRule::sin6dB);
            mixer.prepare ({ rate, (juce::uint32) maximumBlock, (juce::uint32) channels });
        }

        void run (const juce::AudioBuffer<double>& wet, juce::AudioBuffer<double>& dry)
        {
            juce::AudioBuffer<double> out;
            out.makeCopyOf (wet);
            mixer.pushDrySamples (juce::dsp::AudioBlock<const double> (dry));
            mixer.mixWetSamples (juce::dsp::AudioBlock<double> (out));
            dry.makeCopyOf (out);
        }
    };

    juce::AudioBuffer<double> noise (juce::Random& random, int channels, int n)
    {
        juce::AudioBuffer<double> b (channels, n);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, (random.nextDouble() * 2.0 - 1.0) * (i % 97 == 0 ? 0.0 : 1.0));

        return b;
    }

    bool sameBits (const juce::AudioBuffer<double>& a, const juce::AudioBuffer<double>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (double) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }

    // Equal values (a zero of either sign equals the other).
    bool sameValues (const juce::AudioBuffer<double>& a, const juce::AudioBuffer<double>& b)
    {
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (ch, i) != b.getSample (ch, i))
                    return false;

        return a.getNumChannels() == b.getNumChannels() && a.getNumSamples() == b.getNumSamples();
    }

    struct MixCase
    {
        const char* what;
        int channels;
        std::vector<int> lengths;          // block lengths, in turn
        std::vector<double> proportions;   // the wet proportion set before each block, in turn
    };

    // Fixed mixes, mixes that glide across and within blocks (also changing mid-glide), and the
    // sub-block lengths of "Hammer", which wrap the framework mixer's ring of dry samples.
    const MixCase mixCases[] = {
        { "all wet, stereo", 2, { 512 }, { 1.0 } },
        { "all dry, stereo", 2, { 512 }, { 0.0 } },
        { "a fixed 30 % dry, mono", 1, { 512, 77, 1 }, { 0.7 } },
        { "wet to 30 % dry, gliding over blocks", 2, { 512 }, { 1.0, 1.0, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7 } },
        { "changed while gliding", 2, { 300, 64, 1, 511 }, { 0.2, 0.9, 0.9, 0.35, 0.35, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 } },
        { "sub-blocks of 128 and 32", 2, { 128, 32, 32, 128, 32, 128 }, { 1.0, 0.5, 0.5, 0.5, 0.0, 0.0, 0.0, 0.3 } },
    };

    TEST (DryWetMix, GivesTheFrameworkMixersSamplesBitForBit)
    {
        for (const auto& c : mixCases)
        {
            SCOPED_TRACE (c.what);
            constexpr double rate = 48000.0;
            juce::Random random (7);
            DryWetMix own;
            own.prepare (rate);
            FrameworkMix framework (rate, c.channels, 512);

            for (size_t k = 0; k < 40; ++k)
            {
                const int n = c.lengths[k % c.lengths.size()];
                const double proportion = c.proportions[juce::jmin (k, c.proportions.size() - 1)];
                own.setWetMixProportion (proportion);
                framework.mixer.setWetMixProportion (proportion);

                const auto wet = noise (random, c.channels, n);
                auto dryOwn = noise (random, c.channels, n);
                auto dryFramework = dryOwn;

                own.mix (wet, dryOwn);
                framework.run (wet, dryFramework);

                ASSERT_TRUE (sameBits (dryOwn, dryFramework)) << "block " << k;
            }
        }
    }

    TEST (DryWetMix, AllWetGivesTheWetSamplesAndPreparationEndsAGlide)
    {
        DryWetMix mix;
        mix.prepare (44100.0);
        mix.setWetMixProportion (0.0);   // gliding to all dry
        mix.prepare (44100.0);           // arrives at once

        juce::Random random (3);
        const auto wet = noise (random, 2, 64);
        auto dry = noise (random, 2, 64);
        const auto dryBefore = dry;
        mix.mix (wet, dry);
        EXPECT_TRUE (sameValues (dry, dryBefore));

        mix.setWetMixProportion (2.0);   // clamped to all wet
        EXPECT_EQ (mix.getWetMixProportion(), 1.0);
        mix.prepare (44100.0);
        mix.mix (wet, dry);
        EXPECT_TRUE (sameValues (dry, wet));
    }
}

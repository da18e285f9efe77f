#include "engine/HissStage.h"

#include "engine/VectorClones.h"

#include <cmath>

namespace
{
    // Each channel's copy scaled and added to the other channel: the same product and sum per sample as
    // scaling the copy first and adding it after.
    W37_VECTOR_CLONES void addAcross (double* chainLeft, double* chainRight, const double* left, const double* right,
                                      double gain, int numSamples) noexcept
    {
        for (int k = 0; k < numSamples; ++k)
        {
            chainRight[k] += left[k] * gain;
            chainLeft[k] += right[k] * gain;
        }
    }
}

HissStage::HissStage (stk::DSPContext* dspContext)
    : hissShaper (dspContext)
{
}

void HissStage::prepareHiss (juce::dsp::ProcessSpec spec)
{
    hissHighPass.prepare (spec);
    hissHighPass.setQ (0.707f, 0.707f);
    hissHighPass.setGain (1.0f, 1.0f);
    const auto cutoff = static_cast<float> (hissCutoffHz > 0.0 ? hissCutoffHz : 5.0);
    hissHighPass.setFrequency (cutoff, cutoff);
    hissHighPass.updateCoefficients();

    hissShaper.prepare (spec);
    hissShaper.setMode (1);
    hissShaper.setDrive (static_cast<float> (hissDrive));

    if (hissMode == 4.0f)
    {
        hissShaper.setDrive (static_cast<float> (hissDrive));
        hissLevelDb = static_cast<double> (-91.9f);
    }

    preparedInputChannels = static_cast<int> (spec.numChannels);
    hissCopy.setSize (2, static_cast<int> (std::max (spec.maximumBlockSize, juce::uint32 { 1 })));
    hissCopy.clear();
}

double HissStage::hissGain() const noexcept
{
    return hissLevelDb <= -100.0 ? 0.0 : std::pow (10.0, hissLevelDb / 20.0);
}

void HissStage::addHiss (juce::AudioBuffer<double>& chain) noexcept
{
    if (preparedInputChannels <= 1 || chain.getNumChannels() < 2)
        return;

    // A host block longer than the prepared maximum goes through in pieces rather than reallocating.
    const auto capacity = hissCopy.getNumSamples();

    for (int start = 0; start < chain.getNumSamples(); start += capacity)
        addHissPiece (chain, start, std::min (capacity, chain.getNumSamples() - start));
}

void HissStage::addHissPiece (juce::AudioBuffer<double>& chain, int start, int numSamples) noexcept
{
    for (int c = 0; c < 2; ++c)
        hissCopy.copyFrom (c, 0, chain, c, start, numSamples);

    auto* left = hissCopy.getWritePointer (0);
    auto* right = hissCopy.getWritePointer (1);

    // Both channels at once: the shaper's two DC trackers run side by side.
    const Z_264::Lane lanes[] = { { &hissShaper, left, 0 }, { &hissShaper, right, 1 } };
    Z_264::processSideBySide (lanes, 2, numSamples);

    const auto copy = juce::dsp::AudioBlock<double> (hissCopy).getSubBlock (0, static_cast<size_t> (numSamples));
    hissHighPass.process (copy);

    const auto gain = hissGain();

    // A chain marked clear takes the scaled copy as it is rather than added to its zeros (which would
    // turn a -0 into +0): the buffer's own scaling and adding do that.
    if (chain.hasBeenCleared())
    {
        copy.multiplyBy (gain);
        chain.addFrom (1, start, hissCopy, 0, 0, numSamples);
        chain.addFrom (0, start, hissCopy, 1, 0, numSamples);
        return;
    }

    // Scaled and added across in one pass.
    addAcross (chain.getWritePointer (0, start), chain.getWritePointer (1, start), left, right, gain, numSamples);
}

// The audio callback and the signal chain. Everything here runs on the host's audio thread, in
// double precision, on buffers that prepareToPlay sized for the largest block: nothing allocates,
// locks or touches a file.

#include "engine/PluginProcessor.h"
#include "engine/SubBlocks.h"
#include "engine/VectorClones.h"

#include <cmath>

namespace
{
    bool isOn (float mirrorValue) noexcept   { return mirrorValue != 0.0f; }

    float gainFromDb (float db) noexcept
    {
        return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
    }

    // dest := the first numChannels channels of source (sizes never exceed what prepare allocated).
    void copyInto (juce::AudioBuffer<double>& dest, const juce::AudioBuffer<double>& source, int numChannels)
    {
        const int numSamples = source.getNumSamples();
        dest.setSize (numChannels, numSamples, false, false, true);

        for (int ch = 0; ch < numChannels; ++ch)
            dest.copyFrom (ch, 0, source, ch, 0, numSamples);
    }

    // A sample that is not a number (or infinite) would poison every filter and detector state after
    // it for good: the chain takes silence in its place.
    template <typename SampleType>
    inline double finiteOrZero (SampleType x) noexcept
    {
        return std::isfinite (x) ? static_cast<double> (x) : 0.0;
    }

    // The host's samples in and out of the chain's double precision.
    W37_VECTOR_CLONES void takeFinite (double* samples, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            samples[i] = finiteOrZero (samples[i]);
    }

    W37_VECTOR_CLONES void takeFinite (double* out, const float* in, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = finiteOrZero (in[i]);
    }

    W37_VECTOR_CLONES void giveFloats (float* out, const double* in, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<float> (in[i]);
    }

    // A view of part of a buffer, sharing its memory (no allocation for up to 32 channels).
    juce::AudioBuffer<double> viewOf (juce::AudioBuffer<double>& buffer, int numChannels, int start, int length)
    {
        return { buffer.getArrayOfWritePointers(), numChannels, start, length };
    }
}

//==============================================================================
void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processHostBlock (buffer);
}

void PluginProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processHostBlock (buffer);
}

template <typename SampleType>
void PluginProcessor::processHostBlock (juce::AudioBuffer<SampleType>& buffer)
{
    const int numSamples = buffer.getNumSamples();

    // Before the first preparation there is nothing to process with: the audio passes unchanged.
    if (numSamples <= 0 || ! preparedForAudio.load())
        return;

    juce::ScopedNoDenormals noDenormals;

    // The chain reads the side chain's channels only for an external key: otherwise only the main
    // channels are taken in, and every other channel comes out silent.
    const int channels = std::is_same_v<SampleType, double> ? buffer.getNumChannels()
                                                             : juce::jmin (buffer.getNumChannels(), hostCopy.getNumChannels());
    const int mainChannels = mainChannelsOf (channels);
    keyedBySideChain = takesSideChainKey (channels);
    const int readChannels = keyedBySideChain ? channels : mainChannels;

    // A block longer than the host announced is processed in pieces of the prepared size.
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        const int length = juce::jmin (preparedBlockSize, numSamples - start);

        if constexpr (std::is_same_v<SampleType, double>)
        {
            auto piece = viewOf (buffer, channels, start, length);

            for (int ch = 0; ch < readChannels; ++ch)
                takeFinite (piece.getWritePointer (ch), length);

            processInSubBlocks (piece);

            for (int ch = mainChannels; ch < channels; ++ch)
                piece.clear (ch, 0, length);
        }
        else
        {
            auto piece = viewOf (hostCopy, channels, 0, length);

            for (int ch = 0; ch < readChannels; ++ch)
                takeFinite (piece.getWritePointer (ch), buffer.getReadPointer (ch, start), length);

            processInSubBlocks (piece);

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                auto* out = buffer.getWritePointer (ch, start);

                if (ch >= mainChannels)
                {
                    juce::FloatVectorOperations::clear (out, length);
                    continue;
                }

                giveFloats (out, piece.getReadPointer (ch), length);
            }
        }
    }
}

int PluginProcessor::mainChannelsOf (int bufferChannels) const noexcept
{
    // Never more channels than the blocks were prepared for (a host must prepare again after a layout
    // change; until it does, the extra channels stay silent).
    return juce::jmax (0, juce::jmin (juce::jmin (getMainBusNumInputChannels(), preparedInputChannels),
                                      workingChannels, bufferChannels));
}

bool PluginProcessor::takesSideChainKey (int bufferChannels) const noexcept
{
    const int sideChannels = juce::jmin (getChannelCountOfBus (true, 1), bufferChannels - getMainBusNumInputChannels());
    return isOn (mirrors.get (ParamIndex::scSwitch)) && sideChannels > 0;
}

void PluginProcessor::processInSubBlocks (juce::AudioBuffer<double>& buffer)
{
    const int channels = buffer.getNumChannels();

    SubBlocks::forEach (buffer.getNumSamples(), mirrors.get (ParamIndex::hammer), [&] (int start, int length)
    {
        auto chunk = viewOf (buffer, channels, start, length);
        processChunk (chunk);
    });
}

//==============================================================================
void PluginProcessor::applyChunkSettings (int numSamples) noexcept
{
    // Bias: the ramp toward the routed value, held at 0 dB while its stage is auditioned off.
    if (biasStage.load() != 0)
        biasSmoother.setTargetValue (biasTargetDb.load());
    else
        biasSmoother.setCurrentAndTargetValue (0.0);

    biasSmoother.skip (numSamples);
    const auto b = static_cast<float> (biasSmoother.getCurrentValue());

    biasBoost.setTarget (gainFromDb (b));
    biasCut.setTarget (gainFromDb (-b));
    txShaper->setDrive (std::abs (b) * 0.5766667f / 18.0f + 0.0233333f);

    dryWetMixer.setWetMixProportion (wetProportion.load());
}

void PluginProcessor::processChunk (juce::AudioBuffer<double>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int mainBusChannels = getMainBusNumInputChannels();
    const int mainChannels = mainChannelsOf (buffer.getNumChannels());

    applyChunkSettings (numSamples);

    // The chunk's main input, in place: the mixer's dry signal and, at the end, the output. The
    // caller silences the channels beyond it. Its channels must be distinct memory (hosts through the
    // plug-in formats always give distinct channels): a channel repeated would be mixed twice.
    auto w = viewOf (buffer, mainChannels, 0, numSamples);

    const auto& key = chooseKey (buffer, w);

    // The bypass copy is kept while bypassed and whenever a compensation line of its own has to
    // follow the input, so that switching bypass on finds the lines full.
    const bool bypassed = isOn (mirrors.get (ParamIndex::bypass));

    if (bypassed || compensatesDry())
    {
        copyInto (bypassDryBuffer, w, mainChannels);
        compensateDry (bypassDryBuffer, DryPath::bypassCopy);
    }

    if (meterTap.load() == 0.0f)
        meters.updateInputMeters (w, mainBusChannels, preparedInputChannels);

    processChain (w, key);

    meters.updateOutputMeters (w, mainBusChannels, preparedInputChannels);

    // Bypass keeps the whole chain running and outputs the input delayed by the reported latency.
    if (bypassed)
    {
        outputClipper.reset();
        copyInto (w, bypassDryBuffer, mainChannels);
    }
}

const juce::AudioBuffer<double>& PluginProcessor::chooseKey (const juce::AudioBuffer<double>& chunk,
                                                             const juce::AudioBuffer<double>& main)
{
    const int mainChannels = main.getNumChannels();
    const int sideStart = getMainBusNumInputChannels();
    const int sideChannels = juce::jmin (getChannelCountOfBus (true, 1), chunk.getNumChannels() - sideStart);

    // The main input keys itself: it stays as it is until the mix (its compensation comes last).
    if (! keyedBySideChain || sideChannels <= 0)
        return main;

    // The external key is the side chain's mono sum, the same on every channel of the main input,
    // so that both channels of a stereo instance are keyed alike whatever the side chain carries.
    const int numSamples = chunk.getNumSamples();
    sideKey.setSize (mainChannels, numSamples, false, false, true);
    sideKey.clear();

    auto* key = sideKey.getWritePointer (0);
    const double scale = 1.0 / sideChannels;

    for (int ch = 0; ch < sideChannels; ++ch)
        juce::FloatVectorOperations::addWithMultiply (key, chunk.getReadPointer (sideStart + ch), scale, numSamples);

    for (int ch = 1; ch < mainChannels; ++ch)
        sideKey.copyFrom (ch, 0, sideKey, 0, 0, numSamples);

    return sideKey;
}

//==============================================================================
// The dry paths are delayed by exactly the parts of the latency that are counted for the host. Each
// part's owner keeps a line for the mixer's dry signal and one for the bypass copy.
bool PluginProcessor::compensatesDry() const noexcept
{
    return isOn (mirrors.get (ParamIndex::osSwitch)) || isOn (mirrors.get (ParamIndex::lookAhead));
}

void PluginProcessor::compensateDry (juce::AudioBuffer<double>& dry, DryPath path)
{
    const bool bypassCopy = path == DryPath::bypassCopy;
    const int stageLine = bypassCopy ? 0 : 1;
    const int oversamplerLine = bypassCopy ? 2 : 1;

    if (isOn (mirrors.get (ParamIndex::osSwitch)))
    {
        if (isOn (mirrors.get (ParamIndex::soul)))
        {
            subProcessor1.oversampler.delayLine (stageLine).process (dry);

            if (isOn (mirrors.get (ParamIndex::overDrive)))
                subProcessor2.oversampler.delayLine (stageLine).process (dry);
        }

        oversampler1.delayLine (oversamplerLine).process (dry);

        if (isOn (mirrors.get (ParamIndex::limiterMode)))
            oversampler2.delayLine (oversamplerLine).process (dry);
    }

    if (isOn (mirrors.get (ParamIndex::lookAhead)))
        (bypassCopy ? subProcessor1.core.bypassCompensation : subProcessor1.core.mixCompensation).process (dry);
}

//==============================================================================
void PluginProcessor::processChain (juce::AudioBuffer<double>& w, const juce::AudioBuffer<double>& key)
{
    const int numSamples = w.getNumSamples();
    const int channels = w.getNumChannels();
    const bool trimStageOn = inputTrimStage.load() != 0;

    copyInto (chainBuffer, w, channels);

    if (trimStageOn)
        inputTrim.process (chainBuffer);

    if (meterTap.load() != 0.0f)
        meters.updateInputMeters (chainBuffer, getMainBusNumInputChannels(), preparedInputChannels);

    // Each dynamic-equaliser band is keyed by its own input.
    V81::processInSeries (v81High, v81Low, chainBuffer);

    subProcessor1.process (chainBuffer, key);

    // Stage 2 runs on every chunk (its meters move) and replaces stage 1 while OverDrive is up. Every
    // setting of the filtered key reaches both stages alike, so stage 2 takes stage 1's. Heard, it
    // works on the chain itself; otherwise on a copy that is dropped.
    if (isOn (mirrors.get (ParamIndex::overDrive)) && overDriveStage.load() != 0)
    {
        subProcessor2.process (chainBuffer, key, &subProcessor1);
    }
    else
    {
        copyInto (stage2Copy, chainBuffer, channels);
        subProcessor2.process (stage2Copy, key, &subProcessor1);
    }

    biasBoost.process (chainBuffer);

    const auto shape = [this] (const juce::dsp::AudioBlock<double>& block) { txShaper->process (block); };

    if (isOn (mirrors.get (ParamIndex::osSwitch)))
        oversampler1.process (chainBuffer, [&] (juce::dsp::AudioBlock<double>& block) { shape (block); });
    else
        shape (juce::dsp::AudioBlock<double> (chainBuffer));

    biasCut.process (chainBuffer);
    makeupGain.process (chainBuffer);

    if (preparedSampleRate > 48000.0)
        ultrasonicLowPass.process (chainBuffer);

    runFinalStage (numSamples);

    if (isOn (mirrors.get (ParamIndex::hiss)))
        hiss.addHiss (chainBuffer);

    // Parallel mix with the compensated dry signal, written over it. The dry signal is delayed only
    // now: until here it is the key of an internally keyed chain.
    compensateDry (w, DryPath::mixer);
    dryWetMixer.mix (chainBuffer, w);

    if (trimStageOn)
        outputTrim.process (w);

    if (isOn (mirrors.get (ParamIndex::phaseFlip)))
        w.applyGain (-1.0);
}

void PluginProcessor::runFinalStage (int numSamples)
{
    const float mode = mirrors.get (ParamIndex::limiterMode);
    const bool oversampled = isOn (mirrors.get (ParamIndex::osSwitch));

    if (mode == 1.0f)
    {
        if (oversampled)
            oversampler2.process (chainBuffer, [this] (juce::dsp::AudioBlock<double>& block) { outputLimiter.process (block); });
        else
            outputLimiter.process (juce::dsp::AudioBlock<double> (chainBuffer));

        meters.updateReduction (numSamples, static_cast<float> (outputLimiter.getReductionDb()));
    }
    else if (mode == 2.0f)
    {
        if (oversampled)
            oversampler2.process (chainBuffer, [this] (juce::dsp::AudioBlock<double>& block) { outputClipper.process (block); });
        else
            outputClipper.process (juce::dsp::AudioBlock<double> (chainBuffer));

        outputClipper.advanceMeter (numSamples);
        meters.updateReduction (numSamples, static_cast<float> (outputClipper.getMeterDb()));
    }
}

// Preparation of the engine and the processor's timers.

#include "engine/PluginProcessor.h"
#include "engine/NumberText.h"

#include <cmath>

//==============================================================================
void PluginProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    {
        // A preset load prepares again on the message thread while the host may be processing: the
        // framework's callback lock (which the plug-in clients hold around processBlock) keeps the two
        // apart. The lock is re-entrant, so a host calling this inside its own callback lock is fine.
        const juce::ScopedLock lock (getCallbackLock());
        deferLatencyReports.store (true);

        prepareEngine (sampleRate, juce::jmax (1, maximumBlockSize));
        replayParameters();

        if (wrapperTypeName.equalsIgnoreCase ("AAX"))
            startTimer (ProcessorTimers::gainReduction, 50);

        deferLatencyReports.store (false);
    }

    // Told outside the lock: the host may react to a latency change by preparing again.
    reportLatency (computeLatencySamples());
}

void PluginProcessor::prepareEngine (double sampleRate, int maximumBlockSize)
{
    preparedForAudio.store (false);

    dspContext.setSampleRate (sampleRate);

    preparedSampleRate = sampleRate;
    preparedBlockSize = maximumBlockSize;
    preparedInputChannels = getBus (true, 0) != nullptr ? getBus (true, 0)->getNumberOfChannels() : 0;

    const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32> (maximumBlockSize),
                                        static_cast<juce::uint32> (preparedInputChannels) };

    subProcessor1.prepare (spec);
    subProcessor2.prepare (spec);

    ultrasonicLowPass.prepare (spec);
    ultrasonicLowPass.setQ (0.707f, 0.707f);
    ultrasonicLowPass.updateCoefficients();
    ultrasonicLowPass.setFrequency (31100.0f, 31100.0f);
    ultrasonicLowPass.updateCoefficients();

    txShaper->prepare (spec);
    txShaper->setMode (1);
    txShaper->setCutoff (20.0f);

    dryWetMixer.prepare (sampleRate);

    meters.resetMeterSmoothers (sampleRate);
    startTimer (ProcessorTimers::levelMeters, 50);
    meters.prepareMeterHistory (spec);

    oversampler1.prepare (spec);
    oversampler2.prepare (spec);

    // The two dynamic-equaliser bands' fixed settings, in the order they are given.
    struct Setting { int index; float value; };

    static constexpr Setting lowBand[] = {
        { V81::enable, 1.0f }, { V81::bandFrequency, 130.155f }, { V81::bandQ, 1.0f }, { V81::bandGain, 0.0f },
        { V81::direction, 0.0f }, { V81::knee, 0.0f }, { V81::keyHighPassFrequency, 60.0f },
        { V81::keyLowPassFrequency, 320.31f }, { V81::listen, 0.0f } };

    static constexpr Setting highBand[] = {
        { V81::enable, 1.0f }, { V81::bandFrequency, 6012.7f }, { V81::bandQ, 10.0f }, { V81::bandGain, 0.0f },
        { V81::direction, 1.0f }, { V81::attack, 24.1f }, { V81::release, 5.3f }, { V81::knee, 0.0f },
        { V81::keyHighPassFrequency, 60.0f }, { V81::keyLowPassFrequency, 20000.0f }, { V81::listen, 0.0f } };

    v81Low.prepare (spec);

    for (const auto& setting : lowBand)
        v81Low.setParameter (setting.index, setting.value);

    v81High.prepare (spec);

    for (const auto& setting : highBand)
        v81High.setParameter (setting.index, setting.value);

    outputLimiter.reset();
    outputLimiter.thresholdDb.store (mirrors.get (ParamIndex::limiterThreshold));
    outputLimiter.applySettings();
    outputLimiter.releaseMs.store (10.0);
    outputLimiter.applySettings();
    outputLimiter.prepare (spec);

    meters.prepareReductionMeter (sampleRate);

    outputClipper.prepare (spec);
    outputClipper.setThreshold (0.0);
    outputClipper.kneeWidthDb.store (1.0);

    hiss.prepareHiss (spec);

    biasSmoother.reset (static_cast<int> (std::floor (sampleRate * 0.1f)));
    const float biasDb = parameterTree.getParameter (ParameterIDs::bias) != nullptr
                             ? parameterTree.getParameterRange (ParameterIDs::bias)
                                   .convertFrom0to1 (parameterTree.getParameter (ParameterIDs::bias)->getValue())
                             : 0.0f;
    biasSmoother.setCurrentAndTargetValue (std::isfinite (biasDb) ? biasDb : 0.0f);
    biasTargetDb.store (static_cast<float> (biasSmoother.getTargetValue()));

    // The engine's own working buffers: two channels (the most a main bus carries) of the largest
    // block, so that no block up to that size reallocates anything on the audio thread.
    workingChannels = 2;
    const int hostChannels = juce::jmax (2, getTotalNumInputChannels(), getTotalNumOutputChannels());

    for (auto* buffer : { &chainBuffer, &bypassDryBuffer, &sideKey, &stage2Copy })
    {
        buffer->setSize (workingChannels, maximumBlockSize);
        buffer->clear();
    }

    hostCopy.setSize (hostChannels, maximumBlockSize);
    hostCopy.clear();

    preparedForAudio.store (true);
}

void PluginProcessor::replayParameters()
{
    for (const auto& id : parameterIds)
        if (auto* parameter = parameterTree.getParameter (id))
            parameterChanged (id, parameterTree.getParameterRange (id).convertFrom0to1 (parameter->getValue()));
}

//==============================================================================
void PluginProcessor::timerCallback (int timerID)
{
    switch (timerID)
    {
        case ProcessorTimers::modificationMark:
            if (presetModified.exchange (false))
                setExtraValue (1, ParameterIDs::redDotKey, extraType);
            break;

        case ProcessorTimers::meterTap:
            updateMeterTap();

            // The parameter tree records every flushed value through the undo manager; under host
            // automation alone nothing else would ever close that transaction, and the manager drops
            // only whole ones. Closing it here keeps the history within the manager's limits.
            undoManager.beginNewTransaction();
            break;

        case ProcessorTimers::levelMeters:
        {
            meters.advanceLevels (static_cast<int> (static_cast<float> (preparedSampleRate) * 0.1f));

            // A latency change found on another thread (automation during playback) is told here.
            const int latency = pendingLatency.exchange (-1);

            if (latency >= 0)
                reportLatency (latency);

            break;
        }

        case ProcessorTimers::gainReduction:
            publishGainReduction();
            break;

        default:
            break;
    }
}

void PluginProcessor::updateMeterTap()
{
    // Truncated in float: near the int limit the float lies beyond any int, and converting it would
    // be undefined (a stored entry comes from host projects and preset files).
    const int stored = NumberText::toInt (getExtraValue (ParameterIDs::rawInputKey, extraType));
    float tap = std::trunc (static_cast<float> (stored) - 1.0f);

    if (tap == -1.0f)
        tap = 0.0f;

    if (tap != meterTap.load())
        meterTap.exchange (tap);
}

void PluginProcessor::publishGainReduction()
{
    auto* parameter = parameterTree.getParameter (ParameterIDs::gainReduction);

    if (parameter == nullptr)
        return;

    float g = static_cast<float> (subProcessor1.grCombined.getCurrentValue());

    if (mirrors.get (ParamIndex::overDrive) > 0.0f)
        g = static_cast<float> (subProcessor2.grCombined.getCurrentValue()) + static_cast<float> (subProcessor1.grCombined.getCurrentValue());

    const float clamped = juce::jmax (juce::jmin (35.0f, g), 0.0f);
    const float proportion = juce::jlimit (0.0f, 1.0f, clamped / 35.0f);
    const float published = std::pow (proportion, 0.43f);

    parameter->setValueNotifyingHost (published);
}

//==============================================================================
float PluginProcessor::getLevelDb (int bus) const noexcept
{
    return meters.getLevelDb (bus, mirrors.get (ParamIndex::bypass) != 0.0f, getMainBusNumInputChannels());
}

float PluginProcessor::takePeakDb (bool output, int channel) noexcept
{
    return meters.takePeakDb (output, channel, mirrors.get (ParamIndex::bypass) != 0.0f);
}

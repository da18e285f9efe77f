// Parameter routing: where each parameter value enters the engine, the stage audition flags and the
// latency report.
//
// parameterChanged runs on whichever thread changed the parameter: the audio thread for VST3
// automation during playback, the message thread for the editor, preset loads and replays. Every
// setter called from here only publishes atomics (the DSP blocks derive their coefficients on the
// audio thread at the start of their next block), so routing is real-time safe on any thread.

#include "engine/PluginProcessor.h"

#include <cmath>

namespace
{
    float gainFromDb (float db) noexcept
    {
        return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f;
    }

    bool isOn (float mirrorValue) noexcept   { return mirrorValue != 0.0f; }

    // In stepped mode the attack and release tables are looked up with the value itself rather than
    // with its integer part, so that the 2.5 ms step sends its own entry instead of the 2 ms one. Every
    // other step label finds the same entry either way.
    int nearestStepIndex (const juce::Array<float>& table, float value) noexcept
    {
        return nearestTableIndex (table, value);
    }

    // Continuous attack times pick the low band's release step by their whole milliseconds.
    int nearestWholeStepIndex (const juce::Array<float>& table, float value) noexcept
    {
        return nearestTableIndex (table, static_cast<float> (clampedTruncation (value)));
    }
}

//==============================================================================
void PluginProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    const int index = parameterIds.indexOf (parameterID);

    // The gain-reduction meter is published by the processor itself: not a change of the preset.
    if (index == static_cast<int> (ParamIndex::gainReduction))
        return;

    if (trackingModifications.load())
        presetModified.store (true);

    // A value that is not a number never reaches the engine; ranges keep finite values in bounds.
    if (index < 0 || ! std::isfinite (newValue))
        return;

    routeParameter (static_cast<ParamIndex> (index), newValue);
}

void PluginProcessor::resend (ParamIndex index)
{
    parameterChanged (parameterIdAt (index), mirrors.get (index));
}

void PluginProcessor::routeParameter (ParamIndex index, float x)
{
    const auto bothStages = [this] (int settingIndex, float value)
    {
        subProcessor1.setParameter (settingIndex, value);
        subProcessor2.setParameter (settingIndex, value);
    };

    switch (index)
    {
        case ParamIndex::bypass:
        case ParamIndex::phaseFlip:
        case ParamIndex::hiss:
        case ParamIndex::hammer:
            mirrors.set (index, x);
            break;

        case ParamIndex::osSwitch:
        {
            mirrors.set (index, x);
            const int on = clampedTruncation (x) != 0 ? 1 : 0;
            oversampler1.setEnabled (on);

            if (isOn (mirrors.get (ParamIndex::limiterMode)))
                oversampler2.setEnabled (on);

            bothStages (SubProcessor::osSwitch, x);
            updateLatency();
            break;
        }

        case ParamIndex::osType:
            mirrors.set (index, x);
            bothStages (SubProcessor::osType, x);
            updateLatency();
            break;

        case ParamIndex::ratioFeel:
            mirrors.set (index, x);
            bothStages (SubProcessor::ratioFeel, x);
            // Stage 2's ratio is converted through the RatioFeel table: follow the switch at once.
            resend (ParamIndex::ratio);
            break;

        case ParamIndex::scHpfFeel:
            mirrors.set (index, x);
            bothStages (SubProcessor::scHpfFeel, x);
            break;

        case ParamIndex::overDrive:
            mirrors.set (index, x);
            resend (ParamIndex::ratio);
            resend (ParamIndex::osSwitch);
            break;

        case ParamIndex::attack:
            mirrors.set (index, x);
            routeAttack (x);
            break;

        case ParamIndex::threshold:
            mirrors.set (index, x);
            bothStages (SubProcessor::threshold, x);
            v81Low.setParameter (V81::threshold, x);
            v81High.setParameter (V81::threshold, static_cast<float> (static_cast<double> (x) * 1.6180339));
            break;

        case ParamIndex::ratio:
            mirrors.set (index, x);
            routeRatio (x);
            break;

        case ParamIndex::release:
        {
            mirrors.set (index, x);
            const auto& table = StepTables::releaseStepValues;
            const float r = isOn (mirrors.get (ParamIndex::releaseAttackStep)) ? table[nearestStepIndex (table, x)] : x;
            bothStages (SubProcessor::release, r);
            break;
        }

        case ParamIndex::knee:
            mirrors.set (index, x);
            bothStages (SubProcessor::knee, x);
            break;

        case ParamIndex::inputTrim:
            mirrors.set (index, x);
            inputTrim.setTarget (gainFromDb (x));
            break;

        case ParamIndex::outputTrim:
            mirrors.set (index, x);
            outputTrim.setTarget (gainFromDb (x));
            break;

        case ParamIndex::bias:
            mirrors.set (index, x);
            biasTargetDb.store (x);
            break;

        case ParamIndex::mix:
        {
            mirrors.set (index, x);
            const float m = mixStage.load() != 0 ? x : 0.0f;
            wetProportion.store (juce::jlimit (0.0, 1.0, 1.0 - static_cast<double> (m) / 100.0));
            break;
        }

        case ParamIndex::makeup:
            mirrors.set (index, x);
            makeupGain.setTarget (gainFromDb (x));
            break;

        case ParamIndex::scHpf:
            mirrors.set (index, x);
            bothStages (SubProcessor::scHpf, x);
            break;

        case ParamIndex::dynamics:
            mirrors.set (index, x);
            bothStages (SubProcessor::keyLimiterThreshold, -(x * 20.0f / 100.0f));
            break;

        case ParamIndex::psi:
            mirrors.set (index, x);
            bothStages (SubProcessor::psi, x);
            break;

        case ParamIndex::link:
            routeLink (x);
            break;

        case ParamIndex::soul:
            mirrors.set (index, x);
            bothStages (SubProcessor::soul, x);
            resend (ParamIndex::osSwitch);
            break;

        case ParamIndex::scSwitch:
            mirrors.set (index, x);
            bothStages (SubProcessor::scSwitch, x);
            break;

        case ParamIndex::lookAhead:
            mirrors.set (index, x);
            bothStages (SubProcessor::lookAhead, x);
            resend (ParamIndex::osSwitch);
            break;

        case ParamIndex::limiterMode:
            mirrors.set (index, x);
            // The final stage's oversampler and its share of the latency follow the mode at once.
            resend (ParamIndex::osSwitch);
            break;

        case ParamIndex::limiterThreshold:
            mirrors.set (index, x);
            outputLimiter.thresholdDb.store (x);
            outputLimiter.applySettings();
            outputClipper.setThreshold (x);
            break;

        case ParamIndex::limiterRelease:
            mirrors.set (index, x);
            outputLimiter.releaseMs.store (x);
            outputLimiter.applySettings();
            break;

        case ParamIndex::clipKnee:
            mirrors.set (index, x);
            outputClipper.kneeWidthDb.store (x);
            break;

        case ParamIndex::releaseAttackStep:
            mirrors.set (index, x);
            resend (ParamIndex::release);
            resend (ParamIndex::attack);
            break;

        case ParamIndex::sub:
            mirrors.set (index, x);
            bothStages (SubProcessor::sub, x);
            break;

        case ParamIndex::linkStep:
            mirrors.set (index, x);
            resend (ParamIndex::link);
            break;

        case ParamIndex::infoDump:
        case ParamIndex::gainReduction:
            break;
    }
}

void PluginProcessor::routeAttack (float x)
{
    const auto& table = StepTables::attackStepValues;
    const bool stepped = isOn (mirrors.get (ParamIndex::releaseAttackStep));
    const int stepIndex = stepped ? nearestStepIndex (table, x) : nearestWholeStepIndex (table, x);
    const float a = stepped ? table[stepIndex] : x;

    subProcessor1.setParameter (SubProcessor::attack, a);
    subProcessor2.setParameter (SubProcessor::attack, a);

    // The low dynamic-equaliser band releases at the step's time, doubled from 3 ms of attack on.
    float r = table[stepIndex];

    if (a >= 3.0f)
        r *= 2.0f;

    v81Low.setParameter (V81::release, r);
    v81Low.setParameter (V81::attack, a);
}

void PluginProcessor::routeRatio (float x)
{
    const int i = clampedTableIndex (x, StepTables::ratioTableA.size());
    const auto& table = isOn (mirrors.get (ParamIndex::ratioFeel)) ? StepTables::ratioTableB : StepTables::ratioTableA;
    const float q = table[i];

    subProcessor1.setParameter (SubProcessor::ratio, x);
    subProcessor2.setParameter (SubProcessor::ratio, mirrors.get (ParamIndex::overDrive) * (q - 1.0f) / 100.0f + 1.0f);
    v81Low.setParameter (V81::ratio, StepTables::ratioTableA[i]);
}

void PluginProcessor::routeLink (float x)
{
    const float v = isOn (mirrors.get (ParamIndex::linkStep))
                        ? nearestTableValue (StepTables::linkStepValues, clampedTruncation (x), false)
                        : x;

    mirrors.set (ParamIndex::link, v);
    subProcessor1.setParameter (SubProcessor::stereoLink, v);
    subProcessor2.setParameter (SubProcessor::stereoLink, v);
}

//==============================================================================
int PluginProcessor::computeLatencySamples() const noexcept
{
    int latency = 0;

    if (isOn (mirrors.get (ParamIndex::osSwitch)))
    {
        if (isOn (mirrors.get (ParamIndex::soul)))
        {
            latency = static_cast<int> (subProcessor1.latency.load());

            if (isOn (mirrors.get (ParamIndex::overDrive)))
                latency = static_cast<int> (static_cast<float> (latency) + subProcessor2.latency.load());
        }

        latency += oversampler1.latency();

        if (isOn (mirrors.get (ParamIndex::limiterMode)))
            latency += oversampler2.latency();
    }

    if (isOn (mirrors.get (ParamIndex::lookAhead)))
        latency += subProcessor1.core.lookaheadSamples.load();

    return latency;
}

void PluginProcessor::updateLatency()
{
    reportLatency (computeLatencySamples());
}

void PluginProcessor::reportLatency (int samples)
{
    // Telling the host takes the framework's listener lock and may post messages: only the message
    // thread does it. A latency found on another thread waits for the level-meter timer. (The
    // framework's own message-thread test takes a mutex, so the thread id is compared here.)
    if (deferLatencyReports.load() || juce::Thread::getCurrentThreadId() != messageThreadId)
    {
        pendingLatency.store (samples);
        return;
    }

    pendingLatency.store (-1);

    if (samples != getLatencySamples())
        setLatencySamples (samples);
}

//==============================================================================
void PluginProcessor::setStageEnabled (juce::String controlId, int on)
{
    namespace ID = ParameterIDs;
    const int flag = on != 0 ? 1 : 0;

    if (controlId == ID::scHpf)
    {
        scHpfStage.store (flag);
        subProcessor1.hpfStageOn.store (flag);
        subProcessor2.hpfStageOn.store (flag);
    }
    else if (controlId == ID::overDrive)
    {
        overDriveStage.store (flag);
    }
    else if (controlId == ID::link)
    {
        linkStage.store (flag);
        subProcessor1.linkStageOn.store (flag);
        subProcessor2.linkStageOn.store (flag);
    }
    else if (controlId == ID::inputTrim)
    {
        inputTrimStage.store (flag);
    }
    else if (controlId == ID::dynamics)
    {
        dynamicsStage.store (flag);
        subProcessor1.dynamicsStageOn.store (flag);
        subProcessor2.dynamicsStageOn.store (flag);
    }
    else if (controlId == ID::bias)
    {
        biasStage.store (flag);
        resend (ParamIndex::bias);
    }
    else if (controlId == ID::mix)
    {
        mixStage.store (flag);
        resend (ParamIndex::mix);
    }
}

bool PluginProcessor::isStageEnabled (juce::String controlId) const
{
    namespace ID = ParameterIDs;

    if (controlId == ID::scHpf)      return scHpfStage.load() != 0;
    if (controlId == ID::overDrive)  return overDriveStage.load() != 0;
    if (controlId == ID::link)       return linkStage.load() != 0;
    if (controlId == ID::inputTrim)  return inputTrimStage.load() != 0;
    if (controlId == ID::dynamics)   return dynamicsStage.load() != 0;
    if (controlId == ID::bias)       return biasStage.load() != 0;
    if (controlId == ID::mix)        return mixStage.load() != 0;
    return true;
}

void PluginProcessor::startModificationTracking (int intervalMs)
{
    trackingModifications.store (true);
    startTimer (ProcessorTimers::modificationMark, intervalMs);
}

void PluginProcessor::stopModificationTracking()
{
    stopTimer (ProcessorTimers::modificationMark);
    trackingModifications.store (false);
}

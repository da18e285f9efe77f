#include "engine/LimiterChain.h"

#include "engine/LimiterStagesInSeries.h"

LimiterChain::LimiterChain()
{
    applySettings();
}

void LimiterChain::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    stage1.prepare (spec);
    stage2.prepare (spec);
    // Picks up a thresholdDb or releaseMs stored since the last call, so a caller that stores them
    // before prepare() needs no applySettings() of its own.
    applySettings();
    reset();
}

void LimiterChain::applySettings() noexcept
{
    stage1.thresholdDb = -1.0;
    stage1.updateCoefficients();
    stage1.ratio = 4.0;
    stage1.updateCoefficients();
    stage1.attackMs = 2.0;
    stage1.updateCoefficients();
    stage1.releaseMs = 200.0;
    stage1.updateCoefficients();

    stage2.thresholdDb = thresholdDb.load();
    stage2.updateCoefficients();
    stage2.ratio = 1000.0;
    stage2.updateCoefficients();
    stage2.attackMs = 0.001;
    stage2.updateCoefficients();
    stage2.releaseMs = releaseMs.load();
    stage2.updateCoefficients();
}

void LimiterChain::reset() noexcept
{
    stage1.detector.reset();
    stage2.detector.reset();
}

void LimiterChain::process (const juce::dsp::AudioBlock<double>& block) noexcept
{
    LimiterStagesInSeries::process (stage1, stage2, block);
}

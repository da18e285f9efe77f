#pragma once

#include "engine/CompressorCore.h"

#include <juce_dsp/juce_dsp.h>

// The limiter's two stages in one pass (called by LimiterChain): each self-keyed, the second keyed by
// the first's result, with the first's detector a run of samples ahead of the second's, which keeps both
// recursions in flight at once.
class LimiterStagesInSeries
{
public:
    // In place by first, then by second, as first.processContext then second.processContext would.
    // Audio thread.
    static void process (CompressorCore& first, CompressorCore& second, const juce::dsp::AudioBlock<double>& block) noexcept;
};

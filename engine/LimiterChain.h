#pragma once

#include "engine/CompressorCore.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// Limiter of two self-keyed compressor cores in series: a gentle fixed 4:1 stage above -1 dB, then a
// 1000:1 stage at an adjustable threshold. Both keep a hard knee, the 50 dB range and the detector's
// time factor of 100. It adds no latency.
//
// Threads: thresholdDb and releaseMs may be written by any thread; they reach the stages only through
// applySettings(), which any thread may call while the audio thread processes. prepare() and reset()
// must not run while the audio thread processes.
class LimiterChain
{
public:
    LimiterChain();

    void prepare (const juce::dsp::ProcessSpec& spec);

    // Writes both stages' settings, each followed by its updateCoefficients().
    void applySettings() noexcept;

    // Zeroes both stages' detector levels.
    void reset() noexcept;

    // Audio thread: stage 1, then stage 2 on its result, each keyed by its own input.
    void process (const juce::dsp::AudioBlock<double>& block) noexcept;

    // Sum of both stages' reduction in positive dB. Any thread.
    double getReductionDb() const noexcept   { return stage1.getReductionDb() + stage2.getReductionDb(); }

    CompressorCore stage1 { "noID" };
    CompressorCore stage2 { "noID" };

    double sampleRate = 44100.0;
    std::atomic<double> thresholdDb { 0.0 };
    std::atomic<double> releaseMs { 10.0 };
};

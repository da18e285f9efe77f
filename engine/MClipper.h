#pragma once

#include "engine/MeterSmoother.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// Final-stage clipper: clips symmetrically at the threshold, rounds the approach to it for positive
// samples with a quadratic knee (negative samples get no knee), and measures by how many dB positive
// samples went over. The overshoot drives a held meter: it jumps to each new maximum, holds it for
// 5 ms, then falls linearly over 0.7 s. It adds no latency.
//
// The hold is counted in samples on the audio thread (advanceMeter), so the audio thread never starts
// a timer, takes a lock or allocates, and the hold also runs where no message loop does.
//
// Threads: setThreshold() and kneeWidthDb may be written by any thread; process() reads them once per
// block. process(), clip(), reset() and advanceMeter() belong to the audio thread; getMeterDb() may be
// called from any thread. prepare() must not run while the audio thread processes.
class MClipper
{
public:
    explicit MClipper (int clipperMode = 0);

    void setThreshold (double dB) noexcept   { thresholdDb.store (dB); }

    std::atomic<double> thresholdDb { 0.0 };
    std::atomic<double> kneeWidthDb { 10.0 };

    void prepare (const juce::dsp::ProcessSpec& spec);

    // The meter falls from where it stands toward 0.
    void reset() noexcept;

    // Clips numSamples samples (at most the block's) of every channel; overshoot[j] receives the largest
    // overshoot in dB of channel j's positive samples, never below 0. Only channels 0 and 1 report one;
    // further channels are clipped all the same.
    void clip (const juce::dsp::AudioBlock<double>& block, int numSamples, double (&overshoot)[2]) noexcept;

    // Clips the block and raises the meter; the block may be oversampled.
    void process (const juce::dsp::AudioBlock<double>& block) noexcept;

    // Moves the meter (its fall and its hold) on by numSamples samples at the host rate.
    // The owner calls it after each chunk with the chunk's length.
    void advanceMeter (int numSamples) noexcept;

    // Held overshoot in dB. Any thread.
    double getMeterDb() const noexcept   { return meter.getCurrentValue(); }

    // Per channel, the largest overshoot of the last process() in dB. Audio thread.
    double overshootDb[2] {};

    // The hold since the last rise has passed. Audio thread.
    bool holdExpired = false;

private:
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    MeterSmoother meter;
    int holdSamples = 0;
    int holdRemaining = 0;
    const int mode;
};

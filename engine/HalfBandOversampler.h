#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// Oversampling by 2^numStages through half-band equiripple FIR stages (none: a copy-through at 1x)
// for up to two channels. Sample for sample the same as juce::dsp::Oversampling<double> built with
// filterHalfBandFIREquiripple, maximum quality and no integer latency: the same filter designs, and
// every output summed over the same taps in the same order. It keeps each stage's history as a linear
// buffer rather than shifting every tap on every sample, and works out neighbouring outputs together.
//
// prepare allocates; the processing calls never do. One thread processes.
class HalfBandOversampler
{
public:
    static constexpr int maximumStages = 3;
    static constexpr int maximumChannels = 2;

    explicit HalfBandOversampler (int numStages);

    int getFactor() const noexcept   { return 1 << numStages; }

    // As juce::dsp::Oversampling reports it: each stage's (up order + down order) / 2 at its input
    // rate, summed at the host rate.
    double getLatencyInSamples() const noexcept;

    // For blocks of up to maximumInputSamples host samples; clears every history.
    void prepare (int maximumInputSamples);
    void reset() noexcept;

    // The up-sampled block (factor x the input's length) has two channels, of which the input's are
    // filled; it stays valid until the next call.
    juce::dsp::AudioBlock<double> processSamplesUp (const juce::dsp::AudioBlock<const double>& input) noexcept;

    // Brings the (processed) up-sampled block back into output, whose length is the host length.
    void processSamplesDown (const juce::dsp::AudioBlock<double>& output) noexcept;

private:
    struct HalfBand
    {
        std::vector<double> pairTaps;   // tap 2j, applied to the pair of history samples j and length - 1 - j
        double centreTap = 0.0;
        int historyLength = 0;          // the even taps' span: (filter length + 1) / 2
        int centreIndex = 0;            // up: the history sample the centre tap weighs

        void design (double transitionWidth, double stopbandDb);
        int order() const noexcept   { return 2 * historyLength - 2; }
    };

    struct Stage
    {
        HalfBand up, down;
        int oddDelay = 1;   // down: the odd samples reach the centre tap this many samples late

        juce::AudioBuffer<double> output;   // this stage's up-sampled block
        std::array<std::vector<double>, maximumChannels> upHistory, downHistory, oddHistory;
    };

    void upStage (Stage&, const juce::dsp::AudioBlock<const double>& input, int numChannels) noexcept;
    void downStage (Stage&, const juce::dsp::AudioBlock<double>& output, int numChannels) noexcept;

    const int numStages;
    std::array<Stage, maximumStages> stages;
    juce::AudioBuffer<double> copyThrough;   // the 1x block
    int maximumInput = 0;
    int upChannels = 0;   // channels filled by the last processSamplesUp
};

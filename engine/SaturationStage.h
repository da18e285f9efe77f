#pragma once

#include "engine/Z_264.h"

// Two shapers in series, the cubic (B) then the sine fold (A), then a fixed -0.1 dB trim.
class SaturationStage
{
public:
    explicit SaturationStage (stk::DSPContext* dspContext) noexcept;

    // A becomes the sine fold and B the cubic, both trackers at the stage cutoff (also written to the
    // context), both drives 0.
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    void setDrives (float driveA, float driveB) noexcept   { shaperA.setDrive (driveA); shaperB.setDrive (driveB); }

    void process (juce::AudioBuffer<double>& buffer) noexcept;
    void process (const juce::dsp::AudioBlock<double>& block) noexcept;

    double trimGain() const noexcept;

    stk::DSPContext* context;
    Z_264 shaperA;      // sine fold
    Z_264 shaperB;      // cubic
    float trimDb = -0.1f;
    float cutoffHz = 20.0f;
};

// Two chains of two shapers with different drives; the output adds the chains' difference to the input:
// y = (H2 (H1 (x)) - L2 (L1 (x)) + x) * output gain.
class DifferenceSaturator
{
public:
    explicit DifferenceSaturator (stk::DSPContext* dspContext) noexcept;

    // L1, H1 cubic and L2, H2 sine fold, all trackers at the cutoff (also written to the context),
    // all drives 0.
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    // Output gain 10^(-2.5 amount / 20); the low chain takes the two low drives, the high chain those plus
    // 0.22 x amount.
    void setDrive (float amount, float lowDrive1, float lowDrive2) noexcept;

    void process (juce::AudioBuffer<double>& buffer) noexcept;
    void process (const juce::dsp::AudioBlock<double>& block) noexcept;

    float cutoffHz = 20.0f;
    stk::DSPContext* context;
    Z_264 low1;
    Z_264 high1;
    Z_264 low2;
    Z_264 high2;
    float outputGain = 1.0f;

private:
    void processChannel (double* samples, int numSamples, int channel) noexcept;
    void processChannels (double* channel0, double* channel1, int numSamples, int channel) noexcept;
};

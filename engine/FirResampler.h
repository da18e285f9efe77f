#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// Blackman-windowed sinc low-pass that runs at the oversampled rate and outputs every
// factor-th sample. Order 80 at factor 2 gives 82 taps (one leading zero) and a delay of
// 40 oversampled samples.
class DecimatingFir
{
public:
    // hostRate r, pass-band edge e in Hz: the cut-off sits midway between e and the host Nyquist.
    void design (double hostRate, double passBandEdgeHz, int factor, int order);
    void reset() noexcept;

    // Reads numOutputs * factor samples and writes numOutputs samples.
    void process (const double* input, double* output, int numOutputs) noexcept;

    const std::vector<double>& getTaps() const noexcept   { return taps; }
    int getFactor() const noexcept                        { return decimationFactor; }
    double getDesignRate() const noexcept                 { return designRate; }
    double getOversampledRate() const noexcept            { return oversampledRate; }

private:
    double designRate = 44100.0;
    double oversampledRate = 88200.0;
    int decimationFactor = 2;
    std::vector<double> taps;      // oldest sample first
    std::vector<double> history;   // the ring, stored twice over
    int writeIndex = 0;
};

// The own 2x path: zero-order-hold up-sampling (through 32-bit floats) and a decimating FIR per
// channel for the way down. Its latency counts as 20 host samples.
class FirResampler
{
public:
    static constexpr float defaultPassBandEdge = 0.43f;   // fraction of the host rate
    static constexpr int defaultOrder = 80;

    FirResampler() = default;

    void setFactor (float newFactor) noexcept;
    float getFactor() const noexcept   { return factor; }

    // Sizes everything for spec.maximumBlockSize; channel 0 and, with two channels, channel 1 get
    // a decimator.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // Writes (int) (input length * factor) samples per channel into output, which must be that long.
    // Each channel's hold phase carries over from the previous call.
    void upsample (const juce::dsp::AudioBlock<const double>& input, const juce::dsp::AudioBlock<double>& output) noexcept;

    // Decimates channels 0 and 1 (those that have a decimator) of the oversampled input into output.
    void downsample (const juce::dsp::AudioBlock<const double>& input, const juce::dsp::AudioBlock<double>& output) noexcept;

    const DecimatingFir& getDecimator (int channel) const noexcept   { return decimators[(size_t) channel]; }
    int getMaximumBlockSize() const noexcept                         { return maximumBlockSize; }

private:
    struct HoldState
    {
        float held = 0.0f;
        double phase = 1.0;
        int index = 0;
    };

    float factor = 2.0f;
    float step = 0.5f;
    float passBandEdge = defaultPassBandEdge;
    int order = defaultOrder;
    std::vector<HoldState> holdStates;
    std::array<DecimatingFir, 2> decimators;
    int designedDecimators = 0;
    double sampleRate = 44100.0;
    int maximumBlockSize = 512;
    int channelCount = 1;
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/MeterSmoother.h"

#include <array>
#include <atomic>

// The processor's level and gain-reduction meters.
//
// The audio thread measures every chunk; the editor reads on the message thread. Nothing is shared
// but atomics: the audio thread publishes each chunk's peak levels, the message thread's meter
// timer folds them into the four peak smoothers (instant rise, slow fall) which only it touches;
// the held RMS values are raised with a compare-and-swap and taken with an exchange.
class ProcessorMeters
{
public:
    static constexpr int numRows = 4;           // input 0, input 1, output 0, output 1
    static constexpr int maxHistoryLength = 16;

    ProcessorMeters();

    // Ramp lengths of the peak smoothers for a sample rate; each stops where it is heading.
    void resetMeterSmoothers (double sampleRate);
    void prepareMeterHistory (const juce::dsp::ProcessSpec& spec);
    void prepareReductionMeter (double sampleRate);

    // Audio thread. mainChannels: the main input bus's channel count; measuredChannels: the
    // channel count prepared for (mono instances measure channel 0 in every row).
    void updateInputMeters (const juce::AudioBuffer<double>& buffer, int mainChannels, int preparedChannels) noexcept;
    void updateOutputMeters (const juce::AudioBuffer<double>& buffer, int mainChannels, int preparedChannels) noexcept;
    void updateReduction (int numSamples, float reductionDb) noexcept;

    // Message thread: the meter timer's step, by a number of samples.
    void advanceLevels (int numSamples) noexcept;

    // Message thread readers. bypassed answers the floor values without consuming anything.
    float getLevelDb (int bus, bool bypassed, int mainChannels) const noexcept;
    float takePeakDb (bool output, int channel, bool bypassed) noexcept;
    float getLimiterReductionDb() const noexcept { return static_cast<float> (limiterReductionDb.getCurrentValue()); }

    // Chunk levels in dB, floored at -100 (also for a clear or empty buffer).
    static float peakDb (const juce::AudioBuffer<double>& buffer, int channel) noexcept;
    static float rmsDb (const juce::AudioBuffer<double>& buffer, int channel) noexcept;

    const float meterFloorDb = -60.0f;
    const float heldRmsResetDb = -60.0f;

    int getRmsHistoryLength() const noexcept { return rmsHistoryLength; }

private:
    using Ramp = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

    void publishChunkPeak (int row, float db) noexcept;
    void updateRmsHistory (int row, float chunkRmsDb) noexcept;
    void updateLevels (const juce::AudioBuffer<double>& buffer, int firstRow, int mainChannels, int preparedChannels) noexcept;

    // Peak smoothers: message thread only. Row 0/1 input left/right, row 2/3 output left/right.
    std::array<Ramp, numRows> levels;
    std::array<std::atomic<float>, numRows> chunkPeakDb;     // highest chunk peak since the last timer step
    std::array<std::atomic<bool>, numRows> chunkPeakFresh;
    std::array<std::atomic<float>, numRows> publishedLevelDb;

    // Held short-term RMS: history on the audio thread, held value handed over atomically.
    std::array<std::array<float, maxHistoryLength>, numRows> rmsHistory {};
    int rmsHistoryLength = 8;
    std::array<std::atomic<double>, numRows> heldRmsDb;
    std::array<std::atomic<bool>, numRows> heldRmsFresh;
    std::array<double, numRows> lastHeldRmsDb;

    // Final-stage reduction: moved by the audio thread, read by the editor.
    MeterSmoother limiterReductionDb;
};

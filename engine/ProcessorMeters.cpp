/*
 * Turns each processed chunk into meter figures for the editor: a peak and an RMS in decibels per
 * row, plus one gain reduction figure. Rows 0 and 1 hold the input, rows 2 and 3 the output. The
 * chunk side writes atomics paired with "fresh" flags, raising values that nobody has collected
 * yet, so a slower reader still sees the loudest chunk. Peaks are collected by advanceLevels,
 * which applies the meter's fall and publishes the result for getLevelDb; averaged RMS values go
 * straight to takePeakDb. The history length must be prepared before chunks arrive, since the
 * averaging indexes by it.
 */
#include "engine/ProcessorMeters.h"
#include "engine/VectorClones.h"

#include <cmath>
#include <cstring>

namespace
{
    float gainToDb (double gain) noexcept
    {
        // The threshold 1e-5 is exactly -100 dB, so the curve meets its floor without a step and
        // zero never reaches the logarithm. A gain of 0.5 gives about -6.02.
        return gain > 1.0e-5 ? static_cast<float> (20.0 * std::log10 (gain)) : -100.0f;
    }

    // Raises an atomic to at least value.
    template <typename T>
    void raiseTo (std::atomic<T>& target, T value) noexcept
    {
        auto seen = target.load();

        // A failed exchange reloads seen, so the loop ends either with our value stored or with
        // one at least as large already there.
        while (seen < value && ! target.compare_exchange_weak (seen, value)) {}
    }

    // Four partial sums side by side rather than one chain of additions: the order only moves the last
    // bits of a figure that the meters show in tenths of a dB.
    inline double sumOfSquares (const double (&sums)[4]) noexcept
    {
        return (sums[0] + sums[1]) + (sums[2] + sums[3]);
    }

    // Four lanes of doubles: one register with AVX2, two without.
    typedef double Lanes __attribute__ ((vector_size (32)));
    typedef long long LaneBits __attribute__ ((vector_size (32)));

    // One pass for both figures of a channel: its largest magnitude, and its sum of squares added
    // exactly as rmsDb adds it (lane by lane, then the lanes in pairs).
    W37_VECTOR_CLONES void scanLevels (const double* samples, int numSamples, double& peak, double& squares) noexcept
    {
        // The vector loop takes whole groups of four and the tail goes into lane 0: with 10
        // samples, samples 8 and 9 join the sum of samples 0 and 4. Changing this order would part
        // the result from rmsDb in its last bits.
        Lanes sums {}, highs {};
        int i = 0;

        for (; i + 4 <= numSamples; i += 4)
        {
            Lanes x;
            // Copied rather than dereferenced as Lanes, because the samples need not be aligned to
            // 32 bytes.
            std::memcpy (&x, samples + i, sizeof (x));
            sums += x * x;
            // Clearing the top bit of each double removes its sign, which gives the absolute value
            // without a branch.
            const auto magnitude = (Lanes) ((LaneBits) x & 0x7fffffffffffffffLL);
            highs = highs < magnitude ? magnitude : highs;
        }

        double sum0 = sums[0];
        double high = juce::jmax (juce::jmax (highs[0], highs[1]), juce::jmax (highs[2], highs[3]));

        for (; i < numSamples; ++i)
        {
            sum0 += samples[i] * samples[i];
            high = juce::jmax (high, std::abs (samples[i]));
        }

        squares = (sum0 + sums[1]) + (sums[2] + sums[3]);
        peak = high;
    }
}

//==============================================================================
ProcessorMeters::ProcessorMeters()
{
    for (int row = 0; row < numRows; ++row)
    {
        chunkPeakDb[(size_t) row].store (-100.0f);
        chunkPeakFresh[(size_t) row].store (false);
        publishedLevelDb[(size_t) row].store (0.0f);
        heldRmsDb[(size_t) row].store (-60.0);
        heldRmsFresh[(size_t) row].store (false);
        // Until a first average arrives, takePeakDb returns this value, because the fresh flag is
        // still down.
        lastHeldRmsDb[(size_t) row] = -90.0;
    }

    resetMeterSmoothers (44100.0);
}

void ProcessorMeters::resetMeterSmoothers (double sampleRate)
{
    for (int row = 0; row < numRows; ++row)
    {
        auto& level = levels[(size_t) row];
        // A full fall of the level meter takes four seconds, counted in samples: 176400 steps at
        // 44100 Hz.
        level.reset (static_cast<int> (std::floor (4.0 * sampleRate)));
        publishedLevelDb[(size_t) row].store (static_cast<float> (level.getCurrentValue()));
    }
}

void ProcessorMeters::prepareMeterHistory (const juce::dsp::ProcessSpec& spec)
{
    const auto blockSize = static_cast<double> (juce::jmax (1u, spec.maximumBlockSize));
    // Smaller blocks get a longer history, but only by the fifth root: 512 samples give 2 entries,
    // 64 give 3. A very large block such as 65536 truncates to 0 and takes the fallback of 16
    // below. The length must stay at least 1, as updateRmsHistory writes at length - 1.
    int length = static_cast<int> (2.0 * std::pow (1024.0 / blockSize, 0.2));

    if (length < 1)
        length = 16;

    rmsHistoryLength = juce::jmin (length, maxHistoryLength);

    for (auto& history : rmsHistory)
        history.fill (0.0f);
}

void ProcessorMeters::prepareReductionMeter (double sampleRate)
{
    limiterReductionDb.reset (static_cast<int> (std::floor (0.5 * sampleRate)));
    limiterReductionDb.setCurrentAndTargetValue (0.0);
}

//==============================================================================
float ProcessorMeters::peakDb (const juce::AudioBuffer<double>& buffer, int channel) noexcept
{
    if (buffer.hasBeenCleared() || buffer.getNumSamples() == 0 || channel >= buffer.getNumChannels())
        return -100.0f;

    return gainToDb (buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
}

float ProcessorMeters::rmsDb (const juce::AudioBuffer<double>& buffer, int channel) noexcept
{
    if (buffer.hasBeenCleared() || buffer.getNumSamples() == 0 || channel >= buffer.getNumChannels())
        return -100.0f;

    const int numSamples = buffer.getNumSamples();
    const auto* samples = buffer.getReadPointer (channel);
    double sums[4] {};
    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
        for (int lane = 0; lane < 4; ++lane)
            sums[lane] += samples[i + lane] * samples[i + lane];

    for (; i < numSamples; ++i)
        sums[0] += samples[i] * samples[i];

    return gainToDb (std::sqrt (sumOfSquares (sums) / numSamples));
}

void ProcessorMeters::publishChunkPeak (int row, float db) noexcept
{
    // A peak still waiting to be collected may only be raised; once advanceLevels has taken it,
    // the next chunk starts afresh, even with a lower value.
    if (chunkPeakFresh[(size_t) row].exchange (true))
        raiseTo (chunkPeakDb[(size_t) row], db);
    else
        chunkPeakDb[(size_t) row].store (db);
}

void ProcessorMeters::updateLevels (const juce::AudioBuffer<double>& buffer, int firstRow,
                                    int mainChannels, int preparedChannels) noexcept
{
    // The figures of peakDb and rmsDb, each channel read once for both.
    struct Levels { float peak = -100.0f, rms = -100.0f; };

    const auto levelsOf = [&buffer] (int channel)
    {
        Levels found;
        const int numSamples = buffer.getNumSamples();

        if (buffer.hasBeenCleared() || numSamples == 0 || channel >= buffer.getNumChannels())
            return found;

        double peak = 0.0, squares = 0.0;
        scanLevels (buffer.getReadPointer (channel), numSamples, peak, squares);
        found.peak = gainToDb (peak);
        found.rms = gainToDb (std::sqrt (squares / numSamples));
        return found;
    };

    // Row firstRow + 1 shows channel 1 when prepared for two channels, else channel 0 again.
    const bool secondChannel = mainChannels >= 2 || preparedChannels >= 2;
    const auto first = levelsOf (0);
    const auto second = secondChannel ? levelsOf (1) : Levels {};

    // With no main channel the row still receives a peak, the floor, so its meter falls instead of
    // holding.
    publishChunkPeak (firstRow, mainChannels >= 1 ? first.peak : meterFloorDb);

    if (mainChannels >= 2)
        publishChunkPeak (firstRow + 1, second.peak);

    updateRmsHistory (firstRow, first.rms);
    updateRmsHistory (firstRow + 1, preparedChannels < 2 ? first.rms : second.rms);
}

void ProcessorMeters::updateInputMeters (const juce::AudioBuffer<double>& buffer, int mainChannels, int preparedChannels) noexcept
{
    updateLevels (buffer, 0, mainChannels, preparedChannels);
}

void ProcessorMeters::updateOutputMeters (const juce::AudioBuffer<double>& buffer, int mainChannels, int preparedChannels) noexcept
{
    updateLevels (buffer, 2, mainChannels, preparedChannels);
}

void ProcessorMeters::updateRmsHistory (int row, float chunkRmsDb) noexcept
{
    const int n = rmsHistoryLength;
    auto& history = rmsHistory[(size_t) row];

    // The oldest entry drops off the front and the new one goes in at the end. The mean is taken
    // over decibels, not power: -20 and -40 average to -30.
    for (int i = 0; i + 1 < n; ++i)
        history[(size_t) i] = history[(size_t) i + 1];

    history[(size_t) n - 1] = chunkRmsDb;

    float sum = 0.0f;

    for (int i = 0; i < n; ++i)
        sum += history[(size_t) i];

    raiseTo (heldRmsDb[(size_t) row], static_cast<double> (sum / static_cast<float> (n)));
    heldRmsFresh[(size_t) row].store (true);
}

void ProcessorMeters::updateReduction (int numSamples, float reductionDb) noexcept
{
    auto& meter = limiterReductionDb;
    // The elapsed samples are applied before the new figure is compared. A larger reduction then
    // shows at once, while a smaller one is approached over the half second set in
    // prepareReductionMeter.
    meter.skip (numSamples);

    if (reductionDb > meter.getCurrentValue())
        meter.setCurrentAndTargetValue (reductionDb);
    else
        meter.setTargetValue (reductionDb);
}

//==============================================================================
void ProcessorMeters::advanceLevels (int numSamples) noexcept
{
    // A louder peak is taken at once; a quieter one starts or continues the fall towards the
    // floor, not towards that peak. At -10 dB, a peak of -6 jumps to -6, while -30 only lets the
    // level sink. Without a fresh peak the current target stays. The smoothers are not atomic, so
    // this must not overlap resetMeterSmoothers.
    for (int row = 0; row < numRows; ++row)
    {
        auto& level = levels[(size_t) row];

        if (chunkPeakFresh[(size_t) row].exchange (false))
        {
            const double v = chunkPeakDb[(size_t) row].load();

            if (v > level.getCurrentValue())
                level.setCurrentAndTargetValue (v);
            else
                level.setTargetValue (meterFloorDb);
        }

        if (numSamples > 0)
            level.skip (numSamples);

        publishedLevelDb[(size_t) row].store (static_cast<float> (level.getCurrentValue()));
    }
}

float ProcessorMeters::getLevelDb (int bus, bool bypassed, int mainChannels) const noexcept
{
    if (bypassed || (bus != 0 && bus != 1))
        return meterFloorDb;

    const int left = bus * 2;
    const float l = publishedLevelDb[(size_t) left].load();

    // Stereo shows the mean of both rows in decibels: -10 and -20 read as -15.
    if (mainChannels > 1)
        return (l + publishedLevelDb[(size_t) left + 1].load()) * 0.5f;

    return l;
}

float ProcessorMeters::takePeakDb (bool output, int channel, bool bypassed) noexcept
{
    if (bypassed)
        return heldRmsResetDb;

    const auto row = static_cast<size_t> (juce::jlimit (0, numRows - 1, (output ? 2 : 0) + channel));

    // Returns the highest averaged RMS since the previous read and restarts the hold. If no chunk
    // came in between, the last answer is repeated, so polling faster than the audio does not make
    // the display drop. lastHeldRmsDb is a plain value, which calls for a single reading thread.
    if (heldRmsFresh[row].exchange (false))
    {
        const double v = heldRmsDb[row].exchange (heldRmsResetDb);
        lastHeldRmsDb[row] = v;
        return static_cast<float> (v);
    }

    return static_cast<float> (lastHeldRmsDb[row]);
}

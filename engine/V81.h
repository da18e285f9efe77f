#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include "engine/FilterSection.h"
#include "engine/MonoEnvelopeDetector.h"

#include <array>
#include <atomic>
#include <cstdint>

// Envelope follower plus a downward-compressor curve: the gain change in dB the key asks for.
class GainComputer
{
public:
    // Hands this computer's times to its detector and recomputes the detector's coefficients.
    void updateCoefficients() noexcept;

    // Follows the key, stores the gain change in dB and returns value scaled by it.
    double computeGain (double key, double value) noexcept;

    // The same without scaling a value: only the stored gain change is wanted.
    void follow (double key) noexcept;

    // follow() over a run of key samples; the curve is worked out for the last one only, since only the
    // last gain change is kept.
    void follow (const double* key, int numSamples) noexcept;

    // follow() over a run on two computers at once (one key each, same length), as two calls would.
    static void follow (GainComputer& first, const double* firstKey,
                        GainComputer& second, const double* secondKey, int numSamples) noexcept;

    // Stores the gain change for an envelope the detector has reached by other means.
    void takeEnvelope (double envelope) noexcept    { gain = gainChangeFor (envelope); }

    float gain = 0.0f;               // last gain change, dB (<= 0)
    MonoEnvelopeDetector detector;   // RMS
    double sampleRate = 44100.0;
    double threshold = 0.0;          // dB
    double ratio = 1.0;
    double attack = 1.0;             // ms
    double release = 100.0;          // ms
    double knee = 0.0;               // dB width

private:
    float gainChangeFor (double envelope) const noexcept;
};

// One-band dynamic equaliser: a peak filter that moves by up to 3 dB with the level of a band-limited key.
//
// Settings arrive through setParameter on any thread: the value goes into an atomic slot and the slot is
// marked; the audio thread applies marked slots to the filters and gain computers at the start of each
// block, so every piece of derived state has a single writer.
class V81 : public juce::MultiTimer
{
public:
    enum Index
    {
        enable, bandFrequency, bandQ, bandGain, direction, threshold, attack, release, ratio, knee,
        keyLowPassFrequency, keyHighPassFrequency, listen,
        numParameters
    };

    V81();

    void setParameter (int index, float value) noexcept;
    float getParameter (int index) const noexcept;

    void prepare (const juce::dsp::ProcessSpec& newSpec);

    // main is processed in place; key is read only (it may be main itself).
    void process (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key) noexcept;

    // first.process (main, main) and then second.process (main, main), with exactly their results. Units
    // prepared alike take each chunk together where they can: the two bands, key chains and followers in
    // a single pass, the second unit a sample behind the first, and neither key copied.
    static void processInSeries (V81& first, V81& second, juce::AudioBuffer<double>& main) noexcept;

    void timerCallback (int) override {}

    std::array<std::atomic<float>, numParameters> params;
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    FilterSection band { FilterSection::peak };
    FilterSection keyLowPass { FilterSection::lowPass };
    FilterSection keyHighPass { FilterSection::highPass };
    std::array<GainComputer, 2> gainComputers;

private:
    void applyPendingSettings() noexcept;
    void applySetting (int index) noexcept;
    void processChunk (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key,
                       int startSample, int numSamples) noexcept;

    bool followBesideBand (juce::AudioBuffer<double>& main, juce::AudioBuffer<double>& key) noexcept;
    static bool processChunksInSeries (V81& first, V81& second, juce::AudioBuffer<double>& main,
                                       int startSample, int numSamples) noexcept;
    bool followsInOnePass() const noexcept;
    SmoothedIIRFilter::SquaredFollowers squaredFollowers() const noexcept;
    void takeFollowers (const SmoothedIIRFilter::SquaredFollowers& followers) noexcept;
    void handOverGains() noexcept;

    std::atomic<std::uint32_t> pendingSettings { 0 };
    juce::AudioBuffer<double> keyCopy;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (V81)
};

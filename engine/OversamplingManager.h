#pragma once

#include "engine/FirResampler.h"
#include "engine/HalfBandOversampler.h"
#include "engine/LatencyDelayLine.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

// Runs a processing function on an up-sampled copy of a block and brings the result back to the
// host rate. Modes: 0 the own 2x resampler (latency 20), 1 a 2x equiripple oversampler,
// 2 the same at 8x up to 48 kHz, 4x from 88.2 to 96 kHz and 2x otherwise; any other mode
// does nothing. Disabled, modes 1 and 2 run the function at the host rate. Modes 1 and 2 run
// HalfBandOversampler, which gives the JUCE oversampler's samples bit for bit, at a fraction of its cost.
//
// Threads: setEnabled, setMode and updateLatency may run on any thread while the audio thread is
// inside process. They publish the settings atomically and update the latency and the delay lines'
// delays at once, so that a caller can report the new latency straight away; process picks up the
// new settings at the start of its next call and resets the path it switches to, so a path never
// replays what it held when last used. Nothing on the audio thread allocates or re-prepares.
class OversamplingManager
{
public:
    static constexpr int numDelayLines = 3;
    static constexpr int maximumCompensationDelay = 500;
    static constexpr int ownResamplerLatency = 20;
    static constexpr int numOversamplers = 4;   // 1x, 2x, 4x, 8x

    OversamplingManager();

    void setEnabled (int on);
    void setMode (int newMode);
    void updateLatency();

    int latency() const noexcept                  { return latencySamples.load(); }
    bool isEnabled() const noexcept               { return settings.load().enabled != 0; }
    int getMode() const noexcept                  { return settings.load().mode; }
    int getChosenOversampler() const noexcept     { return chosenOversampler.load(); }

    // Latency of one of the four oversamplers as JUCE reports it (integer latency off).
    double getOversamplerLatency (int index) const noexcept;

    // Prepares for blocks of up to spec.maximumBlockSize samples and spec.numChannels channels
    // (at most two are processed) and clears every path and delay line. Allocates: call it off the
    // audio thread and never while process runs.
    void prepare (const juce::dsp::ProcessSpec& spec);
    const juce::dsp::ProcessSpec& getSpec() const noexcept   { return spec; }

    // f (juce::dsp::AudioBlock<double>&) runs on the oversampled block and must not keep it.
    // Any block length gives the same output as one continuous stream: a block longer than the
    // prepared maximum is processed in pieces of at most that size, f being called once per piece.
    // Channels beyond two, or beyond those prepared, are left untouched. Before the first prepare,
    // and for an empty block, nothing happens and f is not called.
    template <typename Function>
    void process (juce::AudioBuffer<double>& buffer, Function&& f)
    {
        const auto numChannels = juce::jmin (buffer.getNumChannels(), processedChannels);
        const auto numSamples = (size_t) buffer.getNumSamples();

        if (numChannels <= 0 || numSamples == 0)
            return;

        const auto path = beginBlock();

        if (path == noPath)
            return;

        const juce::dsp::AudioBlock<double> whole (buffer.getArrayOfWritePointers(), (size_t) numChannels, numSamples);

        for (size_t start = 0; start < numSamples; start += pieceLength)
        {
            auto piece = whole.getSubBlock (start, juce::jmin (pieceLength, numSamples - start));
            auto oversampled = upsample (path, piece);
            f (oversampled);
            downsample (path, piece);
        }
    }

    // The three compensation lines, delayed by the latency whenever it changes. Their owners run
    // them; which line serves which copy is the owner's business.
    LatencyDelayLine& delayLine (int index) noexcept               { return *delayLines[(size_t) index]; }
    const LatencyDelayLine& delayLine (int index) const noexcept   { return *delayLines[(size_t) index]; }

private:
    struct Settings
    {
        int mode;
        int enabled;
    };

    struct Choice
    {
        int oversampler;   // index into the four
        int latency;
        int path;          // 0..3 a JUCE oversampler, ownResamplerPath or noPath
    };

    static constexpr int noPath = -1;
    static constexpr int ownResamplerPath = numOversamplers;

    Choice choose (Settings, double rate) const noexcept;
    void storeSettings (bool changeEnabled, int enabledValue, bool changeMode, int modeValue) noexcept;
    void resetPath (int path) noexcept;

    int beginBlock() noexcept;
    juce::dsp::AudioBlock<double> upsample (int path, const juce::dsp::AudioBlock<double>& piece) noexcept;
    void downsample (int path, const juce::dsp::AudioBlock<double>& piece) noexcept;

    std::array<std::unique_ptr<LatencyDelayLine>, numDelayLines> delayLines;
    std::atomic<Settings> settings { Settings { 1, 0 } };
    std::atomic<int> latencySamples { 0 };
    std::array<std::unique_ptr<HalfBandOversampler>, numOversamplers> oversamplers;
    std::array<int, numOversamplers> reportedLatencies {};
    std::atomic<int> chosenOversampler { 0 };
    FirResampler resampler;
    juce::AudioBuffer<double> scratchBuffer;
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    std::atomic<double> preparedRate { 44100.0 };

    // Audio thread only.
    int activePath = noPath;
    int processedChannels = 0;   // 0 until prepared
    size_t pieceLength = 512;

    static_assert (std::atomic<Settings>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OversamplingManager)
};

#pragma once

#include "engine/DoublePair.h"
#include "engine/RandomJitter.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

// A topology-preserving-transform state-variable band with a selectable output and a gain that its own
// timer redraws at random around a base gain, so the band never sits still.
//
// Output types (l the jittered gain, x the input):
//   0 l*lp   1 l*hp   2 l*lp/Q + dry*x   3 l*hp/Q + dry*x   4 l*bp
//   5 and above, the bell: dry*x + l*bp/Q, or dry*x + l*bp/(3Q) when l is negative (cuts a third as deep).
//
// Threads: the jitter timer runs on the message thread and publishes the gain atomically. The settings
// are atomics that any thread may write; process() applies changed settings at the start of its block,
// on the processing thread, so g, R and h are never seen half-updated. prepare() must not run while
// another thread is processing. Construct on the message thread (the timer starts at once).
template <typename SampleType>
class API5500 : public juce::MultiTimer
{
public:
    enum OutputType : int { lowPassOut = 0, highPassOut = 1, lowPassMix = 2, highPassMix = 3, bandPassOut = 4, bell = 5 };

    explicit API5500 (juce::String bandName)
        : name (std::move (bandName))
    {
        R = std::sqrt (2.0);
        h = 1.0 / (1.0 + R * g + g * g);
        startTimer (timerId, static_cast<int> (redrawInterval.load()));
    }

    ~API5500() override { stopTimer (timerId); }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        sampleRate = spec.sampleRate;
        s1.assign (spec.numChannels, 0.0);
        s2.assign (spec.numChannels, 0.0);
        settingsPending.store (false);
        applySettings();
    }

    void reset() noexcept
    {
        std::fill (s1.begin(), s1.end(), 0.0);
        std::fill (s2.begin(), s2.end(), 0.0);
    }

    // One sample of one channel with the settings last applied; a channel beyond the prepared ones passes.
    SampleType processSample (int channel, SampleType x) noexcept
    {
        return processSample (channel, x, jitteredGain.load (std::memory_order_relaxed));
    }

    // Every sample of every channel, then tiny states are flushed so silence leaves no denormals.
    void process (juce::AudioBuffer<SampleType>& buffer) noexcept
    {
        applyPendingSettings();
        processChannels (buffer.getArrayOfWritePointers(), static_cast<size_t> (buffer.getNumChannels()), buffer.getNumSamples());
        flushTinyStates();
    }

    void process (const juce::dsp::AudioBlock<SampleType>& block) noexcept
    {
        applyPendingSettings();

        if (block.getNumSamples() == 0)
            return;

        std::array<SampleType*, 2> pair {};
        const auto numChannels = block.getNumChannels();

        // Channels two at a time, as processChannels takes them.
        for (size_t c = 0; c < numChannels; c += 2)
        {
            pair[0] = block.getChannelPointer (c);
            pair[1] = c + 1 < numChannels ? block.getChannelPointer (c + 1) : nullptr;
            processChannels (pair.data(), c + 1 < numChannels ? 2 : 1, static_cast<int> (block.getNumSamples()), c);
        }

        flushTinyStates();
    }

    // first.process (buffer) and then second.process (buffer), with exactly their results. A mono or
    // stereo buffer that both enabled bands have prepared for runs through both in one pass, so that
    // the second band's recursion overlaps the first's instead of waiting for its whole block.
    static void processInSeries (API5500& first, API5500& second, juce::AudioBuffer<SampleType>& buffer) noexcept
    {
        first.applyPendingSettings();
        second.applyPendingSettings();

        auto* const* channels = buffer.getArrayOfWritePointers();
        const auto numChannels = static_cast<size_t> (buffer.getNumChannels());
        const auto numSamples = buffer.getNumSamples();

        if (! inOnePass (first, second, channels, numChannels, numSamples))
        {
            first.processChannels (channels, numChannels, numSamples);
            first.flushTinyStates();
            second.processChannels (channels, numChannels, numSamples);
            second.flushTinyStates();
            return;
        }

        const auto l1 = first.jitteredGain.load (std::memory_order_relaxed);
        const auto l2 = second.jitteredGain.load (std::memory_order_relaxed);

        first.forOutputType (l1, [&] (auto output1)
        {
            second.forOutputType (l2, [&] (auto output2)
            {
                if (numChannels == 2)
                    runPairInSeries (first, second, channels[0], channels[1], numSamples, output1, output2);
                else
                    runSingleInSeries (first, second, channels[0], numSamples, output1, output2);
            });
        });

        first.flushTinyStates();
        second.flushTinyStates();
    }

    // Redraws the jittered gain: (1 + randomJitter (jitter percent)) x base gain.
    void timerCallback (int id) override
    {
        if (id == timerId)
            jitteredGain.store ((1.0 + randomJitter (jitterPercent.load())) * baseGain.load());
    }

    // Restarts the jitter timer with the redraw interval, truncated to whole milliseconds.
    void restartJitterTimer()
    {
        startTimer (timerId, static_cast<int> (redrawInterval.load()));
    }

    // Settings; frequency and Q changes reach g, R and h at the next block (or prepare).
    void setType (int newType) noexcept                 { type.store (newType); markPending(); }
    void setFrequency (double hz) noexcept              { frequency.store (hz); markPending(); }
    void setQ (double newQ) noexcept                    { Q.store (newQ); markPending(); }
    void setDryGain (double newDry) noexcept            { dryGain.store (newDry); markPending(); }
    void setEnabled (bool shouldBeEnabled) noexcept     { enabled.store (shouldBeEnabled); markPending(); }
    void setBaseGain (double newGain) noexcept          { baseGain.store (newGain); }
    void setJitterPercent (double percent) noexcept     { jitterPercent.store (percent); }
    void setRedrawInterval (double ms) noexcept         { redrawInterval.store (ms); }

    // Applies changed settings now; process() does this itself at the start of every block.
    void applyPendingSettings() noexcept
    {
        if (settingsPending.exchange (false, std::memory_order_acq_rel))
            applySettings();
    }

    int getType() const noexcept                { return type.load(); }
    double getFrequency() const noexcept        { return frequency.load(); }
    double getQ() const noexcept                { return Q.load(); }
    double getBaseGain() const noexcept         { return baseGain.load(); }
    double getJitterPercent() const noexcept    { return jitterPercent.load(); }
    double getRedrawInterval() const noexcept   { return redrawInterval.load(); }
    double getJitteredGain() const noexcept     { return jitteredGain.load(); }
    double getSampleRate() const noexcept       { return sampleRate; }
    double getG() const noexcept                { return g; }
    double getR() const noexcept                { return R; }
    double getH() const noexcept                { return h; }
    const juce::String& getName() const noexcept { return name; }

    static constexpr double flushThreshold = static_cast<double> (1.0e-8f);
    // Designs stay inside these so that no setting can make the band produce NaN or run away.
    static constexpr double maximumFrequencyRatio = 0.476;
    static constexpr double minimumQ = 1.0e-3;

    const int timerId = 1;

private:
    // Two compressor stages' equalisers in one pass (API5500StagesInSeries.h) run four bands at once.
    friend class API5500StagesInSeries;

    SampleType processSample (int channel, SampleType x, double l) noexcept
    {
        if (! appliedEnabled)
            return x;

        const auto c = static_cast<size_t> (channel);

        if (c >= s1.size())
            return x;

        const auto in = static_cast<double> (x);
        const auto hp = (in - (g + R) * s1[c] - s2[c]) * h;
        const auto bp = g * hp + s1[c];
        s1[c] = g * hp + bp;
        const auto lp = g * bp + s2[c];
        s2[c] = g * bp + lp;

        double y;

        switch (appliedType)
        {
            case lowPassOut:   y = l * lp; break;
            case highPassOut:  y = l * hp; break;
            case lowPassMix:   y = l * lp / appliedQ + appliedDry * in; break;
            case highPassMix:  y = l * hp / appliedQ + appliedDry * in; break;
            case bandPassOut:  y = l * bp; break;
            default:           y = appliedDry * in + (l >= 0.0 ? l * bp / appliedQ : l * bp / (3.0 * appliedQ)); break;
        }

        return static_cast<SampleType> (y);
    }

    // The block form of processSample: the same arithmetic in the same order, with the settings held in
    // locals, the output type chosen once per block and channel pairs side by side in one DoublePair.
    // channels[0..numChannels) are the channels from firstChannel on.
    void processChannels (SampleType* const* channels, size_t numChannels, int numSamples, size_t firstChannel = 0) noexcept
    {
        if (! appliedEnabled || numSamples <= 0)
            return;

        const auto l = jitteredGain.load (std::memory_order_relaxed);
        const auto prepared = s1.size();

        for (size_t c = 0; c < numChannels; )
        {
            const auto channel = firstChannel + c;

            if (channel >= prepared)
                return;   // further channels pass

            if (c + 1 < numChannels && channel + 1 < prepared && ! overlap (channels[c], channels[c + 1], numSamples))
            {
                forOutputType (l, [&] (auto output)
                {
                    auto s1Pair = DoublePair::of (s1[channel], s1[channel + 1]);
                    auto s2Pair = DoublePair::of (s2[channel], s2[channel + 1]);
                    runPair (channels[c], channels[c + 1], numSamples, s1Pair, s2Pair, output);
                    s1[channel] = s1Pair.first();
                    s1[channel + 1] = s1Pair.second();
                    s2[channel] = s2Pair.first();
                    s2[channel + 1] = s2Pair.second();
                });
                c += 2;
            }
            else
            {
                forOutputType (l, [&] (auto output) { runSingle (channels[c], numSamples, s1[channel], s2[channel], output); });
                c += 1;
            }
        }
    }

    // Calls use with the output stage of the applied type: a function of (in, lp, hp, bp) for doubles
    // and for pairs, with l, Q and dry fixed for the block.
    template <typename Use>
    void forOutputType (double l, Use&& use) const noexcept
    {
        switch (outputCase (appliedType))
        {
            case lowPassOut:   use (outputOf<lowPassOut> (l)); break;
            case highPassOut:  use (outputOf<highPassOut> (l)); break;
            case lowPassMix:   use (outputOf<lowPassMix> (l)); break;
            case highPassMix:  use (outputOf<highPassMix> (l)); break;
            case bandPassOut:  use (outputOf<bandPassOut> (l)); break;
            default:           use (outputOf<bell> (l)); break;
        }
    }

    // Types 0 to 4 have outputs of their own; every other type takes the bell's.
    static int outputCase (int outputType) noexcept
    {
        return outputType >= lowPassOut && outputType <= bandPassOut ? outputType : bell;
    }

    template <int Case>
    auto outputOf (double l) const noexcept
    {
        if constexpr (Case == lowPassOut)
            return [l] (auto, auto lp, auto, auto) { return times (l, lp); };
        else if constexpr (Case == highPassOut)
            return [l] (auto, auto, auto hp, auto) { return times (l, hp); };
        else if constexpr (Case == lowPassMix)
            return [l, q = appliedQ, dry = appliedDry] (auto in, auto lp, auto, auto) { return divided (times (l, lp), q) + times (dry, in); };
        else if constexpr (Case == highPassMix)
            return [l, q = appliedQ, dry = appliedDry] (auto in, auto, auto hp, auto) { return divided (times (l, hp), q) + times (dry, in); };
        else if constexpr (Case == bandPassOut)
            return [l] (auto, auto, auto, auto bp) { return times (l, bp); };
        else
            // A negative gain cuts with a third of the depth.
            return [l, divisor = l >= 0.0 ? appliedQ : 3.0 * appliedQ, dry = appliedDry] (auto in, auto, auto, auto bp)
                   { return times (dry, in) + divided (times (l, bp), divisor); };
    }

    // Channels that share memory run one after the other, as processSample would take them.
    static bool overlap (const SampleType* a, const SampleType* b, int numSamples) noexcept
    {
        const auto bytes = static_cast<std::uintptr_t> (numSamples) * sizeof (SampleType);
        return overlap (a, bytes, b, bytes);
    }

    static bool overlap (const void* a, std::uintptr_t bytesA, const void* b, std::uintptr_t bytesB) noexcept
    {
        const auto x = reinterpret_cast<std::uintptr_t> (a), y = reinterpret_cast<std::uintptr_t> (b);
        return x < y + bytesB && y < x + bytesA;
    }

    // Whether processInSeries takes first and second over these channels in one pass.
    static bool inOnePass (const API5500& first, const API5500& second, SampleType* const* channels, size_t numChannels, int numSamples) noexcept
    {
        return &first != &second && first.appliedEnabled && second.appliedEnabled && numSamples > 0
               && numChannels <= first.s1.size() && numChannels <= second.s1.size()
               && (numChannels == 1 || (numChannels == 2 && ! overlap (channels[0], channels[1], numSamples)));
    }

    static double times (double a, double b) noexcept            { return a * b; }
    static DoublePair times (double a, DoublePair b) noexcept     { return DoublePair::both (a) * b; }
    static double divided (double a, double b) noexcept          { return a / b; }
    static DoublePair divided (DoublePair a, double b) noexcept   { return a / DoublePair::both (b); }

    template <typename Output>
    void runSingle (SampleType* samples, int numSamples, double& s1State, double& s2State, Output output) const noexcept
    {
        const auto gl = g, gPlusR = g + R, hl = h;
        auto z1 = s1State, z2 = s2State;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto in = static_cast<double> (samples[i]);
            const auto hp = (in - gPlusR * z1 - z2) * hl;
            const auto bp = gl * hp + z1;
            z1 = gl * hp + bp;
            const auto lp = gl * bp + z2;
            z2 = gl * bp + lp;
            samples[i] = static_cast<SampleType> (output (in, lp, hp, bp));
        }

        s1State = z1;
        s2State = z2;
    }

    template <typename Output>
    void runPair (SampleType* samples0, SampleType* samples1, int numSamples,
                  DoublePair& s1State, DoublePair& s2State, Output output) const noexcept
    {
        const auto gl = DoublePair::both (g), gPlusR = DoublePair::both (g + R), hl = DoublePair::both (h);
        auto z1 = s1State, z2 = s2State;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto in = DoublePair::of (static_cast<double> (samples0[i]), static_cast<double> (samples1[i]));
            const auto hp = (in - gPlusR * z1 - z2) * hl;
            const auto bp = gl * hp + z1;
            z1 = gl * hp + bp;
            const auto lp = gl * bp + z2;
            z2 = gl * bp + lp;
            const auto y = output (in, lp, hp, bp);
            samples0[i] = static_cast<SampleType> (y.first());
            samples1[i] = static_cast<SampleType> (y.second());
        }

        s1State = z1;
        s2State = z2;
    }

    // One sample through the band's recursion, as runSingle and runPair take it.
    template <typename Lane>
    struct Stage
    {
        Lane g, gPlusR, h;

        void step (Lane in, Lane& z1, Lane& z2, Lane& lp, Lane& hp, Lane& bp) const noexcept
        {
            hp = (in - gPlusR * z1 - z2) * h;
            bp = g * hp + z1;
            z1 = g * hp + bp;
            lp = g * bp + z2;
            z2 = g * bp + lp;
        }
    };

    template <typename Output1, typename Output2>
    static void runSingleInSeries (API5500& first, API5500& second, SampleType* samples, int numSamples,
                                   Output1 output1, Output2 output2) noexcept
    {
        const Stage<double> a { first.g, first.g + first.R, first.h }, b { second.g, second.g + second.R, second.h };
        auto za1 = first.s1[0], za2 = first.s2[0], zb1 = second.s1[0], zb2 = second.s2[0];

        for (int i = 0; i < numSamples; ++i)
        {
            double lp, hp, bp;
            const auto in = static_cast<double> (samples[i]);
            a.step (in, za1, za2, lp, hp, bp);

            // The first band's output as it would have been stored between the two blocks.
            const auto middle = static_cast<double> (static_cast<SampleType> (output1 (in, lp, hp, bp)));
            b.step (middle, zb1, zb2, lp, hp, bp);
            samples[i] = static_cast<SampleType> (output2 (middle, lp, hp, bp));
        }

        first.s1[0] = za1;
        first.s2[0] = za2;
        second.s1[0] = zb1;
        second.s2[0] = zb2;
    }

    template <typename Output1, typename Output2>
    static void runPairInSeries (API5500& first, API5500& second, SampleType* samples0, SampleType* samples1, int numSamples,
                                 Output1 output1, Output2 output2) noexcept
    {
        const Stage<DoublePair> a { DoublePair::both (first.g), DoublePair::both (first.g + first.R), DoublePair::both (first.h) };
        const Stage<DoublePair> b { DoublePair::both (second.g), DoublePair::both (second.g + second.R), DoublePair::both (second.h) };
        auto za1 = DoublePair::of (first.s1[0], first.s1[1]), za2 = DoublePair::of (first.s2[0], first.s2[1]);
        auto zb1 = DoublePair::of (second.s1[0], second.s1[1]), zb2 = DoublePair::of (second.s2[0], second.s2[1]);

        for (int i = 0; i < numSamples; ++i)
        {
            DoublePair lp, hp, bp;
            const auto in = DoublePair::of (static_cast<double> (samples0[i]), static_cast<double> (samples1[i]));
            a.step (in, za1, za2, lp, hp, bp);

            // The first band's output stored and read back, as between the two blocks. (Converted to
            // float and back inside the pair, GCC 12 at -O3 drops the rounding to float.)
            const auto y = output1 (in, lp, hp, bp);
            samples0[i] = static_cast<SampleType> (y.first());
            samples1[i] = static_cast<SampleType> (y.second());
            const auto middle = DoublePair::of (static_cast<double> (samples0[i]), static_cast<double> (samples1[i]));
            b.step (middle, zb1, zb2, lp, hp, bp);
            const auto out = output2 (middle, lp, hp, bp);
            samples0[i] = static_cast<SampleType> (out.first());
            samples1[i] = static_cast<SampleType> (out.second());
        }

        first.s1[0] = za1.first();
        first.s1[1] = za1.second();
        first.s2[0] = za2.first();
        first.s2[1] = za2.second();
        second.s1[0] = zb1.first();
        second.s1[1] = zb1.second();
        second.s2[0] = zb2.first();
        second.s2[1] = zb2.second();
    }

    void markPending() noexcept { settingsPending.store (true, std::memory_order_release); }

    void applySettings() noexcept
    {
        auto f = frequency.load();
        f = f > 0.0 ? std::min (f, maximumFrequencyRatio * sampleRate) : 5.0;
        appliedQ = std::max (Q.load(), minimumQ);

        g = std::tan (juce::MathConstants<double>::pi * f / sampleRate);
        R = 1.0 / appliedQ;
        h = 1.0 / (1.0 + R * g + g * g);
        appliedType = type.load();
        appliedDry = dryGain.load();
        appliedEnabled = enabled.load();
    }

    void flushTinyStates() noexcept
    {
        for (auto* states : { &s1, &s2 })
            for (auto& s : *states)
                if (std::abs (s) <= flushThreshold)
                    s = 0.0;
    }

    double g = std::tan (1000.0 * juce::MathConstants<double>::pi / 44100.0);
    double h = 1.0;
    double R = 0.0;
    std::vector<double> s1, s2;
    double sampleRate = 44100.0;
    std::atomic<int> type { bell };
    std::atomic<double> frequency { 1000.0 };
    std::atomic<double> Q { 0.5 };
    std::atomic<double> baseGain { 1.0 };
    std::atomic<double> dryGain { 1.0 };
    std::atomic<double> jitterPercent { 0.0 };
    std::atomic<double> redrawInterval { 10000.0 };
    std::atomic<double> jitteredGain { 1.0 };
    std::atomic<bool> enabled { true };
    juce::String name;

    // What processing uses, taken from the settings above on the processing thread.
    std::atomic<bool> settingsPending { true };
    int appliedType = bell;
    double appliedQ = 0.5;
    double appliedDry = 1.0;
    bool appliedEnabled = true;

    JUCE_DECLARE_NON_COPYABLE (API5500)
};

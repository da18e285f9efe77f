// The filters' block paths (both channels side by side, glides without the snap test where no step
// can snap, repeated designs reused, the transformer band's output chosen per block) against a frozen
// reference implementation: the plain per-sample, per-channel code they replace. Outputs and filter
// states must agree bit for bit on every case of the tables below.
#include <gtest/gtest.h>

#include "engine/API5500.h"
#include "engine/FilterSection.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
    //==============================================================================
    // Reference implementation: one channel, one sample at a time.
    namespace reference
    {
        // Moves a value towards its target by the fraction k per call, so the distance shrinks
        // geometrically. From a distance of 1 it takes about 13,800 calls to come within 1e-6,
        // where the value snaps onto the target. That figure decides how long the tests below have
        // to run before a filter settles.
        struct Smoother
        {
            double value = 0.0;
            // The constant passes through float first, so k is the float nearest 0.001 widened to
            // double. A plain double 0.001 would differ in its low bits and break the bitwise
            // comparison; the minimum below is handled alike.
            double k = static_cast<double> (static_cast<float> (0.001));
            double minimum = static_cast<double> (1.0e-6f);

            double next (double target) noexcept
            {
                value += (target - value) * k;

                // Without the snap the value would creep on in ever smaller steps, and the exact
                // comparison that marks a filter as settled could not be relied on to succeed.
                if (std::abs (target - value) < minimum)
                    value = target;

                return value;
            }
        };

        // A transposed direct form II filter of order 1 to 4 with gliding coefficients. Targets
        // are stored as b0 to bN followed by a1 to aN, with a0 divided out: a second-order filter
        // holds b0, b1, b2, a1, a2. While it is unsettled the smoothers step once per sample; once
        // they all sit on their targets the targets are used directly.
        struct Filter
        {
            static constexpr size_t maxOrder = 4;
            static constexpr size_t maxCoefficients = 2 * maxOrder + 1;

            std::array<double, maxCoefficients> targets {};
            size_t numTargets = 3;
            std::array<double, maxOrder> state {};
            size_t stateOrder = 1;
            // Slots 0 to 3 belong to b0 to b3 and slots 4 to 6 to a1 to a3, whatever the order in
            // use. A fourth-order filter would need nine slots, so it takes its targets at once
            // without gliding.
            std::array<Smoother, 7> smoothers;
            // True when the smoothers in use equal their targets exactly. New targets or a prepare
            // clear it, and process sets it again at the end of a block.
            bool settled = false;

            // With b0 at 1 and the rest at 0 a fresh filter passes its input through, as a
            // first-order filter, since three targets mean order 1.
            Filter()
            {
                targets[0] = 1.0;
                smoothers[0].value = 1.0;
            }

            // Puts the smoothers back on the pass-through response but keeps the targets, so the
            // next blocks glide from there to the present design. The delay states are emptied
            // too.
            void prepare()
            {
                for (auto& s : smoothers)
                    s.value = 0.0;

                smoothers[0].value = 1.0;
                settled = false;
                state.fill (0.0);
            }

            // Takes raw coefficients as b0 to bN then a0 to aN, so the count must be even and
            // between 4 and 10. For order 2 that is six values with a0 at index 3, and five go on
            // after division. A count outside the rule leaves the old targets in place.
            void setTargetCoefficients (const double* raw, size_t count)
            {
                if (count < 4 || count % 2 != 0 || count > 2 * (maxOrder + 1))
                    return;

                const auto numB = count / 2;
                const auto a0 = raw[numB];

                // Dividing by a zero or non-finite a0 would spoil the whole set, so the call is
                // dropped.
                if (a0 == 0.0 || ! std::isfinite (a0))
                    return;

                std::array<double, maxCoefficients> normalised {};
                size_t n = 0;

                for (size_t i = 0; i < numB; ++i)
                    normalised[n++] = raw[i] / a0;

                // Starts one past a0, which is 1 after the division and is not stored.
                for (size_t i = numB + 1; i < count; ++i)
                    normalised[n++] = raw[i] / a0;

                setNormalisedTargets (normalised.data(), n);
            }

            // Accepts an odd count from 3 to 9, two per order plus b0. The smoothers keep their
            // present values, so the response glides from wherever it is now, even when an earlier
            // glide is still under way.
            void setNormalisedTargets (const double* coefficients, size_t count)
            {
                if (count < 3 || count % 2 == 0 || count > maxCoefficients)
                    return;

                // The full set is checked before anything is copied; one bad value must not leave
                // a mixture of old and new coefficients.
                for (size_t i = 0; i < count; ++i)
                    if (! std::isfinite (coefficients[i]))
                        return;

                std::copy (coefficients, coefficients + count, targets.begin());
                numTargets = count;
                // Cleared even if the new targets equal the old ones. The next block then steps
                // the smoothers again without moving them, and its end marks the filter as settled
                // once more.
                settled = false;
            }

            // Three targets give order 1, five give 2, seven give 3 and nine give 4.
            size_t order() const { return (numTargets - 1) / 2; }

            // Runs one channel, in place or from one buffer to another. Settling and flushing
            // happen once, at the end of the call, so cutting the same audio into different blocks
            // can change the low bits. The tests therefore hand both sides the same block
            // boundaries.
            void process (const double* input, double* output, int numSamples)
            {
                const auto o = order();

                // The stored states belong to the recursion of the old order and mean nothing to
                // another one, so a change of order starts from silence.
                if (o != stateOrder)
                {
                    state.fill (0.0);
                    stateOrder = o;
                }

                for (int i = 0; i < numSamples; ++i)
                {
                    std::array<double, maxOrder + 1> b {}, a {};

                    // Feedforward and feedback smoothers step before the sample is computed, so
                    // the first sample after a retarget already uses coefficients one step along.
                    for (size_t k = 0; k <= o; ++k)
                        b[k] = (o <= 3 && ! settled) ? smoothers[k].next (targets[k]) : targets[k];

                    for (size_t k = 1; k <= o; ++k)
                        a[k] = (o <= 3 && ! settled) ? smoothers[3 + k].next (targets[o + k]) : targets[o + k];

                    // The input is copied before the output is written, because both pointers may
                    // name the same memory.
                    const auto x = input[i];
                    const auto y = b[0] * x + state[0];

                    // Runs upwards so that state[k] still holds the previous sample's value when
                    // state[k - 1] takes it. For order 1 the loop has no pass and the line after
                    // it does the whole update.
                    for (size_t k = 1; k < o; ++k)
                        state[k - 1] = b[k] * x - a[k] * y + state[k];

                    state[o - 1] = b[o] * x - a[o] * y;
                    output[i] = y;
                }

                // Settling is judged by exact equality of the smoothers in use with their targets.
                // A glide that ends inside a block still steps its smoothers to the end of that
                // block.
                if (o <= 3 && ! settled)
                {
                    bool onTargets = true;

                    for (size_t k = 0; k <= o; ++k)
                        onTargets = onTargets && smoothers[k].value == targets[k];

                    for (size_t k = 1; k <= o; ++k)
                        onTargets = onTargets && smoothers[3 + k].value == targets[o + k];

                    settled = onTargets;
                }

                // Tiny states are replaced by zero once per block so that a decaying tail ends. A
                // state of -0 becomes +0 here as well, which later decides the sign of silent
                // output, while NaN fails the comparison and stays.
                for (auto& s : state)
                    if (std::abs (s) <= SmoothedIIRFilter::flushThreshold)
                        s = 0.0;
            }
        };

        // Two channel filters of one type with separate settings per channel. The setters store
        // values and raise a flag; the design itself waits for the next process call, so several
        // changes between blocks cost one design and take effect together. The member names match
        // those of FilterSection, which lets the tests apply one generic change to both.
        struct Section
        {
            int type;
            double rate = 44100.0;
            std::array<float, 2> frequency { 100.0f, 100.0f }, q { 0.707f, 0.707f }, gain { 1.0f, 1.0f };
            bool pending = false;
            std::array<Filter, 2> filters;

            explicit Section (int t) : type (t) {}

            // Designs at once instead of leaving it to the first block, so settings made before
            // this call are in force from the first sample, gliding in from the pass-through
            // response.
            void prepare (double newRate)
            {
                rate = newRate;

                for (auto& f : filters)
                    f.prepare();

                pending = false;
                design();
            }

            // A zero, negative or NaN first value becomes 5 Hz, and a second value that is not
            // above zero repeats the first. So (800, 0) sets both channels to 800, while (0, 200)
            // gives 5 and 200.
            void setFrequency (float f0, float f1)
            {
                if (! (f0 > 0.0f))
                    f0 = 5.0f;

                frequency = { f0, f1 > 0.0f ? f1 : f0 };
                pending = true;
            }

            // Empties the delay states only. Smoothers and targets stay, so a glide under way
            // carries on.
            void reset()
            {
                for (auto& f : filters)
                    f.state.fill (0.0);
            }

            // Zero for the second channel means the same as the first, as for the frequency, but
            // the first value is taken as it comes.
            void setQ (float q0, float q1)      { q = { q0, q1 > 0.0f ? q1 : q0 }; pending = true; }
            void setGain (float g0, float g1)   { gain = { g0, g1 > 0.0f ? g1 : g0 }; pending = true; }

            // A design that yields no coefficients leaves that channel on its former targets; the
            // other channel is unaffected.
            void design()
            {
                for (size_t c = 0; c < 2; ++c)
                    if (auto coefficients = FilterSection::design (type, rate, frequency[c], q[c], gain[c]))
                        filters[c].setNormalisedTargets (coefficients->data(), coefficients->size());
            }

            void process (double* const* channels, int numChannels, int numSamples)
            {
                // The flag is taken and cleared in one go. This happens before the length matters,
                // so an empty block still brings pending settings into force.
                if (std::exchange (pending, false))
                    design();

                // There are filters for two channels; a third one passes through untouched. In
                // mono the second filter still receives its targets but does not run.
                for (int c = 0; c < std::min (numChannels, 2); ++c)
                    filters[static_cast<size_t> (c)].process (channels[c], channels[c], numSamples);
            }
        };

        // The transformer band's per-sample arithmetic, with the settings applied at block starts.
        struct Band
        {
            // These are the values derived in apply: g is the tangent of the normalised frequency,
            // R the inverse of the limited Q, and h the common divisor of the recursion. The
            // default type lies in the switch's default branch, the bell.
            int type = 5;
            double g = 0.0, R = 0.0, h = 0.0, appliedQ = 0.5, dry = 1.0;
            bool enabled = true;
            // One pair of states per prepared channel. The tests size both vectors where they
            // prepare the band, and a channel without an entry is passed through.
            std::vector<double> s1, s2;

            // Derives the recursion's constants from the settings without touching the states, so
            // a change in mid-run carries the signal on. For 1000 Hz at 48000 with a Q of 1.41, g
            // is about 0.0655 and h about 0.952, provided neither limit bites.
            void apply (double rate, int newType, double frequency, double newQ, double newDry, bool newEnabled)
            {
                // The cap has to come before the tangent, which grows without bound as the
                // frequency nears half the rate. A frequency of zero or less falls back to 5 Hz.
                auto f = frequency > 0.0 ? std::min (frequency, API5500<double>::maximumFrequencyRatio * rate) : 5.0;
                appliedQ = std::max (newQ, API5500<double>::minimumQ);
                g = std::tan (juce::MathConstants<double>::pi * f / rate);
                R = 1.0 / appliedQ;
                h = 1.0 / (1.0 + R * g + g * g);
                type = newType;
                dry = newDry;
                enabled = newEnabled;
            }

            // Computes in double whatever the sample type and rounds once at the end. The gain l
            // is passed in because the band under test draws it itself and the reference must use
            // the very same figure.
            template <typename SampleType>
            SampleType processSample (size_t c, SampleType x, double l)
            {
                // A disabled band returns the sample itself and leaves its states as they were, so
                // it resumes from them when enabled again.
                if (! enabled || c >= s1.size())
                    return x;

                const auto in = static_cast<double> (x);
                // The high-pass is solved first from the input and the two old states, which
                // removes the loop within the sample. Each state is overwritten only after the
                // output that needs its old value, so these lines cannot be reordered.
                const auto hp = (in - (g + R) * s1[c] - s2[c]) * h;
                const auto bp = g * hp + s1[c];
                s1[c] = g * hp + bp;
                const auto lp = g * bp + s2[c];
                s2[c] = g * bp + lp;

                double y;

                // Types 0, 1 and 4 give the filtered signal alone. Types 2 and 3 divide by Q and
                // add the dry signal. The order of the multiplications and divisions is part of
                // the expected bits and must not be rearranged.
                switch (type)
                {
                    case 0:   y = l * lp; break;
                    case 1:   y = l * hp; break;
                    case 2:   y = l * lp / appliedQ + dry * in; break;
                    case 3:   y = l * hp / appliedQ + dry * in; break;
                    case 4:   y = l * bp; break;
                    // The band-pass reaches Q at its centre, so dividing by Q makes the bell's
                    // centre gain dry + l. A negative l counts for a third: with dry at 1 and l at
                    // -0.6 the centre comes to 1 - 0.2 = 0.8. Types outside 0 to 4 land here too.
                    default:  y = dry * in + (l >= 0.0 ? l * bp / appliedQ : l * bp / (3.0 * appliedQ)); break;
                }

                return static_cast<SampleType> (y);
            }

            // Takes one channel to its end before the next. That gives the same result as
            // interleaving them, since the channels share no state and the gain is fixed for the
            // call.
            template <typename SampleType>
            void process (SampleType* const* channels, int numChannels, int numSamples, double l)
            {
                for (int c = 0; c < numChannels; ++c)
                    for (int i = 0; i < numSamples; ++i)
                        channels[c][i] = processSample (static_cast<size_t> (c), channels[c][i], l);

                // Runs over the prepared channels, not the processed ones, and also while the band
                // is disabled, so small states are flushed in those blocks too.
                for (auto* states : { &s1, &s2 })
                    for (auto& s : *states)
                        if (std::abs (s) <= API5500<double>::flushThreshold)
                            s = 0.0;
            }
        };
    }

    //==============================================================================
    template <typename SampleType>
    bool sameBits (const juce::AudioBuffer<SampleType>& a, const juce::AudioBuffer<SampleType>& b)
    {
        // Compares memory and not values, so -0 differs from +0 and two NaNs match when their bits
        // do. The size is taken from the first buffer, and the second must be at least as large;
        // an empty block counts as equal.
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (SampleType) * static_cast<size_t> (a.getNumSamples())) != 0)
                return false;

        return true;
    }

    // Needed for states that may be NaN, which would differ from themselves under a plain
    // comparison, and for telling the two zeros apart.
    bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof (double)) == 0; }

    // GoogleTest allows letters, digits and underscores in a case name, so -1 is written as
    // Minus1.
    std::string outputTypeName (int type) { return type < 0 ? "Minus" + std::to_string (-type) : std::to_string (type); }

    // Input levels: noise at several levels down to the state's flush threshold, a full-scale square,
    // and silence.
    template <typename SampleType>
    void fill (juce::AudioBuffer<SampleType>& buffer, std::mt19937& rng, int level, long& position)
    {
        // The level is an index into this table. Entry 4 still multiplies by the noise, so its
        // silence is a random mixture of +0 and -0, which is a sharper test than clean zeros.
        const double amplitudes[] = { 0.5, 1.0e-7, 1.0, 30.0, 0.0 };
        std::uniform_real_distribution<double> noise (-1.0, 1.0);

        for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                const auto a = amplitudes[level];
                // The square flips every 37 samples, with channel 0 opposed to the others. At
                // position 40 the quotient is 1, so channel 0 gets -1 and channel 1 gets +1. The
                // caller keeps the position across calls, so block boundaries do not disturb the
                // wave.
                const auto x = level == 2 ? (((position / 37) % 2 == 0) == (c == 0) ? a : -a) : a * noise (rng);
                buffer.setSample (c, i, static_cast<SampleType> (x));
            }
    }

    //==============================================================================
    enum class Automation { drift, jumpThenSettle, sameAgain, wild, oneChannelOnly, rateChanges };

    struct SectionCase
    {
        int type;
        double rate;
        int channels;
        Automation automation;
    };

    class FilterSectionAgainstReference : public ::testing::TestWithParam<SectionCase> {};

    // Feeds the same audio and the same setting changes to the section and its reference for 160
    // blocks, and after each block compares the audio, the delay states and the smoothed
    // coefficients. Comparing the inner values as well catches a difference in the block where it
    // starts, before it may reach the output.
    TEST_P (FilterSectionAgainstReference, AgreesBitForBitThroughAutomationAndBlockSizes)
    {
        const auto param = GetParam();
        // The seed comes from the case, so a failing case replays with the same numbers: type 2
        // with three channels and the fifth automation gives 2034.
        std::mt19937 rng (static_cast<unsigned> (param.type * 1000 + param.channels * 10 + static_cast<int> (param.automation)));
        // Drift values are added to 1 and stay close to unity. Frequencies reach 30000 Hz, above
        // half of a 44100 Hz rate, so the design's handling of such values is covered too.
        std::uniform_real_distribution<float> drift (0.0f, 0.0035f), hz (20.0f, 30000.0f), wide (0.0f, 1.0f);

        FilterSection section (param.type);
        reference::Section expected (param.type);
        auto rate = param.rate;

        // Calls the change twice, once per object. Random numbers must therefore be drawn before
        // the call and captured; drawing inside the change would give the two objects different
        // settings.
        auto both = [&] (auto&& change) { change (section); change (expected); };
        auto prepare = [&]
        {
            section.prepare ({ rate, 512, static_cast<juce::uint32> (param.channels) });
            expected.prepare (rate);
        };

        // Settings come before prepare, so that the first design already uses them. The zeros
        // repeat the first channel's value.
        both ([] (auto& s) { s.setFrequency (800.0f, 0.0f); s.setGain (1.0035f, 0.0f); });
        prepare();

        // One length per block, in turn. The empty block is there to show that pending settings
        // and the settling check behave alike when no sample runs.
        const int sizes[] = { 512, 1, 17, 64, 333, 0, 480 };
        long position = 0;

        for (int block = 0; block < 160; ++block)
        {
            const int n = sizes[block % 7];
            juce::AudioBuffer<double> actual (param.channels, n);
            // Up to block 109 the level changes every 22 blocks; from 110 on there is silence,
            // long enough for decaying states to reach the flush threshold.
            fill (actual, rng, block < 110 ? (block / 22) % 4 : 4, position);
            juce::AudioBuffer<double> wanted (actual);

            switch (param.automation)
            {
                case Automation::drift:
                    if (block % 3 == 0)
                    {
                        const auto g = 1.0f + drift (rng), q = 1.0f + drift (rng);
                        both ([&] (auto& s) { s.setGain (g, g); s.setQ (q, q); });
                    }
                    break;

                case Automation::jumpThenSettle:
                    // Both channels get different frequencies, gains and Qs at once. From block 30
                    // to the end some 25,700 samples follow, against about 13,800 for a glide over
                    // a distance of 1, so the settled path gets its turn after the jump.
                    if (block == 30)
                    {
                        const auto f0 = hz (rng), f1 = hz (rng);
                        both ([&] (auto& s) { s.setFrequency (f0, f1); s.setGain (4.0f, 0.25f); s.setQ (3.0f, 0.3f); });
                    }
                    break;

                case Automation::sameAgain:
                    // Repeats the values already in force. The reference redesigns each time and
                    // loses its settled mark, so a shortcut that reuses the earlier design must
                    // still end in the same bits.
                    if (block % 2 == 0)
                        both ([] (auto& s) { s.setGain (1.0035f, 1.0035f); s.setFrequency (800.0f, 800.0f); });
                    break;

                case Automation::wild:
                    if (block % 4 == 0)
                    {
                        // The product of two draws favours small values while still reaching the
                        // ends: Q lies between 0.0001 and 50.
                        const auto f0 = hz (rng), f1 = hz (rng), q0 = 1.0e-4f + 50.0f * wide (rng) * wide (rng);
                        // In about three draws out of ten the second gain is zero, which makes
                        // channel 1 follow channel 0 instead of staying at 2.
                        const auto g0 = 1.0e-6f + 20.0f * wide (rng) * wide (rng), g1 = wide (rng) < 0.3f ? 0.0f : 2.0f;
                        both ([&] (auto& s) { s.setFrequency (f0, f1); s.setQ (q0, 0.3f); s.setGain (g0, g1); });
                    }
                    break;

                case Automation::oneChannelOnly:
                    // Channel 0 keeps its settings (and settles) while channel 1 keeps gliding.
                    if (block % 5 == 0)
                    {
                        // Only the second channel's gain is new; the other values repeat what is
                        // in force, so channel 0 is redesigned onto the targets it already has.
                        const auto g1 = 0.5f + 2.0f * wide (rng);
                        both ([&] (auto& s) { s.setGain (1.0035f, g1); s.setFrequency (800.0f, 0.0f); });
                    }
                    break;

                case Automation::rateChanges:
                    if (block % 40 == 20)
                    {
                        // Cycles through three rates at blocks 20, 60, 100 and 140. From 44100 it
                        // goes to 192000, 22050, 44100 and 192000; a stereo case starts at 96000
                        // and joins the cycle at 44100. Preparing again restarts the glides from
                        // the pass-through response.
                        rate = rate == 44100.0 ? 192000.0 : (rate == 192000.0 ? 22050.0 : 44100.0);
                        prepare();
                    }
                    else if (block % 6 == 0)
                    {
                        const auto f0 = hz (rng);
                        both ([&] (auto& s) { s.setFrequency (f0, 0.0f); });
                    }
                    break;
            }

            // Clears the states in the middle of the run while the smoothers go on, which
            // separates the two kinds of memory.
            if (block == 100)
                both ([] (auto& s) { s.reset(); });

            // Settings changed mid-block: the block is split where they change and the pieces run in turn.
            if (block % 2 == 1 && n > 1)
            {
                // A third of the block goes first: 17 samples become 5 and 12. The views share the
                // buffer's memory, so the pieces together still fill the one block compared below.
                const int split = n / 3;
                const juce::dsp::AudioBlock<double> whole (actual);
                section.process (whole.getSubBlock (0, static_cast<size_t> (split)));
                expected.process (wanted.getArrayOfWritePointers(), param.channels, split);

                // A gain change falls between the two pieces in each automation case, so types
                // whose design uses the gain keep receiving small glides on the odd blocks.
                const auto g = 1.0f + drift (rng);
                both ([&] (auto& s) { s.setGain (g, 0.0f); });

                // The reference takes bare channel pointers, so its second piece starts at
                // pointers moved on by the split.
                std::vector<double*> rest;

                for (int c = 0; c < param.channels; ++c)
                    rest.push_back (wanted.getWritePointer (c) + split);

                section.process (whole.getSubBlock (static_cast<size_t> (split)));
                expected.process (rest.data(), param.channels, n - split);
            }
            else
            {
                section.process (actual);
                expected.process (wanted.getArrayOfWritePointers(), param.channels, n);
            }

            ASSERT_TRUE (sameBits (actual, wanted)) << "block " << block;

            // Both filters are compared even in mono, where the second has targets but no audio;
            // it must not have moved on either side.
            for (size_t c = 0; c < 2; ++c)
            {
                for (size_t k = 0; k < 2; ++k)
                    ASSERT_TRUE (sameBits (section.filters[c].getState (k), expected.filters[c].state[k])) << "block " << block;

                // The seven slots are checked whether or not the type uses them, so a smoother
                // stepped by mistake shows up.
                for (size_t slot = 0; slot < 7; ++slot)
                    ASSERT_EQ (section.filters[c].getSmoothedValue (slot), expected.filters[c].smoothers[slot].value) << "block " << block;
            }
        }
    }

    // Seven types, six automations and three channel counts make 126 cases. Stereo runs at 96000
    // Hz and the others at 44100 Hz; the third channel of a three-channel case has to come through
    // unchanged.
    std::vector<SectionCase> sectionCases()
    {
        std::vector<SectionCase> cases;
        const int types[] = { FilterSection::lowPass, FilterSection::highPass, FilterSection::peak, FilterSection::bandPass,
                              FilterSection::lowShelf, FilterSection::highShelf, 2 };
        const Automation automations[] = { Automation::drift, Automation::jumpThenSettle, Automation::sameAgain,
                                           Automation::wild, Automation::oneChannelOnly, Automation::rateChanges };

        for (auto type : types)
            for (auto automation : automations)
                for (int channels : { 1, 2, 3 })
                    cases.push_back ({ type, channels == 2 ? 96000.0 : 44100.0, channels, automation });

        return cases;
    }

    std::string sectionCaseName (const ::testing::TestParamInfo<SectionCase>& info)
    {
        // Indexed by the enumerator's number, so the order must follow that of Automation.
        const char* automations[] = { "drift", "jumpThenSettle", "sameAgain", "wild", "oneChannelOnly", "rateChanges" };
        return "type" + std::to_string (info.param.type) + "_" + std::to_string (info.param.channels) + "ch_"
               + automations[static_cast<int> (info.param.automation)];
    }

    INSTANTIATE_TEST_SUITE_P (Table, FilterSectionAgainstReference, ::testing::ValuesIn (sectionCases()), sectionCaseName);

    //==============================================================================
    // Sections in series in one pass against the reference sections run in turn: chains of one to five
    // sections, settled and gliding ones, bypassed ones and a section listed twice.
    struct SeriesCase
    {
        int length;
        int channels;
        // Adds the first section once more at the end of the list. It then runs twice in a block,
        // the second time on the states its first run left.
        bool withRepeat;
    };

    class SeriesAgainstReference : public ::testing::TestWithParam<SeriesCase> {};

    // Builds a chain of real sections and a matching row of reference sections, runs the first
    // through processInSeries and the second one after the other, and compares audio and states
    // per block. Retargets and bypasses push the chain between its single pass and its fallback.
    TEST_P (SeriesAgainstReference, AgreesBitForBitWithTheSectionsInTurn)
    {
        const auto param = GetParam();
        std::mt19937 rng (static_cast<unsigned> (param.length * 10 + param.channels + (param.withRepeat ? 100 : 0)));
        std::uniform_real_distribution<float> hz (30.0f, 15000.0f), wide (0.0f, 1.0f);
        const int types[] = { FilterSection::highShelf, FilterSection::lowShelf, FilterSection::peak,
                              FilterSection::lowPass, FilterSection::highPass, FilterSection::bandPass };

        std::vector<std::unique_ptr<FilterSection>> sections;
        std::vector<std::unique_ptr<reference::Section>> expected;

        for (int n = 0; n < param.length; ++n)
        {
            const auto type = types[n % 6];
            sections.push_back (std::make_unique<FilterSection> (type));
            expected.push_back (std::make_unique<reference::Section> (type));
            const auto f = hz (rng), g = 0.3f + 3.0f * wide (rng);
            sections.back()->setFrequency (f, 0.0f);
            sections.back()->setGain (g, 0.0f);
            expected.back()->setFrequency (f, 0.0f);
            expected.back()->setGain (g, 0.0f);
            sections.back()->prepare ({ 48000.0, 512, static_cast<juce::uint32> (param.channels) });
            expected.back()->prepare (48000.0);
        }

        // The list handed over: every section in order, the first once more at the end when repeated.
        std::vector<size_t> order;

        // Holds indices and not pointers, so that the same list drives the sections and their
        // references.
        for (size_t n = 0; n < sections.size(); ++n)
            order.push_back (n);

        if (param.withRepeat)
            order.push_back (0);

        // The list is written out in braces at each call, so its length is fixed in the source and
        // the switch picks the one that fits. Five sections with the first repeated make six
        // entries, which is the default branch.
        auto run = [&] (auto&& audio)
        {
            switch (order.size())
            {
                case 1:  FilterSection::processInSeries ({ sections[order[0]].get() }, audio); break;
                case 2:  FilterSection::processInSeries ({ sections[order[0]].get(), sections[order[1]].get() }, audio); break;
                case 3:  FilterSection::processInSeries ({ sections[order[0]].get(), sections[order[1]].get(), sections[order[2]].get() }, audio); break;
                case 4:  FilterSection::processInSeries ({ sections[order[0]].get(), sections[order[1]].get(), sections[order[2]].get(),
                                                           sections[order[3]].get() }, audio); break;
                case 5:  FilterSection::processInSeries ({ sections[order[0]].get(), sections[order[1]].get(), sections[order[2]].get(),
                                                           sections[order[3]].get(), sections[order[4]].get() }, audio); break;
                default: FilterSection::processInSeries ({ sections[order[0]].get(), sections[order[1]].get(), sections[order[2]].get(),
                                                           sections[order[3]].get(), sections[order[4]].get(), sections[order[5]].get() }, audio); break;
            }
        };

        const int sizes[] = { 512, 3, 64, 0, 333 };
        long position = 0;

        // Long enough for every glide to settle, so that the single pass runs as well as the fallback.
        for (int block = 0; block < 260; ++block)
        {
            const int n = sizes[block % 5];
            juce::AudioBuffer<double> actual (param.channels, n);
            // Silence starts at block 240, and the last 20 blocks let the states run down.
            fill (actual, rng, block < 240 ? (block / 30) % 4 : 4, position);
            juce::AudioBuffer<double> wanted (actual);

            // Now and then one section is bypassed, or one channel of one section retargeted.
            const auto which = static_cast<size_t> (block / 10) % sections.size();
            // The last ten of each fifty blocks bypass one section, the one that block / 10
            // selects. At block 45 in a chain of three this is section 4 % 3 = 1. The loop below
            // also switches the other sections back on.
            const bool bypass = block % 50 >= 40;

            for (size_t index = 0; index < sections.size(); ++index)
                sections[index]->bypassed = bypass && index == which;

            // Channel 0 keeps its gain and channel 1 gets a new one, so the two channels of a
            // section differ in whether they glide. At block 245 the section is bypassed at the
            // same time, and the change waits until it runs again.
            if (block % 70 == 35)
            {
                const auto g = 0.5f + wide (rng);
                sections[which]->setGain (sections[which]->gain[0].load(), g);
                expected[which]->setGain (expected[which]->gain[0], g);
            }

            // Even blocks use the buffer overload and odd ones the block overload, so both are
            // held to the same reference.
            if (block % 2 == 0)
                run (actual);
            else if (n > 0)
                run (juce::dsp::AudioBlock<double> (actual));

            // The reference runs exactly when the chain did, including the empty even blocks.
            // Those still count, because pending settings are designed and the settling check is
            // made without samples.
            if (block % 2 == 0 || n > 0)
                for (auto index : order)
                    if (! (bypass && index == which))
                        expected[index]->process (wanted.getArrayOfWritePointers(), param.channels, n);

            ASSERT_TRUE (sameBits (actual, wanted)) << "block " << block;

            // The states are compared for bypassed sections too, which must have stood still.
            for (size_t index = 0; index < sections.size(); ++index)
                for (size_t c = 0; c < 2; ++c)
                    for (size_t k = 0; k < 2; ++k)
                        ASSERT_TRUE (sameBits (sections[index]->filters[c].getState (k), expected[index]->filters[c].state[k]));
        }
    }

    // Five lengths, three channel counts and with or without the repeat make 30 cases.
    std::vector<SeriesCase> seriesCases()
    {
        std::vector<SeriesCase> cases;

        for (int length = 1; length <= 5; ++length)
            for (int channels : { 1, 2, 3 })
                for (bool withRepeat : { false, true })
                    cases.push_back ({ length, channels, withRepeat });

        return cases;
    }

    std::string seriesCaseName (const ::testing::TestParamInfo<SeriesCase>& info)
    {
        return std::to_string (info.param.length) + "sections_" + std::to_string (info.param.channels) + "ch"
               + (info.param.withRepeat ? "_firstRepeated" : "");
    }

    INSTANTIATE_TEST_SUITE_P (Table, SeriesAgainstReference, ::testing::ValuesIn (seriesCases()), seriesCaseName);

    //==============================================================================
    // The filter of every order on its own and in pairs, including pairs of different orders and a
    // pair whose two channels are the same memory.
    TEST (SmoothedIIRFilterAgainstReference, EveryOrderAloneAndInPairsAgreesBitForBit)
    {
        std::mt19937 rng (7);
        // Feedforward values span -1 to 1, while the feedback values are kept small so that random
        // filters remain stable.
        std::uniform_real_distribution<double> b (-1.0, 1.0), a (-0.3, 0.3);

        // Lays the values out as setTargetCoefficients reads them. For order 2 indices 0 to 2 hold
        // b, index 3 holds a0 and indices 4 and 5 hold a1 and a2; the rest of the array stays
        // unused.
        auto randomTargets = [&] (size_t order)
        {
            std::array<double, 10> raw {};

            for (size_t k = 0; k <= order; ++k)
                raw[k] = b (rng);

            // Between 0.85 and 1.15 and hardly ever exactly 1, so the division by a0 matters to
            // the result.
            raw[order + 1] = 1.0 + 0.5 * a (rng);

            // Dividing by the order keeps the sum of the feedback magnitudes within 0.3. After
            // division by an a0 of at least 0.85 it is at most about 0.353, below 1, which keeps
            // the poles inside the unit circle.
            for (size_t k = 1; k <= order; ++k)
                raw[order + 1 + k] = a (rng) / static_cast<double> (order);

            return raw;
        };

        for (size_t order0 = 1; order0 <= 4; ++order0)
            for (size_t order1 = 1; order1 <= 4; ++order1)
                for (bool shared : { false, true })
                {
                    std::array<SmoothedIIRFilter, 2> filters;
                    std::array<reference::Filter, 2> expected;

                    for (auto& f : filters)
                        f.prepare ({ 48000.0, 512, 2 });

                    for (auto& f : expected)
                        f.prepare();

                    long position = 0;

                    for (int block = 0; block < 80; ++block)
                    {
                        // Block 1 retargets straight after block 0, while that glide has barely
                        // begun; later changes come nine blocks apart.
                        if (block % 9 == 0 || block == 1)
                        {
                            // Both sets are drawn even when the second is not used. At block 0 the
                            // second filter keeps its starting targets of order 1, and block 1
                            // then changes its order if the case asks for another.
                            const auto raw0 = randomTargets (order0), raw1 = randomTargets (order1);
                            filters[0].setTargetCoefficients (raw0.data(), 2 * (order0 + 1));
                            expected[0].setTargetCoefficients (raw0.data(), 2 * (order0 + 1));

                            // Now and then the second filter leaves its targets alone and settles.
                            if (block % 27 != 0)
                            {
                                filters[1].setTargetCoefficients (raw1.data(), 2 * (order1 + 1));
                                expected[1].setTargetCoefficients (raw1.data(), 2 * (order1 + 1));
                            }
                        }

                        // Every fourth block is long so that glides get somewhere; the others have
                        // at most 80 samples and vary in length, which exercises the ends of the
                        // loops.
                        const int n = block % 4 == 0 ? 777 : 1 + block % 300;
                        juce::AudioBuffer<double> actual (2, n);
                        fill (actual, rng, block < 60 ? block % 3 : 4, position);

                        // With shared memory both filters work on channel 0, and channel 1 becomes
                        // a spare copy. The comparison covers it as well, so a stray write there
                        // would be noticed.
                        if (shared)
                            actual.copyFrom (1, 0, actual, 0, 0, n);

                        juce::AudioBuffer<double> wanted (actual);
                        auto* second = shared ? actual.getWritePointer (0) : actual.getWritePointer (1);
                        auto* wantedSecond = shared ? wanted.getWritePointer (0) : wanted.getWritePointer (1);

                        if (block % 2 == 0)
                        {
                            // When both pointers are the same the pair must act like two filters
                            // in turn, the first feeding the second. The reference below does just
                            // that, since it runs one after the other.
                            SmoothedIIRFilter::processPair (filters[0], filters[1], actual.getWritePointer (0), second, n);
                        }
                        else
                        {
                            filters[0].process (actual.getReadPointer (0), actual.getWritePointer (0), n);
                            filters[1].process (second, second, n);
                        }

                        expected[0].process (wanted.getReadPointer (0), wanted.getWritePointer (0), n);
                        expected[1].process (wantedSecond, wantedSecond, n);

                        ASSERT_TRUE (sameBits (actual, wanted)) << order0 << " " << order1 << " " << shared << " block " << block;

                        // All four states are compared, not just those the order uses; the unused
                        // ones are zero in the reference and have to be zero here.
                        for (size_t f = 0; f < 2; ++f)
                            for (size_t k = 0; k < 4; ++k)
                                ASSERT_TRUE (sameBits (filters[f].getState (k), expected[f].state[k]));
                    }
                }
    }

    //==============================================================================
    struct BandCase
    {
        int type;
        int channels;
        // May be smaller than the channel count. Channels beyond it have no state and must pass
        // through unchanged.
        int preparedChannels;
    };

    class BandAgainstReference : public ::testing::TestWithParam<BandCase> {};

    // Runs one table row for one sample type. The band gets its settings through its setters and
    // the reference through apply, and the gain is read back from the band, so the reference needs
    // no knowledge of how it is drawn.
    template <typename SampleType>
    void runBandCase (const BandCase& param)
    {
        std::mt19937 rng (static_cast<unsigned> (param.type * 100 + param.channels * 10 + param.preparedChannels));
        std::uniform_real_distribution<double> hz (10.0, 40000.0), wide (0.0, 1.0);

        API5500<SampleType> band ("TXTR");
        reference::Band expected;
        double rate = 48000.0, frequency = 1000.0, q = 1.41, dry = 0.8;
        bool enabled = true;

        // Sends the same settings to both sides. The lambda reads the local variables by
        // reference, so a change is made by assigning to them and calling it again.
        auto apply = [&]
        {
            band.setType (param.type);
            band.setFrequency (frequency);
            band.setQ (q);
            band.setDryGain (dry);
            band.setEnabled (enabled);
            expected.apply (rate, param.type, frequency, q, dry, enabled);
        };

        // Clears the reference's states and sizes them for the prepared channels, matching a band
        // that starts afresh. Settings go in first, so that the new rate enters the constants as
        // well.
        auto prepare = [&]
        {
            apply();
            band.prepare ({ rate, 512, static_cast<juce::uint32> (param.preparedChannels) });
            expected.s1.assign (static_cast<size_t> (param.preparedChannels), 0.0);
            expected.s2.assign (static_cast<size_t> (param.preparedChannels), 0.0);
        };

        band.setBaseGain (1.377);
        band.setJitterPercent (3.0);
        // Called by hand after the base gain or jitter changes, so the test decides at which block
        // a new gain appears and need not wait for a timer.
        band.timerCallback (band.timerId);
        prepare();

        const int sizes[] = { 512, 7, 64, 1, 300, 0 };
        long position = 0;

        for (int block = 0; block < 120; ++block)
        {
            if (block % 10 == 5)
            {
                // Reaches 40000 Hz, past half the 48000 Hz rate, so the frequency cap is
                // exercised. The dry gain runs from -0.5 to 1.5 and can invert the direct signal.
                frequency = hz (rng);
                q = 0.0005 + 8.0 * wide (rng) * wide (rng);
                dry = 2.0 * wide (rng) - 0.5;
                apply();
            }

            if (block % 7 == 3)
            {
                // Negative gains too: the bell cuts with a third of the depth.
                band.setBaseGain (4.0 * wide (rng) - 2.0);
                band.timerCallback (band.timerId);
            }

            if (block == 40 || block == 50)
            {
                // Off from block 40 to 49 and on again from 50. Block 45 brings new settings and a
                // new gain while the band is off, which must then count when it resumes from its
                // frozen states.
                enabled = block == 50;
                apply();
            }

            if (block == 80)
            {
                // A new rate in mid-run goes through prepare, so both sides start from empty
                // states with constants worked out for 96000 Hz.
                rate = 96000.0;
                prepare();
            }

            const int n = sizes[block % 6];
            juce::AudioBuffer<SampleType> actual (param.channels, n);
            fill (actual, rng, block < 100 ? (block / 20) % 4 : 4, position);
            juce::AudioBuffer<SampleType> wanted (actual);
            // The gain is fetched once and holds for the whole block, as it must in the band's own
            // block path.
            expected.process (wanted.getArrayOfWritePointers(), param.channels, n, band.getJitteredGain());

            // Alternates between the buffer and the block overload on the same running states.
            if (block % 2 == 0)
                band.process (actual);
            else
                band.process (juce::dsp::AudioBlock<SampleType> (actual));

            ASSERT_TRUE (sameBits (actual, wanted)) << "block " << block;
        }
    }

    // The float run uses the same double arithmetic in the reference, with one rounding per sample
    // at the end, so a block path that computed in float would be caught.
    TEST_P (BandAgainstReference, AgreesBitForBitInDoubleAndFloat)
    {
        runBandCase<double> (GetParam());
        runBandCase<float> (GetParam());
    }

    // Eight types and six channel pairs make 48 cases. Types -1 and 6 lie outside the named ones
    // and must act as the bell. Pairs such as 3 and 2 hand over more channels than were prepared.
    std::vector<BandCase> bandCases()
    {
        std::vector<BandCase> cases;

        for (int type = -1; type <= 6; ++type)
            for (auto channels : { std::pair { 1, 1 }, std::pair { 2, 2 }, std::pair { 3, 3 }, std::pair { 3, 2 }, std::pair { 2, 1 }, std::pair { 5, 5 } })
                cases.push_back ({ type, channels.first, channels.second });

        return cases;
    }

    std::string bandCaseName (const ::testing::TestParamInfo<BandCase>& info)
    {
        return "type" + outputTypeName (info.param.type) + "_" + std::to_string (info.param.channels) + "ch_"
               + std::to_string (info.param.preparedChannels) + "prepared";
    }

    INSTANTIATE_TEST_SUITE_P (Table, BandAgainstReference, ::testing::ValuesIn (bandCases()), bandCaseName);

    //==============================================================================
    // Two bands in series in one pass against the reference bands in turn.
    struct BandSeriesCase
    {
        int firstType, secondType;
        int channels, preparedChannels;
        // Hands the same band over twice, so its second turn has to start from the states the
        // first one left at the end of the block.
        bool sameBand;
    };

    class BandSeriesAgainstReference : public ::testing::TestWithParam<BandSeriesCase> {};

    // Sets up two bands with a reference each and compares the joint pass with the references run
    // in turn over the whole block. The second band's gain starts from a base of -0.6, so the
    // weaker cut of the bell is part of the run from the start.
    template <typename SampleType>
    void runBandSeriesCase (const BandSeriesCase& param)
    {
        std::mt19937 rng (static_cast<unsigned> (param.firstType * 1000 + param.secondType * 100 + param.channels * 10 + param.preparedChannels));
        std::uniform_real_distribution<double> hz (10.0, 30000.0), wide (0.0, 1.0);

        API5500<SampleType> bandA ("TXTR"), bandB ("TXHP");
        auto& first = bandA;
        // When the same band is used twice, the references on both sides refer to band A alone.
        // Band B is still configured but no audio passes through it.
        auto& second = param.sameBand ? bandA : bandB;
        reference::Band expectedA, expectedB;
        auto& expectedFirst = expectedA;
        auto& expectedSecond = param.sameBand ? expectedA : expectedB;
        const double rate = 44100.0;

        struct Settings { int type; double frequency, q, dry; bool enabled; };
        Settings settings[2] = { { param.firstType, 1000.0, 1.41, 0.8, true }, { param.secondType, 40.0, 0.7, 1.0, true } };

        // The settings array is the single source for both sides; a test step edits an entry and
        // calls this for the band concerned.
        auto apply = [&] (int which)
        {
            auto& band = which == 0 ? bandA : bandB;
            auto& expected = which == 0 ? expectedA : expectedB;
            const auto& set = settings[which];
            band.setType (set.type);
            band.setFrequency (set.frequency);
            band.setQ (set.q);
            band.setDryGain (set.dry);
            band.setEnabled (set.enabled);
            expected.apply (rate, set.type, set.frequency, set.q, set.dry, set.enabled);
        };

        for (int which = 0; which < 2; ++which)
        {
            auto& band = which == 0 ? bandA : bandB;
            auto& expected = which == 0 ? expectedA : expectedB;
            apply (which);
            band.setBaseGain (which == 0 ? 1.377 : -0.6);
            band.setJitterPercent (2.0);
            band.timerCallback (band.timerId);
            band.prepare ({ rate, 512, static_cast<juce::uint32> (param.preparedChannels) });
            expected.s1.assign (static_cast<size_t> (param.preparedChannels), 0.0);
            expected.s2.assign (static_cast<size_t> (param.preparedChannels), 0.0);
        }

        const int sizes[] = { 512, 5, 64, 0, 301 };
        long position = 0;

        for (int block = 0; block < 100; ++block)
        {
            const auto which = block % 2;

            if (block % 8 == 4)
            {
                settings[which].frequency = hz (rng);
                settings[which].q = 0.0005 + 6.0 * wide (rng) * wide (rng);
                settings[which].dry = 2.0 * wide (rng) - 0.5;
                apply (which);
            }

            if (block % 11 == 6)
            {
                auto& band = which == 0 ? bandA : bandB;
                band.setBaseGain (4.0 * wide (rng) - 2.0);
                band.timerCallback (band.timerId);
            }

            // The first band is off from block 30 to 35 and the second from 60 to 63, so each
            // combination of one active and one idle band comes up.
            if (block == 30 || block == 36 || block == 60 || block == 64)
            {
                settings[block < 50 ? 0 : 1].enabled = block == 36 || block == 64;
                apply (block < 50 ? 0 : 1);
            }

            const int n = sizes[block % 5];
            juce::AudioBuffer<SampleType> actual (param.channels, n);
            fill (actual, rng, block < 85 ? (block / 17) % 4 : 4, position);
            juce::AudioBuffer<SampleType> wanted (actual);

            // The first reference finishes the whole block, its state flush included, before the
            // second begins. For the same band used twice this fixes that the flush falls between
            // the two turns.
            expectedFirst.process (wanted.getArrayOfWritePointers(), param.channels, n, first.getJitteredGain());
            expectedSecond.process (wanted.getArrayOfWritePointers(), param.channels, n, second.getJitteredGain());
            API5500<SampleType>::processInSeries (first, second, actual);

            ASSERT_TRUE (sameBits (actual, wanted)) << "block " << block;
        }
    }

    TEST_P (BandSeriesAgainstReference, AgreesBitForBitWithTheBandsInTurn)
    {
        runBandSeriesCase<double> (GetParam());
        runBandSeriesCase<float> (GetParam());
    }

    // Four type pairs, four channel pairs and both values of sameBand make 32 cases. The pair 6
    // and -1 takes both bands through the bell by way of out-of-range types.
    std::vector<BandSeriesCase> bandSeriesCases()
    {
        std::vector<BandSeriesCase> cases;

        for (auto types : { std::pair { 5, 1 }, std::pair { 0, 2 }, std::pair { 3, 4 }, std::pair { 6, -1 } })
            for (auto channels : { std::pair { 1, 1 }, std::pair { 2, 2 }, std::pair { 2, 1 }, std::pair { 3, 3 } })
                for (bool sameBand : { false, true })
                    cases.push_back ({ types.first, types.second, channels.first, channels.second, sameBand });

        return cases;
    }

    std::string bandSeriesCaseName (const ::testing::TestParamInfo<BandSeriesCase>& info)
    {
        return "types" + outputTypeName (info.param.firstType) + "then" + outputTypeName (info.param.secondType) + "_"
               + std::to_string (info.param.channels) + "ch_" + std::to_string (info.param.preparedChannels) + "prepared"
               + (info.param.sameBand ? "_sameBandTwice" : "");
    }

    INSTANTIATE_TEST_SUITE_P (Table, BandSeriesAgainstReference, ::testing::ValuesIn (bandSeriesCases()), bandSeriesCaseName);
}


namespace
{
    //==============================================================================
    // Sections settled on a response of exactly 1 (a bell or a shelf at 0 dB) leave blocks they would
    // pass unchanged as they are: against the reference running every sample. The gains switch between
    // 0 dB and other values, also mid-block, so the sections glide into and out of the identity; the
    // inputs carry runs of signed zeros, whose signs the recursion decides from its state, silences of
    // either sign and samples near overflow or beyond. Chains of one to four sections with the 0 dB ones
    // first, between others or last, in one channel or both.
    enum class IdentityInput { noise, signedZeros, silences, nearOverflow };

    struct IdentityCase
    {
        int length;
        int channels;
        unsigned identityMask;   // the sections that sit at 0 dB
        bool bothChannels;       // else channel 0 of those sections stays at +6 dB
        IdentityInput input;
    };

    // Writes one of four kinds of input chosen to upset a filter that is skipped because it should
    // change nothing. The position runs on across blocks, so the runs of zeros fall at changing
    // places within them.
    void fillForIdentity (juce::AudioBuffer<double>& buffer, std::mt19937& rng, IdentityInput input, int block, long& position)
    {
        std::uniform_real_distribution<double> noise (-1.0, 1.0);

        for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                // Drawn before the switch, so the noise sequence advances alike for each kind of
                // input, even where the value is replaced.
                auto x = 0.5 * noise (rng);
                // A pattern of 97 samples, moved by 13 per channel so that runs of zeros in the
                // two channels start at different times.
                const auto p = (position + 13 * c) % 97;

                switch (input)
                {
                    case IdentityInput::noise:
                        break;

                    // A response of exactly 1 still computes x + state, and -0 plus +0 is +0.
                    // Copying the input would keep the minus sign where the recursion loses it, so
                    // short runs, a single -0 and alternating signs are all tried.
                    case IdentityInput::signedZeros:
                        if (p < 6 || p == 50)           x = -0.0;
                        else if (p >= 20 && p < 23)     x = 0.0;
                        else if (p >= 60 && p < 66)     x = (p % 2 == 0) ? -0.0 : 0.0;
                        break;

                    // Out of twenty blocks five are wholly -0 and the next three wholly +0; the
                    // rest is noise, which refills the states in between.
                    case IdentityInput::silences:
                        if (block % 20 < 5)             x = -0.0;
                        else if (block % 20 < 8)        x = 0.0;
                        break;

                    // The noise of up to 0.5 is scaled to at most 1e307 on even and 3e307 on odd
                    // blocks. Block 91 holds between 0.55 and 0.95 of the largest double, where
                    // products with a coefficient near 2 become infinite and their difference NaN.
                    case IdentityInput::nearOverflow:
                        // Block 91 overflows a1 x, after which the states stay NaN.
                        x = block == 91 ? std::copysign (std::numeric_limits<double>::max() * (0.55 + 0.8 * std::abs (x)), x)
                                        : x * (block % 2 == 0 ? 2.0e307 : 6.0e307);
                        break;
                }

                buffer.setSample (c, i, x);
            }
    }

    class IdentityAgainstReference : public ::testing::TestWithParam<IdentityCase> {};

    // Takes chains in which chosen sections rest at 0 dB through settling, leaving and regaining
    // that state, and compares audio, states and smoothed values after each block. A section that
    // skips its work must still have the states the full recursion would have left, or the first
    // block after the rest would differ.
    TEST_P (IdentityAgainstReference, AgreesBitForBitIntoThroughAndOutOfTheIdentity)
    {
        const auto param = GetParam();
        std::mt19937 rng (static_cast<unsigned> (param.length * 1000 + param.channels * 100 + static_cast<int> (param.identityMask) * 10
                                                 + static_cast<int> (param.input) + (param.bothChannels ? 5000 : 0)));
        // Bells and shelves only, because these are the types whose response becomes exactly 1 at
        // a gain of 1.
        const int types[] = { FilterSection::peak, FilterSection::lowShelf, FilterSection::highShelf, FilterSection::peak };
        const float frequencies[] = { 800.0f, 120.0f, 4500.0f, 2520.0f };

        std::vector<std::unique_ptr<FilterSection>> sections;
        std::vector<std::unique_ptr<reference::Section>> expected;

        // Bit n of the mask stands for section n: a mask of 10 is binary 1010 and names sections 1
        // and 3.
        auto atIdentity = [&] (size_t n) { return (param.identityMask >> n & 1u) != 0; };
        // Gives a section its resting or its active gains on both sides. With level true and one
        // channel named, channel 0 gets 2.0 and channel 1 gets 1.0; in mono such a section is
        // therefore active, which serves as a comparison.
        auto setGains = [&] (size_t n, bool level)
        {
            // A level section sits at 0 dB in the channels the case names; any other at +6 dB or -3 dB.
            const auto g0 = level && param.bothChannels ? 1.0f : 2.0f;
            const auto g1 = level ? 1.0f : 0.7f;
            sections[n]->setGain (g0, g1);
            expected[n]->setGain (g0, g1);
        };

        for (int n = 0; n < param.length; ++n)
        {
            sections.push_back (std::make_unique<FilterSection> (types[n]));
            expected.push_back (std::make_unique<reference::Section> (types[n]));
            sections.back()->setFrequency (frequencies[n], 0.0f);
            expected.back()->setFrequency (frequencies[n], 0.0f);
            sections.back()->setQ (0.9f, 0.0f);
            expected.back()->setQ (0.9f, 0.0f);
            setGains (static_cast<size_t> (n), atIdentity (static_cast<size_t> (n)));
            sections.back()->prepare ({ 48000.0, 512, static_cast<juce::uint32> (param.channels) });
            expected.back()->prepare (48000.0);
        }

        // The case only shows something if a design at 0 dB really is {1, a1, a2, a1, a2}.
        for (int n = 0; n < param.length; ++n)
        {
            // With b1 equal to a1 and b2 equal to a2, empty states give y = x, and b1 x - a1 y is
            // then zero, so the states stay empty. This is what makes skipping possible, and it
            // needs exact equality, not closeness.
            const auto c = FilterSection::design (types[n], 48000.0, frequencies[n], 0.9f, 1.0f);
            ASSERT_TRUE (c.has_value());
            ASSERT_TRUE ((*c)[0] == 1.0 && sameBits ((*c)[1], (*c)[3]) && sameBits ((*c)[2], (*c)[4])) << "section " << n;
        }

        // A single section goes through its own process call, longer chains through
        // processInSeries, so both ways of skipping are covered.
        auto run = [&] (auto&& audio)
        {
            switch (param.length)
            {
                case 1:  sections[0]->process (audio); break;
                case 2:  FilterSection::processInSeries ({ sections[0].get(), sections[1].get() }, audio); break;
                case 3:  FilterSection::processInSeries ({ sections[0].get(), sections[1].get(), sections[2].get() }, audio); break;
                default: FilterSection::processInSeries ({ sections[0].get(), sections[1].get(), sections[2].get(), sections[3].get() }, audio); break;
            }
        };

        auto runExpected = [&] (double* const* channels, int n)
        {
            for (auto& e : expected)
                e->process (channels, param.channels, n);
        };

        const int sizes[] = { 512, 1, 37, 256, 0, 700, 2 };
        long position = 0;

        // Settled from block 30 or so; out of the identity at 100 and back at 130, settled again near 160.
        for (int block = 0; block < 220; ++block)
        {
            const int n = sizes[block % 7];
            juce::AudioBuffer<double> actual (param.channels, n);
            fillForIdentity (actual, rng, param.input, block, position);
            juce::AudioBuffer<double> wanted (actual);

            // Only the sections named by the mask move: active gains from block 100 and back to
            // the resting ones at 130. The glides in both directions must match sample for sample.
            if (block == 100 || block == 130)
                for (size_t s = 0; s < sections.size(); ++s)
                    if (atIdentity (s))
                        setGains (s, block == 130);

            if (block % 5 == 3 && n > 1)
            {
                // Out of the identity for the second part of the block, and back at the next block.
                const int split = n / 2;
                const juce::dsp::AudioBlock<double> whole (actual);
                run (whole.getSubBlock (0, static_cast<size_t> (split)));
                runExpected (wanted.getArrayOfWritePointers(), split);

                for (size_t s = 0; s < sections.size(); ++s)
                    if (atIdentity (s) && block >= 180)
                        setGains (s, false);

                std::vector<double*> rest;

                for (int c = 0; c < param.channels; ++c)
                    rest.push_back (wanted.getWritePointer (c) + split);

                run (whole.getSubBlock (static_cast<size_t> (split)));
                runExpected (rest.data(), n - split);

                // Set after the second piece, so the return stays pending until the next block and
                // is designed there.
                for (size_t s = 0; s < sections.size(); ++s)
                    if (atIdentity (s) && block >= 180)
                        setGains (s, true);
            }
            else
            {
                run (actual);
                runExpected (wanted.getArrayOfWritePointers(), n);
            }

            ASSERT_TRUE (sameBits (actual, wanted)) << "block " << block;

            // Compares both channel filters, so in mono the idle one is checked for standing
            // still. The states go by bits because they may be NaN or a signed zero.
            for (size_t s = 0; s < sections.size(); ++s)
                for (size_t c = 0; c < 2; ++c)
                {
                    for (size_t k = 0; k < 2; ++k)
                        ASSERT_TRUE (sameBits (sections[s]->filters[c].getState (k), expected[s]->filters[c].state[k])) << "block " << block;

                    for (size_t slot = 0; slot < 7; ++slot)
                        ASSERT_EQ (sections[s]->filters[c].getSmoothedValue (slot), expected[s]->filters[c].smoothers[slot].value) << "block " << block;
                }
        }
    }

    // Four inputs, two channel counts and seven arrangements make 56 cases. The masks place the
    // resting sections first, in the middle, last or throughout, so that the pass meets them on
    // either side of active ones.
    std::vector<IdentityCase> identityCases()
    {
        std::vector<IdentityCase> cases;
        const IdentityInput inputs[] = { IdentityInput::noise, IdentityInput::signedZeros, IdentityInput::silences,
                                         IdentityInput::nearOverflow };

        for (auto input : inputs)
            for (int channels : { 1, 2 })
            {
                cases.push_back ({ 1, channels, 1u, true, input });
                cases.push_back ({ 1, channels, 1u, false, input });
                cases.push_back ({ 3, channels, 7u, true, input });     // all three
                cases.push_back ({ 3, channels, 1u, true, input });     // first
                cases.push_back ({ 3, channels, 2u, true, input });     // between
                cases.push_back ({ 4, channels, 8u, true, input });     // last
                cases.push_back ({ 4, channels, 10u, false, input });   // second and last, one channel
            }

        return cases;
    }

    std::string identityCaseName (const ::testing::TestParamInfo<IdentityCase>& info)
    {
        // Listed in the order of IdentityInput, whose number is the index.
        const char* inputs[] = { "noise", "signedZeros", "silences", "nearOverflow" };
        return std::to_string (info.param.length) + "sections_" + std::to_string (info.param.channels) + "ch_level"
               + std::to_string (info.param.identityMask) + (info.param.bothChannels ? "" : "_channel1Only") + "_"
               + inputs[static_cast<int> (info.param.input)];
    }

    INSTANTIATE_TEST_SUITE_P (Table, IdentityAgainstReference, ::testing::ValuesIn (identityCases()), identityCaseName);

    //==============================================================================
    // The filter on its own, on identities of either sign of zero in b1 = a1 and b2 = a2, out of place
    // as well as in place, over blocks of runs of -0, +0 and noise.
    TEST (SmoothedIIRFilterAgainstReference, IdentityTargetsAgreeBitForBitInAndOutOfPlace)
    {
        std::mt19937 rng (11);
        std::uniform_real_distribution<double> noise (-1.0, 1.0);
        // Pairs of a1 and a2, used for b1 and b2 as well. The signs of the zeros matter, because a
        // product with -0 flips the sign of a zero in the states. With the pair of plain zeros the
        // smoothers start on their targets, so that filter settles in its first block.
        const std::array<std::array<double, 2>, 5> feedbacks { { { -1.8, 0.81 }, { 0.0, 0.0 }, { -0.0, -0.0 }, { 0.5, -0.0 }, { -1.0e-3, 0.25 } } };

        for (const auto& a : feedbacks)
            for (bool inPlace : { true, false })
            {
                SmoothedIIRFilter filter;
                reference::Filter expected;
                filter.prepare ({ 48000.0, 512, 1 });
                expected.prepare();
                const std::array<double, 5> identity { 1.0, a[0], a[1], a[0], a[1] };
                filter.setNormalisedTargets (identity.data(), identity.size());
                expected.setNormalisedTargets (identity.data(), identity.size());

                for (int block = 0; block < 120; ++block)
                {
                    // A jump away from the identity and back makes the filter glide into it again.
                    if (block == 60 || block == 70)
                    {
                        // Moves the feedforward half only; a1 and a2 stay on their targets. The
                        // filter thus departs from the identity while part of its smoothers has no
                        // distance to cover.
                        const std::array<double, 5> away { 0.5, 0.1, 0.2, a[0], a[1] };
                        const auto& t = block == 60 ? away : identity;
                        filter.setNormalisedTargets (t.data(), t.size());
                        expected.setNormalisedTargets (t.data(), t.size());
                    }

                    // Every third block has 640 samples and the others 1 to 41, so rests are
                    // tested both over long stretches and over blocks too short for much skipping.
                    const int n = block % 3 == 0 ? 640 : 1 + block % 41;
                    std::vector<double> input (static_cast<size_t> (n)), actual (input.size()), wanted (input.size());

                    for (int i = 0; i < n; ++i)
                    {
                        const auto p = (block * 7 + i) % 29;
                        // Each period of 29 samples holds four times -0, twice +0 and then noise,
                        // starting 7 further on with each block. One block in ten is -0
                        // throughout.
                        input[static_cast<size_t> (i)] = block % 10 == 9 ? -0.0 : p < 4 ? -0.0 : p < 6 ? 0.0 : noise (rng);
                    }

                    // In place, a filter that changes nothing may leave the memory alone. Out of
                    // place it must still copy the input; the output vector starts as zeros, so a
                    // missing copy would show at once.
                    if (inPlace)
                    {
                        actual = input;
                        filter.process (actual.data(), actual.data(), n);
                    }
                    else
                    {
                        filter.process (input.data(), actual.data(), n);
                    }

                    // The reference runs out of place in both variants and reads the untouched
                    // input vector.
                    expected.process (input.data(), wanted.data(), n);

                    ASSERT_EQ (std::memcmp (actual.data(), wanted.data(), actual.size() * sizeof (double)), 0) << "block " << block;

                    for (size_t k = 0; k < 2; ++k)
                        ASSERT_TRUE (sameBits (filter.getState (k), expected.state[k])) << "block " << block;
                }
            }
    }

    //==============================================================================
    // Second-order filters in series over a pair in one pass, against the reference filters one after the
    // other, while all but one keep gliding: the settled one steps along on its targets, which hold -0
    // coefficients whose signs silence of either sign brings out, at each place in chains of two to four.
    TEST (SmoothedIIRFilterAgainstReference, SettledFilterWithSignedZerosAgreesInAGlidingSeriesOverAPair)
    {
        // Taken from the class, so the test follows if the longest series is changed.
        constexpr size_t maxSeries = SmoothedIIRFilter::maxSeries;
        std::mt19937 rng (23);
        std::uniform_real_distribution<double> noise (-1.0, 1.0), small (-0.3, 0.3);
        // Both b1 and a1 are -0. Their products leave a zero whose sign differs from that of +0
        // coefficients, and on silent input that sign can reach the output.
        const std::array<double, 5> signedZeros { 0.7, -0.0, 0.2, -0.0, 0.1 };

        for (size_t count = 2; count <= maxSeries; ++count)
            for (size_t settledOne = 0; settledOne < count; ++settledOne)
            {
                // Indexed by channel first and then by place in the chain. The pointer table
                // beside them has the form processSeries takes, one row per channel.
                std::array<std::array<SmoothedIIRFilter, maxSeries>, 2> filters;
                std::array<std::array<reference::Filter, maxSeries>, 2> expected;
                std::array<std::array<SmoothedIIRFilter*, maxSeries>, 2> chain {};

                auto setTargets = [&] (size_t c, size_t n, const std::array<double, 5>& t)
                {
                    filters[c][n].setNormalisedTargets (t.data(), t.size());
                    expected[c][n].setNormalisedTargets (t.data(), t.size());
                };

                // Draws new targets for the filters other than the settled one, with both channels
                // different. The feedback magnitudes sum to at most 0.65, so the filters stay
                // stable.
                auto retargetGliding = [&]
                {
                    for (size_t c = 0; c < 2; ++c)
                        for (size_t n = 0; n < count; ++n)
                            if (n != settledOne)
                                setTargets (c, n, { 0.5 + small (rng), small (rng), small (rng), small (rng), 0.2 + 0.5 * small (rng) });
                };

                for (size_t c = 0; c < 2; ++c)
                    for (size_t n = 0; n < count; ++n)
                    {
                        filters[c][n].prepare ({ 48000.0, 512, 2 });
                        expected[c][n].prepare();
                        chain[c][n] = &filters[c][n];
                    }

                // The settled filter gets its targets here and not again, so it can come to rest
                // while its neighbours are sent off anew.
                for (size_t c = 0; c < 2; ++c)
                    setTargets (c, settledOne, signedZeros);

                retargetGliding();
                long position = 0;

                for (int block = 0; block < 70; ++block)
                {
                    // Long blocks until everything has settled, then the others glide on and on.
                    if (block == 30)
                    {
                        // By now 30,000 samples have run, about twice what a glide over a distance
                        // of 1 needs. The check proves that the remaining blocks really mix a
                        // settled filter with gliding ones.
                        ASSERT_TRUE (expected[0][settledOne].settled && expected[1][settledOne].settled);
                    }

                    // Ten of these blocks hold at most 4,600 samples, while a glide over a
                    // distance of 0.5 takes about 13,100, so the neighbours are normally still
                    // moving when the next targets arrive.
                    if (block >= 30 && block % 10 == 0)
                        retargetGliding();

                    // The short lengths are scattered by the factor 37: block 31 gives 1147 % 300
                    // = 247, hence 248 samples.
                    const int numSamples = block < 30 ? 1000 : block % 3 == 0 ? 700 : 1 + (block * 37) % 300;
                    juce::AudioBuffer<double> actual (2, numSamples);

                    // Half the blocks silent, so that states flushed to zero meet the zeros.
                    const bool silent = block % 4 == 1 || block % 4 == 2;

                    for (int i = 0; i < numSamples; ++i, ++position)
                        for (int c = 0; c < 2; ++c)
                        {
                            const auto p = (position + 11 * c) % 53;
                            // The first 9 of 53 samples are -0, the next 8 mix both zeros, and the
                            // rest is noise, or the same mixture of zeros in a silent block.
                            actual.setSample (c, i, p < 9 ? -0.0 : p < 17 || silent ? (p % 3 == 0 ? -0.0 : 0.0) : noise (rng));
                        }

                    juce::AudioBuffer<double> wanted (actual);

                    // The return value says whether the pass was taken. It must be true here,
                    // since there is no fallback and a declined pass would leave the block
                    // unfiltered.
                    ASSERT_TRUE (SmoothedIIRFilter::processSeries (chain[0].data(), chain[1].data(), count,
                                                                   actual.getWritePointer (0), actual.getWritePointer (1), numSamples));

                    // The channels are independent, so the reference may finish one chain before
                    // the other without changing a bit.
                    for (size_t c = 0; c < 2; ++c)
                        for (size_t n = 0; n < count; ++n)
                        {
                            auto* w = wanted.getWritePointer (static_cast<int> (c));
                            expected[c][n].process (w, w, numSamples);
                        }

                    ASSERT_TRUE (sameBits (actual, wanted)) << count << " filters, settled one " << settledOne << ", block " << block;

                    for (size_t c = 0; c < 2; ++c)
                        for (size_t n = 0; n < count; ++n)
                            for (size_t k = 0; k < 2; ++k)
                                ASSERT_TRUE (sameBits (filters[c][n].getState (k), expected[c][n].state[k]))
                                    << count << " filters, settled one " << settledOne << ", block " << block;
                }
            }
    }
}

namespace
{
    //==============================================================================
    // Two sections over two blocks in one pass against the reference sections each over its own block:
    // mono and stereo, blocks of different channel counts, both over the same block, one bypassed now and
    // then, one at 0 dB, and retargets that make one or the other glide again.
    struct SideBySideCase
    {
        int channelsA, channelsB;
        // With sameBlock the second section works on the first one's block, which turns the two
        // into a series; secondLevel puts the second section at a gain of 1.
        bool sameBlock, secondLevel;
    };

    class SideBySideAgainstReference : public ::testing::TestWithParam<SideBySideCase> {};

    // Runs a band-pass and a bell through processSideBySide and compares each with its reference.
    // Retargets and bypasses come at different intervals, so the run holds stretches with both
    // settled, one gliding, one missing and both missing.
    TEST_P (SideBySideAgainstReference, AgreesBitForBitWithEachSectionOnItsOwnBlock)
    {
        const auto param = GetParam();
        std::mt19937 rng (static_cast<unsigned> (param.channelsA * 10 + param.channelsB + (param.sameBlock ? 100 : 0) + (param.secondLevel ? 200 : 0)));
        std::uniform_real_distribution<float> wide (0.0f, 1.0f);

        FilterSection a (FilterSection::bandPass), b (FilterSection::peak);
        reference::Section expectedA (FilterSection::bandPass), expectedB (FilterSection::peak);

        auto bothA = [&] (auto&& change) { change (a); change (expectedA); };
        auto bothB = [&] (auto&& change) { change (b); change (expectedB); };
        bothA ([] (auto& s) { s.setFrequency (666.0f, 0.0f); s.setQ (1.2f, 0.0f); });
        bothB ([&] (auto& s) { s.setFrequency (2530.0f, 0.0f); s.setQ (0.8f, 0.0f); s.setGain (param.secondLevel ? 1.0f : 2.5f, 0.0f); });
        // Prepared for two channels whatever the blocks have, so blocks narrower or wider than
        // that are part of the test.
        a.prepare ({ 48000.0, 512, 2 });
        b.prepare ({ 48000.0, 512, 2 });
        expectedA.prepare (48000.0);
        expectedB.prepare (48000.0);

        const int sizes[] = { 512, 1, 64, 0, 333, 700 };
        long position = 0;

        for (int block = 0; block < 240; ++block)
        {
            const int n = sizes[block % 6];
            juce::AudioBuffer<double> actualA (param.channelsA, n), actualB (param.channelsB, n);
            // Both fills share the position, so the square in the second buffer carries on where
            // the first one's ended and the two blocks do not hold the same signal.
            fill (actualA, rng, block < 220 ? (block / 25) % 4 : 4, position);
            fill (actualB, rng, block < 220 ? (block / 25) % 4 : 4, position);
            juce::AudioBuffer<double> wantedA (actualA), wantedB (actualB);

            // The captured g is drawn once when the lambda is made, so both objects get the same
            // figure. The new frequency lies between 999 and 1665 Hz.
            if (block % 60 == 30)
                bothA ([&, g = 0.5f + wide (rng)] (auto& s) { s.setFrequency (666.0f * (1.0f + g), 0.0f); });

            if (block % 80 == 50)
                bothB ([&, q = 0.5f + wide (rng)] (auto& s) { s.setQ (q, 0.0f); });

            // The periods of 45 and 70 blocks drift against each other. Either section is out on
            // its own at times, and at block 134 both are.
            const bool bypassA = block % 45 >= 40, bypassB = block % 70 >= 64;
            a.bypassed = bypassA;
            b.bypassed = bypassB;

            // In the shared case the second buffer is filled but not handed over, and the later
            // comparison shows that it stayed as it was.
            auto& blockBufferB = param.sameBlock ? actualA : actualB;
            auto& wantedBufferB = param.sameBlock ? wantedA : wantedB;
            FilterSection::processSideBySide (a, juce::dsp::AudioBlock<double> (actualA), b, juce::dsp::AudioBlock<double> (blockBufferB));

            // Nothing runs on an empty block here, so the reference keeps a pending design for the
            // next block with samples.
            if (! bypassA && n > 0)
                expectedA.process (wantedA.getArrayOfWritePointers(), param.channelsA, n);

            // Runs after the first reference, so with a shared block it filters that one's output.
            // The channel count comes from the buffer really used, as it may differ from the
            // table's second figure.
            if (! bypassB && n > 0)
                expectedB.process (wantedBufferB.getArrayOfWritePointers(), wantedBufferB.getNumChannels(), n);

            ASSERT_TRUE (sameBits (actualA, wantedA)) << "block " << block;
            ASSERT_TRUE (sameBits (actualB, wantedB)) << "block " << block;

            for (size_t c = 0; c < 2; ++c)
                for (size_t k = 0; k < 2; ++k)
                {
                    ASSERT_TRUE (sameBits (a.filters[c].getState (k), expectedA.filters[c].state[k])) << "block " << block;
                    ASSERT_TRUE (sameBits (b.filters[c].getState (k), expectedB.filters[c].state[k])) << "block " << block;
                }
        }
    }

    // Eight cases combine channels, sharing and the level section; three more use unequal counts
    // and three channels, where the third must pass untouched.
    std::vector<SideBySideCase> sideBySideCases()
    {
        std::vector<SideBySideCase> cases;

        for (int channels : { 1, 2 })
            for (bool level : { false, true })
            {
                cases.push_back ({ channels, channels, false, level });
                cases.push_back ({ channels, channels, true, level });
            }

        cases.push_back ({ 2, 1, false, false });
        cases.push_back ({ 1, 2, false, false });
        cases.push_back ({ 3, 3, false, false });
        return cases;
    }

    std::string sideBySideCaseName (const ::testing::TestParamInfo<SideBySideCase>& info)
    {
        return std::to_string (info.param.channelsA) + "and" + std::to_string (info.param.channelsB) + "ch"
               + (info.param.sameBlock ? "_sameBlock" : "") + (info.param.secondLevel ? "_secondAt0dB" : "");
    }

    INSTANTIATE_TEST_SUITE_P (Table, SideBySideAgainstReference, ::testing::ValuesIn (sideBySideCases()), sideBySideCaseName);

    //==============================================================================
    // A band beside a two-section key chain whose output feeds two followers, in one pass, against the
    // reference band, sections and a per-sample follower. The band glides (snapping inside blocks),
    // settles, rests on an identity or is bypassed; the key chain is retargeted now and then, and main
    // may be mono, wider than two channels or the key itself: there the pass declines, and the calls
    // made one by one must still give the reference's result.
    enum class BandRole { glides, settles, identity, bypassed };

    struct BesideCase
    {
        BandRole band;
        int mainChannels;   // 0: main is the key buffer itself
    };

    class BesideKeyChainAgainstReference : public ::testing::TestWithParam<BesideCase> {};

    // One channel's squared-level follower, step by step. The state moves towards the squared
    // input, keeping the attack share of the distance while rising and the release share
    // otherwise: from 0 with a coefficient of 0.5, an input of 1 gives 0.5. The state is rounded
    // to float after each sample while last keeps the double, and that rounding is part of the
    // expected result. An empty block changes neither.
    void followSquared (SmoothedIIRFilter::SquaredFollowers& followers, size_t c, const double* x, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const double v = x[i] * x[i];
            const double s = static_cast<double> (followers.state[c]);
            followers.last[c] = (s - v) * (v > s ? followers.attack[c] : followers.release[c]) + v;
            followers.state[c] = static_cast<float> (followers.last[c]);
        }
    }

    // Offers each block to the joint pass and, where it declines, makes the separate calls; either
    // way main, key, section states and followers must match the reference. The counts at the end
    // make sure that the joint pass was not simply declined throughout.
    TEST_P (BesideKeyChainAgainstReference, AgreesBitForBitWithTheCallsInTurn)
    {
        const auto param = GetParam();
        const bool mainIsKey = param.mainChannels == 0;
        // When main is the key itself it has the key's two channels.
        const int mainChannels = mainIsKey ? 2 : param.mainChannels;
        std::mt19937 rng (static_cast<unsigned> (static_cast<int> (param.band) * 10 + param.mainChannels));
        std::uniform_real_distribution<float> gains (0.7f, 1.4f);

        FilterSection band (FilterSection::peak), low (FilterSection::lowPass), high (FilterSection::highPass);
        reference::Section bandExpected (FilterSection::peak), lowExpected (FilterSection::lowPass), highExpected (FilterSection::highPass);
        const float initialGain = param.band == BandRole::identity ? 1.0f : 1.3f;

        // The tuples hold pointers, so the loop sets up the objects themselves and gives each real
        // section and its reference the same figures.
        for (auto [section, expected, hz, q] : { std::tuple (&band, &bandExpected, 130.155f, 1.0f),
                                                 std::tuple (&low, &lowExpected, 320.31f, 0.707f),
                                                 std::tuple (&high, &highExpected, 60.0f, 0.707f) })
        {
            section->setFrequency (hz, 0.0f);
            section->setQ (q, 0.0f);
            expected->setFrequency (hz, 0.0f);
            expected->setQ (q, 0.0f);
        }

        band.setGain (initialGain, 0.0f);
        bandExpected.setGain (initialGain, 0.0f);
        // Set once; a bypassed band stays so for the run, and the reference leaves it out below.
        band.bypassed = param.band == BandRole::bypassed;

        for (auto* section : { &band, &low, &high })
            section->prepare ({ 48000.0, 512, 2 });

        for (auto* section : { &bandExpected, &lowExpected, &highExpected })
            section->prepare (48000.0);

        SmoothedIIRFilter::SquaredFollowers followers, followersExpected;
        // Worked out, the attack coefficients are about 0.981 and 0.995 and the release ones about
        // 0.991 and 0.976. The channels differ in both, so swapping channels, or attack and
        // release, would change the result.
        followers.attack = { std::exp (-2.0 * juce::MathConstants<double>::pi / 48.0 / 6.85408),
                             std::exp (-2.0 * juce::MathConstants<double>::pi / 48.0 / 24.1) };
        followers.release = { std::exp (-2.0 * juce::MathConstants<double>::pi / 48.0 / 13.70816),
                              std::exp (-2.0 * juce::MathConstants<double>::pi / 48.0 / 5.3) };
        followersExpected = followers;

        const int sizes[] = { 512, 3, 300, 64, 1 };
        // Separate positions keep the square wave continuous in each buffer on its own.
        long mainPosition = 0, keyPosition = 0;
        int passes = 0, declines = 0;

        for (int block = 0; block < 300; ++block)
        {
            const int n = sizes[block % 5];
            juce::AudioBuffer<double> key (2, n);
            fill (key, rng, (block / 20) % 5, keyPosition);
            juce::AudioBuffer<double> mainOwn (mainChannels, n);
            fill (mainOwn, rng, (block / 7) % 4, mainPosition);
            // In the shared case this names the key buffer, and the filled main buffer goes
            // unused.
            auto& main = mainIsKey ? key : mainOwn;
            juce::AudioBuffer<double> mainWanted (main), keyWanted (key);

            if (param.band == BandRole::glides && block % 9 == 4)
            {
                // On odd blocks the zero makes channel 1 repeat channel 0's gain; on even ones
                // each channel glides to a gain of its own.
                const auto g0 = gains (rng), g1 = block % 2 == 0 ? gains (rng) : 0.0f;
                band.setGain (g0, g1);
                bandExpected.setGain (g0, g1);
            }

            // A retargeted key chain glides for a while.
            if (block == 150)
            {
                low.setFrequency (400.0f, 0.0f);
                lowExpected.setFrequency (400.0f, 0.0f);
            }

            // A declined pass must leave audio, filters and followers as they were, because the
            // calls below start again from the same data. The band goes first there, which matters
            // when main is the key and its output feeds the chain.
            if (FilterSection::processBesideKeyChain (band, main, { &low, &high }, key, followers))
            {
                ++passes;
            }
            else
            {
                ++declines;
                band.process (main);
                FilterSection::processInSeries ({ &low, &high }, key);

                for (size_t c = 0; c < 2; ++c)
                    followSquared (followers, c, key.getReadPointer ((int) c), n);
            }

            if (param.band != BandRole::bypassed)
                bandExpected.process (mainWanted.getArrayOfWritePointers(), mainChannels, n);

            // With one shared buffer the key chain's input is the band's output, so the reference
            // copies it over before going on.
            if (mainIsKey)
                keyWanted.makeCopyOf (mainWanted);

            lowExpected.process (keyWanted.getArrayOfWritePointers(), 2, n);
            highExpected.process (keyWanted.getArrayOfWritePointers(), 2, n);

            for (size_t c = 0; c < 2; ++c)
                followSquared (followersExpected, c, keyWanted.getReadPointer ((int) c), n);

            // In the shared case main has been through the chain as well, so it is compared with
            // the key's expected result.
            ASSERT_TRUE (sameBits (main, mainIsKey ? keyWanted : mainWanted)) << "block " << block;
            ASSERT_TRUE (sameBits (key, keyWanted)) << "block " << block;

            for (auto [section, expected] : { std::pair (&band, &bandExpected), std::pair (&low, &lowExpected), std::pair (&high, &highExpected) })
                for (size_t c = 0; c < 2; ++c)
                {
                    for (size_t k = 0; k < 2; ++k)
                        ASSERT_TRUE (sameBits (section->filters[c].getState (k), expected->filters[c].state[k])) << "block " << block;

                    // Slots 0 to 2 hold b0 to b2, and 4 and 5 hold a1 and a2: the ones a
                    // second-order filter uses.
                    for (size_t slot : { size_t (0), size_t (1), size_t (2), size_t (4), size_t (5) })
                        ASSERT_TRUE (sameBits (section->filters[c].getSmoothedValue (slot),
                                               expected->filters[c].smoothers[slot].value)) << "block " << block;
                }

            for (size_t c = 0; c < 2; ++c)
            {
                ASSERT_EQ (followers.state[c], followersExpected.state[c]) << "block " << block;

                if (n > 0)
                {
                    ASSERT_TRUE (sameBits (followers.last[c], followersExpected.last[c])) << "block " << block;
                }
            }
        }

        // Both ways were taken where the pass applies at all.
        if (mainIsKey || mainChannels < 2)
        {
            EXPECT_EQ (passes, 0);
        }
        else
        {
            // Applies to a main buffer of its own with two or more channels, the three-channel
            // case included: over 100 of the 300 blocks must take the pass and at least one must
            // not.
            EXPECT_GT (passes, 100);
            EXPECT_GT (declines, 0);
        }
    }

    // Four roles of the band over a stereo main, then a gliding band with main as the key, in mono
    // and with three channels, which makes seven cases.
    std::vector<BesideCase> besideCases()
    {
        std::vector<BesideCase> cases;

        for (auto role : { BandRole::glides, BandRole::settles, BandRole::identity, BandRole::bypassed })
            cases.push_back ({ role, 2 });

        for (int channels : { 0, 1, 3 })
            cases.push_back ({ BandRole::glides, channels });

        return cases;
    }

    std::string besideCaseName (const ::testing::TestParamInfo<BesideCase>& info)
    {
        const char* roles[] = { "bandGlides", "bandSettles", "bandOnIdentity", "bandBypassed" };
        const auto channels = info.param.mainChannels;
        return std::string (roles[static_cast<int> (info.param.band)])
               + (channels == 0 ? "_mainIsKey" : "_main" + std::to_string (channels) + "ch");
    }

    INSTANTIATE_TEST_SUITE_P (Table, BesideKeyChainAgainstReference, ::testing::ValuesIn (besideCases()), besideCaseName);
}

namespace
{
    //==============================================================================
    // The key chain's single pass against the reference sections step by step: an optional high-pass,
    // two band-passes each over its own copy of the block added onto it, then up to four sections in
    // turn, one of them possibly at 0 dB (an identity that silence and signed zeros test). Retargets
    // make sections glide, where the pass declines and the steps run one by one; bypasses come and go.
    struct SummedCase
    {
        int channels;
        bool pre;
        // How many of the four prepared series sections run after the sum, from none to four.
        size_t seriesCount;
        bool identityInSeries;
    };

    class SummedAgainstReference : public ::testing::TestWithParam<SummedCase> {};

    // Compares processSummed, or the single steps where it declines, with reference sections and
    // plain additions. Audio and the states of the sections in use are checked per block, and the
    // message names the way the block went.
    TEST_P (SummedAgainstReference, AgreesBitForBitWithTheStepsOneByOne)
    {
        const auto param = GetParam();
        std::mt19937 rng (static_cast<unsigned> (param.channels * 100 + (param.pre ? 10 : 0) + static_cast<int> (param.seriesCount)));
        std::uniform_real_distribution<float> wide (0.0f, 1.0f);

        struct Settings { int type; float frequency, q, gain; };
        // The order carries meaning: entry 0 is the high-pass before the sum, 1 and 2 are the two
        // band-passes and 3 to 6 the series. The first of the series is at 0 dB when the case
        // wants an identity.
        const std::vector<Settings> settings { { FilterSection::highPass, 40.0f, 0.707f, 1.0f },
                                               { FilterSection::bandPass, 666.0f, 0.707f, 1.0f },
                                               { FilterSection::bandPass, 2530.0f, 0.9f, 1.0f },
                                               { FilterSection::highShelf, 700.0f, 0.707f, param.identityInSeries ? 1.0f : 1.4f },
                                               { FilterSection::highShelf, 45.0f, 0.707f, 1.0035f },
                                               { FilterSection::lowShelf, 9000.0f, 0.707f, 1.7f },
                                               { FilterSection::peak, 1000.0f, 2.0f, 0.8f } };

        std::vector<std::unique_ptr<FilterSection>> sections;
        std::vector<std::unique_ptr<reference::Section>> expected;

        for (const auto& s : settings)
        {
            sections.push_back (std::make_unique<FilterSection> (s.type));
            expected.push_back (std::make_unique<reference::Section> (s.type));
        }

        auto both = [&] (size_t index, auto&& change) { change (*sections[index]); change (*expected[index]); };

        for (size_t n = 0; n < settings.size(); ++n)
            both (n, [&] (auto& s) { s.setFrequency (settings[n].frequency, 0.0f); s.setQ (settings[n].q, 0.0f); s.setGain (settings[n].gain, 0.0f); });

        for (size_t n = 0; n < settings.size(); ++n)
        {
            sections[n]->prepare ({ 48000.0, 512, 2 });
            expected[n]->prepare (48000.0);
        }

        auto& pre = *sections[0];
        auto& a = *sections[1];
        auto& b = *sections[2];
        const int sizes[] = { 512, 1, 64, 0, 333, 700 };
        // Sections past this number are built and prepared but take no part in processing,
        // retargets or comparison.
        const size_t numSections = 3 + param.seriesCount;
        long position = 0;
        int onePassBlocks = 0;

        for (int block = 0; block < 300; ++block)
        {
            const int n = sizes[block % 6];
            juce::AudioBuffer<double> actual (param.channels, n);
            fill (actual, rng, block < 270 ? (block / 25) % 5 : 4, position);
            juce::AudioBuffer<double> wanted (actual);

            // Moves through the sections after the high-pass, one per 70 blocks. With g between
            // 0.8 and 1.8 the frequency grows by a factor of 1.06 to 1.26, starting from the
            // section's present value.
            if (block % 70 == 35)
                both (1 + static_cast<size_t> (block / 70) % (numSections - 1),
                      [g = 0.8f + wide (rng)] (auto& s) { s.setGain (g, 0.0f); s.setFrequency (s.frequency[0] * (0.9f + 0.2f * g), 0.0f); });

            // Gives the channels Qs that differ by a tenth, so the two channels glide to different
            // targets. It starts with the high-pass, which the retarget above leaves out.
            if (block % 90 == 60)
                both (static_cast<size_t> (block / 90) % numSections, [c = 0.5f + wide (rng)] (auto& s) { s.setQ (c, c * 1.1f); });

            // Rebuilt for each block, so a bypass ends by itself. The high-pass counts as bypassed
            // throughout when the case has none. The first band-pass is out at blocks 100 and 210,
            // the second stays in, and one of the series is out for three blocks in forty.
            std::vector<bool> bypassed (numSections, false);
            bypassed[0] = ! param.pre || block % 50 >= 46;
            bypassed[1] = block % 110 == 100;

            if (param.seriesCount > 0)
                bypassed[3 + static_cast<size_t> (block) % param.seriesCount] = block % 40 >= 37;

            for (size_t s = 0; s < numSections; ++s)
                sections[s]->bypassed = bypassed[s];

            // The caller's steps where the single pass declines.
            const auto processSeries = [&]
            {
                switch (param.seriesCount)
                {
                    case 0:  break;
                    case 1:  FilterSection::processInSeries ({ sections[3].get() }, actual); break;
                    case 2:  FilterSection::processInSeries ({ sections[3].get(), sections[4].get() }, actual); break;
                    case 3:  FilterSection::processInSeries ({ sections[3].get(), sections[4].get(), sections[5].get() }, actual); break;
                    default: FilterSection::processInSeries ({ sections[3].get(), sections[4].get(), sections[5].get(), sections[6].get() }, actual); break;
                }
            };

            // True means that the buffer already holds the finished result, series included; false
            // means that nothing has been done and the steps have to follow.
            bool onePass = false;

            switch (param.seriesCount)
            {
                case 0:  onePass = FilterSection::processSummed (&pre, a, b, {}, actual); break;
                case 1:  onePass = FilterSection::processSummed (&pre, a, b, { sections[3].get() }, actual); break;
                case 2:  onePass = FilterSection::processSummed (&pre, a, b, { sections[3].get(), sections[4].get() }, actual); break;
                case 3:  onePass = FilterSection::processSummed (&pre, a, b, { sections[3].get(), sections[4].get(), sections[5].get() }, actual); break;
                default: onePass = FilterSection::processSummed (&pre, a, b, { sections[3].get(), sections[4].get(), sections[5].get(), sections[6].get() }, actual); break;
            }

            if (onePass)
            {
                ++onePassBlocks;
            }
            else
            {
                pre.process (actual);
                // Both band-passes need the signal before the sum, so the copies are taken after
                // the high-pass and before anything is added.
                juce::AudioBuffer<double> low (actual), high (actual);
                FilterSection::processSideBySide (a, juce::dsp::AudioBlock<double> (low), b, juce::dsp::AudioBlock<double> (high));

                for (int c = 0; c < param.channels; ++c)
                {
                    // The first copy is added before the second. Floating-point sums depend on the
                    // grouping, and the reference uses (x + low) + high.
                    actual.addFrom (c, 0, low, c, 0, n);
                    actual.addFrom (c, 0, high, c, 0, n);
                }

                processSeries();
            }

            if (n > 0)
            {
                if (! bypassed[0])
                    expected[0]->process (wanted.getArrayOfWritePointers(), param.channels, n);

                juce::AudioBuffer<double> low (wanted), high (wanted);

                // A bypassed band-pass leaves its copy as it is, and the copy is still added: an
                // input of 0.25 then adds up to 0.5 before the second band-pass comes in.
                if (! bypassed[1])
                    expected[1]->process (low.getArrayOfWritePointers(), param.channels, n);

                expected[2]->process (high.getArrayOfWritePointers(), param.channels, n);

                for (int c = 0; c < param.channels; ++c)
                    for (int i = 0; i < n; ++i)
                        wanted.setSample (c, i, (wanted.getSample (c, i) + low.getSample (c, i)) + high.getSample (c, i));

                for (size_t s = 3; s < numSections; ++s)
                    if (! bypassed[s])
                        expected[s]->process (wanted.getArrayOfWritePointers(), param.channels, n);
            }

            ASSERT_TRUE (sameBits (actual, wanted)) << "block " << block << (onePass ? " in one pass" : " step by step");

            for (size_t s = 0; s < numSections; ++s)
                for (size_t c = 0; c < 2; ++c)
                    for (size_t k = 0; k < 2; ++k)
                        ASSERT_TRUE (sameBits (sections[s]->filters[c].getState (k), expected[s]->filters[c].state[k]))
                            << "block " << block << ", section " << s << ", channel " << c;
        }

        // Both paths were taken: the glides after each retarget last many blocks, but not all of them.
        EXPECT_GT (onePassBlocks, 15);
    }

    // Eight cases cross channels, high-pass and a series of none or three; five more add the other
    // lengths and runs without an identity, 13 in total.
    std::vector<SummedCase> summedCases()
    {
        std::vector<SummedCase> cases;

        for (int channels : { 1, 2 })
            for (bool pre : { false, true })
                for (size_t count : { size_t (0), size_t (3) })
                    cases.push_back ({ channels, pre, count, true });

        for (size_t count : { size_t (1), size_t (2), size_t (4) })
            cases.push_back ({ 2, true, count, count != 2 });

        cases.push_back ({ 2, true, 3, false });
        cases.push_back ({ 1, false, 4, false });
        return cases;
    }

    std::string summedCaseName (const ::testing::TestParamInfo<SummedCase>& info)
    {
        return std::to_string (info.param.channels) + "ch" + (info.param.pre ? "_pre" : "") + "_series"
               + std::to_string (info.param.seriesCount) + (info.param.identityInSeries ? "_identity" : "");
    }

    INSTANTIATE_TEST_SUITE_P (Table, SummedAgainstReference, ::testing::ValuesIn (summedCases()), summedCaseName);
}

namespace
{
    //==============================================================================
    // The key chain with its tail in one pass (the summed chain, the stereo link's blend, the tap, then
    // perhaps a last section) against the same steps taken one after the other on a twin set of sections: outputs,
    // tap and every filter state bit for bit. Retargets make sections glide (the tail's too), where the
    // pass declines; bypasses come and go; block lengths run from one sample to beyond the pass's depth.
    struct TailCase
    {
        int channels;
        bool link;
        // Share of the way each channel moves towards the mean of the two: 0 leaves them apart, 1
        // makes them equal.
        double linkAmount;
        bool last;
    };

    class SummedTailAgainstSteps : public ::testing::TestWithParam<TailCase> {};

    // Runs two equal sets of sections on the same audio. The first is offered to
    // processSummedWithTail and falls back to the steps; the second takes the steps throughout.
    // Here the yardstick is the class's own shorter calls and not the reference sections, so this
    // test covers the joining of the tail alone.
    TEST_P (SummedTailAgainstSteps, AgreesBitForBitWithTheStepsInTurn)
    {
        const auto param = GetParam();
        std::mt19937 rng (static_cast<unsigned> (param.channels * 10 + (param.link ? 1 : 0)));
        std::uniform_real_distribution<float> wide (0.0f, 1.0f);

        struct Settings { int type; float frequency, q, gain; };
        const std::vector<Settings> settings { { FilterSection::highPass, 40.0f, 0.707f, 1.0f },
                                               { FilterSection::bandPass, 666.0f, 0.707f, 1.0f },
                                               { FilterSection::bandPass, 2530.0f, 0.9f, 1.0f },
                                               { FilterSection::highShelf, 700.0f, 0.707f, 1.4f },
                                               { FilterSection::highShelf, 45.0f, 0.707f, 1.0035f },
                                               { FilterSection::lowShelf, 9000.0f, 0.707f, 1.7f },
                                               { FilterSection::peak, 45.0f, 0.707f, 1.0046f } };
        const size_t numSections = settings.size();

        std::array<std::vector<std::unique_ptr<FilterSection>>, 2> sets;   // [0] in one pass, [1] step by step

        for (auto& set : sets)
            for (const auto& s : settings)
            {
                set.push_back (std::make_unique<FilterSection> (s.type));
                set.back()->setFrequency (s.frequency);
                set.back()->setQ (s.q);
                set.back()->setGain (s.gain);
                set.back()->prepare ({ 48000.0, 1024, 2 });
            }

        // Spells out the order the joint pass has to reproduce: the summed chain, the link, the
        // copy to the tap, the last section. It serves as the fallback of the first set and as the
        // normal way of the second, and may itself use the shorter summed pass.
        const auto steps = [&] (std::vector<std::unique_ptr<FilterSection>>& set, juce::AudioBuffer<double>& key,
                                juce::AudioBuffer<double>& tap)
        {
            const int n = key.getNumSamples();

            if (! FilterSection::processSummed (set[0].get(), *set[1], *set[2], { set[3].get(), set[4].get(), set[5].get() }, key))
            {
                set[0]->process (key);
                juce::AudioBuffer<double> low (key), high (key);
                FilterSection::processSideBySide (*set[1], juce::dsp::AudioBlock<double> (low), *set[2], juce::dsp::AudioBlock<double> (high));

                for (int c = 0; c < key.getNumChannels(); ++c)
                {
                    key.addFrom (c, 0, low, c, 0, n);
                    key.addFrom (c, 0, high, c, 0, n);
                }

                FilterSection::processInSeries ({ set[3].get(), set[4].get(), set[5].get() }, key);
            }

            if (param.link && key.getNumChannels() == 2)
                for (int i = 0; i < n; ++i)
                {
                    // With 0.5 and 0.1 in the key and an amount of 0.04, l and r are 1.5 and 1.1
                    // and their mean 1.3, which gives 0.492 and 0.108. Adding and removing 1
                    // rounds the low bits, so a blend without it would not match bit for bit.
                    const double l = key.getSample (0, i) + 1.0;
                    const double r = key.getSample (1, i) + 1.0;
                    const double m = (l + r) / 2.0;
                    key.setSample (0, i, (l + (m - l) * param.linkAmount) - 1.0);
                    key.setSample (1, i, (r + (m - r) * param.linkAmount) - 1.0);
                }

            // Taken after the link and before the last section, so the tap does not contain that
            // section's effect.
            for (int c = 0; c < key.getNumChannels(); ++c)
                tap.copyFrom (c, 0, key, c, 0, n);

            if (param.last)
                set[6]->process (key);
        };

        // The lengths around 15 and the very short ones try the start and end of the pass; 1024 is
        // the largest and fills the tap buffers completely.
        const int sizes[] = { 512, 1, 14, 15, 16, 0, 17, 333, 2, 1024, 3, 64 };
        long position = 0;
        int onePassBlocks = 0;

        for (int block = 0; block < 400; ++block)
        {
            const int n = sizes[block % 12];
            juce::AudioBuffer<double> actual (param.channels, n);
            fill (actual, rng, block < 360 ? (block / 25) % 5 : 4, position);
            juce::AudioBuffer<double> wanted (actual);
            // Larger than most blocks and cleared each time. Both taps are compared over their
            // full length, so a write past the end of the block is noticed.
            juce::AudioBuffer<double> actualTap (2, 1024), wantedTap (2, 1024);
            actualTap.clear();
            wantedTap.clear();

            if (block % 80 == 40)
            {
                const auto index = static_cast<size_t> (block / 80) % numSections;
                // Drawn outside the loop, so both sets move to the same gain and frequency.
                const auto g = 0.8f + wide (rng);

                for (auto& set : sets)
                {
                    set[index]->setGain (g);
                    set[index]->setFrequency (set[index]->frequency[0] * (0.9f + 0.2f * g));
                }
            }

            for (auto& set : sets)
            {
                // Both sets are bypassed alike: the high-pass for the last 4 of 50 blocks and the
                // last section for 3 of 60.
                set[0]->bypassed = block % 50 >= 46;
                set[6]->bypassed = block % 60 >= 57;
            }

            // A null pointer stands for no link. It is also null in mono, in line with the check
            // for two channels in the steps.
            const double* amount = param.link && param.channels == 2 ? &param.linkAmount : nullptr;
            auto& fused = sets[0];
            const bool onePass = FilterSection::processSummedWithTail (fused[0].get(), *fused[1], *fused[2],
                                                                       { fused[3].get(), fused[4].get(), fused[5].get() },
                                                                       param.last ? fused[6].get() : nullptr, amount, actual, actualTap);

            // A declined pass must leave the set and the buffer untouched, since the steps then
            // run on both from the beginning.
            if (onePass)
                ++onePassBlocks;
            else
                steps (sets[0], actual, actualTap);

            steps (sets[1], wanted, wantedTap);

            ASSERT_TRUE (sameBits (actual, wanted)) << "block " << block << (onePass ? " in one pass" : " step by step");
            ASSERT_TRUE (sameBits (actualTap, wantedTap)) << "tap, block " << block << (onePass ? " in one pass" : " step by step");

            // Includes the last section even where the case leaves it out; then neither set runs
            // it and both must still agree.
            for (size_t s = 0; s < numSections; ++s)
                for (size_t c = 0; c < 2; ++c)
                    for (size_t k = 0; k < 2; ++k)
                        ASSERT_TRUE (sameBits (sets[0][s]->filters[c].getState (k), sets[1][s]->filters[c].getState (k)))
                            << "block " << block << ", section " << s << ", channel " << c;
        }

        // The pass runs on stereo only, and there between the glides, which last many blocks.
        if (param.channels == 2)
            EXPECT_GT (onePassBlocks, 30);
        else
            EXPECT_EQ (onePassBlocks, 0);
    }

    // The amount is written in hundredths, as a name may not hold a decimal point: 0.04 in stereo
    // with the last section reads 2ch_link4_last.
    std::string tailCaseName (const ::testing::TestParamInfo<TailCase>& info)
    {
        return std::to_string (info.param.channels) + "ch" + (info.param.link ? "_link" : "")
               + std::to_string (static_cast<int> (info.param.linkAmount * 100)) + (info.param.last ? "_last" : "");
    }

    // The amount of 1.0 makes both channels equal after the link, and the mono case has the link
    // asked for but not possible.
    INSTANTIATE_TEST_SUITE_P (Table, SummedTailAgainstSteps,
                              ::testing::Values (TailCase { 2, true, 0.04, true }, TailCase { 2, true, 1.0, true },
                                                 TailCase { 2, false, 0.0, true }, TailCase { 2, true, 0.04, false },
                                                 TailCase { 2, false, 0.0, false }, TailCase { 1, true, 0.5, true }),
                              tailCaseName);
}

/*
 * Raises a block to the oversampled rate by repeating held input values, and brings it back down
 * with a windowed-sinc FIR evaluated only at the samples that are kept. prepare() comes first: it
 * creates the hold state per channel and designs the decimators from the factor set by then. Hold
 * phase and FIR history persist between calls, so consecutive blocks join without a seam; reset()
 * clears both but keeps the taps.
 */
#include "engine/FirResampler.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr double floatMax = std::numeric_limits<float>::max();
}

void DecimatingFir::design (double hostRate, double passBandEdgeHz, int factor, int order)
{
    decimationFactor = juce::jmax (1, factor);
    designRate = hostRate;
    oversampledRate = hostRate * decimationFactor;

    // An odd order is raised by one (81 becomes 82), so that the centre m is a whole tap index and
    // the response is symmetric about it.
    const auto n = order + (order % 2);
    const auto m = n / 2;
    // As a fraction of the oversampled rate: at 48000 Hz, factor 2 and an edge of 20640 Hz, the
    // midpoint 22320 Hz over 96000 Hz gives 0.2325.
    const auto cutoff = ((hostRate * 0.5 + passBandEdgeHz) * 0.5) / (decimationFactor * hostRate);
    const auto omega = juce::MathConstants<double>::twoPi * cutoff;

    std::vector<double> h ((size_t) n + 1);
    double sum = 0.0;

    for (int k = 0; k <= n; ++k)
    {
        if (k == m)
        {
            // The limit of sin (offset * omega) / offset at offset 0, where the division is
            // undefined. The window's three coefficients add up to 1 here, so it needs no factor.
            h[(size_t) k] = omega;
        }
        else
        {
            // The exact Blackman window.
            const auto phase = juce::MathConstants<double>::twoPi * k / n;
            const auto window = 0.4265907136715391 - 0.4965606190885641 * std::cos (phase)
                              + 0.07684866723989682 * std::cos (2.0 * phase);
            const auto offset = (double) (k - m);
            h[(size_t) k] = window * std::sin (offset * omega) / offset;
        }

        sum += h[(size_t) k];
    }

    // Scales the taps to sum to 1, up to float rounding, so a constant input keeps its level.
    const auto gain = (float) (1.0 / sum);
    // Makes the tap count a multiple of the factor: 81 taps at factor 2 need one zero, while the
    // outer modulo gives none when the count already divides. The zeros meet the oldest samples,
    // so they add no delay.
    const auto padding = (decimationFactor - (n + 1) % decimationFactor) % decimationFactor;

    taps.assign ((size_t) padding, 0.0);

    for (auto tap : h)
        taps.push_back (tap * gain);

    history.assign (2 * taps.size(), 0.0);
    writeIndex = 0;
}

void DecimatingFir::reset() noexcept
{
    std::fill (history.begin(), history.end(), 0.0);
    writeIndex = 0;
}

void DecimatingFir::process (const double* input, double* output, int numOutputs) noexcept
{
    const auto length = (int) taps.size();

    if (length == 0)
        return;

    const auto* t = taps.data();
    auto* ring = history.data();

    for (int i = 0; i < numOutputs; ++i)
    {
        // A whole group of input samples enters the ring before one output is computed, so the
        // discarded outputs cost nothing.
        for (int j = 0; j < decimationFactor; ++j)
        {
            // Each sample is held twice, length apart, so the window below is always contiguous.
            ring[writeIndex] = ring[writeIndex + length] = *input++;

            if (++writeIndex == length)
                writeIndex = 0;
        }

        // Taps aligned with the oldest sample, which sits at the write index.
        // Four running sums break the chain of dependent additions.
        const auto* window = ring + writeIndex;
        double sums[4] = {};
        int k = 0;

        for (; k + 4 <= length; k += 4)
            for (int lane = 0; lane < 4; ++lane)
                sums[lane] += t[k + lane] * window[k + lane];

        // The taps left over when the length is no multiple of four: with 82, the last two.
        for (; k < length; ++k)
            sums[0] += t[k] * window[k];

        output[i] = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    }
}

//==============================================================================
void FirResampler::setFactor (float newFactor) noexcept
{
    factor = newFactor;
    step = 1.0f / newFactor;
}

void FirResampler::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    maximumBlockSize = (int) spec.maximumBlockSize;
    channelCount = (int) spec.numChannels;

    holdStates.assign ((size_t) channelCount, HoldState {});

    designedDecimators = juce::jmin (channelCount, (int) decimators.size());

    for (int ch = 0; ch < designedDecimators; ++ch)
        decimators[(size_t) ch].design (sampleRate, passBandEdge * sampleRate, (int) factor, order);
}

void FirResampler::reset() noexcept
{
    // A fresh state has phase 1, which makes the next upsample() load an input sample before its
    // first output.
    std::fill (holdStates.begin(), holdStates.end(), HoldState {});

    for (auto& decimator : decimators)
        decimator.reset();
}

void FirResampler::upsample (const juce::dsp::AudioBlock<const double>& input,
                             const juce::dsp::AudioBlock<double>& output) noexcept
{
    const auto numInputs = (int) input.getNumSamples();
    const auto numOutputs = (int) ((float) numInputs * factor);
    const auto channels = juce::jmin ((int) input.getNumChannels(), (int) output.getNumChannels(), channelCount);

    jassert ((int) output.getNumSamples() >= numOutputs);

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* in = input.getChannelPointer ((size_t) ch);
        auto* out = output.getChannelPointer ((size_t) ch);
        auto& state = holdStates[(size_t) ch];
        // Only the read position restarts with each block; held value and phase continue.
        state.index = 0;

        for (int i = 0; i < numOutputs; ++i)
        {
            // Phase counts input samples: with step 0.5 it runs 1, 0.5, 1, so every second output
            // loads a new value. A step above 1 can pass several inputs at once, hence a loop.
            while (state.phase >= 1.0)
            {
                // The path runs in 32-bit floats: the held value is the input rounded to float
                // (limited to the float range, which a cast beyond it does not guarantee).
                if (state.index < numInputs)
                    state.held = (float) juce::jlimit (-floatMax, floatMax, in[state.index++]);

                state.phase -= 1.0;
            }

            out[i] = (double) state.held;
            state.phase += step;
        }
    }
}

void FirResampler::downsample (const juce::dsp::AudioBlock<const double>& input,
                               const juce::dsp::AudioBlock<double>& output) noexcept
{
    // Channels without a designed decimator are skipped, and their output is left as it was.
    const auto channels = juce::jmin ((int) input.getNumChannels(), (int) output.getNumChannels(), designedDecimators);
    const auto numOutputs = (int) output.getNumSamples();

    jassert ((int) input.getNumSamples() >= numOutputs * decimators[0].getFactor());

    for (int ch = 0; ch < channels; ++ch)
        decimators[(size_t) ch].process (input.getChannelPointer ((size_t) ch),
                                         output.getChannelPointer ((size_t) ch), numOutputs);
}

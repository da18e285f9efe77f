/*
 * Doubles the sample rate once per stage on the way up and halves it once per stage on the way
 * down. In a half-band filter every second tap is zero except the centre one, so the work splits
 * into a symmetric sum, taken by sumPairs, and a single product. Each stage appends new samples
 * behind its retained history, filters, then moves the newest ones to the front for the next
 * block. prepare must size these buffers before any processing. The two directions meet in the
 * stages' output buffers: the caller alters the block from processSamplesUp in place, and
 * processSamplesDown reads it from there.
 */
#include "engine/HalfBandOversampler.h"
#include "engine/VectorClones.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 // SSE2 belongs to the x86-64 baseline, so this path is settled at compile time and needs no
 // processor test, unlike the AVX one.
 #define W37_HALF_BAND_SSE2 1
#else
 #define W37_HALF_BAND_SSE2 0
#endif

// A 256-bit path, chosen at run time, where the compiler can build one for a chosen target.
#if W37_HALF_BAND_SSE2 && (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
 #include <immintrin.h>
 #define W37_HALF_BAND_AVX 1
#else
 #define W37_HALF_BAND_AVX 0
#endif

namespace
{
    // out[i] = sum over j of (h[i + j] + h[i + span - 1 - j]) x taps[j] for i < n, each sum taken from 0 in
    // the order of j, as the framework's stages take it. Neighbouring outputs go through the lanes
    // together; every lane does the same operations in the same order as the plain loop (no fused
    // multiply-add), so the lane width does not change a bit.
    int sumPairsPlain (const double* h, int span, const double* taps, int numTaps, double* out, int from, int n) noexcept
    {
        for (int i = from; i < n; ++i)
        {
            double sum = 0.0;

            for (int j = 0; j < numTaps; ++j)
                sum += (h[i + j] + h[i + span - 1 - j]) * taps[j];

            out[i] = sum;
        }

        return n;
    }

   #if W37_HALF_BAND_SSE2
    // Does whole groups of four outputs and returns how many it did, leaving up to three for the
    // plain loop. It reads no further than h[n + span - 2], the last sample the plain loop would
    // read too.
    int sumPairsSse2 (const double* h, int span, const double* taps, int numTaps, double* out, int n) noexcept
    {
        int i = 0;

        for (; i + 4 <= n; i += 4)
        {
            auto acc0 = _mm_setzero_pd();
            auto acc1 = _mm_setzero_pd();
            const double* low = h + i;
            // The second sample of each pair moves down as j grows, but the lanes still run
            // upwards from it, since the neighbouring output needs the neighbouring sample. Hence
            // high - j is loaded without reversing the lanes.
            const double* high = h + i + span - 1;

            for (int j = 0; j < numTaps; ++j)
            {
                const auto t = _mm_set1_pd (taps[j]);
                acc0 = _mm_add_pd (acc0, _mm_mul_pd (_mm_add_pd (_mm_loadu_pd (low + j), _mm_loadu_pd (high - j)), t));
                acc1 = _mm_add_pd (acc1, _mm_mul_pd (_mm_add_pd (_mm_loadu_pd (low + j + 2), _mm_loadu_pd (high - j + 2)), t));
            }

            _mm_storeu_pd (out + i, acc0);
            _mm_storeu_pd (out + i + 2, acc1);
        }

        return i;
    }
   #endif

   #if W37_HALF_BAND_AVX
    // The same scheme as sumPairsSse2 with eight outputs per round. The target attribute enables
    // AVX for this function alone, so it may be called only once hasAvx has been found true.
    __attribute__ ((target ("avx"))) int sumPairsAvx (const double* h, int span, const double* taps, int numTaps, double* out, int n) noexcept
    {
        int i = 0;

        for (; i + 8 <= n; i += 8)
        {
            auto acc0 = _mm256_setzero_pd();
            auto acc1 = _mm256_setzero_pd();
            const double* low = h + i;
            const double* high = h + i + span - 1;

            for (int j = 0; j < numTaps; ++j)
            {
                const auto t = _mm256_broadcast_sd (taps + j);
                acc0 = _mm256_add_pd (acc0, _mm256_mul_pd (_mm256_add_pd (_mm256_loadu_pd (low + j), _mm256_loadu_pd (high - j)), t));
                acc1 = _mm256_add_pd (acc1, _mm256_mul_pd (_mm256_add_pd (_mm256_loadu_pd (low + j + 4), _mm256_loadu_pd (high - j + 4)), t));
            }

            _mm256_storeu_pd (out + i, acc0);
            _mm256_storeu_pd (out + i + 4, acc1);
        }

        // Clears the upper register halves, because SSE code follows in sumPairs and mixing the
        // two with dirty upper halves can be slow on some processors.
        _mm256_zeroupper();
        return i;
    }

    // The same sums with each lane following its own quarter of the outputs: lane l of vector k holds
    // history sample k + l * quarter, so that the samples every tap needs are whole aligned vectors, and
    // four neighbouring vectors of outputs share all but one of the history vectors they read per tap.
    // The window of history vectors slides by one vector per tap, upwards for the first terms of the
    // pairs and downwards for the second; the names rotate over four taps so nothing is copied.
    struct LaneSums
    {
        __m256d a0, a1, a2, a3;
    };

    // One tap for four output vectors. Each first term lies one row above the previous sum's, so
    // l0, l1 and l2 are already loaded and only the fourth is new; among the second terms only the
    // lowest, hNew, is new. Both new rows are handed back by reference for the following taps. The
    // loads demand 32-byte alignment, which the lanes buffer provides.
    __attribute__ ((target ("avx"), always_inline)) inline void laneTap (LaneSums& s, __m256d l0, __m256d l1, __m256d l2, __m256d& lNew,
                                                                         __m256d& hNew, __m256d h1, __m256d h2, __m256d h3,
                                                                         const double* lowNext, const double* highNext, const double* tap) noexcept
    {
        const auto t = _mm256_broadcast_sd (tap);
        lNew = _mm256_load_pd (lowNext);
        hNew = _mm256_load_pd (highNext);
        s.a0 = _mm256_add_pd (s.a0, _mm256_mul_pd (_mm256_add_pd (l0, hNew), t));
        s.a1 = _mm256_add_pd (s.a1, _mm256_mul_pd (_mm256_add_pd (l1, h1), t));
        s.a2 = _mm256_add_pd (s.a2, _mm256_mul_pd (_mm256_add_pd (l2, h2), t));
        s.a3 = _mm256_add_pd (s.a3, _mm256_mul_pd (_mm256_add_pd (lNew, h3), t));
    }

    // Works through the first multiple of 16 of the n outputs, in pieces of up to maxPiece; returns how
    // many it did (none where the span is longer than its buffer holds).
    __attribute__ ((target ("avx"))) int sumPairsLanesAvx (const double* h, int span, const double* taps, int numTaps, double* out, int n) noexcept
    {
        constexpr int maxPiece = 256, maxSpan = 64;
        // The largest piece has a quarter of 64 and at most 64 + 64 - 1 = 127 rows of four lanes,
        // which fits the 128 rows here. Raising either limit alone keeps this true, as the size
        // follows both.
        alignas (32) double lanes[(maxPiece / 4 + maxSpan) * 4];

        // Returning 0 is not a failure: sumPairsAvx then starts at the first output and does the
        // work instead.
        if (span > maxSpan || numTaps < 1)
            return 0;

        int done = 0;

        while (n - done >= 16)
        {
            // With n = 300 the first piece takes 256 outputs and the second 32, which leaves 12
            // for the narrower loops. A multiple of 16 makes quarter a multiple of 4, so the loop
            // over v ends exactly at the quarter's end.
            const auto count = juce::jmin (maxPiece, (n - done) / 16 * 16);
            const auto quarter = count / 4;
            // The last output of a quarter reads span - 1 samples beyond its own position, so the
            // lanes overlap in the history they hold: with quarter = 4 and span = 6, lane 0 holds
            // samples 0 to 8 and lane 1 samples 4 to 12.
            const auto rows = quarter + span - 1;
            const auto* x = h + done;
            int k = 0;

            for (; k + 4 <= rows; k += 4)
            {
                // A 4 x 4 transpose: four successive samples from each quarter become four rows
                // with one sample per quarter. With quarter = 4 and k = 0, the first row stored is
                // x[0], x[4], x[8], x[12].
                const auto r0 = _mm256_loadu_pd (x + k), r1 = _mm256_loadu_pd (x + k + quarter);
                const auto r2 = _mm256_loadu_pd (x + k + 2 * quarter), r3 = _mm256_loadu_pd (x + k + 3 * quarter);
                const auto a = _mm256_unpacklo_pd (r0, r1), b = _mm256_unpackhi_pd (r0, r1);
                const auto c = _mm256_unpacklo_pd (r2, r3), d = _mm256_unpackhi_pd (r2, r3);
                _mm256_store_pd (lanes + 4 * k, _mm256_permute2f128_pd (a, c, 0x20));
                _mm256_store_pd (lanes + 4 * k + 4, _mm256_permute2f128_pd (b, d, 0x20));
                _mm256_store_pd (lanes + 4 * k + 8, _mm256_permute2f128_pd (a, c, 0x31));
                _mm256_store_pd (lanes + 4 * k + 12, _mm256_permute2f128_pd (b, d, 0x31));
            }

            // The rows left over are gathered one at a time, since a full four-sample load for the
            // last lane would run past the samples this piece needs. With quarter = 4 and span = 6
            // there are 9 rows, so one is left.
            for (; k < rows; ++k)
                _mm256_store_pd (lanes + 4 * k, _mm256_setr_pd (x[k], x[k + quarter], x[k + 2 * quarter], x[k + 3 * quarter]));

            for (int v = 0; v < quarter; v += 4)
            {
                // Sum m takes output vector v + m: at tap j it reads lanes v + m + j and v + m + span - 1 - j.
                LaneSums s { _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd() };
                const double* low = lanes + 4 * v;
                const double* high = lanes + 4 * (v + span - 1);
                // Loads the three rows on each side that the first tap expects to find. ld and hp
                // only get a starting value here; laneTap overwrites them before they are read.
                auto la = _mm256_load_pd (low), lb = _mm256_load_pd (low + 4), lc = _mm256_load_pd (low + 8), ld = la;
                auto hq = _mm256_load_pd (high + 4), hr = _mm256_load_pd (high + 8), hs = _mm256_load_pd (high + 12), hp = hq;
                int j = 0;

                // Each call passes the names shifted by one place, so the row that has dropped out
                // of the window receives the next load. After four taps every name is back in its
                // first role, which is why the loop is unrolled by exactly four.
                for (; j + 4 <= numTaps; j += 4)
                {
                    const auto* lo = low + 4 * j + 12;
                    const auto* hi = high - 4 * j;
                    laneTap (s, la, lb, lc, ld, hp, hq, hr, hs, lo,      hi,      taps + j);
                    laneTap (s, lb, lc, ld, la, hs, hp, hq, hr, lo + 4,  hi - 4,  taps + j + 1);
                    laneTap (s, lc, ld, la, lb, hr, hs, hp, hq, lo + 8,  hi - 8,  taps + j + 2);
                    laneTap (s, ld, la, lb, lc, hq, hr, hs, hp, lo + 12, hi - 12, taps + j + 3);
                }

                for (; j < numTaps; ++j)
                {
                    laneTap (s, la, lb, lc, ld, hp, hq, hr, hs, low + 4 * j + 12, high - 4 * j, taps + j);
                    // Here the same rotation is done by copying: the low window moves up one row
                    // and the high window down one. The order of the assignments matters, as each
                    // value must be passed on before it is overwritten.
                    la = lb; lb = lc; lc = ld;
                    hs = hr; hr = hq; hq = hp;
                }

                // Sum m lane l is output l * quarter + v + m.
                const auto a = _mm256_unpacklo_pd (s.a0, s.a1), b = _mm256_unpackhi_pd (s.a0, s.a1);
                const auto c = _mm256_unpacklo_pd (s.a2, s.a3), d = _mm256_unpackhi_pd (s.a2, s.a3);
                auto* y = out + done + v;
                _mm256_storeu_pd (y, _mm256_permute2f128_pd (a, c, 0x20));
                _mm256_storeu_pd (y + quarter, _mm256_permute2f128_pd (b, d, 0x20));
                _mm256_storeu_pd (y + 2 * quarter, _mm256_permute2f128_pd (a, c, 0x31));
                _mm256_storeu_pd (y + 3 * quarter, _mm256_permute2f128_pd (b, d, 0x31));
            }

            done += count;
        }

        _mm256_zeroupper();
        return done;
    }

    // Tested once during static initialisation. Running the AVX functions on a processor without
    // AVX would stop the program with an illegal instruction.
    const bool hasAvx = [] { __builtin_cpu_init(); return __builtin_cpu_supports ("avx") != 0; }();
   #endif

    // Each helper continues where the one before it stopped, with h and out moved on by the same
    // amount. For n = 300 and a span of at most 64 on an AVX machine: 288 outputs from the lanes,
    // 8 from sumPairsAvx, 4 from SSE2 and none from the plain loop.
    void sumPairs (const double* h, int span, const double* taps, int numTaps, double* out, int n) noexcept
    {
        int done = 0;

       #if W37_HALF_BAND_AVX
        if (hasAvx)
        {
            done = sumPairsLanesAvx (h, span, taps, numTaps, out, n);
            done += sumPairsAvx (h + done, span, taps, numTaps, out + done, n - done);
        }
       #endif

       #if W37_HALF_BAND_SSE2
        done += sumPairsSse2 (h + done, span, taps, numTaps, out + done, n - done);
       #endif

        sumPairsPlain (h, span, taps, numTaps, out, done, n);
    }

    // Keeps the last `keep` samples of a history that has grown by n.
    void shiftHistory (std::vector<double>& history, int keep, int n) noexcept
    {
        // The two ranges overlap whenever n is less than keep, as with short blocks, so memcpy
        // would not do.
        std::memmove (history.data(), history.data() + n, sizeof (double) * (size_t) keep);
    }
}

//==============================================================================
void HalfBandOversampler::HalfBand::design (double transitionWidth, double stopbandDb)
{
    const auto coefficients = juce::dsp::FilterDesign<double>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDb);
    const auto* fir = coefficients->getRawCoefficients();
    const auto length = (int) coefficients->getFilterOrder() + 1;
    const auto half = length / 2;

    jassert (length % 2 == 1 && (half + 1) % 2 == 0);   // the framework's half-band designs

    // For a filter of length 7, half is 3: the even taps 0, 2, 4 and 6 span 4 history samples, the
    // centre tap is fir[3] and centreIndex is 2. By symmetry only fir[0] and fir[2] are stored,
    // each serving a pair.
    historyLength = half + 1;
    centreIndex = (half + 1) / 2;
    centreTap = fir[half];
    pairTaps.clear();

    for (int k = 0; k < half; k += 2)
        pairTaps.push_back (fir[k]);
}

//==============================================================================
HalfBandOversampler::HalfBandOversampler (int stageCount)
    : numStages (juce::jlimit (0, maximumStages, stageCount))
{
    for (int n = 0; n < numStages; ++n)
    {
        // The framework's parameters for maximum quality: stage n at 2^(n+1) times the host rate.
        const auto widthUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
        const auto widthDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
        auto& stage = stages[(size_t) n];
        // The design targets are -90, -80 and -70 dB going up and -75, -65 and -55 dB coming down.
        // Widths and levels are computed in float and only then widened; double arithmetic would
        // give slightly different widths, and so possibly different taps.
        stage.up.design ((double) widthUp, (double) (-90.0f + 10.0f * (float) n));
        stage.down.design ((double) widthDown, (double) (-75.0f + 10.0f * (float) n));
        // The centre tap of a length 7 filter reaches 3 samples back from even sample 2i, to 2i -
        // 3 = 2(i - 2) + 1, which is the odd sample of two outputs ago. With historyLength = 4
        // this gives 3 / 2 + 1 = 2.
        stage.oddDelay = (stage.down.historyLength - 1) / 2 + 1;
    }
}

double HalfBandOversampler::getLatencyInSamples() const noexcept
{
    double latency = 0.0;
    size_t order = 1;

    for (int n = 0; n < numStages; ++n)
    {
        const auto& stage = stages[(size_t) n];
        order *= 2;
        // A symmetric FIR delays by half its order at the rate it runs at, which is order times
        // the host rate here. Up and down filters of order 6 in the first stage give 12 * 0.5 / 2
        // = 3 host samples. The result can be fractional, and is 0 without stages.
        latency += static_cast<double> (stage.up.order() + stage.down.order()) * 0.5f / static_cast<double> (order);
    }

    return latency;
}

// Each stage takes in twice as many samples as the one before, so a maximum of 512 gives output
// buffers of 1024, 2048 and 4096 samples. Each history has room for the samples kept between
// blocks plus one full block.
void HalfBandOversampler::prepare (int maximumInputSamples)
{
    maximumInput = juce::jmax (1, maximumInputSamples);
    copyThrough.setSize (maximumChannels, maximumInput, false, false, true);

    int input = maximumInput;

    for (int n = 0; n < numStages; ++n)
    {
        auto& stage = stages[(size_t) n];
        stage.output.setSize (maximumChannels, input * 2, false, false, true);

        for (int ch = 0; ch < maximumChannels; ++ch)
        {
            stage.upHistory[(size_t) ch].assign ((size_t) (stage.up.historyLength - 1 + input), 0.0);
            stage.downHistory[(size_t) ch].assign ((size_t) (stage.down.historyLength - 1 + input), 0.0);
            stage.oddHistory[(size_t) ch].assign ((size_t) (stage.oddDelay + input), 0.0);
        }

        input *= 2;
    }

    reset();
}

// Zeroes the contents but keeps all sizes, so it can be called between blocks without preparing
// again. Stages beyond numStages have empty histories, for which the fills do nothing.
void HalfBandOversampler::reset() noexcept
{
    copyThrough.clear();

    for (auto& stage : stages)
    {
        stage.output.clear();

        for (auto* histories : { &stage.upHistory, &stage.downHistory, &stage.oddHistory })
            for (auto& history : *histories)
                std::fill (history.begin(), history.end(), 0.0);
    }
}

//==============================================================================
juce::dsp::AudioBlock<double> HalfBandOversampler::processSamplesUp (const juce::dsp::AudioBlock<const double>& input) noexcept
{
    const auto numSamples = (int) input.getNumSamples();
    upChannels = juce::jmin ((int) input.getNumChannels(), maximumChannels);
    // The histories and output buffers have room for no more than this, so a longer block must be
    // split by the caller.
    jassert (numSamples <= maximumInput);

    if (numStages == 0)
    {
        for (int ch = 0; ch < upChannels; ++ch)
            copyThrough.copyFrom (ch, 0, input.getChannelPointer ((size_t) ch), numSamples);

        return juce::dsp::AudioBlock<double> (copyThrough).getSubBlock (0, (size_t) numSamples);
    }

    // Each stage reads the block the previous one wrote. The returned block is a view of the last
    // stage's output, not a copy, so changes made to it are what processSamplesDown filters.
    upStage (stages[0], input, upChannels);
    auto block = juce::dsp::AudioBlock<double> (stages[0].output).getSubBlock (0, (size_t) numSamples * 2);

    for (int n = 1; n < numStages; ++n)
    {
        upStage (stages[(size_t) n], block, upChannels);
        block = juce::dsp::AudioBlock<double> (stages[(size_t) n].output).getSubBlock (0, block.getNumSamples() * 2);
    }

    return block;
}

void HalfBandOversampler::processSamplesDown (const juce::dsp::AudioBlock<double>& output) noexcept
{
    const auto numChannels = juce::jmin ((int) output.getNumChannels(), maximumChannels);

    if (numStages == 0)
    {
        output.copyFrom (juce::dsp::AudioBlock<double> (copyThrough).getSubsetChannelBlock (0, (size_t) numChannels)
                                                                    .getSubBlock (0, output.getNumSamples()));
        return;
    }

    // The length the highest stage produces, half of what it reads. With three stages and 64 host
    // samples it reads 512 and writes 256, the next writes 128, and the first writes 64 straight
    // into output.
    auto numSamples = output.getNumSamples() << (numStages - 1);

    for (int n = numStages - 1; n > 0; --n)
    {
        // The result goes into the lower stage's own output buffer, overwriting the up-sampled
        // block there, which is no longer needed once the up pass is done. The lower stage then
        // reads it as its input.
        const auto lower = juce::dsp::AudioBlock<double> (stages[(size_t) n - 1].output).getSubBlock (0, numSamples);
        downStage (stages[(size_t) n], lower, numChannels);
        numSamples /= 2;
    }

    downStage (stages[0], output, numChannels);
}

//==============================================================================
W37_VECTOR_CLONES void HalfBandOversampler::upStage (Stage& stage, const juce::dsp::AudioBlock<const double>& input, int numChannels) noexcept
{
    const auto n = (int) input.getNumSamples();
    const auto& filter = stage.up;
    const auto span = filter.historyLength;
    constexpr int piece = 256;
    double even[piece];

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& history = stage.upHistory[(size_t) ch];
        auto* h = history.data();
        const auto* x = input.getChannelPointer ((size_t) ch);
        auto* y = stage.output.getWritePointer (ch);

        // Doubling makes up for the level lost when a zero is imagined between every two input
        // samples. The whole block is appended before filtering, behind the span - 1 samples kept
        // from the last one.
        for (int i = 0; i < n; ++i)
            h[span - 1 + i] = 2 * x[i];

        // The even outputs need a contiguous buffer before they are interleaved, and working in
        // pieces keeps it small and on the stack. The pieces read on through the same history, so
        // where they divide has no effect on the result.
        for (int start = 0; start < n; start += piece)
        {
            const auto count = juce::jmin (piece, n - start);
            sumPairs (h + start, span, filter.pairTaps.data(), (int) filter.pairTaps.size(), even, count);

            for (int i = 0; i < count; ++i)
            {
                y[2 * (start + i)] = even[i];
                // On odd outputs the non-zero even taps fall on the imagined zeros, which leaves
                // one delayed input sample times the centre tap.
                y[2 * (start + i) + 1] = h[start + i + filter.centreIndex] * filter.centreTap;
            }
        }

        // Only after the last piece, because the pieces address the history by its unshifted
        // positions.
        shiftHistory (history, span - 1, n);
    }
}

W37_VECTOR_CLONES void HalfBandOversampler::downStage (Stage& stage, const juce::dsp::AudioBlock<double>& output, int numChannels) noexcept
{
    const auto n = (int) output.getNumSamples();
    const auto& filter = stage.down;
    const auto span = filter.historyLength;
    const auto delay = stage.oddDelay;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& history = stage.downHistory[(size_t) ch];
        auto& odd = stage.oddHistory[(size_t) ch];
        auto* h = history.data();
        auto* o = odd.data();
        const auto* x = stage.output.getReadPointer (ch);
        auto* y = output.getChannelPointer ((size_t) ch);

        for (int i = 0; i < n; ++i)
        {
            // Only every second filtered sample is kept, so even samples meet only even taps and
            // odd samples only the centre tap. Splitting them here gives sumPairs a contiguous
            // history.
            h[span - 1 + i] = x[2 * i];
            o[delay + i] = x[2 * i + 1];
        }

        sumPairs (h, span, filter.pairTaps.data(), (int) filter.pairTaps.size(), y, n);

        // The centre product is added last, after the whole pair sum. Floating-point addition
        // depends on order, so folding it in earlier could change the last bits.
        for (int i = 0; i < n; ++i)
            y[i] += o[i] * filter.centreTap;

        shiftHistory (history, span - 1, n);
        // The odd samples keep delay values rather than span - 1, since only the centre tap reads
        // them.
        shiftHistory (odd, delay, n);
    }
}

// Filters in series in one pass: SmoothedIIRFilter::processSeries over the filters, and
// FilterSection::processInSeries over the sections. Each filter takes its samples in order with its own
// arithmetic; the pass only lets the recursions overlap.
#include "engine/FilterSection.h"

#include "engine/FilterLanes.h"
#include "engine/VectorClones.h"

using namespace filterLanes;

namespace
{

    // Count second-order recursions in a chain, each fed by the one before within the same sample.
    template <size_t Count, typename Lane, typename Io>
    void runSeries (const std::array<Coefficients<2, Lane>, Count>& c, std::array<std::array<Lane, 2>, Count>& state,
                    const Io& io, int numSamples) noexcept
    {
        auto s = state;

        for (int i = 0; i < numSamples; ++i)
        {
            io.store (i, seriesStep (c, s, io.load (i)));
        }

        state = s;
    }

    // The same chain where some filters glide: per sample each gliding filter's coefficients take their
    // glide step (runGliding's, with the snap test where maySnap says a step can snap) before its
    // recursion step. A filter that does not glide keeps the values it has, its targets.
    template <size_t Count, typename Lane, typename Io>
    void runSeriesGliding (std::array<Glide<2, Lane>, Count>& glides, const std::array<bool, Count>& gliding,
                           const std::array<bool, Count>& maySnap, std::array<std::array<Lane, 2>, Count>& state,
                           const Io& io, int begin, int end) noexcept
    {
        auto g = glides;
        auto s = state;

        for (int i = begin; i < end; ++i)
        {
            auto x = io.load (i);

            for (size_t n = 0; n < Count; ++n)
            {
                auto& v = g[n].value;
                const auto& t = g[n].target;

                if (gliding[n])
                {
                    for (size_t j = 0; j < numUsed<2>; ++j)
                    {
                        v[j] = v[j] + (t[j] - v[j]) * g[n].factor[j];

                        if (maySnap[n])
                            v[j] = snapped (v[j], t[j], t[j] - v[j], g[n].limit[j]);
                    }
                }

                const auto y = v[0] * x + s[n][0];
                s[n][0] = v[1] * x - v[3] * y + s[n][1];
                s[n][1] = v[2] * x - v[4] * y;
                x = y;
            }

            io.store (i, x);
        }

        glides = g;
        state = s;
    }

    template <size_t Count, typename Lane, typename Io>
    void runSeriesGlide (std::array<Glide<2, Lane>, Count>& glides, const std::array<bool, Count>& gliding,
                         std::array<std::array<Lane, 2>, Count>& state, const Io& io, int numSamples) noexcept
    {
        // Short stretches, as in runGlide.
        constexpr int stretch = 256;

        for (int start = 0; start < numSamples; start += stretch)
        {
            const int end = std::min (numSamples, start + stretch);
            std::array<bool, Count> maySnap {};

            for (size_t n = 0; n < Count; ++n)
                maySnap[n] = gliding[n] && ! cannotSnapWithin (glides[n], end - start);

            runSeriesGliding<Count> (glides, gliding, maySnap, state, io, start, end);
        }
    }

    // One filter's glide as processOrder and processPairOrder set it up: a settled filter glides from
    // its targets, where every step returns them unchanged.
    void loadGlide (Glide<2, double>& glide, const double* targets, const MSmoother* smoothers, bool settled) noexcept
    {
        for (size_t j = 0; j < numUsed<2>; ++j)
        {
            const auto& m = smoothers[smootherSlot (j, 2)];
            glide.value[j] = settled ? targets[j] : m.getValue();
            glide.target[j] = targets[j];
            glide.factor[j] = m.getFactor();
            glide.limit[j] = m.getSnapDistance();
        }
    }
}

#if defined (__GNUC__)
namespace
{
    //==============================================================================
    // A series of second-order filters over a pair of channels, gliding or not, software-pipelined as the
    // summed chain is: at tick i filter n takes sample i - lag n, from what filter n - 1 gave lag ticks
    // before, and where every filter takes a sample the filters go two to a Quad. Each filter takes its
    // samples in order with runSeriesGliding's arithmetic, so the results are exactly those of sample
    // after sample. Where the series glides every filter takes glide steps: one that does not glide sits
    // on its targets, where a step returns them unchanged (a -0 target comes back through the snap test,
    // which maySnap then includes).
    template <bool Glides, bool MaySnap>
    __attribute__ ((always_inline)) inline void glideAndStep (Glide<2, DoublePair>& g, std::array<DoublePair, 2>& s, DoublePair& xy) noexcept
    {
        auto& v = g.value;

        if constexpr (Glides)
            for (size_t j = 0; j < numUsed<2>; ++j)
            {
                v[j] = v[j] + (g.target[j] - v[j]) * g.factor[j];

                if constexpr (MaySnap)
                    v[j] = snapped (v[j], g.target[j], g.target[j] - v[j], g.limit[j]);
            }

        const auto x = xy;
        const auto y = v[0] * x + s[0];
        s[0] = v[1] * x - v[3] * y + s[1];
        s[1] = v[2] * x - v[4] * y;
        xy = y;
    }

    struct QuadSeriesFilter
    {
        std::array<Quad, numUsed<2>> value, target, factor, limit;
        std::array<Quad, 2> s;
    };

    template <bool Glides, bool MaySnap>
    __attribute__ ((always_inline)) inline void glideAndStep (QuadSeriesFilter& g, Quad& xy) noexcept
    {
        auto& v = g.value;

        if constexpr (Glides)
            for (size_t j = 0; j < numUsed<2>; ++j)
            {
                v[j] = v[j] + (g.target[j] - v[j]) * g.factor[j];

                if constexpr (MaySnap)
                {
                    // snapped(), per element.
                    const auto distance = g.target[j] - v[j];
                    const auto magnitude = (Quad) ((QuadBits) distance & INT64_MAX);
                    const auto within = (QuadBits) (magnitude < g.limit[j]);
                    v[j] = (Quad) ((within & (QuadBits) g.target[j]) | (~within & (QuadBits) v[j]));
                }
            }

        const auto x = xy;
        const auto y = v[0] * x + g.s[0];
        g.s[0] = v[1] * x - v[3] * y + g.s[1];
        g.s[1] = v[2] * x - v[4] * y;
        xy = y;
    }

    template <size_t Count, bool Glides, bool MaySnap>
    __attribute__ ((always_inline)) inline void runStereoSeries (Glide<2, DoublePair>* glides, std::array<DoublePair, 2>* state,
                                                                 double* samples0, double* samples1, int numSamples) noexcept
    {
        constexpr int last = static_cast<int> (Count - 1);
        constexpr int lag = 3;
        constexpr size_t numQuads = Count / 2;
        constexpr bool odd = Count % 2 != 0;

        std::array<Glide<2, DoublePair>, Count> g;
        std::array<std::array<DoublePair, 2>, Count> s;
        std::copy (glides, glides + Count, g.begin());
        std::copy (state, state + Count, s.begin());

        // pipes[t % lag]: what each filter gave at tick t, read again at tick t + lag.
        std::array<std::array<DoublePair, Count>, lag> pipes {};

        const auto edgeTick = [&] (int i)
        {
            pipelineEdgeTick (pipes, i, numSamples, samples0, samples1, [&] (int k, int, DoublePair xy) __attribute__ ((always_inline))
            {
                const auto f = static_cast<size_t> (k);
                glideAndStep<Glides, MaySnap> (g[f], s[f], xy);
                return xy;
            });
        };

        int i = 0;

        for (; i < lag * last; ++i)
            edgeTick (i);

        if (i + lag <= numSamples)
        {
            std::array<QuadSeriesFilter, numQuads> quads;

            for (size_t q = 0; q < numQuads; ++q)
            {
                const auto& lo = g[2 * q];
                const auto& hi = g[2 * q + 1];

                for (size_t j = 0; j < numUsed<2>; ++j)
                {
                    join (quads[q].value[j], lo.value[j], hi.value[j]);
                    join (quads[q].target[j], lo.target[j], hi.target[j]);
                    join (quads[q].factor[j], lo.factor[j], hi.factor[j]);
                    join (quads[q].limit[j], lo.limit[j], hi.limit[j]);
                }

                for (size_t k = 0; k < 2; ++k)
                    join (quads[q].s[k], s[2 * q][k], s[2 * q + 1][k]);
            }

            // Each tick's outputs in the Quads they come out of; the odd filter's on its own.
            struct SeriesOutputs { std::array<Quad, numQuads> quads; DoublePair odd; };
            std::array<SeriesOutputs, lag> p {};

            for (size_t r = 0; r < lag; ++r)
            {
                for (size_t q = 0; q < numQuads; ++q)
                    join (p[r].quads[q], pipes[r][2 * q], pipes[r][2 * q + 1]);

                if constexpr (odd)
                    p[r].odd = pipes[r][Count - 1];
            }

            const auto tick = [&] (int t, SeriesOutputs& o) __attribute__ ((always_inline))
            {
                std::array<Quad, numQuads> x;

                for (size_t q = 0; q < numQuads; ++q)
                {
                    if (q == 0)
                        join (x[q], DoublePair::of (samples0[t], samples1[t]), lowHalf (o.quads[0]));
                    else
                        x[q] = __builtin_shufflevector (o.quads[q - 1], o.quads[q], 2, 3, 4, 5);
                }

                DoublePair oddInput {};

                if constexpr (odd)
                {
                    if constexpr (numQuads == 0)
                        oddInput = DoublePair::of (samples0[t], samples1[t]);
                    else
                        oddInput = highHalf (o.quads[numQuads - 1]);
                }

                for (size_t q = 0; q < numQuads; ++q)
                {
                    glideAndStep<Glides, MaySnap> (quads[q], x[q]);
                    o.quads[q] = x[q];
                }

                DoublePair out;

                if constexpr (odd)
                {
                    glideAndStep<Glides, MaySnap> (g[Count - 1], s[Count - 1], oddInput);
                    o.odd = oddInput;
                    out = oddInput;
                }
                else
                {
                    out = highHalf (o.quads[numQuads - 1]);
                }

                samples0[t - lag * last] = out.first();
                samples1[t - lag * last] = out.second();
            };

            // i is a multiple of lag here, so tick i + r keeps its outputs in p[r].
            for (; i + lag <= numSamples; i += lag)
                for (int r = 0; r < lag; ++r)
                    tick (i + r, p[static_cast<size_t> (r)]);

            for (size_t r = 0; r < lag; ++r)
            {
                for (size_t q = 0; q < numQuads; ++q)
                {
                    pipes[r][2 * q] = lowHalf (p[r].quads[q]);
                    pipes[r][2 * q + 1] = highHalf (p[r].quads[q]);
                }

                if constexpr (odd)
                    pipes[r][Count - 1] = p[r].odd;
            }

            for (size_t q = 0; q < numQuads; ++q)
            {
                for (size_t j = 0; j < numUsed<2>; ++j)
                {
                    g[2 * q].value[j] = lowHalf (quads[q].value[j]);
                    g[2 * q + 1].value[j] = highHalf (quads[q].value[j]);
                }

                for (size_t k = 0; k < 2; ++k)
                {
                    s[2 * q][k] = lowHalf (quads[q].s[k]);
                    s[2 * q + 1][k] = highHalf (quads[q].s[k]);
                }
            }
        }

        for (; i < numSamples + lag * last; ++i)
            edgeTick (i);

        std::copy (g.begin(), g.end(), glides);
        std::copy (s.begin(), s.end(), state);
    }

    template <size_t Count>
    __attribute__ ((always_inline)) inline void runStereoSeriesOf (bool glides, bool maySnap, Glide<2, DoublePair>* g,
                                                                   std::array<DoublePair, 2>* s, double* samples0, double* samples1,
                                                                   int numSamples) noexcept
    {
        if (! glides)
            runStereoSeries<Count, false, false> (g, s, samples0, samples1, numSamples);
        else if (maySnap)
            runStereoSeries<Count, true, true> (g, s, samples0, samples1, numSamples);
        else
            runStereoSeries<Count, true, false> (g, s, samples0, samples1, numSamples);
    }

    W37_VECTOR_CLONES void runStereoSeries (size_t count, bool glides, bool maySnap, Glide<2, DoublePair>* g, std::array<DoublePair, 2>* s,
                                            double* samples0, double* samples1, int numSamples) noexcept
    {
        switch (count)
        {
            case 2:  runStereoSeriesOf<2> (glides, maySnap, g, s, samples0, samples1, numSamples); break;
            case 3:  runStereoSeriesOf<3> (glides, maySnap, g, s, samples0, samples1, numSamples); break;
            case 4:  runStereoSeriesOf<4> (glides, maySnap, g, s, samples0, samples1, numSamples); break;
            default: break;
        }
    }
}
#endif

bool SmoothedIIRFilter::processSeries (SmoothedIIRFilter* const* channel0Filters, SmoothedIIRFilter* const* channel1Filters,
                                       size_t count, double* samples0, double* samples1, int numSamples) noexcept
{
    const bool pair = samples1 != nullptr;

    if (count < 2 || count > maxSeries || numSamples <= 0 || (pair && sharesMemory (samples0, samples1, numSamples)))
        return false;

    std::array<const SmoothedIIRFilter*, 2 * maxSeries> seen {};
    size_t numSeen = 0;

    for (size_t n = 0; n < count; ++n)
        for (auto* f : { channel0Filters[n], pair ? channel1Filters[n] : nullptr })
        {
            if (f == nullptr)
                continue;

            // A filter twice would need its own output within the same sample.
            if (f->getOrder() != 2 || std::find (seen.begin(), seen.begin() + numSeen, f) != seen.begin() + numSeen)
                return false;

            seen[numSeen++] = f;
        }

    // A filter that passes its block unchanged splits the chain: it runs on its own, where its check and
    // scan decide, and the filters around it run as shorter chains, each in its turn as before.
    std::array<bool, maxSeries> passing {};
    bool anyPassing = false;

    for (size_t n = 0; n < count; ++n)
    {
        passing[n] = channel0Filters[n]->restsOnIdentity() && (! pair || channel1Filters[n]->restsOnIdentity());
        anyPassing = anyPassing || passing[n];
    }

    if (anyPassing)
    {
        for (size_t n = 0; n < count;)
        {
            size_t end = n + 1;

            while (! passing[n] && end < count && ! passing[end])
                ++end;

            if (end - n >= 2)
                processSeries (channel0Filters + n, pair ? channel1Filters + n : nullptr, end - n, samples0, samples1, numSamples);
            else if (pair)
                processPair (*channel0Filters[n], *channel1Filters[n], samples0, samples1, numSamples);
            else
                channel0Filters[n]->process (samples0, samples0, numSamples);

            n = end;
        }

        return true;
    }

    switch (count)
    {
        case 2:  processSeriesOf<2> (channel0Filters, channel1Filters, samples0, samples1, numSamples); break;
        case 3:  processSeriesOf<3> (channel0Filters, channel1Filters, samples0, samples1, numSamples); break;
        case 4:  processSeriesOf<4> (channel0Filters, channel1Filters, samples0, samples1, numSamples); break;
        default: break;
    }

    return true;
}

template <size_t Count>
void SmoothedIIRFilter::processSeriesOf (SmoothedIIRFilter* const* channel0Filters, SmoothedIIRFilter* const* channel1Filters,
                                         double* samples0, double* samples1, int numSamples) noexcept
{
    const bool pair = samples1 != nullptr;
    std::array<bool, Count> gliding {};
    bool anyGliding = false;

    for (size_t n = 0; n < Count; ++n)
    {
        channel0Filters[n]->startBlock();

        if (pair)
            channel1Filters[n]->startBlock();

        gliding[n] = ! channel0Filters[n]->settled || (pair && ! channel1Filters[n]->settled);
        anyGliding = anyGliding || gliding[n];
    }

    if (! pair)
    {
        std::array<std::array<double, 2>, Count> s;

        for (size_t n = 0; n < Count; ++n)
            s[n] = { channel0Filters[n]->state[0], channel0Filters[n]->state[1] };

        if (! anyGliding)
        {
            std::array<Coefficients<2, double>, Count> c;

            for (size_t n = 0; n < Count; ++n)
                std::copy (channel0Filters[n]->targets.begin(), channel0Filters[n]->targets.begin() + numUsed<2>, c[n].begin());

            runSeries<Count> (c, s, MonoIo { samples0, samples0 }, numSamples);
        }
        else
        {
            std::array<Glide<2, double>, Count> glides;

            for (size_t n = 0; n < Count; ++n)
            {
                const auto& f = *channel0Filters[n];
                loadGlide (glides[n], f.targets.data(), f.smoothers.data(), f.settled);
            }

            runSeriesGlide<Count> (glides, gliding, s, MonoIo { samples0, samples0 }, numSamples);

            for (size_t n = 0; n < Count; ++n)
                if (! channel0Filters[n]->settled)
                    for (size_t j = 0; j < numUsed<2>; ++j)
                        channel0Filters[n]->smoothers[smootherSlot (j, 2)].setValue (glides[n].value[j]);
        }

        for (size_t n = 0; n < Count; ++n)
            std::copy (s[n].begin(), s[n].end(), channel0Filters[n]->state.begin());
    }
    else
    {
        std::array<std::array<DoublePair, 2>, Count> s;

        for (size_t n = 0; n < Count; ++n)
            for (size_t k = 0; k < 2; ++k)
                s[n][k] = DoublePair::of (channel0Filters[n]->state[k], channel1Filters[n]->state[k]);

        if (! anyGliding)
        {
           #if defined (__GNUC__)
            std::array<Glide<2, DoublePair>, Count> glides {};

            for (size_t n = 0; n < Count; ++n)
                for (size_t j = 0; j < numUsed<2>; ++j)
                    glides[n].value[j] = DoublePair::of (channel0Filters[n]->targets[j], channel1Filters[n]->targets[j]);

            runStereoSeries (Count, false, false, glides.data(), s.data(), samples0, samples1, numSamples);
           #else
            std::array<Coefficients<2, DoublePair>, Count> c;

            for (size_t n = 0; n < Count; ++n)
                for (size_t j = 0; j < numUsed<2>; ++j)
                    c[n][j] = DoublePair::of (channel0Filters[n]->targets[j], channel1Filters[n]->targets[j]);

            runSeries<Count> (c, s, PairIo { samples0, samples1 }, numSamples);
           #endif
        }
        else
        {
            std::array<Glide<2, DoublePair>, Count> glides;

            for (size_t n = 0; n < Count; ++n)
            {
                const auto& first = *channel0Filters[n];
                const auto& second = *channel1Filters[n];
                Glide<2, double> g0, g1;
                loadGlide (g0, first.targets.data(), first.smoothers.data(), first.settled);
                loadGlide (g1, second.targets.data(), second.smoothers.data(), second.settled);

                for (size_t j = 0; j < numUsed<2>; ++j)
                {
                    glides[n].value[j] = DoublePair::of (g0.value[j], g1.value[j]);
                    glides[n].target[j] = DoublePair::of (g0.target[j], g1.target[j]);
                    glides[n].factor[j] = DoublePair::of (g0.factor[j], g1.factor[j]);
                    glides[n].limit[j] = DoublePair::of (g0.limit[j], g1.limit[j]);
                }
            }

           #if defined (__GNUC__)
            bool maySnap = false;

            for (size_t n = 0; n < Count; ++n)
                maySnap = maySnap || ! cannotSnapWithin (glides[n], numSamples);

            runStereoSeries (Count, true, maySnap, glides.data(), s.data(), samples0, samples1, numSamples);
           #else
            runSeriesGlide<Count> (glides, gliding, s, PairIo { samples0, samples1 }, numSamples);
           #endif

            for (size_t n = 0; n < Count; ++n)
                for (size_t j = 0; j < numUsed<2>; ++j)
                {
                    const auto slot = smootherSlot (j, 2);

                    if (! channel0Filters[n]->settled)
                        channel0Filters[n]->smoothers[slot].setValue (glides[n].value[j].first());

                    if (! channel1Filters[n]->settled)
                        channel1Filters[n]->smoothers[slot].setValue (glides[n].value[j].second());
                }
        }

        for (size_t n = 0; n < Count; ++n)
            for (size_t k = 0; k < 2; ++k)
            {
                channel0Filters[n]->state[k] = s[n][k].first();
                channel1Filters[n]->state[k] = s[n][k].second();
            }
    }

    for (size_t n = 0; n < Count; ++n)
    {
        channel0Filters[n]->finishBlock();

        if (pair)
            channel1Filters[n]->finishBlock();
    }
}

void FilterSection::processInSeries (std::initializer_list<FilterSection*> sections, double* channel0, double* channel1,
                                     int numSamples) noexcept
{
    std::array<FilterSection*, SmoothedIIRFilter::maxSeries> active {};
    size_t count = 0;
    bool fits = true;

    for (auto* section : sections)
    {
        if (section->bypassed.load (std::memory_order_relaxed))
            continue;

        section->applyPendingCoefficients();

        if (count < active.size())
            active[count++] = section;
        else
            fits = false;
    }

    if (channel0 == nullptr)
        return;

    if (fits)
    {
        std::array<SmoothedIIRFilter*, SmoothedIIRFilter::maxSeries> first {}, second {};

        for (size_t n = 0; n < count; ++n)
        {
            first[n] = &active[n]->filters[0];
            second[n] = &active[n]->filters[1];
        }

        if (SmoothedIIRFilter::processSeries (first.data(), second.data(), count, channel0, channel1, numSamples))
            return;
    }

    // One after the other, as separate process() calls take them.
    for (auto* section : sections)
        if (! section->bypassed.load (std::memory_order_relaxed))
            section->processChannels (channel0, channel1, numSamples);
}

void FilterSection::processInSeries (std::initializer_list<FilterSection*> sections, juce::AudioBuffer<double>& buffer) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    processInSeries (sections, numChannels > 0 ? buffer.getWritePointer (0) : nullptr,
                     numChannels > 1 ? buffer.getWritePointer (1) : nullptr, buffer.getNumSamples());
}

void FilterSection::processInSeries (std::initializer_list<FilterSection*> sections, const juce::dsp::AudioBlock<double>& block) noexcept
{
    if (block.getNumSamples() == 0)
        return;

    const auto numChannels = block.getNumChannels();
    processInSeries (sections, numChannels > 0 ? block.getChannelPointer (0) : nullptr,
                     numChannels > 1 ? block.getChannelPointer (1) : nullptr, static_cast<int> (block.getNumSamples()));
}

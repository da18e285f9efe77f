#include "engine/SideChainKeyFilters.h"

#include "engine/FilterLanes.h"
#include "engine/FilterSection.h"
#include "engine/VectorClones.h"

using namespace filterLanes;

namespace
{
    // One settled second-order filter of a summed chain: its targets and state in lanes.
    template <typename Lane>
    struct ChainStage
    {
        Coefficients<2, Lane> c;
        std::array<Lane, 2> s;

        // filterStep's arithmetic for one sample.
        Lane step (Lane x) noexcept
        {
            const auto y = c[0] * x + s[0];
            s[0] = c[1] * x - c[3] * y + s[1];
            s[1] = c[2] * x - c[4] * y;
            return y;
        }
    };

    // stages: the pre filter when Pre, then a, b and the Count series filters.
    template <bool Pre, size_t Count, typename Lane, typename Io>
    void runSummedChain (std::array<ChainStage<Lane>, 3 + SmoothedIIRFilter::maxSeries>& stages, const Io& io, int numSamples) noexcept
    {
        constexpr size_t first = Pre ? 1 : 0;
        std::array<ChainStage<Lane>, first + 2 + Count> st;
        std::copy (stages.begin(), stages.begin() + st.size(), st.begin());

        for (int i = 0; i < numSamples; ++i)
        {
            auto x = io.load (i);

            if constexpr (Pre)
                x = st[0].step (x);

            const auto a = st[first].step (x);
            const auto b = st[first + 1].step (x);
            auto y = (x + a) + b;

            for (size_t n = 0; n < Count; ++n)
                y = st[first + 2 + n].step (y);

            io.store (i, y);
        }

        std::copy (st.begin(), st.end(), stages.begin());
    }

    template <bool Pre, typename Lane, typename Io>
    void runSummedChainOf (size_t count, std::array<ChainStage<Lane>, 3 + SmoothedIIRFilter::maxSeries>& stages,
                           const Io& io, int numSamples) noexcept
    {
        switch (count)
        {
            case 0:  runSummedChain<Pre, 0> (stages, io, numSamples); break;
            case 1:  runSummedChain<Pre, 1> (stages, io, numSamples); break;
            case 2:  runSummedChain<Pre, 2> (stages, io, numSamples); break;
            case 3:  runSummedChain<Pre, 3> (stages, io, numSamples); break;
            case 4:  runSummedChain<Pre, 4> (stages, io, numSamples); break;
            default: break;
        }
    }
}

#if defined (__GNUC__)
namespace
{
    struct QuadStage
    {
        std::array<Quad, numUsed<2>> c;
        std::array<Quad, 2> s;

        // In place, x to y: a Quad is never passed by value, whose ABI differs between the two builds.
        void step (Quad& xy) noexcept
        {
            const auto x = xy;
            const auto y = c[0] * x + s[0];
            s[0] = c[1] * x - c[3] * y + s[1];
            s[1] = c[2] * x - c[4] * y;
            xy = y;
        }
    };

    // runSummedChain for a pair of channels with both band filters in one Quad.
    //
    // Software-pipelined: at tick i the stage at level k (the pre filter, the two bands, then each series
    // filter, one level each) takes sample i - lag k, from what level k - 1 gave lag ticks before, so that
    // within a tick the stages do not wait on each other and a sample's whole path through the chain never
    // has to fit in the processor's reordering window. Each filter still takes its samples in order, so the
    // results are exactly those of sample after sample. Where every level takes a sample in a tick, the
    // one-pair stages go two to a Quad as well. A Quad's lanes wait on each other, so with one tick between
    // levels they would close loops that take longer per tick than a recursion does; three ticks apart
    // they do not (measured: one tick gains nothing from the Quads, two most of it, three all of it).
    //
    // With a tail (TailKind not noTail), the chain's output goes on through the tail's link blend where
    // TailKind has linkedTail, to the tap, and from there where it has filteredTail, as one more level,
    // through the tail's last filter; else it is the output as well.
    enum TailKind { noTail = 0, tappedTail = 1, linkedTail = 2, filteredTail = 4 };

    struct PairTail
    {
        ChainStage<DoublePair> last;
        DoublePair linkAmount;
        double* tap0;
        double* tap1;
    };

    // The stereo link's blend, on values offset by 1: each lane against the mean of both, the sums taken
    // as l + r in either lane (addition is commutative, so the lanes give the bits of the scalar form).
    __attribute__ ((always_inline)) inline DoublePair linkBlend (DoublePair y, DoublePair amount) noexcept
    {
        const auto one = DoublePair::both (1.0);
        const auto v = y + one;
        const DoublePair swapped { __builtin_shufflevector (v.v, v.v, 1, 0) };
        const auto m = (v + swapped) / DoublePair::both (2.0);
        return (v + (m - v) * amount) - one;
    }


    template <bool Pre, size_t Count, int TailKind = noTail>
    __attribute__ ((always_inline)) inline void runStereoSummedChain (ChainStage<DoublePair>* stages, double* samples0, double* samples1,
                                                                      int numSamples, PairTail* tail = nullptr) noexcept
    {
        constexpr bool hasTail = TailKind != noTail;
        constexpr bool tailFilters = (TailKind & filteredTail) != 0;
        static_assert (! hasTail || Count == 3, "the tail is only pipelined into chains of three series filters");
        constexpr size_t first = Pre ? 1 : 0;
        constexpr size_t numLevels = first + 1 + Count + (tailFilters ? 1 : 0);
        constexpr int last = static_cast<int> (numLevels - 1);
        constexpr int chainLast = static_cast<int> (first + Count);
        constexpr int lag = 3;
        using Pipe = std::array<DoublePair, numLevels>;

        ChainStage<DoublePair> tailStage {};
        DoublePair linkAmount {};

        if constexpr (hasTail)
        {
            tailStage = tail->last;
            linkAmount = tail->linkAmount;
        }

        const auto toTap = [&] (int n, DoublePair y) __attribute__ ((always_inline))
        {
            if constexpr ((TailKind & linkedTail) != 0)
                y = linkBlend (y, linkAmount);

            tail->tap0[n] = y.first();
            tail->tap1[n] = y.second();
            return y;
        };

        auto pre = stages[0];
        QuadStage bands;

        for (size_t j = 0; j < numUsed<2>; ++j)
            join (bands.c[j], stages[first].c[j], stages[first + 1].c[j]);

        for (size_t k = 0; k < 2; ++k)
            join (bands.s[k], stages[first].s[k], stages[first + 1].s[k]);

        std::array<ChainStage<DoublePair>, Count> series;
        std::copy (stages + first + 2, stages + first + 2 + Count, series.begin());

        // pipes[t % lag]: what each level gave at tick t, read again at tick t + lag.
        std::array<Pipe, lag> pipes {};

        const auto bandsStep = [&] (DoublePair x) __attribute__ ((always_inline))
        {
            Quad ab;
            join (ab, x, x);
            bands.step (ab);
            return (x + lowHalf (ab)) + highHalf (ab);
        };

        // One tick, each level checked for a sample in range.
        const auto edgeTick = [&] (int i)
        {
            pipelineEdgeTick (pipes, i, numSamples, samples0, samples1, [&] (int k, int n, DoublePair x) __attribute__ ((always_inline))
            {
                DoublePair y;

                if (Pre && k == 0)
                    y = pre.step (x);
                else if (k == static_cast<int> (first))
                    y = bandsStep (x);
                else if (tailFilters && k == last)
                    y = tailStage.step (x);
                else
                    y = series[static_cast<size_t> (k - static_cast<int> (first) - 1)].step (x);

                if constexpr (hasTail)
                    if (k == chainLast)
                        y = toTap (n, y);

                return y;
            });
        };

        int i = 0;

        for (; i < lag * last; ++i)
            edgeTick (i);

        if constexpr (Pre && Count == 3)
        {
            if (i + lag <= numSamples)
            {
                // The defaults' chain: the pre filter and the first shelf in one Quad, the other two shelves in
                // another, each tick's outputs kept in the Quads they come out of.
                QuadStage preAndFirst, secondAndThird;

                for (size_t j = 0; j < numUsed<2>; ++j)
                {
                    join (preAndFirst.c[j], pre.c[j], series[0].c[j]);
                    join (secondAndThird.c[j], series[1].c[j], series[2].c[j]);
                }

                for (size_t k = 0; k < 2; ++k)
                {
                    join (preAndFirst.s[k], pre.s[k], series[0].s[k]);
                    join (secondAndThird.s[k], series[1].s[k], series[2].s[k]);
                }

                // linked: the chain's output as the tail took it, for the tail's filter lag ticks later.
                struct ChainOutputs { Quad preAndFirst, secondAndThird; DoublePair sum, linked; };
                std::array<ChainOutputs, lag> p;

                for (size_t r = 0; r < lag; ++r)
                {
                    join (p[r].preAndFirst, pipes[r][0], pipes[r][2]);
                    join (p[r].secondAndThird, pipes[r][3], pipes[r][4]);
                    p[r].sum = pipes[r][1];
                    p[r].linked = pipes[r][4];
                }

                const auto tick = [&] (int t, ChainOutputs& o) __attribute__ ((always_inline))
                {
                    const auto bandsInput = lowHalf (o.preAndFirst);
                    Quad x;
                    join (x, DoublePair::of (samples0[t], samples1[t]), o.sum);
                    Quad y = __builtin_shufflevector (o.preAndFirst, o.secondAndThird, 2, 3, 4, 5);
                    preAndFirst.step (x);
                    secondAndThird.step (y);
                    o.sum = bandsStep (bandsInput);
                    o.preAndFirst = x;
                    o.secondAndThird = y;

                    if constexpr (tailFilters)
                    {
                        const auto out = tailStage.step (o.linked);
                        samples0[t - lag * last] = out.first();
                        samples1[t - lag * last] = out.second();
                        o.linked = toTap (t - lag * chainLast, highHalf (y));
                    }
                    else
                    {
                        auto out = highHalf (y);

                        if constexpr (hasTail)
                            out = toTap (t - lag * last, out);

                        samples0[t - lag * last] = out.first();
                        samples1[t - lag * last] = out.second();
                    }
                };

                // i is a multiple of lag here, so tick i + r keeps its outputs in p[r].
                for (; i + lag <= numSamples; i += lag)
                    for (int r = 0; r < lag; ++r)
                        tick (i + r, p[static_cast<size_t> (r)]);

                for (size_t r = 0; r < lag; ++r)
                {
                    pipes[r][0] = lowHalf (p[r].preAndFirst);
                    pipes[r][1] = p[r].sum;
                    pipes[r][2] = highHalf (p[r].preAndFirst);
                    pipes[r][3] = lowHalf (p[r].secondAndThird);
                    pipes[r][4] = tailFilters ? p[r].linked : highHalf (p[r].secondAndThird);
                }

                for (size_t k = 0; k < 2; ++k)
                {
                    pre.s[k] = lowHalf (preAndFirst.s[k]);
                    series[0].s[k] = highHalf (preAndFirst.s[k]);
                    series[1].s[k] = lowHalf (secondAndThird.s[k]);
                    series[2].s[k] = highHalf (secondAndThird.s[k]);
                }
            }
        }
        else if (i + lag <= numSamples)
        {
            // The one-pair stages, the pre filter, the series filters and the tail's filter: single j sits at
            // level levelOf (j).
            constexpr size_t numSingles = first + Count + (tailFilters ? 1 : 0);
            constexpr size_t numQuads = numSingles / 2;
            constexpr bool oddSingle = numSingles % 2 != 0;
            constexpr auto levelOf = [] (size_t j) constexpr { return Pre && j == 0 ? size_t { 0 } : j + 1; };
            const auto single = [&] (size_t j) -> ChainStage<DoublePair>&
            {
                if (Pre && j == 0)
                    return pre;

                if (tailFilters && j == first + Count)
                    return tailStage;

                return series[j - first];
            };

            std::array<QuadStage, numQuads> quads;

            for (size_t q = 0; q < numQuads; ++q)
            {
                const auto& lo = single (2 * q);
                const auto& hi = single (2 * q + 1);

                for (size_t j = 0; j < numUsed<2>; ++j)
                    join (quads[q].c[j], lo.c[j], hi.c[j]);

                for (size_t k = 0; k < 2; ++k)
                    join (quads[q].s[k], lo.s[k], hi.s[k]);
            }

            ChainStage<DoublePair> odd {};

            if constexpr (oddSingle)
                odd = single (numSingles - 1);

            auto p = pipes;

            const auto tick = [&] (int t, Pipe& pipe) __attribute__ ((always_inline))
            {
                Pipe out;
                const auto input = DoublePair::of (samples0[t], samples1[t]);
                const auto at = [&] (size_t level) { return level == 0 ? input : pipe[level - 1]; };

                for (size_t q = 0; q < numQuads; ++q)
                {
                    Quad xy;
                    join (xy, at (levelOf (2 * q)), at (levelOf (2 * q + 1)));
                    quads[q].step (xy);
                    out[levelOf (2 * q)] = lowHalf (xy);
                    out[levelOf (2 * q + 1)] = highHalf (xy);
                }

                if constexpr (oddSingle)
                    out[levelOf (numSingles - 1)] = odd.step (at (levelOf (numSingles - 1)));

                out[first] = bandsStep (at (first));

                if constexpr (hasTail)
                    out[chainLast] = toTap (t - lag * chainLast, out[chainLast]);

                samples0[t - lag * last] = out[numLevels - 1].first();
                samples1[t - lag * last] = out[numLevels - 1].second();
                pipe = out;
            };

            // i is a multiple of lag here, so tick i + r keeps its outputs in p[r].
            for (; i + lag <= numSamples; i += lag)
                for (int r = 0; r < lag; ++r)
                    tick (i + r, p[static_cast<size_t> (r)]);

            pipes = p;

            for (size_t q = 0; q < numQuads; ++q)
                for (size_t k = 0; k < 2; ++k)
                {
                    single (2 * q).s[k] = lowHalf (quads[q].s[k]);
                    single (2 * q + 1).s[k] = highHalf (quads[q].s[k]);
                }

            if constexpr (oddSingle)
                single (numSingles - 1) = odd;
        }

        for (; i < numSamples + lag * last; ++i)
            edgeTick (i);

        if constexpr (Pre)
            stages[0] = pre;

        for (size_t k = 0; k < 2; ++k)
        {
            stages[first].s[k] = lowHalf (bands.s[k]);
            stages[first + 1].s[k] = highHalf (bands.s[k]);
        }

        std::copy (series.begin(), series.end(), stages + first + 2);

        if constexpr (tailFilters)
            tail->last = tailStage;
    }

    template <bool Pre>
    __attribute__ ((always_inline)) inline void runStereoSummedChainOf (size_t count, ChainStage<DoublePair>* stages,
                                                                        double* samples0, double* samples1, int numSamples) noexcept
    {
        switch (count)
        {
            case 0:  runStereoSummedChain<Pre, 0> (stages, samples0, samples1, numSamples); break;
            case 1:  runStereoSummedChain<Pre, 1> (stages, samples0, samples1, numSamples); break;
            case 2:  runStereoSummedChain<Pre, 2> (stages, samples0, samples1, numSamples); break;
            case 3:  runStereoSummedChain<Pre, 3> (stages, samples0, samples1, numSamples); break;
            case 4:  runStereoSummedChain<Pre, 4> (stages, samples0, samples1, numSamples); break;
            default: break;
        }
    }

    W37_VECTOR_CLONES void runStereoSummedChain (bool pre, size_t count, ChainStage<DoublePair>* stages,
                                                 double* samples0, double* samples1, int numSamples) noexcept
    {
        if (pre)
            runStereoSummedChainOf<true> (count, stages, samples0, samples1, numSamples);
        else
            runStereoSummedChainOf<false> (count, stages, samples0, samples1, numSamples);
    }

    template <bool Pre>
    __attribute__ ((always_inline)) inline void runStereoSummedChainWithTailOf (bool link, bool filters, ChainStage<DoublePair>* stages,
                                                                                PairTail& tail, double* samples0, double* samples1,
                                                                                int numSamples) noexcept
    {
        if (link && filters)
            runStereoSummedChain<Pre, 3, tappedTail | linkedTail | filteredTail> (stages, samples0, samples1, numSamples, &tail);
        else if (link)
            runStereoSummedChain<Pre, 3, tappedTail | linkedTail> (stages, samples0, samples1, numSamples, &tail);
        else if (filters)
            runStereoSummedChain<Pre, 3, tappedTail | filteredTail> (stages, samples0, samples1, numSamples, &tail);
        else
            runStereoSummedChain<Pre, 3, tappedTail> (stages, samples0, samples1, numSamples, &tail);
    }

    W37_VECTOR_CLONES void runStereoSummedChainWithTail (bool pre, bool link, bool filters, ChainStage<DoublePair>* stages, PairTail& tail,
                                                         double* samples0, double* samples1, int numSamples) noexcept
    {
        if (pre)
            runStereoSummedChainWithTailOf<true> (link, filters, stages, tail, samples0, samples1, numSamples);
        else
            runStereoSummedChainWithTailOf<false> (link, filters, stages, tail, samples0, samples1, numSamples);
    }
}
#endif

bool SideChainKeyFilters::process (const Chain& chain, double* samples0, double* samples1, int numSamples) noexcept
{
    const bool pair = samples1 != nullptr;
    const bool pre = chain.pre[0] != nullptr;

    if (numSamples <= 0 || samples0 == nullptr || chain.count > maxSeries || (pair && sharesMemory (samples0, samples1, numSamples)))
        return false;

    // Per channel, in the order the chain takes them.
    std::array<std::array<SmoothedIIRFilter*, 3 + maxSeries>, 2> filters {};
    size_t numStages = 0;

    auto add = [&] (const std::array<SmoothedIIRFilter*, 2>& f)
    {
        filters[0][numStages] = f[0];
        filters[1][numStages] = pair ? f[1] : nullptr;
        ++numStages;
    };

    if (pre)
        add (chain.pre);

    add (chain.a);
    add (chain.b);

    for (size_t n = 0; n < chain.count; ++n)
        add (chain.series[n]);

    std::array<const SmoothedIIRFilter*, 2 * (3 + maxSeries)> seen {};
    size_t numSeen = 0;

    for (size_t c = 0; c < (pair ? 2u : 1u); ++c)
        for (size_t n = 0; n < numStages; ++n)
        {
            const auto* f = filters[c][n];

            // A filter twice would need its own output within the same sample.
            if (f == nullptr || f->getOrder() != 2 || f->stateOrder != 2 || ! f->settled
                || std::find (seen.begin(), seen.begin() + numSeen, f) != seen.begin() + numSeen)
                return false;

            seen[numSeen++] = f;
        }

    if (! pair)
    {
        std::array<ChainStage<double>, 3 + maxSeries> stages;

        for (size_t n = 0; n < numStages; ++n)
        {
            const auto& f = *filters[0][n];
            std::copy (f.targets.begin(), f.targets.begin() + numUsed<2>, stages[n].c.begin());
            stages[n].s = { f.state[0], f.state[1] };
        }

        const MonoIo io { samples0, samples0 };

        if (pre)
            runSummedChainOf<true> (chain.count, stages, io, numSamples);
        else
            runSummedChainOf<false> (chain.count, stages, io, numSamples);

        for (size_t n = 0; n < numStages; ++n)
            std::copy (stages[n].s.begin(), stages[n].s.end(), filters[0][n]->state.begin());
    }
    else
    {
        std::array<ChainStage<DoublePair>, 3 + maxSeries> stages;

        for (size_t n = 0; n < numStages; ++n)
        {
            const auto& f0 = *filters[0][n];
            const auto& f1 = *filters[1][n];

            for (size_t j = 0; j < numUsed<2>; ++j)
                stages[n].c[j] = DoublePair::of (f0.targets[j], f1.targets[j]);

            for (size_t k = 0; k < 2; ++k)
                stages[n].s[k] = DoublePair::of (f0.state[k], f1.state[k]);
        }

       #if defined (__GNUC__)
        runStereoSummedChain (pre, chain.count, stages.data(), samples0, samples1, numSamples);
       #else
        const PairIo io { samples0, samples1 };

        if (pre)
            runSummedChainOf<true> (chain.count, stages, io, numSamples);
        else
            runSummedChainOf<false> (chain.count, stages, io, numSamples);
       #endif

        for (size_t n = 0; n < numStages; ++n)
            for (size_t k = 0; k < 2; ++k)
            {
                filters[0][n]->state[k] = stages[n].s[k].first();
                filters[1][n]->state[k] = stages[n].s[k].second();
            }
    }

    for (size_t c = 0; c < (pair ? 2u : 1u); ++c)
        for (size_t n = 0; n < numStages; ++n)
            filters[c][n]->finishBlock();

    return true;
}

bool SideChainKeyFilters::processWithTail (const Chain& chain, const Tail& tail,
                                           double* samples0, double* samples1, int numSamples) noexcept
{
#if defined (__GNUC__)
    if (numSamples <= 0 || samples0 == nullptr || samples1 == nullptr || tail.tap0 == nullptr || tail.tap1 == nullptr
        || chain.count != 3)
        return false;

    const std::array<const double*, 4> channels { samples0, samples1, tail.tap0, tail.tap1 };

    for (size_t m = 0; m < channels.size(); ++m)
        for (size_t n = m + 1; n < channels.size(); ++n)
            if (sharesMemory (channels[m], channels[n], numSamples))
                return false;

    // Per channel, in the order the pass takes them: the chain's stages, then last when given.
    constexpr size_t maxStages = 3 + 3 + 1;
    const bool pre = chain.pre[0] != nullptr;
    const bool filtersTail = tail.last[0] != nullptr;
    std::array<std::array<SmoothedIIRFilter*, maxStages>, 2> filters {};
    size_t numStages = 0;

    auto add = [&] (const std::array<SmoothedIIRFilter*, 2>& f)
    {
        filters[0][numStages] = f[0];
        filters[1][numStages] = f[1];
        ++numStages;
    };

    if (pre)
        add (chain.pre);

    add (chain.a);
    add (chain.b);

    for (size_t n = 0; n < chain.count; ++n)
        add (chain.series[n]);

    const size_t numChainStages = numStages;

    if (filtersTail)
        add (tail.last);

    std::array<const SmoothedIIRFilter*, 2 * maxStages> seen {};
    size_t numSeen = 0;

    for (size_t c = 0; c < 2; ++c)
        for (size_t n = 0; n < numStages; ++n)
        {
            const auto* f = filters[c][n];

            // A filter twice would need its own output within the same sample.
            if (f == nullptr || f->getOrder() != 2 || f->stateOrder != 2 || ! f->settled
                || std::find (seen.begin(), seen.begin() + numSeen, f) != seen.begin() + numSeen)
                return false;

            seen[numSeen++] = f;
        }

    std::array<ChainStage<DoublePair>, maxStages> stages {};

    for (size_t n = 0; n < numStages; ++n)
    {
        const auto& f0 = *filters[0][n];
        const auto& f1 = *filters[1][n];

        for (size_t j = 0; j < numUsed<2>; ++j)
            stages[n].c[j] = DoublePair::of (f0.targets[j], f1.targets[j]);

        for (size_t k = 0; k < 2; ++k)
            stages[n].s[k] = DoublePair::of (f0.state[k], f1.state[k]);
    }

    PairTail pairTail { stages[numChainStages], DoublePair::both (tail.linkAmount), tail.tap0, tail.tap1 };
    runStereoSummedChainWithTail (pre, tail.link, filtersTail, stages.data(), pairTail, samples0, samples1, numSamples);
    stages[numChainStages] = pairTail.last;

    for (size_t n = 0; n < numStages; ++n)
        for (size_t k = 0; k < 2; ++k)
        {
            filters[0][n]->state[k] = stages[n].s[k].first();
            filters[1][n]->state[k] = stages[n].s[k].second();
        }

    for (size_t c = 0; c < 2; ++c)
        for (size_t n = 0; n < numStages; ++n)
            filters[c][n]->finishBlock();

    return true;
#else
    juce::ignoreUnused (chain, tail, samples0, samples1, numSamples);
    return false;
#endif
}

namespace
{
    // The chain of pre (if not bypassed), the band pair a and b, and the sections after them that are not bypassed.
    SideChainKeyFilters::Chain chainOf (FilterSection* pre, FilterSection& a, FilterSection& b,
                                        std::initializer_list<FilterSection*> after) noexcept
    {
        SideChainKeyFilters::Chain chain;

        if (pre != nullptr && ! pre->bypassed.load (std::memory_order_relaxed))
            chain.pre = FilterSection::filtersInUse (*pre);

        chain.a = FilterSection::filtersInUse (a);
        chain.b = FilterSection::filtersInUse (b);

        for (auto* section : after)
            if (! section->bypassed.load (std::memory_order_relaxed))
                chain.series[chain.count++] = FilterSection::filtersInUse (*section);

        return chain;
    }
}

bool FilterSection::processSummed (FilterSection* pre, FilterSection& a, FilterSection& b,
                                   std::initializer_list<FilterSection*> after, juce::AudioBuffer<double>& buffer) noexcept
{
    const auto numChannels = buffer.getNumChannels();

    if (numChannels < 1 || numChannels > 2 || after.size() > SmoothedIIRFilter::maxSeries
        || a.bypassed.load (std::memory_order_relaxed) || b.bypassed.load (std::memory_order_relaxed))
        return false;

    const auto chain = chainOf (pre, a, b, after);

    return SideChainKeyFilters::process (chain, buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr,
                                         buffer.getNumSamples());
}

bool FilterSection::processSummedWithTail (FilterSection* pre, FilterSection& a, FilterSection& b,
                                           std::initializer_list<FilterSection*> after, FilterSection* last,
                                           const double* linkAmount, juce::AudioBuffer<double>& buffer,
                                           juce::AudioBuffer<double>& tap) noexcept
{
    if (buffer.getNumChannels() != 2 || tap.getNumChannels() < 2 || tap.getNumSamples() < buffer.getNumSamples()
        || after.size() > SmoothedIIRFilter::maxSeries || a.bypassed.load (std::memory_order_relaxed) || b.bypassed.load (std::memory_order_relaxed)
        || (last != nullptr && last->bypassed.load (std::memory_order_relaxed)))
        return false;

    const auto chain = chainOf (pre, a, b, after);

    SideChainKeyFilters::Tail tail;
    if (last != nullptr)
        tail.last = filtersInUse (*last);

    tail.link = linkAmount != nullptr;
    tail.linkAmount = linkAmount != nullptr ? *linkAmount : 0.0;
    tail.tap0 = tap.getWritePointer (0);
    tail.tap1 = tap.getWritePointer (1);

    return SideChainKeyFilters::processWithTail (chain, tail, buffer.getWritePointer (0), buffer.getWritePointer (1),
                                                 buffer.getNumSamples());
}

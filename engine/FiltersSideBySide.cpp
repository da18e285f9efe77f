#include "engine/FiltersSideBySide.h"

#include "engine/FilterLanes.h"
#include "engine/FilterSection.h"

using namespace filterLanes;

bool FiltersSideBySide::process (SmoothedIIRFilter* const* aFilters, double* a0, double* a1,
                                SmoothedIIRFilter* const* bFilters, double* b0, double* b1, int numSamples) noexcept
{
    const bool pair = a1 != nullptr;

    if (numSamples <= 0 || a0 == nullptr || b0 == nullptr || pair != (b1 != nullptr))
        return false;

    const std::array<double*, 4> channels { a0, b0, a1, b1 };
    const std::array<SmoothedIIRFilter*, 4> filters { aFilters[0], bFilters[0], pair ? aFilters[1] : nullptr, pair ? bFilters[1] : nullptr };
    const size_t used = pair ? 4 : 2;

    for (size_t n = 0; n < used; ++n)
    {
        // A filter on an identity is left to its own shortcut.
        if (filters[n]->getOrder() != 2 || filters[n]->stateOrder != 2 || ! filters[n]->settled || filters[n]->restsOnIdentity())
            return false;

        for (size_t m = 0; m < n; ++m)
            if (filters[m] == filters[n] || sharesMemory (channels[m], channels[n], numSamples))
                return false;
    }

    if (! pair)
    {
        Coefficients<2, double> c, d;
        std::copy (filters[0]->targets.begin(), filters[0]->targets.begin() + numUsed<2>, c.begin());
        std::copy (filters[1]->targets.begin(), filters[1]->targets.begin() + numUsed<2>, d.begin());
        std::array<double, 2> s { filters[0]->state[0], filters[0]->state[1] }, t { filters[1]->state[0], filters[1]->state[1] };
        const MonoIo ioA { a0, a0 }, ioB { b0, b0 };

        for (int i = 0; i < numSamples; ++i)
        {
            filterStep<2> (c, s, ioA, i);
            filterStep<2> (d, t, ioB, i);
        }

        std::copy (s.begin(), s.end(), filters[0]->state.begin());
        std::copy (t.begin(), t.end(), filters[1]->state.begin());
    }
    else
    {
        Coefficients<2, DoublePair> c, d;

        for (size_t j = 0; j < numUsed<2>; ++j)
        {
            c[j] = DoublePair::of (filters[0]->targets[j], filters[2]->targets[j]);
            d[j] = DoublePair::of (filters[1]->targets[j], filters[3]->targets[j]);
        }

        std::array<DoublePair, 2> s, t;

        for (size_t k = 0; k < 2; ++k)
        {
            s[k] = DoublePair::of (filters[0]->state[k], filters[2]->state[k]);
            t[k] = DoublePair::of (filters[1]->state[k], filters[3]->state[k]);
        }

        const PairIo ioA { a0, a1 }, ioB { b0, b1 };

        for (int i = 0; i < numSamples; ++i)
        {
            filterStep<2> (c, s, ioA, i);
            filterStep<2> (d, t, ioB, i);
        }

        for (size_t k = 0; k < 2; ++k)
        {
            filters[0]->state[k] = s[k].first();
            filters[2]->state[k] = s[k].second();
            filters[1]->state[k] = t[k].first();
            filters[3]->state[k] = t[k].second();
        }
    }

    for (size_t n = 0; n < used; ++n)
        filters[n]->finishBlock();

    return true;
}

void FilterSection::processSideBySide (FilterSection& a, const juce::dsp::AudioBlock<double>& blockA,
                                       FilterSection& b, const juce::dsp::AudioBlock<double>& blockB) noexcept
{
    const auto numChannels = blockA.getNumChannels();

    if (&a != &b && ! a.bypassed.load (std::memory_order_relaxed) && ! b.bypassed.load (std::memory_order_relaxed)
        && blockA.getNumSamples() > 0 && blockA.getNumSamples() == blockB.getNumSamples()
        && (numChannels == 1 || numChannels == 2) && blockB.getNumChannels() == numChannels)
    {
        a.applyPendingCoefficients();
        b.applyPendingCoefficients();

        std::array<SmoothedIIRFilter*, 2> aFilters { &a.filters[0], &a.filters[1] }, bFilters { &b.filters[0], &b.filters[1] };
        const bool pair = numChannels == 2;

        if (FiltersSideBySide::process (aFilters.data(), blockA.getChannelPointer (0), pair ? blockA.getChannelPointer (1) : nullptr,
                                        bFilters.data(), blockB.getChannelPointer (0), pair ? blockB.getChannelPointer (1) : nullptr,
                                        static_cast<int> (blockA.getNumSamples())))
            return;
    }

    a.process (blockA);
    b.process (blockB);
}

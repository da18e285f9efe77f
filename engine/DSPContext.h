#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace stk
{
    // Something that wants to hear when its context's sample rate changes.
    class DSPClient
    {
    public:
        DSPClient() = default;
        DSPClient (const DSPClient&) = default;
        DSPClient& operator= (const DSPClient&) = default;
        virtual ~DSPClient() = default;
        virtual void sampleRateChanged (double /*newRate*/, double /*oldRate*/) {}
    };

    // The sample-rate context one processor shares with all of its shapers.
    class DSPContext
    {
    public:
        DSPContext() = default;

        // Ignored unless the rate is above 0 and differs from the stored one; then every client hears of it.
        void setSampleRate (double rate)
        {
            if (! (rate > 0.0) || rate == sampleRate)
                return;

            const auto oldRate = sampleRate;
            sampleRate = rate;

            for (auto* client : clients)
                client->sampleRateChanged (rate, oldRate);
        }

        // The rate the shapers' DC trackers are designed for.
        double trackerRate() const noexcept { return sampleRate / static_cast<float> (rateDivisor); }

        void addClient (DSPClient* client)      { clients.addIfNotAlreadyThere (client); }
        void removeClient (DSPClient* client)   { clients.removeAllInstancesOf (client); }

        double sampleRate = 44100.0;
        int rateDivisor = 1;
        juce::Array<DSPClient*> clients;

        // DC-tracker cutoff in Hz shared by the shapers of this context: the last cutoff any of them was
        // set to, and what a shaper's prepare designs its trackers for. Kept per processor rather than per
        // process, so instances prepared in parallel by a host never see each other's value.
        std::atomic<float> sharedCutoffHz { 0.0f };

        JUCE_DECLARE_NON_COPYABLE (DSPContext)
    };
}

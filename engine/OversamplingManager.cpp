#include "engine/OversamplingManager.h"

OversamplingManager::OversamplingManager()
{
    for (auto& line : delayLines)
        line = std::make_unique<LatencyDelayLine> (maximumCompensationDelay);

    resampler.setFactor (2.0f);

    // Factor exponent 0 gives a single copy-through stage; 1 to 3 give 2x equiripple stages.
    for (size_t i = 0; i < oversamplers.size(); ++i)
    {
        oversamplers[i] = std::make_unique<HalfBandOversampler> ((int) i);
        reportedLatencies[i] = (int) oversamplers[i]->getLatencyInSamples();
    }
}

double OversamplingManager::getOversamplerLatency (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numOversamplers) ? oversamplers[(size_t) index]->getLatencyInSamples() : 0.0;
}

//==============================================================================
void OversamplingManager::setEnabled (int on)
{
    storeSettings (true, on != 0 ? 1 : 0, false, 0);
    updateLatency();
}

void OversamplingManager::setMode (int newMode)
{
    storeSettings (false, 0, true, newMode);
    updateLatency();
}

void OversamplingManager::storeSettings (bool changeEnabled, int enabledValue, bool changeMode, int modeValue) noexcept
{
    auto current = settings.load();

    for (;;)
    {
        auto next = current;

        if (changeEnabled)
            next.enabled = enabledValue;

        if (changeMode)
            next.mode = modeValue;

        if (settings.compare_exchange_weak (current, next))
            return;
    }
}

OversamplingManager::Choice OversamplingManager::choose (Settings s, double rate) const noexcept
{
    Choice c { 0, 0, noPath };

    if (s.mode == 1 || s.mode == 2)
    {
        if (s.enabled != 0)
        {
            if (s.mode == 1)
                c.oversampler = 1;
            else if (rate <= 48000.0)
                c.oversampler = 3;
            else if (rate >= 88200.0 && rate <= 96000.0)
                c.oversampler = 2;
            else
                c.oversampler = 1;

            c.latency = reportedLatencies[(size_t) c.oversampler];
        }

        c.path = c.oversampler;
    }
    else if (s.mode == 0)
    {
        // The own path does not look at the enabled flag; its latency only counts while enabled.
        c.latency = s.enabled != 0 ? ownResamplerLatency : 0;
        c.path = ownResamplerPath;
    }

    return c;
}

void OversamplingManager::updateLatency()
{
    // Two threads may change the settings at once; repeat until the result was computed from the
    // settings that are in force, so the last writer always leaves a consistent latency behind.
    for (;;)
    {
        const auto used = settings.load();
        const auto choice = choose (used, preparedRate.load());

        chosenOversampler.store (choice.oversampler);

        if (choice.latency != latencySamples.load())
        {
            for (auto& line : delayLines)
                line->setDelay (choice.latency, -1);

            latencySamples.store (choice.latency);
        }

        const auto now = settings.load();

        if (now.mode == used.mode && now.enabled == used.enabled)
            return;
    }
}

//==============================================================================
void OversamplingManager::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;

    // The JUCE stages keep the two channels they were built with (their own channel setting only
    // sizes a fractional delay that is off here), so no more than two are ever processed.
    processedChannels = juce::jmin ((int) spec.numChannels, 2);
    pieceLength = (size_t) juce::jmax (1, (int) spec.maximumBlockSize);

    const juce::dsp::ProcessSpec processed { spec.sampleRate, (juce::uint32) pieceLength, (juce::uint32) processedChannels };

    resampler.setFactor (2.0f);
    resampler.prepare (processed);
    scratchBuffer.setSize (processedChannels, (int) pieceLength * 2, false, true, false);

    for (auto& line : delayLines)
        line->prepare (spec);

    // Every oversampler is made ready regardless of the mode, so that no mode change allocates.
    for (auto& oversampler : oversamplers)
        oversampler->prepare ((int) pieceLength);

    resampler.reset();
    preparedRate.store (spec.sampleRate);
    updateLatency();
    activePath = choose (settings.load(), spec.sampleRate).path;
}

//==============================================================================
void OversamplingManager::resetPath (int path) noexcept
{
    if (path == ownResamplerPath)
        resampler.reset();
    else if (juce::isPositiveAndBelow (path, numOversamplers))
        oversamplers[(size_t) path]->reset();
}

int OversamplingManager::beginBlock() noexcept
{
    const auto path = choose (settings.load(), spec.sampleRate).path;

    if (path != activePath)
    {
        resetPath (path);
        activePath = path;
    }

    return path;
}

juce::dsp::AudioBlock<double> OversamplingManager::upsample (int path, const juce::dsp::AudioBlock<double>& piece) noexcept
{
    if (path == ownResamplerPath)
    {
        const auto numOversampled = (size_t) ((float) piece.getNumSamples() * resampler.getFactor());
        const auto oversampled = juce::dsp::AudioBlock<double> (scratchBuffer)
                                     .getSubsetChannelBlock (0, piece.getNumChannels())
                                     .getSubBlock (0, numOversampled);
        resampler.upsample (piece, oversampled);
        return oversampled;
    }

    // The stages hold two channels; hand f only those of the piece.
    return oversamplers[(size_t) path]->processSamplesUp (piece).getSubsetChannelBlock (0, piece.getNumChannels());
}

void OversamplingManager::downsample (int path, const juce::dsp::AudioBlock<double>& piece) noexcept
{
    if (path == ownResamplerPath)
    {
        const auto numOversampled = (size_t) ((float) piece.getNumSamples() * resampler.getFactor());
        const auto oversampled = juce::dsp::AudioBlock<double> (scratchBuffer)
                                     .getSubsetChannelBlock (0, piece.getNumChannels())
                                     .getSubBlock (0, numOversampled);
        resampler.downsample (oversampled, piece);
        return;
    }

    oversamplers[(size_t) path]->processSamplesDown (piece);
}

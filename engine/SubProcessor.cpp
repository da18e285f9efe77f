#include "engine/SubProcessor.h"

#include "engine/API5500StagesInSeries.h"
#include "engine/Constants.h"
#include "engine/RandomJitter.h"

#include <cmath>

namespace
{
    // Transformer equaliser voicings, by key; the stage uses the one keyed 0.25.
    struct TransformerRow
    {
        float key;
        float highPassHz, highPassQ, highPassJitterPercent, highPassIntervalMs;
        float bellHz, bellQ, bellGain, bellJitterPercent, bellIntervalMs;
    };

    constexpr TransformerRow transformerRows[] = {
        { 1.0f,  13.59f, 0.44f,   0.5f, 60.0f, 23.5f, 2.2f,   0.984f, 0.9f,  30.0f },
        { 0.5f,  17.5f,  0.4472f, 0.5f, 60.0f, 23.0f, 1.461f, 1.082f, 1.16f, 30.0f },
        { 0.25f, 22.99f, 0.575f,  0.1f, 60.0f, 18.0f, 1.41f,  1.377f, 1.6f,  30.0f },
    };

    // 0.25 is exact in binary floating point, so the == lookup below finds its row; a key such as
    // 0.1 would work only if written with the same float literal.
    constexpr float transformerKey = 0.25f;

    const TransformerRow& transformerRow()
    {
        for (const auto& row : transformerRows)
            if (row.key == transformerKey)
                return row;

        // The fallback is the row keyed 0.25 as well, so the result does not change if the loop
        // finds nothing. Reordering the table would break that.
        return transformerRows[2];
    }

    constexpr float preStageDrive = 0.023f;
    constexpr float preShaperDrive = 0.04375f;
    constexpr float preShaperCutoffHz = 11.0f;
    constexpr float postStageDrive = 0.023f;
    constexpr float differenceLowDrive = 0.023f;
    constexpr float differenceHighDrive = 0.02718f;   // 0.023 + 0.22 x 0.019

    // Starting value of the three gain-reduction meters after prepare().
    constexpr float meterFloorDb = -50.0f;

    void setBoth (FilterSection& f, float hz, float gainFactor = 1.0f)
    {
        f.setFrequency (hz, hz);
        f.setGain (gainFactor, gainFactor);
    }
}

// stageName is moved from here, so the later initialisers read the member name instead. The name
// also selects behaviour: "processor1", in any letter case, takes its ratio from the step tables
// in applyDrift(), and other names use the ratio parameter directly.
SubProcessor::SubProcessor (stk::DSPContext* dspContext, juce::String stageName)
    : name (std::move (stageName)),
      core (name),
      postSaturation (dspContext),
      differenceSaturator (dspContext),
      preSaturation (dspContext),
      preShaper (dspContext),
      ratioFromTable (name.equalsIgnoreCase ("processor1"))
{
    for (auto& p : params)
        p.store (0.0f);

    // Oversampling starts switched on, and the stereo link starts at 4, a blend factor of 4 / 100
    // = 0.04 in the key chain.
    params[osSwitch].store (1.0f);
    params[stereoLink].store (4.0f);
}

SubProcessor::~SubProcessor() = default;

//==============================================================================
void SubProcessor::setParameter (int index, float value) noexcept
{
    // An index out of range or the unused one is dropped here, before it can reach the array or
    // the bit shifts below.
    if (index < 0 || index >= numParameters || index == unusedIndex)
        return;

    // The value has to be stored before its pending bit is set: the release on the bit pairs with
    // the acquire in applyPendingSettings(), so whoever sees the bit also sees this value or a
    // newer one.
    params[(size_t) index].exchange (value);

    switch (index)
    {
        case osSwitch:
            // The two oversampling settings bypass the pending bits and act at once, because the
            // reported latency depends on them.
            oversampler.setEnabled (clampedTruncation (value) != 0 ? 1 : 0);
            updateLatency();
            return;

        case osType:
            oversampler.setMode (clampedTruncation (value));
            updateLatency();
            return;

        case scHpfFeel:
            // The high-pass frequency comes from the other table.
            pendingSettings.fetch_or ((1u << scHpfFeel) | (1u << scHpf), std::memory_order_release);
            return;

        default:
            // One bit per setting, so several changes between two blocks merge into one update
            // with the last value. The index has to stay below 32 for the shift to be valid.
            pendingSettings.fetch_or (1u << index, std::memory_order_release);
            return;
    }
}

float SubProcessor::getParameter (int index) const noexcept
{
    return index >= 0 && index < numParameters ? params[(size_t) index].load() : 0.0f;
}

// The stage reports the oversampler's latency only while both the oversampling switch and soul are
// on, as the oversampler runs only for the post stage; otherwise it reports 0.
void SubProcessor::updateLatency() noexcept
{
    oversampler.updateLatency();

    const auto expectedLatency = [this]
    {
        const bool postStageOversampled = params[osSwitch].load() != 0.0f && params[soul].load() != 0.0f;
        return postStageOversampled ? static_cast<float> (oversampler.latency()) : 0.0f;
    };

    // Settings may arrive on two threads at once: whoever stores last checks its value against the
    // settings as they are now, so a stale figure never stays in place.
    auto newLatency = expectedLatency();

    // For example, thread A works out 0, thread B stores 32, then A stores its 0: A's second look
    // gives 32, which differs from the stored 0, so A goes round again and stores 32.
    do
        latency.store (newLatency);
    while ((newLatency = expectedLatency()) != latency.load());
}

void SubProcessor::applyPendingSettings() noexcept
{
    // The exchange takes all bits and clears them in one step. A setting that arrives during the
    // loop raises its bit again and is taken up by the next call.
    auto pending = pendingSettings.exchange (0, std::memory_order_acquire);

    // Settings are applied in ascending index order, and the loop ends with the highest raised
    // bit: pending 0b101 applies settings 0 and 2 and then stops.
    for (int index = 0; pending != 0; ++index, pending >>= 1)
        if ((pending & 1u) != 0)
            applySetting (index);
}

void SubProcessor::applySetting (int index) noexcept
{
    // Reads the value as it is now, which may be newer than the bit that led here; the newer
    // change's own bit then applies the same value once more.
    const float value = params[(size_t) index].load();

    switch (index)
    {
        case threshold:
            core.thresholdDb = value;
            core.updateCoefficients();
            break;

        case attack:
            core.attackMs = value;
            core.updateCoefficients();
            break;

        case release:
            core.releaseMs = value;
            core.updateCoefficients();
            break;

        case knee:
            // The parameter is a position in the table of knee widths, not a width in dB, and is
            // clamped to the table's ends.
            core.kneeWidthDb = StepTables::kneeWidths[clampedTableIndex (value, StepTables::kneeWidths.size())];
            core.updateCoefficients();
            break;

        case keyLimiterThreshold:
            // The plain value takes effect at once; applyDrift() later overwrites it with a
            // randomly scaled one.
            keyLimiter.thresholdDb = value;
            keyLimiter.applySettings();
            break;

        case scHpf:
            applyHighPassFrequency();
            break;

        case psi:
            // Works out as 100 + 15.3 x value, held to 10..1000: a value of 10 gives 253, and the
            // upper limit is reached at about 58.8.
            core.detector.timeFactor = juce::jlimit (10.0f, 1000.0f, 100.0f + value * 1.7f / 10.0f * 900.0f / 10.0f);
            core.detector.updateCoefficients();
            break;

        default:
            break;   // stored only: read per block, or applied by the drift
    }
}

// Needs both parameters, which is why a change of either one leads here. Whether the high-pass
// runs at all is decided separately, in the key chain.
void SubProcessor::applyHighPassFrequency() noexcept
{
    const auto& table = params[scHpfFeel].load() == 0.0f ? StepTables::scHpfFreqsA : StepTables::scHpfFreqsB;
    float hz = table[clampedTableIndex (params[scHpf].load(), table.size())];

    // A table entry of 0 gives no usable corner frequency, so 5 Hz stands in for it.
    if (hz <= 0.0f)
        hz = 5.0f;

    scHighPass.setFrequency (hz, hz);
}

//==============================================================================
void SubProcessor::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    channelCount = (int) spec.numChannels;

    preSaturation.prepare (spec);
    preSaturation.setDrives (preStageDrive, preStageDrive);

    preShaper.prepare (spec);
    preShaper.setMode (1);
    preShaper.setDrive (preShaperDrive);
    preShaper.setCutoff (preShaperCutoffHz);

    // 19 Hz until the next "Sc/HPF" setting replaces it.
    scHighPass.prepare (spec);
    scHighPass.setFrequency (19.0f, 19.0f);
    // Without this, a high-pass setting still pending from before would replace the 19 Hz at the
    // first block.
    pendingSettings.fetch_and (~(1u << scHpf));

    core.prepare (spec);
    core.detector.reset();

    const auto rate = spec.sampleRate;
    // The lengths are in samples: at 48 kHz the two channel meters get 24000 and the combined one
    // 19200.
    grLeft.reset ((int) std::floor (0.5 * rate), meterFloorDb);
    grRight.reset ((int) std::floor (0.5 * rate), meterFloorDb);
    grCombined.reset ((int) std::floor (0.4 * rate), meterFloorDb);

    postSaturation.prepare (spec);
    postSaturation.setDrives (postStageDrive, postStageDrive);

    differenceSaturator.prepare (spec);
    differenceSaturator.low1.setDrive (differenceLowDrive);
    differenceSaturator.low2.setDrive (differenceLowDrive);
    differenceSaturator.high1.setDrive (differenceHighDrive);
    differenceSaturator.high2.setDrive (differenceHighDrive);
    // The same settings as setDrive (0.019, 0.023, 0.023) would give: -2.5 x 0.019 / 20 =
    // -0.002375, a gain of about 0.9945.
    differenceSaturator.outputGain = std::pow (10.0f, -0.002375f);

    for (auto* f : { &scBandLow, &scBandHigh, &drift800, &drift2520, &scShelf700, &scShelf45, &scLowShelf, &scPeak45 })
        f->prepare (spec);

    setBoth (scBandLow, 666.0f);
    setBoth (scBandHigh, 2530.0f);
    setBoth (drift800, 800.0f);
    setBoth (drift2520, 2520.0f);
    setBoth (scShelf700, 700.0f);
    // The exponents here are dB / 20, so these three gains are 0.03 dB, 4.63 dB and 0.04 dB.
    setBoth (scShelf45, 45.0f, std::pow (10.0f, 0.0015f));
    setBoth (scLowShelf, 9000.0f, std::pow (10.0f, 0.2315f));
    setBoth (scPeak45, 45.0f, std::pow (10.0f, 0.002f));

    keyLimiter.prepare (spec);

    txBell.setType (API5500<double>::bell);
    txHighPass.setType (API5500<double>::highPassOut);
    txBell.prepare (spec);
    txHighPass.prepare (spec);

    const auto& row = transformerRow();

    txHighPass.setFrequency (row.highPassHz);
    txHighPass.setQ (row.highPassQ);
    txHighPass.setJitterPercent (row.highPassJitterPercent);
    txHighPass.setRedrawInterval (row.highPassIntervalMs);

    txBell.setFrequency (row.bellHz);
    txBell.setQ (row.bellQ);
    txBell.setBaseGain (row.bellGain);
    txBell.setJitterPercent (row.bellJitterPercent);
    txBell.setRedrawInterval (row.bellIntervalMs);

    for (auto* band : { &txHighPass, &txBell })
    {
        // The values just set are taken up first, then one timer callback is run by hand before
        // the timer restarts, so no interval has to pass before the first one.
        band->applyPendingSettings();
        band->timerCallback (band->timerId);
        band->restartJitterTimer();
    }

    oversampler.prepare (spec);

    // Every scratch buffer a block needs, so that processing never allocates.
    const int numChannels = juce::jmax (1, channelCount);
    // At least one channel and one sample, so that an empty keyBuffer can serve process() as the
    // sign of an unprepared stage.
    const int maximumBlock = juce::jmax (1, (int) spec.maximumBlockSize);

    // A length of 0 keeps other stages from borrowing this stage's key until it has filtered one.
    filteredKeyChannels = filteredKeyLength = 0;
    keyLimited = false;
    // Both flags can only fall while processing; this is where they are raised again.
    peakFilterInStep = detectorInStep = true;

    aheadLength = aheadChannels = 0;

    for (auto* buffer : { &keyBuffer, &bandCopyLow, &bandCopyHigh, &filteredKey, &unityGains, &equalisedAhead })
    {
        buffer->setSize (numChannels, maximumBlock);
        buffer->clear();
    }
}

//==============================================================================
void SubProcessor::process (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& side,
                            const SubProcessor* keyedAlike) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    applyPendingSettings();

    // A block longer than prepared is taken in prepared-size pieces, so no scratch buffer has to grow.
    const int chunkLength = keyBuffer.getNumSamples();

    if (chunkLength <= 0)
        return;   // not prepared

    // The other stage's key is only whole for a block of one piece.
    if (main.getNumSamples() > chunkLength)
        keyedAlike = nullptr;

    // Prepared for 512 samples, a block of 1200 runs as 512, 512 and 176.
    for (int start = 0; start < main.getNumSamples(); start += chunkLength)
        processChunk (main, side, start, juce::jmin (chunkLength, main.getNumSamples() - start), keyedAlike);
}

void SubProcessor::processChunk (juce::AudioBuffer<double>& mainBuffer, const juce::AudioBuffer<double>& side,
                                 int startSample, int numSamples, const SubProcessor* keyedAlike) noexcept
{
    const int numChannels = juce::jmin (mainBuffer.getNumChannels(), keyBuffer.getNumChannels());
    juce::AudioBuffer<double> main (mainBuffer.getArrayOfWritePointers(), numChannels, startSample, numSamples);
    juce::AudioBuffer<double> key (keyBuffer.getArrayOfWritePointers(), numChannels, 0, numSamples);

    const bool subOff = params[sub].load() == 0.0f;
    const bool soulOn = params[soul].load() != 0.0f;
    const bool lookingAhead = params[lookAhead].load() != 0.0f;

    // This stage's output goes to the stage after it as soon as the core has applied its gains: that
    // stage's equaliser then runs in this stage's pass (see stageAfter).
    auto* const ahead = subOff && ! soulOn && ! lookingAhead && startSample == 0 && numSamples == mainBuffer.getNumSamples()
                            ? stageToEqualiseAhead (main, numSamples, numChannels)
                            : nullptr;

    if (aheadLength > 0 && aheadLength == numSamples && aheadChannels == numChannels)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            main.copyFrom (ch, 0, equalisedAhead, ch, 0, numSamples);
    }
    else if (subOff && ahead == nullptr)
    {
        API5500<double>::processInSeries (txBell, txHighPass, main);
    }

    aheadLength = aheadChannels = 0;

    if (soulOn)
    {
        preShaper.process (main);
        preSaturation.process (main);
    }

    applyDrift();

    const bool sharesKey = keyedAlike != nullptr && keyedAlike->filteredKeyLength == numSamples
                           && keyedAlike->filteredKeyChannels == numChannels;
    const bool limitsKey = dynamicsStageOn.load() != 0 && params[keyLimiterThreshold].load() < 0.0f;

    // The last filter of both keys has had the same input since they were prepared as long as neither
    // key went through its key limiter; then its output and its state are the other stage's too.
    peakFilterInStep = peakFilterInStep && sharesKey && ! limitsKey && ! keyedAlike->keyLimited;

    if (peakFilterInStep)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            key.copyFrom (ch, 0, keyedAlike->keyBuffer, ch, 0, numSamples);

        scPeak45.filters = keyedAlike->scPeak45.filters;
    }
    else
    {
        bool peakFiltered = false;

        if (sharesKey)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                key.copyFrom (ch, 0, keyedAlike->filteredKey, ch, 0, numSamples);
        }
        else
        {
            copyKey (side, key, startSample);

            // The key chain's pass leaves filteredKey behind on the way; without the key limiter between
            // them, scPeak45 takes the filtered key in that pass as well.
            const bool onePass = runKeyChainIntoFilteredKey (key, limitsKey ? nullptr : &scPeak45);
            peakFiltered = onePass && ! limitsKey;

            if (! onePass)
            {
                runKeyChain (key);

                for (int ch = 0; ch < numChannels; ++ch)
                    filteredKey.copyFrom (ch, 0, key, ch, 0, numSamples);
            }

            filteredKeyChannels = numChannels;
            filteredKeyLength = numSamples;
        }

        if (! peakFiltered)
        {
            if (limitsKey)
                keyLimiter.process (juce::dsp::AudioBlock<double> (key));

            scPeak45.process (key);
        }
    }

    keyLimited = limitsKey;

    if (ahead != nullptr)
    {
        // The core's gains on ones are the gains themselves; the pass applies them where the core would.
        juce::AudioBuffer<double> gains (unityGains.getArrayOfWritePointers(), numChannels, 0, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::fill (gains.getWritePointer (ch), 1.0, numSamples);

        detect (gains, key, keyedAlike, false);
        API5500StagesInSeries::process (txBell, txHighPass, ahead->txBell, ahead->txHighPass, gains.getArrayOfReadPointers(),
                                        main.getArrayOfWritePointers(), ahead->equalisedAhead.getArrayOfWritePointers(),
                                        static_cast<size_t> (numChannels), numSamples);
        ahead->aheadLength = numSamples;
        ahead->aheadChannels = numChannels;
    }
    else
    {
        detect (main, key, keyedAlike, lookingAhead);
    }

    if (soulOn)
    {
        if (params[osSwitch].load() != 0.0f)
            oversampler.process (main, [this] (juce::dsp::AudioBlock<double>& oversampled) { runPostStage (oversampled); });
        else
            runPostStage (juce::dsp::AudioBlock<double> (main));
    }
}

SubProcessor* SubProcessor::stageToEqualiseAhead (juce::AudioBuffer<double>& main, int numSamples, int numChannels) noexcept
{
    auto* const next = stageAfter;

    // The next stage must take this block in one piece, with as many channels, and run its equaliser.
    if (next == nullptr || next == this || next->params[sub].load() != 0.0f
        || next->keyBuffer.getNumSamples() < numSamples || next->keyBuffer.getNumChannels() != keyBuffer.getNumChannels()
        || next->equalisedAhead.getNumSamples() < numSamples || next->equalisedAhead.getNumChannels() < numChannels
        || unityGains.getNumSamples() < numSamples || unityGains.getNumChannels() < numChannels)
        return nullptr;

    return API5500StagesInSeries::canProcess (txBell, txHighPass, next->txBell, next->txHighPass,
                                              unityGains.getArrayOfReadPointers(), main.getArrayOfWritePointers(),
                                              next->equalisedAhead.getArrayOfWritePointers(),
                                              static_cast<size_t> (numChannels), numSamples)
               ? next
               : nullptr;
}

void SubProcessor::copyKey (const juce::AudioBuffer<double>& side, juce::AudioBuffer<double>& key, int startSample) noexcept
{
    const int numSamples = key.getNumSamples();
    // A key shorter than main is padded with silence: 300 samples for a piece of 512 copy 300 and
    // clear 212. A piece that starts past the key's end gives a negative count, clamped to 0, and
    // is cleared whole.
    const int available = juce::jlimit (0, numSamples, side.getNumSamples() - startSample);

    for (int ch = 0; ch < key.getNumChannels(); ++ch)
    {
        // A key with fewer channels than main spreads its first channel over the rest.
        const int source = ch < side.getNumChannels() ? ch : 0;

        if (side.getNumChannels() > 0 && available > 0)
            key.copyFrom (ch, 0, side, source, startSample, available);

        if (side.getNumChannels() == 0)
            key.clear (ch, 0, numSamples);
        else if (available < numSamples)
            key.clear (ch, available, numSamples - available);
    }
}

void SubProcessor::runKeyChain (juce::AudioBuffer<double>& key) noexcept
{
    const int numChannels = key.getNumChannels();
    const int numSamples = key.getNumSamples();
    // Null leaves the high-pass out. It needs a parameter above 0 as well as its stage switch.
    auto* const highPass = params[scHpf].load() > 0.0f && hpfStageOn.load() != 0 ? &scHighPass : nullptr;

    // The high-pass, key := key + band-pass 666 Hz (key) + band-pass 2530 Hz (key), and the shelves: in
    // one pass once the filters have settled, else step by step.
    if (! FilterSection::processSummed (highPass, scBandLow, scBandHigh, { &scShelf700, &scShelf45, &scLowShelf }, key))
    {
        if (highPass != nullptr)
            highPass->process (key);

        // Both band-passes have to hear the same unchanged key, so each works on its own copy and
        // the key stays intact for the sum.
        juce::AudioBuffer<double> low (bandCopyLow.getArrayOfWritePointers(), numChannels, 0, numSamples);
        juce::AudioBuffer<double> high (bandCopyHigh.getArrayOfWritePointers(), numChannels, 0, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            low.copyFrom (ch, 0, key, ch, 0, numSamples);
            high.copyFrom (ch, 0, key, ch, 0, numSamples);
        }

        FilterSection::processSideBySide (scBandLow, juce::dsp::AudioBlock<double> (low),
                                          scBandHigh, juce::dsp::AudioBlock<double> (high));

        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Low is added before high; rounding depends on that order, which is also the order of
            // the sums in SmoothedIIRFilter's single-pass chain.
            key.addFrom (ch, 0, low, ch, 0, numSamples);
            key.addFrom (ch, 0, high, ch, 0, numSamples);
        }

        FilterSection::processInSeries ({ &scShelf700, &scShelf45, &scLowShelf }, key);
    }

    if (linkStageOn.load() != 0 && channelCount == 2 && numChannels == 2)
    {
        // Blended on values offset by 1, which flushes magnitudes below about 1e-16 to zero.
        const double k = params[stereoLink].load() / 100.0;
        auto* left = key.getWritePointer (0);
        auto* right = key.getWritePointer (1);

        // With k = 0.04, left 0.5 and right 0.1 become 1.5 and 1.1 with mean 1.3, and end as 0.492
        // and 0.108. At k = 1 both channels would become their mean.
        for (int i = 0; i < numSamples; ++i)
        {
            const double l = left[i] + 1.0;
            const double r = right[i] + 1.0;
            const double m = (l + r) / 2.0;
            left[i] = (l + (m - l) * k) - 1.0;
            right[i] = (r + (m - r) * k) - 1.0;
        }
    }
}

bool SubProcessor::runKeyChainIntoFilteredKey (juce::AudioBuffer<double>& key, FilterSection* last) noexcept
{
    // runKeyChain, filteredKey := key, then last->process (key) where given, all in one pass, for a stereo
    // key. Returns false, having done nothing but take up changed settings, where that pass does not apply.
    if (key.getNumChannels() != 2)
        return false;

    // The choice of high-pass and the link conditions repeat those of runKeyChain(); a change to
    // one has to be made in both, or the sound would depend on which path a block takes.
    auto* const highPass = params[scHpf].load() > 0.0f && hpfStageOn.load() != 0 ? &scHighPass : nullptr;

    const double k = params[stereoLink].load() / 100.0;
    const bool links = linkStageOn.load() != 0 && channelCount == 2;

    // The link amount goes in by pointer, null meaning no link, so a link of 0 still takes the
    // blend with its offset by 1.
    return FilterSection::processSummedWithTail (highPass, scBandLow, scBandHigh, { &scShelf700, &scShelf45, &scLowShelf },
                                                 last, links ? &k : nullptr, key, filteredKey);
}

void SubProcessor::detect (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key,
                           const SubProcessor* keyedAlike, bool lookingAhead) noexcept
{
    // While this stage's detector has stepped through the same key as keyedAlike's with the same
    // coefficients, its levels are the other's: the core takes them where it can.
    detectorInStep = detectorInStep && peakFilterInStep && keyedAlike != nullptr;

    // Only the path without look-ahead can take over the other core's levels.
    const auto reduction = lookingAhead
                               ? core.processWithLookahead (main, key)
                               : core.process (main, key, detectorInStep ? &keyedAlike->core : nullptr);

    // The dereference relies on the short circuit: detectorInStep is true here only if keyedAlike
    // was not null above. Detectors that have parted stay apart until prepare().
    detectorInStep = detectorInStep && core.detectsAlike (keyedAlike->core);

    const int numSamples = main.getNumSamples();
    const double g0 = reduction.channel0;
    // A mono block feeds 0 to the right meter, and the combined meter below averages only if the
    // stage was prepared for two channels: -4 and -2 give -3.
    const double g1 = main.getNumChannels() > 1 ? reduction.channel1 : 0.0;

    grLeft.update (g0, numSamples);
    grRight.update (g1, numSamples);
    grCombined.update (channelCount == 2 ? (g0 + g1) / 2.0 : g0, numSamples);
}

// Takes either the host-rate block or the oversampled one. At twice the rate, the 800 Hz filter
// acts at 1600 Hz.
void SubProcessor::runPostStage (const juce::dsp::AudioBlock<double>& block) noexcept
{
    // Host-rate coefficients: oversampled, the filters' frequencies scale with the factor.
    FilterSection::processInSeries ({ &drift800, &drift2520 }, block);
    postSaturation.process (block);
    differenceSaturator.process (block);
}

//==============================================================================
double SubProcessor::jitter (double x) noexcept
{
    return randomJitter (random, x);
}

void SubProcessor::applyDrift() noexcept
{
    // All ten values are drawn on every call, due or not, so each call advances the generator by
    // the same ten draws in the same order.
    const double j1 = jitter (0.15), j2 = jitter (0.1), j3 = jitter (0.15), j4 = jitter (0.35), j5 = jitter (0.35),
                 j6 = jitter (0.15), j7 = jitter (0.35), j8 = jitter (0.35), j9 = jitter (0.1), j10 = jitter (20.0);

    const juce::uint32 now = clock();
    // Unsigned subtraction stays right when the clock wraps: stamp 0xFFFFFFF0 and now 0x10 give
    // 32.
    auto elapsed = [now] (juce::uint32 stamp) { return static_cast<double> (now - stamp); };

    // The interval is redrawn on each call, so a j1 of 0.1 asks for 42.9 this time. A changed
    // ratio parameter reaches the core only here, once the interval is over.
    if (elapsed (ratioStamp) >= (1.0 + j1) * 39.0)
    {
        double r;

        if (ratioFromTable)
        {
            const auto& table = params[ratioFeel].load() != 0.0f ? StepTables::ratioTableB : StepTables::ratioTableA;
            r = table[clampedTableIndex (params[ratio].load(), table.size())];
        }
        else
        {
            r = params[ratio].load();
        }

        // A ratio of 4 with j2 = 0.05 becomes 4.2. The factor applies to the set ratio, not to the
        // last drifted one, so the errors do not add up.
        core.ratio = static_cast<float> ((1.0 + j2) * r);
        core.updateCoefficients();
        // Counting restarts from now, so a late block causes one update and no catching up.
        ratioStamp = now;
    }

    if (elapsed (drift800Stamp) >= (1.0 + j3) * 16.0)
    {
        // Gain and Q take separate draws, but each passes the same draw as both arguments. These
        // filters are heard only in the post stage, though they drift with soul off too.
        drift800.setGain (static_cast<float> (1.0 + j4), static_cast<float> (1.0 + j4));
        drift800.setQ (static_cast<float> (1.0 + j5), static_cast<float> (1.0 + j5));
        drift800Stamp = now;
    }

    if (elapsed (drift2520Stamp) >= (1.0 + j6) * 7.0)
    {
        drift2520.setGain (static_cast<float> (1.0 + j7), static_cast<float> (1.0 + j7));
        drift2520.setQ (static_cast<float> (1.0 + j8), static_cast<float> (1.0 + j8));
        drift2520Stamp = now;
    }

    // j10 is drawn with 20, far wider than the others: at 5 the interval is 540, and below -1 it
    // turns negative, so the update is due at once.
    if (elapsed (keyThresholdStamp) >= (1.0 + j10) * 90.0)
    {
        // Scaling keeps a threshold of 0 at 0, while -20 with j9 = 0.05 becomes -21.
        keyLimiter.thresholdDb = (1.0 + j9) * params[keyLimiterThreshold].load();
        keyLimiter.applySettings();
        keyThresholdStamp = now;
    }
}

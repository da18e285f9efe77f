/*
 * Follows the level of a filtered key on two channels and turns it into gain changes that move a
 * peak band on the main signal. setParameter stores and marks a value; process and processInSeries
 * apply the marks, then cut the block into chunks of at most the prepared size. In each chunk the
 * band runs with the gains it holds before handOverGains gives it those just found, so the key
 * acts one chunk late. Where possible a single pass replaces the separate loops, borrowing the
 * detectors' state through squaredFollowers and returning it through takeFollowers. prepare must
 * come before the first block.
 */
#include "engine/V81.h"

#include <cmath>

namespace
{
    // dB to a linear factor by the system's rule: 0 at or below -100 dB.
    double decibelsToGain (double dB) noexcept
    {
        return dB <= -100.0 ? 0.0 : std::pow (10.0, dB / 20.0);
    }

    // Zero and negative frequencies become 5 Hz, so a filter is not designed at 0 Hz; the key
    // high-pass slot, for one, starts at 0.
    float positiveFrequency (float hz) noexcept
    {
        return hz <= 0.0f ? 5.0f : hz;
    }
}

//==============================================================================
void GainComputer::updateCoefficients() noexcept
{
    detector.setAttack (attack);
    detector.setRelease (release);
}

// Static curve in dB: 0 below the knee, a parabola inside it, a straight line above. With
// threshold -20, ratio 4 and knee 0, a level of -8 dB is 12 over and gives 12 * (1/4 - 1) = -9 dB.
float GainComputer::gainChangeFor (double envelope) const noexcept
{
    // The floor of -100 dB also covers an envelope of 0, whose logarithm would be minus infinity.
    const double level = envelope > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (envelope)) : -100.0;

    const auto diff = static_cast<float> (level - threshold);
    const auto halfKnee = static_cast<float> (knee / 2.0);
    const auto slope = static_cast<float> (1.0 / ratio - 1.0);

    // With a knee of 0 this takes every level up to the threshold and the next test takes none, so
    // the division by knee below is not reached.
    if (diff <= -halfKnee)
        return 0.0f;

    if (diff <= halfKnee)
    {
        // The parabola meets both neighbours: with ratio 4 and knee 6 it gives 0 at diff -3, 9 *
        // -0.375 / 6 = -0.5625 dB at diff 0, and -2.25 dB at diff 3, the same as 3 * -0.75 on the
        // line.
        const float above = diff + halfKnee;
        return static_cast<float> (static_cast<double> (above * above * (slope / 2.0f)) / knee);
    }

    return diff * slope;
}

void GainComputer::follow (double key) noexcept
{
    gain = gainChangeFor (detector.processSample (key));
}

// An empty run leaves the stored gain as it was.
void GainComputer::follow (const double* key, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    gain = gainChangeFor (detector.processBlock (key, numSamples));
}

void GainComputer::follow (GainComputer& first, const double* firstKey,
                           GainComputer& second, const double* secondKey, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    double firstEnvelope = 0.0, secondEnvelope = 0.0;
    MonoEnvelopeDetector::processBlocks (first.detector, firstKey, firstEnvelope,
                                         second.detector, secondKey, secondEnvelope, numSamples);
    first.gain = first.gainChangeFor (firstEnvelope);
    second.gain = second.gainChangeFor (secondEnvelope);
}

// The key sample is followed before value is scaled, so the gain already includes it. A stored
// gain of -6 dB returns about half of value.
double GainComputer::computeGain (double key, double value) noexcept
{
    follow (key);
    return value * decibelsToGain (static_cast<double> (gain));
}

//==============================================================================
V81::V81()
{
    // In the order of Index, so a new parameter needs its entry at the same place. The slots are
    // filled but not marked: filters and gain computers keep their own defaults until setParameter
    // is called for them.
    const float initial[numParameters] = { 1, 20, 1, 0, 0, 0, 0, 0, 0, 0, 20000, 0, 0 };

    for (int i = 0; i < numParameters; ++i)
        params[(size_t) i].store (initial[i]);
}

void V81::setParameter (int index, float value) noexcept
{
    if (index < 0 || index >= numParameters)
        return;

    // The value must be stored before the mark. The other way round, the audio thread could clear
    // the mark, read the old value and leave the new one unapplied. The release here pairs with
    // the acquire in applyPendingSettings.
    params[(size_t) index].exchange (value);
    pendingSettings.fetch_or (std::uint32_t (1) << index, std::memory_order_release);
}

// Returns the slot, which may hold a value the audio thread has yet to apply; an index out of
// range gives 0.
float V81::getParameter (int index) const noexcept
{
    return index >= 0 && index < numParameters ? params[(size_t) index].load() : 0.0f;
}

void V81::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;

    band.prepare (spec);
    band.updateCoefficients();
    band.reset();

    for (auto* keyFilter : { &keyLowPass, &keyHighPass })
    {
        keyFilter->prepare (spec);
        keyFilter->setQ (0.707f, 0.707f);
        keyFilter->updateCoefficients();
    }

    for (auto& computer : gainComputers)
    {
        computer.sampleRate = spec.sampleRate;
        computer.detector.prepare (spec);
        computer.updateCoefficients();
        computer.detector.state = 0.0f;
    }

    // At least one sample long, because this length is the step of the chunk loops: with a step of
    // 0 they would not advance. At least two channels, so that each gain computer can have its own
    // key.
    keyCopy.setSize (juce::jmax (2, (int) spec.numChannels), juce::jmax (1, (int) spec.maximumBlockSize));
    keyCopy.clear();
}

void V81::applyPendingSettings() noexcept
{
    // Takes and clears all marks in one step, so a setting that arrives during the loop stays
    // marked for the next block. Marks of binary 100100 apply index 2, then 5. Several changes to
    // one slot between blocks are applied once, with the latest value.
    auto pending = pendingSettings.exchange (0, std::memory_order_acquire);

    for (int index = 0; pending != 0; ++index, pending >>= 1)
        if ((pending & 1u) != 0)
            applySetting (index);
}

void V81::applySetting (int index) noexcept
{
    const float value = params[(size_t) index].load();

    // Both computers get the same settings, so the channels differ only in their keys and detector
    // states.
    auto forEachComputer = [this] (auto&& change)
    {
        for (auto& computer : gainComputers)
        {
            change (computer);
            computer.updateCoefficients();
        }
    };

    switch (index)
    {
        // Only the band is bypassed: the key is still followed and gains are still handed over, so
        // they are current when the band returns.
        case enable:
            band.bypassed = (value == 0.0f);
            break;

        case bandFrequency:
            band.setFrequency (positiveFrequency (value), positiveFrequency (value));
            break;

        case bandQ:
            band.setQ (value, value);
            break;

        // Sets the static gain alone. The next chunk runs towards it, and handOverGains adds the
        // key's change back after that chunk.
        case bandGain:
        {
            const auto factor = static_cast<float> (decibelsToGain (value));
            band.setGain (factor, factor);
            break;
        }

        // Nothing to pass on: handOverGains reads the slot itself for each chunk.
        case direction:       forEachComputer ([] (GainComputer&) {}); break;
        case threshold:       forEachComputer ([value] (GainComputer& c) { c.threshold = value; }); break;
        case attack:          forEachComputer ([value] (GainComputer& c) { c.attack = value; }); break;
        case release:         forEachComputer ([value] (GainComputer& c) { c.release = value; }); break;
        case ratio:           forEachComputer ([value] (GainComputer& c) { c.ratio = value; }); break;
        case knee:            forEachComputer ([value] (GainComputer& c) { c.knee = value; }); break;

        case keyLowPassFrequency:
            keyLowPass.setFrequency (positiveFrequency (value), positiveFrequency (value));
            break;

        case keyHighPassFrequency:
            keyHighPass.setFrequency (positiveFrequency (value), positiveFrequency (value));
            break;

        case listen:
        default:
            break;   // read per block
    }
}

// Settings are applied once, ahead of the first chunk. Prepared for 512 samples, a block of 1200
// is taken as 512, 512 and 176, with new gains handed over after each.
void V81::process (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key) noexcept
{
    applyPendingSettings();

    // Blocks longer than prepared are taken in prepared-size pieces, so the key copy never grows here.
    const int chunkLength = keyCopy.getNumSamples();

    for (int start = 0; start < main.getNumSamples(); start += chunkLength)
        processChunk (main, key, start, juce::jmin (chunkLength, main.getNumSamples() - start));
}

void V81::processChunk (juce::AudioBuffer<double>& mainBuffer, const juce::AudioBuffer<double>& keyBuffer,
                        int startSample, int numSamples) noexcept
{
    // The key is copied before main changes, so that main may be its own key.
    const int keyChannels = juce::jmin (keyBuffer.getNumChannels(), keyCopy.getNumChannels());
    // A key shorter than main counts as silence past its end: with 600 key samples, the chunk
    // starting at 512 copies 88 and clears the other 424.
    const int keySamples = juce::jlimit (0, numSamples, keyBuffer.getNumSamples() - startSample);

    // A view of keyCopy's storage cut to this chunk, so the filters work in place without touching
    // the caller's key.
    juce::AudioBuffer<double> key (keyCopy.getArrayOfWritePointers(), keyChannels, numSamples);

    for (int ch = 0; ch < keyChannels; ++ch)
    {
        key.copyFrom (ch, 0, keyBuffer, ch, startSample, keySamples);

        if (keySamples < numSamples)
            key.clear (ch, keySamples, numSamples - keySamples);
    }

    juce::AudioBuffer<double> main (mainBuffer.getArrayOfWritePointers(), mainBuffer.getNumChannels(),
                                    startSample, numSamples);

    // The band runs with the gains found on the previous block. The band, the key filters and the
    // detectors are independent recursions; where they can, they run in one pass, so that each one's
    // latency hides the others'.
    if (! followBesideBand (main, key))
    {
        // Reached only when the shared pass declined, which must leave band, key and detectors
        // unadvanced, or they would run twice over the same samples.
        band.process (main);

        FilterSection::processInSeries ({ &keyLowPass, &keyHighPass }, key);

        // With a single key channel the second computer is not run and keeps its last gain.
        if (keyChannels >= 2)
            GainComputer::follow (gainComputers[0], key.getReadPointer (0), gainComputers[1], key.getReadPointer (1), numSamples);
        else if (keyChannels > 0)
            gainComputers[0].follow (key.getReadPointer (0), numSamples);
    }

    handOverGains();

    // Comes last, so the band's state keeps moving while the key is heard. Main channels beyond
    // the key's keep the band's output.
    if (params[listen].load() != 0.0f)
        for (int ch = 0; ch < juce::jmin (main.getNumChannels(), keyChannels); ++ch)
            main.copyFrom (ch, 0, key, ch, 0, numSamples);
}

void V81::handOverGains() noexcept
{
    const double staticGain = params[bandGain].load();
    const bool dips = params[direction].load() == 1.0f;

    auto factorFor = [&] (const GainComputer& computer)
    {
        // The change is held to between -3 and 0 dB. With a band gain of 2 dB and a change of -5
        // dB, direction 1 gives 2 - 3 = -1 dB and any other value gives 2 + 3 = 5 dB.
        const double change = juce::jlimit (-3.0, 0.0, static_cast<double> (computer.gain));
        return decibelsToGain (dips ? staticGain + change : staticGain - change);
    };

    const double factor0 = factorFor (gainComputers[0]);
    const double factor1 = factorFor (gainComputers[1]);

    // A channel-1 factor of 0 falls back to channel 0's. Gains the band already holds are not handed over
    // again: a redesign to the same targets would only make the band glide onto where it already is, which
    // yields the same samples at several times the cost.
    const auto gain0 = static_cast<float> (factor0);
    // Narrowed before the comparison, since float is what setGain is handed; an unrounded double
    // would seldom match.
    const auto gain1 = static_cast<float> (factor1);

    if (band.gain[0].load (std::memory_order_relaxed) != gain0
        || band.gain[1].load (std::memory_order_relaxed) != (gain1 > 0.0f ? gain1 : gain0))
        band.setGain (gain0, gain1);
}

// A copy: the detectors stay as they are until takeFollowers, so a declined pass can simply drop
// it.
SmoothedIIRFilter::SquaredFollowers V81::squaredFollowers() const noexcept
{
    const auto& first = gainComputers[0].detector;
    const auto& second = gainComputers[1].detector;

    SmoothedIIRFilter::SquaredFollowers followers;
    followers.attack = { first.attackCoefficient, second.attackCoefficient };
    followers.release = { first.releaseCoefficient, second.releaseCoefficient };
    followers.state = { first.state, second.state };
    return followers;
}

void V81::takeFollowers (const SmoothedIIRFilter::SquaredFollowers& followers) noexcept
{
    gainComputers[0].detector.state = followers.state[0];
    gainComputers[1].detector.state = followers.state[1];
    // The followers work on squares, so the root comes first: a last value of 0.25 is an envelope
    // of 0.5, about -6 dB.
    gainComputers[0].takeEnvelope (std::sqrt (followers.last[0]));
    gainComputers[1].takeEnvelope (std::sqrt (followers.last[1]));
}

bool V81::followBesideBand (juce::AudioBuffer<double>& main, juce::AudioBuffer<double>& key) noexcept
{
    if (gainComputers[0].detector.mode != MonoEnvelopeDetector::rms || gainComputers[1].detector.mode != MonoEnvelopeDetector::rms)
        return false;

    auto followers = squaredFollowers();

    if (! FilterSection::processBesideKeyChain (band, main, { &keyLowPass, &keyHighPass }, key, followers))
        return false;

    takeFollowers (followers);
    return true;
}

//==============================================================================
void V81::processInSeries (V81& first, V81& second, juce::AudioBuffer<double>& main) noexcept
{
    const int chunkLength = first.keyCopy.getNumSamples();

    // One unit cannot be paired with itself, as its second run must start from the state its first
    // run leaves. Unequal chunk lengths would hand gains over at different samples.
    if (&first == &second || second.keyCopy.getNumSamples() != chunkLength)
    {
        first.process (main, main);
        second.process (main, main);
        return;
    }

    // Needed here because processChunk, called directly below, does not apply marks.
    first.applyPendingSettings();
    second.applyPendingSettings();

    // Chunk by chunk: the second unit's chunk depends only on the first's output for it and on its own
    // state, so taking both units' chunks in turn gives what the first unit's whole block and then the
    // second's do.
    for (int start = 0; start < main.getNumSamples(); start += chunkLength)
    {
        const int numSamples = juce::jmin (chunkLength, main.getNumSamples() - start);

        // Decided afresh for each chunk; a refusal must come before anything is processed, since
        // both units then run the chunk in full.
        if (! processChunksInSeries (first, second, main, start, numSamples))
        {
            first.processChunk (main, main, start, numSamples);
            second.processChunk (main, main, start, numSamples);
        }
    }
}

// The single pass asks for what followBesideBand asks, and for the filtered key not to be wanted.
bool V81::followsInOnePass() const noexcept
{
    return gainComputers[0].detector.mode == MonoEnvelopeDetector::rms && gainComputers[1].detector.mode == MonoEnvelopeDetector::rms
           && params[listen].load() == 0.0f;
}

bool V81::processChunksInSeries (V81& first, V81& second, juce::AudioBuffer<double>& mainBuffer,
                                 int startSample, int numSamples) noexcept
{
    // Both computers are fed in this pass, so two channels are required; narrower signals take the
    // separate route.
    if (mainBuffer.getNumChannels() < 2 || first.keyCopy.getNumChannels() < 2 || second.keyCopy.getNumChannels() < 2
        || ! first.followsInOnePass() || ! second.followsInOnePass())
        return false;

    juce::AudioBuffer<double> main (mainBuffer.getArrayOfWritePointers(), mainBuffer.getNumChannels(),
                                    startSample, numSamples);

    auto firstFollowers = first.squaredFollowers();
    auto secondFollowers = second.squaredFollowers();

    if (! FilterSection::processKeyedBandsInSeries ({ first.band, { &first.keyLowPass, &first.keyHighPass }, firstFollowers },
                                                    { second.band, { &second.keyLowPass, &second.keyHighPass }, secondFollowers },
                                                    main))
        return false;

    // Gains go over only after the whole pass, so both bands run this chunk with their previous
    // gains, as in processChunk.
    for (auto* unit : { &first, &second })
    {
        unit->takeFollowers (unit == &first ? firstFollowers : secondFollowers);
        unit->handOverGains();
    }

    return true;
}

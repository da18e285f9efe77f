#include "engine/LimiterStagesInSeries.h"

#include "engine/DetectorRuns.h"
#include "engine/VectorClones.h"

using namespace detectorRuns;

W37_VECTOR_CLONES void LimiterStagesInSeries::process (CompressorCore& first, CompressorCore& second,
                                                       const juce::dsp::AudioBlock<double>& block) noexcept
{
    constexpr int detectorRunLength = CompressorCore::detectorRunLength;
    const int numChannels = first.processableChannels ((int) block.getNumChannels());

    // The stages side by side take the channels in pairs; anything else goes one stage after the other.
    if (numChannels != second.processableChannels ((int) block.getNumChannels()) || numChannels % 2 != 0
        || first.recording || second.recording)
    {
        auto view = block;
        const juce::dsp::ProcessContextReplacing<double> context (view);
        first.processContext (context);
        second.processContext (context);
        return;
    }

    juce::ScopedNoDenormals noDenormals;

    const auto firstCurve = first.beginBlock();
    const auto secondCurve = second.beginBlock();
    const int numSamples = (int) block.getNumSamples();

    struct Stage
    {
        double minGain = 1.0, maxGain = 1.0, last = 1.0;
    } stages[2];

    const auto applies = [&block] (Stage& stage)
    {
        return [&block, &stage] (int channel, int offset, const double* gains, const float*, int run)
        {
            applyGains (block.getChannelPointer ((size_t) channel) + (size_t) offset, gains, run, stage.minGain, stage.maxGain);
        };
    };

    const auto firstVisit = applies (stages[0]);
    const auto secondVisit = applies (stages[1]);

    for (int channel = 0; channel < numChannels && numSamples > 0; channel += 2)
    {
        auto* out0 = block.getChannelPointer ((size_t) channel);
        auto* out1 = block.getChannelPointer ((size_t) channel + 1);
        double* firstLevels = first.detector.getStates() + channel;
        double* secondLevels = second.detector.getStates() + channel;
        DetectorPair firstPair (firstLevels[0], firstLevels[1], firstCurve.detector, firstCurve.unityBelow);
        DetectorPair secondPair (secondLevels[0], secondLevels[1], secondCurve.detector, secondCurve.unityBelow);

        // Round r steps the first detector through run r and the second through run r - 1, which the
        // first stage's gains scaled in round r - 1.
        for (int offset = 0, previous = 0;; offset += detectorRunLength)
        {
            const int run = std::max (0, std::min (detectorRunLength, numSamples - offset));

            if (run == 0 && previous == 0)
                break;

            const int previousOffset = offset - detectorRunLength;
            double firstEnvelopes0[detectorRunLength], firstEnvelopes1[detectorRunLength];
            double secondEnvelopes0[detectorRunLength], secondEnvelopes1[detectorRunLength];
            firstPair.startRun();
            secondPair.startRun();

            const int together = std::min (run, previous);
            int i = 0;

            for (; i < together; ++i)
            {
                firstPair.step (out0[offset + i], out1[offset + i]);
                secondPair.step (out0[previousOffset + i], out1[previousOffset + i]);
                firstEnvelopes0[i] = firstPair.first();
                firstEnvelopes1[i] = firstPair.second();
                secondEnvelopes0[i] = secondPair.first();
                secondEnvelopes1[i] = secondPair.second();
            }

            for (int k = i; k < run; ++k)
            {
                firstPair.step (out0[offset + k], out1[offset + k]);
                firstEnvelopes0[k] = firstPair.first();
                firstEnvelopes1[k] = firstPair.second();
            }

            for (int k = i; k < previous; ++k)
            {
                secondPair.step (out0[previousOffset + k], out1[previousOffset + k]);
                secondEnvelopes0[k] = secondPair.first();
                secondEnvelopes1[k] = secondPair.second();
            }

            if (run > 0)
            {
                if (firstPair.firstReaches())
                    first.kneeRun (firstCurve, channel, offset, firstEnvelopes0, run, firstVisit);

                stages[0].last = firstPair.secondReaches()
                                     ? first.kneeRun (firstCurve, channel + 1, offset, firstEnvelopes1, run, firstVisit)
                                     : 1.0;
            }

            if (previous > 0)
            {
                if (secondPair.firstReaches())
                    second.kneeRun (secondCurve, channel, previousOffset, secondEnvelopes0, previous, secondVisit);

                stages[1].last = secondPair.secondReaches()
                                     ? second.kneeRun (secondCurve, channel + 1, previousOffset, secondEnvelopes1, previous, secondVisit)
                                     : 1.0;
            }

            previous = run;
        }

        firstLevels[0] = firstPair.first();
        firstLevels[1] = firstPair.second();
        secondLevels[0] = secondPair.first();
        secondLevels[1] = secondPair.second();
    }

    CompressorCore* const cores[] = { &first, &second };

    for (int k = 0; k < 2; ++k)
    {
        auto& core = *cores[k];

        if (numChannels > 0 && numSamples > 0)
            core.lastGain = (float) stages[k].last;

        core.reductionDb.skip (numSamples);
        core.updateMeter (peakReductionDb (stages[k].minGain, stages[k].maxGain));
    }
}

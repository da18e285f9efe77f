#pragma once

#include "engine/FilterSection.h"
#include "engine/Z_264.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// A very faint copy of the stereo signal, saturated and high-passed, added back with the channels
// swapped: the left copy goes into the right channel and the right copy into the left. A mono input
// gets nothing.
//
// prepareHiss() on the preparing thread while nothing processes; addHiss() on the audio thread. The
// copy buffer is sized by prepareHiss(); addHiss() never allocates.
class HissStage
{
public:
    explicit HissStage (stk::DSPContext* dspContext);

    // Call last in preparation: the shaper's DC trackers take the context's shared cutoff in force then.
    void prepareHiss (juce::dsp::ProcessSpec spec);

    void addHiss (juce::AudioBuffer<double>& chain) noexcept;

    double hissGain() const noexcept;

    float hissMode = 4.0f;
    FilterSection hissHighPass { FilterSection::highPass };
    double hissCutoffHz = 60.0;
    Z_264 hissShaper;
    double hissDrive = 0.04;
    double hissLevelDb = -100.0;    // nothing is added before preparation
    int preparedInputChannels = 0;

private:
    void addHissPiece (juce::AudioBuffer<double>& chain, int start, int numSamples) noexcept;

    juce::AudioBuffer<double> hissCopy;
};

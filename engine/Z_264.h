#pragma once

#include "engine/DSPContext.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

// The data of a one-pole low-pass: coefficient a and state y, y := (1 - a) v + a y.
class OnePoleLP : public stk::DSPClient
{
public:
    OnePoleLP (stk::DSPContext* dspContext, float initialState) noexcept
        : context (dspContext), y (initialState) {}

    float process (float v) noexcept
    {
        y = (1.0f - a) * v + a * y;
        return y;
    }

    stk::DSPContext* context;
    float a = 1.0f;
    float y;
};

// Per-sample waveshaper: y = (1 - d) x + curve (d x), with the drive d ramped linearly over 50 ms per
// channel. Two curves: a triple cubic soft clip (mode 0) and a sine fold (mode 1) whose DC is tracked
// and removed per channel. The curves are evaluated in 32-bit float. Channels other than 0 and 1 pass.
// Inert (samples pass unchanged) until the first setDrive().
//
// Single-threaded: set it up and run it on one thread, or set it up while nothing processes.
class Z_264
{
public:
    using SampleFunction = void (*) (Z_264*, double* sample, int channel);
    using CurveFunction = double (*) (Z_264*, double input, int channel);

    explicit Z_264 (stk::DSPContext* dspContext) noexcept;
    virtual ~Z_264() = default;

    static std::unique_ptr<Z_264> create (stk::DSPContext* dspContext);

    // d := 0 at or below 1e-4, else at most 1; both ramps head for d from where they are (at once
    // before the first prepare). From the first call on, the curve runs on every sample.
    void setDrive (float x) noexcept;

    // 0 cubic, 1 sine fold; any other value is stored and keeps the current curve.
    void setMode (int m) noexcept;

    // Sets the context's shared cutoff and this shaper's two DC trackers.
    void setCutoff (float hz) noexcept;

    // Drive ramps restart from 0 with a 50 ms length; the trackers take the context's shared cutoff and
    // keep their state.
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    // One sample in place.
    void process (double& sample, int channel) noexcept { sampleFunction (this, &sample, channel); }

    // Every sample of each channel, channel by channel. The same samples as process (sample, channel)
    // on each in turn: the channels share no state.
    void process (juce::AudioBuffer<double>& buffer) noexcept;
    void process (const juce::dsp::AudioBlock<double>& block) noexcept;
    void processChannel (double* samples, int numSamples, int channel) noexcept;

    // One channel of one shaper: what processChannel (samples, numSamples, channel) does to it.
    struct Lane
    {
        Z_264* shaper;
        double* samples;
        int channel;
    };

    // Up to maxLanes lanes of numSamples each, with exactly the results of processChannel on each in
    // turn. Each shaper and channel may appear once, each lane with its own samples. The sine-fold lanes
    // go a run at a time together, so that their DC trackers' recursions overlap instead of each waiting
    // for the one before.
    static constexpr int maxLanes = 4;

    // The samples of a run: the curves' operations go a stage at a time over that many samples.
    static constexpr int runLength = 256;
    static void processSideBySide (const Lane* lanes, int numLanes, int numSamples) noexcept;

    // The sample function installed by setDrive().
    static void processSample (Z_264* shaper, double* sample, int channel) noexcept;
    static double cubicCurve (Z_264* shaper, double input, int channel) noexcept;
    static double sineFoldCurve (Z_264* shaper, double input, int channel) noexcept;

    // The fold before its DC is removed: v(u) = s3^2 + s3 - 0.1 of the nested sines. The sines are
    // FloatMath::sin (within 1 ulp of the correctly rounded float sine), std::sin outside its range.
    static float rawSineFold (float u) noexcept;

    float getDrive() const noexcept                 { return drive; }
    int getMode() const noexcept                    { return mode; }
    int getSampleRate() const noexcept              { return sampleRate; }
    double getCurrentDrive (int channel) const noexcept { return driveRamps[static_cast<size_t> (channel)].getCurrentValue(); }
    bool isActive() const noexcept                  { return sampleFunction != &doNothing; }
    CurveFunction getCurve() const noexcept         { return curveFunction; }
    const OnePoleLP& getTracker (int channel) const noexcept { return trackers[static_cast<size_t> (channel)]; }

    static const float cubicOutputGain;      // 10^(-0.2)
    static const float sineFoldOutputGain;   // 10^(0.2)

protected:
    static void doNothing (Z_264*, double*, int) noexcept {}

    // Up to runLength samples through a curve, each with its own drive.
    static void cubicRun (double* samples, const float* drives, int n) noexcept;
    static void sineFoldRun (double* samples, const float* drives, int n, OnePoleLP& tracker) noexcept;

    // The next n drives of a channel's ramp.
    void takeDrives (float* drives, int n, int channel) noexcept;

    // As takeDrives, but where the ramp stands still only drives[0], the drive of all n, and true.
    bool takeDrivesUnlessSteady (float* drives, int n, int channel) noexcept;
    bool foldsInRuns (int channel) const noexcept;

    // The folds of up to maxLanes x runLength clamped inputs, all within the float sine's fast range, in place;
    // nearZero: all within its near range too.
    static void foldsInSinRange (float* folds, int n, bool nearZero) noexcept;
    float trackerCoefficient (float hz) const noexcept;

    stk::DSPContext* context;
    float drive = 0.5f;
    SampleFunction sampleFunction = &doNothing;
    CurveFunction curveFunction = &cubicCurve;
    int mode = 0;
    std::array<OnePoleLP, 2> trackers;
    int sampleRate = 44100;
    std::array<juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>, 2> driveRamps;
};

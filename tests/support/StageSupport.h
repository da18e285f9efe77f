#pragma once

#include "engine/SubProcessor.h"
#include "support/SignalTools.h"

#include <memory>

// Compressor stages set up as the processor sets them up, for the stage tests.
namespace StageSupport
{
    // What the processor's parameter routing sends a stage, by default the values it sends for the
    // parameters' defaults (stepped attack, release and link).
    struct Settings
    {
        float scSwitch = 0.0f;
        float ratioFeel = 1.0f;
        float scHpfFeel = 1.0f;
        float lookAhead = 0.0f;
        float threshold = -10.0f;
        float ratio = 2.0f;           // "processor1": the step index
        float attack = 6.85408f;
        float release = 12.9442f;
        float knee = 0.0f;
        float keyLimiterThreshold = -0.0f;   // "Dynamics" 0
        float scHpf = 0.0f;
        float osSwitch = 0.0f;
        float osType = 0.0f;
        float psi = 0.0f;
        float link = 97.0f;
        float soul = 0.0f;
        float sub = 0.0f;
    };

    inline void apply (SubProcessor& stage, const Settings& s)
    {
        stage.setParameter (SubProcessor::osSwitch, s.osSwitch);
        stage.setParameter (SubProcessor::osType, s.osType);
        stage.setParameter (SubProcessor::ratioFeel, s.ratioFeel);
        stage.setParameter (SubProcessor::scHpfFeel, s.scHpfFeel);
        stage.setParameter (SubProcessor::attack, s.attack);
        stage.setParameter (SubProcessor::threshold, s.threshold);
        stage.setParameter (SubProcessor::ratio, s.ratio);
        stage.setParameter (SubProcessor::release, s.release);
        stage.setParameter (SubProcessor::knee, s.knee);
        stage.setParameter (SubProcessor::scHpf, s.scHpf);
        stage.setParameter (SubProcessor::keyLimiterThreshold, s.keyLimiterThreshold);
        stage.setParameter (SubProcessor::psi, s.psi);
        stage.setParameter (SubProcessor::stereoLink, s.link);
        stage.setParameter (SubProcessor::soul, s.soul);
        stage.setParameter (SubProcessor::osSwitch, s.osSwitch);   // the processor re-sends it after "Soul"
        stage.setParameter (SubProcessor::scSwitch, s.scSwitch);
        stage.setParameter (SubProcessor::lookAhead, s.lookAhead);
        stage.setParameter (SubProcessor::sub, s.sub);
    }

    // A clock that never moves: the first block applies every drift once, later blocks none.
    inline juce::uint32 frozenClock() { return 1000; }

    struct Stage
    {
        Stage (double rate, int channels, const Settings& settings, const char* name = "processor1",
               int maximumBlock = 512, SubProcessor::Clock clock = &frozenClock, juce::int64 seed = 1)
            : spec { rate, (juce::uint32) maximumBlock, (juce::uint32) channels }
        {
            context.setSampleRate (rate);
            stage = std::make_unique<SubProcessor> (&context, name);
            stage->clock = clock;
            stage->random.setSeed (seed);
            stage->prepare (spec);
            apply (*stage, settings);
        }

        SubProcessor* operator->() const noexcept { return stage.get(); }
        SubProcessor& operator*() const noexcept  { return *stage; }

        // The whole of main in blocks of the given size, keyed by the matching part of key.
        void run (juce::AudioBuffer<double>& main, const juce::AudioBuffer<double>& key, int blockSize = 512)
        {
            for (int start = 0; start < main.getNumSamples(); start += blockSize)
            {
                const int n = juce::jmin (blockSize, main.getNumSamples() - start);
                auto mainPart = SignalTools::view (main, start, n);
                stage->process (mainPart, SignalTools::view (key, start, n));
            }
        }

        // Keyed by a copy of its own input, as the chain keys it with "SC SW" off.
        void runSelfKeyed (juce::AudioBuffer<double>& main, int blockSize = 512)
        {
            const auto key = main;
            run (main, key, blockSize);
        }

        stk::DSPContext context;
        juce::dsp::ProcessSpec spec;
        std::unique_ptr<SubProcessor> stage;
    };
}

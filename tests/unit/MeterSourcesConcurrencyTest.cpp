// The meters' value sources read only what the audio thread publishes atomically: every processor
// reader the main panel's sources use is polled from the message thread, through the meters and
// directly, while another thread processes loud audio through the limiter and both compressor
// stages, and then the same through an open editor's main panel. Meant for the ThreadSanitizer build,
// which reports any reader that races the audio thread.

#include "controls/GRMeter.h"
#include "controls/IOMeter.h"
#include "support/EditorTestSupport.h"
#include "support/MeterTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
   #if W37_UNDER_SANITIZER
    constexpr int polls = 150;
   #else
    constexpr int polls = 600;
   #endif

    // The sources as the main panel builds them over the processor's readers.
    float peakSource (PluginProcessor& p, bool output)
    {
        const float left = p.takePeakDb (output, 0);
        const float right = p.takePeakDb (output, 1);
        return p.preparedInputChannels == 1 ? left : (left + right) * 0.5f;
    }

    float reductionSource (PluginProcessor& p, bool right, bool overDrive)
    {
        const auto stage = [right] (const SubProcessor& s)
        { return (float) (right ? s.grRight.getCurrentValue() : s.grLeft.getCurrentValue()); };

        return stage (p.subProcessor1) + (overDrive ? stage (p.subProcessor2) : 0.0f);
    }

    float compressorSource (PluginProcessor& p, bool overDrive)
    {
        const auto stage = [] (const SubProcessor& s)
        {
            const double left = s.grLeft.getCurrentValue();
            return (float) (s.channelCount == 2 ? (left + s.grRight.getCurrentValue()) * 0.5 : left);
        };

        return stage (p.subProcessor1) + (overDrive ? stage (p.subProcessor2) : 0.0f);
    }

    void setBothStagesAndTheLimiterToWork (PluginProcessor& p)
    {
        TestSupport::setPlainValue (*p.parameterTree.getParameter (ParameterIDs::limiterMode), 1.0f);
        TestSupport::setPlainValue (*p.parameterTree.getParameter (ParameterIDs::limiterThreshold), -18.0f);
        TestSupport::setPlainValue (*p.parameterTree.getParameter (ParameterIDs::overDrive), 50.0f);
        TestSupport::setPlainValue (*p.parameterTree.getParameter (ParameterIDs::makeup), 18.0f);
    }

    // A loud 220 Hz tone processed block after block on a thread of its own, as a host's audio
    // thread does (inside the framework's callback lock when asked), until stopped.
    struct LoudAudio
    {
        LoudAudio (PluginProcessor& p, bool holdCallbackLock)
            : thread ([this, &p, holdCallbackLock]
            {
                juce::AudioBuffer<float> buffer (4, 256);
                juce::MidiBuffer midi;
                double phase = 0.0;

                while (running.load())
                {
                    for (int i = 0; i < buffer.getNumSamples(); ++i, phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / 44100.0)
                    {
                        const auto v = (float) (1.5 * std::sin (phase));
                        buffer.setSample (0, i, v);
                        buffer.setSample (1, i, 0.8f * v);
                        buffer.setSample (2, i, 0.0f);
                        buffer.setSample (3, i, 0.0f);
                    }

                    if (holdCallbackLock)
                    {
                        const juce::ScopedLock callback (p.getCallbackLock());
                        p.processBlock (buffer, midi);
                    }
                    else
                    {
                        p.processBlock (buffer, midi);
                    }

                    ++blocks;
                }
            })
        {
        }

        ~LoudAudio() { stop(); }

        void stop()
        {
            running = false;

            if (thread.joinable())
                thread.join();
        }

        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 };
        std::thread thread;   // last: it starts once the flags above exist
    };
}

TEST (MeterSources, ReadOnlyWhatTheAudioThreadPublishesAtomically)
{
    auto processor = TestSupport::createProcessor();
    auto& p = *processor;
    p.editorHeight = 411.0;

    setBothStagesAndTheLimiterToWork (p);
    p.prepareToPlay (44100.0, 256);

    const bool overDrive = true;
    juce::Component panel;
    panel.setSize (962, 411);
    IOMeter ioMeter (p,
                     [&] { return peakSource (p, false); }, [&] { return p.getLevelDb (0); },
                     [&] { return peakSource (p, true); }, [&] { return p.getLevelDb (1); },
                     [&] { return reductionSource (p, false, overDrive); }, [&] { return reductionSource (p, true, overDrive); });
    meters::GRMeter limiterMeter (0, [&] { return p.getLimiterReductionDb(); }, 99, false, 0.9f);
    meters::GRMeter compressorMeter (1, [&] { return compressorSource (p, overDrive); }, 141, true, 0.5f);
    compressorMeter.rangeDb = 50.0f;
    panel.addAndMakeVisible (ioMeter);
    ioMeter.setBounds (681, 55, 241, 202);
    limiterMeter.setSize (52, 17);
    compressorMeter.setSize (128, 105);

    LoudAudio audio (p, false);

    float loudestInput = -100.0f, mostReduction = 0.0f, mostLimiting = 0.0f;

    for (int i = 0; i < polls; ++i)
    {
        // What the message thread does while the editor is open: the processor's meter timer, the
        // meters' polls and paints.
        p.timerCallback (ProcessorTimers::levelMeters);
        ioMeter.timerCallback (IOMeter::pollTimer);
        limiterMeter.timerCallback (meters::GRMeter::pollTimer);
        compressorMeter.timerCallback (meters::GRMeter::pollTimer);

        if (i % 10 == 0)
        {
            ControlTest::paint (ioMeter);
            ControlTest::paint (limiterMeter);
            ControlTest::paint (compressorMeter);
        }

        // Every reader on its own as well, the key limiter's reduction included.
        loudestInput = juce::jmax (loudestInput, p.getLevelDb (0));
        mostReduction = juce::jmax (mostReduction, compressorSource (p, overDrive), reductionSource (p, true, overDrive));
        mostLimiting = juce::jmax (mostLimiting, p.getLimiterReductionDb());
        juce::ignoreUnused (p.subProcessor1.keyLimiter.getReductionDb(), p.subProcessor2.keyLimiter.getReductionDb(),
                            p.subProcessor1.grCombined.getCurrentValue(), p.getMainBusNumInputChannels());

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    audio.stop();

    EXPECT_GT (audio.blocks.load(), 10);
    EXPECT_GT (loudestInput, -20.0f);
    EXPECT_GT (mostReduction, 1.0f);
    EXPECT_GT (mostLimiting, 0.0f) << "output " << p.getLevelDb (1);
    EXPECT_GT (ioMeter.inputPeakHold.getCurrentValue(), -30.0f);
}

// The same with the editor open: the main panel's own sources, polled by its meters' timers and read
// by the panel's lamps as the message thread draws the editor, while the audio thread processes.
TEST (MeterSources, ThePanelsOwnSourcesPollWhileAudioRunsWithTheEditorOpen)
{
    EditorTest::Instance instance;
    auto& p = *instance.processor;

    setBothStagesAndTheLimiterToWork (p);
    p.prepareToPlay (44100.0, 256);

    auto& editor = instance.open();
    auto& panel = instance.panel();

    LoudAudio audio (p, true);

    float mostReduction = 0.0f, mostLimiting = 0.0f;

    for (int i = 0; i < polls; ++i)
    {
        p.timerCallback (ProcessorTimers::levelMeters);
        panel.ioMeter.timerCallback (IOMeter::pollTimer);
        panel.limiterMeter.timerCallback (meters::GRMeter::pollTimer);
        panel.compressorMeter.timerCallback (meters::GRMeter::pollTimer);
        panel.timerCallback (W37GUI::lampsTimer);

        if (i % 20 == 0)
            juce::ignoreUnused (EditorTest::snapshot (editor));   // the lamps read the key limiters as they are drawn

        mostReduction = juce::jmax (mostReduction, panel.compressorMeter.getDisplayedValue());
        mostLimiting = juce::jmax (mostLimiting, panel.limiterMeter.getDisplayedValue());
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    audio.stop();

    EXPECT_GT (audio.blocks.load(), 10);
    EXPECT_GT (panel.ioMeter.inputPeakHold.getCurrentValue(), -30.0f);
    EXPECT_GT (panel.ioMeter.leftReductionHold.getCurrentValue(), 1.0f);
    EXPECT_GT (mostReduction, 1.0f);
    EXPECT_GT (mostLimiting, 0.01f);
}

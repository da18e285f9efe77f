// Every dynamics block on the blocks that break naive code: no samples, one sample, silence,
// denormal-sized values and more samples than prepared. None may produce a NaN, and none may compute a
// subnormal (subnormal arithmetic is what makes a silent tail slow).

#include <gtest/gtest.h>

#include "engine/BlockDelay.h"
#include "engine/CompressorCore.h"
#include "engine/GainRamp.h"
#include "engine/LimiterChain.h"
#include "engine/MClipper.h"
#include "support/DspTestHelpers.h"

#include <cfloat>
#include <memory>

using DspTest::makeSpec;

namespace
{
    // The block length that the subjects are prepared for. The signals range from 0 samples to 3 *
    // 512 + 7 = 1543.
    constexpr int maximumBlockSize = 512;

    // One block of the system, prepared at 48 kHz stereo with settings that make it work on any signal.
    struct Subject
    {
        // The test owns its subject through a unique_ptr to this base, so deleting it needs a
        // virtual destructor.
        virtual ~Subject() = default;
        virtual void process (juce::AudioBuffer<double>& buffer) = 0;
        // A figure that the test only checks for being finite, so a subject may return a sum or a
        // constant here.
        virtual double meter() const = 0;
        virtual bool copiesSamples() const   { return false; }   // a pure delay passes values on as they are
    };

    // Runs one CompressorCore through the entry that the mode selects, with the block itself as
    // the detector key in all three.
    struct CoreSubject : Subject
    {
        enum class Mode { keyed, lookahead, selfKeyed };

        // The look-ahead mode needs the name "processor1": the equivalence tests expect a core of
        // that name to delay its audio, and one named "processor2" not to.
        explicit CoreSubject (Mode m) : mode (m), core (m == Mode::lookahead ? "processor1" : "edge")
        {
            core.thresholdDb = -60.0;
            core.ratio = 8.0;
            core.kneeWidthDb = 4.712;
            core.attackMs = 1.0;
            core.releaseMs = 50.0;
            core.updateCoefficients();
            core.prepare (makeSpec (48000.0, maximumBlockSize, 2));
        }

        void process (juce::AudioBuffer<double>& buffer) override
        {
            // The core writes its result into the buffer, so the key has to be a copy; otherwise
            // the detector could read samples that were already reduced.
            const auto key = buffer;

            if (mode == Mode::keyed)
            {
                last = core.process (buffer, key);
            }
            else if (mode == Mode::lookahead)
            {
                last = core.processWithLookahead (buffer, key);
            }
            else
            {
                // The block refers to the buffer's own memory, so the replacing context leaves the
                // result in the buffer.
                juce::dsp::AudioBlock<double> block (buffer);
                core.processContext (juce::dsp::ProcessContextReplacing<double> (block));
            }
        }

        // Adding the figures lets one check cover all of them, since a NaN or an infinity in any
        // term makes the sum non-finite. A mean taken over an empty block, 0 / 0, would show up
        // here.
        double meter() const override   { return core.getReductionDb() + last.channel0 + last.channel1; }

        Mode mode;
        CompressorCore core;
        GainReductionPair last;
    };

    struct LimiterSubject : Subject
    {
        LimiterSubject()
        {
            chain.thresholdDb = -18.0;
            chain.releaseMs = 3.0;
            chain.applySettings();
            chain.prepare (makeSpec (48000.0, maximumBlockSize, 2));
        }

        void process (juce::AudioBuffer<double>& buffer) override
        {
            juce::dsp::AudioBlock<double> block (buffer);
            chain.process (block);
        }

        double meter() const override   { return chain.getReductionDb(); }

        LimiterChain chain;
    };

    struct ClipperSubject : Subject
    {
        ClipperSubject()
        {
            clipper.prepare (makeSpec (48000.0, maximumBlockSize, 2));
            clipper.setThreshold (-18.0);
            clipper.kneeWidthDb = 5.0;
        }

        void process (juce::AudioBuffer<double>& buffer) override
        {
            juce::dsp::AudioBlock<double> block (buffer);
            clipper.process (block);
            // The meter is moved on by a call of its own, which gets the block length, 0 for an
            // empty block.
            clipper.advanceMeter (buffer.getNumSamples());
        }

        double meter() const override   { return clipper.getMeterDb(); }

        MClipper clipper;
    };

    struct RampSubject : Subject
    {
        RampSubject()   { ramp.setImmediate (0.5); }

        void process (juce::AudioBuffer<double>& buffer) override
        {
            // The target flips between 0.5 and 0.75 on every call, so each block is given a change
            // of gain to work on and not a settled one. The first call goes from 0.5 to 0.75.
            ramp.setTarget (ramp.getTarget() == 0.5 ? 0.75 : 0.5);
            ramp.process (buffer);
        }

        double meter() const override   { return ramp.getTarget(); }

        GainRamp ramp;
    };

    struct DelaySubject : Subject
    {
        DelaySubject()
        {
            line.prepare (makeSpec (48000.0, maximumBlockSize, 2));
            line.setEnabled (true);
            // 2 ms at 48 kHz is about 96 samples, so a full block gets back part of its own input
            // while the one-sample block gets samples of earlier blocks.
            line.setSeconds (0.002f);
        }

        void process (juce::AudioBuffer<double>& buffer) override   { line.process (buffer); }
        double meter() const override                                { return 0.0; }
        // Delayed subnormals come out at other positions than they went in, so comparing them with
        // the input of the same position would mistake copying for arithmetic.
        bool copiesSamples() const override                          { return true; }

        BlockDelay line;
    };

    struct SubjectCase
    {
        const char* name;
        // A factory and not an object, so that each test starts with a newly prepared subject and
        // no state leaks from one signal's test into another's.
        std::function<std::unique_ptr<Subject>()> make;
    };

    struct SignalCase
    {
        const char* name;
        std::function<juce::AudioBuffer<double>()> make;
    };

    const std::vector<SubjectCase> subjects {
        { "CompressorCoreProcess", [] { return std::make_unique<CoreSubject> (CoreSubject::Mode::keyed); } },
        { "CompressorCoreLookahead", [] { return std::make_unique<CoreSubject> (CoreSubject::Mode::lookahead); } },
        { "CompressorCoreContext", [] { return std::make_unique<CoreSubject> (CoreSubject::Mode::selfKeyed); } },
        { "LimiterChain", [] { return std::make_unique<LimiterSubject>(); } },
        { "MClipper", [] { return std::make_unique<ClipperSubject>(); } },
        { "GainRamp", [] { return std::make_unique<RampSubject>(); } },
        { "BlockDelay", [] { return std::make_unique<DelaySubject>(); } },
    };

    // DBL_MIN is the smallest normal double, so dividing it by 2 to 9, as the Denormals entry
    // does, gives nothing but subnormals, here with alternating signs. Infinities and NaNs are not
    // fed in, so any that come out were made by the subject.
    const std::vector<SignalCase> signals {
        { "NoSamples", [] { return juce::AudioBuffer<double> (2, 0); } },
        { "OneSample", [] { return DspTest::constantBuffer (2, 1, 0.9); } },
        { "Silence", [] { return DspTest::constantBuffer (2, maximumBlockSize, 0.0); } },
        { "Denormals", [] { return DspTest::makeBuffer (2, maximumBlockSize, [] (int c, int i)
                                   { return (i % 2 == 0 ? 1.0 : -1.0) * DBL_MIN / (2.0 + c + i % 7); }); } },
        { "LongerThanPrepared", [] { return DspTest::noiseBuffer (2, 3 * maximumBlockSize + 7, 2.0, 1); } },
    };

    using EdgeCase = std::tuple<SubjectCase, SignalCase>;

    class EdgeBlocks : public ::testing::TestWithParam<EdgeCase> {};

    TEST_P (EdgeBlocks, GiveNoNaNAndNoSubnormals)
    {
        const auto& [subjectCase, signalCase] = GetParam();
        auto subject = subjectCase.make();

        // Run it several times, after a loud block and before one, so that state carried between blocks counts.
        auto loud = DspTest::noiseBuffer (2, maximumBlockSize, 1.0, 2);
        subject->process (loud);

        // From the second pass on, the subject carries the state left by the same signal, so under
        // silence its detectors and smoothers have had several blocks to decay.
        for (int repeat = 0; repeat < 4; ++repeat)
        {
            const auto input = signalCase.make();
            auto buffer = input;
            subject->process (buffer);

            // These are fatal assertions, because the sample loop below reads input and buffer at
            // the same positions and needs equal lengths.
            ASSERT_EQ (buffer.getNumSamples(), input.getNumSamples());
            ASSERT_TRUE (DspTest::allFinite (buffer)) << "repeat " << repeat;
            ASSERT_TRUE (std::isfinite (subject->meter())) << "repeat " << repeat;

            // A sample left exactly as it came in is no arithmetic; any other subnormal is.
            for (int c = 0; c < buffer.getNumChannels() && ! subject->copiesSamples(); ++c)
            {
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    // For the Silence signal the input is 0, so a decaying tail that leaves a tiny
                    // value in the buffer differs from it and is examined.
                    if (buffer.getSample (c, i) != input.getSample (c, i))
                    {
                        ASSERT_NE (std::fpclassify (buffer.getSample (c, i)), FP_SUBNORMAL) << "repeat " << repeat << ", sample " << i;
                    }
                }
            }
        }

        auto after = DspTest::noiseBuffer (2, maximumBlockSize, 1.0, 3);
        subject->process (after);
        EXPECT_TRUE (DspTest::allFinite (after));
        EXPECT_TRUE (std::isfinite (subject->meter()));
    }

    INSTANTIATE_TEST_SUITE_P (AllBlocks, EdgeBlocks,
                              ::testing::Combine (::testing::ValuesIn (subjects), ::testing::ValuesIn (signals)),
                              [] (const ::testing::TestParamInfo<EdgeCase>& testInfo)
                              {
                                  // GoogleTest accepts only letters, digits and underscores in
                                  // these names, so the name fields above must keep to them and
                                  // each pair must be unique. An example is MClipper_Silence.
                                  return std::string (std::get<0> (testInfo.param).name) + "_" + std::get<1> (testInfo.param).name;
                              });
}

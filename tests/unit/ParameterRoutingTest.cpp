/*
 * Drives a PluginProcessor through its host parameters and reads back what reached the two
 * SubProcessors, the V81 pair, the trims, the output limiter and clipper, and the oversamplers.
 * The table tests take a new processor per row, prepare it, write parameters with setPlain and
 * compare the targets. No audio is processed: gains are checked by their targets and meter
 * readings are put in by hand. The later tests also call parameterChanged and timerCallback
 * themselves, which puts a tick at a known point between two checks. Order matters there, because
 * the steps of a test share one processor and build on the state left by earlier ones.
 */
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "support/TestSupport.h"

#include <cmath>
#include <functional>
#include <map>
#include <thread>

namespace
{
    using Settings = std::map<ParamIndex, float>;

    // ASSERT_NE returns from the function it stands in, so it needs a void function and ends only
    // this helper. When an index has no parameter the failure is recorded, but the calling test
    // goes on and checks state that was never written.
    void setPlain (PluginProcessor& p, ParamIndex index, float value)
    {
        auto* parameter = p.parameterTree.getParameter (parameterIdAt (index));
        ASSERT_NE (parameter, nullptr);
        TestSupport::setPlainValue (*parameter, value);
    }

    // One row of the routing table. The map applies its entries in the order of their ParamIndex
    // values, whatever order a row lists them in, and holds each index once. A setting that must
    // come last therefore goes into parameter and value, as limiterMode does in the row that first
    // sets it to 0 and ends with 1.
    struct RouteCase
    {
        const char* what;
        Settings before;                     // applied first, in map order
        ParamIndex parameter;
        float value;
        std::function<void (PluginProcessor&)> check;
    };

    // Only 1 selects the first stage; any other number reads the second. The index is in
    // SubProcessor's own numbering, not that of ParamIndex.
    float stage (PluginProcessor& p, int which, int index)
    {
        return (which == 1 ? p.subProcessor1 : p.subProcessor2).getParameter (index);
    }

    class Routing : public ::testing::TestWithParam<RouteCase> {};

    TEST_P (Routing, SendsEachParameterToItsTargets)
    {
        const auto& c = GetParam();
        auto processor = TestSupport::createProcessor();
        // Preparing comes before the writes, so a row tests the live route. The Preparation test
        // does the reverse, and there the values arrive through the replay in prepareToPlay.
        processor->prepareToPlay (48000.0, 512);

        for (const auto& [index, value] : c.before)
            setPlain (*processor, index, value);

        // Kept apart from the earlier settings because some rows check that this one write also
        // updates targets which depend on them, such as the stage 2 ratio after a change of
        // ratioFeel.
        setPlain (*processor, c.parameter, c.value);
        c.check (*processor);
    }

    using P = ParamIndex;
    using S = SubProcessor;

    // What the attack targets receive for a setting of 7 in stepped mode. The V81 release expects
    // twice this, 13.70816.
    const float stepAttack7 = 6.85408f;

    INSTANTIATE_TEST_SUITE_P (Rows, Routing, ::testing::Values (
        RouteCase { "stepped attack 7", { { P::releaseAttackStep, 1 } }, P::attack, 7.0f, [] (PluginProcessor& p)
        {
            EXPECT_FLOAT_EQ (stage (p, 1, S::attack), stepAttack7);
            EXPECT_FLOAT_EQ (stage (p, 2, S::attack), stepAttack7);
            EXPECT_FLOAT_EQ (p.v81Low.getParameter (V81::attack), stepAttack7);
            EXPECT_FLOAT_EQ (p.v81Low.getParameter (V81::release), 2.0f * stepAttack7);   // doubled from 3 ms on
            // The mirror keeps the plain 7 although the targets got the stepped value.
            // RoutingResends shows the use of it: when the step switch goes off, attack returns to
            // 7 without being written again.
            EXPECT_FLOAT_EQ (p.mirror (P::attack), 7.0f);
        } },
        RouteCase { "continuous attack 2.9", { { P::releaseAttackStep, 0 } }, P::attack, 2.9f, [] (PluginProcessor& p)
        {
            // Continuous mode passes 2.9 on to the stages while the V81 release still takes a step
            // value, so one write yields two different numbers. The tolerance allows a rounding
            // error of some 40 units in the last place, against the 4 of EXPECT_FLOAT_EQ.
            EXPECT_NEAR (stage (p, 1, S::attack), 2.9f, 1.0e-5);
            EXPECT_FLOAT_EQ (p.v81Low.getParameter (V81::release), 2.157377f);   // the step of 2 ms, not doubled
        } },
        RouteCase { "stepped attack 2.5 has its own step", { { P::releaseAttackStep, 1 } }, P::attack, 2.5f, [] (PluginProcessor& p)
        {
            EXPECT_FLOAT_EQ (stage (p, 1, S::attack), 2.61803f);
            // 2.5 lies below the 3 ms from which release is doubled, so both checks expect the
            // same number.
            EXPECT_FLOAT_EQ (p.v81Low.getParameter (V81::release), 2.61803f);
        } },
        RouteCase { "stepped attack 135", { { P::releaseAttackStep, 1 } }, P::attack, 135.0f, [] (PluginProcessor& p)
        {
            EXPECT_FLOAT_EQ (stage (p, 2, S::attack), 135.55f);
            // Above 3 ms the doubling applies: 2 * 135.55 = 271.1.
            EXPECT_FLOAT_EQ (p.v81Low.getParameter (V81::release), 271.1f);
        } },
        RouteCase { "stepped release 2.5 has its own step", { { P::releaseAttackStep, 1 } }, P::release, 2.5f, [] (PluginProcessor& p)
        {
            EXPECT_FLOAT_EQ (stage (p, 1, S::release), 2.61803f);
        } },
        RouteCase { "stepped release 1000", { { P::releaseAttackStep, 1 } }, P::release, 1000.0f, [] (PluginProcessor& p)
        {
            // A stepped value can lie well away from the setting: 1000 becomes 929.0826, about 7 %
            // less.
            EXPECT_FLOAT_EQ (stage (p, 2, S::release), 929.0826f);
        } },
        RouteCase { "continuous release", { { P::releaseAttackStep, 0 } }, P::release, 1000.0f, [] (PluginProcessor& p)
        {
            EXPECT_NEAR (stage (p, 1, S::release), 1000.0f, 0.01f);
        } },
        RouteCase { "stepped link 40", { { P::linkStep, 1 } }, P::link, 40.0f, [] (PluginProcessor& p)
        {
            EXPECT_FLOAT_EQ (stage (p, 1, S::stereoLink), 37.05f);
            // Unlike attack, link stores the stepped value in its mirror, 37.05 and not the 40
            // that was set.
            EXPECT_FLOAT_EQ (p.mirror (P::link), 37.05f);
        } },
        RouteCase { "stepped link 100", { { P::linkStep, 1 } }, P::link, 100.0f, [] (PluginProcessor& p)
        {
            EXPECT_FLOAT_EQ (stage (p, 2, S::stereoLink), 97.0f);
        } },
        RouteCase { "continuous link 40", { { P::linkStep, 0 } }, P::link, 40.0f, [] (PluginProcessor& p)
        {
            EXPECT_FLOAT_EQ (stage (p, 1, S::stereoLink), 40.0f);
        } },
        RouteCase { "ratio 2 with overdrive 50", { { P::ratioFeel, 0 }, { P::overDrive, 50 } }, P::ratio, 2.0f, [] (PluginProcessor& p)
        {
            EXPECT_FLOAT_EQ (stage (p, 1, S::ratio), 2.0f);
            // OverDrive scales the part of the stage 2 ratio above 1: 1 + 50 * 3.23606 / 100 =
            // 2.61803. By this formula 0 gives a ratio of 1 and 100 the full table value 4.23606.
            // Stage 1 gets the plain setting 2 instead.
            EXPECT_NEAR (stage (p, 2, S::ratio), 1.0f + 50.0f * (4.23606f - 1.0f) / 100.0f, 1.0e-5);
            // The V81 takes the full table value; an OverDrive of 50 does not scale it.
            EXPECT_FLOAT_EQ (p.v81Low.getParameter (V81::ratio), 4.23606f);
        } },
        RouteCase { "ratio feel alone converts stage 2 again", { { P::ratio, 2 }, { P::overDrive, 50 } }, P::ratioFeel, 1.0f, [] (PluginProcessor& p)
        {
            // Only ratioFeel is written last, so stage 2 must be worked out anew from the ratio
            // and OverDrive already in place. With the feel at 1, ratio 2 stands for 4.854099
            // instead of 4.23606: 1 + 50 * 3.854099 / 100 = 2.92705.
            EXPECT_NEAR (stage (p, 2, S::ratio), 1.0f + 50.0f * (4.854099f - 1.0f) / 100.0f, 1.0e-5);
            EXPECT_FLOAT_EQ (p.v81Low.getParameter (V81::ratio), 4.23606f);   // the first table, whatever the feel
            EXPECT_FLOAT_EQ (stage (p, 1, S::ratioFeel), 1.0f);
        } },
        RouteCase { "threshold", {}, P::threshold, -20.0f, [] (PluginProcessor& p)
        {
            EXPECT_FLOAT_EQ (stage (p, 1, S::threshold), -20.0f);
            EXPECT_FLOAT_EQ (p.v81Low.getParameter (V81::threshold), -20.0f);
            // The high V81 gets the threshold times 1.6180339, so -20 becomes about -32.36, while
            // the low one takes it unscaled.
            EXPECT_FLOAT_EQ (p.v81High.getParameter (V81::threshold), static_cast<float> (-20.0 * 1.6180339));
        } },
        RouteCase { "dynamics", {}, P::dynamics, 50.0f, [] (PluginProcessor& p)
        {
            // Half of the way from 0 to -20 dB: 50 * -0.2 = -10.
            EXPECT_FLOAT_EQ (stage (p, 1, S::keyLimiterThreshold), -10.0f);
        } },
        RouteCase { "input trim", {}, P::inputTrim, 6.0f, [] (PluginProcessor& p)
        {
            // Decibels become a linear gain, 10^(dB / 20): 6 dB gives about 1.995, the -18 dB of
            // the output trim about 0.126 and the 12 dB of makeup about 3.98. Reading the target
            // keeps the check independent of any smoothing.
            EXPECT_FLOAT_EQ ((float) p.inputTrim.getTarget(), std::pow (10.0f, 6.0f * 0.05f));
        } },
        RouteCase { "output trim", {}, P::outputTrim, -18.0f, [] (PluginProcessor& p)
        {
            EXPECT_FLOAT_EQ ((float) p.outputTrim.getTarget(), std::pow (10.0f, -18.0f * 0.05f));
        } },
        RouteCase { "makeup", {}, P::makeup, 12.0f, [] (PluginProcessor& p)
        {
            EXPECT_FLOAT_EQ ((float) p.makeupGain.getTarget(), std::pow (10.0f, 12.0f * 0.05f));
        } },
        RouteCase { "mix", {}, P::mix, 25.0f, [] (PluginProcessor& p)
        {
            // Mix counts the dry share: 25 leaves 1 - 25 / 100 = 0.75 wet.
            EXPECT_DOUBLE_EQ (p.getWetProportion(), 0.75);
        } },
        RouteCase { "bias", {}, P::bias, -6.5f, [] (PluginProcessor& p)
        {
            EXPECT_FLOAT_EQ (p.getBiasTargetDb(), -6.5f);
        } },
        RouteCase { "limiter threshold", {}, P::limiterThreshold, -6.0f, [] (PluginProcessor& p)
        {
            // One parameter serves two targets, so a change to this route has to keep limiter and
            // clipper at the same threshold.
            EXPECT_DOUBLE_EQ (p.outputLimiter.thresholdDb.load(), -6.0);
            EXPECT_DOUBLE_EQ (p.outputClipper.thresholdDb.load(), -6.0);
        } },
        RouteCase { "limiter release", {}, P::limiterRelease, 7.5f, [] (PluginProcessor& p)
        {
            EXPECT_DOUBLE_EQ (p.outputLimiter.releaseMs.load(), 7.5);
        } },
        RouteCase { "clipper knee", {}, P::clipKnee, 2.5f, [] (PluginProcessor& p)
        {
            EXPECT_DOUBLE_EQ (p.outputClipper.kneeWidthDb.load(), 2.5);
        } },
        RouteCase { "oversampling on with a final stage", {}, P::osSwitch, 1.0f, [] (PluginProcessor& p)
        {
            EXPECT_TRUE (p.oversampler1.isEnabled());
            EXPECT_TRUE (p.oversampler2.isEnabled());
            EXPECT_FLOAT_EQ (stage (p, 1, S::osSwitch), 1.0f);
            // Each active oversampler adds 49 samples, so two report 98. The row sets no
            // limiterMode and thus relies on a default that has a final stage; with mode 0 the
            // total is 49, as a later row shows.
            EXPECT_EQ (p.getLatencySamples(), 98);
        } },
        RouteCase { "final stage mode after oversampling", { { P::limiterMode, 0 }, { P::osSwitch, 1 } }, P::limiterMode, 1.0f, [] (PluginProcessor& p)
        {
            // Oversampling is already on here and only the final stage is switched in, so the
            // route of limiterMode must itself bring in the second oversampler and raise the
            // latency from 49 to 98.
            EXPECT_TRUE (p.oversampler2.isEnabled());
            EXPECT_EQ (p.getLatencySamples(), 98);
        } },
        RouteCase { "no final stage", { { P::osSwitch, 1 } }, P::limiterMode, 0.0f, [] (PluginProcessor& p)
        {
            EXPECT_EQ (p.getLatencySamples(), 49);
        } },
        RouteCase { "sc/hpf reaches both stages", {}, P::scHpf, 4.0f, [] (PluginProcessor& p)
        {
            EXPECT_FLOAT_EQ (stage (p, 1, S::scHpf), 4.0f);
            EXPECT_FLOAT_EQ (stage (p, 2, S::scHpf), 4.0f);
        } }));

    // Parameters that both stages take as they are (or, for Dynamics, scaled to 0 ... -20 dB).
    struct StageRow
    {
        ParamIndex parameter;
        float value;
        int stageIndex;
        // Separate from value because dynamics 50 arrives as -10; in the other rows the two are
        // equal.
        float expected;
    };

    class BothStages : public ::testing::TestWithParam<StageRow> {};

    // Both stages are held against one number, so a route that misses a stage fails here unless
    // that stage already held the expected value.
    TEST_P (BothStages, ReceiveTheValue)
    {
        const auto& row = GetParam();
        auto processor = TestSupport::createProcessor();
        processor->prepareToPlay (48000.0, 512);

        setPlain (*processor, row.parameter, row.value);
        EXPECT_FLOAT_EQ (stage (*processor, 1, row.stageIndex), row.expected);
        EXPECT_FLOAT_EQ (stage (*processor, 2, row.stageIndex), row.expected);
    }

    INSTANTIATE_TEST_SUITE_P (Rows, BothStages, ::testing::Values (
        StageRow { P::knee, 3.0f, S::knee, 3.0f },
        StageRow { P::psi, 1.0f, S::psi, 1.0f },
        StageRow { P::sub, 1.0f, S::sub, 1.0f },
        StageRow { P::scSwitch, 1.0f, S::scSwitch, 1.0f },
        StageRow { P::osType, 1.0f, S::osType, 1.0f },
        StageRow { P::soul, 1.0f, S::soul, 1.0f },
        StageRow { P::lookAhead, 1.0f, S::lookAhead, 1.0f },
        StageRow { P::scHpfFeel, 0.0f, S::scHpfFeel, 0.0f },
        StageRow { P::ratioFeel, 0.0f, S::ratioFeel, 0.0f },
        StageRow { P::osSwitch, 1.0f, S::osSwitch, 1.0f },
        StageRow { P::dynamics, 50.0f, S::keyLimiterThreshold, -10.0f }));

    //==============================================================================
    // Automation on the audio thread changes the latency there; the host hears of it from the message
    // thread at the next level-meter tick, and not before.
    TEST (LatencyReport, AChangeFoundOffTheMessageThreadReachesTheHostAtTheNextMeterTick)
    {
        auto processor = TestSupport::createProcessor();
        auto& p = *processor;
        p.prepareToPlay (48000.0, 512);
        // Starting from 0 ensures that the later 98 comes from the switch.
        ASSERT_EQ (p.getLatencySamples(), 0);

        // Written on the test's own thread, the switch changes the reported latency at once, as
        // the routing rows show; written from another thread, the change is held back. The join
        // ends the write before the check, so a 0 there means held back and not merely late.
        std::thread automation ([&] { setPlain (p, P::osSwitch, 1.0f); });
        automation.join();
        EXPECT_EQ (p.getLatencySamples(), 0);

        p.timerCallback (ProcessorTimers::levelMeters);
        EXPECT_EQ (p.getLatencySamples(), 98);   // both oversamplers, with the final stage on

        p.timerCallback (ProcessorTimers::levelMeters);   // nothing pending: the report stays
        EXPECT_EQ (p.getLatencySamples(), 98);
    }

    // Attack and release must follow releaseAttackStep without being written again, so their plain
    // settings have to be kept somewhere. All three parameters get values first, so that an
    // unwanted resend of link would show.
    TEST (RoutingResends, StepSwitchesResendOnlyTheirOwnParameters)
    {
        auto processor = TestSupport::createProcessor();
        auto& p = *processor;
        p.prepareToPlay (48000.0, 512);
        setPlain (p, P::attack, 7.0f);
        setPlain (p, P::release, 1000.0f);
        setPlain (p, P::link, 40.0f);

        setPlain (p, P::releaseAttackStep, 0.0f);
        EXPECT_NEAR (stage (p, 1, S::release), 1000.0f, 0.01f);
        EXPECT_NEAR (stage (p, 1, S::attack), 7.0f, 1.0e-5);
        // The value is 37.05 without any write to linkStep, so this test relies on stepped link
        // being the default.
        EXPECT_FLOAT_EQ (stage (p, 1, S::stereoLink), 37.05f);   // untouched by this switch

        // The link step value stays in force after stepped mode is switched off, until link changes.
        setPlain (p, P::linkStep, 0.0f);
        // A resend from the mirror could not bring back the 40 set earlier, because link's mirror
        // holds the step itself.
        EXPECT_FLOAT_EQ (stage (p, 1, S::stereoLink), 37.05f);
        setPlain (p, P::link, 60.0f);
        EXPECT_FLOAT_EQ (stage (p, 1, S::stereoLink), 60.0f);
    }

    TEST (RoutingSafety, NonFiniteValuesNeverReachTheEngine)
    {
        auto processor = TestSupport::createProcessor();
        auto& p = *processor;
        p.prepareToPlay (48000.0, 512);

        for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
            for (int i = 0; i < numHostParameters; ++i)
            {
                const auto index = static_cast<ParamIndex> (i);
                // Read anew in each pass, since the passes share one processor.
                const float before = p.mirror (index);
                // The value goes straight to the processor, past the parameter object and its
                // range conversion, so it is the processor's own check that is tested.
                p.parameterChanged (parameterIdAt (index), bad);
                // An exact comparison also catches a stored NaN, which equals nothing, not even
                // itself.
                EXPECT_EQ (p.mirror (index), before) << parameterIdAt (index);
            }

        // Unchanged mirrors alone do not prove that nothing was passed on, so a stage value and a
        // gain target are checked as well.
        EXPECT_TRUE (std::isfinite (stage (p, 1, S::ratio)));
        EXPECT_TRUE (std::isfinite ((float) p.inputTrim.getTarget()));
    }

    TEST (RoutingSafety, OutOfRangeTableIndicesAreClamped)
    {
        auto processor = TestSupport::createProcessor();
        auto& p = *processor;
        p.prepareToPlay (48000.0, 512);

        // Values past either end take the nearest table entry: the last, 35.888, for 1.0e9 and the
        // first, 1.618033, for -4. 1.0e9 still fits a 32-bit int, so this tests the limit on the
        // index and not an overflow in the conversion.
        p.parameterChanged (ParameterIDs::ratio, 1.0e9f);
        EXPECT_FLOAT_EQ (p.v81Low.getParameter (V81::ratio), 35.888f);
        p.parameterChanged (ParameterIDs::ratio, -4.0f);
        EXPECT_FLOAT_EQ (p.v81Low.getParameter (V81::ratio), 1.618033f);
    }

    //==============================================================================
    TEST (StageFlags, SwitchStagesAndAnswerForTheSevenControls)
    {
        auto processor = TestSupport::createProcessor();
        auto& p = *processor;
        p.prepareToPlay (48000.0, 512);
        setPlain (p, P::mix, 40.0f);
        ASSERT_DOUBLE_EQ (p.getWetProportion(), 0.6);

        p.setStageEnabled (ParameterIDs::mix, 0);
        // The setting of 40 is kept while the stage is off: enabling it again brings back 0.6 with
        // no new write.
        EXPECT_DOUBLE_EQ (p.getWetProportion(), 1.0);     // fully wet while auditioned off
        p.setStageEnabled (ParameterIDs::mix, 1);
        EXPECT_DOUBLE_EQ (p.getWetProportion(), 0.6);

        p.setStageEnabled (ParameterIDs::scHpf, 0);
        EXPECT_EQ (p.subProcessor1.hpfStageOn.load(), 0);
        EXPECT_EQ (p.subProcessor2.hpfStageOn.load(), 0);
        p.setStageEnabled (ParameterIDs::link, 0);
        EXPECT_EQ (p.subProcessor2.linkStageOn.load(), 0);
        p.setStageEnabled (ParameterIDs::dynamics, 0);
        EXPECT_EQ (p.subProcessor1.dynamicsStageOn.load(), 0);

        for (const auto* id : { &ParameterIDs::scHpf, &ParameterIDs::link, &ParameterIDs::dynamics })
            EXPECT_FALSE (p.isStageEnabled (*id));

        // Mix passes the first check only because it was enabled again above. With the three
        // controls before, these four make up the seven that have a flag.
        for (const auto* id : { &ParameterIDs::overDrive, &ParameterIDs::inputTrim, &ParameterIDs::bias, &ParameterIDs::mix })
        {
            EXPECT_TRUE (p.isStageEnabled (*id));
            p.setStageEnabled (*id, 0);
            EXPECT_FALSE (p.isStageEnabled (*id));
        }

        // A control without a flag counts as enabled, and switching it off changes nothing.
        EXPECT_TRUE (p.isStageEnabled (ParameterIDs::threshold));   // no flag of its own
        p.setStageEnabled (ParameterIDs::threshold, 0);
        EXPECT_TRUE (p.isStageEnabled (ParameterIDs::threshold));
    }

    //==============================================================================
    TEST (ProcessorTimers, ModificationMarkMeterTapAndGainReduction)
    {
        // The AAX wrapper type is needed for the gain-reduction timer checked below; a default
        // processor does not start it.
        auto processor = TestSupport::createProcessorAs (juce::AudioProcessor::wrapperType_AAX);
        auto& p = *processor;
        p.prepareToPlay (48000.0, 512);

        // Modification tracking: only while timer 0 runs, and the meter publication is no change.
        p.presetModified = false;
        setPlain (p, P::threshold, -20.0f);
        EXPECT_FALSE (p.presetModified.load());

        p.startModificationTracking (1000);
        EXPECT_TRUE (p.isTrackingModifications());
        setPlain (p, P::threshold, -25.0f);
        EXPECT_TRUE (p.presetModified.load());
        // The tick moves the pending mark into the stored value: presetModified falls back to
        // false and redDotKey becomes 1.
        p.timerCallback (ProcessorTimers::modificationMark);
        EXPECT_FALSE (p.presetModified.load());
        EXPECT_EQ (static_cast<int> (p.getExtraValue (ParameterIDs::redDotKey, extraType)), 1);

        // Clearing the stored value by hand makes a needless write by the next tick visible.
        p.setExtraValue (0, ParameterIDs::redDotKey, extraType);
        p.timerCallback (ProcessorTimers::modificationMark);   // nothing new to mark
        EXPECT_EQ (static_cast<int> (p.getExtraValue (ParameterIDs::redDotKey, extraType)), 0);

        p.parameterChanged (ParameterIDs::infoDump, 1.0f);    // routes nowhere, still a change
        EXPECT_TRUE (p.presetModified.load());
        p.presetModified = false;

        // Tracking must still be running here: with it stopped, the flag would stay false whatever
        // this tick did.
        p.timerCallback (ProcessorTimers::gainReduction);
        EXPECT_FALSE (p.presetModified.load());
        EXPECT_TRUE (p.isTimerRunning (ProcessorTimers::gainReduction));

        p.stopModificationTracking();
        EXPECT_FALSE (p.isTrackingModifications());

        // Meter tap from the raw-input switch: never set, off, on.
        const std::pair<int, float> taps[] = { { 0, 0.0f }, { 1, 0.0f }, { 2, 1.0f }, { 1, 0.0f } };

        // The rows share one processor, so their order counts: the never-set case has to come
        // before a write stores something. The last row shows that the tap also returns from 1 to
        // 0.
        for (const auto& [stored, expected] : taps)
        {
            // 0 is only a marker in the table for writing nothing; the stored values are 1 for off
            // and 2 for on.
            if (stored != 0)
                p.setExtraValue (stored, ParameterIDs::rawInputKey, extraType);

            p.timerCallback (ProcessorTimers::meterTap);
            EXPECT_EQ (p.meterTap.load(), expected) << stored;
        }
    }

    TEST (ProcessorTimers, VstInstancesStartNoGainReductionTimer)
    {
        auto processor = TestSupport::createProcessor();
        processor->prepareToPlay (44100.0, 512);
        EXPECT_TRUE (processor->isTimerRunning (ProcessorTimers::levelMeters));
        EXPECT_FALSE (processor->isTimerRunning (ProcessorTimers::gainReduction));
        EXPECT_TRUE (processor->isTimerRunning (ProcessorTimers::meterTap));
    }

    struct PublishCase { float stage1Db, stage2Db, overDrive, expected; };

    // Row two gives (5 / 35)^0.43 = 0.43312, the 9 dB of stage 2 being left out at OverDrive 0.
    // With OverDrive at 10, 15 + 5 dB give (20 / 35)^0.43 = 0.78613, the same as 20 dB on stage 1
    // alone, so OverDrive admits stage 2 but does not scale it. The lower clamp matters for -50: a
    // negative base raised to 0.43 would be NaN.
    TEST (GainReductionPublication, FollowsTheMeterCurveUnderAax)
    {
        // Published: (clamp (g, 0, 35) / 35)^0.43, g adding stage 2 while OverDrive is up.
        const PublishCase cases[] = {
            { 0.0f, 0.0f, 0.0f, 0.0f }, { 5.0f, 9.0f, 0.0f, 0.43312f }, { 10.0f, 0.0f, 0.0f, 0.58351f },
            { 20.0f, 0.0f, 0.0f, 0.78613f }, { 35.0f, 0.0f, 0.0f, 1.0f }, { 50.0f, 0.0f, 0.0f, 1.0f },
            { 15.0f, 5.0f, 10.0f, 0.78613f }, { -50.0f, 0.0f, 0.0f, 0.0f } };

        auto processor = TestSupport::createProcessorAs (juce::AudioProcessor::wrapperType_AAX);
        auto& p = *processor;
        p.prepareToPlay (48000.0, 512);
        auto* gr = p.parameterTree.getParameter (ParameterIDs::gainReduction);
        ASSERT_NE (gr, nullptr);

        for (const auto& c : cases)
        {
            setPlain (p, P::overDrive, c.overDrive);
            // Both readings and OverDrive must be in place before the tick reads them. Setting
            // them in each pass keeps a row from inheriting the one before.
            p.subProcessor1.grCombined.reset (0, c.stage1Db);
            p.subProcessor2.grCombined.reset (0, c.stage2Db);
            p.timerCallback (ProcessorTimers::gainReduction);
            // getValue returns the normalised value from 0 to 1, which is also the range of the
            // curve.
            EXPECT_NEAR (gr->getValue(), c.expected, 1.0e-3) << c.stage1Db << " + " << c.stage2Db;
        }
    }

    // The settings are written before the first prepareToPlay and must hold after it, even where
    // it applies a fixed value of its own on the way.
    TEST (Preparation, FixedSettingsAndTheReplay)
    {
        auto processor = TestSupport::createProcessor();
        auto& p = *processor;
        setPlain (p, P::bias, 6.0f);
        setPlain (p, P::limiterRelease, 8.0f);
        setPlain (p, P::limiterThreshold, -4.0f);
        setPlain (p, P::clipKnee, 2.0f);
        p.prepareToPlay (44100.0, 512);

        // After a prepare the bias stands at 6 at once instead of gliding there.
        EXPECT_FALSE (p.biasSmoother.isSmoothing());
        EXPECT_DOUBLE_EQ (p.biasSmoother.getCurrentValue(), 6.0);
        EXPECT_DOUBLE_EQ (p.outputLimiter.releaseMs.load(), 8.0);       // the replay replaces the fixed 10 ms
        EXPECT_DOUBLE_EQ (p.outputClipper.thresholdDb.load(), -4.0);
        EXPECT_DOUBLE_EQ (p.outputClipper.kneeWidthDb.load(), 2.0);
        // The test writes no parameter for these two frequencies; they are expected from the
        // preparation alone.
        EXPECT_FLOAT_EQ (p.v81High.getParameter (V81::bandFrequency), 6012.7f);
        EXPECT_FLOAT_EQ (p.v81Low.getParameter (V81::keyLowPassFrequency), 320.31f);
        EXPECT_EQ (p.preparedBlockSize, 512);
        EXPECT_EQ (p.preparedInputChannels, 2);

        // A prepare while modification tracking runs marks the preset through the replay.
        p.startModificationTracking (1000);
        // Cleared after tracking has started, so that a true below comes from the second
        // prepareToPlay.
        p.presetModified = false;
        p.prepareToPlay (44100.0, 512);
        EXPECT_TRUE (p.presetModified.load());
        p.stopModificationTracking();
    }
}

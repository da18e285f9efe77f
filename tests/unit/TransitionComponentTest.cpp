// The cover fade: its tick trace in 32-bit float (10 fade-in steps, one at full cover, 10 fade-out
// steps), its callbacks, empty callbacks, restarts, and what it leaves behind.

#include "controls/TransitionComponent.h"
#include "support/ControlTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    struct Step
    {
        int timer;          // the timer that ticked
        juce::uint8 alpha;  // the painted alpha byte after the tick
        int fullCovers, finishes;
    };

    struct CoverRun
    {
        CoverRun()
        {
            parent.setBounds (0, 0, 200, 100);
            parent.setVisible (true);
            cover.onFullCover = [this] { ++fullCovers; alphaAtFullCover = cover.alpha; };
            cover.onFinished = [this] { ++finishes; };
        }

        int runningTimer() const
        {
            int running = -1, count = 0;

            for (int id : { 0, 1, 2 })
                if (cover.isTimerRunning (id))
                {
                    running = id;
                    ++count;
                }

            EXPECT_LE (count, 1);
            return running;
        }

        juce::uint8 paintedAlpha()
        {
            return ControlTest::paint (cover).getPixelAt (100, 150).getAlpha();
        }

        // Ticks the running timer until none runs (or the limit), recording each tick.
        std::vector<Step> tick (int limit = 100)
        {
            std::vector<Step> steps;

            for (int id = runningTimer(); id >= 0 && (int) steps.size() < limit; id = runningTimer())
            {
                cover.timerCallback (id);
                steps.push_back ({ id, paintedAlpha(), fullCovers, finishes });
            }

            return steps;
        }

        juce::Component parent;
        TransitionComponent cover;
        int fullCovers = 0, finishes = 0;
        float alphaAtFullCover = -1.0f;
    };

    std::vector<int> timersOf (const std::vector<Step>& steps)
    {
        std::vector<int> result;

        for (const auto& s : steps)
            result.push_back (s.timer);

        return result;
    }

    std::vector<int> alphasOf (const std::vector<Step>& steps)
    {
        std::vector<int> result;

        for (const auto& s : steps)
            result.push_back (s.alpha);

        return result;
    }
}

TEST (TransitionComponent, StartsIdleTransparentAndLetsClicksThrough)
{
    TransitionComponent cover;
    EXPECT_EQ (cover.alpha, 0.0f);
    EXPECT_FALSE (cover.isOpaque());

    bool self = true, children = false;
    cover.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);

    for (int id : { 0, 1, 2 })
        EXPECT_FALSE (cover.isTimerRunning (id));

    EXPECT_FALSE (cover.onFullCover);
    EXPECT_FALSE (cover.onFinished);
    EXPECT_EQ (cover.colour, juce::Colour (0xff000000));
}

TEST (TransitionComponent, AFullRunIsTwentyOneTicks)
{
    CoverRun run;
    juce::Component other;
    run.parent.addAndMakeVisible (other);
    other.setBounds (run.parent.getLocalBounds());
    run.cover.startTransition (run.parent);

    EXPECT_EQ (run.cover.getParentComponent(), &run.parent);
    EXPECT_EQ (run.parent.getChildren().getLast(), &run.cover);
    EXPECT_TRUE (run.cover.isVisible());
    EXPECT_EQ (run.cover.getBounds(), juce::Rectangle<int> (0, 0, 200, 300));
    EXPECT_EQ (run.cover.getTimerInterval (TransitionComponent::fadeInTimer), 5);

    const auto steps = run.tick();
    const std::vector<int> timers { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2 };
    // round (alpha * 255) in float, alpha accumulated in float
    const std::vector<int> alphas { 26, 51, 77, 102, 128, 153, 179, 204, 230, 255, 255,
                                    230, 204, 178, 153, 127, 102, 76, 51, 25, 0 };
    EXPECT_EQ (timersOf (steps), timers);
    EXPECT_EQ (alphasOf (steps), alphas);

    for (size_t i = 0; i < steps.size(); ++i)
    {
        EXPECT_EQ (steps[i].fullCovers, i < 10 ? 0 : 1) << "tick " << i + 1;
        EXPECT_EQ (steps[i].finishes, i < 20 ? 0 : 1) << "tick " << i + 1;
    }

    EXPECT_EQ (run.alphaAtFullCover, 1.0f);
    EXPECT_EQ (run.cover.alpha, 0.0f);

    // afterwards a transparent child that lets clicks through
    EXPECT_EQ (run.cover.getParentComponent(), &run.parent);
    EXPECT_EQ (run.parent.getComponentAt (50, 50), &other);
}

TEST (TransitionComponent, EmptyCallbacksAreSkipped)
{
    for (bool fullCover : { false, true })
    {
        juce::Component parent;
        parent.setBounds (10, 20, 120, 80);
        TransitionComponent cover;
        int calls = 0;

        if (fullCover)
            cover.onFullCover = [&] { ++calls; };

        cover.startTransition (parent);
        EXPECT_EQ (cover.getBounds(), juce::Rectangle<int> (10, 20, 120, 240));

        int ticks = 0;

        for (bool running = true; running && ticks < 100; ++ticks)
        {
            running = false;

            for (int id : { 0, 1, 2 })
                if (cover.isTimerRunning (id))
                {
                    EXPECT_NO_THROW (cover.timerCallback (id));
                    running = true;
                    break;
                }
        }

        EXPECT_EQ (ticks, 22);   // 21 ticks and the look that finds none running
        EXPECT_EQ (calls, fullCover ? 1 : 0);
        EXPECT_EQ (cover.alpha, 0.0f);
    }
}

TEST (TransitionComponent, ARestartGivesOneFullCoverAndEndsTransparent)
{
    struct Case { int ticksBefore; std::vector<int> timersAfter; int fullCovers, finishes; const char* what; };
    const auto ticksOfRun = [] (int fadeIn) { std::vector<int> t ((size_t) fadeIn, 0); t.push_back (1); t.insert (t.end(), 10, 2); return t; };
    const std::vector<Case> cases {
        { 4,  ticksOfRun (6),  1, 1, "during the fade-in: it goes on from where it is" },
        { 10, ticksOfRun (1),  1, 1, "while full cover is due: it comes one step later" },
        { 15, ticksOfRun (4),  2, 1, "during the fade-out: the new run covers again from its alpha" },
        { 21, ticksOfRun (10), 2, 2, "after a run: a new run" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CoverRun run;
        run.cover.startTransition (run.parent);
        run.tick (c.ticksBefore);
        EXPECT_EQ (run.fullCovers, c.ticksBefore > 10 ? 1 : 0);

        run.cover.startTransition (run.parent);
        const auto steps = run.tick();
        EXPECT_EQ (timersOf (steps), c.timersAfter);
        EXPECT_EQ (run.fullCovers, c.fullCovers);
        EXPECT_EQ (run.finishes, c.finishes);
        EXPECT_EQ (run.cover.alpha, 0.0f);
        EXPECT_EQ (steps.back().alpha, 0);
        EXPECT_EQ (run.alphaAtFullCover, 1.0f);
    }
}

TEST (TransitionComponent, ACallbackMayRestartTheFade)
{
    CoverRun run;
    int restarts = 0;
    run.cover.onFullCover = [&] { if (restarts++ == 0) run.cover.startTransition (run.parent); };
    run.cover.startTransition (run.parent);
    const auto steps = run.tick();
    EXPECT_EQ (restarts, 2);
    EXPECT_EQ (run.finishes, 1);
    EXPECT_EQ (run.cover.alpha, 0.0f);
    EXPECT_EQ ((int) steps.size(), 10 + 1 + 1 + 1 + 10);
}

TEST (TransitionComponent, RealTimersFinishTheRun)
{
    CoverRun run;
    run.cover.startTransition (run.parent);

    for (int waited = 0; waited < 3000 && run.finishes == 0; waited += 20)
        ControlTest::pumpMessages (20);

    EXPECT_EQ (run.fullCovers, 1);
    EXPECT_EQ (run.finishes, 1);
    EXPECT_EQ (run.cover.alpha, 0.0f);
}

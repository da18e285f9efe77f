// The editor's lifetime under load, in process and without a display (see support/EditorTorture.h):
// many openings on several instances with audio and automation running, each editor closed in the
// middle of something, processors destroyed right after their editors. In the AddressSanitizer
// build a self-check shows that the torture catches a callback left holding a destroyed control.

#include "support/EditorTorture.h"

#if defined (__SANITIZE_ADDRESS__)
 #define W37_ADDRESS_SANITIZER 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #define W37_ADDRESS_SANITIZER 1
 #endif
#endif

namespace
{
   #if W37_UNDER_SANITIZER && ! W37_ADDRESS_SANITIZER
    constexpr int openings = 72;    // ThreadSanitizer runs everything many times slower
   #else
    constexpr int openings = 150;
   #endif
}

TEST (EditorTorture, ManyOpeningsOnSeveralInstancesWhileAudioAndAutomationRunCloseCleanlyAtAnyMoment)
{
    EditorTorture::Options options;
    options.openings = openings;
    const auto report = EditorTorture::run (options);

    EXPECT_EQ (report.openings, openings);
    EXPECT_GT (report.processorsReplaced, 3);
    EXPECT_GT (report.automationChanges, 1000);
    EXPECT_GT (report.audioBlocks, 100);

    // Every moment a run without a display can stage was met more than once.
    for (int m = 0; m < (int) EditorTorture::Moment::count; ++m)
    {
        const auto moment = (EditorTorture::Moment) m;

        if (! EditorTorture::needsDisplay (moment))
        {
            EXPECT_GE (report.closedDuring.count (moment) > 0 ? report.closedDuring.at (moment) : 0, 3) << EditorTorture::nameOf (moment);
        }
    }
}

// The torture is known to detect: a fixture whose callback keeps a raw pointer to a knob of the editor
// is caught as soon as the editor it belonged to has closed.
TEST (EditorTortureDeathTest, ACallbackHoldingARawPointerToADestroyedKnobIsCaught)
{
   #if ! W37_ADDRESS_SANITIZER
    GTEST_SKIP() << "a use after free shows only under AddressSanitizer";
   #else
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_DEATH (
    {
        EditorTorture::Options options;
        options.instances = 1;
        options.openings = 3;
        options.beforeClose = [] (PluginEditor& editor)
        {
            auto* knob = &editor.mainPanel.attackSlider;
            juce::Timer::callAfterDelay (1, [knob] { knob->setAlpha (0.5f); });
        };
        EditorTorture::run (options);
    }, "heap-use-after-free");
   #endif
}

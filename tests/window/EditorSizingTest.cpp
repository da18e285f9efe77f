#include "window/WindowTestSupport.h"

// The editor's window size through the built VST3 on a 1920 x 1040 display: the host's requests end
// between the minimum (962 x S) and 90 % of the display at the layout's fixed aspect, a stored width
// from a project or preset gives a usable window whatever it holds, and a fresh instance opens at the
// reference size in the bright theme.
namespace
{
    using namespace WindowTest;

    // The window keeps the aspect 962 / S to the pixel: the framework rounds the side it derives up.
    void expectAspect (juce::Rectangle<int> bounds, bool compact)
    {
        const double s = compact ? 281.0 : 411.0;
        const double exactHeight = bounds.getWidth() * s / 962.0;
        EXPECT_GE (bounds.getHeight(), std::floor (exactHeight)) << bounds.toString();
        EXPECT_LE (bounds.getHeight(), std::ceil (exactHeight)) << bounds.toString();
    }

    TEST (EditorSizing, HostRequestsEndWithinTheLimitsAtTheLayoutsAspect)
    {
        ASSERT_EQ (XDesktop::screenSize(), juce::Rectangle<int> (0, 0, 1920, 1040)) << "the display the limits are worked out for";

        struct Request { juce::Point<int> size; juce::Point<int> expected; };
        const struct { bool compact; std::vector<Request> requests; } layouts[] = {
            // 90 % of 1920 x 1040 is 1728 x 936; at the aspect the width is the binding limit.
            { false, { { { 5000, 5000 }, { 1728, 739 } }, { { 100, 100 }, { 962, 411 } },
                       { { 1200, 1200 }, { 1200, 513 } }, { { 5000, 300 }, { 962, 411 } } } },
            { true,  { { { 5000, 5000 }, { 1728, 505 } }, { { 100, 100 }, { 962, 281 } },
                       { { 1200, 1200 }, { 1200, 351 } }, { { 5000, 300 }, { 1028, 300 } } } },
        };

        for (const auto& layout : layouts)
        {
            SCOPED_TRACE (layout.compact ? "compact" : "full");
            EditorHost host;
            ASSERT_TRUE (host.isLoaded()) << host.loadError();
            restoreWithExtras (host, { { "hx_j468_easy_btn", layout.compact ? "2" : "1" } });
            ASSERT_TRUE (host.openEditor (timeoutMs));
            const auto opened = host.editorScreenBounds();
            EXPECT_EQ (opened.getWidth(), 962);
            EXPECT_EQ (opened.getHeight(), layout.compact ? 281 : 411);

            for (const auto& request : layout.requests)
            {
                SCOPED_TRACE ("request " + request.size.toString());
                const auto result = host.requestEditorSize (request.size.x, request.size.y);

                EXPECT_EQ (result.getPosition(), opened.getPosition());
                EXPECT_EQ (juce::Point<int> (result.getWidth(), result.getHeight()), request.expected);
                EXPECT_GE (result.getWidth(), 962);
                EXPECT_LE (result.getWidth(), 1728);
                EXPECT_LE (result.getHeight(), 936);
                expectAspect (result, layout.compact);
                EXPECT_TRUE (EditorHost::waitUntil ([&] { return host.pluginWindowBounds() == result; }, timeoutMs))
                    << "the plug-in's window is " << host.pluginWindowBounds().toString();
            }
        }
    }

    // "hx_w37_width" comes from host projects and preset files: any text gives a window within the
    // limits at the aspect. A width the view would round to a different aspect loses at most a pixel
    // when the host checks the size (the framework derives the width from the truncated height).
    TEST (EditorSizing, AStoredWidthOfAnyKindOpensAUsableWindow)
    {
        const struct { const char* stored; bool compact; int width; } cases[] = {
            { "1443",    true,  1442 },   // 1443 x 421 asked for; 421 high at 962 / 281 is 1442 wide
            { "1443",    false, 1442 },
            { "1200",    false, 1199 },
            { "1443.0",  false, 1442 },
            { "1728",    false, 1728 },
            { "1e9",     false, 1728 },
            { "99999",   true,  1726 },   // 1728 x 504 asked for: 504 high is 1726 wide
            { "-5",      false, 962 },
            { "0",       true,  962 },
            { "nan",     false, 962 },
            { "inf",     false, 962 },
            { "wide",    false, 962 },
            { "",        false, 962 },
        };

        EditorHost host;
        ASSERT_TRUE (host.isLoaded()) << host.loadError();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String ("stored \"") + c.stored + "\"" + (c.compact ? ", compact" : ", full"));
            host.closeEditor();
            restoreWithExtras (host, { { "hx_w37_width", c.stored }, { "hx_j468_easy_btn", c.compact ? "2" : "1" } });
            ASSERT_TRUE (host.openEditor (timeoutMs));
            EditorHost::pump (100);

            const auto bounds = host.editorScreenBounds();
            EXPECT_EQ (bounds.getWidth(), c.width);
            expectAspect (bounds, c.compact);
            EXPECT_EQ (host.pluginWindowBounds(), bounds);
        }
    }

    TEST (EditorSizing, AFreshInstanceWithAnEmptyPresetFolderOpensAtTheReferenceSizeInTheBrightTheme)
    {
        // The folder lies in the test's own HOME (earlier tests of this process may have filled it).
        ASSERT_TRUE (presetFolder().getFullPathName().contains ("w37-test-home"));
        ASSERT_TRUE (! presetFolder().exists() || presetFolder().deleteRecursively());
        ASSERT_TRUE (presetFolder().createDirectory());

        EditorHost host;
        ASSERT_TRUE (host.isLoaded()) << host.loadError();
        EXPECT_FALSE (host.extras().containsKey ("hx_w37_version")) << "written by the editor";
        ASSERT_TRUE (host.openEditor (timeoutMs));

        EXPECT_EQ (host.editorScreenBounds().getWidth(), 962);
        EXPECT_EQ (host.editorScreenBounds().getHeight(), 411);

        const auto extras = host.extras();
        EXPECT_EQ (extras["hx_w37_version"], "1.0.2");
        EXPECT_FALSE (extras.containsKey ("hx_w37_width"));
        EXPECT_FALSE (extras.containsKey ("hx_w37_height"));

        // The bright panel is a light picture; the same instance in the dark theme is a dark one.
        const auto bright = settledScreenshot (host);
        keepForReview (bright, "sizing/fresh-instance");
        EXPECT_GT (meanBrightness (bright), 0.6f);

        host.closeEditor();
        restoreWithExtras (host, { { "hx_w37_globaltheme_opt", "1" } });
        ASSERT_TRUE (host.openEditor (timeoutMs));
        EXPECT_LT (meanBrightness (settledScreenshot (host)), 0.35f);
    }
}

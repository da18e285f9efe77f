#include "window/WindowTestSupport.h"

#include <cmath>

// The options menu through the built VST3. The menu is a top-level window of its own ("menu") at
// the pointer; items are chosen with the keyboard, which the framework's menus follow whatever the
// look-and-feel's item sizes: the first Down selects the first item, Right opens a submenu on its
// first item, Return chooses, Escape closes the whole menu.
namespace
{
    using namespace WindowTest;
    using Item = PanelLayout::Item;

    // Key presses from the moment the menu shows, for each choice used here.
    const juce::StringArray printModeEnglish { "Down", "Down", "Right", "Right", "Return" };
    const juce::StringArray darkModeEnglish { "Down", "Down", "Right", "Down", "Right", "Return" };
    const juce::StringArray darkModeGerman { "Down", "Down", "Right", "Down", "Right", "Down", "Return" };
    const juce::StringArray themeSubmenu { "Down", "Down", "Down", "Right" };
    const juce::StringArray themeDark { "Down", "Down", "Down", "Right", "Down", "Return" };
    const juce::StringArray about { "Down", "Return" };

    juce::Array<XDesktop::WindowId> menus() { return XDesktop::findWindows ("^menu$"); }

    class OptionsMenu : public ::testing::Test
    {
    protected:
        // Every test starts as a fresh instance does, with an empty preset folder (tests run one by one
        // have a HOME of their own; run together they share one).
        struct EmptyPresetFolder
        {
            EmptyPresetFolder()
            {
                if (presetFolder().getFullPathName().contains ("w37-test-home"))
                    presetFolder().deleteRecursively();
            }
        };

        void SetUp() override
        {
            ASSERT_TRUE (host.isLoaded()) << host.loadError();
            ASSERT_TRUE (host.openEditor (timeoutMs));
            ASSERT_EQ (host.editorScreenBounds().getWidth(), 962);
        }

        void TearDown() override
        {
            if (! menus().isEmpty())
                XDesktop::pressKeys ({ "Escape" });
        }

        // The options button at the top right, (930, 2.5, 31, 19) of the editor's 962-wide reference.
        void openMenu()
        {
            EditorHost::pump (600);   // no double click with an earlier click
            ASSERT_TRUE (host.click ({ 945, 11 }));
            ASSERT_TRUE (EditorHost::waitUntil ([] { return menus().size() == 1; }, timeoutMs)) << "the menu did not show";
        }

        void choose (const juce::StringArray& keys)
        {
            ASSERT_NO_FATAL_FAILURE (openMenu());
            ASSERT_TRUE (XDesktop::pressKeys (keys));
            ASSERT_TRUE (EditorHost::waitUntil ([] { return menus().isEmpty(); }, timeoutMs)) << "the menu stayed open";
        }

        // The "Theme Settings" submenu as it shows, then closed again.
        juce::Image themeSubmenuPicture()
        {
            openMenu();
            XDesktop::pressKeys (themeSubmenu);
            EditorHost::waitUntil ([] { return menus().size() == 2; }, timeoutMs);
            const auto top = host.editorScreenBounds().getY();
            juce::Image picture;

            // The submenu is the menu window that does not start at the top menu's place.
            for (auto window : menus())
            {
                const auto bounds = XDesktop::windowScreenBounds (window);

                if (bounds.getHeight() < 80 && bounds.getY() > top)
                {
                    EditorHost::pump (100);
                    picture = XDesktop::screenshot (bounds);
                }
            }

            XDesktop::pressKeys ({ "Escape" });
            EditorHost::waitUntil ([] { return menus().isEmpty(); }, timeoutMs);
            return picture;
        }

        EmptyPresetFolder emptyPresetFolder;
        EditorHost host;
    };

    // The row (0 Bright, 1 Dark, 2 Preset) with a tick: light pixels left of the item texts. The
    // first row is highlighted (Right selects it), which changes its background, not its tick area.
    int tickedRow (const juce::Image& submenu)
    {
        int ticked = -1, rowsWithTicks = 0;
        const int rowHeight = submenu.getHeight() / 3;

        for (int row = 0; row < 3; ++row)
        {
            int light = 0;

            for (int y = row * rowHeight + 2; y < (row + 1) * rowHeight - 2; ++y)
                for (int x = 3; x < 17; ++x)
                    light += submenu.getPixelAt (x, y).getPerceivedBrightness() > 0.6f ? 1 : 0;

            if (light > 5)
            {
                ticked = row;
                ++rowsWithTicks;
            }
        }

        return rowsWithTicks == 1 ? ticked : -1;
    }

    //==============================================================================
    // A guide that is not installed shows the "WARNING" dialog, which Escape or the window manager's
    // close request closes. An installed guide goes to the desktop's opener (a stand-in on PATH here
    // that logs its arguments), with its exact path and never run itself, though it has an execute bit.
    TEST_F (OptionsMenu, AMissingGuideWarnsAndAnInstalledOneGoesToTheDesktopsOpener)
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        ASSERT_TRUE (home.getFullPathName().contains ("w37-test-home"));
        const auto bin = home.getChildFile ("bin"), log = home.getChildFile ("opened.log"), ran = home.getChildFile ("ran");
        ASSERT_TRUE (bin.createDirectory());
        const auto opener = bin.getChildFile ("xdg-open");
        ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log.getFullPathName() + "'\n", false, false, "\n"));
        ASSERT_TRUE (opener.setExecutePermission (true));
        const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        setenv ("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);

        const auto guides = home.getChildFile ("Documents/Zelvar Quennet/W37 Tavik/User Guides");
        const auto installed = guides.getChildFile ("W37 Tavik User Guide-EN_D.pdf");
        ASSERT_TRUE (guides.createDirectory());
        ASSERT_TRUE (installed.replaceWithText ("#!/bin/sh\ntouch '" + ran.getFullPathName() + "'\n", false, false, "\n"));
        ASSERT_TRUE (installed.setExecutePermission (true));

        const struct { const char* what; const juce::StringArray& keys; bool warns; bool closeWithEscape; } cases[] = {
            { "Print Mode, English (missing)", printModeEnglish, true, true },
            { "Dark Mode, German (missing)", darkModeGerman, true, false },
            { "Dark Mode, English (installed)", darkModeEnglish, false, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            host.recorder().clear();
            ASSERT_NO_FATAL_FAILURE (choose (c.keys));

            juce::Array<XDesktop::WindowId> warning;
            const bool shown = EditorHost::waitUntil ([&] { warning = XDesktop::findWindows ("^WARNING$"); return ! warning.isEmpty(); },
                                                      c.warns ? timeoutMs : 1000);
            EXPECT_EQ (shown, c.warns);

            if (shown)
            {
                ASSERT_EQ (warning.size(), 1);
                const auto bounds = XDesktop::windowScreenBounds (warning[0]);
                EXPECT_GE (bounds.getWidth(), 300);
                EXPECT_GE (bounds.getHeight(), 200);

                // Centred on the screen, grey (0xff555555) with the light text in the middle.
                const auto screen = XDesktop::screenSize();
                EXPECT_LE (std::abs (bounds.getCentreX() - screen.getCentreX()), 8);
                EXPECT_LE (std::abs (bounds.getCentreY() - screen.getCentreY()), 8);
                juce::Image dialog;
                EditorHost::waitUntil ([&] { dialog = XDesktop::screenshot (bounds); return distinctColours (dialog) > 2; }, timeoutMs);
                keepForReview (dialog, juce::String ("menu/warning-") + (c.closeWithEscape ? "escape" : "close"));
                EXPECT_EQ (dialog.getPixelAt (10, bounds.getHeight() - 10), juce::Colour (0xff555555));
                const auto middle = dialog.getClippedImage (dialog.getBounds().withSizeKeepingCentre (200, 30));
                int light = 0;

                for (int y = 0; y < middle.getHeight(); ++y)
                    for (int x = 0; x < middle.getWidth(); ++x)
                        light += middle.getPixelAt (x, y).getPerceivedBrightness() > 0.8f ? 1 : 0;

                EXPECT_GT (light, 40) << "the text \"File does not exist!\"";

                if (c.closeWithEscape)
                {
                    ASSERT_TRUE (XDesktop::pressKeys ({ "Escape" }));
                }
                else
                {
                    ASSERT_TRUE (XDesktop::closeWindow (warning[0]));
                }

                EXPECT_TRUE (EditorHost::waitUntil ([] { return XDesktop::findWindows ("^WARNING$").isEmpty(); }, timeoutMs));
            }
            else
            {
                EXPECT_TRUE (EditorHost::waitUntil ([&] { return log.existsAsFile(); }, timeoutMs));
                EditorHost::pump (300);
                EXPECT_EQ (log.loadFileAsString(), installed.getFullPathName() + "\n") << "one launch with the exact path";
                EXPECT_FALSE (ran.exists()) << "the guide itself was run";
            }

            EXPECT_TRUE (host.recorder().events().empty()) << "a guide changes no parameter";
        }

        setenv ("PATH", path.toRawUTF8(), 1);
    }

    //==============================================================================
    // "Theme Settings" -> "Dark": the dark theme whatever the per-preset toggle says, the toggle
    // hidden, "Dark" ticked the next time, and the option in the live state and in every preset file
    // that holds EXTRA entries (a file of parameters only is left as it is).
    TEST_F (OptionsMenu, DarkFromTheThemeSettingsTakesEffectHidesTheToggleAndGoesIntoEveryPreset)
    {
        // Two more presets beside the Default one: one with EXTRA entries, one without.
        const auto defaultXml = presetXml (defaultPreset());
        ASSERT_NE (defaultXml, nullptr);
        const auto withExtras = presetFolder().getChildFile ("Second.W37Preset");
        const auto paramsOnly = presetFolder().getChildFile ("Params Only.W37Preset");
        const auto writeBlock = [] (const juce::File& file, const juce::XmlElement& xml)
        {
            const auto block = PluginState::blockOfXml (xml);
            return file.replaceWithData (block.getData(), block.getSize());
        };
        ASSERT_TRUE (writeBlock (withExtras, *defaultXml));
        juce::XmlElement bare (*defaultXml);

        while (auto* extra = bare.getChildByName ("EXTRA"))
            bare.removeChildElement (extra, true);

        ASSERT_TRUE (writeBlock (paramsOnly, bare));
        juce::MemoryBlock paramsOnlyBytes;
        ASSERT_TRUE (paramsOnly.loadFileAsData (paramsOnlyBytes));

        movePointerAway();
        const auto toggleArea = panelRect (Item::themeToggle);
        const auto brightToggle = settledArea (host, toggleArea);
        EXPECT_GT (meanBrightness (settledScreenshot (host)), 0.6f) << "a fresh instance is bright";
        EXPECT_EQ (tickedRow (themeSubmenuPicture()), 2) << "never set: Preset";

        host.recorder().clear();
        ASSERT_NO_FATAL_FAILURE (choose (themeDark));
        movePointerAway();

        EXPECT_TRUE (EditorHost::waitUntil ([&] { return meanBrightness (host.screenshot()) < 0.35f; }, timeoutMs)) << "dark";
        const auto dark = settledScreenshot (host);
        keepForReview (dark, "menu/theme-dark");
        const auto darkToggleArea = settledArea (host, toggleArea);
        EXPECT_TRUE (looksDifferent (darkToggleArea, brightToggle));

        EXPECT_EQ (host.extras()["hx_w37_globaltheme_opt"], "1");
        EXPECT_EQ (host.extras()["hx_w37_theme_btn"], "") << "the per-preset toggle is left alone";

        for (const auto& file : { defaultPreset(), withExtras })
            EXPECT_EQ (presetExtras (file)["hx_w37_globaltheme_opt"], "1") << file.getFileName();

        juce::MemoryBlock after;
        ASSERT_TRUE (paramsOnly.loadFileAsData (after));
        EXPECT_EQ (after, paramsOnlyBytes) << "a preset of parameters only is not touched";

        // The host is told once, through the hidden toggle.
        EditorHost::pump (300);
        const auto seen = gesturesOf (host, host.parameterIndex (infoDumpId));
        EXPECT_EQ (seen.begins, 1);
        EXPECT_EQ (seen.values, 1);

        const auto submenu = themeSubmenuPicture();
        keepForReview (submenu, "menu/theme-submenu-after-dark");
        EXPECT_EQ (tickedRow (submenu), 1) << "Dark";

        // The toggle is hidden: its place shows no light moon (a dark instance whose theme comes from the
        // toggle shows one there), and a click there changes nothing.
        const auto lightPixels = [] (const juce::Image& image)
        {
            int n = 0;

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    n += image.getPixelAt (x, y).getPerceivedBrightness() > 0.7f ? 1 : 0;

            return n;
        };

        EXPECT_LT (lightPixels (darkToggleArea), 5);
        host.recorder().clear();
        ASSERT_TRUE (host.click (toggleArea.getCentre()));
        EditorHost::pump (400);
        EXPECT_TRUE (host.recorder().events().empty());
        EXPECT_EQ (host.extras()["hx_w37_theme_btn"], "");
        EXPECT_LT (meanBrightness (host.screenshot()), 0.35f);

        host.closeEditor();
        EditorHost toggledDark;
        ASSERT_TRUE (toggledDark.isLoaded());
        restoreWithExtras (toggledDark, { { "hx_w37_globaltheme_opt", "3" }, { "hx_w37_theme_btn", "1" } });
        ASSERT_TRUE (toggledDark.openEditor (timeoutMs));
        const auto shownToggle = settledArea (toggledDark, toggleArea);
        keepForReview (shownToggle, "menu/toggle-shown-when-dark-by-the-toggle");
        EXPECT_GT (lightPixels (shownToggle), 20);
    }

    //==============================================================================
    // "About": the box over a blurred, veiled picture of the panel; a click anywhere closes it within
    // two of the editor's 30 ms ticks and changes nothing else.
    TEST_F (OptionsMenu, AboutShowsTheBoxOverABlurredPanelAndOneClickClosesIt)
    {
        movePointerAway();
        const auto before = settledScreenshot (host);
        const juce::Rectangle<int> box { 281, 80, 400, 250 };           // at 962 x 411, full
        const juce::Rectangle<int> left { 0, 30, box.getX() - 10, 370 }; // beside the box
        const juce::Rectangle<int> probe { box.getX() + 10, box.getY() + 10, 30, 30 };

        ASSERT_NO_FATAL_FAILURE (choose (about));
        ASSERT_TRUE (EditorHost::waitUntil ([&] { return meanBrightness (editorArea (host, probe)) < 0.3f; }, timeoutMs));
        movePointerAway();
        const auto shown = settledScreenshot (host);
        keepForReview (before, "about/before");
        keepForReview (shown, "about/shown");

        // The box: dark (black at 80 % over the backdrop), the logo on its left, text on its right.
        const auto boxPicture = shown.getClippedImage (box);
        EXPECT_LT (meanBrightness (boxPicture.getClippedImage ({ 40, 40, 40, 40 })), 0.3f);
        EXPECT_GT (meanBrightness (before.getClippedImage (box)), 0.6f);
        int textPixels = 0;

        for (int y = 0; y < box.getHeight(); ++y)
            for (int x = box.getWidth() - 200; x < box.getWidth(); ++x)
                textPixels += boxPicture.getPixelAt (x, y).getPerceivedBrightness() > 0.9f ? 1 : 0;

        EXPECT_GT (textPixels, 200) << "the About text";
        EXPECT_GT (distinctColours (boxPicture.getClippedImage ({ 20, 50, 120, 120 })), 50) << "the logo";

        // Beside the box: the panel blurred (its hard edges smoothed) and veiled (a little darker).
        const auto edgeEnergy = [] (const juce::Image& image)
        {
            double sum = 0.0;

            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 1; x < image.getWidth(); ++x)
                    sum += std::abs (image.getPixelAt (x, y).getPerceivedBrightness() - image.getPixelAt (x - 1, y).getPerceivedBrightness());

            return sum;
        };

        const auto sharp = before.getClippedImage (left), blurred = shown.getClippedImage (left);
        EXPECT_LT (edgeEnergy (blurred), 0.5 * edgeEnergy (sharp));
        EXPECT_LT (meanBrightness (blurred), meanBrightness (sharp) - 0.05f);
        EXPECT_GT (meanBrightness (blurred), meanBrightness (sharp) - 0.3f);

        // One click in the box closes it, timed from the press (the editor closes it on a mouse-down).
        host.recorder().clear();
        EditorHost::pump (600);
        ASSERT_TRUE (host.moveTo (box.getCentre()));
        EditorHost::pump (100);
        ASSERT_TRUE (XDesktop::mouseDown());
        const auto start = juce::Time::getMillisecondCounterHiRes();
        double closedAfter = -1.0;
        EXPECT_TRUE (XDesktop::waitUntil ([&]
        {
            if (meanBrightness (editorArea (host, probe)) < 0.5f)
                return false;

            closedAfter = juce::Time::getMillisecondCounterHiRes() - start;
            return true;
        }, timeoutMs, 1));
        ASSERT_TRUE (XDesktop::mouseUp());
        EXPECT_LE (closedAfter, 60.0);

        movePointerAway();
        EXPECT_TRUE (EditorHost::waitUntil ([&] { return looksSame (editorArea (host, box), before.getClippedImage (box)); }, timeoutMs))
            << "the panel as before";
        EXPECT_TRUE (host.recorder().events().empty()) << "the closing click reached no control";
    }
}

// The options menu in process: its items, the theme ticks, what each choice does to the state and the
// preset files, the user guides (opened through the desktop's opener, never run), and the About box.

#include "support/EditorTestSupport.h"
#include "support/PresetTestSupport.h"

#include "editor/DocumentOpener.h"
#include "presets/PresetFile.h"

#include <cstdlib>

using namespace EditorTest;

namespace
{
    struct MenuEntry { int depth; juce::String text; int id; bool ticked; bool isSubMenu; };

    void walk (const juce::PopupMenu& menu, int depth, std::vector<MenuEntry>& out)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            out.push_back ({ depth, item.text, item.itemID, item.isTicked, item.subMenu != nullptr });
            EXPECT_TRUE (item.isEnabled) << item.text;

            if (item.subMenu != nullptr)
                walk (*item.subMenu, depth + 1, out);
        }
    }

    std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> out;
        walk (menu, 0, out);
        return out;
    }

    juce::String presetEntry (const juce::File& file, const juce::String& key)
    {
        auto root = PresetFile::read (file);

        if (root == nullptr)
            return "unreadable";

        for (auto* child : root->getChildIterator())
            if (child->getStringAttribute ("id") == key)
                return child->getStringAttribute ("value");

        return "absent";
    }
}

TEST (OptionsMenu, ItsItemsComeInOrderWithTheirIds)
{
    Instance instance;
    const auto entries = entriesOf (instance.open().buildOptionsMenu());

    const MenuEntry expected[] = {
        { 0, "About", 1, false, false },
        { 0, "User Guide", 0, false, true },
        { 1, "Print Mode", 0, false, true },
        { 2, "English", 4, false, false }, { 2, "German", 6, false, false }, { 2, "Japanese", 8, false, false },
        { 1, "Dark Mode", 0, false, true },
        { 2, "English", 11, false, false }, { 2, "German", 13, false, false }, { 2, "Japanese", 15, false, false },
        { 0, "Theme Settings", 0, false, true },
        { 1, "Bright", 21, false, false }, { 1, "Dark", 22, false, false }, { 1, "Preset", 23, true, false },
        { 0, "Set Default Size", 19, false, false },
    };

    ASSERT_EQ (entries.size(), std::size (expected));

    for (size_t i = 0; i < entries.size(); ++i)
    {
        SCOPED_TRACE (expected[i].text);
        EXPECT_EQ (entries[i].depth, expected[i].depth);
        EXPECT_EQ (entries[i].text, expected[i].text);
        EXPECT_EQ (entries[i].isSubMenu, expected[i].isSubMenu);

        if (! expected[i].isSubMenu)
        {
            EXPECT_EQ (entries[i].id, expected[i].id);
            EXPECT_EQ (entries[i].ticked, expected[i].ticked);
        }
    }
}

TEST (OptionsMenu, ExactlyOneThemeItemIsTickedByTheStoredOption)
{
    const struct { juce::var stored; const char* ticked; } cases[] = {
        { {}, "Preset" }, { 0, "Preset" }, { 1, "Dark" }, { 2, "Bright" }, { 3, "Preset" }, { 7, "Preset" },
        { "2.0", "Bright" }, { "nan", "Preset" }, { -4, "Preset" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString());
        Instance instance;

        if (! c.stored.isVoid())
            instance.setExtra (ParameterIDs::globalThemeKey, c.stored);

        int ticks = 0;

        for (const auto& entry : entriesOf (instance.open().buildOptionsMenu()))
        {
            if (entry.id < 21 || entry.id > 23)
                continue;

            ticks += entry.ticked ? 1 : 0;
            EXPECT_EQ (entry.ticked, entry.text == c.ticked) << entry.text;
        }

        EXPECT_EQ (ticks, 1);
    }
}

TEST (OptionsMenu, ThemeChoicesGoIntoTheStateAndEveryPresetThatHasSettings)
{
    const struct { int result; int stored; bool bright; bool toggleShown; } cases[] = {
        { 21, 2, true, false }, { 22, 1, false, false }, { 23, 3, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.result);
        Instance instance;
        const juce::File folder (instance.processor->presetFolder);

        // A preset with settings, and (written after the bar's stamping gave every preset a name entry)
        // one with parameters only.
        auto& editor = instance.open();
        const auto withExtras = folder.getChildFile ("Lead" + presetExtension);
        const auto paramsOnly = folder.getChildFile ("Plain" + presetExtension);
        PresetTest::writePreset (withExtras, "<W37><PARAM id=\"x\" value=\"1\"/><EXTRA id=\"hx_w37_presetname\" value=\"Lead\"/></W37>");
        PresetTest::writePreset (paramsOnly, "<W37><PARAM id=\"x\" value=\"1\"/></W37>");
        const auto plainBefore = PresetTest::bytesOf (paramsOnly);

        editor.handleOptionsMenuResult (c.result);

        EXPECT_EQ (instance.extraText (ParameterIDs::globalThemeKey), juce::String (c.stored));
        EXPECT_EQ (instance.processor->themeIsBright, c.bright ? 1 : 0);
        EXPECT_EQ (instance.panel().themeToggle.isVisible(), c.toggleShown);
        EXPECT_TRUE (instance.processor->hostNotifyRequest.load());
        EXPECT_EQ (presetEntry (withExtras, ParameterIDs::globalThemeKey), juce::String (c.stored));
        EXPECT_EQ (presetEntry (PresetFile::defaultPresetIn (folder), ParameterIDs::globalThemeKey), juce::String (c.stored));
        EXPECT_TRUE (PresetTest::sameBytes (PresetTest::bytesOf (paramsOnly), plainBefore));
    }
}

TEST (OptionsMenu, ADismissedMenuChangesNothing)
{
    Instance instance;
    const juce::File folder (instance.processor->presetFolder);
    const auto defaultBefore = PresetTest::bytesOf (PresetFile::defaultPresetIn (folder));
    auto& editor = instance.open();
    juce::MemoryBlock stateBefore;
    instance.processor->getStateInformation (stateBefore);

    editor.handleOptionsMenuResult (0);

    juce::MemoryBlock stateAfter;
    instance.processor->getStateInformation (stateAfter);
    EXPECT_TRUE (PresetTest::sameBytes (stateBefore, stateAfter));
    EXPECT_TRUE (PresetTest::sameBytes (PresetTest::bytesOf (PresetFile::defaultPresetIn (folder)), defaultBefore));
    EXPECT_FALSE (instance.processor->hostNotifyRequest.load());
}

TEST (OptionsMenu, SetDefaultSizeStoresTheWindowsSizeEveryTime)
{
    Instance instance;
    instance.setExtra (ParameterIDs::widthKey, 1443);
    auto& editor = instance.open();
    useDisplays (editor, { 0, 0, 1920, 1040 });
    editor.applyWindowSize();
    const auto defaultFile = PresetFile::defaultPresetIn (juce::File (instance.processor->presetFolder));
    ASSERT_EQ (presetEntry (defaultFile, ParameterIDs::widthKey), "absent");

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "first time" : "second time");
        editor.handleOptionsMenuResult (19);
        EXPECT_EQ (presetEntry (defaultFile, ParameterIDs::widthKey), "1443.0");
        EXPECT_EQ (presetEntry (defaultFile, ParameterIDs::heightKey), "616.0");
        EXPECT_EQ (instance.extraText (ParameterIDs::widthKey), "1443");
        EXPECT_EQ (instance.extraText (ParameterIDs::heightKey), "616");
        EXPECT_TRUE (instance.processor->hostNotifyRequest.exchange (false));
    }
}

//==============================================================================
TEST (UserGuides, MissingGuidesWarnAndOpenNothing)
{
    Instance instance;
    auto& editor = instance.open();
    int warnings = 0;
    juce::StringArray opened;
    editor.missingFileWarning = [&warnings] { ++warnings; };
    editor.openDocument = [&opened] (const juce::File& f) { opened.add (f.getFullPathName()); return true; };

    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("guides");
    folder.getChildFile ("a folder.pdf").createDirectory();

    for (const auto& file : { juce::File(), folder.getChildFile ("missing.pdf"), folder.getChildFile ("a folder.pdf") })
        editor.openUserGuide (file);

    EXPECT_EQ (warnings, 3);
    EXPECT_TRUE (opened.isEmpty());

    // The menu's guides live under the documents folder, and none is installed here.
    EXPECT_TRUE (editor.userGuidePaths[0].endsWith ("Zelvar Quennet/W37 Tavik/User Guides/W37 Tavik User Guide-EN.pdf"));
    EXPECT_TRUE (editor.userGuidePaths[5].endsWith ("W37 Tavik User Guide-JA_D.pdf"));

    for (int id : PluginEditor::userGuideIds)
        editor.handleOptionsMenuResult (id);

    EXPECT_EQ (warnings, 3 + 6);
}

TEST (UserGuides, AnInstalledGuideGoesToTheDesktopsOpenerAndIsNeverRun)
{
    // A stand-in for the desktop's opener, first on PATH: it records its arguments.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto bin = home.getChildFile ("bin");
    bin.createDirectory();
    const auto log = home.getChildFile ("opened.txt");
    const auto opener = bin.getChildFile ("xdg-open");
    opener.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.getFullPathName() + "'; done\n", false, false, "\n");
    opener.setExecutePermission (true);
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    setenv ("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);

    Instance instance;
    auto& editor = instance.open();
    int warnings = 0;
    editor.missingFileWarning = [&warnings] { ++warnings; };

    const auto guides = juce::File (editor.userGuidePaths[0]).getParentDirectory();
    guides.createDirectory();
    const auto marker = home.getChildFile ("was-run");

    const auto plain = juce::File (editor.userGuidePaths[0]);
    plain.replaceWithText ("%PDF-1.4\n");
    const auto executable = juce::File (editor.userGuidePaths[3]);
    executable.replaceWithText ("#!/bin/sh\ntouch '" + marker.getFullPathName() + "'\n", false, false, "\n");
    executable.setExecutePermission (true);

    editor.handleOptionsMenuResult (4);
    editor.handleOptionsMenuResult (11);

    for (int i = 0; i < 100 && log.loadFileAsString().trim().isEmpty(); ++i)
        juce::Thread::sleep (20);

    juce::Thread::sleep (200);
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString().trim());

    EXPECT_EQ (warnings, 0);
    EXPECT_EQ (lines, juce::StringArray (plain.getFullPathName(), executable.getFullPathName()));
    EXPECT_FALSE (marker.exists());

    // Without an opener the guide is reported like a missing one.
    setenv ("PATH", home.getChildFile ("empty").getFullPathName().toRawUTF8(), 1);
    EXPECT_FALSE (DocumentOpener::open (plain));
    editor.openDocument = [] (const juce::File& f) { return DocumentOpener::open (f); };
    editor.handleOptionsMenuResult (4);
    EXPECT_EQ (warnings, 1);
    setenv ("PATH", path.toRawUTF8(), 1);
}

//==============================================================================
TEST (AboutBox, ItComesUpOverABlurredPictureAndAClickClosesIt)
{
    Instance instance;
    auto& editor = instance.open();
    auto& about = editor.aboutBox;

    ASSERT_FALSE (about.isVisible());
    editor.handleOptionsMenuResult (1);
    EXPECT_EQ (about.aboutShown, 1);
    ASSERT_TRUE (editor.aboutBackdrop.isValid());
    EXPECT_EQ (editor.aboutBackdrop.getBounds(), editor.getLocalBounds());

    editor.timerCallback (PluginEditor::aboutAndHissTimer);
    EXPECT_TRUE (about.isVisible());
    EXPECT_FALSE (instance.panel().isVisible());
    EXPECT_FALSE (editor.optionsButton.isVisible());
    EXPECT_EQ (about.getBounds(), juce::Rectangle<int> (281, 80, 400, 250));

    // The text lines, last the host's format and system.
    juce::StringArray lines;
    lines.addLines (about.getText());
    EXPECT_EQ (lines, juce::StringArray ("W37 Tavik", "Version 1.0.2", "Built Sep 10 2025",
                                         juce::String (juce::CharPointer_UTF8 ("\xc2\xa9 2025 Zelvar Quennet")),
                                         "VST3 plug-in for Linux"));

    const auto click = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {}, 1.0f, 0, 0, 0, 0,
                                         &editor, &editor, juce::Time::getCurrentTime(), { 10.0f, 10.0f },
                                         juce::Time::getCurrentTime(), 1, false);
    editor.mouseDown (click);
    editor.timerCallback (PluginEditor::aboutAndHissTimer);
    EXPECT_FALSE (about.isVisible());
    EXPECT_TRUE (instance.panel().isVisible());
    EXPECT_TRUE (editor.optionsButton.isVisible());
}

TEST (AboutBox, TheBackdropIsARealBlur)
{
    Instance instance;
    auto& editor = instance.open();

    // Columns across the header's lower edge (a hard line from the dark header to the panel).
    const auto before = snapshot (editor);
    editor.handleOptionsMenuResult (1);
    const auto& blurred = editor.aboutBackdrop;

    const auto steepest = [] (const juce::Image& image, int x)
    {
        float worst = 0.0f;

        for (int y = 10; y < 60; ++y)
            worst = juce::jmax (worst, std::abs (image.getPixelAt (x, y + 1).getBrightness() - image.getPixelAt (x, y).getBrightness()));

        return worst;
    };

    for (int x : { 40, 200, 420 })
    {
        SCOPED_TRACE (x);
        EXPECT_GT (steepest (before, x), 0.2f);
        EXPECT_LT (steepest (blurred, x), 0.6f * steepest (before, x));
    }
}

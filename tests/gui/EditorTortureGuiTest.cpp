// The editor's lifetime torture with the editors in real windows (see support/EditorTorture.h): the
// options menu, the preset list, the "WARNING" dialog, the save dialog and the question before
// replacing a preset are the framework's own, open on the display when their editor closes.

#include "support/EditorTorture.h"

namespace
{
   #if W37_UNDER_SANITIZER
    constexpr int openings = 40;
   #else
    constexpr int openings = 80;
   #endif
}

TEST (EditorTortureOnScreen, EditorsClosedWithTheirMenusListsAndDialogsOpenLeaveNothingBehind)
{
    EditorTorture::Options options;
    options.onDesktop = true;
    options.openings = openings;
    options.seed = 38;
    const auto report = EditorTorture::run (options);

    EXPECT_EQ (report.openings, openings);
    EXPECT_GT (report.processorsReplaced, 3);

    for (int m = 0; m < (int) EditorTorture::Moment::count; ++m)
    {
        const auto moment = (EditorTorture::Moment) m;
        EXPECT_GE (report.closedDuring.count (moment) > 0 ? report.closedDuring.at (moment) : 0, 2) << EditorTorture::nameOf (moment);
    }
}

// An editor's own pop-ups close with it, whatever has the keyboard focus; another instance's stay.
TEST (EditorTortureOnScreen, ClosingAnEditorClosesItsOpenOptionsMenuOrPresetListAndNoOtherInstancesMenu)
{
    using namespace EditorTorture::Detail;

    const struct { const char* name; std::function<void (PluginEditor&)> show; } popups[] = {
        { "options menu", [] (PluginEditor& e) { e.buttonClicked (&e.optionsButton); } },
        { "preset list", [] (PluginEditor& e) { e.mainPanel.presetBar.presetList.showPopup(); } },
    };

    for (const auto& popup : popups)
    {
        SCOPED_TRACE (popup.name);
        Slot closing, staying;
        closing.create();
        staying.create();

        // The other instance's editor closes while this one's menu is open: the menu stays.
        popup.show (closing.open (true));
        staying.open (true);
        ASSERT_TRUE (pumpUntil ([] { return otherWindows().size() == 1; }, 3000));
        staying.close();
        pump (300);
        EXPECT_EQ (otherWindows().size(), 1) << "another instance's close took the menu with it";

        closing.close();
        EXPECT_TRUE (pumpUntil ([] { return otherWindows().isEmpty(); }, 3000)) << "the menu outlived its editor";

        juce::PopupMenu::dismissAllActiveMenus();
        pumpUntil ([] { return otherWindows().isEmpty(); }, 3000);
    }
}

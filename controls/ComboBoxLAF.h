#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The preset list's look: a light grey box with black text, and a pop-up of every preset in up to 9
// columns, each item in a black frame. popupShown turns 1 the first time a pop-up item is drawn and
// stays so; the preset bar loads presets on selection changes only once it is set.
class ComboBoxLAF : public juce::LookAndFeel_V4
{
public:
    ComboBoxLAF();

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    static constexpr int itemsPerColumn = 15;
    static constexpr int maximumColumns = 9;

    int popupShown = 0;
    juce::Colour fillColour { 0xffc9c9c9 };             // box, pop-up background and items
    juce::Colour highlightTextColour { 0xffffffff };    // text of the highlighted item

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxLAF)
};

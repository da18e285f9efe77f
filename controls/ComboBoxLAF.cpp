#include "controls/ComboBoxLAF.h"

namespace
{
    const juce::Colour black { 0xff000000 };
}

ComboBoxLAF::ComboBoxLAF() = default;

void ComboBoxLAF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto corner = box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 3.0f;

    g.setColour (fillColour);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, corner);

    box.setColour (juce::ComboBox::textColourId, black);

    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0), corner, 1.0f);

    const auto x0 = (float) (width - 25);
    const auto middle = (float) (height / 2);
    juce::Path arrow;
    arrow.startNewSubPath (x0 + 3.0f, middle - 2.0f);
    arrow.lineTo ((float) (width - 15), middle + 3.0f);
    arrow.lineTo ((float) (width - 8), middle - 2.0f);

    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f));
}

juce::PopupMenu::Options ComboBoxLAF::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // A new background colour makes the box build a new label and delete this one, so its height is
    // read first.
    const auto itemHeight = label.getHeight();
    box.setColour (juce::ComboBox::backgroundColourId, fillColour);

    // The framework opens the minimum number of columns even where it exceeds the maximum.
    const auto columns = juce::jmin (box.getNumItems() / itemsPerColumn + 1, maximumColumns);

    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withItemThatMustBeVisible (box.getSelectedId())
        .withMinimumWidth (box.getWidth())
        .withMinimumNumColumns (columns)
        .withMaximumNumColumns (maximumColumns)
        .withStandardItemHeight (itemHeight)
        .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::downwards);
}

void ComboBoxLAF::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (fillColour);
}

void ComboBoxLAF::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                     bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                     const juce::String& text, const juce::String& shortcutKeyText,
                                     const juce::Drawable* icon, const juce::Colour*)
{
    g.setColour (fillColour);
    g.fillRect (area);
    g.setColour (black);
    g.drawRect (0, 0, area.getWidth(), area.getHeight(), 1);

    if (isSeparator)
    {
        auto r = area.reduced (5, 0);
        r.removeFromTop (juce::roundToInt ((float) r.getHeight() * 0.5f - 0.5f));

        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x4c));
        g.fillRect (r.removeFromTop (1));
    }
    else
    {
        auto r = area.reduced (1);

        if (isHighlighted && isActive)
        {
            g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
            g.fillRect (r);
            g.setColour (highlightTextColour);
        }
        else
        {
            g.setColour (black.withAlpha ((juce::uint8) (isActive ? 255 : 128)));
        }

        r.reduce (juce::jmin (5, area.getWidth() / 20), 0);

        auto font = getPopupMenuFont();

        if (font.getHeight() > (float) r.getHeight())
            font.setHeight ((float) r.getHeight());   // the framework keeps it within 0.1 ... 10000

        g.setFont (font);

        const auto iconArea = r.removeFromLeft (juce::jmax (0, juce::jmin (r.getWidth(), r.getHeight() - 5))).toFloat();

        if (icon != nullptr)
        {
            icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
            r.removeFromLeft (juce::jmin (r.getWidth(), juce::roundToInt ((float) r.getHeight() * 0.5f)));
        }
        else if (isTicked)
        {
            const auto tick = getTickShape (1.0f);
            g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 5.0f, 0.0f), true));
        }

        if (hasSubMenu)
        {
            const auto arrowHeight = 0.6f * getPopupMenuFont().getAscent();
            const auto x = (float) r.removeFromRight (juce::jmin (r.getWidth(), (int) arrowHeight)).getX();
            const auto y = (float) r.getCentreY();

            juce::Path path;
            path.startNewSubPath (x, y - arrowHeight * 0.5f);
            path.lineTo (x + arrowHeight * 0.6f, y);
            path.lineTo (x, y + arrowHeight * 0.5f);
            g.strokePath (path, juce::PathStrokeType (2.0f));
        }

        r.removeFromRight (juce::jmin (r.getWidth(), 3));
        g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

        if (shortcutKeyText.isNotEmpty())
        {
            auto shortcutFont = font;
            shortcutFont.setHeight (font.getHeight() * 0.75f);
            shortcutFont.setHorizontalScale (0.95f);
            g.setFont (shortcutFont);
            g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
        }
    }

    popupShown = 1;
}

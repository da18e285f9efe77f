// The preset list's look: the pop-up's options, the drawn box and items, and the pop-up flag.

#include "controls/ComboBoxLAF.h"
#include "support/ControlTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    struct ListBox
    {
        explicit ListBox (ComboBoxLAF& lafToUse, int items) : laf (lafToUse)
        {
            box.setLookAndFeel (&laf);
            box.setBounds (0, 0, 240, 24);

            for (int i = 1; i <= items; ++i)
                box.addItem ("preset " + juce::String (i), i);

            if (items > 0)
                box.setSelectedId (juce::jmin (items, 3), juce::dontSendNotification);
        }

        ~ListBox() { box.setLookAndFeel (nullptr); }

        juce::Label& label()
        {
            for (auto* child : box.getChildren())
                if (auto* l = dynamic_cast<juce::Label*> (child))
                    return *l;

            throw std::logic_error ("a combo box has a label");
        }

        ComboBoxLAF& laf;
        juce::ComboBox box;
    };

    juce::uint8 darkest (const juce::Image& image, juce::Rectangle<int> area)
    {
        juce::uint8 result = 255;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                result = juce::jmin (result, image.getPixelAt (x, y).getRed());

        return result;
    }

    juce::Image drawItem (ComboBoxLAF& laf, juce::Rectangle<int> area, bool active, bool highlighted,
                          const juce::String& text = "Preset name", bool separator = false, juce::Font* fontUsed = nullptr)
    {
        juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g (image);
        laf.drawPopupMenuItem (g, area, separator, active, highlighted, false, false, text, {}, nullptr, nullptr);

        if (fontUsed != nullptr)
            *fontUsed = g.getCurrentFont();

        return image;
    }
}

TEST (ComboBoxLAF, ThePopUpsOptions)
{
    struct Case { int items; int minimumColumns; };
    const std::vector<Case> cases { { 0, 1 }, { 1, 1 }, { 14, 1 }, { 15, 2 }, { 29, 2 }, { 30, 3 }, { 119, 8 },
                                    { 120, 9 }, { 134, 9 }, { 135, 9 }, { 400, 9 } };

    for (const auto& c : cases)
    {
        ComboBoxLAF laf;
        ListBox list (laf, c.items);
        const auto labelHeight = list.label().getHeight();
        ASSERT_GT (labelHeight, 0);

        const auto options = laf.getOptionsForComboBoxPopupMenu (list.box, list.label());
        EXPECT_EQ (options.getMinimumNumColumns(), c.minimumColumns) << c.items << " items";
        EXPECT_EQ (options.getMaximumNumColumns(), 9);
        EXPECT_EQ (options.getTargetComponent(), &list.box);
        EXPECT_EQ (options.getItemThatMustBeVisible(), list.box.getSelectedId());
        EXPECT_EQ (options.getMinimumWidth(), 240);
        EXPECT_EQ (options.getStandardItemHeight(), labelHeight);
        EXPECT_EQ (options.getPreferredPopupDirection(), juce::PopupMenu::Options::PopupDirection::downwards);
        EXPECT_EQ (options.getInitiallySelectedItemId(), 0);
        EXPECT_EQ (list.box.findColour (juce::ComboBox::backgroundColourId), laf.fillColour);
    }
}

TEST (ComboBoxLAF, OpeningAfterAColourChangeReadsNoDeletedLabel)
{
    // Each new fill colour makes the box replace its label while the options are worked out; the
    // label handed in must not be read afterwards (the sanitizer build shows it).
    ComboBoxLAF laf;
    ListBox list (laf, 40);
    const auto height = list.label().getHeight();

    for (auto fill : { juce::Colour (0xff797979), juce::Colour (0xffc9c9c9), juce::Colour (0xff797979) })
    {
        laf.fillColour = fill;
        juce::Component::SafePointer<juce::Label> label (&list.label());
        const auto options = laf.getOptionsForComboBoxPopupMenu (list.box, list.label());
        EXPECT_EQ (label.getComponent(), nullptr);      // it was replaced
        EXPECT_EQ (options.getStandardItemHeight(), height);
        EXPECT_EQ (list.box.findColour (juce::ComboBox::backgroundColourId), fill);
    }
}

TEST (ComboBoxLAF, PopupShownTurnsOnAtTheFirstItemDrawnAndStays)
{
    ComboBoxLAF laf;
    EXPECT_EQ (laf.popupShown, 0);

    ListBox list (laf, 3);
    ControlTest::paint (list.box);
    laf.getOptionsForComboBoxPopupMenu (list.box, list.label());
    EXPECT_EQ (laf.popupShown, 0);   // the box and its options are not the pop-up

    drawItem (laf, { 0, 0, 100, 20 }, true, false, {}, true);   // a separator counts
    EXPECT_EQ (laf.popupShown, 1);

    drawItem (laf, { 0, 0, 100, 20 }, false, false);
    EXPECT_EQ (laf.popupShown, 1);
}

TEST (ComboBoxLAF, ItemsSitInBlackFramesWithTheirTextColour)
{
    ComboBoxLAF laf;
    laf.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff2050a0));
    const juce::Rectangle<int> area { 0, 0, 200, 22 };
    const juce::Rectangle<int> text { 8, 2, 120, 18 };

    struct Case { bool active, highlighted; const char* what; };

    for (const auto& c : { Case { true, false, "active" }, Case { false, false, "inactive" }, Case { true, true, "highlighted" },
                           Case { false, true, "inactive, highlighted" } })
    {
        SCOPED_TRACE (c.what);
        const auto image = drawItem (laf, area, c.active, c.highlighted);

        // the frame
        for (auto corner : { juce::Point<int> (0, 0), { 199, 0 }, { 0, 21 }, { 199, 21 }, { 100, 0 }, { 100, 21 } })
            EXPECT_TRUE (ControlTest::sameColour (image.getPixelAt (corner.x, corner.y), juce::Colours::black)) << corner.toString();

        if (c.active && c.highlighted)
        {
            EXPECT_TRUE (ControlTest::sameColour (image.getPixelAt (195, 11), juce::Colour (0xff2050a0)));
            EXPECT_GT (ControlTest::countPixels (image, text, [] (juce::Colour p) { return p.getBrightness() > 0.95f; }), 10);
        }
        else
        {
            EXPECT_TRUE (ControlTest::sameColour (image.getPixelAt (195, 11), laf.fillColour));
            // black text at full alpha, or at half alpha over the grey fill
            const auto dark = darkest (image, text);

            if (c.active)
                EXPECT_LT (dark, 0x20);
            else
                EXPECT_NEAR ((int) dark, 0xc9 / 2, 8);
        }
    }

    // a separator is a faint line across the middle, in the frame
    laf.setColour (juce::PopupMenu::textColourId, juce::Colours::black);
    const auto separator = drawItem (laf, { 0, 0, 100, 10 }, true, false, {}, true);
    EXPECT_TRUE (ControlTest::sameColour (separator.getPixelAt (0, 5), juce::Colours::black));
    EXPECT_EQ (ControlTest::countPixels (separator, { 5, 1, 90, 8 }, [&] (juce::Colour p) { return ! ControlTest::sameColour (p, laf.fillColour); }), 90);
    EXPECT_NEAR ((int) darkest (separator, { 5, 1, 90, 8 }), (int) (0xc9 * (1.0 - 0x4c / 255.0)), 3);
}

TEST (ComboBoxLAF, TheItemFontFitsInsideTheItem)
{
    struct Case { int itemHeight; float maximum; };

    for (const auto& c : { Case { 12, 10.0f }, Case { 30, 28.0f }, Case { 3, 1.0f }, Case { 2, 0.1f } })
    {
        ComboBoxLAF laf;
        juce::Font used;
        drawItem (laf, { 0, 0, 150, c.itemHeight }, true, false, "Preset", false, &used);
        EXPECT_LE (used.getHeight(), c.maximum + 1.0e-4f) << "item " << c.itemHeight << " high";
        EXPECT_LE (used.getHeight(), laf.getPopupMenuFont().getHeight());
    }
}

TEST (ComboBoxLAF, TheBoxIsGreyWithBlackTextAndAFadedArrowWhenDisabled)
{
    ComboBoxLAF laf;
    ListBox list (laf, 3);
    list.box.setColour (juce::ComboBox::arrowColourId, juce::Colours::black);
    const juce::Rectangle<int> arrow { 240 - 23, 12 - 3, 16, 7 };

    juce::uint8 arrowDarkness[2] {};

    for (bool enabled : { true, false })
    {
        list.box.setEnabled (enabled);
        juce::Image image (juce::Image::ARGB, 240, 24, true);
        {
            juce::Graphics g (image);
            laf.drawComboBox (g, 240, 24, false, 0, 0, 0, 0, list.box);
        }

        EXPECT_TRUE (ControlTest::sameColour (image.getPixelAt (120, 12), laf.fillColour));
        EXPECT_EQ (list.box.findColour (juce::ComboBox::textColourId), juce::Colours::black);
        arrowDarkness[enabled ? 0 : 1] = darkest (image, arrow);
    }

    // black at alpha 0.9 over the grey, or at 0.2
    EXPECT_NEAR ((int) arrowDarkness[0], (int) (0xc9 * 0.1), 6);
    EXPECT_NEAR ((int) arrowDarkness[1], (int) (0xc9 * 0.8), 6);
}

// The preset bar's list opened for real: a window on a (virtual) display, a mouse press on the list,
// the framework's own pop-up with its items drawn by the list's look-and-feel, and an item chosen
// through the pop-up's own press action, as assistive technology (or a click) triggers it.

#include <gtest/gtest.h>

#include "engine/Constants.h"
#include "support/PresetBarTestSupport.h"

#include <set>

namespace
{
    using namespace PresetBarTest;

    class Window : public juce::Component
    {
    public:
        explicit Window (PluginProcessor& processor) : bar (processor)
        {
            bar.showMessageBox = [] (const juce::MessageBoxOptions&, std::function<void (int)>) { ADD_FAILURE() << "unexpected message"; };
            setBounds (50, 50, 700, 100);
            setOpaque (true);
            setWantsKeyboardFocus (true);
            addAndMakeVisible (bar);
            bar.setBounds (20, 20, 628, 38);
            addToDesktop (0);
            setVisible (true);
            grabKeyboardFocus();
        }

        ~Window() override
        {
            juce::PopupMenu::dismissAllActiveMenus();
            removeFromDesktop();
        }

        void paint (juce::Graphics& g) override   { g.fillAll (juce::Colours::darkgrey); }

        // A press and a release of the left button over the list, through the window's peer.
        void pressList()
        {
            const auto centre = bar.presetList.getBounds().getCentre().toFloat() + bar.getPosition().toFloat();
            const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
            auto& peer = *getPeer();
            time += 700;

            for (const auto buttons : { juce::ModifierKeys(), left, juce::ModifierKeys() })
            {
                juce::ModifierKeys::currentModifiers = buttons;
                peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, buttons,
                                       juce::MouseInputSource::defaultPressure, 0.0f, time++);
            }
        }

        // The pop-up's window: the one other component on the desktop.
        juce::Component* popup() const
        {
            auto& desktop = juce::Desktop::getInstance();

            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); c != this && c->isShowing())
                    return c;

            return nullptr;
        }

        PresetManagerGui bar;
        juce::int64 time = juce::Time::currentTimeMillis();
    };

    // Item components of the pop-up, by their text.
    juce::Component* popupItem (juce::Component& popup, const juce::String& text)
    {
        for (auto* child : popup.getChildren())
            if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                return child;

        return nullptr;
    }

    int columnsOf (juce::Component& popup)
    {
        std::set<int> lefts;

        for (auto* child : popup.getChildren())
            if (child->getAccessibilityHandler() != nullptr && child->getAccessibilityHandler()->getTitle().isNotEmpty())
                lefts.insert (child->getX());

        return (int) lefts.size();
    }

    class PresetBarOnScreen : public Fixture {};

    TEST_F (PresetBarOnScreen, TheRealPopupOpensTheGateLaysLongListsOutInColumnsAndItsPickLoads)
    {
        struct Case { int presets; int columns; };
        const Case cases[] = { { 14, 1 }, { 15, 2 }, { 200, 9 } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.presets);
            removeDocuments();

            auto p = std::make_unique<CountingProcessor>();
            p->prepareToPlay (48000.0, 256);
            p->setExtraValue (0, ParameterIDs::presetIndexKey, extraType);

            for (int i = 1; i < c.presets; ++i)
                writePresetFrom (*p, presetFile ("P" + juce::String (i).paddedLeft ('0', 3)),
                                 { { ParameterIDs::threshold, -0.2f * (float) i } });

            setPlain (*p, ParameterIDs::threshold, -42.0f);
            p->prepares = 0;

            Window window (*p);
            ASSERT_NE (window.getPeer(), nullptr);
            pump (100);
            ASSERT_EQ (window.bar.presetList.getNumItems(), c.presets);
            ASSERT_EQ (window.bar.listLaf.popupShown, 0);

            window.pressList();
            ASSERT_TRUE (pumpUntil ([&] { return window.popup() != nullptr && window.bar.listLaf.popupShown != 0; }, 3000));

            auto* popup = window.popup();
            EXPECT_EQ (columnsOf (*popup), c.columns);

            // Opening the list loaded nothing.
            EXPECT_EQ (p->prepares.load(), 0);
            EXPECT_EQ (plainValue (*p, ParameterIDs::threshold), -42.0f);

            auto* item = popupItem (*popup, "P005");
            ASSERT_NE (item, nullptr);
            item->getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press);

            ASSERT_TRUE (pumpUntil ([&] { return window.popup() == nullptr && p->prepares.load() > 0; }, 3000));
            pump (100);
            EXPECT_EQ (window.bar.presetList.getText(), "P005");
            EXPECT_EQ (plainValue (*p, ParameterIDs::threshold), -1.0f);
            EXPECT_EQ (p->prepares.load(), 1);

            // Choosing the shown item again reloads it from its file.
            setPlain (*p, ParameterIDs::threshold, -42.0f);
            window.pressList();
            ASSERT_TRUE (pumpUntil ([&] { return window.popup() != nullptr; }, 3000));
            pump (50);
            item = popupItem (*window.popup(), "P005");
            ASSERT_NE (item, nullptr);
            item->getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press);

            ASSERT_TRUE (pumpUntil ([&] { return window.popup() == nullptr && p->prepares.load() > 1; }, 3000));
            EXPECT_EQ (plainValue (*p, ParameterIDs::threshold), -1.0f);
            EXPECT_EQ (p->prepares.load(), 2);
        }
    }
}

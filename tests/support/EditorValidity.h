#pragma once

// What an open editor must be whatever state it was opened on: within its size limits at its
// layout's aspect ratio, in one layout and one theme throughout, with a meter mode it has and the
// processor's meter tap following the raw-input switch. Used by the hostile-state tests and the state
// fuzzer (no test framework here: a problem is described in words, an empty text means none).

#include "editor/PluginEditor.h"
#include "editor/PanelLayout.h"
#include "engine/Constants.h"
#include "engine/NumberText.h"
#include "engine/PluginProcessor.h"

#include <cmath>

namespace EditorValidity
{
    // The bytes of a state block with the EXTRA entry `key` replaced: a value, an element without a
    // value, a value of another type (binary, as a base64 attribute) or no entry at all.
    enum class EntryKind { absent, text, noValue, binary };

    inline juce::MemoryBlock stateWithEntry (const juce::MemoryBlock& state, const juce::String& key,
                                             EntryKind kind, const juce::String& text = {})
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

        if (xml == nullptr)
            return state;

        for (auto* child = xml->getFirstChildElement(); child != nullptr;)
        {
            auto* next = child->getNextElement();

            if (child->hasTagName (extraType) && child->getStringAttribute ("id").equalsIgnoreCase (key))
                xml->removeChildElement (child, true);

            child = next;
        }

        if (kind != EntryKind::absent)
        {
            auto* entry = xml->createNewChildElement (extraType);
            entry->setAttribute ("id", key);

            if (kind == EntryKind::text)
                entry->setAttribute ("value", text);
            else if (kind == EntryKind::binary)
                entry->setAttribute ("base64:value", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()).toBase64Encoding());
        }

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }

    // The meter tap the processor's housekeeping timer makes of a stored raw-input entry.
    inline float meterTapFor (const juce::var& storedRawInput)
    {
        const float tap = std::trunc ((float) NumberText::toInt (storedRawInput) - 1.0f);
        return tap == -1.0f ? 0.0f : tap;
    }

    // The meter tap after a tick of the processor's housekeeping timer, against the stored entry.
    inline juce::String meterTapProblem (PluginProcessor& p)
    {
        p.timerCallback (ProcessorTimers::meterTap);
        const auto stored = p.getExtraValue (ParameterIDs::rawInputKey, extraType);

        if (p.meterTap.load() != meterTapFor (stored))
            return "meter tap " + juce::String (p.meterTap.load()) + " for a stored raw-input entry " + stored.toString();

        return {};
    }

    // `displays` is the area the editor's size limits were taken from (empty: none, so the minimum).
    inline juce::String problemsOf (PluginEditor& editor, juce::Rectangle<int> displays)
    {
        juce::StringArray found;
        auto& p = editor.processor;
        auto& panel = editor.mainPanel;

        const bool compact = panel.compactToggle.getToggleState();
        const double s = PanelLayout::editorHeight (compact);
        const int w = editor.getWidth(), h = editor.getHeight();
        const int maxW = juce::jmax (962, (int) (0.9f * (float) displays.getWidth()));
        const int maxH = juce::jmax ((int) s, (int) (0.9f * (float) displays.getHeight()));

        if (p.editorHeight != s)
            found.add ("reference height " + juce::String (p.editorHeight) + " in the " + (compact ? "compact" : "full") + " layout");

        if (w < 962 || w > maxW || h > maxH)
            found.add ("size " + juce::String (w) + " x " + juce::String (h) + " outside 962.." + juce::String (maxW) + " x " + juce::String (maxH));

        if (h != (int) ((double) w / 962.0 * s))
            found.add ("height " + juce::String (h) + " not the layout's at width " + juce::String (w));

        if (auto* c = editor.getConstrainer(); c == nullptr || c->getMinimumWidth() != 962 || c->getMinimumHeight() != (int) s
                                                || std::abs (c->getFixedAspectRatio() - 962.0 / s) > 1.0e-9)
            found.add ("size limits not the layout's");

        if (panel.getBounds() != editor.getLocalBounds())
            found.add ("panel at " + panel.getBounds().toString());

        const int theme = p.themeIsBright;

        if (theme != 0 && theme != 1)
            found.add ("theme " + juce::String (theme));

        if (panel.thresholdLAF.theme != theme || panel.compactToggleLAF.theme != theme || panel.ioMeter.theme != theme
            || panel.compressorMeter.theme != theme)
            found.add ("controls in another theme than " + juce::String (theme));

        if (panel.extraAnimation.isVisible() != (theme == 0))
            found.add ("animation shown in the bright theme or hidden in the dark one");

        if (! panel.background.isValid() || panel.background.getWidth() != 1924 || panel.background.getHeight() != (compact ? 562 : 822))
            found.add ("background " + juce::String (panel.background.getWidth()) + " x " + juce::String (panel.background.getHeight()));

        // (The switch tells the meter its stored mode asynchronously, so the two may differ for a moment.)
        const auto switchMode = panel.ioMeter.modeSwitch.getValue();

        if (panel.ioMeter.mode < 0 || panel.ioMeter.mode > 2 || ! (switchMode >= 0.0 && switchMode <= 2.0))
            found.add ("meter mode " + juce::String (panel.ioMeter.mode) + ", switch at " + juce::String (switchMode));

        int ticks = 0;
        const auto menu = editor.buildOptionsMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (const auto& item = it.getItem(); item.itemID >= 21 && item.itemID <= 23 && item.isTicked)
                ++ticks;

        if (ticks != 1)
            found.add (juce::String (ticks) + " theme settings ticked");

        if (const auto tap = meterTapProblem (p); tap.isNotEmpty())
            found.add (tap);

        return found.joinIntoString ("; ");
    }

    // Opens the editor on the processor's current state as a host does and puts it through what its
    // first seconds bring (drawing, timers, the housekeeping timer, the sizes the displays allow, a
    // re-sync after a load, a switch of the layout and back); the problems found, "" for none.
    inline juce::String openAndCheck (PluginProcessor& processor, bool paint)
    {
        const juce::Rectangle<int> displays { 0, 0, 1920, 1040 };
        juce::StringArray found;

        if (const auto tap = meterTapProblem (processor); tap.isNotEmpty())
            found.add ("before opening: " + tap);

        std::unique_ptr<PluginEditor> editor (dynamic_cast<PluginEditor*> (processor.createEditorIfNeeded()));
        const auto check = [&] (const char* when)
        {
            if (const auto problems = problemsOf (*editor, editor->displayArea()); problems.isNotEmpty())
                found.add (juce::String (when) + ": " + problems);
        };

        check ("opened");

        editor->displayArea = [displays] { return displays; };
        editor->applyWindowSize();
        check ("on a display");

        auto& panel = editor->mainPanel;
        panel.presetBar.presetApplied = 1;

        if (paint)
            juce::ignoreUnused (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f));
        else
            editor->mainPanel.syncViewFromState();

        panel.timerCallback (W37GUI::hostAndStepsTimer);
        panel.timerCallback (W37GUI::lampsTimer);
        panel.ioMeter.timerCallback (IOMeter::pollTimer);
        editor->timerCallback (PluginEditor::aboutAndHissTimer);
        check ("after drawing and timers");

        for (int round = 0; round < 2; ++round)
        {
            panel.compactToggle.setToggleState (! panel.compactToggle.getToggleState(), juce::sendNotificationSync);

            for (int i = 0; i < 10; ++i) panel.coverFade.timerCallback (TransitionComponent::fadeInTimer);
            panel.coverFade.timerCallback (TransitionComponent::fullCoverTimer);
            for (int i = 0; i < 10; ++i) panel.coverFade.timerCallback (TransitionComponent::fadeOutTimer);

            check (round == 0 ? "after a switch of the layout" : "after switching back");
        }

        processor.editorBeingDeleted (editor.get());
        editor.reset();
        return found.joinIntoString ("\n");
    }
}

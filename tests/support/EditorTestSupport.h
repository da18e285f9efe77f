#pragma once

// Helpers for in-process tests of the editor: a processor with its editor open as a host opens it,
// finding controls by name, the message loop, and painting into images.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/PluginEditor.h"
#include "engine/Constants.h"
#include "engine/PluginProcessor.h"
#include "support/TestSupport.h"

#include <memory>

namespace EditorTest
{
    using TestSupport::pump;
    using TestSupport::pumpUntil;

    // The processor and, while open, its editor, created and closed as a host does.
    struct Instance
    {
        std::unique_ptr<PluginProcessor> processor = TestSupport::createProcessor();
        std::unique_ptr<PluginEditor> editor;

        PluginEditor& open()
        {
            editor.reset (dynamic_cast<PluginEditor*> (processor->createEditorIfNeeded()));
            jassert (editor != nullptr);
            editor->setVisible (true);   // as the host shows it; hit tests look only at visible components
            return *editor;
        }

        void close()
        {
            if (editor != nullptr)
            {
                processor->editorBeingDeleted (editor.get());
                editor.reset();
            }
        }

        W37GUI& panel() { return editor->mainPanel; }

        void setExtra (const juce::String& key, const juce::var& value)
        {
            processor->setExtraValue (value, key, extraType);
        }

        juce::var extra (const juce::String& key) { return processor->getExtraValue (key, extraType); }

        // The EXTRA entry's value as the state holds it, or "absent".
        juce::String extraText (const juce::String& key)
        {
            for (const auto& child : processor->parameterTree.state)
                if (child.hasType (extraType) && child["id"].toString().equalsIgnoreCase (key))
                    return child["value"].toString();

            return "absent";
        }

        ~Instance() { close(); }
    };

    // The display arrangement the sizing rules see, for tests that need one.
    inline void useDisplays (PluginEditor& editor, juce::Rectangle<int> area)
    {
        editor.displayArea = [area] { return area; };
    }

    // A descendant component by its name (controls are named with their parameter identifiers).
    inline juce::Component* findByName (juce::Component& root, const juce::String& name)
    {
        if (root.getName() == name)
            return &root;

        for (auto* child : root.getChildren())
            if (auto* found = findByName (*child, name))
                return found;

        return nullptr;
    }

    // Bounds relative to the editor.
    inline juce::Rectangle<int> boundsInEditor (PluginEditor& editor, const juce::Component& c)
    {
        return editor.getLocalArea (&c, c.getLocalBounds());
    }

    inline juce::Image snapshot (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }
}

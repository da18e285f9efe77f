#include "engine/HostState.h"

#include "engine/Constants.h"
#include "engine/NumberText.h"
#include "engine/StateBlock.h"

#include <cmath>

namespace HostState
{
    const juce::String missingExtraText { "Invalid Tree!!" };

    namespace
    {
        const juce::Identifier idProperty { "id" };
        const juce::Identifier valueProperty { "value" };

        bool isEntry (const juce::ValueTree& child, const juce::String& key, const juce::String& tag)
        {
            return child.getType().toString().equalsIgnoreCase (tag)
                && child[idProperty].toString().equalsIgnoreCase (key);
        }
    }

    juce::ValueTree readStateBlock (const void* data, int sizeInBytes, const juce::String& stateType)
    {
        const auto xml = StateBlock::parse (data, sizeInBytes);

        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType))
            return {};

        return juce::ValueTree::fromXml (*xml);
    }

    void replaceNonFiniteParameterValues (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters)
    {
        // The parameter tree connects every child whose "id" names a parameter, whatever its type,
        // and reads its "value" as a float.
        for (auto child : state)
        {
            const auto* stored = child.getPropertyPointer (valueProperty);
            auto* parameter = parameters.getParameter (child[idProperty].toString());

            if (stored == nullptr || parameter == nullptr)
                continue;

            // Read here, so that the framework never parses the stored text itself.
            const auto value = static_cast<float> (NumberText::fromVar (*stored));

            if (std::isfinite (value))
                child.setProperty (valueProperty, value, nullptr);
            else
                child.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
        }
    }

    juce::var findExtra (const juce::ValueTree& state, const juce::String& key, const juce::String& tag)
    {
        // The existence test compares types exactly (the state's own EXTRA type also counts, so a tag in
        // other letter case still finds ordinary entries); the search then ignores case.
        if (tag.isEmpty() || ! (state.getChildWithName (tag).isValid() || state.getChildWithName (extraType).isValid()))
            return missingExtraText;

        for (const auto& child : state)
            if (isEntry (child, key, tag))
                return child[valueProperty];

        return missingExtraText;
    }

    void setExtra (juce::ValueTree& state, const juce::var& value, const juce::String& key,
                   const juce::String& tag, juce::UndoManager* undoManager)
    {
        if (tag.isEmpty())
            return;

        bool found = false;

        for (auto child : state)
        {
            if (isEntry (child, key, tag))
            {
                child.setProperty (valueProperty, value, undoManager);
                found = true;
            }
        }

        if (! found)
        {
            juce::ValueTree entry (tag);
            entry.setProperty (idProperty, key, undoManager);
            entry.setProperty (valueProperty, value, undoManager);
            state.appendChild (entry, undoManager);
        }
    }
}

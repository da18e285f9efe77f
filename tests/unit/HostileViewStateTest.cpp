// States from host projects and preset files that hold every kind of value in the editor's view
// entries (width, height, compact view, theme toggle, global theme, meter mode, raw input, preset
// position and name, the modified mark): restored, then the editor opened on them. It must open
// within its size limits in one valid layout and theme every time (see support/EditorValidity.h).

#include "support/EditorTestSupport.h"
#include "support/EditorValidity.h"

using namespace EditorValidity;

namespace
{
    const juce::String& keyOf (int i)
    {
        const juce::String* keys[] = { &ParameterIDs::widthKey, &ParameterIDs::heightKey, &ParameterIDs::compactViewKey,
                                       &ParameterIDs::themeButtonKey, &ParameterIDs::globalThemeKey, &ParameterIDs::ioMeterModeKey,
                                       &ParameterIDs::rawInputKey, &ParameterIDs::presetIndexKey, &ParameterIDs::presetNameKey,
                                       &ParameterIDs::redDotKey };
        return *keys[i];
    }

    constexpr int keyCount = 10;

    struct Value { const char* name; EntryKind kind; const char* text; };

    const Value values[] = {
        { "absent", EntryKind::absent, "" },
        { "no value", EntryKind::noValue, "" },
        { "empty", EntryKind::text, "" },
        { "text", EntryKind::text, "wide" },
        { "plain", EntryKind::text, "2" },
        { "fraction", EntryKind::text, "2.9" },
        { "huge", EntryKind::text, "1e300" },
        { "huge digits", EntryKind::text, "99999999999999999999" },
        { "int limit", EntryKind::text, "2147483647" },
        { "negative", EntryKind::text, "-7" },
        { "hugely negative", EntryKind::text, "-1e300" },
        { "not a number", EntryKind::text, "nan" },
        { "infinite", EntryKind::text, "inf" },
        { "negative infinite", EntryKind::text, "-inf" },
        { "exponent beyond any double", EntryKind::text, "1e999999" },
        { "another type", EntryKind::binary, "2" },
        { "long text", EntryKind::text, nullptr },
    };

    juce::String textOf (const Value& v)
    {
        return v.text != nullptr ? juce::String (v.text) : juce::String::repeatedString ("W37 ", 5000);
    }
}

TEST (HostileViewState, EveryViewEntryOfEveryKindOpensAValidEditor)
{
    auto processor = TestSupport::createProcessor();
    juce::MemoryBlock fresh;
    processor->getStateInformation (fresh);

    for (int k = 0; k < keyCount; ++k)
    {
        for (const auto& v : values)
        {
            SCOPED_TRACE (keyOf (k) + " " + v.name);
            const auto state = stateWithEntry (fresh, keyOf (k), v.kind, textOf (v));
            processor->setStateInformation (state.getData(), (int) state.getSize());

            EXPECT_EQ (openAndCheck (*processor, true), "");

            juce::MemoryBlock saved;
            processor->getStateInformation (saved);
            EXPECT_GT (saved.getSize(), 9u);
        }
    }
}

TEST (HostileViewState, AllViewEntriesOfOneKindAtOnceOpenAValidEditor)
{
    auto processor = TestSupport::createProcessor();
    juce::MemoryBlock fresh;
    processor->getStateInformation (fresh);

    for (const auto& v : values)
    {
        SCOPED_TRACE (v.name);
        auto state = fresh;

        for (int k = 0; k < keyCount; ++k)
            state = stateWithEntry (state, keyOf (k), v.kind, textOf (v));

        processor->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (openAndCheck (*processor, true), "");
    }
}

/*
 * Checks the tables, strings and helper functions of engine/Constants.h against literal expected
 * values. The nearest-entry check is a parameterised test: each row of the list names a table, an
 * input and the two answers, and one body runs them all. The remaining tests cover the persistent
 * strings, character counting, table sizes with strictly rising entries, and the conversion of a
 * float to an index. No state passes from one test to another.
 */
#include <gtest/gtest.h>

#include "engine/Constants.h"

namespace
{
    struct NearestCase
    {
        // The row stores just the table's address; the entries are read later, when the test body
        // runs.
        const juce::Array<float>* table;
        int value;
        float expectedValue;
        float expectedIndex;
    };

    class NearestTableValue : public ::testing::TestWithParam<NearestCase> {};

    TEST_P (NearestTableValue, FindsTheNearestEntryWithTheLowerIndexWinningTies)
    {
        const auto& c = GetParam();
        // The last argument selects the answer: false gives the entry, true its position. For 7 in
        // attackStepValues these are 6.85408 and 7.
        EXPECT_FLOAT_EQ (nearestTableValue (*c.table, c.value, false), c.expectedValue);
        EXPECT_FLOAT_EQ (nearestTableValue (*c.table, c.value, true), c.expectedIndex);
    }

    using namespace StepTables;

    INSTANTIATE_TEST_SUITE_P (Examples, NearestTableValue, ::testing::Values (
        NearestCase { &attackStepValues, 7, 6.85408f, 7.0f },
        NearestCase { &releaseStepValues, 13, 12.9442f, 9.0f },
        NearestCase { &linkStepValues, 20, 20.40198f, 1.0f },
        NearestCase { &linkStepValues, 40, 37.05f, 2.0f },
        NearestCase { &linkStepValues, 60, 59.95f, 3.0f },
        NearestCase { &linkStepValues, 80, 82.848f, 4.0f },
        NearestCase { &linkStepValues, 100, 97.0f, 5.0f },
        NearestCase { &linkStepLabels, 30, 20.0f, 1.0f },     // tie between 20 and 40
        NearestCase { &linkStepLabels, 50, 40.0f, 2.0f },     // tie between 40 and 60
        NearestCase { &linkStepLabels, 10, 0.0f, 0.0f },      // tie between 0 and 20
        NearestCase { &linkStepLabels, -500, 0.0f, 0.0f },    // below the first entry
        NearestCase { &linkStepLabels, 5000, 100.0f, 5.0f },  // above the last entry
        NearestCase { &kneeButtonValues, 3, 3.0f, 3.0f }));

    TEST (ProductConstants, HaveTheirPersistentValues)
    {
        EXPECT_EQ (productName, "W37 Tavik");
        EXPECT_EQ (stateType, "W37");
        EXPECT_EQ (presetExtension, ".W37Preset");
        // The leading dot counts as a character.
        EXPECT_EQ (presetExtensionLength, 10);
        EXPECT_EQ (extraType, "EXTRA");
    }

    TEST (ProductConstants, ExtensionLengthCountsCharactersNotBytes)
    {
        EXPECT_EQ (countUtf8Characters (""), 0);
        EXPECT_EQ (countUtf8Characters (".W37Preset"), 10);
        // Each é takes two bytes in UTF-8, so this string has 12 bytes but 9 characters.
        EXPECT_EQ (countUtf8Characters (juce::String (juce::CharPointer_UTF8 (".pr\xc3\xa9r\xc3\xa9gl\xc3\xa9")).toRawUTF8()), 9);
        // A three-byte and a four-byte character: 7 bytes, and 3 UTF-16 units, but 2 characters.
        EXPECT_EQ (countUtf8Characters ("\xe2\x82\xac\xf0\x9f\x8e\xb5"), 2);
    }

    TEST (StepTablesShape, HaveTheirSizesAndAscend)
    {
        const std::vector<std::pair<const juce::Array<float>*, int>> tables {
            { &ratioTableA, 7 }, { &ratioTableB, 7 }, { &attackStepValues, 16 }, { &attackStepLabels, 16 },
            { &releaseStepValues, 22 }, { &releaseStepLabels, 22 }, { &scHpfFreqsA, 10 }, { &scHpfFreqsB, 10 },
            { &kneeWidths, 5 }, { &kneeLabels, 5 }, { &linkStepLabels, 6 }, { &linkStepValues, 6 },
            { &ratioButtonValues, 7 }, { &kneeButtonValues, 5 } };

        for (const auto& [table, size] : tables)
        {
            ASSERT_EQ (table->size(), size);

            // The comparison is strict, so a repeated entry fails just as a falling one does.
            for (int i = 1; i < table->size(); ++i)
                EXPECT_LT ((*table)[i - 1], (*table)[i]);
        }

        EXPECT_EQ (ratioLabels.size(), 7);
        EXPECT_EQ (scHpfLabels.size(), 10);
        EXPECT_EQ (scHpfLabels[9], 350);
    }

    TEST (TableIndex, IsTruncatedAndKeptInsideTheTable)
    {
        EXPECT_EQ (clampedTableIndex (2.9f, 7), 2);
        EXPECT_EQ (clampedTableIndex (-0.5f, 7), 0);
        EXPECT_EQ (clampedTableIndex (6.0f, 7), 6);
        EXPECT_EQ (clampedTableIndex (1.0e30f, 7), 6);
        EXPECT_EQ (clampedTableIndex (std::numeric_limits<float>::quiet_NaN(), 7), 0);
        EXPECT_EQ (clampedTableIndex (-std::numeric_limits<float>::infinity(), 7), 0);
        // Truncation goes towards zero: -2.9 becomes -2, where rounding down would give -3.
        EXPECT_EQ (clampedTruncation (-2.9f), -2);
        EXPECT_EQ (clampedTruncation (std::numeric_limits<float>::infinity()), 0);
        // 3.0e10 does not fit a 32-bit int, so it is held at the cap, whereas infinity above gives
        // 0.
        EXPECT_EQ (clampedTruncation (3.0e10f), 2000000000);
    }
}

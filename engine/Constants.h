#pragma once

#include <juce_core/juce_core.h>

// Program-wide identifiers, product constants and step tables.
// The identifier and key strings name entries of saved states and preset files: never change their text.

namespace ParameterIDs
{
    // Parameter identifiers, in the order of the parameter layout.
    extern const juce::String infoDump;
    extern const juce::String bypass;
    extern const juce::String phaseFlip;
    extern const juce::String osSwitch;
    extern const juce::String osType;
    extern const juce::String scSwitch;
    extern const juce::String lookAhead;
    extern const juce::String ratioFeel;
    extern const juce::String scHpfFeel;
    extern const juce::String overDrive;
    extern const juce::String threshold;
    extern const juce::String attack;
    extern const juce::String release;
    extern const juce::String knee;
    extern const juce::String ratio;
    extern const juce::String dynamics;
    extern const juce::String inputTrim;
    extern const juce::String outputTrim;
    extern const juce::String bias;
    extern const juce::String mix;
    extern const juce::String makeup;
    extern const juce::String scHpf;
    extern const juce::String psi;
    extern const juce::String link;
    extern const juce::String linkStep;
    extern const juce::String soul;
    extern const juce::String limiterMode;
    extern const juce::String limiterThreshold;
    extern const juce::String limiterRelease;
    extern const juce::String hiss;
    extern const juce::String hammer;
    extern const juce::String releaseAttackStep;
    extern const juce::String sub;
    extern const juce::String clipKnee;
    extern const juce::String gainReduction;   // exists only under AAX

    // EXTRA keys: settings that travel with the state but are not parameters.
    extern const juce::String versionKey;
    extern const juce::String presetIndexKey;
    extern const juce::String redDotKey;
    extern const juce::String heightKey;
    extern const juce::String widthKey;
    extern const juce::String themeButtonKey;
    extern const juce::String globalThemeKey;
    extern const juce::String presetNameKey;
    extern const juce::String ioMeterModeKey;
    extern const juce::String rawInputKey;
    extern const juce::String compactViewKey;
}

// Layout position of each parameter; also the index of its mirror.
enum class ParamIndex : int
{
    infoDump, bypass, phaseFlip, osSwitch, osType, scSwitch, lookAhead, ratioFeel, scHpfFeel,
    overDrive, threshold, attack, release, knee, ratio, dynamics, inputTrim, outputTrim, bias, mix,
    makeup, scHpf, psi, link, linkStep, soul, limiterMode, limiterThreshold, limiterRelease, hiss,
    hammer, releaseAttackStep, sub, clipKnee, gainReduction
};

constexpr int numHostParameters = 34;          // every format but AAX
constexpr int numParameterSlots = numHostParameters + 1; // with the AAX-only gain-reduction meter

// Identifier of each parameter by layout position.
const juce::String& parameterIdAt (ParamIndex index);

extern const juce::String presetExtension;
extern const juce::String stateType;
extern const juce::String productName;
extern const int presetExtensionLength;
extern const juce::String extraType;

extern const juce::String productVersion;      // "1.0.2"
extern const juce::String makerName;           // "Zelvar Quennet"
extern const juce::String productBuildDate;    // "Sep 10 2025": month, day and year of the release build

namespace StepTables
{
    extern const juce::StringArray ratioLabels;
    extern const juce::Array<float> ratioTableA;
    extern const juce::Array<float> ratioTableB;
    extern const juce::Array<float> attackStepValues;
    extern const juce::Array<float> attackStepLabels;
    extern const juce::Array<float> releaseStepValues;
    extern const juce::Array<float> releaseStepLabels;
    extern const juce::Array<float> scHpfFreqsA;
    extern const juce::Array<float> scHpfFreqsB;
    extern const juce::Array<int> scHpfLabels;
    extern const juce::Array<float> kneeWidths;
    extern const juce::Array<float> kneeLabels;
    extern const juce::Array<float> linkStepLabels;
    extern const juce::Array<float> linkStepValues;
    extern const juce::Array<float> ratioButtonValues;
    extern const juce::Array<float> kneeButtonValues;
}

// The entry of a non-empty table nearest to value (or its index, as a float); ties go to the lower index.
float nearestTableValue (const juce::Array<float>& table, int value, bool returnIndex);

// The index of the entry nearest to a value (the search of nearestTableValue, on the value itself).
int nearestTableIndex (const juce::Array<float>& table, float value);

// Number of characters (not bytes) of a UTF-8 string.
int countUtf8Characters (const char* utf8);

// Index into a table for a parameter value: truncated toward zero and kept inside the table,
// so that no value (not even a non-finite one) reads outside it.
int clampedTableIndex (float value, int tableSize);

// A float truncated toward zero to an int, without the undefined behaviour of casting values
// outside the int range or non-finite ones (those give 0).
int clampedTruncation (float value);

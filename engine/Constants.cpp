#include "engine/Constants.h"

#include <cmath>

// All constants live in this one file so that they are built in this order at load time.

namespace ParameterIDs
{
    // The text does not follow from the constant's name: makeup holds "hx_w37_cleanout_sldr" and
    // dynamics holds "hx_w37_limiter_sldr". Refer to an id through its constant instead of
    // composing it.
    const juce::String infoDump          { "hx_w37_infodump_btn" };
    const juce::String bypass            { "hx_w37_bypass_btn" };
    const juce::String phaseFlip         { "hx_w37_phaseflip_btn" };
    const juce::String osSwitch          { "hx_w37_os_btn" };
    const juce::String osType            { "hx_w37_ostype_sldr" };
    const juce::String scSwitch          { "hx_w37_sc_btn" };
    const juce::String lookAhead         { "hx_w37_lookahead_btn" };
    const juce::String ratioFeel         { "hx_w37_ratiofeel_btn" };
    const juce::String scHpfFeel         { "hx_w37_schpffeel_btn" };
    const juce::String overDrive         { "hx_w37_overdrive_sldr" };
    const juce::String threshold         { "hx_w37_threshold_sldr" };
    const juce::String attack            { "hx_w37_attack_sldr" };
    const juce::String release           { "hx_w37_release_sldr" };
    const juce::String knee              { "hx_w37_knee_sldr" };
    const juce::String ratio             { "hx_w37_ratio_sldr" };
    const juce::String dynamics          { "hx_w37_limiter_sldr" };
    const juce::String inputTrim         { "hx_w37_input_sldr" };
    const juce::String outputTrim        { "hx_w37_trimout_sldr" };
    const juce::String bias              { "hx_w37_txgain_sldr" };
    const juce::String mix               { "hx_w37_mix_sldr" };
    const juce::String makeup            { "hx_w37_cleanout_sldr" };
    const juce::String scHpf             { "hx_w37_schpf_freq_sldr" };
    const juce::String psi               { "hx_w37_psi_sldr" };
    const juce::String link              { "hx_w37_link_sldr" };
    const juce::String linkStep          { "hx_j468_linkstepcont_btn" };
    const juce::String soul              { "hx_w37_soul_btn" };
    const juce::String limiterMode       { "hx_w37_bwlimitermode_sldr" };
    const juce::String limiterThreshold  { "hx_w37_bwlimiterthr_sldr" };
    const juce::String limiterRelease    { "hx_w37_bwlimiterrls_sldr" };
    const juce::String hiss              { "hx_j468_hiss_btn" };
    const juce::String hammer            { "hx_j468_hammer_sldr" };
    const juce::String releaseAttackStep { "hx_j468_stepcont_btn" };
    const juce::String sub               { "hx_j468_sub_btn" };
    const juce::String clipKnee          { "hx_w37_clpknee_sldr" };
    const juce::String gainReduction     { "hx_w37_gainreduction_val" };
}

const juce::String presetExtension { ".W37Preset" };
const juce::String stateType { "W37" };
const juce::String productName { "W37 Tavik" };
// Reads presetExtension during load, so it has to stay below that definition. The result is 10,
// with the dot counted.
const int presetExtensionLength = countUtf8Characters (presetExtension.toRawUTF8());
const juce::String extraType { "EXTRA" };

const juce::String productVersion { "1.0.2" };
const juce::String makerName { "Zelvar Quennet" };
const juce::String productBuildDate { "Sep 10 2025" };

namespace ParameterIDs
{
    // These keys are absent from the table in parameterIdAt, so no ParamIndex leads to them.
    const juce::String versionKey     { "hx_w37_version" };
    const juce::String presetIndexKey { "hx_w37_presetindex" };
    const juce::String redDotKey      { "hx_w37_reddotstate" };
    const juce::String heightKey      { "hx_w37_height" };
    const juce::String widthKey       { "hx_w37_width" };
    const juce::String themeButtonKey { "hx_w37_theme_btn" };
    const juce::String globalThemeKey { "hx_w37_globaltheme_opt" };
    const juce::String presetNameKey  { "hx_w37_presetname" };
    const juce::String ioMeterModeKey { "hx_w37_iometermode_btn" };
    const juce::String rawInputKey    { "hx_j468_rawin_btn" };
    const juce::String compactViewKey { "hx_j468_easy_btn" };
}

namespace StepTables
{
    // The labels and both ratio tables have seven entries each, so one index serves all three:
    // index 2 is labelled "4" and gives 4.23606 in A or 4.854099 in B.
    const juce::StringArray ratioLabels { "1.5", "2.5", "4", "7", "10", "20", "40" };
    const juce::Array<float> ratioTableA { 1.618033f, 2.61803f, 4.23606f, 6.85408f, 11.0901f, 22.1802f, 35.888f };
    const juce::Array<float> ratioTableB { 2.157377f, 3.23606f, 4.854099f, 6.472132f, 12.9442f, 25.888f, 51.776f };
    // Sixteen values pair with sixteen rounded labels: index 6 holds 6.472132 and is labelled 6.5.
    const juce::Array<float> attackStepValues { 1.618033f, 2.157377f, 2.61803f, 3.23606f, 4.23606f, 4.854099f,
                                                6.472132f, 6.85408f, 11.0901f, 12.9442f, 22.1802f, 25.888f,
                                                35.888f, 51.776f, 83.774f, 135.55f };
    const juce::Array<float> attackStepLabels { 1.5f, 2.0f, 2.5f, 3.0f, 4.0f, 5.0f, 6.5f, 7.0f,
                                                11.0f, 13.0f, 22.0f, 26.0f, 36.0f, 51.0f, 85.0f, 135.0f };
    const juce::Array<float> releaseStepValues { 1.618033f, 2.157377f, 2.61803f, 3.23606f, 4.23606f, 4.854099f,
                                                 6.472132f, 6.85408f, 11.0901f, 12.9442f, 22.1802f, 25.888f,
                                                 35.888f, 51.776f, 83.7753f, 135.5513f, 219.3266f, 354.8779f,
                                                 574.2046f, 929.0826f, 1503.28724f, 2432.3698f };
    const juce::Array<float> releaseStepLabels { 1.5f, 2.0f, 2.5f, 3.0f, 4.0f, 5.0f, 6.5f, 7.0f, 11.0f, 13.0f, 22.0f,
                                                 26.0f, 36.0f, 51.0f, 85.0f, 135.0f, 220.0f, 355.0f, 575.0f,
                                                 1000.0f, 1500.0f, 2430.0f };
    // One index picks from A, B and the labels alike: index 4 is 49.75 or 53.63, labelled 50.
    const juce::Array<float> scHpfFreqsA { 0.0f, 11.7488f, 19.035f, 30.757f, 49.75f, 65.148f, 80.575f,
                                           130.24f, 214.63f, 346.68f };
    const juce::Array<float> scHpfFreqsB { 0.0f, 12.706f, 20.49f, 25.34f, 53.63f, 70.229f, 86.777f,
                                           140.409f, 231.369f, 373.696f };
    const juce::Array<int> scHpfLabels { 0, 10, 20, 30, 50, 70, 80, 130, 220, 350 };
    const juce::Array<float> kneeWidths { 0.0f, 1.112f, 2.912f, 4.712f, 7.625f };
    const juce::Array<float> kneeLabels { 0.0f, 1.1f, 3.0f, 5.0f, 7.0f };
    const juce::Array<float> linkStepLabels { 0.0f, 20.0f, 40.0f, 60.0f, 80.0f, 100.0f };
    // The values depart from their labels, most visibly at the top, where label 100 stands for 97.
    const juce::Array<float> linkStepValues { 0.0f, 20.40198f, 37.05f, 59.95f, 82.848f, 97.0f };
    // Each entry equals its own index, and the length matches the seven ratio steps.
    const juce::Array<float> ratioButtonValues { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f };
    const juce::Array<float> kneeButtonValues { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f };
}

const juce::String& parameterIdAt (ParamIndex index)
{
    namespace ID = ParameterIDs;
    // Position is the mapping, so the order must agree with ParamIndex. Too many entries fail to
    // compile, but too few leave null pointers at the end, which the dereference below would
    // follow.
    static const juce::String* const ids[numParameterSlots] = {
        &ID::infoDump, &ID::bypass, &ID::phaseFlip, &ID::osSwitch, &ID::osType,
        &ID::scSwitch, &ID::lookAhead, &ID::ratioFeel, &ID::scHpfFeel, &ID::overDrive,
        &ID::threshold, &ID::attack, &ID::release, &ID::knee, &ID::ratio,
        &ID::dynamics, &ID::inputTrim, &ID::outputTrim, &ID::bias, &ID::mix,
        &ID::makeup, &ID::scHpf, &ID::psi, &ID::link, &ID::linkStep,
        &ID::soul, &ID::limiterMode, &ID::limiterThreshold, &ID::limiterRelease, &ID::hiss,
        &ID::hammer, &ID::releaseAttackStep, &ID::sub, &ID::clipKnee, &ID::gainReduction
    };
    // An index outside the table yields the first or last id, so the returned reference always
    // comes from a slot in range.
    return *ids[juce::jlimit (0, numParameterSlots - 1, static_cast<int> (index))];
}

// Linear scan that needs no sorted table. An empty table asserts in debug builds and otherwise
// gives 0, as does a NaN value, because its comparisons are all false.
int nearestTableIndex (const juce::Array<float>& table, float value)
{
    jassert (! table.isEmpty());

    float bestDistance = 99999.0f;
    int bestIndex = 0;

    for (int i = 0; i < table.size(); ++i)
    {
        const float d = std::abs (table.getUnchecked (i) - value);

        // The strict comparison keeps the earlier entry on a tie: 2.5 in kneeButtonValues gives
        // index 2, not 3.
        if (d < bestDistance)
        {
            bestDistance = d;
            bestIndex = i;
        }
    }

    return bestIndex;
}

// Returns either the matched entry or its position as a float. With attackStepValues and 5, the
// nearest entry is 4.854099 at index 5, so the result is 4.854099 or 5.0.
float nearestTableValue (const juce::Array<float>& table, int value, bool returnIndex)
{
    const int bestIndex = nearestTableIndex (table, static_cast<float> (value));
    return returnIndex ? static_cast<float> (bestIndex) : table[bestIndex];
}

// Counts code points by skipping continuation bytes, whose top two bits are 10: the bytes C3 A9
// count as one. The pointer must be non-null and the text zero-terminated.
int countUtf8Characters (const char* utf8)
{
    int count = 0;

    for (auto* p = reinterpret_cast<const unsigned char*> (utf8); *p != 0; ++p)
        if ((*p & 0xc0) != 0x80)
            ++count;

    return count;
}

int clampedTableIndex (float value, int tableSize)
{
    // Infinity also lands here and gives 0, not the last index. An empty table gives 0 too, which
    // is not a valid position in it.
    if (tableSize <= 0 || ! std::isfinite (value) || value <= 0.0f)
        return 0;

    // Comparing before the cast keeps large floats from overflowing int. With seven entries, 6.9
    // gives 6 and 2.9 truncates to 2.
    if (value >= static_cast<float> (tableSize - 1))
        return tableSize - 1;

    return static_cast<int> (value);
}

int clampedTruncation (float value)
{
    if (! std::isfinite (value))
        return 0;

    // Stays below the int maximum, which as a float rounds up to 2147483648 and would overflow the
    // cast. So 5e9 becomes 2000000000, while -3.7 truncates towards zero to -3.
    constexpr float limit = 2.0e9f;
    return static_cast<int> (juce::jlimit (-limit, limit, value));
}

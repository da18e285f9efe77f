/*
 * Holds a fixed table of expected parameter ids, names, ranges and default texts, plus a function
 * that converts a plain value to the 0 to 1 position a host uses. Tests can compare the real
 * parameters with it entry by entry, so the order of the rows matters as much as their contents.
 * Because the values are literals and not taken from the engine, a changed range or id there shows
 * up as a difference instead of changing both sides.
 */
#pragma once

// The published parameter set as a host must see it, written out independently of the engine code.

#include <array>
#include <cmath>

namespace Expected
{
    // One row of the table. Rows are filled by position, so a field that is moved or inserted here
    // shifts the values in all of them. The array size is stated too: with fewer rows than 34, the
    // rest would be zeros and null pointers.
    struct Parameter
    {
        // Compared as exact text. The ids do not share a single prefix: both hx_w37_ and hx_j468_
        // occur.
        const char* id;
        const char* name;
        // Plain values, not normalised ones. A skew of 1 is linear; below 1, the low end of the
        // range takes up more of the control's travel.
        float start, end, interval, skew, defaultValue;
        // The text shown for the default, which cannot be worked out from the number alone:
        // Ratio's 2 reads "4:1", and Hammer's text begins with a space.
        const char* defaultText;
    };

    // In layout order. Bypass is the one boolean parameter (start/end 0/1, framework texts).
    inline constexpr std::array<Parameter, 34> parameters {{
        { "hx_w37_infodump_btn",       "InfoDump",          0.0f,   1.0f,    1.0f,  1.0f,   0.0f, "0" },
        { "hx_w37_bypass_btn",         "Bypass",            0.0f,   1.0f,    1.0f,  1.0f,   0.0f, "Off" },
        { "hx_w37_phaseflip_btn",      "Phase Flip",        0.0f,   1.0f,    1.0f,  1.0f,   0.0f, "0" },
        { "hx_w37_os_btn",             "OS SW",             0.0f,   1.0f,    1.0f,  1.0f,   0.0f, "0" },
        { "hx_w37_ostype_sldr",        "OS Type",           0.0f,   1.0f,    1.0f,  1.0f,   0.0f, "0" },
        { "hx_w37_sc_btn",             "SC SW",             0.0f,   1.0f,    1.0f,  1.0f,   0.0f, "0" },
        { "hx_w37_lookahead_btn",      "LookAhead SW",      0.0f,   1.0f,    1.0f,  1.0f,   0.0f, "0" },
        { "hx_w37_ratiofeel_btn",      "RatioFeel",         0.0f,   1.0f,    1.0f,  1.0f,   1.0f, "1" },
        { "hx_w37_schpffeel_btn",      "ScHpfFeel",         0.0f,   1.0f,    1.0f,  1.0f,   1.0f, "1" },
        { "hx_w37_overdrive_sldr",     "OverDrive",         0.0f, 100.0f,   0.01f,  0.6f,   0.0f, "0.0 %" },
        { "hx_w37_threshold_sldr",     "Threshold",       -50.0f,   0.0f,   0.01f,  1.0f, -10.0f, "-10.00 dB" },
        { "hx_w37_attack_sldr",        "Attack",            1.5f, 135.0f,    0.1f,  0.5f,   7.0f, "7.0 ms" },
        { "hx_w37_release_sldr",       "Release",           1.5f, 2500.0f,   0.1f, 0.25f,  13.0f, "13.0 ms" },
        { "hx_w37_knee_sldr",          "Knee",              0.0f,   4.0f,    1.0f,  1.0f,   0.0f, "0 dB" },
        { "hx_w37_ratio_sldr",         "Ratio",             0.0f,   6.0f,    1.0f,  1.0f,   2.0f, "4:1" },
        { "hx_w37_limiter_sldr",       "Dynamics",          0.0f, 100.0f,    0.1f,  1.0f,   0.0f, "0.0 %" },
        { "hx_w37_input_sldr",         "TX IN",            -9.0f,   9.0f,   0.01f,  1.0f,   0.0f, "0.00 dB" },
        { "hx_w37_trimout_sldr",       "Out",             -18.0f,  18.0f,   0.01f,  1.0f,   0.0f, "0.00 dB" },
        { "hx_w37_txgain_sldr",        "Bias",            -18.0f,  18.0f,   0.01f,  1.0f,   0.0f, "0.00 dB" },
        { "hx_w37_mix_sldr",           "Mix",               0.0f, 100.0f,    0.1f,  1.0f,   0.0f, "0.0 %D" },
        { "hx_w37_cleanout_sldr",      "Makeup",          -18.0f,  18.0f,   0.01f,  1.0f,   0.0f, "0.00 dB" },
        { "hx_w37_schpf_freq_sldr",    "Sc/HPF",            0.0f,   9.0f,    1.0f,  1.0f,   0.0f, "OFF" },
        { "hx_w37_psi_sldr",           "PSI",               0.0f,  10.0f,    0.1f,  1.0f,   0.0f, "0.0" },
        { "hx_w37_link_sldr",          "link",              0.0f, 100.0f,    1.0f,  1.0f, 100.0f, "100" },
        { "hx_j468_linkstepcont_btn",  "link Step SW",      0.0f,   1.0f,    1.0f,  1.0f,   1.0f, "1" },
        { "hx_w37_soul_btn",           "Soul",              0.0f,   1.0f,    1.0f,  1.0f,   0.0f, "0" },
        { "hx_w37_bwlimitermode_sldr", "Lmt ModeSW.",       0.0f,   2.0f,    1.0f,  1.0f,   1.0f, "ON" },
        { "hx_w37_bwlimiterthr_sldr",  "Limiter Threshold", -18.0f,  0.0f,   0.1f,  1.0f,  -1.0f, "-1.0" },
        { "hx_w37_bwlimiterrls_sldr",  "Limiter Rls",       3.0f,  10.0f,    0.1f,  1.0f,   4.0f, "4.0" },
        { "hx_j468_hiss_btn",          "Hiss SW",           0.0f,   1.0f,    1.0f,  1.0f,   1.0f, "ON" },
        { "hx_j468_hammer_sldr",       "Hammer",            0.0f,   2.0f,    1.0f,  1.0f,   0.0f, " Hammer OFF" },
        { "hx_j468_stepcont_btn",      "Rl&Atk Step SW",    0.0f,   1.0f,    1.0f,  1.0f,   1.0f, "ON" },
        { "hx_j468_sub_btn",           "Sub SW",            0.0f,   1.0f,    1.0f,  1.0f,   0.0f, "OFF" },
        { "hx_w37_clpknee_sldr",       "CLP Knee",          0.0f,   5.0f,    0.1f,  1.0f,   0.0f, "0.0" },
    }};

    // Kept apart because this id has no row in the table.
    inline constexpr const char* gainReductionId = "hx_w37_gainreduction_val";
    // Zero-based position of the Bypass row; it must follow if rows are added or moved before it.
    inline constexpr int bypassIndex = 1;

    // Normalised position of a plain value on a skewed range (skew applied as JUCE does).
    inline float normalised (const Parameter& p, float plain)
    {
        // The value must lie within start and end, as nothing is clamped: below start the
        // proportion is negative, and a fractional power of it gives NaN. The interval is not
        // applied either.
        const float proportion = (plain - p.start) / (p.end - p.start);
        // Threshold at -10 gives 40 / 50 = 0.8 and stays there. Attack at 7 gives 5.5 / 133.5 =
        // 0.041, and the power 0.5 raises it to about 0.203.
        return p.skew == 1.0f ? proportion : std::pow (proportion, p.skew);
    }
}

/*
 * Turns parameter values into the texts a host displays, and typed text back into values.
 * Formatting is built on plain and decimals with a unit or a word added, and stepped parameters
 * look up a label table first. Parsing takes the number from NumberText::leadingNumber and hands
 * back the caller's current value when that number is not finite. Nothing is remembered between
 * calls, so the current value and the stepped flag come in as arguments.
 */
#include "engine/ParameterTexts.h"
#include "engine/Constants.h"
#include "engine/NumberText.h"

#include <cmath>

namespace ParameterTexts
{
    juce::String plain (float v)                  { return juce::String (static_cast<double> (v)); }
    juce::String decimals (float v, int places)   { return juce::String (static_cast<double> (v), places); }

    juce::String oneDecimal (float v)  { return decimals (v, 1); }
    juce::String percent (float v)     { return decimals (v, 1) + " %"; }
    juce::String percentDry (float v)  { return decimals (v, 1) + " %D"; }
    juce::String millis (float v)      { return decimals (v, 1) + " ms"; }

    juce::String decibel (float v)
    {
        // Cut (not round) to three decimals first, so that 0.0049 shows 0.00 and -0.0049 shows -0.00.
        const float thousandths = std::trunc (v * 1000.0f);
        return decimals (thousandths / 1000.0f, 2) + " dB";
    }

    // Anything above one half counts as on, so the limiter mode, which runs from 0 to 2, reads ON
    // at both 1 and 2.
    juce::String onOff (float v)       { return v > 0.5f ? "ON" : "OFF"; }

    juce::String ratioText (float v)
    {
        // The value is a table position, not a ratio. The label found there is read as a number
        // and printed again, so the text follows plain's format.
        const auto& label = StepTables::ratioLabels[clampedTableIndex (v, StepTables::ratioLabels.size())];
        return plain (static_cast<float> (label.getDoubleValue())) + ":1";
    }

    juce::String kneeText (float v)
    {
        return plain (StepTables::kneeLabels[clampedTableIndex (v, StepTables::kneeLabels.size())]) + " dB";
    }

    juce::String hpfText (float v)
    {
        if (v == 0.0f)
            return "OFF";

        return juce::String (StepTables::scHpfLabels[clampedTableIndex (v, StepTables::scHpfLabels.size())]) + " Hz";
    }

    juce::String hammerText (float v)
    {
        return v == 0.0f ? juce::String (" Hammer OFF") : "Hammer :" + plain (v);
    }

    juce::String linkText (float v, bool stepped)
    {
        if (! stepped)
            return plain (v);

        const float step = nearestTableValue (StepTables::linkStepLabels, clampedTruncation (v), false);
        return step == 0.0f ? juce::String ("OFF") : plain (step);
    }

    //==============================================================================
    static float finiteOr (double parsed, float current)
    {
        // The finite test comes after the narrowing to float: 1e39 is finite as a double but too
        // large for a float, and is rejected here.
        const auto value = static_cast<float> (parsed);
        return std::isfinite (value) ? value : current;
    }

    float number (const juce::String& text, float current)
    {
        return finiteOr (NumberText::leadingNumber (text), current);
    }

    float switchValue (const juce::String& text, float current)
    {
        const auto word = text.trim();

        if (word.equalsIgnoreCase ("on"))
            return 1.0f;

        if (word.equalsIgnoreCase ("off"))
            return 0.0f;

        // Other text is read as a number and not forced to 0 or 1, so 0.3 comes back as 0.3.
        return number (text, current);
    }

    float negatePositive (const juce::String& text, float current)
    {
        const auto n = static_cast<float> (NumberText::leadingNumber (text));

        if (! std::isfinite (n))
            return current;

        // 12 and -12 both give -12, so a level can be typed without its sign.
        return n > 0.0f ? -n : n;
    }

    float negateMagnitude (const juce::String& text, float current)
    {
        const auto n = static_cast<float> (NumberText::leadingNumber (text));
        // Differs from negatePositive only at 0, which becomes -0 and still compares equal to 0.
        return std::isfinite (n) ? -std::abs (n) : current;
    }

    float hpfIndex (const juce::String& text, float current)
    {
        const auto parsed = static_cast<float> (NumberText::leadingNumber (text));

        if (! std::isfinite (parsed))
            return current;

        float bestDistance = std::numeric_limits<float>::max();
        int bestIndex = -1;

        for (int i = 0; i < StepTables::scHpfLabels.size(); ++i)
        {
            const float d = std::abs (parsed - static_cast<float> (StepTables::scHpfLabels.getUnchecked (i)));

            // Strictly smaller, so of two labels at the same distance the earlier one wins.
            if (d < bestDistance)
            {
                bestDistance = d;
                bestIndex = i;
            }
        }

        return static_cast<float> (bestIndex);
    }

    float linkValue (const juce::String& text, float current, bool stepped)
    {
        // Rejected text yields current, which is then snapped to the step table too when stepped
        // is set.
        const float n = number (text, current);
        return stepped ? nearestTableValue (StepTables::linkStepLabels, clampedTruncation (n), false) : n;
    }
}

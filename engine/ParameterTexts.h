#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// The texts a host shows for parameter values, and the parsing of typed text back into values.
namespace ParameterTexts
{
    // Number formats.
    juce::String plain (float v);                  // six significant digits, no trailing zeros
    juce::String decimals (float v, int places);   // fixed notation; -0.00 keeps its sign

    // Value to text.
    juce::String oneDecimal (float v);
    juce::String percent (float v);
    juce::String percentDry (float v);
    juce::String millis (float v);
    juce::String decibel (float v);
    juce::String onOff (float v);
    juce::String ratioText (float v);
    juce::String kneeText (float v);
    juce::String hpfText (float v);
    juce::String hammerText (float v);
    juce::String linkText (float v, bool stepped);

    // Text to value. Each returns the parsed value; a text that parses to a non-finite number is
    // rejected by returning 'current' instead, so that "nan" or "inf" never reaches a parameter.
    float number (const juce::String& text, float current);
    float switchValue (const juce::String& text, float current);   // also accepts "ON" / "OFF"
    float negatePositive (const juce::String& text, float current);
    float negateMagnitude (const juce::String& text, float current);
    float hpfIndex (const juce::String& text, float current);
    float linkValue (const juce::String& text, float current, bool stepped);
}

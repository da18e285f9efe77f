#pragma once

#include <juce_core/juce_core.h>

// The framework's reading of the number at the start of a text (0 when there is none), made safe
// for untrusted text: an exponent of more than five significant digits overflows an int inside the
// framework's parser, so it is cut to five first, which gives the same infinity or zero.
namespace NumberText
{
    inline double leadingNumber (const juce::String& text)
    {
        auto p = text.getCharPointer();

        while (p.isWhitespace())
            ++p;

        const auto start = p;

        if (*p == '-' || *p == '+')
            ++p;

        while (p.isDigit())
            ++p;

        if (*p == '.')
            for (++p; p.isDigit(); ++p) {}

        if (*p != 'e' && *p != 'E')
            return text.getDoubleValue();

        auto exponent = p + 1;

        if (*exponent == '-' || *exponent == '+')
            ++exponent;

        while (*exponent == '0')
            ++exponent;

        auto digits = exponent;
        int count = 0;

        while (digits.isDigit())
        {
            ++digits;
            ++count;
        }

        if (count <= 5)
            return text.getDoubleValue();

        // Same mantissa and exponent sign, exponent 99999: beyond any double either way.
        const auto head = juce::String (start, exponent);
        return (head + "99999").getDoubleValue();
    }

    // A stored value as a double, reading strings with leadingNumber.
    inline double fromVar (const juce::var& value)
    {
        return value.isString() ? leadingNumber (value.toString()) : static_cast<double> (value);
    }
}

namespace NumberText
{
    // A stored value as an int (truncated toward zero, kept inside the int range); the framework's own
    // conversion of a long digit string overflows.
    inline int toInt (const juce::var& value)
    {
        const double d = fromVar (value);

        if (! std::isfinite (d))
            return 0;

        return static_cast<int> (juce::jlimit (-2147483648.0, 2147483647.0, d));
    }
}

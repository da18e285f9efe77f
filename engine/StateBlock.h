#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <memory>

// Reading of the framework's XML state block ("VC2!", 32-bit length, UTF-8 text, NUL).
namespace StateBlock
{
    constexpr juce::uint32 magic = 0x21324356;

    // The XML element of a block, or null when the bytes are no state block. Only the bytes present
    // are read; the text ends at its first NUL and must be valid UTF-8, because the framework's XML
    // parser reads past the end of malformed UTF-8.
    inline std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
            return {};

        const auto declared = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

        if (declared == 0)
            return {};

        const auto* text = static_cast<const char*> (data) + 8;
        const auto available = static_cast<size_t> (sizeInBytes - 8);
        const auto length = static_cast<int> (strnlen (text, juce::jmin (available, static_cast<size_t> (declared))));

        if (length == 0 || ! juce::CharPointer_UTF8::isValidString (text, length))
            return {};

        return juce::parseXML (juce::String::fromUTF8 (text, length));
    }
}

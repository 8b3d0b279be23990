#include "processor/StateDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

namespace StateDocument
{

juce::String valueToText (float value)
{
    return juce::String (value, 0);
}

std::unique_ptr<juce::XmlElement> create (const Values& values)
{
    auto root = std::make_unique<juce::XmlElement> ("Root");

    for (auto index : ParameterTable::stateDocumentOrder)
    {
        auto* child = root->createNewChildElement (ParameterTable::rows[(size_t) index].identifier);
        child->addTextElement (valueToText (values[(size_t) index].load (std::memory_order_acquire)));
    }

    return root;
}

std::unique_ptr<juce::XmlElement> decode (const void* data, int sizeInBytes)
{
    constexpr int headerSize = 8;
    constexpr juce::uint32 magicNumber = 0x21324356;

    if (data == nullptr || sizeInBytes <= headerSize)
        return {};

    auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != magicNumber)
        return {};

    // The length is read as the framework reads it: a stated length of 2^31 or
    // more is negative and refused.
    auto statedLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (statedLength <= 0)
        return {};

    auto textLength = juce::jmin (sizeInBytes - headerSize, statedLength);
    int markupCount = 0;

    for (int i = 0; i < textLength; ++i)
        if (bytes[headerSize + i] == '<' && ++markupCount > maxMarkupCount)
            return {};

    // The framework's parser never gets past a processing instruction ("<?")
    // inside an element when text follows it: it loops for ever (found by
    // fuzzing). A document type can define entities that expand to one. This
    // system writes neither, so a text with "<?" after its first element's
    // start, or with a document type, is refused, as is a text that ends
    // inside a hexadecimal character reference.
    {
        const auto* text = bytes + headerSize;
        int firstElement = -1;

        for (int i = 0; i + 1 < textLength && firstElement < 0; ++i)
            if (text[i] == '<' && text[i + 1] != '?' && text[i + 1] != '!')
                firstElement = i;

        for (int i = juce::jmax (0, firstElement); firstElement >= 0 && i + 1 < textLength; ++i)
            if (text[i] == '<' && text[i + 1] == '?')
                return {};

        const auto isDocumentType = [text] (int i)
        {
            for (int k = 0; k < 9; ++k)
                if (std::toupper ((unsigned char) text[i + k]) != "<!DOCTYPE"[k])
                    return false;

            return true;
        };

        for (int i = 0; i + 9 <= textLength; ++i)
            if (isDocumentType (i))
                return {};

        // The parser steps one character past a hexadecimal character
        // reference ("&#x", then up to 8 hex digits) that the text's end cuts
        // off, and so reads past the end of its copy (found by fuzzing).
        int end = 0;

        while (end < textLength && text[end] != 0)
            ++end;

        for (int i = 0; i + 2 < end; ++i)
        {
            if (text[i] != '&' || text[i + 1] != '#' || (text[i + 2] != 'x' && text[i + 2] != 'X'))
                continue;

            int k = i + 3;

            while (k < end && k - (i + 3) < 8 && std::isxdigit ((unsigned char) text[k]))
                ++k;

            if (k == end)
                return {};
        }
    }

    // The framework decodes malformed UTF-8 leniently, and its XML parser then
    // reads past the end of the decoded text (found by fuzzing): such a text
    // is refused as undecodable.
    if (! juce::CharPointer_UTF8::isValidString (bytes + headerSize, textLength))
        return {};

    // The UTF-8 decoder looks at up to three bytes after a lead byte; the zero
    // padding keeps those reads inside the copy.
    constexpr size_t padding = 4;
    juce::MemoryBlock padded ((size_t) sizeInBytes + padding, true);
    std::memcpy (padded.getData(), data, (size_t) sizeInBytes);

    return juce::AudioProcessor::getXmlFromBinary (padded.getData(), sizeInBytes);
}

bool isAccepted (int index) noexcept
{
    if (index < 0 || index >= ParameterTable::numParameters)
        return false;

    return ParameterTable::rows[(size_t) index].saved
        || index == ParameterTable::mic1_load_new_IR
        || index == ParameterTable::mic2_load_new_IR;
}

int findAcceptedIndex (const juce::XmlElement& child)
{
    for (int index = 0; index < ParameterTable::numParameters; ++index)
        if (isAccepted (index) && child.hasTagName (ParameterTable::rows[(size_t) index].identifier))
            return index;

    return -1;
}

float toFloatSafely (double value) noexcept
{
    if (std::isnan (value))
        return std::numeric_limits<float>::quiet_NaN();

    // Halfway between the largest float and the next power of two: from here
    // on, round-to-nearest gives infinity.
    constexpr double overflowThreshold = 3.4028235677973366e38; // 0x1.ffffffp127

    if (value >= overflowThreshold)
        return std::numeric_limits<float>::infinity();

    if (value <= -overflowThreshold)
        return -std::numeric_limits<float>::infinity();

    if (value > (double) std::numeric_limits<float>::max())
        return std::numeric_limits<float>::max();

    if (value < -(double) std::numeric_limits<float>::max())
        return -std::numeric_limits<float>::max();

    return (float) value;
}

namespace
{
    /** The text with the exponent of its leading number cut to 6 significant
        digits when it has more: the framework's number parser multiplies the
        exponent up in an int, which overflows past 9 digits (found by
        fuzzing). Any exponent above 999999 gives the same value (infinity or
        0) as 999999. */
    juce::String withBoundedExponent (const juce::String& text)
    {
        auto p = text.getCharPointer();
        p.incrementToEndOfWhitespace();

        if (*p == '-' || *p == '+')
            ++p;

        bool hasDigits = false, hasPoint = false;

        for (;; ++p)
        {
            if (p.isDigit())
                hasDigits = true;
            else if (*p == '.' && ! hasPoint)
                hasPoint = true;
            else
                break;
        }

        if (! hasDigits || (*p != 'e' && *p != 'E'))
            return text;

        ++p;

        if (*p == '-' || *p == '+')
            ++p;

        while (*p == '0')
            ++p;

        const auto digitsStart = p;
        int numDigits = 0;

        while (p.isDigit())
        {
            ++p;
            ++numDigits;
        }

        if (numDigits <= 6)
            return text;

        return juce::String (text.getCharPointer(), digitsStart) + "999999" + juce::String (p);
    }
}

float textToValue (const juce::String& text)
{
    return toFloatSafely (withBoundedExponent (text).getDoubleValue());
}

} // namespace StateDocument

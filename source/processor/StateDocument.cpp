#include "processor/StateDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <limits>
#include <string>

namespace StateDocument
{

juce::String valueToText (float value)
{
    return juce::String (value, 0);
}

std::unique_ptr<juce::XmlElement> create (const Values& values)
{
    auto root = std::make_unique<juce::XmlElement> (rootTagName);

    for (auto index : ParameterTable::stateDocumentOrder)
    {
        auto* child = root->createNewChildElement (ParameterTable::rows[(size_t) index].identifier);
        child->addTextElement (valueToText (values[(size_t) index].load (std::memory_order_acquire)));
    }

    return root;
}

Decoded decodeBlock (const void* data, int sizeInBytes)
{
    constexpr int headerSize = 8;
    constexpr juce::uint32 magicNumber = 0x21324356;

    Decoded decoded;

    if (data == nullptr || sizeInBytes <= headerSize)
        return decoded;

    auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != magicNumber)
        return decoded;

    // The length is read as the framework reads it: a stated length of 2^31 or
    // more is negative and refused.
    auto statedLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (statedLength <= 0)
        return decoded;

    // The framework reads whatever part of the text is there; a file cut
    // short keeps its header, so its text is shorter than it says.
    if (sizeInBytes - headerSize < statedLength)
    {
        decoded.refusal = Refusal::cutShort;
        return decoded;
    }

    auto document = XmlText::parse (bytes + headerSize, statedLength);

    if (document == nullptr)
        return decoded;

    if (! XmlText::endsWithDocumentElement (bytes + headerSize, statedLength, *document))
    {
        decoded.refusal = Refusal::cutShort;
        return decoded;
    }

    decoded.document = std::move (document);
    decoded.refusal = Refusal::none;
    return decoded;
}

std::unique_ptr<juce::XmlElement> decode (const void* data, int sizeInBytes)
{
    return decodeBlock (data, sizeInBytes).document;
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
    /** The value text as ASCII, every other byte replaced by '?'. A text read
        from a document can hold bytes that are not valid UTF-8 although the
        document itself was: a character reference beyond Unicode ("&#x7FFFFFFF;")
        is stored as a lead byte no decoder accepts. The framework's strings
        size a copy of such text by decoding it and then copy its bytes, so a
        copy writes past its buffer (found by fuzzing). No number holds a
        non-ASCII character, so the leading number reads the same. */
    std::string asciiOf (const juce::String& text)
    {
        std::string ascii (text.toRawUTF8());

        for (auto& c : ascii)
            if ((unsigned char) c >= 0x80)
                c = '?';

        return ascii;
    }

    bool isAsciiSpace (char c) noexcept
    {
        return c == ' ' || (c >= '\t' && c <= '\r');
    }

    bool isAsciiDigit (char c) noexcept
    {
        return c >= '0' && c <= '9';
    }

    /** The exponent of the text's leading number cut to 6 significant digits
        when it has more: the framework's number parser multiplies the exponent
        up in an int, which overflows past 9 digits (found by fuzzing). Any
        exponent above 999999 gives the same value (infinity or 0) as 999999. */
    void boundExponent (std::string& text)
    {
        size_t i = 0;
        const auto at = [&text] (size_t k) { return k < text.size() ? text[k] : '\0'; };

        while (isAsciiSpace (at (i)))
            ++i;

        if (at (i) == '-' || at (i) == '+')
            ++i;

        bool hasDigits = false, hasPoint = false;

        for (;; ++i)
        {
            if (isAsciiDigit (at (i)))
                hasDigits = true;
            else if (at (i) == '.' && ! hasPoint)
                hasPoint = true;
            else
                break;
        }

        if (! hasDigits || (at (i) != 'e' && at (i) != 'E'))
            return;

        ++i;

        if (at (i) == '-' || at (i) == '+')
            ++i;

        while (at (i) == '0')
            ++i;

        const auto digitsStart = i;

        while (isAsciiDigit (at (i)))
            ++i;

        if (i - digitsStart > 6)
            text.replace (digitsStart, i - digitsStart, "999999");
    }
}

float textToValue (const juce::String& text)
{
    auto ascii = asciiOf (text);
    boundExponent (ascii);
    return toFloatSafely (juce::String (ascii).getDoubleValue());
}

} // namespace StateDocument

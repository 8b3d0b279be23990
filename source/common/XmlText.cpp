#include "common/XmlText.h"

#include <cctype>
#include <cstring>

namespace XmlText
{

bool isWellFormedUtf8 (const char* text, int numBytes) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    const auto byteAt = [bytes, numBytes] (int i) { return i < numBytes ? bytes[i] : 0; };

    for (int i = 0; i < numBytes && bytes[i] != 0;)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The shortest form only: no overlong forms, no surrogates, nothing
        // beyond U+10FFFF.
        int numContinuations = 0;
        unsigned char low = 0x80, high = 0xbf;   // range of the second byte

        if (lead >= 0xc2 && lead <= 0xdf)       numContinuations = 1;
        else if (lead == 0xe0)                  { numContinuations = 2; low = 0xa0; }
        else if (lead == 0xed)                  { numContinuations = 2; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef)  numContinuations = 2;
        else if (lead == 0xf0)                  { numContinuations = 3; low = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3)  numContinuations = 3;
        else if (lead == 0xf4)                  { numContinuations = 3; high = 0x8f; }
        else                                    return false;

        if (byteAt (i + 1) < low || byteAt (i + 1) > high)
            return false;

        for (int k = 2; k <= numContinuations; ++k)
            if ((byteAt (i + k) & 0xc0) != 0x80)
                return false;

        i += numContinuations + 1;
    }

    return true;
}

namespace
{
    /** True when `text` (what follows an '&') starts with a reference the
        parser reads safely: "amp;", "lt;", "gt;", "quot;" or "apos;" in any
        letter case, or "#" with 1 to 12 decimal or "#x" with 1 to 8
        hexadecimal digits and ';', naming a character of Unicode other than
        0 and the surrogates. */
    bool isWellFormedReference (const char* text, int length) noexcept
    {
        // Compared byte by byte: a decoder would read past `length`.
        const auto startsWith = [text, length] (const char* name)
        {
            int i = 0;

            for (; name[i] != 0; ++i)
                if (i >= length || std::tolower ((unsigned char) text[i]) != name[i])
                    return false;

            return true;
        };

        for (const char* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            if (startsWith (name))
                return true;

        if (length < 1 || text[0] != '#')
            return false;

        const bool hex = length > 1 && (text[1] == 'x' || text[1] == 'X');
        const int maxDigits = hex ? 8 : 12;
        int i = hex ? 2 : 1;
        juce::uint64 value = 0;
        int digits = 0;

        for (; i < length && digits < maxDigits; ++i, ++digits)
        {
            const auto c = (unsigned char) text[i];

            if (hex && std::isxdigit (c))
                value = value * 16 + (juce::uint64) juce::CharacterFunctions::getHexDigitValue (c);
            else if (! hex && std::isdigit (c))
                value = value * 10 + (juce::uint64) (c - '0');
            else
                break;
        }

        return digits > 0 && i < length && text[i] == ';'
            && value > 0 && value <= 0x10ffff && (value < 0xd800 || value > 0xdfff);
    }
}

bool isSafeToParse (const char* text, int textLength) noexcept
{
    if (text == nullptr || textLength <= 0)
        return false;

    int markupCount = 0;

    for (int i = 0; i < textLength; ++i)
        if (text[i] == '<' && ++markupCount > maxMarkupCount)
            return false;

    // The framework's parser never gets past a processing instruction ("<?")
    // inside an element when text follows it: it loops for ever (found by
    // fuzzing). A document type can define entities that expand to one. This
    // system writes neither, so a text with "<?" after its first element's
    // start, or with a document type, is refused, as is a text that ends
    // inside a hexadecimal character reference.
    {
        int firstElement = -1;

        for (int i = 0; i + 1 < textLength && firstElement < 0; ++i)
            if (text[i] == '<' && text[i + 1] != '?' && text[i + 1] != '!')
                firstElement = i;

        for (int i = juce::jmax (0, firstElement); firstElement >= 0 && i + 1 < textLength; ++i)
            if (text[i] == '<' && text[i + 1] == '?')
                return false;

        const auto isDocumentType = [text] (int i)
        {
            for (int k = 0; k < 9; ++k)
                if (std::toupper ((unsigned char) text[i + k]) != "<!DOCTYPE"[k])
                    return false;

            return true;
        };

        for (int i = 0; i + 9 <= textLength; ++i)
            if (isDocumentType (i))
                return false;

        // Every '&' must start one of the five named references or a
        // numeric one that names a Unicode character, ended by ';'. The
        // parser steps past the end of a hexadecimal reference that the end of
        // its text cuts off, and takes an unknown name as markup to parse in
        // turn, so a reference cut off inside such a name read past the end
        // of the name's copy (both found by fuzzing); a reference beyond
        // Unicode leaves bytes in the text that are not UTF-8.
        int end = 0;

        while (end < textLength && text[end] != 0)
            ++end;

        for (int i = 0; i < end; ++i)
            if (text[i] == '&' && ! isWellFormedReference (text + i + 1, end - (i + 1)))
                return false;
    }

    // The framework decodes malformed UTF-8 leniently, and its XML parser then
    // reads past the end of the decoded text (found by fuzzing): such a text
    // is refused as undecodable. The framework's own check lets overlong
    // forms through, which a CDATA section keeps as they are; a string copy
    // sized by decoding them then wrote past its buffer (found by fuzzing).
    return isWellFormedUtf8 (text, textLength);
}

std::unique_ptr<juce::XmlElement> parse (const char* text, int textLength)
{
    if (! isSafeToParse (text, textLength))
        return {};

    // The UTF-8 decoder looks at up to three bytes after a lead byte; the zero
    // padding keeps those reads inside the copy.
    constexpr size_t padding = 4;
    juce::MemoryBlock padded ((size_t) textLength + padding, true);
    std::memcpy (padded.getData(), text, (size_t) textLength);

    return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (padded.getData()), textLength));
}

bool endsWithDocumentElement (const char* text, int textLength, const juce::XmlElement& documentElement) noexcept
{
    if (text == nullptr || textLength <= 0)
        return false;

    const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };

    int end = 0;

    while (end < textLength && text[end] != 0)
        ++end;

    while (end > 0 && isSpace (text[end - 1]))
        --end;

    if (end == 0 || text[end - 1] != '>')
        return false;

    // XML allows white space between a tag's name (or its last attribute)
    // and the closing '>'.
    auto beforeClose = end - 1;

    while (beforeClose > 0 && isSpace (text[beforeClose - 1]))
        --beforeClose;

    if (documentElement.getFirstChildElement() == nullptr && beforeClose > 0 && text[beforeClose - 1] == '/')
        return true;

    const auto& name = documentElement.getTagName();
    const auto nameLength = (int) name.getNumBytesAsUTF8();
    const auto start = beforeClose - nameLength - 2;

    return start >= 0 && text[start] == '<' && text[start + 1] == '/'
        && std::memcmp (text + start + 2, name.toRawUTF8(), (size_t) nameLength) == 0;
}

} // namespace XmlText

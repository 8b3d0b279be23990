#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** XML text from outside (state blocks, the settings file) made safe for the
    framework's parser, which has faults that a damaged text reaches.

    Any bytes are safe to pass. A text with more than maxMarkupCount '<'
    characters is refused without parsing: the parser and the element
    destructor recurse once per nesting level, and every element starts with a
    '<', so this bounds the stack that a hostile document can take. A text that
    is not UTF-8 in its shortest form is refused: the framework decodes
    malformed UTF-8 leniently and its parser then reads past the end of the
    decoded text, and overlong forms kept by a CDATA section make its string
    copies write past their buffers. A text with a processing instruction
    ("<?") after its first element's start, or with a document type
    ("<!DOCTYPE"), is refused: the parser loops for ever on a processing
    instruction followed by text inside an element, and a document type's
    entities could expand to one. A text with an '&' that does not start one
    of the five named references ("&amp;", "&lt;", "&gt;", "&quot;",
    "&apos;") or a numeric reference to a Unicode character is refused: the
    parser steps past the end of a cut-off reference, re-parses an unknown
    name as markup, and stores a reference beyond Unicode as bytes that are
    not UTF-8.

    Any thread; nothing here is for the audio thread.
*/
namespace XmlText
{
    /** Far more markup than any document this system writes (a state has 74
        children, 150 '<' characters; a settings file a few dozen), and a
        nesting depth that the parser survives with room to spare on a 1 MB
        thread stack (it needs a few hundred bytes of stack per level: 1020
        levels fit in 512 KB, not in 256 KB). */
    constexpr int maxMarkupCount = 1024;

    /** True when the bytes up to the first zero byte (or all `numBytes`) are
        UTF-8 in its shortest form, as the standard defines it. */
    bool isWellFormedUtf8 (const char* text, int numBytes) noexcept;

    /** True when the first `textLength` bytes (up to a zero byte) pass every
        check above. */
    bool isSafeToParse (const char* text, int textLength) noexcept;

    /** The parsed document of the first `textLength` bytes, or nullptr when
        they are refused or do not parse. The text is parsed from a copy padded
        with zero bytes, so that a multi-byte sequence cut off by the end
        cannot make the decoder read past it. */
    std::unique_ptr<juce::XmlElement> parse (const char* text, int textLength);

    /** True when the first `textLength` bytes (up to a zero byte), white
        space at their end aside, end where `documentElement` (what parse
        gave for them) ends: with its end tag, or with the "/>" of an element
        that holds nothing. The framework's parser takes many texts cut off
        inside the document element as whole (an end tag cut off after its
        "</" closes the element, and the name in an end tag is never
        compared), so a text that parses may still be cut short; a cut text
        never ends like this, since its document element's end tag is the
        last thing a whole text holds. */
    bool endsWithDocumentElement (const char* text, int textLength, const juce::XmlElement& documentElement) noexcept;
}

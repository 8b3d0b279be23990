#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

#include "processor/ParameterTable.h"

/** The state document: the XML form of the saved parameters, and the guarded
    reading of a state block.

    The document is a "Root" element with one child per saved parameter, in
    ParameterTable::stateDocumentOrder; each child's tag is the identifier and
    its only content is the value as text (the same text getParameterText
    gives). The block is the framework's binary XML form.

    Everything here runs on the caller's thread (the message thread) and may
    allocate; none of it touches the audio thread.
*/
namespace StateDocument
{
    using Values = std::array<std::atomic<float>, ParameterTable::numParameters>;

    /** The text a value is saved and shown as: six significant digits, no
        trailing zeros (1.0 gives "1", -0.5 gives "-0.5"; NaN "nan", infinity
        "inf"). */
    juce::String valueToText (float value);

    /** Builds the document from the current values; each value is read at the
        moment its element is made. */
    std::unique_ptr<juce::XmlElement> create (const Values& values);

    /** Decodes a block written by copyXmlToBinary, or returns nullptr.

        Any bytes are safe to pass. Beyond the framework's own checks (more
        than 8 bytes, the "VC2!" number, a positive text length), a text with
        more than maxMarkupCount '<' characters is refused without parsing: the
        framework's parser and the element destructor recurse once per nesting
        level, and every element starts with a '<', so this bounds the stack
        that a hostile document can take. The text is also decoded from a copy
        padded with zero bytes, so that a multi-byte UTF-8 sequence cut off by
        the end of the block cannot make the decoder read past it. A text that
        is not valid UTF-8 is refused: the framework decodes it leniently and
        its parser then reads past the end of the decoded text. A text with a
        processing instruction ("<?") after its first element's start, or
        with a document type ("<!DOCTYPE"), is refused: the parser loops for
        ever on a processing instruction followed by text inside an element,
        and a document type's entities could expand to one. A text that ends
        inside a hexadecimal character reference ("&#x" and up to 8 hex
        digits) is refused: the parser steps past its end. */
    std::unique_ptr<juce::XmlElement> decode (const void* data, int sizeInBytes);

    /** Far more markup than any document this system writes (74 children,
        150 '<' characters), and a nesting depth that the parser survives with
        room to spare on a 1 MB thread stack (it needs a few hundred bytes of
        stack per level: 1020 levels fit in 512 KB, not in 256 KB). */
    constexpr int maxMarkupCount = 1024;

    /** The parameter index that a child element applies to: its tag compared
        without regard to letter case with the identifiers that a document may
        carry (every saved identifier plus the two load requests). -1 for any
        other tag. */
    int findAcceptedIndex (const juce::XmlElement& child);

    /** True for the identifiers a document may carry. */
    bool isAccepted (int index) noexcept;

    /** The leading number of a value text, as a float: 0 when the text holds no
        number; "nan" and "inf" are read as such. A number beyond the float
        range becomes an infinity of its sign (the IEEE round-to-nearest
        result), so that no out-of-range conversion ever happens. */
    float textToValue (const juce::String& text);

    /** double to float without undefined behaviour: NaN stays NaN, magnitudes
        that round beyond the largest float give an infinity of their sign,
        everything else is the ordinary rounding. */
    float toFloatSafely (double value) noexcept;
}

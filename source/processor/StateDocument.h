#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <atomic>
#include <memory>

#include "irlibrary/OwnIRFile.h"
#include "common/ParameterTable.h"
#include "common/XmlText.h"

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

    /** The document element's tag. */
    inline constexpr const char* rootTagName = "Root";

    /** The text a value is saved and shown as: six significant digits, no
        trailing zeros (1.0 gives "1", -0.5 gives "-0.5"; NaN "nan", infinity
        "inf"). */
    juce::String valueToText (float value);

    /** Builds the document from the current values; each value is read at the
        moment its element is made. */
    std::unique_ptr<juce::XmlElement> create (const Values& values);

    /** Why a block gave no document. */
    enum class Refusal
    {
        none,           // the block holds a whole document
        notADocument,   // no state block, or one whose text does not parse
        cutShort        // a state block that ends before its document does
    };

    struct Decoded
    {
        std::unique_ptr<juce::XmlElement> document;   // nullptr unless refusal is none
        Refusal refusal = Refusal::notADocument;
    };

    /** Decodes a block written by copyXmlToBinary: "VC2!", the text's length
        in bytes (32 bits, little-endian), the UTF-8 text and a zero byte.

        Any bytes are safe to pass. A block needs more than 8 bytes, the
        "VC2!" number and a text length from 1 to 2^31 - 1; its text goes
        through XmlText::parse, which refuses what the framework's parser
        cannot take safely (see XmlText.h). A block whose text is shorter
        than its stated length, or whose text does not end where its
        document element does, is cut short: the framework would read what
        is left as a document of fewer children (or none) and restore that,
        half of a state. Hosts pass back the bytes getStateInformation gave,
        which are longer than the stated length by their zero byte; more
        bytes after the text are ignored, as the framework ignores them. */
    Decoded decodeBlock (const void* data, int sizeInBytes);

    /** The document of decodeBlock, or nullptr when it refuses the block. */
    std::unique_ptr<juce::XmlElement> decode (const void* data, int sizeInBytes);

    constexpr int maxMarkupCount = XmlText::maxMarkupCount;

    /** The parameter index that a child element applies to: its tag compared
        without regard to letter case with the identifiers that a document may
        carry (every saved identifier plus the two load requests). -1 for any
        other tag. */
    int findAcceptedIndex (const juce::XmlElement& child);

    /** True for the identifiers a document may carry. */
    bool isAccepted (int index) noexcept;

    /** Reads the values a document carries, as a restore applies them: each
        child whose tag is accepted (findAcceptedIndex) gives its leading
        number to write(index, value), later children winning; then each
        tone or own-IR row the document does not carry (one written by a
        build without it) is written its default, so that such a document
        sounds as it did there. */
    void readValues (const juce::XmlElement& root, const std::function<void (int, float)>& write);

    /** The editor's scale, an attribute of the document element (1 is the
        panel's own size). Older builds read children only and skip it; a
        document without it opens at 1. */
    inline constexpr const char* editorScaleAttribute = "editor_scale";

    /** The A/B comparison: a child that holds which slot plays ("active",
        "A" or "B") and, as a document element of its own inside it, the
        sound of the other slot (its values and own IR files). Older builds
        skip it; a document without it has B the same as A. */
    inline constexpr const char* abCompareTag = "ab_compare";
    inline constexpr const char* activeSlotAttribute = "active";

    /** The leading number of a value text, as a float: 0 when the text holds no
        number; "nan" and "inf" are read as such. A number beyond the float
        range becomes an infinity of its sign (the IEEE round-to-nearest
        result), so that no out-of-range conversion ever happens. */
    float textToValue (const juce::String& text);

    /** The child that carries a microphone's own IR file ("mic1_ir_file",
        "mic2_ir_file"): the file's path, rate, channel and frame counts and
        whether it was cut as attributes, and channel 0 of its samples as
        loaded (at the file's rate, before any conversion) as the base-64
        text of their 32-bit little-endian floats. A build without own IR
        files skips it. */
    juce::String irFileTag (int micNumber);

    /** Adds the child for a microphone's file to the document. */
    void addIRFile (juce::XmlElement& root, int micNumber, const OwnIRFile::Source& source);

    /** A microphone's IR-file child as read: not present, or present with
        its source, or present and damaged (source null). */
    struct IRFileChild
    {
        bool present = false;
        OwnIRFile::SourcePtr source;

        bool isDamaged() const noexcept  { return present && source == nullptr; }
    };

    /** Reads the last child for the microphone's file. A child whose counts,
        rate or samples do not add up (a wrong length, a sample that is not
        finite, more frames than an IR may have, all zeros) is damaged. */
    IRFileChild readIRFile (const juce::XmlElement& root, int micNumber);

    /** double to float without undefined behaviour: NaN stays NaN, magnitudes
        that round beyond the largest float give an infinity of their sign,
        everything else is the ordinary rounding. */
    float toFloatSafely (double value) noexcept;
}

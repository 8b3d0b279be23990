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

void readValues (const juce::XmlElement& root, const std::function<void (int, float)>& write)
{
    using namespace ParameterTable;
    constexpr auto numLaterRows = numParameters - numOriginalParameters;
    std::array<bool, numLaterRows> laterRowRead {};

    for (auto* child : root.getChildIterator())
    {
        const auto index = findAcceptedIndex (*child);

        if (index >= 0)
            write (index, textToValue (child->getAllSubText()));

        if (isLaterRow (index))
            laterRowRead[(size_t) (index - numOriginalParameters)] = true;
    }

    for (int i = 0; i < numLaterRows; ++i)
        if (! laterRowRead[(size_t) i])
            write (numOriginalParameters + i, rows[(size_t) (numOriginalParameters + i)].defaultValue);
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

namespace
{
    /** A plain decimal number of digits and at most one point, at most 20
        characters (no sign, no exponent), so that the framework's parser
        cannot overflow on it; -1 for any other text. */
    double readPlainNumber (const juce::String& text)
    {
        const auto ascii = asciiOf (text.trim());

        if (ascii.empty() || ascii.size() > 20)
            return -1.0;

        int points = 0;

        for (auto c : ascii)
        {
            if (c == '.')
                ++points;
            else if (! isAsciiDigit (c))
                return -1.0;
        }

        return points <= 1 ? juce::String (ascii.c_str()).getDoubleValue() : -1.0;
    }

    juce::int64 readCount (const juce::String& text)
    {
        const auto value = readPlainNumber (text);
        return value >= 0.0 && value <= 1.0e15 && value == std::floor (value) ? (juce::int64) value : -1;
    }
}

juce::String irFileTag (int micNumber)
{
    return "mic" + juce::String (micNumber) + "_ir_file";
}

void addIRFile (juce::XmlElement& root, int micNumber, const OwnIRFile::Source& source)
{
    auto* child = root.createNewChildElement (irFileTag (micNumber));
    child->setAttribute ("path", source.path);
    child->setAttribute ("rate", source.sampleRate);
    child->setAttribute ("samples", source.samples.getNumSamples());
    child->setAttribute ("channels", source.fileChannels);
    child->setAttribute ("frames", juce::String (source.fileFrames));
    child->setAttribute ("cut", source.wasCut ? 1 : 0);

    juce::MemoryOutputStream bytes;

    for (int i = 0; i < source.samples.getNumSamples(); ++i)
        bytes.writeFloat (source.samples.getSample (0, i));   // little-endian on every platform

    child->addTextElement (juce::Base64::toBase64 (bytes.getData(), bytes.getDataSize()));
}

IRFileChild readIRFile (const juce::XmlElement& root, int micNumber)
{
    const juce::XmlElement* found = nullptr;

    for (auto* child : root.getChildIterator())
        if (child->hasTagName (irFileTag (micNumber)))
            found = child;

    IRFileChild result;

    if (found == nullptr)
        return result;

    result.present = true;

    const auto rate = readPlainNumber (found->getStringAttribute ("rate"));
    const auto count = readCount (found->getStringAttribute ("samples"));
    const auto path = found->getStringAttribute ("path");
    const auto text = found->getAllSubText().trim();

    if (! juce::CharPointer_UTF8::isValidString (path.toRawUTF8(), std::numeric_limits<int>::max()))
        return result;

    // The counts are checked before anything of their size is made.
    if (count < 1 || count > OwnIRFile::maxSourceFrames
        || (juce::int64) text.length() != 4 * ((count * 4 + 2) / 3))
        return result;

    juce::MemoryOutputStream bytes;

    if (! juce::Base64::convertFromBase64 (bytes, text) || (juce::int64) bytes.getDataSize() != count * 4)
        return result;

    auto source = std::make_shared<OwnIRFile::Source>();
    source->path = path;
    source->sampleRate = rate;
    source->samples.setSize (1, (int) count);
    source->fileChannels = (int) juce::jlimit ((juce::int64) 1, (juce::int64) 1 << 16, readCount (found->getStringAttribute ("channels")));
    source->fileFrames = juce::jmax (count, readCount (found->getStringAttribute ("frames")));
    source->wasCut = readCount (found->getStringAttribute ("cut")) == 1;

    juce::MemoryInputStream in (bytes.getData(), bytes.getDataSize(), false);

    for (int i = 0; i < (int) count; ++i)
        source->samples.setSample (0, i, in.readFloat());

    if (OwnIRFile::checkSamples (rate, source->samples).isNotEmpty())
        return result;

    result.source = std::move (source);
    return result;
}

} // namespace StateDocument

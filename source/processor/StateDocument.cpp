#include "processor/StateDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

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

float textToValue (const juce::String& text)
{
    return toFloatSafely (text.getDoubleValue());
}

} // namespace StateDocument

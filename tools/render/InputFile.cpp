#include "InputFile.h"

#include "irlibrary/IRFileLoader.h"

namespace
{
    int chunkName (const char* name) noexcept
    {
        return (int) juce::ByteOrder::littleEndianInt (name);
    }

    /** The sample format of a RIFF or RF64 WAVE file's format chunk. */
    struct WavFormat
    {
        bool isWav = false;       // RIFF or RF64, WAVE
        bool isRiff = false;      // RIFF (not RF64)
        bool hasFormat = false;   // a format chunk was found
        int formatTag = 0;        // 1 integer, 3 float, 0xfffe extensible (then its sub-format's tag)
        int bitsPerSample = 0;
        juce::uint32 dataSizeField = 0;   // the data chunk's own size field
    };

    WavFormat readWavFormat (juce::InputStream& stream)
    {
        WavFormat format;
        stream.setPosition (0);
        const auto first = stream.readInt();
        format.isRiff = first == chunkName ("RIFF");

        if (! format.isRiff && first != chunkName ("RF64"))
            return format;

        stream.skipNextBytes (4);

        if (stream.readInt() != chunkName ("WAVE"))
            return format;

        format.isWav = true;
        const auto total = stream.getTotalLength();

        while (stream.getPosition() + 8 <= total)
        {
            const auto type = stream.readInt();
            const auto length = (juce::uint32) stream.readInt();
            const auto body = stream.getPosition();

            if (type == chunkName ("fmt ") && length >= 16)
            {
                format.hasFormat = true;
                format.formatTag = (juce::uint16) stream.readShort();
                stream.skipNextBytes (12);
                format.bitsPerSample = (juce::uint16) stream.readShort();

                // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID starts with the tag.
                if (format.formatTag == 0xfffe && length >= 40)
                {
                    stream.skipNextBytes (8);
                    format.formatTag = (juce::uint16) stream.readShort();
                }
            }
            else if (type == chunkName ("data"))
            {
                format.dataSizeField = length;
                break;
            }

            stream.setPosition (body + (juce::int64) length + (length & 1));
        }

        return format;
    }

    /** Why a WAV file that the framework does not open cannot be read, or
        an empty string when its samples are of a kind that is read. */
    juce::String unreadableWavReason (const WavFormat& format)
    {
        if (! format.hasFormat)
            return "it is a WAV file without a readable format chunk";

        const auto bits = format.bitsPerSample;
        const juce::String readable = " (8, 16, 24 or 32-bit integer and 32-bit floating-point samples are read)";

        if (format.formatTag == 3)
            return bits == 32 ? juce::String() : "its samples are " + juce::String (bits) + "-bit floating point" + readable;

        if (format.formatTag == 1)
            return (bits == 8 || bits == 16 || bits == 24 || bits == 32)
                       ? juce::String() : "its samples are " + juce::String (bits) + "-bit integers" + readable;

        return "its samples are encoded (WAV format 0x" + juce::String::toHexString (format.formatTag).paddedLeft ('0', 4)
             + "), not plain samples" + readable;
    }

    /** Where the samples of an AIFF or AIFC file start, as the framework's
        reader finds them (its SSND chunk's offset past the chunk's own
        header); -1 for any other stream. */
    juce::int64 aiffSampleDataStart (juce::InputStream& stream)
    {
        stream.setPosition (0);

        if (stream.readInt() != chunkName ("FORM"))
            return -1;

        const auto end = (juce::int64) (juce::uint32) stream.readIntBigEndian() + stream.getPosition();
        const auto kind = stream.readInt();

        if (kind != chunkName ("AIFF") && kind != chunkName ("AIFC"))
            return -1;

        while (stream.getPosition() + 8 <= juce::jmin (end, stream.getTotalLength()))
        {
            const auto type = stream.readInt();
            const auto length = (juce::uint32) stream.readIntBigEndian();
            const auto body = stream.getPosition();

            if (type == chunkName ("SSND"))
                return body + 8 + (juce::uint32) stream.readIntBigEndian();

            stream.setPosition (body + (juce::int64) length + (length & 1));
        }

        return -1;
    }

    /** Passes a FLAC stream on with the total sample count of its
        STREAMINFO block read as 0 ("unknown"), so that the framework's
        reader finds the length by decoding the file. */
    class FlacLengthHidingStream : public juce::InputStream
    {
    public:
        explicit FlacLengthHidingStream (std::unique_ptr<juce::InputStream> s) : stream (std::move (s)) {}

        juce::int64 getTotalLength() override          { return stream->getTotalLength(); }
        bool isExhausted() override                    { return stream->isExhausted(); }
        juce::int64 getPosition() override             { return stream->getPosition(); }
        bool setPosition (juce::int64 position) override { return stream->setPosition (position); }

        int read (void* destination, int maxBytes) override
        {
            const auto start = stream->getPosition();
            const auto count = stream->read (destination, maxBytes);
            auto* bytes = static_cast<juce::uint8*> (destination);

            for (auto position = juce::jmax (start, firstByte); position < juce::jmin (start + count, lastByte + 1); ++position)
                bytes[position - start] &= (position == firstByte ? 0xf0 : 0x00);

            return count;
        }

        /** The 36 bits of the count: the low half of byte 21 and bytes 22 to
            25 ("fLaC", the block header, then 13 bytes of STREAMINFO). */
        static constexpr juce::int64 firstByte = 21, lastByte = 25;

        /** The count in a file that starts with "fLaC" and its STREAMINFO
            block; -1 for any other stream. */
        static juce::int64 totalSamples (juce::InputStream& in)
        {
            juce::uint8 head[26] = {};
            in.setPosition (0);

            if (in.read (head, (int) sizeof (head)) != (int) sizeof (head)
                || juce::String::fromUTF8 ((const char*) head, 4) != "fLaC" || (head[4] & 0x7f) != 0)
                return -1;

            juce::int64 total = head[firstByte] & 0x0f;

            for (auto i = firstByte + 1; i <= lastByte; ++i)
                total = (total << 8) | head[i];

            return total;
        }

    private:
        std::unique_ptr<juce::InputStream> stream;
    };

    std::unique_ptr<juce::InputStream> bufferedStream (const juce::File& file)
    {
        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (stream->failedToOpen())
            return nullptr;

        return std::make_unique<juce::BufferedInputStream> (stream.release(), InputFile::readBufferBytes, true);
    }
}

juce::Result InputFile::open (const juce::File& file, juce::AudioFormatManager& formats, InputFile& result, bool findLength)
{
    result = {};

    if (file.isDirectory())
        return juce::Result::fail ("it is a folder");

    if (! file.existsAsFile())
        return juce::Result::fail ("no such file");

    juce::FileInputStream probe (file);

    if (probe.failedToOpen())
        return juce::Result::fail (probe.getStatus().getErrorMessage());

    const auto wav = readWavFormat (probe);
    const auto flacTotal = findLength ? FlacLengthHidingStream::totalSamples (probe) : (juce::int64) -1;
    probe.setPosition (0);

    // The framework's WAV parser allocates what a chunk claims and can loop
    // on a damaged list; the IR loader's walk refuses such files first.
    const auto layout = IRFileLoader::scanRiffChunks (probe);

    if (wav.isWav && ! layout.chunkSizesFit)
        return juce::Result::fail ("it is a damaged WAV file (a chunk claims more bytes than the file holds)");

    auto stream = bufferedStream (file);

    if (stream == nullptr)
        return juce::Result::fail ("it cannot be opened");

    if (flacTotal > 0)
        stream = std::make_unique<FlacLengthHidingStream> (std::move (stream));

    result.reader.reset (formats.createReaderFor (std::move (stream)));

    if (result.reader == nullptr)
    {
        if (wav.isWav)
        {
            const auto reason = unreadableWavReason (wav);

            if (reason.isNotEmpty())
                return juce::Result::fail (reason);
        }

        return juce::Result::fail ("it is not in a format this program reads (" + formats.getWildcardForAllFormats() + ")");
    }

    auto& reader = *result.reader;
    const auto readAsWav = wav.isWav && reader.getFormatName() == juce::WavAudioFormat().getFormatName();

    // The framework's WAV reader takes sample widths it does not decode
    // (12, 20 bits, 64-bit float) and would give noise or silence.
    if (readAsWav)
    {
        const auto reason = unreadableWavReason (wav);

        if (reason.isNotEmpty())
        {
            result.reader.reset();
            return juce::Result::fail (reason);
        }
    }

    result.claimedLength = reader.lengthInSamples;

    const auto readAsAiff = reader.getFormatName() == juce::AiffAudioFormat().getFormatName();

    if (readAsWav || readAsAiff)
    {
        // Only the whole frames that the file holds.
        const auto dataStart = readAsWav ? layout.sampleDataStart : aiffSampleDataStart (probe);
        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
        const auto held = dataStart < 0 || bytesPerFrame <= 0
                              ? (juce::int64) 0
                              : juce::jmax ((juce::int64) 0, (probe.getTotalLength() - dataStart) / bytesPerFrame);

        result.lengthUnknown = readAsWav && wav.isRiff && wav.dataSizeField == 0xffffffffu;
        reader.lengthInSamples = juce::jmin (reader.lengthInSamples, held);
    }
    else if (flacTotal > 0)
    {
        result.claimedLength = flacTotal;
    }
    else if (flacTotal == 0)
    {
        result.lengthUnknown = true;
    }

    return juce::Result::ok();
}

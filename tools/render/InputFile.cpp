#include "InputFile.h"

#include "irlibrary/IRFileLoader.h"

#include <cmath>
#include <cstring>
#include <vector>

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
        int numChannels = 0;
        juce::int64 sampleRate = 0;
        juce::uint32 riffSize = 0;        // the RIFF chunk's size field (RIFF only)
        juce::uint32 dataSizeField = 0;   // the data chunk's own size field
        juce::int64 dataSizeAt = -1;      // where that field is; -1: no data chunk
        juce::int64 ds64DataSize = -1;    // RF64: the data size its ds64 chunk gives
        juce::int64 ds64DataSizeAt = -1;

        juce::int64 dataStart() const noexcept { return dataSizeAt < 0 ? -1 : dataSizeAt + 4; }
    };

    WavFormat readWavFormat (juce::InputStream& stream)
    {
        WavFormat format;
        stream.setPosition (0);
        const auto first = stream.readInt();
        format.isRiff = first == chunkName ("RIFF");

        if (! format.isRiff && first != chunkName ("RF64"))
            return format;

        format.riffSize = (juce::uint32) stream.readInt();

        if (stream.readInt() != chunkName ("WAVE"))
            return format;

        format.isWav = true;
        const auto total = stream.getTotalLength();

        // The walk goes by the file's length, not the RIFF size: a writer
        // that could not go back to fix its header leaves that 0.

        while (stream.getPosition() + 8 <= total)
        {
            const auto type = stream.readInt();
            const auto length = (juce::uint32) stream.readInt();
            const auto body = stream.getPosition();

            if (type == chunkName ("ds64") && ! format.isRiff && length >= 28)
            {
                stream.skipNextBytes (8);
                format.ds64DataSizeAt = stream.getPosition();
                format.ds64DataSize = stream.readInt64();
            }
            else if (type == chunkName ("fmt ") && length >= 16)
            {
                format.hasFormat = true;
                format.formatTag = (juce::uint16) stream.readShort();
                format.numChannels = (juce::uint16) stream.readShort();
                format.sampleRate = (juce::uint32) stream.readInt();
                stream.skipNextBytes (6);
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
                format.dataSizeAt = body - 4;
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

    /** Passes a stream on with some of its bytes read as others: header
        fields that the framework's readers would misread, set to what the
        file holds. */
    class PatchedStream : public juce::InputStream
    {
    public:
        struct Patch
        {
            juce::int64 position;
            std::vector<juce::uint8> bytes;
        };

        PatchedStream (std::unique_ptr<juce::InputStream> s, std::vector<Patch> p)
            : stream (std::move (s)), patches (std::move (p)) {}

        juce::int64 getTotalLength() override          { return stream->getTotalLength(); }
        bool isExhausted() override                    { return stream->isExhausted(); }
        juce::int64 getPosition() override             { return stream->getPosition(); }
        bool setPosition (juce::int64 position) override { return stream->setPosition (position); }

        int read (void* destination, int maxBytes) override
        {
            const auto start = stream->getPosition();
            const auto count = stream->read (destination, maxBytes);
            auto* bytes = static_cast<juce::uint8*> (destination);

            for (const auto& patch : patches)
                for (size_t i = 0; i < patch.bytes.size(); ++i)
                    if (const auto at = patch.position + (juce::int64) i; at >= start && at < start + count)
                        bytes[at - start] = patch.bytes[i];

            return count;
        }

        /** A little-endian field of 4 or 8 bytes. */
        static Patch littleEndian (juce::int64 position, juce::uint64 value, int size)
        {
            Patch patch { position, {} };

            for (int i = 0; i < size; ++i)
                patch.bytes.push_back ((juce::uint8) (value >> (8 * i)));

            return patch;
        }

    private:
        std::unique_ptr<juce::InputStream> stream;
        std::vector<Patch> patches;
    };

    /** The total sample count of a FLAC stream's STREAMINFO block (-1 for a
        stream that does not start with "fLaC" and that block), and the patch
        that reads it as 0 ("unknown"), so that the framework's reader finds
        the length by decoding the file. */
    juce::int64 flacTotalSamples (juce::InputStream& in, PatchedStream::Patch& hidden)
    {
        // The 36 bits of the count: the low half of byte 21 and bytes 22 to
        // 25 ("fLaC", the block header, then 13 bytes of STREAMINFO).
        constexpr juce::int64 firstByte = 21, lastByte = 25;
        juce::uint8 head[26] = {};
        in.setPosition (0);

        if (in.read (head, (int) sizeof (head)) != (int) sizeof (head)
            || juce::String::fromUTF8 ((const char*) head, 4) != "fLaC" || (head[4] & 0x7f) != 0)
            return -1;

        juce::int64 total = head[firstByte] & 0x0f;

        for (auto i = firstByte + 1; i <= lastByte; ++i)
            total = (total << 8) | head[i];

        hidden = { firstByte, { (juce::uint8) (head[firstByte] & 0xf0), 0, 0, 0, 0 } };
        return total;
    }

    /** The codec of an Ogg stream's first packet ("Vorbis", "FLAC", "Opus"
        ...); empty for a stream that is not Ogg. */
    juce::String oggCodec (juce::InputStream& in)
    {
        juce::uint8 page[27 + 255 + 8] = {};
        in.setPosition (0);
        const auto count = in.read (page, (int) sizeof (page));

        if (count < 28 || std::memcmp (page, "OggS", 4) != 0)
            return {};

        const auto packet = page + 27 + page[26];
        const auto held = count - (27 + page[26]);
        const auto startsWith = [&] (const char* magic, int length)
        {
            return held >= length && std::memcmp (packet, magic, (size_t) length) == 0;
        };

        if (startsWith ("\x01vorbis", 7))  return "Vorbis";
        if (startsWith ("\x7f" "FLAC", 5)) return "FLAC";
        if (startsWith ("OpusHead", 8))    return "Opus";
        if (startsWith ("Speex   ", 8))    return "Speex";
        return "an unknown codec";
    }

    std::unique_ptr<juce::InputStream> bufferedStream (const juce::File& file)
    {
        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (stream->failedToOpen())
            return nullptr;

        return std::make_unique<juce::BufferedInputStream> (stream.release(), InputFile::readBufferBytes, true);
    }
}

juce::String InputFile::channelsRefusal (int numChannels)
{
    return "it has " + juce::String (numChannels) + " channels; only mono and stereo can be rendered";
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

    const auto total = probe.getTotalLength();
    const auto wav = readWavFormat (probe);
    std::vector<PatchedStream::Patch> patches;

    if (const auto codec = oggCodec (probe); codec.isNotEmpty() && codec != "Vorbis")
        return juce::Result::fail ("it is an Ogg file of " + (codec == "an unknown codec" ? codec : codec + " audio")
                                   + "; of Ogg files only Ogg Vorbis is read"
                                   + (codec == "FLAC" ? " (ffmpeg -i IN -c:a copy OUT.flac makes a FLAC file of it)" : ""));

    PatchedStream::Patch flacLengthHidden;
    const auto flacTotal = findLength ? flacTotalSamples (probe, flacLengthHidden) : (juce::int64) -1;

    if (flacTotal > 0)
        patches.push_back (flacLengthHidden);

    // What the framework's WAV parser would refuse with no reason, or misread.
    juce::int64 claimedDataBytes = -1;

    if (wav.isWav && wav.hasFormat)
    {
        if (wav.sampleRate == 0)
            return juce::Result::fail ("its header gives a sample rate of 0 Hz, so it does not say how fast to play it");

        if (wav.numChannels == 0)
            return juce::Result::fail ("its header gives 0 channels");

        if (wav.numChannels > 2)
            return juce::Result::fail (channelsRefusal (wav.numChannels));
    }

    if (wav.isWav && wav.dataStart() >= 0)
    {
        const auto held = total - wav.dataStart();
        constexpr juce::int64 largestField = 0xfffffffe;

        // A RIFF size of 0, or one that ends before the samples start (a
        // writer that could not go back to its header): the file's end is
        // the RIFF chunk's, as other programs take it.
        if (wav.isRiff && (juce::int64) wav.riffSize + 8 < wav.dataStart())
            patches.push_back (PatchedStream::littleEndian (4, (juce::uint64) juce::jmin (total - 8, largestField), 4));

        // A data size of 0 before samples: as for a size of 0xFFFFFFFF, the
        // samples run to the file's end.
        if (wav.isRiff && wav.dataSizeField == 0 && held > 0)
        {
            patches.push_back (PatchedStream::littleEndian (wav.dataSizeAt, (juce::uint64) juce::jmin (held, largestField), 4));
            result.lengthUnknown = true;
        }

        // An RF64 file cut short: its ds64 size is read as what is there,
        // and the input ends early.
        if (! wav.isRiff && wav.ds64DataSizeAt >= 0 && wav.ds64DataSize > held)
        {
            patches.push_back (PatchedStream::littleEndian (wav.ds64DataSizeAt, (juce::uint64) juce::jmax ((juce::int64) 0, held), 8));
            claimedDataBytes = wav.ds64DataSize;
        }
    }

    const auto patchedStream = [&patches] (std::unique_ptr<juce::InputStream> stream) -> std::unique_ptr<juce::InputStream>
    {
        if (stream == nullptr || patches.empty())
            return stream;

        return std::make_unique<PatchedStream> (std::move (stream), patches);
    };

    // The framework's WAV parser allocates what a chunk claims and can loop
    // on a damaged list; the IR loader's walk refuses such files first.
    const auto layout = [&]
    {
        auto patchedProbe = patchedStream (std::make_unique<juce::FileInputStream> (file));
        return IRFileLoader::scanRiffChunks (*patchedProbe);
    }();

    if (wav.isWav && ! layout.chunkSizesFit)
        return juce::Result::fail ("it is a damaged WAV file (a chunk claims more bytes than the file holds)");

    auto stream = patchedStream (bufferedStream (file));

    if (stream == nullptr)
        return juce::Result::fail ("it cannot be opened");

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
    const auto refuse = [&result] (const juce::String& reason)
    {
        result.reader.reset();
        return juce::Result::fail (reason);
    };

    // The framework's WAV reader takes sample widths it does not decode
    // (12, 20 bits, 64-bit float) and would give noise or silence.
    if (readAsWav)
        if (const auto reason = unreadableWavReason (wav); reason.isNotEmpty())
            return refuse (reason);

    // A rate far outside those of audio would make an IR sum of billions of
    // samples (the library's converter takes the same range).
    if (! (reader.sampleRate >= lowestRate && reader.sampleRate <= highestRate))
        return refuse ("its header gives a sample rate of "
                       + (std::abs (reader.sampleRate) < 1.0e15 ? juce::String ((juce::int64) reader.sampleRate) : juce::String (reader.sampleRate))
                       + " Hz, which no audio file has (" + juce::String ((int) lowestRate) + " to "
                       + juce::String ((int) highestRate) + " Hz are rendered)");

    if (reader.numChannels < 1 || reader.numChannels > 2)
        return refuse (channelsRefusal ((int) reader.numChannels));

    result.claimedLength = reader.lengthInSamples;

    const auto readAsAiff = reader.getFormatName() == juce::AiffAudioFormat().getFormatName();
    auto lengthKnown = true;

    if (readAsWav || readAsAiff)
    {
        // Only the whole frames that the file holds.
        const auto dataStart = readAsWav ? layout.sampleDataStart : aiffSampleDataStart (probe);
        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) reader.bitsPerSample / 8;
        const auto held = dataStart < 0 || bytesPerFrame <= 0
                              ? (juce::int64) 0
                              : juce::jmax ((juce::int64) 0, (probe.getTotalLength() - dataStart) / bytesPerFrame);

        result.lengthUnknown |= readAsWav && wav.isRiff && wav.dataSizeField == 0xffffffffu;
        reader.lengthInSamples = juce::jmin (reader.lengthInSamples, held);

        if (claimedDataBytes >= 0 && bytesPerFrame > 0)
            result.claimedLength = claimedDataBytes / bytesPerFrame;
    }
    else if (flacTotal > 0)
    {
        result.claimedLength = flacTotal;
    }
    else if (flacTotal == 0)
    {
        result.lengthUnknown = true;
    }
    else if (! findLength && reader.getFormatName() == juce::FlacAudioFormat().getFormatName())
    {
        lengthKnown = reader.lengthInSamples > 0;   // a count of 0 in STREAMINFO means "unknown"
    }

    if (reader.lengthInSamples <= 0 && lengthKnown)
        return refuse ("it holds no audio (0 frames)");

    return juce::Result::ok();
}

// Inputs whose headers other programs read past are rendered for what they
// hold (a RIFF or data size of 0, an RF64 file cut short); those that cannot
// be rendered are refused with the reason that is true of them (a rate of
// 0 Hz or far beyond audio, 64 channels, no frames, FLAC in an Ogg file),
// never rendered into silence with exit code 0. A WAV input's broadcast-wave
// header (the time reference that places the take on a timeline) comes out
// in a WAV output.

#include "RenderTestSupport.h"

#include <cstring>

using namespace RenderTestSupport;

namespace
{
    void putLittleEndian (juce::MemoryBlock& bytes, size_t at, juce::uint64 value, int size)
    {
        for (int i = 0; i < size; ++i)
            static_cast<juce::uint8*> (bytes.getData())[at + (size_t) i] = (juce::uint8) (value >> (8 * i));
    }

    juce::uint64 getLittleEndian (const juce::MemoryBlock& bytes, size_t at, int size)
    {
        juce::uint64 value = 0;

        for (int i = size; --i >= 0;)
            value = (value << 8) | static_cast<const juce::uint8*> (bytes.getData())[at + (size_t) i];

        return value;
    }

    /** Where each chunk's body starts in a RIFF or RF64 file, by type; 0 for
        a type that is not there. */
    size_t chunkBody (const juce::MemoryBlock& bytes, const char* type)
    {
        for (size_t at = 12; at + 8 <= bytes.getSize();)
        {
            if (std::memcmp (static_cast<const char*> (bytes.getData()) + at, type, 4) == 0)
                return at + 8;

            const auto size = (size_t) getLittleEndian (bytes, at + 4, 4);
            at += 8 + size + (size & 1);
        }

        return 0;
    }

    /** A 16-bit WAV file, as the framework writes it, with fmt, then data. */
    juce::MemoryBlock wavBytes (const TempFolder& folder, const juce::AudioBuffer<float>& samples, double rate)
    {
        const auto file = folder["made.wav"];
        EXPECT_TRUE (WavFileWriter::write (file, samples, rate, 16).wasOk());
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        file.deleteFile();
        return bytes;
    }

    /** The same samples as an RF64 file: a ds64 chunk with the sizes, and
        0xFFFFFFFF in the RIFF and data size fields. */
    juce::MemoryBlock asRF64 (const juce::MemoryBlock& wav)
    {
        const auto fmt = chunkBody (wav, "fmt ");
        const auto data = chunkBody (wav, "data");
        const auto fmtSize = (size_t) getLittleEndian (wav, fmt - 4, 4);
        const auto dataSize = wav.getSize() - data;
        const auto frames = dataSize / getLittleEndian (wav, fmt + 12, 2);

        juce::MemoryOutputStream out;
        out.write ("RF64", 4);
        out.writeInt (-1);
        out.write ("WAVEds64", 8);
        out.writeInt (28);
        out.writeInt64 ((juce::int64) (4 + 36 + 8 + fmtSize + 8 + dataSize));
        out.writeInt64 ((juce::int64) dataSize);
        out.writeInt64 ((juce::int64) frames);
        out.writeInt (0);
        out.write ("fmt ", 4);
        out.writeInt ((int) fmtSize);
        out.write (static_cast<const char*> (wav.getData()) + fmt, fmtSize);
        out.write ("data", 4);
        out.writeInt (-1);
        out.write (static_cast<const char*> (wav.getData()) + data, dataSize);
        return out.getMemoryBlock();
    }

    /** The CRC of an Ogg page (polynomial 0x04c11db7, no reflection). */
    juce::uint32 oggCrc (const juce::uint8* bytes, size_t size)
    {
        juce::uint32 crc = 0;

        for (size_t i = 0; i < size; ++i)
        {
            crc ^= (juce::uint32) bytes[i] << 24;

            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }

        return crc;
    }

    /** An Ogg page holding one packet (less than 255 * 255 bytes). */
    void writeOggPage (juce::MemoryOutputStream& out, const void* packet, size_t size, int sequence, bool first, bool last)
    {
        juce::MemoryOutputStream page;
        page.write ("OggS", 4);
        page.writeByte (0);
        page.writeByte ((char) ((first ? 2 : 0) | (last ? 4 : 0)));
        page.writeInt64 (0);
        page.writeInt (0x1234);
        page.writeInt (sequence);
        page.writeInt (0);   // the CRC, filled in below
        const auto segments = size / 255 + 1;
        page.writeByte ((char) segments);

        for (size_t i = 0; i + 1 < segments; ++i)
            page.writeByte ((char) 255);

        page.writeByte ((char) (size % 255));
        page.write (packet, size);

        auto block = page.getMemoryBlock();
        auto* bytes = static_cast<juce::uint8*> (block.getData());
        putLittleEndian (block, 22, oggCrc (bytes, block.getSize()), 4);
        out.write (block.getData(), block.getSize());
    }

   #if JUCE_USE_FLAC
    /** A FLAC file written by the framework, put into an Ogg file as
        ffmpeg's "-c:a flac x.oga" does: the first packet 0x7F "FLAC", the
        mapping's version, the header count, "fLaC" and STREAMINFO; then the
        other metadata blocks, then the audio. */
    juce::MemoryBlock oggFlacBytes (const TempFolder& folder, const juce::AudioBuffer<float>& samples, double rate)
    {
        const auto file = folder["made.flac"];
        juce::String error;
        {
            auto written = WavFileWriter::open (file, rate, samples.getNumChannels(), 16, error, WavFileWriter::FileFormat::flac);
            EXPECT_NE (written, nullptr) << error;
            written->writer().writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
            EXPECT_TRUE (written->close().wasOk());
        }

        juce::MemoryBlock flac;
        EXPECT_TRUE (file.loadFileAsData (flac));
        file.deleteFile();
        const auto* bytes = static_cast<const juce::uint8*> (flac.getData());
        EXPECT_EQ (std::memcmp (bytes, "fLaC", 4), 0);

        juce::MemoryOutputStream first;
        first.writeByte (0x7f);
        first.write ("FLAC", 4);
        first.writeByte (1);
        first.writeByte (0);
        first.writeShortBigEndian (1);
        first.write ("fLaC", 4);
        first.write (bytes + 4, 4 + 34);

        juce::MemoryOutputStream out;
        writeOggPage (out, first.getData(), first.getDataSize(), 0, true, false);

        size_t at = 4 + 4 + 34;
        int sequence = 1;

        while (at < flac.getSize())
        {
            const auto size = juce::jmin ((size_t) 4000, flac.getSize() - at);
            writeOggPage (out, bytes + at, size, sequence++, false, at + size == flac.getSize());
            at += size;
        }

        return out.getMemoryBlock();
    }
   #endif

    /** The bytes of one channel of a rendered file, as samples; for
        comparing two renders. */
    juce::AudioBuffer<float> samplesOf (const juce::File& file)
    {
        return readAudio (file).samples;
    }

    bool equal (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }
}

TEST (RenderInputs, HeadersOtherProgramsReadPastAreReadAndTheRestRefusedWithTheirReason)
{
    TempFolder folder;
    constexpr int frames = 4800;
    const auto samples = noise (1, frames, 0.25f, 7);
    const auto wav = wavBytes (folder, samples, 48000.0);
    const auto dataSizeAt = chunkBody (wav, "data") - 4;
    const auto fmt = chunkBody (wav, "fmt ");
    ASSERT_GT (dataSizeAt, 0u);

    // The reference: the well-formed file, and its first half.
    ASSERT_TRUE (folder["whole.wav"].replaceWithData (wav.getData(), wav.getSize()));
    juce::AudioBuffer<float> half (1, frames / 2);
    half.copyFrom (0, 0, samples, 0, 0, frames / 2);
    ASSERT_TRUE (WavFileWriter::write (folder["half.wav"], half, 48000.0, 16).wasOk());

    for (const auto* name : { "whole", "half" })
    {
        const auto run = runTool ({ "render", folder.path (juce::String (name) + ".wav"), folder.path (juce::String (name) + "-out.wav") });
        ASSERT_EQ (run.exitCode, 0) << run.output;
    }

    struct Case
    {
        const char* name;
        std::function<juce::MemoryBlock()> bytes;
        const char* rendersAs;       // the reference it renders as, or nullptr
        const char* message;         // on standard error
        juce::StringArray options;
    };

    const auto patched = [&] (size_t at, juce::uint64 value, int size)
    {
        return [=, &wav]
        {
            auto bytes = wav;
            putLittleEndian (bytes, at, value, size);
            return bytes;
        };
    };

    const Case cases[] = {
        // A writer that could not seek back leaves its sizes 0: the samples
        // run to the file's end.
        { "a data size of 0", patched (dataSizeAt, 0, 4), "whole", "", {} },
        { "a RIFF size of 0", patched (4, 0, 4), "whole", "", {} },
        { "RIFF and data sizes of 0", [&] { auto b = patched (4, 0, 4)(); putLittleEndian (b, dataSizeAt, 0, 4); return b; },
          "whole", "", {} },
        { "an RF64 file", [&] { return asRF64 (wav); }, "whole", "", {} },
        { "an RF64 file cut short",
          [&] { auto b = asRF64 (wav); b.setSize (b.getSize() - (size_t) frames, false); return b; },
          "half", "ended early: its header claims 0.100 s, the file holds 0.050 s", {} },

        { "64 channels", [&] { auto b = wav; putLittleEndian (b, fmt + 2, 64, 2); putLittleEndian (b, fmt + 12, 128, 2); return b; },
          nullptr, "it has 64 channels; only mono and stereo can be rendered", {} },
        { "a rate of 0", patched (fmt + 4, 0, 4), nullptr, "its header gives a sample rate of 0 Hz", {} },
        // With a cut the IR sum would be built at that rate: minutes and
        // gigabytes before.
        { "a rate of 2147483647 Hz", patched (fmt + 4, 2147483647u, 4), nullptr,
          "its header gives a sample rate of 2147483647 Hz, which no audio file has (1000 to 1000000 Hz are rendered)",
          { "--low-cut", "61" } },
        { "no frames", [&] { auto b = wav; b.setSize (dataSizeAt + 4); putLittleEndian (b, dataSizeAt, 0, 4);
                             putLittleEndian (b, 4, b.getSize() - 8, 4); return b; },
          nullptr, "it holds no audio (0 frames)", {} },
       #if JUCE_USE_FLAC
        { "FLAC in an Ogg file", [&] { return oggFlacBytes (folder, samples, 48000.0); }, nullptr,
          "it is an Ogg file of FLAC audio; of Ogg files only Ogg Vorbis is read (ffmpeg -i IN -c:a copy OUT.flac", {} },
       #endif
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = c.bytes();
        const auto input = folder[juce::String ("case.") + (juce::String (c.name).contains ("Ogg") ? "oga" : "wav")];
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
        folder["out.wav"].deleteFile();

        auto arguments = c.options;
        arguments.insert (0, "render");
        arguments.add (input.getFullPathName());
        arguments.add (folder.path ("out.wav"));
        const auto started = juce::Time::getMillisecondCounter();
        const auto run = runToolWithBothStreams (arguments, 30000);

        if (c.rendersAs != nullptr)
        {
            EXPECT_EQ (run.exitCode, 0) << run.output;
            EXPECT_TRUE (equal (samplesOf (folder["out.wav"]), samplesOf (folder[juce::String (c.rendersAs) + "-out.wav"])));
            EXPECT_TRUE (run.output.contains (c.message)) << run.output;

            if (juce::String (c.message).isEmpty())
            {
                EXPECT_FALSE (run.output.contains ("ended early")) << run.output;
            }
        }
        else
        {
            EXPECT_EQ (run.exitCode, 1) << run.output;
            EXPECT_TRUE (run.output.contains ("cannot decode the input " + input.getFullPathName() + ": " + c.message)) << run.output;
            EXPECT_FALSE (folder["out.wav"].exists());
            EXPECT_LT (juce::Time::getMillisecondCounter() - started, 20000u);
        }
    }
}

// The take keeps its place on a DAW's timeline: the bext chunk's time
// reference (samples since midnight), description and originator are read
// here from the output's bytes.
TEST (RenderInputs, AWavOutputKeepsTheInputsBroadcastWaveHeader)
{
    TempFolder folder;
    const auto samples = noise (2, 4800, 0.1f, 3);
    const juce::int64 oneHour = 3600 * 48000;

    {
        auto metadata = juce::WavAudioFormat::createBWAVMetadata ("take 3, DI", "recorder", "REF-0042",
                                                                   juce::Time (2026, 11, 31, 23, 0), oneHour, "A=PCM,F=48000,W=16\r\n");
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (folder["take.wav"]),
                                                                                  48000.0, 2, 16, metadata, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }

    ASSERT_TRUE (folder["rendered"].createDirectory());

    const std::pair<juce::StringArray, const char*> runs[] = {
        { { "render", folder.path ("take.wav"), folder.path ("out.wav") }, "out.wav" },
        { { "render", "--float", folder.path ("take.wav"), folder.path ("float.wav") }, "float.wav" },
        { { "render", folder.path ("take.wav"), folder.path ("rendered") }, "rendered/take.wav" },
    };

    for (const auto& [arguments, output] : runs)
    {
        SCOPED_TRACE (output);
        const auto run = runTool (arguments, true);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        juce::MemoryBlock bytes;
        ASSERT_TRUE (folder[output].loadFileAsData (bytes));
        const auto bext = chunkBody (bytes, "bext");
        ASSERT_GT (bext, 0u) << "no bext chunk";
        const auto* text = static_cast<const char*> (bytes.getData()) + bext;
        EXPECT_STREQ (juce::String (text, 256).toRawUTF8(), "take 3, DI");
        EXPECT_STREQ (juce::String (text + 256, 32).toRawUTF8(), "recorder");
        EXPECT_STREQ (juce::String (text + 288, 32).toRawUTF8(), "REF-0042");
        EXPECT_EQ ((juce::int64) getLittleEndian (bytes, bext + 338, 8), oneHour);
        EXPECT_LT (chunkBody (bytes, "bext"), chunkBody (bytes, "data"));
    }

   #if JUCE_USE_FLAC
    // A FLAC file has no place for it: said, not passed over.
    const auto run = runTool ({ "render", folder.path ("take.wav"), folder.path ("out.flac") }, true);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("out.flac is a FLAC file, which has no place for the input's BWF time reference (a .wav output keeps it)"))
        << run.output;
   #endif
}

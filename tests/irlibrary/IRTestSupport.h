#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/ConvolutionEngine.h"
#include "irlibrary/IRSelection.h"
#include "common/ParameterTable.h"
#include "support/StdoutCapture.h"
#include "support/TempFolder.h"
#include "WavFileWriter.h"

#include <optional>
#include <vector>

/** Fixtures for the IR-library tests: a temporary folder and WAV files written
    by the framework's writer or byte by byte. */
namespace IRTestSupport
{
    using TestSupport::TempFolder;

    /** Writes a 32-bit float WAV file with the framework's writer. */
    inline void writeFloatWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double sampleRate = 48000.0)
    {
        WavFileWriter::writeChannels (file, channels, sampleRate);
    }

    /** Writes an integer WAV file (8, 16 or 24 bits) with the framework's
        writer. Samples are the file's own integers (8 bits: signed, -128 to
        127, stored with the format's offset of 128). */
    inline void writeIntWav (const juce::File& file, int bitsPerSample, const std::vector<std::vector<int>>& channels)
    {
        file.getParentDirectory().createDirectory();
        juce::String error;
        auto writer = WavFileWriter::create (file, 44100.0, (int) channels.size(), bitsPerSample, error);
        // The writer takes left-justified 32-bit samples.
        std::vector<std::vector<int>> justified;

        for (auto& channel : channels)
        {
            justified.emplace_back();

            for (auto value : channel)
                justified.back().push_back ((int) ((juce::uint32) value << (32 - bitsPerSample)));
        }

        std::vector<const int*> pointers;

        for (auto& channel : justified)
            pointers.push_back (channel.data());

        pointers.push_back (nullptr);
        writer->write (pointers.data(), (int) channels[0].size());
    }

    /** A WAV file built byte by byte, for headers the framework's writer
        never produces. */
    struct RawWav
    {
        int formatTag = 1;                     // 1: integer PCM, 3: float
        int numChannels = 1;                   // written as a 16-bit field
        int sampleRate = 44100;
        int bitsPerSample = 16;
        std::vector<juce::uint8> data;         // the sample bytes that follow
        juce::int64 claimedDataBytes = -1;     // -1: the real size
        std::optional<juce::int32> byteRate;   // none: sampleRate * block align
        std::vector<juce::uint8> chunksBeforeData;
        std::vector<juce::uint8> chunksAfterData;
        std::optional<juce::uint32> channelMask; // set: WAVE_FORMAT_EXTENSIBLE with this mask, integer PCM

        juce::MemoryBlock build() const
        {
            juce::MemoryOutputStream out;
            const auto blockAlign = (numChannels * bitsPerSample) / 8;
            const auto dataBytes = claimedDataBytes >= 0 ? claimedDataBytes : (juce::int64) data.size();

            out.write ("RIFF", 4);
            const size_t formatBytes = channelMask ? 40 : 16;
            out.writeInt ((int) (4 + 8 + formatBytes + chunksBeforeData.size() + 8 + data.size() + chunksAfterData.size()));
            out.write ("WAVE", 4);
            out.write ("fmt ", 4);
            out.writeInt ((int) formatBytes);
            out.writeShort ((short) (channelMask ? 0xfffe : formatTag));
            out.writeShort ((short) numChannels);
            out.writeInt (sampleRate);
            out.writeInt (byteRate.value_or (sampleRate * blockAlign));
            out.writeShort ((short) blockAlign);
            out.writeShort ((short) bitsPerSample);

            if (channelMask)
            {
                // KSDATAFORMAT_SUBTYPE_PCM
                const juce::uint8 pcm[] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
                out.writeShort (22);
                out.writeShort ((short) bitsPerSample);
                out.writeInt ((int) *channelMask);
                out.write (pcm, sizeof (pcm));
            }

            out.write (chunksBeforeData.data(), chunksBeforeData.size());
            out.write ("data", 4);
            out.writeInt ((int) (juce::uint32) dataBytes);
            out.write (data.data(), data.size());
            out.write (chunksAfterData.data(), chunksAfterData.size());
            return out.getMemoryBlock();
        }

        void writeTo (const juce::File& file) const
        {
            file.replaceWithData (build().getData(), build().getSize());
        }

        template <typename T>
        void appendSample (T value)
        {
            auto* bytes = reinterpret_cast<const juce::uint8*> (&value);   // little-endian host
            data.insert (data.end(), bytes, bytes + sizeof (T));
        }

        void append24 (int value)
        {
            for (int shift : { 0, 8, 16 })
                data.push_back ((juce::uint8) (((juce::uint32) value >> shift) & 0xff));
        }
    };

    /** A chunk header (4-character name, little-endian 32-bit size) and body. */
    inline std::vector<juce::uint8> chunk (const char* name, juce::uint32 claimedSize, std::vector<juce::uint8> body = {})
    {
        std::vector<juce::uint8> bytes (name, name + 4);

        for (int shift : { 0, 8, 16, 24 })
            bytes.push_back ((juce::uint8) ((claimedSize >> shift) & 0xff));

        bytes.insert (bytes.end(), body.begin(), body.end());
        return bytes;
    }

    inline std::vector<float> channelOf (const juce::AudioBuffer<float>& buffer, int channel)
    {
        auto* samples = buffer.getReadPointer (channel);
        return { samples, samples + buffer.getNumSamples() };
    }

    inline bool isPlaceholder (const juce::AudioBuffer<float>& buffer)
    {
        return buffer.getNumChannels() == 1 && buffer.getNumSamples() == 2
            && buffer.getSample (0, 0) == 0.0f && buffer.getSample (0, 1) == 0.0f;
    }

    using Choices = IRSelection::MicChoices;

    /** Microphone choices from a few named parameters (microphone 1's
        identifiers; microphone 2 passes its twins in the same order). */
    inline Choices choices (std::initializer_list<std::pair<const char*, float>> settings)
    {
        Choices result {};

        for (auto& [identifier, value] : settings)
            for (int i = 0; i < ParameterTable::numParameters; ++i)
                if (juce::String (ParameterTable::rows[(size_t) i].identifier) == identifier)
                    result[(size_t) (i - ParameterTable::firstChoiceIndex (1))] = value;

        return result;
    }
}

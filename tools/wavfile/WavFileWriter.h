#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/** Writes WAV files with the framework's WavAudioFormat: 8-, 16- or 24-bit
    integer samples, or 32-bit float samples, which read back exactly.
    Integer samples are clipped to full scale by the framework's conversion.

    Every WAV file this project writes (the IR library, rendered audio, test
    and benchmark fixtures) goes through here. Not for the audio thread: it
    allocates and does file I/O.
*/
namespace WavFileWriter
{
    /** Bit depths that create() accepts; 32 means float samples. */
    bool isSupportedBitDepth (int bitsPerSample) noexcept;

    /** A writer on a new WAV file at `file`, replacing any file already
        there. The writer owns the file stream; the header's sizes are fixed
        when it is destroyed. On failure returns nullptr and sets `error` to
        a one-line reason (the file cannot be created, or no writer for the
        rate, channel count or bit depth). */
    std::unique_ptr<juce::AudioFormatWriter> create (const juce::File& file, double sampleRate,
                                                     int numChannels, int bitsPerSample,
                                                     juce::String& error);

    /** Writes a whole WAV file from channel arrays of numSamples samples each.
        The parent folder is created when it is missing. */
    juce::Result write (const juce::File& file, const float* const* channels, int numChannels,
                        int numSamples, double sampleRate, int bitsPerSample = 32);

    /** Writes every channel and sample of a buffer. */
    juce::Result write (const juce::File& file, const juce::AudioBuffer<float>& samples,
                        double sampleRate, int bitsPerSample = 32);

    /** Writes one channel. */
    juce::Result writeMono (const juce::File& file, const std::vector<float>& samples,
                            double sampleRate, int bitsPerSample = 32);

    /** Writes a file whose channels are the given vectors (all of the first
        one's length). */
    juce::Result writeChannels (const juce::File& file, const std::vector<std::vector<float>>& channels,
                                double sampleRate, int bitsPerSample = 32);
}

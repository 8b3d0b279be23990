#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/** Writes WAV files with the framework's WavAudioFormat: 8-, 16- or 24-bit
    integer samples, or 32-bit float samples, which read back exactly.
    Integer samples are clipped to full scale by the framework's conversion.
    open() also writes AIFF and FLAC files (integer samples only), for a
    renderer output named so.

    Every WAV file this project writes (the IR library, rendered audio, test
    and benchmark fixtures) goes through here. Not for the audio thread: it
    allocates and does file I/O.
*/
namespace WavFileWriter
{
    /** Bit depths that create() accepts; 32 means float samples. */
    bool isSupportedBitDepth (int bitsPerSample) noexcept;

    enum class FileFormat { wav, aiff, flac };

    /** The format a file's name asks for by its extension, in any letter
        case: .wav, .wave, .bwf; .aif, .aiff; .flac. False for any other
        name (.mp3, no extension). */
    bool formatForName (const juce::File& file, FileFormat& format) noexcept;

    /** "WAV", "AIFF", "FLAC". */
    const char* formatName (FileFormat format) noexcept;

    /** Whether open() writes samples of this many bits in the format (WAV:
        8, 16, 24 and 32-bit float; AIFF 8, 16 and 24; FLAC 16 and 24). */
    bool canWrite (FileFormat format, int bitsPerSample) noexcept;

    /** A WAV file being written, which keeps what became of every write,
        seek and flush made to the file: the writer only says that a write
        failed, and the framework's stream drops the failures of its last
        flush and of fixing the header when it is closed. */
    class Output
    {
    public:
        ~Output();

        juce::AudioFormatWriter& writer() noexcept  { return *formatWriter; }

        /** Fixes the header's sizes, flushes the file to the disk and closes
            it. The result is the first failure of any write, seek or flush
            since the file was created, with the system's reason ("No space
            left on device"); a file that failed is incomplete and must not
            replace anything. Called by the destructor when not called
            before (its result then lost). */
        juce::Result close();

        /** The reason of the first failure so far; empty when none. */
        juce::String firstFailure() const;

        struct Failures;

    private:
        friend std::unique_ptr<Output> open (const juce::File&, double, int, int, juce::String&, FileFormat,
                                             const juce::StringPairArray&);
        friend std::unique_ptr<juce::AudioFormatWriter> create (const juce::File&, double, int, int, juce::String&);
        Output (std::unique_ptr<juce::AudioFormatWriter> writer, std::shared_ptr<Failures> failures);

        std::unique_ptr<juce::AudioFormatWriter> formatWriter;
        std::shared_ptr<Failures> failures;
    };

    /** A new WAV file (or one of the other format) at `file`, replacing
        any file already there. `metadata` goes into a WAV file's header as
        the framework's WAV writer takes it (the keys its reader gives: the
        BWF bext fields, cue points ...); other formats get none. On failure
        returns nullptr and sets `error` to a one-line reason (the file
        cannot be created, with the system's reason, or no writer for the
        rate, channel count or bit depth). */
    std::unique_ptr<Output> open (const juce::File& file, double sampleRate, int numChannels,
                                  int bitsPerSample, juce::String& error, FileFormat format = FileFormat::wav,
                                  const juce::StringPairArray& metadata = {});

    /** A writer on a new WAV file, as open() makes it, for callers that do
        not check the file when it is closed (test fixtures). The header's
        sizes are fixed when the writer is destroyed. */
    std::unique_ptr<juce::AudioFormatWriter> create (const juce::File& file, double sampleRate,
                                                     int numChannels, int bitsPerSample,
                                                     juce::String& error);

    /** Writes a whole WAV file from channel arrays of numSamples samples each.
        The parent folder is created when it is missing. Fails, with the
        file's name and the system's reason, when any write, seek or flush
        failed (a full disk): what is then left at `file` is incomplete. */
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

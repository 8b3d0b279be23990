#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/** Reads one IR file (WAV) into a buffer and normalises it so that the
    absolute values of channel 0 add up to 1.

    Runs when the rate folder is chosen (IRFileCache reads the whole folder)
    and on the audio thread when a load request finds its file changed since,
    so every size it allocates for is bounded by the limits below, whatever
    the file's header claims. A file that breaks a limit is treated like any file that cannot be
    read: the caller gets the silent placeholder (1 channel of 2 zero samples)
    and one line on standard output.

    Bad input and what it gives:
    - empty path, a relative path (never resolved against the working
      directory), no entry, a folder, an entry that cannot be opened, not a
      WAV file: placeholder;
    - an entry that reports fewer bytes than the smallest WAV file (a FIFO, a
      socket or a device reports 0 on Linux, as does an empty file): never
      opened (opening a FIFO would wait for a writer), placeholder;
    - more than maxChannels channels, more than maxFrames frames in the file
      (before or after rate conversion), a sample format other than 8/16/24/32-bit
      integer or 32-bit float (Ogg Vorbis inside a WAV file included), a file
      larger than maxFileBytes, a RIFF chunk other than the sample data that
      claims more bytes than the file holds (for a list: with its pad byte),
      or a format chunk with a sample rate not above 0: placeholder (the
      framework's parser would allocate what such a chunk claims, loop for
      ever on such a list, or trap dividing by such a rate);
    - a file whose sample data is shorter than its header claims: only the
      whole frames that the file holds are loaded (a header claiming 1,000,000
      frames over 4,800 gives 4,800), whatever the claim;
    - samples that are not finite (NaN, infinity in a float file), or a scaled
      IR that would not be finite: placeholder.
*/
namespace IRFileLoader
{
    /** A cabinet IR needs no more channels than this. */
    constexpr int maxChannels = 8;

    /** 2^20 frames: 23.8 s at 44.1 kHz, 5.4 s at 192 kHz; a cabinet IR is
        far shorter. Bounds the buffer at 32 MiB for 8 channels. */
    constexpr juce::int64 maxFrames = (juce::int64) 1 << 20;

    /** The smallest WAV file: "RIFF", its size, "WAVE", a format chunk and a
        data chunk header. An entry reporting fewer bytes is never opened. */
    constexpr juce::int64 minFileBytes = 44;

    /** An IR recorded at one rate (the rate folder's) played at another (the
        device's). The loader converts the samples before it normalises them,
        so that the cabinet's response keeps its frequencies. */
    struct RateConversion
    {
        double fromRate = 0.0;
        double toRate = 0.0;

        /** Device rates the conversion is made for; outside them (or for
            equal, NaN or infinite rates) the samples are used unchanged. */
        static constexpr double lowestRate = 1000.0;
        static constexpr double highestRate = 1000000.0;

        bool isNeeded() const noexcept;

        bool operator== (const RateConversion& other) const noexcept
        {
            return fromRate == other.fromRate && toRate == other.toRate;
        }

        bool operator!= (const RateConversion& other) const noexcept  { return ! operator== (other); }
    };

    /** Converts every channel of `ir` as `conversion` says (libsoxr, very
        high quality, one thread). The result's sample 0 is the IR's time
        zero, so a converted IR plays as early as one read at its own rate:
        what the band-limited IR has before its first sample (the resampling
        filter's pre-ringing) is folded into the result's start: going up in
        rate as the short causal sequence with its spectrum over the input's
        band (so the response is kept there), going down into sample 0 as its
        sum (which keeps the level at 0 Hz).
        The result is about n * to / from samples long. False, with `ir`
        untouched, when the result would exceed maxResultFrames or the
        resampler fails; true and nothing done when no conversion is needed.
        Allocates. */
    bool convertRate (juce::AudioBuffer<float>& ir, const RateConversion& conversion,
                      juce::int64 maxResultFrames = maxFrames);

    /** The largest file opened at all: the largest sample data allowed above
        plus room for metadata chunks, which the WAV parser reads into memory. */
    constexpr juce::int64 maxFileBytes = (juce::int64) 48 << 20;

    /** Below this absolute sum of channel 0 an IR counts as silent and is only
        scaled by 1/100. It is the float nearest to 0.01, so that a sum of
        0.01 computed in single precision still divides by itself. */
    constexpr float silentSumThreshold = 0.01f;
    constexpr float silentDivisor = 100.0f;

    /** The silent placeholder: 1 channel of 2 zero samples. */
    juce::AudioBuffer<float> makePlaceholder();

    /** True for a buffer of the placeholder's shape and content (1 channel of
        2 zero samples): what a load gives for a file it could not read. A
        library file that really held 2 zero samples would look the same; it
        would be silent all the same. No allocation. */
    bool isPlaceholder (const juce::AudioBuffer<float>& ir) noexcept;

    /** Reads and normalises the file at `path` (a full path, separators as
        the caller composed them). Returns the normalised IR, or the
        placeholder after writing "\nIR could not be loaded: " + path to
        std::cout with a flush. Never throws for a bad file; allocates. */
    juce::AudioBuffer<float> loadIRFile (const juce::String& path);

    /** The same, with the samples converted to another rate before they are
        normalised. */
    juce::AudioBuffer<float> loadIRFile (const juce::String& path, const RateConversion& conversion);

    /** The same without the log line: true and the normalised IR in `result`,
        or false with `result` untouched. */
    bool readNormalisedIR (const juce::String& path, juce::AudioBuffer<float>& result,
                           const RateConversion& conversion = {});

    /** Writes the line loadIRFile writes for a file it cannot load:
        "\nIR could not be loaded: " + path, flushed. */
    void writeNotLoadedLine (const juce::String& path);

    /** What the RIFF chunk list of a WAV stream says before the framework's
        parser sees it. */
    struct RiffLayout
    {
        /** False when a chunk other than the sample data claims more bytes
            than the stream holds (the parser would allocate that much; a list
            counts with its pad byte, since the parser would wait for it), an
            RF64 data size is out of range, or a format chunk has a sample
            rate not above 0 (the parser can divide by it). */
        bool chunkSizesFit = true;

        /** Where the sample data that the parser will use begins; -1 when
            there is none. */
        juce::int64 sampleDataStart = -1;

        /** How many bytes of sample data its chunk (or an RF64 file's ds64
            chunk) claims, at most what the stream holds after its start. */
        juce::int64 sampleDataBytes = 0;

        /** What the (last) format chunk says; zero when there is none. */
        int numChannels = 0, bitsPerSample = 0;
        double sampleRate = 0.0;

        /** IEEE floating-point samples: format 3, or the extensible
            format's float sub-format. */
        bool floatSamples = false;
    };

    /** Walks the chunk list the way the framework's WAV parser does. Streams
        that are not RIFF/RF64 WAVE pass unexamined; the parser rejects them
        itself. Leaves the stream at position 0. */
    RiffLayout scanRiffChunks (juce::InputStream& stream);
}

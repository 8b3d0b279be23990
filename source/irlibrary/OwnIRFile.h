#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

/** A cabinet IR that the user owns, read from an audio file of theirs
    instead of the library: WAV (8/16/24/32-bit integer, 32 and 64-bit float,
    extensible), AIFF or FLAC, mono or stereo or more, at any rate.

    Only channel 0 is played (a stereo file's left channel), as the library's
    files are read. What a file gives is kept as a Source: channel 0 at the
    file's own rate, cut at maxSourceSeconds (or maxSourceFrames, whichever
    is shorter) with a short fade-out. The Source is what a saved state
    carries, so a session sounds the same where the file is gone; prepare()
    turns it into the IR a microphone plays at the device's rate (converted
    with the library's resampler, normalised by the library's rule).

    Everything here reads files, converts and allocates: never on the audio
    thread. Any bytes are safe to read: a file that breaks a rule gives a
    reason in words, never a crash.
*/
namespace OwnIRFile
{
    /** An IR longer than this is cut (a cabinet IR is far shorter; a room
        lasts a few seconds). */
    constexpr double maxSourceSeconds = 10.0;

    /** At most this many frames are kept, whatever the file's rate: 10 s
        up to 209.7 kHz. Two such IRs in a state take 22.4 MB of its text. */
    constexpr int maxSourceFrames = 1 << 21;

    /** File rates the loader accepts, and converts from. */
    constexpr double lowestRate = 1000.0, highestRate = 1000000.0;

    /** The fade-out over the end of an IR that was cut. */
    constexpr double cutFadeSeconds = 0.01;

    /** Channel 0 of the file, at the file's rate, as loaded. */
    struct Source
    {
        juce::String path;                  // the file's full path when it was read
        double sampleRate = 0.0;            // the file's own rate
        juce::AudioBuffer<float> samples;   // 1 channel, at most maxSourceFrames
        int fileChannels = 1;               // how many the file had (only channel 0 plays)
        juce::int64 fileFrames = 0;         // how many frames the file had
        bool wasCut = false;                // the file was longer than what is kept

        juce::String getFileName() const    { return juce::File::createFileWithoutCheckingPath (path).getFileName(); }
        double getSeconds() const noexcept  { return sampleRate > 0.0 ? samples.getNumSamples() / sampleRate : 0.0; }
    };

    using SourcePtr = std::shared_ptr<const Source>;

    /** What reading a file gave: the Source, or the reason it could not be
        used ("it holds only silence", "no such file"). */
    struct ReadResult
    {
        SourcePtr source;
        juce::String problem;

        bool ok() const noexcept  { return source != nullptr; }
    };

    /** Reads and checks `file`. Blocks for as long as the disk takes. */
    ReadResult read (const juce::File& file);

    /** Checks samples that come from elsewhere (a saved state): the rate
        within the accepted range, 1 to maxSourceFrames frames of finite
        samples, not all zero. The reason in words, or empty when they are
        fine. */
    juce::String checkSamples (double sampleRate, const juce::AudioBuffer<float>& samples);

    /** The IR a microphone plays at `deviceRate`: the Source's samples
        converted to that rate (as the library's files are, for rates without
        a folder), then scaled so that their absolute values add up to 1.
        False when the conversion fails. A rate outside the converter's range
        uses the samples as they are. */
    bool prepare (const Source& source, double deviceRate, juce::AudioBuffer<float>& result);

    /** The audio files this loader reads, as a file chooser's pattern. */
    juce::String fileChooserPattern();

    /** True for a file whose name ends as an audio file this loader reads. */
    bool hasAudioFileExtension (const juce::File& file);

    /** The audio file `step` places before (-1) or after (+1) `current` in
        its folder, in name order (case ignored), wrapping at either end;
        `current` itself when it is the only one. A `current` that is gone
        steps from where its name would be. An invalid file when the folder
        holds none. */
    juce::File neighbour (const juce::File& current, int step);
}

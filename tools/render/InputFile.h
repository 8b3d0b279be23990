#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "irlibrary/IRFileLoader.h"

#include <memory>

/** An audio file opened for rendering, with the length it really holds.

    The framework's readers believe the header: a WAV file written to a pipe
    (data size 0xFFFFFFFF) reads as hours of silence after its end, a WAV
    file whose header claims more than the file holds reads as silence where
    the samples are missing, and a FLAC file cut short reads at its full
    length, silent after the cut. Here the reader's length is set to what
    the file holds:
    - WAV and AIFF: the whole frames between the start of the sample data
      and the end of the file, when fewer than the header claims;
    - FLAC: the samples the decoder gets out of the file (found by decoding
      it once, as the framework does for a file whose header gives no
      length);
    - other formats (Ogg Vorbis): the header's length.
    Header fields that other programs read past are read so here too: a
    RIFF size of 0 (or one that ends before the samples), a data size of 0
    (the samples run to the file's end, as for 0xFFFFFFFF), an RF64 file cut
    short (what it holds, ending early). A file is refused with the precise
    reason when its rate lies outside lowestRate to highestRate (0 Hz
    included), it has other than 1 or 2 channels, it holds no frames, or it
    is an Ogg file of a codec other than Vorbis.

    The file is read through a buffer of readBufferBytes, so that reading
    takes few system calls whatever the block size.
*/
struct InputFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;   // lengthInSamples: what the file holds

    /** The length the header claims; equal to the reader's length when the
        file holds it all. */
    juce::int64 claimedLength = 0;

    /** The header says it does not know the length (a WAV data size of
        0xFFFFFFFF, as tools writing to a pipe leave it): the file's end
        ends the input, and that is no fault. */
    bool lengthUnknown = false;

    /** The header claims more than the file holds. */
    bool endedEarly() const noexcept
    {
        return ! lengthUnknown && reader != nullptr && reader->lengthInSamples < claimedLength;
    }

    /** Opens `file` with the formats registered in `formats`. On failure
        returns the reason in words, for a message that names the file: "no
        such file", "it is a folder", the system's reason it cannot be
        opened ("Permission denied"), why a WAV file's samples cannot be read
        ("its samples are 64-bit floating point; ..."), the rate, channel
        count, no frames, or "it is not in a format this program reads
        (...)". Without findLength a FLAC file is not decoded to find its
        length (the reader then has the header's, and one of 0 is taken as
        unknown), for a check of the file before rendering. */
    static juce::Result open (const juce::File& file, juce::AudioFormatManager& formats, InputFile& result,
                              bool findLength = true);

    static constexpr int readBufferBytes = 1 << 18;

    /** The rates rendered: those the IR library's converter takes. */
    static constexpr double lowestRate = IRFileLoader::RateConversion::lowestRate;
    static constexpr double highestRate = IRFileLoader::RateConversion::highestRate;

    /** "it has 4 channels; only mono and stereo can be rendered". */
    static juce::String channelsRefusal (int numChannels);
};

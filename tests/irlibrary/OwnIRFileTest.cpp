/*
 * Tests reading a user's own impulse response file and preparing it for playback. Small files are
 * written into a temporary folder, either through a framework format writer or byte by byte with
 * RawWav, and OwnIRFile::read must return a single-channel source or a problem text. The first
 * three tests cover accepted formats, refusals, and lengths that are cut or overstated. The last
 * one skips files, fills a Source in memory and passes it to OwnIRFile::prepare at several device
 * rates.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>

#include "irlibrary/IRTestSupport.h"
#include "irlibrary/OwnIRFile.h"
#include "support/TempFolder.h"

using IRTestSupport::RawWav;

namespace
{
    /** A short decaying test IR, distinct per channel. */
    std::vector<float> testIR (int length, float sign = 1.0f)
    {
        // Even samples are positive and odd ones negative at half size, under a slow decay: 0.5,
        // then about -0.2475, then about 0.49. Swapped, shifted or dropped samples therefore show
        // up in a sample-by-sample comparison.
        std::vector<float> ir ((size_t) length);
        for (int i = 0; i < length; ++i)
            ir[(size_t) i] = sign * 0.5f * std::exp (-0.01f * (float) i) * (i % 2 == 0 ? 1.0f : -0.5f);
        return ir;
    }

    // Needs at least one channel, and all channels as long as the first, which sets the buffer's
    // length. A failed ASSERT in here leaves only this helper; the calling test carries on.
    void writeWithFormat (juce::AudioFormat& format, const juce::File& file, const std::vector<std::vector<float>>& channels,
                          double rate, int bits)
    {
        // An output stream on an existing file starts at its end, so an old file would be appended
        // to rather than replaced.
        file.deleteFile();
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, (unsigned int) channels.size(),
                                                                                 bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream once it has been created, so the smart pointer lets go to
        // avoid a double delete. Releasing before the null check would leak the stream when the
        // format refuses the settings.
        stream.release();

        juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());
        for (size_t c = 0; c < channels.size(); ++c)
            buffer.copyFrom ((int) c, 0, channels[c].data(), (int) channels[c].size());

        // The writer is destroyed on return, which completes the header and closes the file before
        // the caller reads it.
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

    // Builds a 48000 Hz float WAV, mono when `right` is empty. `bits` should be 32 or 64, since
    // any value but 64 stores 4-byte samples, and a non-empty `right` must be at least as long as
    // `left`.
    RawWav floatWav (int bits, const std::vector<double>& left, const std::vector<double>& right = {})
    {
        RawWav wav;
        wav.formatTag = 3;
        wav.bitsPerSample = bits;
        wav.sampleRate = 48000;
        wav.numChannels = right.empty() ? 1 : 2;

        for (size_t i = 0; i < left.size(); ++i)
        {
            // Left before right within each frame gives the interleaved order WAV expects; 300
            // stereo frames of 64 bits make 4800 bytes.
            for (auto* channel : { &left, &right })
            {
                if (channel->empty())
                    continue;
                if (bits == 64)
                    wav.appendSample ((*channel)[i]);
                else
                    wav.appendSample ((float) (*channel)[i]);
            }
        }

        return wav;
    }
}

// Every kind of file a guitarist's IR packs come in: channel 0 (a stereo
// file's left) as the file holds it, at the file's rate.
TEST (OwnIRFile, ReadsTheFormatsIRPacksComeIn)
{
    TestSupport::TempFolder folder;
    // The right channel is the left one negated, so reading the wrong channel flips every sign and
    // averaging both gives silence.
    const auto left = testIR (300), right = testIR (300, -1.0f);
    const std::vector<double> leftDouble (left.begin(), left.end()), rightDouble (right.begin(), right.end());

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> write;
        double rate;
        int channels;
        double tolerance;   // of the integer formats' steps
    };

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;

    const Case cases[] {
        { "16-bit WAV, stereo",   [&] (auto& f) { writeWithFormat (wav, f, { left, right }, 44100.0, 16); }, 44100.0, 2, 1.0 / 32768.0 },
        { "24-bit WAV",           [&] (auto& f) { writeWithFormat (wav, f, { left }, 96000.0, 24); }, 96000.0, 1, 1.0 / 8388608.0 },
        { "32-bit float WAV",     [&] (auto& f) { writeWithFormat (wav, f, { left, right }, 48000.0, 32); }, 48000.0, 2, 0.0 },
        { "64-bit float WAV",     [&] (auto& f) { floatWav (64, leftDouble, rightDouble).writeTo (f); }, 48000.0, 2, 0.0 },
        { "8-bit WAV",            [&] (auto& f) { writeWithFormat (wav, f, { left }, 22050.0, 8); }, 22050.0, 1, 1.0 / 128.0 },
        { "extensible 16-bit WAV", [&] (auto& f)
            {
                RawWav raw;
                // Setting the mask makes build() write the longer extensible header; rate and bit
                // depth stay at RawWav's defaults of 44100 and 16.
                raw.channelMask = 0x3;
                raw.numChannels = 2;
                for (size_t i = 0; i < left.size(); ++i)
                {
                    // Rounding costs up to half a 16-bit step, and scaling by 32767 instead of
                    // 32768 up to another half at amplitude 0.5, hence this case's wider tolerance
                    // of two steps.
                    raw.appendSample ((juce::int16) std::lround (left[i] * 32767.0));
                    raw.appendSample ((juce::int16) std::lround (right[i] * 32767.0));
                }
                raw.writeTo (f);
            }, 44100.0, 2, 1.0 / 16384.0 },
        { "16-bit AIFF",          [&] (auto& f) { writeWithFormat (aiff, f, { left, right }, 44100.0, 16); }, 44100.0, 2, 1.0 / 32768.0 },
        { "24-bit AIFF",          [&] (auto& f) { writeWithFormat (aiff, f, { left }, 48000.0, 24); }, 48000.0, 1, 1.0 / 8388608.0 },
       #if JUCE_USE_FLAC
        { "24-bit FLAC, stereo",  [&] (auto& f) { juce::FlacAudioFormat flac; writeWithFormat (flac, f, { left, right }, 48000.0, 24); }, 48000.0, 2, 1.0 / 8388608.0 },
       #endif
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All files get the extension .ir, as in "16-bit_WAV__stereo.ir", so the format has to be
        // recognised from the content.
        const auto file = folder[juce::String (c.name).replaceCharacters (" ,", "__") + ".ir"];
        c.write (file);

        const auto result = OwnIRFile::read (file);
        // Stops the whole test, because the source dereferenced below exists only after a
        // successful read.
        ASSERT_TRUE (result.ok()) << result.problem;

        const auto& source = *result.source;
        EXPECT_EQ (source.sampleRate, c.rate);
        EXPECT_EQ (source.fileChannels, c.channels);
        EXPECT_EQ (source.fileFrames, (juce::int64) left.size());
        EXPECT_FALSE (source.wasCut);
        ASSERT_EQ (source.samples.getNumChannels(), 1);
        ASSERT_EQ (source.samples.getNumSamples(), (int) left.size());
        EXPECT_EQ (source.path, file.getFullPathName());

        for (int i = 0; i < source.samples.getNumSamples(); ++i)
            ASSERT_NEAR (source.samples.getSample (0, i), left[(size_t) i], c.tolerance + 1e-7) << "sample " << i;
    }
}

// Whatever cannot be used is refused with a reason a user can act on.
TEST (OwnIRFile, RefusesWhatCannotBeUsedSayingWhy)
{
    TestSupport::TempFolder folder;
    folder["a folder.wav"].createDirectory();
    folder["notes.wav"].replaceWithText ("these are not samples, just text in a file named .wav");
    folder["empty.wav"].create();

    RawWav noFrames;
    noFrames.writeTo (folder["no frames.wav"]);

    RawWav silent;
    for (int i = 0; i < 100; ++i)
        silent.appendSample ((juce::int16) 0);
    silent.writeTo (folder["silent.wav"]);

    // A single NaN between two ordinary samples must be enough for a refusal.
    auto notFinite = floatWav (32, { 0.5, std::nan (""), 0.25 });
    notFinite.writeTo (folder["nan.wav"]);

    RawWav twelveBit;
    twelveBit.bitsPerSample = 12;
    twelveBit.data.assign (64, 1);
    twelveBit.writeTo (folder["twelve.wav"]);

    RawWav hugeChunk;
    for (int i = 0; i < 50; ++i)
        hugeChunk.appendSample ((juce::int16) 1000);
    // The chunk claims almost 2 GB but has a 4-byte body, so the data chunk after it lies inside
    // the claimed extent.
    hugeChunk.chunksBeforeData = IRTestSupport::chunk ("LIST", 0x7ffffff0u, { 'I', 'N', 'F', 'O' });
    hugeChunk.writeTo (folder["huge chunk.wav"]);

    RawWav zeroRate;
    zeroRate.sampleRate = 0;
    // Non-zero samples, so that silence cannot be the reason for the refusal.
    for (int i = 0; i < 50; ++i)
        zeroRate.appendSample ((juce::int16) 1000);
    zeroRate.writeTo (folder["zero rate.wav"]);

    const std::pair<const char*, const char*> cases[] {
        { "missing.wav",     "no such file" },
        { "a folder.wav",    "it is a folder" },
        { "notes.wav",       "it is not an audio file this program reads" },
        { "empty.wav",       "it is empty" },
        { "no frames.wav",   "it holds no samples" },
        { "silent.wav",      "it holds only silence" },
        { "nan.wav",         "not all finite" },
        { "twelve.wav",      "12-bit" },
        { "huge chunk.wav",  "damaged" },
        { "zero rate.wav",   "damaged" },
    };

    for (auto [name, reason] : cases)
    {
        SCOPED_TRACE (name);
        const auto result = OwnIRFile::read (folder[name]);
        EXPECT_FALSE (result.ok());
        EXPECT_TRUE (result.problem.contains (reason)) << result.problem;
    }
}

// A file longer than an IR may be is cut at 10 s with a short fade-out; a
// header claiming more than the file holds gives what the file holds.
TEST (OwnIRFile, LongFilesAreCutWithAFadeAndShortOnesReadForWhatTheyHold)
{
    TestSupport::TempFolder folder;
    const double rate = 8000.0;
    const int frames = (int) (12.0 * rate);
    std::vector<float> constant ((size_t) frames, 0.25f);
    juce::WavAudioFormat wav;
    writeWithFormat (wav, folder["long.wav"], { constant }, rate, 32);

    const auto result = OwnIRFile::read (folder["long.wav"]);
    ASSERT_TRUE (result.ok()) << result.problem;
    const auto& cut = result.source->samples;
    // At 8000 Hz the 96000 frames written come back as 80000, while fileFrames still reports the
    // full length.
    ASSERT_EQ (cut.getNumSamples(), (int) (OwnIRFile::maxSourceSeconds * rate));
    EXPECT_TRUE (result.source->wasCut);
    EXPECT_EQ (result.source->fileFrames, frames);

    const auto fade = (int) std::ceil (OwnIRFile::cutFadeSeconds * rate);
    const auto fadeStart = cut.getNumSamples() - fade;
    EXPECT_EQ (cut.getSample (0, fadeStart - 1), 0.25f);        // untouched before the fade
    // Halfway through the fade the constant 0.25 should have dropped to about half, 0.125.
    EXPECT_NEAR (cut.getSample (0, fadeStart + fade / 2), 0.125f, 0.01f);
    EXPECT_EQ (cut.getSample (0, cut.getNumSamples() - 1), 0.0f);

    RawWav claimsMore;
    // One non-zero sample keeps the file from being refused as silent. The header claims 1000000
    // two-byte frames, but only 480 follow.
    for (int i = 0; i < 480; ++i)
        claimsMore.appendSample ((juce::int16) (i == 0 ? 16384 : 0));
    claimsMore.claimedDataBytes = 2 * 1000000;
    claimsMore.writeTo (folder["claims more.wav"]);

    const auto partial = OwnIRFile::read (folder["claims more.wav"]);
    ASSERT_TRUE (partial.ok()) << partial.problem;
    EXPECT_EQ (partial.source->samples.getNumSamples(), 480);
}

// What a microphone plays: converted to the device's rate and normalised by
// the library's rule, so that switching between a library file and an own
// file keeps the level.
TEST (OwnIRFile, PreparedForTheDeviceRateAndNormalised)
{
    OwnIRFile::Source source;
    source.sampleRate = 44100.0;
    source.samples.setSize (1, 4410);
    source.samples.clear();
    // A decaying tone of about 2.1 kHz, far below half of each rate tested, that never exceeds
    // 0.001, so the sum of 1 checked below requires a real gain.
    for (int i = 0; i < 4410; ++i)
        source.samples.setSample (0, i, 0.001f * std::exp (-0.002f * (float) i) * std::sin (0.3f * (float) i));

    for (double deviceRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (deviceRate);
        juce::AudioBuffer<float> ir;
        ASSERT_TRUE (OwnIRFile::prepare (source, deviceRate, ir));

        double sum = 0.0;
        for (int i = 0; i < ir.getNumSamples(); ++i)
            sum += std::abs (ir.getSample (0, i));

        EXPECT_NEAR (sum, 1.0, 1e-4);
        // The duration must survive conversion: 4410 samples become about 4800 at 48000 Hz and
        // 9600 at 96000 Hz, with 16 samples of slack for the converter's edges.
        EXPECT_NEAR ((double) ir.getNumSamples(), 4410.0 * deviceRate / 44100.0, 16.0);
    }
}

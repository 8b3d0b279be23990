/*
 * Turns an audio file the user names into a mono impulse response ready for convolution, in two
 * steps. First, read refuses what is plainly no usable file, readChannel0 recognises the format by
 * its leading bytes and takes channel 0, checkSamples vets the numbers, and a file that was cut
 * gets its end faded. The resulting Source keeps the file's own sample rate; prepare then makes a
 * converted, normalised copy of it for one device rate. In the first step a problem travels as
 * words, with an empty string meaning success, while prepare answers only true or false.
 * Separately, neighbour steps through the audio files of a folder by name.
 */
#include "irlibrary/OwnIRFile.h"

#include "irlibrary/IRFileLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace OwnIRFile
{
    namespace
    {
        constexpr const char* notAudio = "it is not an audio file this program reads (WAV, AIFF or FLAC)";

        // The null source marks the failure; the text completes a sentence about the file, which
        // is why the reasons start with "it" or "its".
        ReadResult fail (const juce::String& problem)
        {
            return { nullptr, problem };
        }

        enum class Kind { wav, aiff, flac, unknown };

        // Judges by content, so a wrong extension does no harm. RIFF and FORM are general
        // containers: bytes 4 to 7 hold a size, and only the tag at byte 8 says what is inside.
        // Both tags must therefore match, which takes all 12 header bytes.
        Kind kindOf (const char* header, size_t size)
        {
            const auto is = [header, size] (size_t at, const char* tag)
            {
                // The size test comes first, so a short header is never compared past the bytes
                // that were read.
                return size >= at + 4 && std::memcmp (header + at, tag, 4) == 0;
            };

            if ((is (0, "RIFF") || is (0, "RF64")) && is (8, "WAVE"))
                return Kind::wav;

            if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
                return Kind::aiff;

            if (is (0, "fLaC"))
                return Kind::flac;

            return Kind::unknown;
        }

        /** An AIFF chunk that claims more than the file holds would make the
            framework's parser allocate or seek what it claims. */
        bool aiffChunksFit (juce::InputStream& stream)
        {
            const auto total = stream.getTotalLength();
            // The chunks start after the 12 bytes of "FORM", size and form type.
            stream.setPosition (12);

            while (stream.getPosition() + 8 <= total)
            {
                stream.skipNextBytes (4);
                // Going through uint32 keeps a length with its top bit set positive: 0xFFFFFFFF
                // becomes 4294967295 and fails the test below, where -1 would move the walk
                // backwards.
                const auto length = (juce::int64) (juce::uint32) stream.readIntBigEndian();
                // Chunks are padded to an even length: a length of 5 read up to position 20 ends
                // at 26, not 25.
                const auto end = stream.getPosition() + length + (length & 1);

                // The one byte of tolerance accepts a file whose last odd chunk lacks its pad
                // byte.
                if (end > total + 1)
                    return false;

                stream.setPosition (end);
            }

            // The caller hands this same stream to the framework's reader, which has to start at
            // the first byte.
            stream.setPosition (0);
            return true;
        }

        // The smaller of the time limit and the frame limit, never more than the file has. Callers
        // check the rate's range first, so the product is finite when it is converted to an
        // integer.
        juce::int64 framesToKeep (juce::int64 frames, double rate)
        {
            const auto byTime = (juce::int64) std::ceil (maxSourceSeconds * rate);
            return juce::jmin (frames, byTime, (juce::int64) maxSourceFrames);
        }

        /** The framework's WAV reader refuses 64-bit float samples: channel 0
            is read here, from where the sample data starts. */
        bool readDoubleWav (const juce::File& file, juce::int64 dataStart, int numChannels,
                            juce::int64 numFrames, juce::AudioBuffer<float>& result)
        {
            juce::FileInputStream stream (file);

            if (stream.failedToOpen() || dataStart < 0 || ! stream.setPosition (dataStart))
                return false;

            result.setSize (1, (int) numFrames);
            auto* out = result.getWritePointer (0);
            constexpr int framesPerRead = 4096;
            std::vector<char> bytes ((size_t) framesPerRead * (size_t) numChannels * 8);

            for (juce::int64 done = 0; done < numFrames;)
            {
                // The last round takes what is left: 10000 frames are read as 4096, 4096 and 1808.
                const auto frames = (int) juce::jmin ((juce::int64) framesPerRead, numFrames - done);
                const auto wanted = (size_t) frames * (size_t) numChannels * 8;

                // A short read fails the whole file instead of leaving a tail of unset samples.
                if (stream.read (bytes.data(), (int) wanted) != (int) wanted)
                    return false;

                for (int i = 0; i < frames; ++i)
                {
                    double value;
                    // Frame i starts at i * numChannels * 8, so in stereo channel 0 is found every
                    // 16 bytes. memcpy avoids reading a double through a char pointer.
                    std::memcpy (&value, bytes.data() + (size_t) i * (size_t) numChannels * 8, 8);
                    value = juce::ByteOrder::swapIfBigEndian (value);
                    // A double such as 1e300 does not fit a float, so it is limited to 1e30 first.
                    // NaN and infinities become NaN, which checkSamples then refuses.
                    out[done + i] = std::isfinite (value) ? (float) juce::jlimit (-1.0e30, 1.0e30, value)
                                                          : std::numeric_limits<float>::quiet_NaN();
                }

                done += frames;
            }

            return true;
        }

        juce::String unreadableWidth (const juce::AudioFormatReader& reader)
        {
            return "its samples are " + juce::String (reader.bitsPerSample) + "-bit "
                 + (reader.usesFloatingPointData ? "floating point" : "integer")
                 + ", which this program does not read";
        }

        /** Opens the file's reader and reads channel 0 of the frames kept.
            The reason in words on failure. */
        juce::String readChannel0 (const juce::File& file, Source& source)
        {
            auto stream = std::make_unique<juce::FileInputStream> (file);

            if (stream->failedToOpen())
                return "it cannot be opened (" + stream->getStatus().getErrorMessage() + ")";

            char header[12] = {};
            const auto got = stream->read (header, sizeof (header));
            // A failed read can return a negative count; as 0 it makes the kind unknown instead of
            // a huge size_t.
            const auto kind = kindOf (header, (size_t) juce::jmax (0, got));
            stream->setPosition (0);

            if (kind == Kind::unknown)
                return notAudio;

            // Taken now because the stream is given away to the reader below, and the pointer is
            // null from then on.
            const auto fileBytes = stream->getTotalLength();
            std::unique_ptr<juce::AudioFormatReader> reader;
            juce::int64 framesInFile = -1;
            juce::int64 dataStart = -1;

            if (kind == Kind::wav)
            {
                const auto layout = IRFileLoader::scanRiffChunks (*stream);

                if (! layout.chunkSizesFit)
                    return "it is damaged (a chunk claims more bytes than the file holds, or its rate is 0)";

                dataStart = layout.sampleDataStart;

                // 64-bit float samples: the framework's reader refuses them,
                // so channel 0 is read here.
                if (layout.floatSamples && layout.bitsPerSample == 64 && layout.numChannels >= 1)
                {
                    const auto rate = layout.sampleRate;

                    // Written as a negated range so that NaN, which fails both comparisons, is
                    // refused too.
                    if (! (rate >= lowestRate && rate <= highestRate))
                        return "its sample rate (" + juce::String (rate) + " Hz) is outside 1 to 1000 kHz";

                    // Whole frames only: 1605 bytes of stereo doubles give 1605 / 16 = 100 frames,
                    // and the 5 bytes left over are dropped.
                    const auto frames = layout.sampleDataBytes / (8 * layout.numChannels);

                    if (frames <= 0)
                        return "it holds no samples";

                    const auto keep = framesToKeep (frames, rate);
                    source.sampleRate = rate;
                    source.fileChannels = layout.numChannels;
                    source.fileFrames = frames;
                    source.wasCut = keep < frames;
                    stream.reset();

                    return readDoubleWav (file, dataStart, layout.numChannels, keep, source.samples)
                             ? juce::String() : juce::String ("its samples cannot be read");
                }

                juce::WavAudioFormat format;
                // The reader takes over the stream; the argument true has the framework delete it
                // when no reader can be made.
                reader.reset (format.createReaderFor (stream.release(), true));

                // The framework may answer a WAV that wraps a compressed stream with another
                // format's reader, which its format name gives away.
                if (reader != nullptr && reader->getFormatName() != format.getFormatName())
                    return "its samples are compressed, which this program does not read";
            }
            else if (kind == Kind::aiff)
            {
                if (! aiffChunksFit (*stream))
                    return "it is damaged (a chunk claims more bytes than the file holds)";

                juce::AiffAudioFormat format;
                reader.reset (format.createReaderFor (stream.release(), true));
            }
            else
            {
               #if JUCE_USE_FLAC
                juce::FlacAudioFormat format;
                reader.reset (format.createReaderFor (stream.release(), true));
               #else
                return "it is a FLAC file, which this build does not read (save it as WAV)";
               #endif
            }

            if (reader == nullptr)
                return "it is damaged or not in a form of its format this program reads";

            if (reader->numChannels < 1 || reader->numChannels > (unsigned int) IRFileLoader::maxChannels)
                return "it has " + juce::String (reader->numChannels) + " channels (at most "
                     + juce::String (IRFileLoader::maxChannels) + " are read)";

            const auto rate = reader->sampleRate;

            if (! (rate >= lowestRate && rate <= highestRate))
                return "its sample rate (" + juce::String (rate) + " Hz) is outside 1 to 1000 kHz";

            const auto bits = (int) reader->bitsPerSample;

            // Integer samples may have any of the four widths, floating point only 32 bits.
            if (! (bits == 8 || bits == 16 || bits == 24 || bits == 32) || (reader->usesFloatingPointData && bits != 32))
                return unreadableWidth (*reader);

            // What the file really holds, whatever its header claims: WAV and
            // AIFF by the bytes after the sample data's start.
            auto frames = juce::jmax ((juce::int64) 0, reader->lengthInSamples);
            const auto bytesPerFrame = (juce::int64) reader->numChannels * bits / 8;

            if (kind == Kind::wav && bytesPerFrame > 0)
            {
                // For example, a header claiming 1000 frames of 24-bit stereo (6 bytes each) with
                // 3000 bytes after dataStart gives 500. Without a data start the count is 0 and
                // the file is refused below.
                framesInFile = dataStart < 0 ? 0 : (fileBytes - dataStart) / bytesPerFrame;
                frames = juce::jmin (frames, framesInFile);
            }
            else if (kind == Kind::aiff && bytesPerFrame > 0)
            {
                frames = juce::jmin (frames, fileBytes / bytesPerFrame);
            }

            if (frames <= 0)
                return "it holds no samples";

            const auto keep = framesToKeep (frames, rate);
            source.sampleRate = rate;
            source.fileChannels = (int) reader->numChannels;
            source.fileFrames = frames;
            // Compared with the frames really present, so a file that merely ends before its
            // header says is not treated as cut and gets no fade.
            source.wasCut = keep < frames;

            source.samples.setSize (1, (int) keep);
            // setSize does not clear new memory; a frame the reader leaves unwritten is then
            // silence, not garbage.
            source.samples.clear();

            // The two flags ask for the reader's left channel only, which fills the mono buffer
            // with channel 0.
            if (! reader->read (&source.samples, 0, (int) keep, 0, true, false))
                return "its samples cannot be read";

            return {};
        }

        // Cutting mid-sound would leave a step at the end. The fade covers at most a quarter of
        // the samples, so under 4 samples there is none. With a length of 4 the factors are about
        // 0.85, 0.5, 0.15 and 0.
        void fadeOutEnd (juce::AudioBuffer<float>& samples, double rate)
        {
            const auto length = juce::jmin (samples.getNumSamples() / 4,
                                            (int) std::ceil (cutFadeSeconds * rate));

            if (length < 1)
                return;

            auto* data = samples.getWritePointer (0) + samples.getNumSamples() - length;

            // A half cosine from 1 to 0: the last sample kept is silent.
            for (int i = 0; i < length; ++i)
                data[i] *= (float) (0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (i + 1) / length)));
        }
    }

    // Returns an empty string for samples prepare can work with. Silence is refused because
    // normalising divides by the sum of the absolute values.
    juce::String checkSamples (double sampleRate, const juce::AudioBuffer<float>& samples)
    {
        if (! (sampleRate >= lowestRate && sampleRate <= highestRate))
            return "its sample rate is outside 1 to 1000 kHz";

        if (samples.getNumChannels() != 1 || samples.getNumSamples() < 1 || samples.getNumSamples() > maxSourceFrames)
            return "it holds no samples, or more than an IR may";

        bool anyNonZero = false;
        auto* data = samples.getReadPointer (0);

        for (int i = 0; i < samples.getNumSamples(); ++i)
        {
            if (! std::isfinite (data[i]))
                return "its samples are not all finite numbers";

            anyNonZero = anyNonZero || data[i] != 0.0f;
        }

        return anyNonZero ? juce::String() : juce::String ("it holds only silence");
    }

    ReadResult read (const juce::File& file)
    {
        // The order gives the most exact reason: existsAsFile is false for a folder as well, so
        // the folder is asked about first.
        if (file == juce::File())
            return fail ("no file was named");

        if (file.isDirectory())
            return fail ("it is a folder");

        if (! file.existsAsFile())
            return fail ("no such file");

        // A FIFO, a socket or a device reports 0 bytes (and opening a FIFO
        // waits for a writer); an empty file holds nothing either.
        if (file.getSize() < 12)
            return fail (file.getSize() == 0 ? "it is empty, or not a regular file" : notAudio);

        auto source = std::make_shared<Source>();
        source->path = file.getFullPathName();

        if (const auto problem = readChannel0 (file, *source); problem.isNotEmpty())
            return fail (problem);

        if (const auto problem = checkSamples (source->sampleRate, source->samples); problem.isNotEmpty())
            return fail (problem);

        // Runs only after the checks have established one channel and at least one sample, which
        // fadeOutEnd relies on.
        if (source->wasCut)
            fadeOutEnd (source->samples, source->sampleRate);

        return { std::move (source), {} };
    }

    // Works on a copy, so one Source can serve several device rates. `result` is assigned only at
    // the very end and keeps its old content on every failure.
    bool prepare (const Source& source, double deviceRate, juce::AudioBuffer<float>& result)
    {
        juce::AudioBuffer<float> ir (source.samples);

        if (ir.getNumChannels() != 1 || ir.getNumSamples() < 1)
            return false;

        // At most 10 s at the highest device rate the converter is made for.
        constexpr juce::int64 maxDeviceFrames = (juce::int64) 1 << 24;

        if (! IRFileLoader::convertRate (ir, { source.sampleRate, deviceRate }, maxDeviceFrames))
            return false;

        // The library's rule: the absolute values add up to 1, summed in
        // single precision in sample order. A quiet file of the user's is
        // raised to that level too (the library's own near-silent fallback
        // only guards its placeholder).
        float sum = 0.0f;
        // Fetched after convertRate, which may replace the buffer's memory; applyGain works in
        // place, so the pointer still serves the last check.
        auto* data = ir.getReadPointer (0);

        for (int i = 0; i < ir.getNumSamples(); ++i)
            sum += std::abs (data[i]);

        // Tested here although checkSamples has run, because the fade and the conversion change
        // the samples afterwards.
        if (! (sum > 0.0f) || ! std::isfinite (sum))
            return false;

        // For example, 0.5, -1.0, 0.5 sum to 2 in absolute value and become 0.25, -0.5, 0.25.
        ir.applyGain (1.0f / sum);

        // A tiny sum, below about 3e-39, passes the test above, yet its reciprocal overflows to
        // infinity; such a result is caught here.
        for (int i = 0; i < ir.getNumSamples(); ++i)
            if (! std::isfinite (data[i]))
                return false;

        result = std::move (ir);
        return true;
    }

    // Lists the same extensions as hasAudioFileExtension; change both together, or the chooser and
    // neighbour will offer different files.
    juce::String fileChooserPattern()
    {
        return "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac";
    }

    bool hasAudioFileExtension (const juce::File& file)
    {
        return file.hasFileExtension ("wav;wave;aif;aiff;aifc;flac");
    }

    // Only the sign of `step` counts: negative goes back one file, anything else forward one. The
    // list wraps at both ends, and a folder without audio files gives an empty File.
    juce::File neighbour (const juce::File& current, int step)
    {
        const auto folder = current.getParentDirectory();
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);

        files.removeIf ([] (const juce::File& f) { return ! OwnIRFile::hasAudioFileExtension (f); });

        if (files.isEmpty())
            return {};

        const auto nameOf = [] (const juce::File& f) { return f.getFileName(); };
        std::sort (files.begin(), files.end(), [&] (const juce::File& a, const juce::File& b)
        {
            const auto order = nameOf (a).compareIgnoreCase (nameOf (b));
            // Names that differ only in case, such as "a.wav" and "A.wav", fall back to an exact
            // comparison, so the order is the same at each call.
            return order != 0 ? order < 0 : nameOf (a) < nameOf (b);
        });

        const auto count = files.size();
        const auto at = files.indexOf (current);

        // The added count keeps the index from going negative: with 3 files, stepping back from 0
        // gives (-1 % 3 + 3) % 3 = 2.
        if (at >= 0)
            return files[((at + (step < 0 ? -1 : 1)) % count + count) % count];

        // Gone: the first name after where it would be, or the last before.
        int insertAt = 0;

        while (insertAt < count && nameOf (files[insertAt]).compareIgnoreCase (current.getFileName()) < 0)
            ++insertAt;

        // With a.wav and c.wav left and b.wav gone, insertAt is 1: forward gives c.wav, back gives
        // a.wav. Past the last name insertAt equals count, and the modulo wraps it to the first
        // file.
        return step < 0 ? files[(insertAt - 1 + count) % count] : files[insertAt % count];
    }
}

/*
 * Opens audio files for writing as WAV, AIFF or FLAC and keeps the reason of the first disk
 * failure. open() puts a framework format writer on top of a CheckedFileStream over a fresh file
 * and hands both back inside an Output. Samples pass from the writer into the stream's buffer and
 * on to the disk; a failed write, seek or flush is noted in a Failures record that the stream and
 * the Output share. Output::close() destroys the writer first, which makes the last writes, and
 * only then reads the record. The whole-file helpers all end in the write() that takes channel
 * pointers.
 */
#include "WavFileWriter.h"

namespace WavFileWriter
{
    bool isSupportedBitDepth (int bitsPerSample) noexcept
    {
        return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
    }

    // Only the last extension counts and its dot is part of the comparison: "take.1.WAV" gives
    // ".wav". When the result is false, `format` is left as the caller had it.
    bool formatForName (const juce::File& file, FileFormat& format) noexcept
    {
        const auto extension = file.getFileExtension().toLowerCase();

        if (extension == ".wav" || extension == ".wave" || extension == ".bwf")
            format = FileFormat::wav;
        else if (extension == ".aif" || extension == ".aiff")
            format = FileFormat::aiff;
        else if (extension == ".flac")
            format = FileFormat::flac;
        else
            return false;

        return true;
    }

    const char* formatName (FileFormat format) noexcept
    {
        switch (format)
        {
            case FileFormat::aiff: return "AIFF";
            case FileFormat::flac: return "FLAC";
            case FileFormat::wav:  break;
        }

        return "WAV";
    }

    // WAV leaves the switch and takes the general list of depths, so 32 bits is accepted for WAV
    // alone: canWrite (wav, 32) is true, canWrite (aiff, 32) is false.
    bool canWrite (FileFormat format, int bitsPerSample) noexcept
    {
        switch (format)
        {
            case FileFormat::aiff: return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24;
           #if JUCE_USE_FLAC
            case FileFormat::flac: return bitsPerSample == 16 || bitsPerSample == 24;
           #else
            case FileFormat::flac: return false;   // this build has no FLAC library
           #endif
            case FileFormat::wav:  break;
        }

        return isSupportedBitDepth (bitsPerSample);
    }

    // Shared by the Output and the stream under its writer, because the stream notes its last
    // failures while it is being destroyed and close() reads them after that.
    struct Output::Failures
    {
        juce::String first;

        void note (const juce::String& reason)
        {
            if (first.isEmpty())
                first = reason.isNotEmpty() ? reason : juce::String ("not every byte could be written");
        }
    };

    namespace
    {
        /** The file stream under a writer. It keeps its own buffer over an
            unbuffered framework file stream, so that every write the system
            takes only in part is seen (the framework's buffered stream drops
            such failures when it flushes before a seek or at its end), and
            notes each failure, the final flush to the disk's included, in
            `failures`, which outlives the writer. */
        class CheckedFileStream : public juce::OutputStream
        {
        public:
            // The 0 turns off the framework stream's own buffering, so the result of each write it
            // is given is known at once.
            CheckedFileStream (const juce::File& file, std::shared_ptr<Output::Failures> f)
                : stream (std::make_unique<juce::FileOutputStream> (file, 0)), failures (std::move (f))
            {
                buffer.malloc (bufferBytes);
            }

            ~CheckedFileStream() override
            {
                // Bytes may still be held here after the writer's last write; they must reach the
                // disk while `stream` and `failures` still exist.
                flush();
            }

            bool openedOk() const                    { return stream->openedOk(); }
            juce::String openingError() const        { return stream->getStatus().getErrorMessage(); }

            void flush() override
            {
                // A failed drain has already noted its reason through check().
                if (! drain())
                    return;

                stream->flush();   // to the disk

                if (stream->getStatus().failed())
                    failures->note (stream->getStatus().getErrorMessage());
            }

            bool setPosition (juce::int64 position) override
            {
                // The held bytes belong at the old position, so they are written before the seek;
                // otherwise a header rewrite would put sample data at the start of the file.
                return drain() && check (stream->setPosition (position));
            }

            // The position as the writer sees it: with 1000 bytes written and 44 still held, it is
            // 1044.
            juce::int64 getPosition() override  { return stream->getPosition() + (juce::int64) used; }

            bool write (const void* data, size_t numBytes) override
            {
                // Makes room first when the new bytes do not fit. With 262000 bytes held, a write
                // of 1000 would pass the 262144 of the buffer, so the 262000 go out and the 1000
                // are then held from the start.
                if (used + numBytes > bufferBytes && ! drain())
                    return false;

                // A block as large as the buffer goes straight through. The order of bytes is kept
                // because nothing is held at this point: with any byte held, the sum above would
                // have passed the limit and drained it.
                if (numBytes >= bufferBytes)
                    return check (stream->write (data, numBytes));

                memcpy (buffer + used, data, numBytes);
                used += numBytes;
                return true;
            }

        private:
            bool drain()
            {
                // The count is cleared before the write, so bytes that failed are not tried again
                // by a later seek, flush or the destructor.
                const auto count = used;
                used = 0;
                return count == 0 || check (stream->write (buffer, count));
            }

            // Passes a result of the stream on and notes the reason when it is a failure.
            bool check (bool done)
            {
                if (done)
                    return true;

                // A write the system took only in part leaves no reason in
                // the stream's status; the next one gives it (the file is
                // spoilt anyway).
                if (stream->getStatus().wasOk())
                    stream->writeByte (0);

                failures->note (stream->getStatus().getErrorMessage());
                return false;
            }

            // Large writes: few system calls for long files.
            static constexpr size_t bufferBytes = 1 << 18;

            std::unique_ptr<juce::FileOutputStream> stream;   // unbuffered
            std::shared_ptr<Output::Failures> failures;
            juce::HeapBlock<char> buffer;
            size_t used = 0;
        };
    }

    Output::Output (std::unique_ptr<juce::AudioFormatWriter> w, std::shared_ptr<Failures> f)
        : formatWriter (std::move (w)), failures (std::move (f)) {}

    Output::~Output()
    {
        close();
    }

    juce::Result Output::close()
    {
        // A second call finds no writer and returns the same result, so the destructor may follow
        // an explicit close(). writer() must not be used after this.
        formatWriter.reset();   // fixes the header, then flushes and closes the file

        return failures->first.isEmpty() ? juce::Result::ok() : juce::Result::fail (failures->first);
    }

    juce::String Output::firstFailure() const
    {
        return failures->first;
    }

    std::unique_ptr<Output> open (const juce::File& file, double sampleRate, int numChannels,
                                  int bitsPerSample, juce::String& error, FileFormat fileFormat,
                                  const juce::StringPairArray& metadata)
    {
        // Tested before the old file is deleted, so a request refused here leaves that file alone.
        // The negated comparison also refuses a rate that is not a number.
        if (! canWrite (fileFormat, bitsPerSample) || numChannels < 1 || ! (sampleRate > 0.0))
        {
            error = "no " + juce::String (formatName (fileFormat)) + " writer for " + juce::String (numChannels) + " channels of "
                  + juce::String (bitsPerSample) + " bits at " + juce::String (sampleRate) + " Hz";
            return nullptr;
        }

        // The framework's file stream opens an existing file at its end, so without this the new
        // audio would be appended to the old.
        if (file.exists() && ! file.deleteFile())
        {
            error = "cannot replace " + file.getFullPathName();
            return nullptr;
        }

        auto failures = std::make_shared<Output::Failures>();
        auto checked = std::make_unique<CheckedFileStream> (file, failures);

        if (! checked->openedOk())
        {
            error = "cannot create " + file.getFullPathName() + ": " + checked->openingError();
            return nullptr;
        }

        std::unique_ptr<juce::AudioFormat> format;

        switch (fileFormat)
        {
            case FileFormat::aiff: format = std::make_unique<juce::AiffAudioFormat>(); break;
           #if JUCE_USE_FLAC
            case FileFormat::flac: format = std::make_unique<juce::FlacAudioFormat>(); break;
           #else
            case FileFormat::flac:
                error = "cannot write " + file.getFullPathName() + ": this build writes no FLAC files (name it .wav)";
                return nullptr;
           #endif
            case FileFormat::wav:  format = std::make_unique<juce::WavAudioFormat>(); break;
        }

        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (checked.get(), sampleRate, (unsigned int) numChannels, bitsPerSample,
                                     fileFormat == FileFormat::wav ? metadata : juce::StringPairArray(), 0));

        if (writer == nullptr)
        {
            error = "no " + juce::String (formatName (fileFormat)) + " writer for " + file.getFullPathName();
            return nullptr;
        }

        // The writer takes the stream over only when it was made. Until then `checked` owns it, so
        // the early returns above close the file.
        checked.release();   // the writer owns it now
        return std::unique_ptr<Output> (new Output (std::move (writer), std::move (failures)));
    }

    std::unique_ptr<juce::AudioFormatWriter> create (const juce::File& file, double sampleRate,
                                                     int numChannels, int bitsPerSample,
                                                     juce::String& error)
    {
        auto output = open (file, sampleRate, numChannels, bitsPerSample, error);
        // The Output left behind has no writer to close. The stream keeps its own share of the
        // failure record, so it can go on noting for as long as the writer lives.
        return output == nullptr ? nullptr : std::move (output->formatWriter);
    }

    juce::Result write (const juce::File& file, const float* const* channels, int numChannels,
                        int numSamples, double sampleRate, int bitsPerSample)
    {
        if (! file.getParentDirectory().createDirectory())
            return juce::Result::fail ("cannot create " + file.getParentDirectory().getFullPathName());

        juce::String error;
        auto output = open (file, sampleRate, numChannels, bitsPerSample, error);

        if (output == nullptr)
            return juce::Result::fail (error);

        // A write that fails in the stream is in the failure record, so close() reports it
        // together with those of the header and the final flush.
        output->writer().writeFromFloatArrays (channels, numChannels, numSamples);
        const auto closed = output->close();

        if (closed.failed())
            return juce::Result::fail ("cannot write " + file.getFullPathName() + ": " + closed.getErrorMessage());

        return juce::Result::ok();
    }

    juce::Result write (const juce::File& file, const juce::AudioBuffer<float>& samples,
                        double sampleRate, int bitsPerSample)
    {
        return write (file, samples.getArrayOfReadPointers(), samples.getNumChannels(),
                      samples.getNumSamples(), sampleRate, bitsPerSample);
    }

    juce::Result writeMono (const juce::File& file, const std::vector<float>& samples,
                            double sampleRate, int bitsPerSample)
    {
        const float* channels[] = { samples.data() };
        return write (file, channels, 1, (int) samples.size(), sampleRate, bitsPerSample);
    }

    juce::Result writeChannels (const juce::File& file, const std::vector<std::vector<float>>& channels,
                                double sampleRate, int bitsPerSample)
    {
        std::vector<const float*> pointers;

        for (auto& channel : channels)
            pointers.push_back (channel.data());

        // The length comes from the first vector alone, so the others must hold at least as many
        // samples. With no vectors the channel count is 0, which open() refuses.
        return write (file, pointers.data(), (int) pointers.size(),
                      channels.empty() ? 0 : (int) channels.front().size(), sampleRate, bitsPerSample);
    }
}

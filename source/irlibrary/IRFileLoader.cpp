#include "irlibrary/IRFileLoader.h"

#include "common/XmlText.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/DiagnosticLog.h"

#include <soxr.h>

#include <cmath>
#include <numeric>
#include <iostream>
#include <limits>
#include <vector>

namespace IRFileLoader
{
    namespace
    {
        int chunkName (const char* name) noexcept
        {
            return (int) juce::ByteOrder::littleEndianInt (name);
        }

        /** The framework's WAV reader also hands Ogg-in-WAV files to its Ogg
            reader, and accepts sample widths that it then does not decode; an
            IR is integer PCM of 8 to 32 bits or 32-bit float. */
        bool hasSupportedFormat (const juce::AudioFormatReader& reader, const juce::String& wavFormatName)
        {
            if (reader.getFormatName() != wavFormatName)
                return false;

            if (reader.numChannels < 1 || reader.numChannels > (unsigned int) maxChannels)
                return false;

            if (reader.lengthInSamples < 0)
                return false;

            switch (reader.bitsPerSample)
            {
                case 8: case 16: case 24:  return ! reader.usesFloatingPointData;
                case 32:                   return true;
                default:                   return false;
            }
        }

        bool allSamplesFinite (const juce::AudioBuffer<float>& buffer)
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            {
                auto* samples = buffer.getReadPointer (channel);

                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (samples[i]))
                        return false;
            }

            return true;
        }

        /** Scales the IR so that the absolute values of channel 0 add up to 1
            (or by 1/100 when they add up to less than 0.01). False when the
            sum or the result would not be finite. */
        bool normalise (juce::AudioBuffer<float>& ir)
        {
            // Summed in single precision in sample order, so that the result
            // does not depend on vectorisation.
            float sum = 0.0f;
            auto* channel0 = ir.getReadPointer (0);

            for (int i = 0; i < ir.getNumSamples(); ++i)
                sum += std::abs (channel0[i]);

            if (! std::isfinite (sum))
                return false;

            const float divisor = sum < silentSumThreshold ? silentDivisor : sum;
            const float gain = 1.0f / divisor;

            ir.applyGain (gain);

            // A huge but finite sample on another channel can still overflow.
            return allSamplesFinite (ir);
        }
    }

    juce::AudioBuffer<float> makePlaceholder()
    {
        juce::AudioBuffer<float> placeholder;
        placeholder.setSize (1, 2);
        placeholder.clear();
        return placeholder;
    }

    bool isPlaceholder (const juce::AudioBuffer<float>& ir) noexcept
    {
        return ir.getNumChannels() == 1 && ir.getNumSamples() == 2
            && ir.getSample (0, 0) == 0.0f && ir.getSample (0, 1) == 0.0f;
    }

    RiffLayout scanRiffChunks (juce::InputStream& stream)
    {
        RiffLayout layout;
        const auto fail = [] { return RiffLayout { false, -1 }; };

        struct Rewind
        {
            juce::InputStream& s;
            ~Rewind() { s.setPosition (0); }
        } rewind { stream };

        const auto total = stream.getTotalLength();

        if (total < 0)
            return fail();

        // The walk visits the chunks in the order and at the positions at
        // which the framework's WAV parser visits them.
        stream.setPosition (0);
        const auto firstChunk = stream.readInt();
        const bool isRF64 = firstChunk == chunkName ("RF64");
        juce::uint64 end = 0;

        if (isRF64)
            stream.skipNextBytes (4);
        else if (firstChunk == chunkName ("RIFF"))
            end = (juce::uint64) (juce::uint32) stream.readInt() + (juce::uint64) stream.getPosition();
        else
            return layout;

        const auto startOfRiffChunk = stream.getPosition();

        if (stream.readInt() != chunkName ("WAVE"))
            return layout;

        juce::int64 rf64DataLength = 0;

        if (isRF64)
        {
            if (stream.readInt() != chunkName ("ds64"))
                return layout;

            const auto length = (juce::uint32) stream.readInt();

            if (length < 28)
                return layout;

            const auto chunkEnd = stream.getPosition() + length + (length & 1);
            end = (juce::uint64) stream.readInt64() + (juce::uint64) startOfRiffChunk;
            rf64DataLength = stream.readInt64();

            // The parser adds this to a stream position; a value beyond the
            // file would also overflow that sum.
            if (rf64DataLength < 0 || rf64DataLength > total)
                return fail();

            stream.setPosition (chunkEnd);
        }

        while ((juce::uint64) stream.getPosition() < end && stream.getPosition() < total)
        {
            const auto chunkType = stream.readInt();
            const auto length = (juce::uint32) stream.readInt();
            const auto bodyStart = stream.getPosition();
            auto chunkEnd = bodyStart + length + (length & 1);

            if (chunkType == chunkName ("data"))
            {
                // The parser uses the last data chunk it meets.
                layout.sampleDataStart = bodyStart;

                // Sample data may be cut short (the loader reads only the
                // frames that are there); its length is capped separately.
                if (isRF64 && rf64DataLength > 0)
                    chunkEnd = bodyStart + rf64DataLength + (rf64DataLength & 1);

                layout.sampleDataBytes = juce::jmin (isRF64 && rf64DataLength > 0 ? rf64DataLength : (juce::int64) length,
                                                     total - bodyStart);
            }
            else if (bodyStart + (juce::int64) length > total)
            {
                return fail();
            }
            else if (chunkType == chunkName ("LIST") && chunkEnd > total)
            {
                // The parser walks a list up to its padded end and never
                // gets past the end of the stream: a list that needs a pad
                // byte the file lacks would keep it there.
                return fail();
            }
            else if ((chunkType == chunkName ("axml") || chunkType == chunkName ("iXML")) && length > 0)
            {
                // The parser hands these chunks to the framework's XML
                // parser, which a damaged text can make read past its
                // buffers or loop for ever (found by fuzzing).
                juce::MemoryBlock text;

                if (stream.readIntoMemoryBlock (text, (ssize_t) length) != (size_t) length
                    || ! XmlText::isSafeToParse (static_cast<const char*> (text.getData()), (int) length))
                    return fail();
            }
            else if (chunkType == chunkName ("fmt "))
            {
                // With a sample width above 64 bits the parser divides the
                // byte rate by the sample rate, which traps for INT_MIN / -1.
                // A rate not above 0 is rejected by the parser anyway.
                // More channels than an IR may have are refused here too: the
                // parser gives each channel beyond the extensible format's
                // mask a channel type of its own, and past a few hundred
                // channels that is no valid type (found by fuzzing).
                // With WAVE_FORMAT_EXTENSIBLE the parser makes a BigInteger
                // of the channel mask, whose constructor takes the absolute
                // value of an int: a mask of 0x80000000 overflows (found by
                // the sanitized replay of the fuzz corpus).
                const auto formatTag = (juce::uint16) stream.readShort();
                layout.numChannels = (juce::uint16) stream.readShort();
                const auto sampleRate = stream.readInt();

                if (layout.numChannels > maxChannels || sampleRate <= 0)
                    return fail();

                layout.sampleRate = (double) sampleRate;
                layout.floatSamples = formatTag == 3;

                if (length >= 16)
                {
                    stream.skipNextBytes (6);   // byte rate, block align
                    layout.bitsPerSample = (juce::uint16) stream.readShort();
                }

                if (formatTag == 0xfffe && length >= 40)
                {
                    stream.skipNextBytes (4);   // extension size, valid bits

                    if (stream.readInt() == std::numeric_limits<int>::min())
                        return fail();

                    layout.floatSamples = (juce::uint16) stream.readShort() == 3;   // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
                }
            }

            stream.setPosition (chunkEnd);
        }

        return layout;
    }

    bool RateConversion::isNeeded() const noexcept
    {
        const auto inRange = [] (double rate)
        {
            return std::isfinite (rate) && rate >= lowestRate && rate <= highestRate;
        };

        return inRange (fromRate) && inRange (toRate) && fromRate != toRate;
    }

    /** Input samples of silence put ahead of an IR before it is converted:
        enough for all of the resampling filter's pre-ringing (at most 130
        samples of the lower of the two rates at very high quality, down to
        -140 dB), and a whole number of the input-rate periods in which both
        rates meet, so that the IR's time zero falls on an output sample. */
    static int silenceAheadOfConversion (const RateConversion& conversion)
    {
        constexpr int preRinging = 160;
        const auto ratio = conversion.toRate / conversion.fromRate;
        const auto needed = juce::jmax (preRinging, (int) std::ceil ((double) preRinging / ratio));

        // Rates that are whole numbers meet every from / gcd (from, to) input
        // samples; others, or periods too long to be worth it, leave time
        // zero within half an output sample.
        juce::int64 period = 1;

        if (conversion.fromRate == std::floor (conversion.fromRate) && conversion.toRate == std::floor (conversion.toRate))
        {
            const auto from = (juce::int64) conversion.fromRate;
            const auto meet = from / std::gcd (from, (juce::int64) conversion.toRate);

            if (meet <= 1024)
                period = meet;
        }

        return (int) (((juce::int64) needed + period - 1) / period * period);
    }

    /** How much of the input's band the folded pre-ringing matches when
        going up in rate: what the resampler passes (91 %) less a margin that
        keeps the matching well conditioned. */
    static constexpr double matchedPartOfTheInputBand = 0.85;

    /** The causal sequence q[0..n) whose spectrum comes nearest to that of
        `ahead` (the samples before time zero, ahead[k] at time -1 - k) over
        0 to `band` radians per sample, in the least-squares sense, with a
        small penalty on q's energy so that the band left free stays quiet.
        The normal equations are a Toeplitz matrix of band-limited sincs
        (positive definite with the penalty), solved by Cholesky. */
    static std::vector<double> causalMatchInBand (const std::vector<double>& ahead, size_t n, double band)
    {
        constexpr double penalty = 1.0e-6;
        const auto pi = juce::MathConstants<double>::pi;
        const auto inBand = [band, pi] (double d) { return d == 0.0 ? band / pi : std::sin (band * d) / (pi * d); };

        std::vector<double> a (n * n), q (n, 0.0);

        for (size_t i = 0; i < n; ++i)
        {
            for (size_t j = 0; j <= i; ++j)
                a[i * n + j] = inBand ((double) i - (double) j) + (i == j ? penalty : 0.0);

            for (size_t k = 0; k < ahead.size(); ++k)
                q[i] += inBand ((double) i + (double) k + 1.0) * ahead[k];
        }

        for (size_t j = 0; j < n; ++j)   // a = l * l^T, l kept in the lower triangle
        {
            for (size_t i = j; i < n; ++i)
            {
                auto v = a[i * n + j];

                for (size_t k = 0; k < j; ++k)
                    v -= a[i * n + k] * a[j * n + k];

                a[i * n + j] = i == j ? std::sqrt (v) : v / a[j * n + j];
            }
        }

        for (size_t i = 0; i < n; ++i)
        {
            for (size_t k = 0; k < i; ++k)
                q[i] -= a[i * n + k] * q[k];

            q[i] /= a[i * n + i];
        }

        for (size_t i = n; i-- > 0;)
        {
            for (size_t k = i + 1; k < n; ++k)
                q[i] -= a[k * n + i] * q[k];

            q[i] /= a[i * n + i];
        }

        return q;
    }

    bool convertRate (juce::AudioBuffer<float>& ir, const RateConversion& conversion, juce::int64 maxResultFrames)
    {
        if (! conversion.isNeeded() || ir.getNumSamples() == 0)
            return true;

        const auto ratio = conversion.toRate / conversion.fromRate;

        // The IR is converted with silence ahead of it, so that the
        // resampler's output holds what the band-limited IR has before its
        // first sample (the linear-phase filter's pre-ringing). Output sample
        // `zero` is the IR's time zero: the result starts there, or it would
        // play late against the input (by as much as the part kept ahead),
        // and what lies ahead is folded into the result's start. Cut off
        // instead, it would change the response by up to 9 dB at 40 Hz at
        // 8 kHz, and by 3 to 5 dB at 12 to 15 kHz going up in rate, where an
        // IR's first samples carry much of what it has up there.
        //
        // Going up, the input's band ends well below the new Nyquist
        // frequency, and the band above it is free: there the pre-ringing is
        // replaced by the short causal sequence whose spectrum matches its own
        // over the input's band (the first 85 % of it), so the response is
        // kept at every frequency that was there, in level and in phase (the
        // time zero stays exact). Going down, no band is free, and the
        // pre-ringing's sum goes into sample 0: the level at 0 Hz is kept,
        // with a flat error up to the new Nyquist frequency
        // (RateConversion.IRSumResponseMatchesTheFolderRate).
        const auto leadIn = silenceAheadOfConversion (conversion);
        const auto inLength = (size_t) leadIn + (size_t) ir.getNumSamples();
        const auto outCapacity = (size_t) std::ceil ((double) inLength * ratio) + 1;
        const auto zero = (size_t) std::llround ((double) leadIn * ratio);

        if ((juce::int64) (outCapacity - zero) > maxResultFrames)
            return false;

        std::vector<float> in (inLength, 0.0f), out (outCapacity, 0.0f);
        juce::AudioBuffer<float> converted;
        size_t length = 0;

        const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
        const auto runtime = soxr_runtime_spec (1);   // no worker threads: this may run on the audio thread

        for (int channel = 0; channel < ir.getNumChannels(); ++channel)
        {
            std::copy (ir.getReadPointer (channel), ir.getReadPointer (channel) + ir.getNumSamples(), in.begin() + leadIn);

            size_t produced = 0;
            const auto error = soxr_oneshot (conversion.fromRate, conversion.toRate, 1,
                                             in.data(), inLength, nullptr,
                                             out.data(), outCapacity, &produced,
                                             &io, &quality, &runtime);

            if (error != nullptr || produced > outCapacity || produced <= zero)
                return false;

            if (channel == 0)
            {
                length = produced - zero;
                converted.setSize (ir.getNumChannels(), (int) length);
                converted.clear();
            }

            converted.copyFrom (channel, 0, out.data() + zero, (int) juce::jmin (length, produced - zero));

            std::vector<double> ahead (zero);   // ahead[k] at time -1 - k

            for (size_t k = 0; k < zero; ++k)
                ahead[k] = (double) out[zero - 1 - k];

            if (ratio > 1.0)
            {
                // 16 input samples cover the pre-ringing's main lobes; the
                // rest of it is tails far below the IR's own start.
                const auto band = juce::MathConstants<double>::pi * matchedPartOfTheInputBand / ratio;
                const auto folded = causalMatchInBand (ahead, juce::jmin (length, (size_t) std::ceil (16.0 * ratio)), band);

                for (size_t n = 0; n < folded.size(); ++n)
                    converted.addSample (channel, (int) n, (float) folded[n]);
            }
            else
            {
                converted.addSample (channel, 0, (float) std::accumulate (ahead.begin(), ahead.end(), 0.0));
            }
        }

        ir = std::move (converted);
        return true;
    }

    bool readNormalisedIR (const juce::String& path, juce::AudioBuffer<float>& result, const RateConversion& conversion)
    {
        // A relative path would be resolved against the working directory,
        // which is never the library.
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            return false;

        const juce::File file (path);

        if (! file.existsAsFile())
            return false;

        // Only regular files report their size: a FIFO, a socket or a device
        // reports 0 (and a FIFO's open would wait for a writer, on whatever
        // thread loads), and so does an empty file. Neither is a WAV file, so
        // neither is opened.
        if (file.getSize() < minFileBytes)
            return false;

        auto stream = file.createInputStream();

        if (stream == nullptr)
            return false;

        const auto fileBytes = stream->getTotalLength();

        if (fileBytes > maxFileBytes)
            return false;

        const auto layout = scanRiffChunks (*stream);

        if (! layout.chunkSizesFit)
            return false;

        juce::WavAudioFormat wavFormat;
        std::unique_ptr<juce::AudioFormatReader> reader (wavFormat.createReaderFor (stream.release(), true));

        if (reader == nullptr || ! hasSupportedFormat (*reader, wavFormat.getFormatName()))
            return false;

        const auto numChannels = (int) reader->numChannels;

        // Only the whole frames that the file holds are read, whatever its
        // header claims.
        const auto bytesPerFrame = (juce::int64) numChannels * (juce::int64) reader->bitsPerSample / 8;
        const auto framesInFile = layout.sampleDataStart < 0 ? 0 : (fileBytes - layout.sampleDataStart) / bytesPerFrame;
        const auto numFrames = juce::jlimit ((juce::int64) 0, reader->lengthInSamples, framesInFile);

        if (numFrames > maxFrames)
            return false;

        juce::AudioBuffer<float> ir (numChannels, (int) numFrames);
        ir.clear();

        if (! reader->read (&ir, 0, (int) numFrames, 0, true, true))
            return false;

        if (! convertRate (ir, conversion))
            return false;

        if (! normalise (ir))
            return false;

        result = std::move (ir);
        return true;
    }

    juce::AudioBuffer<float> loadIRFile (const juce::String& path)
    {
        return loadIRFile (path, {});
    }

    juce::AudioBuffer<float> loadIRFile (const juce::String& path, const RateConversion& conversion)
    {
        juce::AudioBuffer<float> ir;

        if (readNormalisedIR (path, ir, conversion))
            return ir;

        writeNotLoadedLine (path);
        return makePlaceholder();
    }

    void writeNotLoadedLine (const juce::String& path)
    {
        DiagnosticLog::write (DiagnosticLog::Entry() << "\nIR could not be loaded: " << path << "\n");
    }
}

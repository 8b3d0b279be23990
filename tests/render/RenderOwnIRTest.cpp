// A microphone of the renderer plays an IR file of the user's (--ir1,
// --ir2): judged by a direct convolution of the input with the file's
// normalised channel 0 and by the file's own magnitude response; files that
// cannot be used are refused before anything is written; a state written by
// --save-state plays the same, in the renderer and in a processor, once the
// file is gone.

#include "RenderTestSupport.h"

#include "processor/ProcessorFixtures.h"
#include "support/Convolution.h"
#include "support/Dft.h"

#include <complex>

using namespace RenderTestSupport;
using ProcessorFixtures::normalised;   // the library's level rule, in double precision

namespace
{
    constexpr double makeUpGain = 6.0;   // the IR sum's gain at 0 dB output level

    /** A decaying noise burst, as a cabinet IR looks: `length` samples. */
    std::vector<float> decayingNoise (int length, unsigned seed, double decaySamples)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        std::vector<float> ir ((size_t) length);

        for (int i = 0; i < length; ++i)
            ir[(size_t) i] = (float) (0.8 * std::exp (-i / decaySamples)) * dist (rng);

        return ir;
    }

    /** A recorded cabinet's IR as far as its samples go: Gaussian noise
        through two one-pole low-passes (corner near 6 kHz at 44.1 kHz), so
        that it is band-limited as a recording is, decaying. The level rule
        (absolute values add up to 1) then gives the same level at any rate. */
    std::vector<float> recordedLikeIR (int length, unsigned seed, double decaySamples)
    {
        std::mt19937 rng (seed);
        std::normal_distribution<double> dist (0.0, 1.0);
        std::vector<float> ir ((size_t) length);
        double first = 0.0, second = 0.0;
        constexpr double pole = 0.42;

        for (int i = 0; i < length; ++i)
        {
            first = (1.0 - pole) * dist (rng) + pole * first;
            second = (1.0 - pole) * first + pole * second;
            ir[(size_t) i] = (float) (0.3 * std::exp (-i / decaySamples) * second);
        }

        return ir;
    }

    std::vector<double> delayed (std::vector<double> ir, int samples)
    {
        ir.insert (ir.begin(), (size_t) samples, 0.0);
        return ir;
    }

    std::vector<float> channel (const juce::AudioBuffer<float>& buffer, int c)
    {
        return { buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples() };
    }

    /** A stereo buffer: channel 0 the IR, channel 1 another one, so that a
        file read from the wrong channel shows. */
    juce::AudioBuffer<float> stereoIR (const std::vector<float>& left, unsigned otherSeed)
    {
        const auto right = decayingNoise ((int) left.size(), otherSeed, 200.0);
        juce::AudioBuffer<float> buffer (2, (int) left.size());

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            buffer.setSample (0, i, left[(size_t) i]);
            buffer.setSample (1, i, right[(size_t) i]);
        }

        return buffer;
    }

    /** A WAV file of 64-bit float samples (format 3, 64 bits), which the
        framework's writer does not write. */
    void writeDoubleWav (const juce::File& file, const juce::AudioBuffer<float>& samples, int rate)
    {
        juce::MemoryOutputStream out;
        const auto channels = samples.getNumChannels();
        const auto dataBytes = (juce::uint32) (samples.getNumSamples() * channels * 8);
        out.write ("RIFF", 4);
        out.writeInt ((int) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (3);
        out.writeShort ((short) channels);
        out.writeInt (rate);
        out.writeInt (rate * channels * 8);
        out.writeShort ((short) (channels * 8));
        out.writeShort (64);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);

        for (int i = 0; i < samples.getNumSamples(); ++i)
            for (int c = 0; c < channels; ++c)
                out.writeDouble ((double) samples.getSample (c, i));

        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    }

    /** An AIFF or FLAC file through the framework's own writer. */
    void writeWithFormat (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& samples,
                          double rate, int bits)
    {
        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), rate,
                                                                                 (unsigned) samples.getNumChannels(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
    }

    /** Power of the spectrum of `ir` (at `rate`) averaged over 16 points
        across each 1/6-octave band from 40 Hz to 16 kHz, in dB: a plain
        discrete-time Fourier transform at each point. */
    std::vector<double> bandLevels (const std::vector<double>& ir, double rate)
    {
        std::vector<double> levels;

        for (double low = 40.0; low * std::pow (2.0, 1.0 / 6.0) <= 16000.0 * 1.0001; low *= std::pow (2.0, 1.0 / 6.0))
        {
            double power = 0.0;
            constexpr int points = 16;

            for (int p = 0; p < points; ++p)
            {
                const auto f = low * std::pow (2.0, (p + 0.5) / (6.0 * points));
                const auto step = std::polar (1.0, -2.0 * TestSupport::pi * f / rate);
                std::complex<double> phase (1.0, 0.0), sum;

                for (auto s : ir)
                {
                    sum += s * phase;
                    phase *= step;
                }

                power += std::norm (sum) / points;
            }

            levels.push_back (10.0 * std::log10 (power));
        }

        return levels;
    }

    /** The processor as the application plays it, from a restored state. */
    juce::AudioBuffer<float> playState (const juce::MemoryBlock& state, const juce::AudioBuffer<float>& input,
                                        double rate, int length, juce::String& playingName, bool& sessionCopy)
    {
        TestSupport::StdoutCapture quiet;
        Speaker_QuillamoreCabsAudioProcessor processor;
        processor.setNonRealtime (true);   // as the renderer plays: heard from the first block
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.setPlayConfigDetails (1, 1, rate, 64);
        processor.prepareToPlay (rate, 64);
        playingName = processor.getPlayingFileName (1);
        sessionCopy = processor.getMicIRFiles().getStatus (1).sessionCopy;

        juce::AudioBuffer<float> output (1, length);
        juce::AudioBuffer<float> block (1, 64);
        juce::MidiBuffer midi;

        for (int start = 0; start < length; start += 64)
        {
            block.clear();

            for (int i = 0; i < 64 && start + i < input.getNumSamples(); ++i)
                block.setSample (0, i, input.getSample (0, start + i));

            processor.processBlock (block, midi);
            output.copyFrom (0, start, block, 0, 0, juce::jmin (64, length - start));
        }

        return output;
    }
}

TEST (RenderOwnIR, A48kHzFileEqualsTheDirectConvolutionWithItsNormalisedLeftChannel)
{
    constexpr double rate = 48000.0;
    TempFolder folder;
    const auto input = noise (1, 9600, 0.1f, 21);
    const auto x = channel (input, 0);
    const auto a = decayingNoise (3000, 22, 600.0), b = decayingNoise (2500, 23, 400.0);
    ASSERT_TRUE (WavFileWriter::write (folder["in.wav"], input, rate).wasOk());
    ASSERT_TRUE (WavFileWriter::write (folder["a.wav"], stereoIR (a, 24), rate).wasOk());
    ASSERT_TRUE (WavFileWriter::write (folder["b.wav"], stereoIR (b, 25), rate).wasOk());

    const auto conv = [&] (const std::vector<double>& h, double gain)
    {
        auto y = TestSupport::directConvolution (x, h);

        for (auto& s : y)
            s *= gain * makeUpGain;

        return y;
    };

    struct Case
    {
        const char* name;
        juce::StringArray options;
        std::vector<double> expected;
    };

    // The balance gains are those of the mix: |balance - 1| / 2 for mic 1,
    // |balance + 1| / 2 for mic 2.
    auto both = conv (delayed (normalised (a), 24), 0.5);
    const auto bPart = conv (delayed (normalised (b), 48), 0.5);
    both.resize (juce::jmax (both.size(), bPart.size()), 0.0);

    for (size_t i = 0; i < bPart.size(); ++i)
        both[i] += bPart[i];

    const Case cases[] = {
        { "mic1 alone, balance -0.2", { "--ir1", folder.path ("a.wav"), "--mic2-off", "--balance", "-0.2" },
          conv (normalised (a), 0.6) },
        { "mic2 soloed with its polarity inverted, balance 0.5",
          { "--ir2", folder.path ("b.wav"), "--solo2", "--balance", "0.5", "--mic2-polarity" },
          conv (normalised (b), -0.75) },
        { "two files, both delayed (0.5 ms, 1 ms), balance 0",
          { "--ir1", folder.path ("a.wav"), "--ir2", folder.path ("b.wav"), "--balance", "0", "--mic1-delay", "0.5",
            "--mic2-delay", "1" },
          both },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto arguments = juce::StringArray { "render", "--float", folder.path ("in.wav"), folder.path ("out.wav") };
        arguments.addArray (c.options);
        const auto run = runTool (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto rendered = readAudio (folder["out.wav"]);
        ASSERT_EQ (rendered.samples.getNumSamples(), (int) c.expected.size()) << "the tail is the file's";
        EXPECT_TRUE (TestSupport::signalsAgree (channel (rendered.samples, 0), c.expected, std::pow (10.0, -90.0 / 20.0)));
    }

    // The summary names the file, its rate and the channel played, on one line.
    const auto run = runTool ({ "render", "--ir1", folder.path ("a.wav"), folder.path ("in.wav"), folder.path ("out.wav") });
    EXPECT_TRUE (run.output.contains ("| mic1 a.wav (file, 48000 Hz, left of 2 channels), mic2 SM57 ")) << run.output;
    EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;

    // A file longer than an IR may last (10 s) is cut, and the summary says so.
    ASSERT_TRUE (WavFileWriter::writeMono (folder["long.wav"], decayingNoise (10500, 26, 3000.0), 1000.0).wasOk());
    const auto cut = runTool ({ "render", "--ir1", folder.path ("long.wav"), folder.path ("in.wav"), folder.path ("out.wav") });
    EXPECT_TRUE (cut.output.contains ("| mic1 long.wav (file, 1000 Hz, cut at 10.0 s), mic2 ")) << cut.output;
}

TEST (RenderOwnIR, A44100HzFileInA48kHzSessionKeepsItsMagnitudeResponseAndLevel)
{
    TempFolder folder;
    const auto ir = recordedLikeIR (4000, 31, 700.0);
    ASSERT_TRUE (WavFileWriter::writeMono (folder["cab.wav"], ir, 44100.0).wasOk());

    // The IR sum of microphone 1 alone (balance -1: gain 1) is its prepared IR
    // times the make-up gain.
    const auto run = runTool ({ "ir", "--rate", "48000", "--ir1", folder.path ("cab.wav"), "--mic2-off", "--balance", "-1",
                                folder.path ("sum.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("mic1 cab.wav (file, 44100 Hz)")) << run.output;

    const auto sum = readAudio (folder["sum.wav"]);
    ASSERT_EQ (sum.sampleRate, 48000.0);
    std::vector<double> played;

    for (int i = 0; i < sum.samples.getNumSamples(); ++i)
        played.push_back (sum.samples.getSample (0, i) / makeUpGain);

    const auto expected = bandLevels (normalised (ir), 44100.0);
    const auto actual = bandLevels (played, 48000.0);
    ASSERT_EQ (expected.size(), actual.size());
    ASSERT_GE (expected.size(), 50u);

    for (size_t band = 0; band < expected.size(); ++band)
        EXPECT_NEAR (actual[band], expected[band], 0.5) << "band " << band << " from " << 40.0 * std::pow (2.0, band / 6.0) << " Hz";
}

TEST (RenderOwnIR, FilesThatCannotBeUsedAreRefusedBeforeAnythingIsWrittenAndOtherFormatsPlayTheSame)
{
    constexpr double rate = 48000.0;
    TempFolder folder;
    ASSERT_TRUE (WavFileWriter::write (folder["in.wav"], noise (1, 4800, 0.1f, 41), rate).wasOk());

    // Samples that every format below holds exactly: 16-bit steps below 0.5
    // in magnitude, which the framework's writers round to themselves.
    auto ir = stereoIR (decayingNoise (1200, 42, 300.0), 43);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (c, i, std::round (ir.getSample (c, i) * 0.5f * 32768.0f) / 32768.0f);

    ASSERT_TRUE (WavFileWriter::write (folder["reference.wav"], ir, rate, 32).wasOk());
    writeDoubleWav (folder["double.wav"], ir, (int) rate);
    juce::AiffAudioFormat aiff;
   #if JUCE_USE_FLAC
    juce::FlacAudioFormat flac;
   #else
    juce::WavAudioFormat flac;   // a build that reads no FLAC (Windows) plays a WAV file under a .flac name the same
   #endif
    writeWithFormat (aiff, folder["cab.aiff"], ir, rate, 16);
    writeWithFormat (flac, folder["cab.flac"], ir, rate, 16);

    ASSERT_TRUE (folder["folder.wav"].createDirectory());
    ASSERT_TRUE (folder["text.wav"].replaceWithText ("RIFF, but only in words: this is no audio file at all\n"));
    ASSERT_TRUE (WavFileWriter::write (folder["empty.wav"], juce::AudioBuffer<float> (1, 0), rate, 16).wasOk());
    juce::AudioBuffer<float> zeros (2, 1000);
    zeros.clear();
    ASSERT_TRUE (WavFileWriter::write (folder["zeros.wav"], zeros, rate, 24).wasOk());
    juce::MemoryBlock whole;
    ASSERT_TRUE (folder["reference.wav"].loadFileAsData (whole));
    ASSERT_TRUE (folder["cut.wav"].replaceWithData (whole.getData(), 30));   // inside the format chunk

    ASSERT_EQ (runTool ({ "render", "--float", "--ir1", folder.path ("reference.wav"), folder.path ("in.wav"),
                          folder.path ("reference-out.wav") }).exitCode, 0);
    juce::MemoryBlock reference;
    ASSERT_TRUE (folder["reference-out.wav"].loadFileAsData (reference));
    ASSERT_TRUE (folder["reference-out.wav"].deleteFile());

    struct Case
    {
        const char* file;
        const char* reason;   // empty: the file plays as the 32-bit float WAV does
    };

    const Case cases[] = {
        { "missing.wav", "no such file" },
        { "folder.wav", "it is a folder" },
        { "text.wav", "not an audio file" },
        { "empty.wav", "no samples" },
        { "zeros.wav", "only silence" },
        { "cut.wav", "damaged" },
        { "double.wav", "" },
        { "cab.aiff", "" },
        { "cab.flac", "" },
    };

    const auto before = folder.names();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto path = folder.path (c.file);

        for (const auto* verb : { "render", "ir", "state" })
        {
            SCOPED_TRACE (verb);
            juce::StringArray arguments { verb, "--ir1", path };

            if (juce::String (verb) == "render")
                arguments.addArray ({ "--float", "--save-state", folder.path ("saved.state"), folder.path ("in.wav"),
                                      folder.path ("out.wav") });
            else
                arguments.add (folder.path (juce::String (verb) == "ir" ? "out.wav" : "saved.state"));

            const auto run = runTool (arguments, true);
            const auto refused = juce::String (c.reason).isNotEmpty();

            if (refused)
            {
                EXPECT_EQ (run.exitCode, 1) << run.output;
                EXPECT_TRUE (run.output.contains ("cannot read the IR file " + path + ": " )) << run.output;
                EXPECT_TRUE (run.output.contains (c.reason)) << run.output;
                EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << "one line: " << run.output;
                EXPECT_EQ (folder.names(), before) << "nothing written";
                continue;
            }

            EXPECT_EQ (run.exitCode, 0) << run.output;

            if (juce::String (verb) == "render")
            {
                juce::MemoryBlock rendered;
                ASSERT_TRUE (folder["out.wav"].loadFileAsData (rendered));
                EXPECT_TRUE (rendered == reference) << "plays as the same samples in a 32-bit float WAV";
            }

            folder["out.wav"].deleteFile();
            folder["saved.state"].deleteFile();
        }
    }
}

TEST (RenderOwnIR, ASavedStatePlaysTheFileBitForBitOnceTheFileIsGoneInTheRendererAndInAProcessor)
{
    constexpr double rate = 48000.0;
    TempFolder folder;
    const auto input = noise (1, 9600, 0.1f, 51);
    const auto ir = decayingNoise (3000, 52, 500.0);
    ASSERT_TRUE (WavFileWriter::write (folder["in.wav"], input, rate).wasOk());
    ASSERT_TRUE (WavFileWriter::write (folder["my-cab.wav"], stereoIR (ir, 53), rate).wasOk());

    // Mic 1 the file, mic 2 the library's MD421: the state keeps both.
    const juce::StringArray sound { "--ir1", folder.path ("my-cab.wav"), "--mic2", "MD421", "--balance", "-0.4" };
    auto withFile = juce::StringArray { "render", "--float", "--save-state", folder.path ("sound.state"),
                                        folder.path ("in.wav"), folder.path ("with-file.wav") };
    withFile.addArray (sound);
    const auto first = runTool (withFile);
    ASSERT_EQ (first.exitCode, 0) << first.output;
    EXPECT_TRUE (first.output.contains ("state -> " + folder.path ("sound.state") + " | ")) << first.output;

    // The state alone, from the state verb, is the same document.
    auto alone = juce::StringArray { "state", folder.path ("alone.state") };
    alone.addArray (sound);
    ASSERT_EQ (runTool (alone).exitCode, 0);
    juce::MemoryBlock saved, savedAlone;
    ASSERT_TRUE (folder["sound.state"].loadFileAsData (saved));
    ASSERT_TRUE (folder["alone.state"].loadFileAsData (savedAlone));
    EXPECT_TRUE (saved == savedAlone);

    ASSERT_TRUE (folder["my-cab.wav"].deleteFile());

    const auto again = runTool ({ "render", "--float", "--state", folder.path ("sound.state"), folder.path ("in.wav"),
                                  folder.path ("from-state.wav") });
    ASSERT_EQ (again.exitCode, 0) << again.output;
    EXPECT_TRUE (again.output.contains ("mic1 my-cab.wav (file gone, the session's copy plays, 48000 Hz, left of 2 channels)"))
        << again.output;
    juce::MemoryBlock a, b;
    ASSERT_TRUE (folder["with-file.wav"].loadFileAsData (a));
    ASSERT_TRUE (folder["from-state.wav"].loadFileAsData (b));
    EXPECT_TRUE (a == b) << "bit for bit";

    // --library1 after the state: mic 1 back on the library's SM7.
    const auto library = runTool ({ "render", "--float", "--state", folder.path ("sound.state"), "--library1",
                                    folder.path ("in.wav"), folder.path ("library.wav") });
    ASSERT_EQ (library.exitCode, 0) << library.output;
    EXPECT_TRUE (library.output.contains ("| mic1 SM7 V30 position 2 tube, mic2 MD421 ")) << library.output;

    // The same state in a processor, mic 2 switched off: the direct
    // convolution with the file's normalised channel 0 at balance -0.4.
    const auto stateOf = [&] (bool mic2)
    {
        auto arguments = juce::StringArray { "state", "--state", folder.path ("sound.state"), folder.path ("mono.state") };

        if (! mic2)
            arguments.add ("--mic2-off");

        EXPECT_EQ (runTool (arguments).exitCode, 0);
        juce::MemoryBlock state;
        EXPECT_TRUE (folder["mono.state"].loadFileAsData (state));
        return state;
    };

    juce::String playing;
    bool sessionCopy = false;
    const auto x = channel (input, 0);
    auto expected = TestSupport::directConvolution (x, normalised (ir));

    for (auto& s : expected)
        s *= 0.7 * makeUpGain;

    const auto output = playState (stateOf (false), input, rate, (int) expected.size(), playing, sessionCopy);
    EXPECT_EQ (playing, "my-cab.wav");
    EXPECT_TRUE (sessionCopy);
    EXPECT_TRUE (TestSupport::signalsAgree (channel (output, 0), expected, std::pow (10.0, -90.0 / 20.0)));
}

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "processor/ProcessorFixtures.h"
#include "processor/StateDocument.h"
#include "support/Convolution.h"
#include "support/TempFolder.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

using namespace ProcessorFixtures;
using namespace ParameterTable;

namespace
{
    constexpr int blockSize = 64;

    /** Plays `input` (both channels alike) in blocks of blockSize and returns
        channel 0 of the output. */
    std::vector<float> playMono (Speaker_QuillamoreCabsAudioProcessor& processor, const std::vector<float>& input)
    {
        std::vector<float> output;
        juce::AudioBuffer<float> block (2, blockSize);

        for (size_t at = 0; at < input.size(); at += blockSize)
        {
            const auto n = (int) std::min ((size_t) blockSize, input.size() - at);
            block.setSize (2, n, false, false, true);

            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, input.data() + at, n);

            process (processor, block);
            output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
        }

        return output;
    }

    std::vector<float> noise (size_t length, unsigned seed, float amplitude = 0.05f)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> dist (-amplitude, amplitude);
        std::vector<float> x (length);
        for (auto& s : x)
            s = dist (rng);
        return x;
    }

    /** A processor on a temporary library at 48 kHz, microphone 2 off, the
        start's requests served. */
    struct Rig
    {
        Rig()
        {
            library.writeDefaultIRs (decayingNoise (600, 1), decayingNoise (700, 2));
            prepare (processor, library, 48000.0, blockSize);
            processor.setParameter (mic2_is_activated, 0.0f);
            processor.setParameter (create_new_IRsum, 1.0f);
            playMono (processor, std::vector<float> (blockSize, 0.0f));
        }

        /** Writes `ir` as a WAV file and makes it microphone 1's, read and
            prepared. */
        void loadOwnFile (const char* name, const std::vector<float>& ir, double rate)
        {
            ASSERT_TRUE (WavFileWriter::writeMono (files[name], ir, rate).wasOk());
            ASSERT_EQ (processor.loadMicIRFileNow (1, files[name]), juce::String());
            ASSERT_TRUE (processor.getMicIRFiles().waitUntilIdle (5000));
        }

        TemporaryLibrary library;
        Speaker_QuillamoreCabsAudioProcessor processor;
        TestSupport::TempFolder files;
    };

    juce::MemoryBlock stateOf (Speaker_QuillamoreCabsAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }
}

// The output with an own file equals the direct convolution of the input
// with the file normalised by the library's rule, times the balance gain
// (0.75 at -0.5) and the make-up gain of 6.
TEST (OwnIRFiles, AFilePlaysAsTheDirectConvolutionWithItsNormalisedSamples)
{
    Rig rig;
    const auto ir = decayingNoise (2000, 7);
    rig.loadOwnFile ("cab.wav", ir, 48000.0);
    ASSERT_FALSE (::testing::Test::HasFatalFailure());
    EXPECT_EQ (rig.processor.getParameter (mic1_uses_ir_file), 1.0f);

    // Let the switch and its crossfade pass, then compare a fresh stretch
    // after a silence as long as the IR.
    playMono (rig.processor, std::vector<float> (9600, 0.0f));
    const auto input = noise (6000, 3);
    auto signal = input;
    signal.insert (signal.begin(), 4096, 0.0f);   // flushes what is still ringing
    const auto output = playMono (rig.processor, signal);

    auto h = normalised (ir);
    for (auto& s : h)
        s *= 6.0 * 0.75;

    const std::vector<float> heard (output.begin() + 4096, output.end());
    EXPECT_TRUE (TestSupport::signalsAgree (heard, TestSupport::directConvolution (input, h), 3.0e-5));   // -90 dB
    EXPECT_EQ (rig.processor.getPlayingFileName (1), "cab.wav");

    // One click back to the library: the library's file plays again.
    rig.processor.setParameterNotifyingHost (mic1_uses_ir_file, 0.0f);
    rig.processor.setParameterNotifyingHost (mic1_load_new_IR, 1.0f);
    playMono (rig.processor, std::vector<float> (9600, 0.0f));
    const auto back = playMono (rig.processor, signal);
    auto library = normalised (decayingNoise (600, 1));
    for (auto& s : library)
        s *= 6.0 * 0.75;
    EXPECT_TRUE (TestSupport::signalsAgree (std::vector<float> (back.begin() + 4096, back.end()),
                                            TestSupport::directConvolution (input, library), 3.0e-5));
}

// Reading a file never holds up a block: with a reader that blocks, the old
// sound goes on sample for sample; once it returns, the new one fades in.
TEST (OwnIRFiles, AReaderThatBlocksDelaysNoBlockAndTheSwitchIsCrossfaded)
{
    Rig rig, twin;   // twin: the same processor with no file
    juce::WaitableEvent release, entered;
    const auto ir = decayingNoise (1500, 9);
    ASSERT_TRUE (WavFileWriter::writeMono (rig.files["slow.wav"], ir, 48000.0).wasOk());

    rig.processor.getMicIRFiles().setReaderForTesting ([&] (const juce::File& file)
    {
        entered.signal();
        release.wait (20000);
        return OwnIRFile::read (file);
    });

    rig.processor.loadMicIRFile (1, rig.files["slow.wav"]);
    ASSERT_TRUE (entered.wait (5000));
    EXPECT_TRUE (rig.processor.getLibraryProblems().joinIntoString ("|").contains ("reading slow.wav"));

    const auto input = noise (48000, 5);
    const auto during = playMono (rig.processor, input);
    const auto reference = playMono (twin.processor, input);
    EXPECT_EQ (during, reference);   // bit for bit: nothing waited, nothing changed

    release.signal();
    ASSERT_TRUE (rig.processor.getMicIRFiles().waitUntilIdle (5000));

    // The next block takes the file and starts a crossfade of 20 ms.
    const auto tone = [] (size_t n)
    {
        std::vector<float> x (n);
        for (size_t i = 0; i < n; ++i)
            x[i] = 0.1f * (float) std::sin (2.0 * 3.14159265358979 * 220.0 * (double) i / 48000.0);
        return x;
    };

    juce::AudioBuffer<float> block (2, blockSize);
    block.clear();
    process (rig.processor, block);
    EXPECT_TRUE (rig.processor.getEngine().isFading());

    const auto after = playMono (rig.processor, tone (4800));
    for (size_t i = 1; i < after.size(); ++i)
        ASSERT_LT (std::abs (after[i] - after[i - 1]), 0.05f) << "a step at sample " << i;
}

// A file that cannot be used leaves the sound as it was and says why.
TEST (OwnIRFiles, AnUnusableFileLeavesThePreviousSoundAndNamesTheReason)
{
    Rig rig, twin;   // twin: the same processor, asked for nothing
    rig.files["notes.wav"].replaceWithText ("not an IR");
    const auto input = noise (4800, 8);

    for (auto name : { "notes.wav", "missing.wav" })
    {
        SCOPED_TRACE (name);
        EXPECT_NE (rig.processor.loadMicIRFileNow (1, rig.files[name]), juce::String());
        EXPECT_EQ (rig.processor.getParameter (mic1_uses_ir_file), 0.0f);

        const auto lines = rig.processor.getLibraryProblems().joinIntoString ("|");
        EXPECT_TRUE (lines.contains ("Mic 1: " + juce::String (name) + " could not be used")) << lines;
    }

    EXPECT_EQ (playMono (rig.processor, input), playMono (twin.processor, input));
}

// A session travels: the state carries the file's samples, so a state
// restored where the file is gone plays the same, and says the session's
// copy plays.
TEST (OwnIRFiles, AStateRestoresTheSameSoundWithTheFileGone)
{
    Rig rig;
    const auto ir = decayingNoise (3000, 11);
    rig.loadOwnFile ("mine.wav", ir, 44100.0);
    ASSERT_FALSE (::testing::Test::HasFatalFailure());
    playMono (rig.processor, std::vector<float> (4800, 0.0f));

    const auto state = stateOf (rig.processor);
    rig.files["mine.wav"].deleteFile();

    Rig restored;
    restored.processor.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (restored.processor.getMicIRFiles().waitUntilIdle (5000));
    playMono (restored.processor, std::vector<float> (9600, 0.0f));
    playMono (rig.processor, std::vector<float> (9600 - 4800, 0.0f));

    const auto input = noise (9600, 12);
    EXPECT_EQ (playMono (restored.processor, input), playMono (rig.processor, input));
    EXPECT_EQ (restored.processor.getPlayingFileName (1), "mine.wav");
    EXPECT_TRUE (restored.processor.getLibraryProblems().joinIntoString ("|").contains ("the copy saved with the session plays"));

    // A document of a build before own files restores the library.
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    xml->deleteAllChildElementsWithTagName (StateDocument::irFileTag (1));
    xml->deleteAllChildElementsWithTagName ("mic1_uses_ir_file");
    juce::MemoryBlock old;
    juce::AudioProcessor::copyXmlToBinary (*xml, old);
    restored.processor.setStateInformation (old.getData(), (int) old.getSize());
    EXPECT_EQ (restored.processor.getMicIRFiles().getSource (1), nullptr);
    EXPECT_EQ (restored.processor.getParameter (mic1_uses_ir_file), 0.0f);
}

// Embedded samples from outside are checked before anything is applied: a
// damaged one refuses the whole state, nothing half-applied.
TEST (OwnIRFiles, HostileEmbeddedSamplesRefuseTheWholeState)
{
    const auto base64Of = [] (std::initializer_list<float> samples)
    {
        juce::MemoryOutputStream out;
        for (auto s : samples)
            out.writeFloat (s);
        return juce::Base64::toBase64 (out.getData(), out.getDataSize());
    };

    const auto good = base64Of ({ 0.5f, -0.25f, 0.125f });
    const juce::String nanText = base64Of ({ 0.5f, std::nanf (""), 0.125f });

    struct Case { const char* name; juce::String attributes, text; };
    const Case cases[] {
        { "fewer samples than counted",  "rate=\"48000\" samples=\"4\"", good },
        { "more samples than counted",   "rate=\"48000\" samples=\"2\"", good },
        { "a sample that is not finite", "rate=\"48000\" samples=\"3\"", nanText },
        { "all zeros",                   "rate=\"48000\" samples=\"3\"", base64Of ({ 0.0f, 0.0f, 0.0f }) },
        { "a huge count",                "rate=\"48000\" samples=\"99999999999999999999\"", good },
        { "a negative count",            "rate=\"48000\" samples=\"-3\"", good },
        { "no rate",                     "samples=\"3\"", good },
        { "a rate of 0",                 "rate=\"0\" samples=\"3\"", good },
        { "a rate beyond any file",      "rate=\"1e300\" samples=\"3\"", good },
        { "text that is not base 64",    "rate=\"48000\" samples=\"3\"", "!!!!!!!!!!!!!!!!" },
        { "no text",                     "rate=\"48000\" samples=\"3\"", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = "<Root><balance>0.9</balance><mic1_uses_ir_file>1</mic1_uses_ir_file>"
                          "<mic1_ir_file path=\"/x/cab.wav\" " + c.attributes + ">" + c.text + "</mic1_ir_file></Root>";
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);

        Speaker_QuillamoreCabsAudioProcessor processor;
        processor.parametersChanged = false;
        processor.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_FALSE (processor.parametersChanged.load());
        EXPECT_EQ (processor.getParameter (balance), -0.5f);
        EXPECT_EQ (processor.getMicIRFiles().getSource (1), nullptr);
    }

    // The same document with good samples is taken whole.
    const auto text = "<Root><balance>0.9</balance><mic1_uses_ir_file>1</mic1_uses_ir_file>"
                      "<mic1_ir_file path=\"/x/cab.wav\" rate=\"48000\" samples=\"3\">" + good + "</mic1_ir_file></Root>";
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (text), block);
    Speaker_QuillamoreCabsAudioProcessor processor;
    processor.setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_NE (processor.getMicIRFiles().getSource (1), nullptr);
    EXPECT_EQ (processor.getMicIRFiles().getSource (1)->samples.getSample (0, 1), -0.25f);
    EXPECT_FLOAT_EQ (processor.getParameter (balance), 0.9f);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

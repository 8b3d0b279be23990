// The renderer plays the processor as the application does: its output
// equals the processor's, block by block; a state saved by the application
// sounds as the same choices given as options; an input rate without a
// folder of its own takes the folder the processor takes; the clip guard's
// silenced blocks are reported with a level that is right.

#include "RenderTestSupport.h"

#include "processor/FactorySounds.h"
#include "processor/StateDocument.h"
#include "standalone/StandaloneSettings.h"

using namespace RenderTestSupport;
using P = ParameterTable::Index;

namespace
{
    void expectSameSamples (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected, float tolerance = 0.0f)
    {
        ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());
        ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());

        for (int c = 0; c < actual.getNumChannels(); ++c)
        {
            int mismatches = 0;

            for (int i = 0; i < actual.getNumSamples() && mismatches < 5; ++i)
            {
                const auto a = actual.getSample (c, i), e = expected.getSample (c, i);

                if (! (std::abs (a - e) <= tolerance))
                {
                    ADD_FAILURE() << "channel " << c << " sample " << i << ": " << a << " instead of " << e;
                    ++mismatches;
                }
            }
        }
    }

    struct PlayCase
    {
        const char* name;
        int numChannels;
        double rate;
        int blockSize;
        juce::StringArray options;
        Choices choices;      // the same sound, as the editor writes it
        bool tail;
    };

    /** Without --block and outside eco mode the renderer plays large blocks
        and guards blocks of 64 itself: the same output as blocks of 64 up
        to the rounding of another partitioning (-114 dBFS). */
    constexpr float largeBlockRounding = 2.0e-6f;

    /** The bytes of the folder's in.wav rendered to `name` as 32-bit float
        with the options. */
    juce::MemoryBlock renderedBytes (const TempFolder& folder, const juce::String& name, const juce::StringArray& options)
    {
        auto arguments = juce::StringArray { "render", "--float", folder.path ("in.wav"), folder.path (name) };
        arguments.addArray (options);
        const auto run = runTool (arguments);
        EXPECT_EQ (run.exitCode, 0) << run.output;

        juce::MemoryBlock bytes;
        folder[name].loadFileAsData (bytes);
        EXPECT_GT (bytes.getSize(), 1000u);
        return bytes;
    }

    int irSumLengthFor (const PlayCase& play)
    {
        return irSumLength (play.numChannels, play.rate, play.blockSize, play.choices);
    }
}

TEST (RenderVersusProcessor, NoiseComesOutAsTheProcessorPlaysItBlockByBlock)
{
    const PlayCase cases[] = {
        { "stereo, defaults, block 64", 2, 48000.0, 64, {}, {}, true },
        { "mono, eco mode, block 100, balance 0.2", 1, 48000.0, 100,
          { "--eco", "--balance", "0.2", "--block", "100" },
          { { P::eco_mode, 1.0f }, { P::balance, 0.2f } }, true },
        { "stereo, eco mode at the default block", 2, 44100.0, 64, { "--eco" }, { { P::eco_mode, 1.0f } }, true },
        { "stereo, block 4096 without the tail, MD21 on the G12T75 soloed", 2, 96000.0, 4096,
          { "--block", "4096", "--no-tail", "--mic1", "MD21", "--speaker1", "G12T75", "--solo1" },
          { { P::mic1_SM7_is_selected, 0.0f }, { P::mic1_MD21_is_selected, 1.0f },
            { P::spkr1_MD21_V30_is_selected, 0.0f }, { P::spkr1_MD21_G12T75_is_selected, 1.0f },
            { P::solo1_is_selected, 1.0f } }, false },
        { "stereo, every tone control, block 256", 2, 44100.0, 256,
          { "--block", "256", "--output-level", "-4.5", "--low-cut", "90", "--high-cut", "7000", "--mic2-polarity", "--mic2-delay", "0.33" },
          { { P::output_level, -4.5f }, { P::low_cut, 90.0f }, { P::high_cut, 7000.0f },
            { P::mic2_polarity_inverted, 1.0f }, { P::mic2_delay_ms, 0.33f } }, true },
    };

    TempFolder folder;

    for (const auto& play : cases)
    {
        SCOPED_TRACE (play.name);
        const auto input = noise (play.numChannels, (int) (play.rate * 1.3) + 17, 0.1f, 7);
        ASSERT_TRUE (WavFileWriter::write (folder["noise.wav"], input, play.rate).wasOk());

        auto arguments = juce::StringArray { "render", "--float", folder.path ("noise.wav"), folder.path ("out.wav") };
        arguments.addArray (play.options);
        const auto run = runTool (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto expectedLength = input.getNumSamples() + (play.tail ? irSumLengthFor (play) - 1 : 0);
        const auto rendered = readAudio (folder["out.wav"]);
        EXPECT_TRUE (rendered.isFloat);
        EXPECT_EQ (rendered.sampleRate, play.rate);
        const auto blockGiven = play.options.contains ("--block");
        const auto eco = play.options.contains ("--eco");
        expectSameSamples (rendered.samples, playThroughProcessor (input, play.rate, play.blockSize, play.choices, expectedLength),
                           blockGiven || eco ? 0.0f : largeBlockRounding);

        // One line on standard output: the summary; no progress bar, as
        // standard error is not a terminal here.
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;
        EXPECT_TRUE (run.output.contains ("0 silenced blocks")) << run.output;
    }
}

TEST (RenderVersusProcessor, DefaultOutputIsTwentyFourBitAndKeepsTheInputsFormatsApart)
{
    TempFolder folder;
    const auto input = noise (2, 30000, 0.1f, 3);
    ASSERT_TRUE (WavFileWriter::write (folder["in.wav"], input, 44100.0, 24).wasOk());
    const auto asRead = readAudio (folder["in.wav"]).samples;

    const auto run = runTool ({ "render", "--no-tail", folder.path ("in.wav"), folder.path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto rendered = readAudio (folder["out.wav"]);
    EXPECT_FALSE (rendered.isFloat);
    EXPECT_EQ (rendered.bitsPerSample, 24);
    expectSameSamples (rendered.samples, playThroughProcessor (asRead, 44100.0, 64, {}, asRead.getNumSamples()),
                       1.0f / 8388608.0f + largeBlockRounding);
}

TEST (RenderVersusProcessor, AStateSavedByTheApplicationSoundsAsTheSameChoicesGivenAsOptions)
{
    TempFolder folder;
    ASSERT_TRUE (WavFileWriter::write (folder["in.wav"], noise (2, 20000, 0.1f, 11), 48000.0).wasOk());

    // The application's "Save current state": the processor's state block,
    // written by its state-file writer, after the user chose in the editor.
    {
        Speaker_QuillamoreCabsAudioProcessor processor;
        const Choices edited = {
            { P::mic1_SM7_is_selected, 0.0f }, { P::mic1_SM57_is_selected, 1.0f },
            { P::spkr1_SM57_V30_position, 5.0f },
            { P::poweramp1_tube_is_selected, 0.0f }, { P::poweramp1_transistor_is_selected, 1.0f },
            { P::mic2_SM57_is_selected, 0.0f }, { P::mic2_i5_is_selected, 1.0f },
            { P::spkr2_i5_V30_is_selected, 0.0f }, { P::spkr2_i5_G12T75_is_selected, 1.0f },
            { P::spkr2_i5_G12T75_position, 1.0f },
            { P::balance, 0.4f }, { P::solo2_is_selected, 1.0f },
        };

        for (auto& [index, value] : edited)
            processor.setParameter (index, value);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        ASSERT_TRUE (StandaloneSettings::writeStateFile (folder["saved.state"], state));
    }

    const juce::StringArray sameAsOptions { "--mic1", "SM57", "--speaker1", "V30", "--position1", "5", "--amp1", "transistor",
                                            "--mic2", "i5", "--speaker2", "G12T75", "--position2", "1",
                                            "--balance", "0.4", "--solo2" };

    auto render = [&] (const juce::String& name, juce::StringArray options) { return renderedBytes (folder, name, options); };

    const auto fromState = render ("state.wav", { "--state", folder.path ("saved.state") });
    const auto fromOptions = render ("options.wav", sameAsOptions);
    EXPECT_TRUE (fromState == fromOptions);

    // The same options with their values joined by '='.
    juce::StringArray joined;

    for (int i = 0; i < sameAsOptions.size(); ++i)
    {
        if (sameAsOptions[i] == "--solo2")
        {
            joined.add (sameAsOptions[i]);
            continue;
        }

        joined.add (sameAsOptions[i] + "=" + sameAsOptions[i + 1]);
        ++i;
    }

    EXPECT_TRUE (render ("joined.wav", joined) == fromOptions);

    // Options after the state override it; options before it are overridden.
    // MD421 on the speaker and position the state holds for it (the V30 at
    // 0, the defaults), the state's power amp.
    const juce::StringArray overridden { "--mic1", "MD421", "--speaker1", "V30", "--position1", "0", "--amp1", "transistor",
                                         "--mic2", "i5", "--speaker2", "G12T75", "--position2", "1", "--balance", "0.4" };
    EXPECT_TRUE (render ("after.wav", { "--state", folder.path ("saved.state"), "--mic1", "MD421", "--no-solo" })
                 == render ("overridden.wav", overridden));
    EXPECT_TRUE (render ("before.wav", { "--mic1", "MD421", "--balance", "-1", "--state", folder.path ("saved.state") })
                 == fromState);

    // And the state is not the defaults: the choices reached the sound.
    EXPECT_FALSE (render ("defaults.wav", {}) == fromState);
}

TEST (RenderVersusProcessor, EachFactorySoundByNameSoundsAsTheStateTheEditorsSoundMenuMakes)
{
    TempFolder folder;
    ASSERT_TRUE (WavFileWriter::write (folder["in.wav"], noise (2, 20000, 0.1f, 12), 48000.0).wasOk());
    const auto list = runTool ({ "list" });
    ASSERT_EQ (list.exitCode, 0);
    ASSERT_GE (FactorySounds::count(), 1);

    auto render = [&] (const juce::String& name, const juce::StringArray& options) { return renderedBytes (folder, name, options); };

    juce::Array<juce::MemoryBlock> rendered;

    for (int i = 0; i < FactorySounds::count(); ++i)
    {
        const juce::String name (FactorySounds::name (i));
        SCOPED_TRACE (name);
        // Windows ends the lines it writes with "\r\n".
        EXPECT_TRUE (list.output.replace ("\r\n", "\n").contains ("\n  " + name + "\n")) << list.output;

        // What the editor's sound menu does, saved as the application saves it.
        const auto stateFile = folder["sound" + juce::String (i) + ".state"];
        {
            TestSupport::StdoutCapture quiet;
            Speaker_QuillamoreCabsAudioProcessor processor;
            processor.loadSound (FactorySounds::make (i));
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            ASSERT_TRUE (StandaloneSettings::writeStateFile (stateFile, state));
        }

        const auto byName = render ("name.wav", { "--sound", name.toUpperCase() });
        EXPECT_TRUE (byName == render ("state.wav", { "--state", stateFile.getFullPathName() }));

        // Options after the sound change it, as after a state.
        EXPECT_TRUE (render ("after.wav", { "--sound", name, "--mic1-off" })
                     == render ("stateAfter.wav", { "--state", stateFile.getFullPathName(), "--mic1-off" }));

        for (const auto& other : rendered)
            EXPECT_FALSE (other == byName) << "two sounds render alike";

        rendered.add (byName);
    }
}

TEST (RenderVersusProcessor, ARateWithoutAFolderOfItsOwnTakesTheProcessorsFolderAndSaysWhich)
{
    constexpr double rate = 22050.0;
    TempFolder folder;
    const auto input = noise (1, 15000, 0.1f, 5);
    ASSERT_TRUE (WavFileWriter::write (folder["in.wav"], input, rate).wasOk());

    const auto run = runTool ({ "render", "--float", "--no-tail", folder.path ("in.wav"), folder.path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    juce::String processorFolder;
    const auto expected = playThroughProcessor (input, rate, 64, {}, input.getNumSamples(), &processorFolder);
    const auto rendered = readAudio (folder["out.wav"]);
    EXPECT_EQ (rendered.sampleRate, rate);
    expectSameSamples (rendered.samples, expected, largeBlockRounding);

    const auto folderName = processorFolder.trimCharactersAtEnd ("/\\").fromLastOccurrenceOf ("/", false, false);
    ASSERT_TRUE (folderName.isNotEmpty());
    EXPECT_TRUE (run.output.contains ("IR folder " + folderName + " (no folder for 22050 Hz)")) << run.output;
    EXPECT_TRUE (run.output.contains ("IR folder 44100 (no folder for 22050 Hz)")) << run.output;
}

TEST (RenderVersusProcessor, SilencedBlocksAreCountedTimedAndTheLevelToComeDownIsEnough)
{
    constexpr double rate = 48000.0;
    TempFolder folder;

    // A second of silence, then 0.1 s of a loud square wave, then silence.
    auto makeInput = [&] (float amplitude)
    {
        juce::AudioBuffer<float> input (1, 96000);
        input.clear();

        for (int i = 48000; i < 52800; ++i)
            input.setSample (0, i, (i / 150) % 2 == 0 ? amplitude : -amplitude);

        return input;
    };

    const auto loud = makeInput (0.9f);
    ASSERT_TRUE (WavFileWriter::write (folder["loud.wav"], loud, rate).wasOk());
    const auto run = runTool ({ "render", "--float", folder.path ("loud.wav"), folder.path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto tail = irSumLength (1, rate, 64, {}) - 1;
    std::vector<int> silenced;
    playThroughProcessor (loud, rate, 64, {}, loud.getNumSamples() + tail, nullptr, &silenced);
    ASSERT_FALSE (silenced.empty());

    const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
    ASSERT_EQ (lines.size(), 2) << run.output;
    EXPECT_TRUE (lines[0].contains ("| " + juce::String ((int) silenced.size()) + " silenced blocks")) << lines[0];
    EXPECT_TRUE (lines[1].contains ("clip guard: " + juce::String ((int) silenced.size()) + " blocks silenced at "
                                    + juce::String (silenced.front() * 64 / rate, 3) + "-")) << lines[1];

    // The level named: the input brought down by it leaves every block; by
    // 0.2 dB less, not.
    const auto decibels = lines[1].fromFirstOccurrenceOf ("at least ", false, false).upToFirstOccurrenceOf (" dB", false, false);
    ASSERT_TRUE (decibels.containsOnly ("0123456789.")) << lines[1];

    auto silencedAt = [&] (double reduction)
    {
        const auto scaled = makeInput (0.9f * (float) std::pow (10.0, -reduction / 20.0));
        std::vector<int> blocks;
        playThroughProcessor (scaled, rate, 64, {}, scaled.getNumSamples() + tail, nullptr, &blocks);
        return blocks.size();
    };

    EXPECT_EQ (silencedAt (decibels.getDoubleValue()), 0u);
    EXPECT_GT (silencedAt (decibels.getDoubleValue() - 0.2), 0u);

    // The output level named: at it every block is kept; 0.2 dB above, not.
    const auto level = lines[1].fromFirstOccurrenceOf ("--output-level to ", false, false).upToFirstOccurrenceOf (" dB", false, false);
    ASSERT_TRUE (level.containsOnly ("-0123456789.") && level.isNotEmpty()) << lines[1];

    auto silencedAtLevel = [&] (double db)
    {
        std::vector<int> blocks;
        playThroughProcessor (loud, rate, 64, { { P::output_level, (float) db } }, loud.getNumSamples() + tail, nullptr, &blocks);
        return blocks.size();
    };

    EXPECT_EQ (silencedAtLevel (level.getDoubleValue()), 0u);
    EXPECT_GT (silencedAtLevel (level.getDoubleValue() + 0.2), 0u);

    // With an output level given, the level named counts from it.
    const auto quieter = runTool ({ "render", "--float", "--output-level", "-1", folder.path ("loud.wav"), folder.path ("out.wav") });
    ASSERT_EQ (quieter.exitCode, 0) << quieter.output;
    EXPECT_TRUE (quieter.output.contains ("--output-level to " + level + " dB or lower")) << quieter.output;
}

TEST (RenderVersusProcessor, TheClipLineNamesTheInputGainThatKeepsEveryBlockAndThatGainIsApplied)
{
    constexpr double rate = 48000.0;
    TempFolder folder;

    // A hot DI: short bursts of a square wave near full scale, more of them
    // than the clip line lists one by one.
    juce::AudioBuffer<float> input (1, 48000);
    input.clear();
    for (int b = 0; b < 12; ++b)
        for (int i = 0; i < 480; ++i)
            input.setSample (0, 2000 + b * 3840 + i, (i / 150) % 2 == 0 ? 0.9f : -0.9f);

    ASSERT_TRUE (WavFileWriter::write (folder["hot.wav"], input, rate).wasOk());
    const auto run = runTool ({ "render", "--float", folder.path ("hot.wav"), folder.path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
    ASSERT_EQ (lines.size(), 2) << run.output;

    // "and N more" counts the blocks past the ranges shown.
    std::vector<int> silenced;
    const auto tail = irSumLength (1, rate, 64, {}) - 1;
    playThroughProcessor (input, rate, 64, {}, input.getNumSamples() + tail, nullptr, &silenced);
    int ranges = 0, blocksInFirstEight = 0;

    for (size_t i = 0; i < silenced.size(); ++i)
    {
        if (i == 0 || silenced[i] != silenced[i - 1] + 1)
            ++ranges;

        if (ranges <= 8)
            ++blocksInFirstEight;
    }

    ASSERT_GT (ranges, 8);
    EXPECT_TRUE (lines[1].contains ("and " + juce::String ((int) silenced.size() - blocksInFirstEight) + " more blocks in "
                                    + juce::String (ranges - 8) + " more range")) << lines[1];

    // The option named, with the gain the line gives.
    const auto option = lines[1].fromFirstOccurrenceOf (": --input-gain ", false, false).trim();
    ASSERT_TRUE (option.startsWithChar ('-') && option.substring (1).containsOnly ("0123456789.")) << lines[1];
    EXPECT_EQ (option, "-" + lines[1].fromFirstOccurrenceOf ("at least ", false, false).upToFirstOccurrenceOf (" dB", false, false));

    const auto gained = runTool ({ "render", "--float", "--input-gain", option, folder.path ("hot.wav"), folder.path ("gained.wav") });
    ASSERT_EQ (gained.exitCode, 0) << gained.output;
    EXPECT_TRUE (gained.output.contains ("input gain " + option + " dB")) << gained.output;
    EXPECT_TRUE (gained.output.contains ("| 0 silenced blocks")) << gained.output;
    EXPECT_EQ (juce::StringArray::fromLines (gained.output.trimEnd()).size(), 1) << gained.output;

    // The input scaled by the gain, through the processor.
    auto scaled = input;
    scaled.applyGain ((float) std::pow (10.0, option.getDoubleValue() / 20.0));
    const auto rendered = readAudio (folder["gained.wav"]).samples;
    expectSameSamples (rendered, playThroughProcessor (scaled, rate, 64, {}, rendered.getNumSamples()), largeBlockRounding);
}

TEST (RenderVersusProcessor, AnInputThatIsNotFiniteIsPlayedInBlocksOfTheBlockSize)
{
    // Large blocks would clear 1024 samples and the tail around a NaN; the
    // render starts over in blocks of 64, as the application plays them.
    constexpr double rate = 48000.0;
    TempFolder folder;
    auto input = noise (2, 20000, 0.1f, 12);
    input.setSample (1, 5000, std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE (WavFileWriter::write (folder["nan.wav"], input, rate).wasOk());

    const auto run = runTool ({ "render", "--float", folder.path ("nan.wav"), folder.path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    std::vector<int> silenced;
    const auto rendered = readAudio (folder["out.wav"]).samples;
    expectSameSamples (rendered, playThroughProcessor (input, rate, 64, {}, rendered.getNumSamples(), nullptr, &silenced));
    ASSERT_EQ (silenced.size(), 1u);
    EXPECT_TRUE (run.output.replace ("\r\n", "\n").contains ("| 1 silenced block\n")) << run.output;
    EXPECT_TRUE (run.output.contains ("the input holds samples that are not finite")) << run.output;
}

// A state may hold values far outside their ranges: the clip guard then
// silences every block at any input level. The input is finite, so the
// reason given is the state's values, never the input.
TEST (RenderVersusProcessor, AStateTooLoudToMeasureIsNamedAndTheInputIsNotBlamed)
{
    constexpr double rate = 48000.0;
    TempFolder folder;
    ASSERT_TRUE (WavFileWriter::write (folder["in.wav"], noise (1, 20000, 0.1f, 13), rate).wasOk());

    struct Case { const char* name; std::vector<std::pair<int, float>> values; const char* reason; };
    const Case cases[] {
        { "balance", { { ParameterTable::balance, 1e30f } }, "the state sets balance 1e+30 (outside -1 to 1)" },
        { "balance and output level", { { ParameterTable::balance, 1e10f }, { ParameterTable::output_level, 400.0f } },
          "the state sets balance 1e+10 (outside -1 to 1), output_level 400 (outside -24 to 12 dB)" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Speaker_QuillamoreCabsAudioProcessor saved;
        for (auto [index, value] : c.values)
            saved.setParameter (index, value);
        juce::MemoryBlock state;
        saved.getStateInformation (state);
        ASSERT_TRUE (folder["loud.state"].replaceWithData (state.getData(), state.getSize()));

        const auto run = runTool ({ "render", "--state", folder.path ("loud.state"), folder.path ("in.wav"), folder.path ("out.wav") });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("the output is above full scale even with the input 120 dB down: " + juce::String (c.reason)))
            << run.output;
        EXPECT_FALSE (run.output.contains ("not finite")) << run.output;
    }
}

// Every error of the renderer: one line on standard error that says what is
// wrong, exit code 2 for a wrong command line and 1 for a file that cannot be
// read or written, and no file left behind (no output, no temporary file).

#include "RenderTestSupport.h"

#include "processor/StateFile.h"

using namespace RenderTestSupport;

namespace
{
    // One row of the table: what the renderer is started with and what must come back.
    // EachErrorGivesItsLineAndExitCodeAndLeavesNoFile runs each row in a folder of its own, so
    // rows do not depend on their order, and a new error is covered by adding a row and, where
    // needed, a file in makeFixtures.
    struct ErrorCase
    {
        // Says in a failure message which row failed, so it should differ from row to row.
        const char* name;
        /** The arguments; "@name" stands for that file in the test's folder. */
        juce::StringArray arguments;
        int exitCode;
        // Looked for with contains, so a part of the line is enough. A row may leave out a path
        // that changes from run to run, or stop in the middle of a list, as the one ending in
        // "Tight Modern Rhythm, " does.
        const char* message;
    };

    // A lone "@" becomes the test's folder itself, with a slash at its end, which is how a row
    // renders "by folder" back onto its own input. Only a leading "@" is replaced: "--missing.wav"
    // in the row with "--" therefore stays a bare relative path, and a joined value such as
    // "--state=@a" would reach the renderer with its "@". In the rows with a wrong option the
    // files hardly matter, but rows that expect exit code 1 need their other arguments to be
    // valid, or an earlier check would answer instead.
    const ErrorCase errorCases[] = {
        // the command line
        { "no verb", {}, 2, "no verb given" },
        { "unknown verb", { "rendr", "@in.wav", "@out.wav" }, 2, "unknown verb \"rendr\"" },
        { "unknown option", { "render", "--frobnicate", "@in.wav", "@out.wav" }, 2, "unknown option --frobnicate" },
        { "option without its value", { "render", "@in.wav", "@out.wav", "--balance" }, 2, "--balance needs a value" },
        { "unknown model", { "render", "--mic1", "SM99", "@in.wav", "@out.wav" }, 2,
          "unknown model \"SM99\" for --mic1; the library offers SM57, SM58, SM7, i5, MD421, MD21, AT4050" },
        { "unknown speaker", { "ir", "--speaker1", "X12", "@out.wav" }, 2,
          "unknown speaker \"X12\" for --speaker1; the library offers V30, G12T75" },
        { "unknown power amp", { "ir", "--amp2", "valve", "@out.wav" }, 2, "unknown power amp \"valve\" for --amp2" },
        { "a speaker the model was not recorded on", { "render", "--mic1", "SM58", "--speaker1", "G12T75", "@in.wav", "@out.wav" }, 2,
          "the library has no SM58 on \"G12T75\" (mic1); it offers SM58 on V30" },
        { "a position beyond the recordings", { "ir", "--mic2", "SM57", "--speaker2", "G12T75", "--position2", "4", "@out.wav" }, 2,
          "no position 4 for SM57 on G12T75 (mic2); it offers 0-3" },
        { "a position on a single recording", { "ir", "--mic1", "AT4050", "--speaker1", "G12T75", "--position1", "1", "@out.wav" }, 2,
          "it offers 0" },
        { "balance beyond the ends", { "render", "--balance", "1.5", "@in.wav", "@out.wav" }, 2, "--balance needs a number from -1" },
        { "low cut below its range", { "render", "--low-cut", "10", "@in.wav", "@out.wav" }, 2, "--low-cut needs a number from 20 to 300 (Hz) or off, not \"10\"" },
        { "output level that is no number", { "ir", "--output-level", "loud", "@out.wav" }, 2, "--output-level needs a number from -24 to 12 (dB)" },
        { "delay without its value", { "ir", "@out.wav", "--mic2-delay" }, 2, "--mic2-delay needs a value" },
        { "block of no samples", { "render", "--block", "0", "@in.wav", "@out.wav" }, 2, "--block needs a whole number" },
        { "render without an output", { "render", "@in.wav" }, 2, "render needs an input and an output" },
        { "a rate for render", { "render", "--rate", "48000", "@in.wav", "@out.wav" }, 2, "--rate applies to the ir verb only" },
        { "--float for ir", { "ir", "--float", "@out.wav" }, 2, "--float applies to the render verb only" },
        { "two state files", { "ir", "--state", "@a", "--state", "@b", "@out.wav" }, 2, "--state may be given once" },
        { "a value joined to a switch", { "render", "--eco=1", "@in.wav", "@out.wav" }, 2, "--eco takes no value" },
        { "a joined value that is wrong", { "render", "--mic1=SM99", "@in.wav", "@out.wav" }, 2, "unknown model \"SM99\" for --mic1" },
        { "input gain that is no number", { "render", "--input-gain", "loud", "@in.wav", "@out.wav" }, 2,
          "--input-gain needs a number of dB from -100 to 60, not \"loud\"" },
        { "input gain beyond its range", { "render", "--input-gain=61", "@in.wav", "@out.wav" }, 2, "--input-gain needs a number of dB" },
        { "input gain for ir", { "ir", "--input-gain", "-3", "@out.wav" }, 2, "--input-gain applies to the render verb only" },
        { "an unknown factory sound", { "render", "--sound", "Nope", "@in.wav", "@out.wav" }, 2,
          "unknown sound \"Nope\" for --sound; the factory sounds are Tight Modern Rhythm, " },
        { "a state and a factory sound", { "ir", "--state", "@saved.state", "--sound", "Bright Clean", "@out.wav" }, 2,
          "--state and --sound each give a whole sound: give one of them" },
        { "no threads", { "render", "--jobs", "0", "@in.wav", "@out.wav" }, 2,
          "--jobs needs a whole number of threads from 1 to 128, not \"0\"" },
        { "threads for ir", { "ir", "--jobs=2", "@out.wav" }, 2, "--jobs applies to the render verb only" },
        { "a render option for state", { "state", "--float", "@out.state" }, 2, "--float applies to the render verb only" },
        { "a path after -- that looks like an option", { "render", "--", "--missing.wav", "@out.wav" }, 1,
          "--missing.wav: no such file" },

        // output names of formats the renderer does not write, found before
        // anything is rendered
        { "an MP3 output", { "render", "@in.wav", "@out.mp3" }, 2,
          "out.mp3: render writes WAV (.wav), AIFF (.aif, .aiff) and FLAC (.flac) files; end the output's name with one of those" },
        { "an output without extension", { "render", "@in.wav", "@out" }, 2, "render writes WAV (.wav), AIFF" },
        { "float samples into FLAC", { "render", "--float", "@in.wav", "@out.flac" }, 2,
          "out.flac: FLAC files hold no 32-bit float samples (--float needs a .wav output)" },
        { "float samples into AIFF", { "render", "--float", "@in.wav", "@out.aiff" }, 2, "AIFF files hold no 32-bit float samples" },
        { "an IR sum named FLAC", { "ir", "@ir.flac" }, 2,
          "ir.flac: ir writes the IR sum as a 32-bit float WAV file; end the output's name with .wav" },
        { "a cut that is neither a number nor off", { "ir", "--high-cut", "of", "@ir.wav" }, 2,
          "--high-cut needs a number from 2000 to 20000 (Hz) or off, not \"of\"" },

        // the files
        { "missing input", { "render", "@missing.wav", "@out.wav" }, 1, "missing.wav: no such file" },
        { "input that does not decode", { "render", "@text.wav", "@out.wav" }, 1, "cannot decode the input" },
        { "input of 64-bit float samples", { "render", "@double.wav", "@out.wav" }, 1,
          "double.wav: its samples are 64-bit floating point (8, 16, 24 or 32-bit integer and 32-bit floating-point samples are read)" },
        { "input that is a folder", { "render", "@folder", "@out.wav" }, 1, "it is a folder" },
        { "input with four channels", { "render", "@quad.wav", "@out.wav" }, 1, "has 4 channels; only mono and stereo" },
        { "missing output folder", { "render", "@in.wav", "@nowhere/out.wav" }, 1, "nowhere does not exist" },
        { "missing output folder for several inputs", { "render", "@in.wav", "@in2.wav", "@out" }, 1,
          "out does not exist (end it with / to have it made)" },
        { "a file given as the output folder", { "render", "@in.wav", "@in2.wav", "@text.wav" }, 1,
          "text.wav is a file; several inputs need an output folder" },
        { "a folder to be made, with an input missing", { "render", "@in.wav", "@missing.wav", "@made/" }, 1, "missing.wav: no such file" },
        { "missing output folder for ir", { "ir", "@nowhere/ir.wav" }, 1, "nowhere does not exist" },
        { "output over the input", { "render", "@in.wav", "@in.wav" }, 1, "would overwrite the input" },
        { "output over the input, by folder", { "render", "@in.wav", "@" }, 1, "would overwrite the input" },
        { "output over another input", { "render", "@sub/in.wav", "@in.wav", "@" }, 1, "would overwrite the input" },
        { "two inputs of one name", { "render", "@in.wav", "@sub/in.wav", "@outdir" }, 1, "two inputs would write the same output" },
        { "output over the input, spelled with ./", { "render", "@in.wav", "@./in.wav" }, 1, "would overwrite the input" },
        { "output over the input, even with --force", { "render", "--force", "@in.wav", "@in.wav" }, 1, "would overwrite the input" },
        { "ir over the state file", { "ir", "--state", "@saved.state", "@saved.state" }, 1,
          "saved.state would overwrite the state file" },
        { "ir over the state file, spelled with ..", { "ir", "--state", "@saved.state", "@sub/../saved.state" }, 1,
          "saved.state would overwrite the state file" },
        { "render over the state file", { "render", "--state", "@s.wav", "@in.wav", "@s.wav" }, 1,
          "s.wav would overwrite the state file" },
        { "render by folder over the state file", { "render", "--state", "@states/in.wav", "@in.wav", "@states" }, 1,
          "would overwrite the state file" },
        { "a folder in the output's place", { "render", "@in.wav", "@blocked" }, 1, "a folder is in the way" },
        { "state file missing", { "render", "--state", "@missing.state", "@in.wav", "@out.wav" }, 1, "cannot read the state file" },
        { "state file that is a folder", { "render", "--state", "@folder", "@in.wav", "@out.wav" }, 1, "folder: it is a folder" },
        { "state file that does not decode", { "render", "--state", "@text.wav", "@in.wav", "@out.wav" }, 1,
          "does not decode as a saved state" },
    };

    /** The folder every case starts from. */
    void makeFixtures (const TempFolder& folder)
    {
        // The ASSERT macros return from the function they stand in, so this one has to return
        // void. Each file below serves particular rows of the table; renaming one means changing
        // the rows that name it.
        ASSERT_TRUE (WavFileWriter::write (folder["in.wav"], noise (2, 4800, 0.1f, 1), 48000.0).wasOk());
        ASSERT_TRUE (WavFileWriter::write (folder["in2.wav"], noise (1, 4800, 0.1f, 2), 48000.0).wasOk());
        // Four channels, for the row that expects "has 4 channels".
        ASSERT_TRUE (WavFileWriter::write (folder["quad.wav"], noise (4, 4800, 0.1f, 3), 48000.0).wasOk());
        // Serves three kinds of row: an input that does not decode, a state file that does not
        // decode, and a plain file given where several inputs need a folder.
        ASSERT_TRUE (folder["text.wav"].replaceWithText ("not audio, not a state\n"));

        // A saved state, and one under a name that looks like audio.
        {
            // The state of a newly made processor. What it holds does not matter to the rows, only
            // that it is a real state and that its file must not be overwritten.
            Speaker_QuillamoreCabsAudioProcessor saved;
            juce::MemoryBlock state;
            saved.getStateInformation (state);
            ASSERT_TRUE (folder["saved.state"].replaceWithData (state.getData(), state.getSize()));
            // The same bytes under a .wav name. Render refuses an output named saved.state for its
            // extension with exit code 2, so only a name like this one lets a row get as far as
            // the check against overwriting the state file.
            ASSERT_TRUE (folder["s.wav"].replaceWithData (state.getData(), state.getSize()));
            ASSERT_TRUE (folder["states"].createDirectory());
            // Named like the input on purpose: rendering in.wav into the folder "states" gives
            // states/in.wav, which is the state file itself, although the command line never names
            // it as the output.
            ASSERT_TRUE (folder["states/in.wav"].replaceWithData (state.getData(), state.getSize()));
        }

        // 64-bit float samples: a WAV format chunk of tag 3, 64 bits.
        {
            // Built by hand, field by field. The stream's writeInt, writeShort and writeDouble
            // write little-endian, as WAV needs.
            juce::MemoryOutputStream wav;
            const int frames = 100;
            wav.write ("RIFF", 4);
            // The RIFF size counts everything after its own field: 4 bytes for "WAVE", 24 for the
            // format chunk with its header, 8 for the data chunk's header, then the samples. With
            // 100 frames that is 36 + 800 = 836, in a file of 844 bytes.
            wav.writeInt (36 + frames * 8);
            wav.write ("WAVEfmt ", 8);
            // The length of the format chunk's body, which is the six fields that follow: 2 + 2 +
            // 4 + 4 + 2 + 2 bytes.
            wav.writeInt (16);
            wav.writeShort (3);
            wav.writeShort (1);
            wav.writeInt (48000);
            // Bytes per second: one channel of 8 bytes per sample gives 384000. This, the frame
            // size of 8 and the 64 bits below have to agree, so that the sample format is the only
            // thing to refuse.
            wav.writeInt (48000 * 8);
            wav.writeShort (8);
            wav.writeShort (64);
            wav.write ("data", 4);
            wav.writeInt (frames * 8);

            // Writes exactly the 800 bytes that the data chunk's size promises, so the file is
            // whole and not one that was cut short.
            for (int i = 0; i < frames; ++i)
                wav.writeDouble (0.25 * std::sin (i * 0.1));

            ASSERT_TRUE (folder["double.wav"].replaceWithData (wav.getData(), wav.getDataSize()));
        }
        // Has the same file name as the in.wav above, so that both rendered into one folder would
        // collide. The folder "sub" also has to be there for the path sub/../saved.state to lead
        // to the state file.
        ASSERT_TRUE (WavFileWriter::write (folder["sub/in.wav"], noise (1, 4800, 0.1f, 4), 48000.0).wasOk());
        ASSERT_TRUE (folder["folder"].createDirectory());
        // An existing, empty output folder: the row with two inputs of one name must fail on the
        // names, not on a missing folder.
        ASSERT_TRUE (folder["outdir"].createDirectory());
        ASSERT_TRUE (folder["blocked"].createDirectory());
        // A folder with the name that the output would get when in.wav is rendered into "blocked".
        ASSERT_TRUE (folder["blocked/in.wav"].createDirectory());
        // Keeps that folder from being empty, since a plain delete would remove an empty one and
        // clear the way for the output.
        ASSERT_TRUE (folder["blocked/in.wav/keep"].replaceWithText ("x"));
    }
}

TEST (RenderErrors, EachErrorGivesItsLineAndExitCodeAndLeavesNoFile)
{
    for (const auto& errorCase : errorCases)
    {
        // All rows run within one test, so without the trace a failed check would not say which
        // row it belongs to.
        SCOPED_TRACE (errorCase.name);
        TempFolder folder;
        makeFixtures (folder);
        // Taken after the fixtures are made and before the renderer runs, so that a difference at
        // the end can only come from the run.
        const auto before = snapshot (folder);

        juce::StringArray arguments;

        // Joins the path as text. Going through juce::File would resolve "./" and "..", and the
        // rows that spell the input or the state file differently would no longer test that
        // spelling.
        for (auto argument : errorCase.arguments)
            arguments.add (argument.startsWithChar ('@') ? folder.folder.getFullPathName() + "/" + argument.substring (1)
                                                         : argument);

        const auto run = runTool (arguments, true);

        EXPECT_EQ (run.exitCode, errorCase.exitCode) << run.output;
        EXPECT_TRUE (run.output.startsWith ("Speaker_QuillamoreCabs-render: ")) << run.output;
        EXPECT_TRUE (run.output.contains (errorCase.message)) << run.output;
        EXPECT_TRUE (run.output.endsWithChar ('\n'));
        // trimEnd takes off the newline that the check above asks for, so a newline found now
        // would stand between two lines; -1 means there is none.
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << "more than one line: " << run.output;
        EXPECT_EQ (snapshot (folder), before) << "a file was written";
    }
}

TEST (RenderErrors, AStateFileLargerThanAnyStateIsRefusedUnread)
{
    // A saved state followed by zeros up to one byte past the largest state
    // a file may hold: its block decodes, so only the size refuses it.
    TempFolder folder;
    Speaker_QuillamoreCabsAudioProcessor saved;
    juce::MemoryBlock state;
    saved.getStateInformation (state);
    ASSERT_TRUE (folder["saved.state"].replaceWithData (state.getData(), state.getSize()));
    // Only the copy is made larger. The untouched saved.state is needed at the end of the test, to
    // show that the same state is accepted at its normal size.
    ASSERT_TRUE (folder["saved.state"].copyFileTo (folder["large.state"]));

    {
        // Opening an existing file this way keeps its content, so the state stays at the front.
        // The block around the stream closes it, and so flushes it, before the size is checked and
        // the renderer reads the file.
        juce::FileOutputStream out (folder["large.state"]);
        ASSERT_TRUE (out.openedOk());
        // Moves past the end of the file. The one byte written there is at offset
        // largestStateSize, which makes the file largestStateSize + 1 bytes long, the smallest
        // size that is too large.
        ASSERT_TRUE (out.setPosition (StateFile::largestStateSize));
        ASSERT_TRUE (out.writeByte (0));
    }

    ASSERT_EQ (folder["large.state"].getSize(), StateFile::largestStateSize + 1);

    // The ir verb takes no audio input, so this test needs no fixtures beyond the two state files.
    const auto refused = runTool ({ "ir", "--state", folder.path ("large.state"), folder.path ("large.wav") }, true);
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_TRUE (refused.output.contains ("large.state does not decode as a saved state")) << refused.output;
    EXPECT_FALSE (folder["large.wav"].exists());

    // The counterpart: without the added bytes the same state is read, so the refusal above is not
    // due to its content.
    const auto read = runTool ({ "ir", "--state", folder.path ("saved.state"), folder.path ("saved.wav") }, true);
    EXPECT_EQ (read.exitCode, 0) << read.output;
}

TEST (RenderErrors, AFailedInputLeavesTheOutputThatWasThereUntouched)
{
    TempFolder folder;
    makeFixtures (folder);
    // Plain text instead of audio: if the renderer emptied the file or began to write it before
    // the input failed, the comparison at the end would show it.
    ASSERT_TRUE (folder["out.wav"].replaceWithText ("an earlier render"));

    const auto run = runTool ({ "render", folder.path ("text.wav"), folder.path ("out.wav") }, true);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (folder["out.wav"].loadFileAsString(), "an earlier render");
}

TEST (RenderErrors, AnArgumentThatIsNotUtf8IsRefused)
{
   #if JUCE_WINDOWS
    // The skip returns from the test, so on Windows the rest is compiled but not run.
    GTEST_SKIP() << "a Windows program's arguments are UTF-16: bytes that are not UTF-8 cannot reach it";
   #endif

    TempFolder folder;
    makeFixtures (folder);
    const auto before = folder.names();

    // An overlong form: the framework's string copies write past their
    // buffers when built from it.
    const std::string raw = folder.path ("in").toStdString() + "\xc1\x81\xc0\x80-take.wav";
    // Made from a start and an end pointer, which copies the bytes as they stand, without decoding
    // them.
    const juce::String argument (juce::CharPointer_UTF8 (raw.data()), juce::CharPointer_UTF8 (raw.data() + raw.size()));

    // The name is argument 2 in the expected message because "render" counts as argument 1.
    const auto run = runTool ({ "render", argument, folder.path ("out.wav") }, true);

    // No file of this name was made, so a renderer that went on to look for it would report a
    // missing file with exit code 1. The 2 shows that the argument itself was refused.
    EXPECT_EQ (run.exitCode, 2) << run.output;
    // The name as it is, its other bytes as \xNN, and a way out.
    EXPECT_EQ (run.output.trimEnd(), "Speaker_QuillamoreCabs-render: argument 2 (" + folder.path ("in") + "\\xc1\\x81\\xc0\\x80-take.wav)"
                                     " is not UTF-8 text: give the file a UTF-8 name (convmv -f latin1 -t utf8 --notest FILE renames"
                                     " a Latin-1 one) or a link with one (ln -s)");
    EXPECT_EQ (folder.names(), before);
}

// A saved state cut short at any point is refused with its reason: rendered,
// what is left of it would give part of the saved sound and part of the
// defaults, with nothing to say so.
TEST (RenderErrors, AStateFileCutShortIsRefused)
{
    TempFolder folder;
    makeFixtures (folder);

    Speaker_QuillamoreCabsAudioProcessor saved;
    // Gives the state a setting that can be recognised later: the last loop looks for "mic2 off"
    // in the summary.
    saved.setParameter (ParameterTable::mic2_is_activated, 0.0f);
    saved.setParameter (ParameterTable::balance, 0.4f);
    juce::MemoryBlock state;
    saved.getStateInformation (state);
    const auto size = (int) state.getSize();

    // Cuts through the header, the XML declaration, the document element's
    // start, every part of the children, and its end tag, byte by byte.
    std::vector<int> cuts { 9, 12, 46, 51, 52, 60 };
    // Every cut costs a run of the renderer, so the long middle part is only sampled. For a state
    // of 1000 bytes the cuts are at 100, 311, 522, 733 and 944.
    for (int cut = 100; cut < size - 20; cut += 211)
        cuts.push_back (cut);
    // Goes up to size - 2. A file of size - 1 bytes lacks only the closing zero byte and counts as
    // whole, so it belongs to the last loop; with 1000 bytes the cuts here are 980 to 998.
    for (int cut = size - 20; cut < size - 1; ++cut)
        cuts.push_back (cut);

    for (auto cut : cuts)
    {
        SCOPED_TRACE (cut);
        ASSERT_TRUE (folder["cut.state"].replaceWithData (state.getData(), (size_t) cut));
        // Listed after cut.state is written, so that only a file left by the renderer can make a
        // difference. The folder is shared by all the cuts, and an out.wav left by one would
        // already be in the next one's list.
        const auto before = folder.names();

        const auto run = runTool ({ "render", "--state", folder.path ("cut.state"), folder.path ("in.wav"), folder.path ("out.wav") }, true);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_EQ (run.output.trimEnd(), "Speaker_QuillamoreCabs-render: the state file " + folder.path ("cut.state")
                                           + " is damaged: it ends before the saved state it holds does (it was cut short)");
        EXPECT_EQ (folder.names(), before);
    }

    // The whole file, and the file without the zero byte that ends the text,
    // render.
    for (auto length : { size, size - 1 })
    {
        ASSERT_TRUE (folder["whole.state"].replaceWithData (state.getData(), (size_t) length));
        // The second round finds the whole.wav of the first and has to replace it without --force.
        const auto run = runTool ({ "render", "--state", folder.path ("whole.state"), folder.path ("in.wav"), folder.path ("whole.wav") });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        // Exit code 0 alone would not show that the state was applied; the summary has to name the
        // setting made above.
        EXPECT_TRUE (run.output.contains ("mic2 off")) << run.output;
    }
}

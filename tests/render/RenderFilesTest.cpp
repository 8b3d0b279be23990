// What the renderer does with files that are not as they should be: a disk
// that fills up while it writes (the file that was there stays, and the
// message names the output and why), an interruption (no temporary file is
// left), and inputs whose header does not say what the file holds (a WAV
// file written to a pipe, a header that claims more than the file holds, a
// WAV, AIFF or FLAC file cut short: what the file holds is rendered, and
// standard error says that the input ended early), an IR file that cannot be
// read (named, not passed over), and several inputs into a folder made for
// them.

#include "RenderTestSupport.h"

#include "SoundChoices.h"
#include "irlibrary/IRSelection.h"

#include <cstring>
#include <functional>

#if ! JUCE_WINDOWS
 #include <csignal>
#endif

using namespace RenderTestSupport;

namespace
{
    /** The shell's limit on the size of the files the renderer writes, in
        blocks of 512 or 1024 bytes (the shells differ); a write beyond it
        fails with EFBIG ("File too large") as on a full disk, once the
        signal that would end the program is ignored. */
    juce::String fileSizeLimit (int blocks, bool failWrites)
    {
        return "ulimit -f " + juce::String (blocks) + (failWrites ? " && trap '' XFSZ" : "");
    }

    /** Runs the renderer with at most about 32 MB of output, so that a
        render that would not end where it should fails quickly instead of
        filling the disk (on Windows without the limit). */
    Run runToolWithBoundedOutput (const juce::StringArray& arguments)
    {
       #if JUCE_WINDOWS
        return runTool (arguments, true);
       #else
        return runToolAfter (fileSizeLimit (65536, false), arguments);
       #endif
    }

    /** Reads a little-endian 32-bit field. */
    juce::uint32 readField (const juce::MemoryBlock& bytes, size_t at)
    {
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + at);
    }

    void writeField (juce::MemoryBlock& bytes, size_t at, juce::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            static_cast<juce::uint8*> (bytes.getData())[at + (size_t) i] = (juce::uint8) (value >> (8 * i));
    }

    /** Where the "data" chunk's size field is in a WAV file's bytes. */
    size_t dataSizeField (const juce::MemoryBlock& bytes)
    {
        for (size_t at = 12; at + 8 <= bytes.getSize();)
        {
            if (std::memcmp (static_cast<const char*> (bytes.getData()) + at, "data", 4) == 0)
                return at + 4;

            at += 8 + readField (bytes, at + 4);
        }

        return 0;
    }

    /** The output's length past the input, with the tail: the IR sum's. */
    int tailLength (int numChannels, double rate)
    {
        return irSumLength (numChannels, rate, 64, {}) - 1;
    }
}

TEST (RenderFiles, AFullDiskLeavesTheFileThatWasThereAndNamesTheOutputAndTheReason)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "no limit on the size of a child process's files on Windows";
   #else
    struct DiskCase
    {
        const char* name;
        juce::StringArray arguments;   // "@name": that file in the test's folder
    };

    // An IR sum fits in the file stream's buffer, so that its writes seem
    // to succeed and only the flushes when it is closed fail; a render of a
    // second does not.
    const DiskCase cases[] = {
        { "ir at 44.1 kHz", { "ir", "--rate", "44100", "--mic1", "AT4050", "--speaker1", "G12T75", "@out.wav" } },
        { "ir at 96 kHz", { "ir", "--rate", "96000", "@out.wav" } },
        { "render", { "render", "@in.wav", "@out.wav" } },
    };

    for (const auto& diskCase : cases)
    {
        for (const auto blocks : { 0, 16 })
        {
            SCOPED_TRACE (diskCase.name + juce::String (", room for ") + juce::String (blocks) + " blocks");
            TempFolder folder;
            ASSERT_TRUE (WavFileWriter::write (folder["in.wav"], noise (2, 48000, 0.1f, 1), 48000.0).wasOk());
            ASSERT_TRUE (folder["out.wav"].replaceWithText ("the IR that was there"));
            const auto before = folder.names();

            juce::StringArray arguments;

            for (auto argument : diskCase.arguments)
                arguments.add (argument.startsWithChar ('@') ? folder.path (argument.substring (1)) : argument);

            const auto run = runToolAfter (fileSizeLimit (blocks, true), arguments);

            EXPECT_EQ (run.exitCode, 1) << run.output;
            EXPECT_TRUE (run.output.contains ("cannot write " + folder.path ("out.wav") + ": File too large")) << run.output;
            EXPECT_EQ (folder["out.wav"].loadFileAsString(), "the IR that was there");
            EXPECT_EQ (folder.names(), before);
        }
    }
   #endif
}

TEST (RenderFiles, AnInterruptionLeavesNoTemporaryFile)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "no SIGTERM to send on Windows";
   #else
    TempFolder folder;
    ASSERT_TRUE (WavFileWriter::write (folder["in.wav"], noise (1, 48000 * 60, 0.1f, 2), 48000.0, 16).wasOk());
    ASSERT_TRUE (folder["out.wav"].replaceWithText ("an earlier render"));
    const auto before = folder.names();

    // Blocks of one sample, so that the render lasts; the shell gives the
    // renderer's process number.
    const juce::String script = "\"$0\" render --block 1 \"$1\" \"$2\" & echo $! > \"$3\"; wait $!";
    juce::ChildProcess shell;
    ASSERT_TRUE (shell.start (juce::StringArray { "/bin/sh", "-c", script, CABSIM_RENDER_PATH,
                                                  folder.path ("in.wav"), folder.path ("out.wav"), folder.path ("pid") },
                              0));

    // Once the temporary file is there, SIGTERM.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    bool writing = false;

    while (! writing && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::Thread::sleep (20);

        for (const auto& name : folder.names())
            writing |= name.startsWithChar ('.') && folder[name].getSize() > 0;
    }

    ASSERT_TRUE (writing) << "no temporary file appeared";
    const auto pid = folder["pid"].loadFileAsString().trim().getIntValue();
    ASSERT_GT (pid, 0);
    ASSERT_EQ (::kill (pid, SIGTERM), 0);
    ASSERT_TRUE (shell.waitForProcessToFinish (60000));

    EXPECT_EQ (shell.getExitCode(), 128u + SIGTERM);   // ended by the signal, as without a handler
    folder["pid"].deleteFile();
    EXPECT_EQ (folder.names(), before);
    EXPECT_EQ (folder["out.wav"].loadFileAsString(), "an earlier render");
   #endif
}

TEST (RenderFiles, AWavFileWrittenToAPipeRendersWhatItHolds)
{
    // What tools writing to a pipe leave: the RIFF and data sizes 0xFFFFFFFF.
    constexpr double rate = 48000.0;
    TempFolder folder;
    const auto input = noise (2, 24000, 0.1f, 3);
    ASSERT_TRUE (WavFileWriter::write (folder["in.wav"], input, rate, 16).wasOk());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (folder["in.wav"].loadFileAsData (bytes));
    const auto field = dataSizeField (bytes);
    ASSERT_GT (field, 0u);
    writeField (bytes, 4, 0xffffffffu);
    writeField (bytes, field, 0xffffffffu);
    ASSERT_TRUE (folder["pipe.wav"].replaceWithData (bytes.getData(), bytes.getSize()));

    const auto run = runToolWithBoundedOutput ({ "render", folder.path ("pipe.wav"), folder.path ("out.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_FALSE (run.output.contains ("ended early")) << run.output;

    // The same output as the file with its sizes right.
    ASSERT_EQ (runTool ({ "render", folder.path ("in.wav"), folder.path ("right.wav") }).exitCode, 0);
    juce::MemoryBlock rendered, right;
    folder["out.wav"].loadFileAsData (rendered);
    folder["right.wav"].loadFileAsData (right);
    EXPECT_EQ (readAudio (folder["out.wav"]).samples.getNumSamples(), 24000 + tailLength (2, rate));
    EXPECT_TRUE (rendered == right);
}

TEST (RenderFiles, AnInputThatEndsBeforeItsHeaderSaysRendersWhatItHoldsAndSaysSo)
{
    constexpr double rate = 48000.0;
    constexpr int length = 48000;
    const auto input = noise (1, length, 0.1f, 4);

    struct CutCase
    {
        const char* name;
        const char* extension;
        /** Makes the damaged file's bytes from the whole file's. */
        std::function<void (juce::MemoryBlock&)> damage;
        /** The frames of the input that can still be decoded: exactly, or
            at least (compressed files lose the frame that was cut). */
        int held;
        bool exact;
    };

    const CutCase cases[] = {
        // 1 s of 16-bit mono whose header claims 10 s
        { "WAV claiming ten times what it holds", ".wav",
          [] (juce::MemoryBlock& bytes) { writeField (bytes, dataSizeField (bytes), (juce::uint32) length * 2 * 10); },
          length, true },
        // cut within the sample data, with half a frame left over
        { "WAV cut in half", ".wav",
          [] (juce::MemoryBlock& bytes) { bytes.setSize (bytes.getSize() - length - 1); },
          length / 2 - 1, true },
        { "AIFF cut in half", ".aiff",
          [] (juce::MemoryBlock& bytes) { bytes.setSize (bytes.getSize() - length - 1); },
          length / 2 - 1, true },
       #if JUCE_USE_FLAC
        { "FLAC cut in half", ".flac",
          [] (juce::MemoryBlock& bytes) { bytes.setSize (bytes.getSize() / 2); },
          length / 2 - 8192, false },
       #endif
    };

    for (const auto& cutCase : cases)
    {
        SCOPED_TRACE (cutCase.name);
        TempFolder folder;
        const auto whole = folder[juce::String ("whole") + cutCase.extension];
        const auto cut = folder[juce::String ("cut") + cutCase.extension];

        if (juce::String (cutCase.extension) == ".wav")
        {
            ASSERT_TRUE (WavFileWriter::write (whole, input, rate, 16).wasOk());
        }
        else
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            auto* format = formats.findFormatForFileExtension (cutCase.extension);
            ASSERT_NE (format, nullptr);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (whole.createOutputStream().release(), rate, 1, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (input, 0, length));
        }

        juce::MemoryBlock bytes;
        ASSERT_TRUE (whole.loadFileAsData (bytes));
        cutCase.damage (bytes);
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto run = runToolWithBoundedOutput ({ "render", "--no-tail", "--float", cut.getFullPathName(), folder.path ("out.wav") });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("the input " + cut.getFullPathName() + " ended early: its header claims ")) << run.output;

        // The output ends where the decoded input does, and is the
        // processor's output for what was decoded.
        const auto rendered = readAudio (folder["out.wav"]).samples;
        const auto renderedLength = rendered.getNumSamples();

        if (cutCase.exact)
            EXPECT_EQ (renderedLength, cutCase.held);
        else
            EXPECT_TRUE (renderedLength >= cutCase.held && renderedLength < length) << renderedLength;

        const auto asRead = readAudio (whole).samples;
        juce::AudioBuffer<float> decoded (1, renderedLength);
        decoded.copyFrom (0, 0, asRead, 0, 0, juce::jmin (renderedLength, asRead.getNumSamples()));
        const auto expected = playThroughProcessor (decoded, rate, 64, {}, renderedLength);
        auto worst = 0.0f;

        for (int i = 0; i < renderedLength; ++i)
            worst = juce::jmax (worst, std::abs (rendered.getSample (0, i) - expected.getSample (0, i)));

        EXPECT_LT (worst, 2.0e-6f);
    }
}

TEST (RenderFiles, AnIRFileThatCannotBeReadIsNamedInTheSummaryAndOnStandardError)
{
    // A copy of the program beside a copy of the 48 kHz folder, in which
    // microphone 1's file (the default sound's) is not a WAV file.
    TempFolder folder;
    const auto program = folder[juce::File (CABSIM_RENDER_PATH).getFileName()];
    ASSERT_TRUE (juce::File (CABSIM_RENDER_PATH).copyFileTo (program));
   #if ! JUCE_WINDOWS
    ASSERT_TRUE (program.setExecutePermission (true));
   #endif
    const auto rateFolder = folder["IRs_QuillamoreCabs/48000"];
    ASSERT_TRUE (rateFolder.createDirectory());
    ASSERT_TRUE (libraryFolder().getChildFile ("48000").copyDirectoryTo (rateFolder));

    Speaker_QuillamoreCabsAudioProcessor defaults;
    const auto fileName = IRSelection::composeIRFileName (defaults.readMicChoices (1));
    ASSERT_EQ (fileName, "030a-SM7-V30-4x12.wav");
    ASSERT_TRUE (rateFolder.getChildFile (fileName).existsAsFile()) << fileName;
    ASSERT_TRUE (rateFolder.getChildFile (fileName).replaceWithText ("not a WAV file\n"));
    ASSERT_TRUE (WavFileWriter::write (folder["in.wav"], noise (1, 4800, 0.1f, 5), 48000.0).wasOk());

    auto run = [&] (const juce::StringArray& arguments)
    {
        return runProgram (program.getFullPathName(), arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    };

    const auto path = rateFolder.getChildFile (fileName).getFullPathName();
    const auto warning = "mic1's IR file " + path + " cannot be read";
    const auto inSummary = "mic1 silent (IR file " + fileName + " cannot be read)";

    for (const auto& arguments : { juce::StringArray { "render", folder.path ("in.wav"), folder.path ("out.wav") },
                                   juce::StringArray { "ir", folder.path ("ir.wav") } })
    {
        SCOPED_TRACE (arguments[0]);
        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        // The library's folders are named with '/', also on Windows.
        EXPECT_TRUE (result.output.replaceCharacter ('\\', '/').contains (warning.replaceCharacter ('\\', '/'))) << result.output;
        EXPECT_TRUE (result.output.contains (inSummary)) << result.output;
    }

    // A microphone that is not heard does not matter.
    const auto off = run ({ "render", "--mic1-off", folder.path ("in.wav"), folder.path ("off.wav") });
    EXPECT_EQ (off.exitCode, 0) << off.output;
    EXPECT_FALSE (off.output.contains ("cannot be read")) << off.output;
}

TEST (RenderFiles, SeveralInputsGoIntoAFolderMadeForThemAndTheSummaryGivesFullPathsAndWholeRates)
{
    TempFolder folder;
    ASSERT_TRUE (WavFileWriter::write (folder["take1.wav"], noise (2, 4800, 0.1f, 6), 48000.0).wasOk());
    ASSERT_TRUE (WavFileWriter::write (folder["take2.wav"], noise (1, 4800, 0.1f, 7), 44100.0).wasOk());

    // The renderer page's second example (docs/renderer.md): the folder named with a separator at its
    // end is made.
    const auto run = runTool ({ "render", "--mic2-off", folder.path ("take1.wav"), folder.path ("take2.wav"),
                                folder.path ("rendered") + "/" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (folder["rendered/take1.wav"].existsAsFile());
    EXPECT_TRUE (folder["rendered/take2.wav"].existsAsFile());

    const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
    ASSERT_EQ (lines.size(), 2) << run.output;
    EXPECT_TRUE (lines[0].startsWith (folder.path ("take1.wav") + " -> " + folder.path ("rendered/take1.wav") + " | 48000 Hz,"))
        << lines[0];
    EXPECT_TRUE (lines[1].startsWith (folder.path ("take2.wav") + " -> " + folder.path ("rendered/take2.wav") + " | 44100 Hz,"))
        << lines[1];

    // A rate of a million prints as one.
    const auto ir = runTool ({ "ir", "--rate", "1000000", folder.path ("ir.wav") });
    ASSERT_EQ (ir.exitCode, 0) << ir.output;
    EXPECT_TRUE (ir.output.contains (" | 1000000 Hz, ")) << ir.output;
    EXPECT_TRUE (ir.output.contains ("(no folder for 1000000 Hz)")) << ir.output;
}

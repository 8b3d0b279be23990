// What the renderer leaves on the disk: the format the output's name asks for
// (WAV, AIFF or FLAC; names of other formats are refused before anything is
// rendered, in RenderErrorsTest), no hidden temporary file whatever ends a
// run short of SIGKILL, and a temporary file that a killed run left is
// removed by the next run for that output, while files that only look like
// one stay.

#include "RenderTestSupport.h"

#include <cstring>

#if ! JUCE_WINDOWS
 #include <csignal>
#endif

using namespace RenderTestSupport;

namespace
{
    juce::String firstBytes (const juce::File& file, int count)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return juce::String (static_cast<const char*> (bytes.getData()), (size_t) juce::jmin ((int) bytes.getSize(), count));
    }

    /** The hidden files in the folder: what a run must not leave. */
    juce::StringArray hiddenNames (const TempFolder& folder)
    {
        juce::StringArray hidden;

        for (const auto& name : folder.names())
            if (name.startsWithChar ('.'))
                hidden.add (name);

        return hidden;
    }

   #if ! JUCE_WINDOWS
    /** Starts the renderer through the shell (`prelude` first), waits until
        its temporary file has samples in it, then gives the process number
        (0 when none came). The shell prints the renderer's exit status as
        "status N" (128 + the signal that ended it). */
    int startRenderAndWaitForItsFile (juce::ChildProcess& shell, const TempFolder& folder, const juce::String& prelude,
                                      const juce::StringArray& arguments)
    {
        // No core files from the faults, whatever the shell's limit.
        const auto script = "ulimit -c 0; " + prelude + "; \"$0\" \"$@\" & echo $! > \"" + folder.path ("pid") + "\"; wait $!; echo status $?";
        juce::StringArray command { "/bin/sh", "-c", script, CABSIM_RENDER_PATH };
        command.addArray (arguments);

        if (! shell.start (command, juce::ChildProcess::wantStdOut))
            return 0;

        const auto deadline = juce::Time::getMillisecondCounter() + 60000;

        while (juce::Time::getMillisecondCounter() < deadline)
        {
            for (const auto& name : hiddenNames (folder))
                if (folder[name].getSize() > 0)
                    return folder["pid"].loadFileAsString().trim().getIntValue();

            juce::Thread::sleep (10);
        }

        return 0;
    }
   #endif
}

// Each named format, read back by its own reader, holds the samples the WAV
// output holds (24-bit in all three).
TEST (RenderOutputs, TheOutputsNameGivesItsFormat)
{
    TempFolder folder;
    ASSERT_TRUE (WavFileWriter::write (folder["in.wav"], noise (2, 9600, 0.2f, 5), 44100.0, 24).wasOk());
    ASSERT_EQ (runTool ({ "render", folder.path ("in.wav"), folder.path ("out.wav") }).exitCode, 0);
    const auto reference = readAudio (folder["out.wav"]);
    ASSERT_EQ (reference.bitsPerSample, 24);

    const struct { const char* name; const char* magic; const char* format; } outputs[] = {
       #if JUCE_USE_FLAC
        { "out.flac", "fLaC", "FLAC file" },
        { "out.FLAC", "fLaC", "FLAC file" },
       #endif
        { "out.aiff", "FORM", "AIFF file" },
        { "out.aif", "FORM", "AIFF file" },
        { "out.wave", "RIFF", "WAV file" },
    };

    for (const auto& output : outputs)
    {
        SCOPED_TRACE (output.name);
        const auto run = runTool ({ "render", folder.path ("in.wav"), folder.path (output.name) });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (firstBytes (folder[output.name], 4), output.magic);

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (std::make_unique<juce::FileInputStream> (folder[output.name])));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), output.format);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->bitsPerSample, 24u);

        const auto audio = readAudio (folder[output.name]);
        ASSERT_EQ (audio.samples.getNumChannels(), 2);
        ASSERT_EQ (audio.samples.getNumSamples(), reference.samples.getNumSamples());

        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (audio.samples.getReadPointer (c), reference.samples.getReadPointer (c),
                                    sizeof (float) * (size_t) audio.samples.getNumSamples()), 0);
    }

    EXPECT_TRUE (hiddenNames (folder).isEmpty());
}

// A fault, a limit, a closed pipe or a signal nobody handles: the program
// ends as it would have, and the temporary file goes with it.
TEST (RenderOutputs, EveryWayARunIsEndedShortOfAKillLeavesNoTemporaryFile)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "POSIX signals and limits";
   #else
    TempFolder folder;
    // Long enough that no render ends by itself before its signal comes,
    // however fast the machine (the signals come as soon as the temporary
    // file is there; the CPU-time limit takes one second).
    ASSERT_TRUE (WavFileWriter::write (folder["in.wav"], noise (1, 48000 * 240, 0.1f, 2), 48000.0, 16).wasOk());
    ASSERT_TRUE (folder["out.wav"].replaceWithText ("an earlier render"));

    const struct { const char* name; const char* prelude; int signal; } endings[] = {
        { "a crash", "true", SIGSEGV },
        { "an abort (std::terminate)", "true", SIGABRT },
        { "a bus error", "true", SIGBUS },
        { "a closed pipe", "true", SIGPIPE },
        { "a user signal", "true", SIGUSR1 },
        { "an alarm", "true", SIGALRM },
        { "the CPU-time limit", "ulimit -S -t 1", SIGXCPU },
        { "the file-size limit", "ulimit -f 4096", SIGXFSZ },
    };

    for (const auto& ending : endings)
    {
        SCOPED_TRACE (ending.name);

        // A signal that this test process ignores (another test before it
        // may have set SIGPIPE so) would be ignored by the renderer too,
        // which inherits it: the renderer starts with the default here.
        struct sigaction previous {};
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset (&byDefault.sa_mask);
        sigaction (ending.signal, &byDefault, &previous);
        const struct Restore { int signal; struct sigaction action; ~Restore() { sigaction (signal, &action, nullptr); } } restore { ending.signal, previous };

        juce::ChildProcess shell;
        // Blocks of one sample in eco mode, so that the render lasts.
        const auto pid = startRenderAndWaitForItsFile (shell, folder, ending.prelude,
                                                       { "render", "--block", "1", "--eco", folder.path ("in.wav"), folder.path ("out.wav") });
        ASSERT_GT (pid, 0) << "no temporary file appeared";

        // The limits end the run themselves.
        if (juce::String (ending.prelude) == "true")
        {
            ASSERT_EQ (::kill (pid, ending.signal), 0);
        }

        const auto output = shell.readAllProcessOutput();
        ASSERT_TRUE (shell.waitForProcessToFinish (60000));
        EXPECT_TRUE (output.contains ("status " + juce::String (128 + ending.signal))) << output;
        EXPECT_TRUE (hiddenNames (folder).isEmpty()) << hiddenNames (folder).joinIntoString (", ");
        EXPECT_EQ (folder["out.wav"].loadFileAsString(), "an earlier render");
        folder["pid"].deleteFile();
    }
   #endif
}

// SIGKILL leaves the file; the next run for that output removes it, and
// nothing that could be another's: a file of the pattern that is a link,
// holds something else, is open in a process, was changed after the run
// started, or belongs to another output.
TEST (RenderOutputs, ATemporaryFileAKilledRunLeftGoesAtTheNextRunAndNoOtherFileDoes)
{
   #if ! JUCE_LINUX
    GTEST_SKIP() << "SIGKILL and /proc";
   #else
    TempFolder folder;
    ASSERT_TRUE (WavFileWriter::write (folder["in.wav"], noise (1, 48000 * 240, 0.1f, 2), 48000.0, 16).wasOk());
    ASSERT_TRUE (WavFileWriter::write (folder["short.wav"], noise (1, 4800, 0.1f, 3), 48000.0, 16).wasOk());

    juce::ChildProcess shell;
    const auto pid = startRenderAndWaitForItsFile (shell, folder, "true",
                                                   { "render", "--block", "1", folder.path ("in.wav"), folder.path ("out.wav") });
    ASSERT_GT (pid, 0);
    ASSERT_EQ (::kill (pid, SIGKILL), 0);
    ASSERT_TRUE (shell.waitForProcessToFinish (60000));
    folder["pid"].deleteFile();

    const auto left = hiddenNames (folder);
    ASSERT_EQ (left.size(), 1) << "SIGKILL leaves its file";
    EXPECT_TRUE (left[0].startsWith (".out_temp") && left[0].endsWith (".wav")) << left[0];

    // Files that must stay.
    const auto riff = [&] (const juce::String& name) { return folder["short.wav"].copyFileTo (folder[name]); };
    ASSERT_TRUE (folder[".out_tempdeadbeef.wav"].replaceWithText ("my notes, not audio"));
    ASSERT_TRUE (riff ("linked.wav"));
    ASSERT_TRUE (folder["linked.wav"].createSymbolicLink (folder[".out_temp1234.wav"], true));
    ASSERT_TRUE (riff (".out_temp5678.wav"));
    ASSERT_TRUE (riff (".out_tempabcd.wav"));
    ASSERT_TRUE (folder[".out_tempabcd.wav"].setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1)));
    ASSERT_TRUE (riff (".other_temp1234.wav"));
    ASSERT_TRUE (riff (".out_temp1234.wav.bak"));

    juce::ChildProcess holder;   // keeps one open, as a live writer would
    ASSERT_TRUE (holder.start (juce::StringArray { "/bin/sh", "-c", "exec 3<\"$0\"; echo open; exec sleep 60",
                                                   folder.path (".out_temp5678.wav") }, juce::ChildProcess::wantStdOut));
    char ready[5] = {};
    ASSERT_EQ (holder.readProcessOutput (ready, 4), 4);

    const auto kept = hiddenNames (folder);
    const auto run = runToolAfter ("true", { "render", folder.path ("short.wav"), folder.path ("out.wav") });
    holder.kill();

    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("removed " + folder.path (left[0]) + ", a temporary file left by an earlier run that was ended"))
        << run.output;
    auto expected = kept;
    expected.removeString (left[0]);
    EXPECT_EQ (hiddenNames (folder), expected);
    EXPECT_EQ (folder[".out_tempdeadbeef.wav"].loadFileAsString(), "my notes, not audio");
   #endif
}

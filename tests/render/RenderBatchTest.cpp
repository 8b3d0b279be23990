// Several inputs in one render: rendered at a time on threads of their own,
// each output is byte for byte what a render of that input alone writes, the
// summary keeps the inputs' order, and an input that fails while rendering
// stops none of the others.

#include "RenderTestSupport.h"

using namespace RenderTestSupport;

namespace
{
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    /** `count` takes of noise at 48 kHz, mono and stereo in turn, as
        folder/PREFIXtake0.wav ...; their full paths. */
    juce::StringArray writeTakes (const TempFolder& folder, const juce::String& prefix, int count, int numSamples)
    {
        juce::StringArray paths;

        for (int i = 0; i < count; ++i)
        {
            const auto name = prefix + "take" + juce::String (i) + ".wav";
            EXPECT_TRUE (WavFileWriter::write (folder[name], noise (1 + i % 2, numSamples, 0.1f, (unsigned) i + 20), 48000.0).wasOk());
            paths.add (folder.path (name));
        }

        return paths;
    }

    /** The summary's lines for the inputs (not the clip guard's lines
        under them, which start with spaces). */
    juce::StringArray inputLines (const juce::String& output)
    {
        juce::StringArray lines;

        for (const auto& line : juce::StringArray::fromLines (output.trimEnd()))
            if (! line.startsWith (" "))
                lines.add (line);

        return lines;
    }
}

TEST (RenderBatch, InputsRenderedAtATimeGiveTheBytesOfRendersOneByOne)
{
    // Mono and stereo, three rates, a FLAC input, and one loud enough for
    // the clip guard (its measuring pass runs a second processor).
    struct Input
    {
        const char* name;
        int numChannels;
        double rate;
        float amplitude;
    };

    const Input inputs[] = {
        { "a.wav", 2, 48000.0, 0.1f }, { "b.wav", 1, 44100.0, 0.2f },
       #if JUCE_USE_FLAC
        { "c.flac", 2, 48000.0, 0.1f },
       #else
        { "c.wav", 2, 48000.0, 0.1f },
       #endif
        { "d.wav", 2, 96000.0, 0.05f }, { "loud.wav", 1, 48000.0, 0.99f }, { "f.wav", 2, 48000.0, 0.1f },
    };

    TempFolder folder;
    juce::StringArray paths;

    for (size_t i = 0; i < std::size (inputs); ++i)
    {
        const auto& input = inputs[i];
        const auto file = folder[input.name];
        const auto samples = noise (input.numChannels, (int) input.rate / 4, input.amplitude, (unsigned) i + 1);
        auto format = WavFileWriter::FileFormat::wav;
        ASSERT_TRUE (WavFileWriter::formatForName (file, format));
        juce::String error;
        auto written = WavFileWriter::open (file, input.rate, input.numChannels, 24, error, format);
        ASSERT_NE (written, nullptr) << input.name << ": " << error;
        written->writer().writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        ASSERT_TRUE (written->close().wasOk()) << input.name;
        paths.add (folder.path (input.name));
    }

    const juce::StringArray sound { "--mic2", "MD421", "--balance", "0.3", "--output-level", "6" };

    // Each alone, on one thread.
    for (const auto& input : inputs)
    {
        juce::StringArray arguments { "render", "--jobs", "1" };
        arguments.addArray (sound);
        arguments.add (folder.path (input.name));
        arguments.add (folder.path ("alone/" + juce::File (input.name).getFileNameWithoutExtension() + ".wav"));
        ASSERT_TRUE (folder["alone"].createDirectory());
        const auto run = runTool (arguments);
        ASSERT_EQ (run.exitCode, 0) << input.name << run.output;
    }

    // All at once: more threads than inputs, fewer, and the default.
    for (const juce::String jobs : { "--jobs=8", "--jobs=2", "" })
    {
        SCOPED_TRACE (jobs.isEmpty() ? "default jobs" : jobs);
        const auto into = folder.path ("batch" + jobs.fromFirstOccurrenceOf ("=", false, false)) + "/";
        juce::StringArray arguments { "render" };
        arguments.addArray (sound);

        if (jobs.isNotEmpty())
            arguments.add (jobs);

        arguments.addArray (paths);
        arguments.add (into);
        const auto run = runTool (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto lines = inputLines (run.output);
        ASSERT_EQ (lines.size(), (int) std::size (inputs)) << run.output;

        for (size_t i = 0; i < std::size (inputs); ++i)
        {
            const auto name = juce::File (inputs[i].name).getFileNameWithoutExtension() + ".wav";
            SCOPED_TRACE (name);
            EXPECT_TRUE (lines[(int) i].startsWith (paths[(int) i] + " -> " + juce::File (into).getChildFile (name).getFullPathName()))
                << lines[(int) i];

            const auto alone = bytesOf (folder["alone/" + name]);
            ASSERT_GT (alone.getSize(), 1000u);
            EXPECT_TRUE (bytesOf (juce::File (into).getChildFile (name)) == alone) << "the bytes differ";
        }

        EXPECT_TRUE (run.output.contains ("clip guard: ")) << "the loud input's guard line is missing: " << run.output;
    }
}

TEST (RenderBatch, AnInputThatFailsWhileRenderingStopsNoOtherAndTheSummaryNamesEach)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "no limit on the size of a child process's files on Windows";
   #else
    // Under a file-size limit that the short inputs' outputs fit (a quarter
    // of a second, and the tail) and the long one's (20 s) does not.
    TempFolder folder;
    ASSERT_TRUE (WavFileWriter::write (folder["a.wav"], noise (2, 12000, 0.1f, 1), 48000.0).wasOk());
    ASSERT_TRUE (WavFileWriter::write (folder["long.wav"], noise (2, 48000 * 20, 0.1f, 2), 48000.0).wasOk());
    ASSERT_TRUE (WavFileWriter::write (folder["c.wav"], noise (1, 12000, 0.1f, 3), 48000.0).wasOk());
    const juce::StringArray inputs { folder.path ("a.wav"), folder.path ("long.wav"), folder.path ("c.wav") };

    for (const auto* jobs : { "--jobs=1", "--jobs=3" })
    {
        SCOPED_TRACE (jobs);
        const auto into = folder.path (juce::String ("out") + jobs[7]);
        ASSERT_TRUE (juce::File (into).createDirectory());

        juce::StringArray arguments { "render", jobs };
        arguments.addArray (inputs);
        arguments.add (into);
        const auto run = runToolAfter ("ulimit -f 2000 && trap '' XFSZ", arguments);
        EXPECT_EQ (run.exitCode, 1) << run.output;

        const auto made = [&] (const char* name) { return juce::File (into).getChildFile (name); };
        const auto failure = "cannot write " + made ("long.wav").getFullPathName() + ": File too large";
        EXPECT_TRUE (run.output.contains ("Speaker_QuillamoreCabs-render: " + failure)) << run.output;

        // The others are whole; the one that failed left nothing, no
        // temporary file either.
        for (const auto* name : { "a.wav", "c.wav" })
            EXPECT_EQ (readAudio (made (name)).samples.getNumChannels(), name[0] == 'a' ? 2 : 1) << name;

        EXPECT_EQ (juce::File (into).getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);

        // Standard output alone: a line per input, in their order, then the count.
        juce::StringArray command { "/bin/sh", "-c", "ulimit -f 2000 && trap '' XFSZ && exec \"$0\" \"$@\" 2>/dev/null",
                                    CABSIM_RENDER_PATH };
        command.addArray (arguments);
        ASSERT_TRUE (made ("a.wav").deleteFile() && made ("c.wav").deleteFile());
        const auto summary = runCommand (command, juce::ChildProcess::wantStdOut);
        const auto lines = juce::StringArray::fromLines (summary.output.trimEnd());
        ASSERT_EQ (lines.size(), 4) << summary.output;
        EXPECT_TRUE (lines[0].startsWith (inputs[0] + " -> " + made ("a.wav").getFullPathName() + " | 48000 Hz, stereo")) << lines[0];
        EXPECT_EQ (lines[1], inputs[1] + " -> " + made ("long.wav").getFullPathName() + " | failed: " + failure);
        EXPECT_TRUE (lines[2].startsWith (inputs[2] + " -> " + made ("c.wav").getFullPathName() + " | 48000 Hz, mono")) << lines[2];
        EXPECT_EQ (lines[3], "rendered 2 of 3 inputs; failed: " + inputs[1]);
    }
   #endif
}

TEST (RenderBatch, TheReadmesGnuParallelLineSpreadsCallsOfSeveralInputs)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "GNU parallel is a POSIX tool";
   #else
    // The renderer page's line (docs/renderer.md) with this machine (":") for the hosts, three inputs
    // a call: seven inputs make three calls, and each output is what one
    // call of all seven writes.
    TempFolder folder;
    const auto takes = writeTakes (folder, "takes/", 7, 6000);

    juce::StringArray all { "render" };
    all.addArray (takes);
    all.add (folder.path ("together") + "/");
    ASSERT_EQ (runTool (all).exitCode, 0);

    const auto line = juce::String ("cd \"$1\" && parallel -S : --workdir . -j1 -N 3 \"$0\" render {} rendered/ ::: takes/*.wav");
    const auto run = runCommand ({ "/bin/sh", "-c", line, CABSIM_RENDER_PATH, folder.folder.getFullPathName() },
                                 juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    ASSERT_EQ (run.exitCode, 0) << "is GNU parallel installed (scripts/install-deps.sh)? " << run.output;
    EXPECT_EQ (juce::StringArray::fromLines (run.output.trimEnd()).size(), 7) << run.output;

    for (int i = 0; i < 7; ++i)
    {
        const auto name = "take" + juce::String (i) + ".wav";
        EXPECT_TRUE (bytesOf (folder["rendered/" + name]) == bytesOf (folder["together/" + name])) << name;
    }
   #endif
}

TEST (RenderBatch, OnATerminalOneProgressLineCountsEveryInputAndGivesWayToEachSummaryLine)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "script(1) gives the renderer a terminal on POSIX only";
   #else
    // script(1) runs the renderer on a terminal of its own and keeps what
    // the terminal showed. One thread, so that the bar is up while the
    // inputs after the first render.
    TempFolder folder;
    const auto inputs = writeTakes (folder, "", 3, 48000 * 60);

    const auto command = juce::String (CABSIM_RENDER_PATH).quoted() + " render --jobs 1 " + inputs.joinIntoString (" ")
                         + " " + folder.path ("out") + "/";
    const auto run = runCommand ({ "script", "-qec", command, folder.path ("terminal") }, 0);
    ASSERT_EQ (run.exitCode, 0) << "is script(1) there?";
    const auto shown = folder["terminal"].loadFileAsString();

    // How far the bar has got when it is first drawn depends on the machine.
    EXPECT_TRUE (shown.contains (" of 3 inputs done, 1 rendering")) << shown;
    EXPECT_TRUE (shown.contains ("] 100%  3 of 3 inputs done")) << shown;

    // Each summary line starts a line of its own: the bar was wiped (a
    // carriage return) or the line before ended.
    for (const auto& input : inputs)
    {
        const auto at = shown.indexOf (input + " -> ");
        ASSERT_GT (at, 0) << shown;
        EXPECT_TRUE (shown[at - 1] == '\r' || shown[at - 1] == '\n') << shown.substring (juce::jmax (0, at - 60), at + 20);
    }
   #endif
}

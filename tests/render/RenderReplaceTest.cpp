// An output that is already there, replaced as a user expects: a
// write-protected file is refused (unless --force), a replaced file keeps its
// mode and, where the user may give it, its group, and no output replaces a
// file the command reads, through links either. What file modes decide runs
// as "nobody" when the suite runs as root (support/Unprivileged.h): root
// writes past them.

#include "RenderTestSupport.h"

#if JUCE_LINUX

#include <unistd.h>

using namespace RenderTestSupport;

namespace
{
    /** A folder the renderer's user may write in, with an input and an
        earlier output `m.wav` of that user, of the given mode. */
    struct Outputs
    {
        explicit Outputs (mode_t mode)
        {
            EXPECT_TRUE (Unprivileged::handOver (folder.folder));
            EXPECT_TRUE (WavFileWriter::write (folder["in.wav"], noise (1, 4800, 0.1f, 7), 48000.0).wasOk());
            EXPECT_TRUE (output.replaceWithText ("an earlier render"));
            EXPECT_TRUE (Unprivileged::handOver (output));
            EXPECT_EQ (chmod (output.getFullPathName().toRawUTF8(), mode), 0);
        }

        juce::StringArray arguments (const juce::StringArray& verbAndOptions) const
        {
            auto result = verbAndOptions;

            if (verbAndOptions[0] == "render")
                result.add (folder.path ("in.wav"));

            result.add (output.getFullPathName());
            return result;
        }

        TempFolder folder;
        const juce::File output = folder["m.wav"];
    };

    const juce::StringArray verbs[] = { { "render" }, { "ir" } };
}

TEST (RenderReplace, AWriteProtectedOutputIsRefusedUntouchedAndForceReplacesItKeepingItsMode)
{
    for (const auto& verb : verbs)
    {
        SCOPED_TRACE (verb[0]);
        Outputs files (0444);
        const auto before = snapshot (files.folder);

        const auto refused = runToolAsUser (files.arguments (verb), true);
        EXPECT_EQ (refused.exitCode, 1) << refused.output;
        EXPECT_EQ (refused.output, "Speaker_QuillamoreCabs-render: cannot write " + files.output.getFullPathName()
                                   + ": it is write-protected (--force replaces it)\n");
        EXPECT_EQ (snapshot (files.folder), before) << "the file or a temporary file was written";
        EXPECT_EQ (Unprivileged::modeOf (files.output), 0444);

        auto forced = files.arguments (verb);
        forced.insert (1, "--force");
        const auto replaced = runToolAsUser (forced);
        EXPECT_EQ (replaced.exitCode, 0) << replaced.output;
        EXPECT_GT (readAudio (files.output).samples.getNumSamples(), 0) << "not replaced by the new WAV file";
        EXPECT_EQ (Unprivileged::modeOf (files.output), 0444);
        EXPECT_EQ (files.folder.names(), juce::StringArray ({ "in.wav", "m.wav" })) << "a temporary file is left";
    }
}

TEST (RenderReplace, AReplacedOutputKeepsItsMode)
{
    for (const mode_t mode : { 0600u, 0640u, 0660u, 0644u, 0700u })
    {
        for (const auto& verb : verbs)
        {
            SCOPED_TRACE (juce::String::formatted ("%o ", (unsigned) mode) + verb[0]);
            Outputs files (mode);

            const auto run = runToolAsUser (files.arguments (verb));
            EXPECT_EQ (run.exitCode, 0) << run.output;
            EXPECT_GT (readAudio (files.output).samples.getNumSamples(), 0) << "not replaced by the new WAV file";
            EXPECT_EQ (Unprivileged::modeOf (files.output), mode);
        }
    }
}

// Only root may give a file another user's ownership and a group of its
// choice, so only root sets these cases up.
TEST (RenderReplace, AReplacedOutputKeepsItsOwnerAndGroupWhereTheUserMayGiveThem)
{
    if (! Unprivileged::isRoot())
        GTEST_SKIP() << "giving the output another owner and group needs root";

    const auto group = Unprivileged::otherGroup();

    if (! group.has_value())
        GTEST_SKIP() << "the system has no group besides the user's own";

    const auto nobody = Unprivileged::user();

    struct Case
    {
        const char* name;
        bool asRoot;            // the renderer as root, else as nobody
        bool memberOfGroup;     // nobody in the group
        mode_t modeAfter;
        gid_t groupAfter;
    };

    const Case cases[] = {
        { "root replacing another user's file keeps its owner and group", true, false, 0660, *group },
        { "a member of the file's group keeps it", false, true, 0660, *group },
        // The user's own group takes its place without the rights that were
        // the other group's.
        { "a user outside the file's group gives it none of that group's rights", false, false, 0600, nobody.gid },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Outputs files (0660);
        ASSERT_EQ (chown (files.output.getFullPathName().toRawUTF8(), nobody.uid, *group), 0);
        ASSERT_EQ (chmod (files.output.getFullPathName().toRawUTF8(), 0660), 0);

        const auto arguments = files.arguments ({ "render" });
        const auto run = c.asRoot ? runTool (arguments, true)
                                  : runToolAsUser (arguments, true, c.memberOfGroup ? juce::Array<gid_t> { *group } : juce::Array<gid_t>());
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_GT (readAudio (files.output).samples.getNumSamples(), 0);
        EXPECT_EQ (Unprivileged::ownerOf (files.output).uid, nobody.uid);
        EXPECT_EQ (Unprivileged::ownerOf (files.output).gid, c.groupAfter);
        EXPECT_EQ (Unprivileged::modeOf (files.output), c.modeAfter);
    }
}

// Links (symbolic, hard, a linked folder) reach a file the command reads
// under another name: refused as the file itself is, before anything is
// written.
TEST (RenderReplace, AnOutputThatReachesAFileTheCommandReadsThroughALinkIsRefused)
{
    // The files in a folder of their own, which the linked folder reaches
    // (a link to the folder that holds it would be a cycle).
    TempFolder folder;
    ASSERT_TRUE (WavFileWriter::write (folder["takes/in.wav"], noise (1, 4800, 0.1f, 8), 48000.0).wasOk());

    {
        Speaker_QuillamoreCabsAudioProcessor saved;
        juce::MemoryBlock state;
        saved.getStateInformation (state);
        ASSERT_TRUE (folder["takes/saved.state"].replaceWithData (state.getData(), state.getSize()));
    }

    ASSERT_EQ (symlink ("takes/in.wav", folder.path ("link.wav").toRawUTF8()), 0);
    ASSERT_EQ (link (folder.path ("takes/in.wav").toRawUTF8(), folder.path ("hard.wav").toRawUTF8()), 0);
    ASSERT_EQ (symlink ("takes", folder.path ("linked").toRawUTF8()), 0);
    ASSERT_EQ (symlink ("takes/saved.state", folder.path ("state-link.wav").toRawUTF8()), 0);

    struct Case
    {
        const char* name;
        juce::StringArray arguments;   // "@name": that file in the folder
        const char* message;
    };

    const Case cases[] = {
        { "a symbolic link to the input", { "render", "@takes/in.wav", "@link.wav" }, "link.wav would overwrite the input" },
        { "the input through a symbolic link", { "render", "@link.wav", "@takes/in.wav" }, "in.wav would overwrite the input" },
        { "a hard link to the input", { "render", "@takes/in.wav", "@hard.wav" }, "hard.wav would overwrite the input" },
        { "the input through a linked folder", { "render", "@takes/in.wav", "@linked/in.wav" }, "would overwrite the input" },
        { "the input by folder, through a linked folder", { "render", "@takes/in.wav", "@linked" }, "would overwrite the input" },
        { "a link to the state file, from ir", { "ir", "--state", "@takes/saved.state", "@state-link.wav" },
          "state-link.wav would overwrite the state file" },
        { "a link to the state file, from render", { "render", "--state", "@takes/saved.state", "@takes/in.wav", "@state-link.wav" },
          "state-link.wav would overwrite the state file" },
        { "the state file through a linked folder, with --force", { "ir", "--force", "--state", "@takes/saved.state", "@linked/saved.state" },
          "would overwrite the state file" },
    };

    const auto before = snapshot (folder);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray arguments;

        for (auto argument : c.arguments)
            arguments.add (argument.startsWithChar ('@') ? folder.folder.getFullPathName() + "/" + argument.substring (1)
                                                         : argument);

        const auto run = runTool (arguments, true);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (snapshot (folder), before) << "a file was written";
    }
}

#endif

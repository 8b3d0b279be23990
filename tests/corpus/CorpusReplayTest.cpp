// Replays the fuzz corpora kept in fuzz/corpus/ through the checks the fuzz
// targets make (fuzz/FuzzChecks.h): every kept input must still load without
// a crash and keep the same promises. Under the sanitizer build this also
// checks each input for memory errors.

#include <gtest/gtest.h>

#include "FuzzChecks.h"
#include "corpus/FuzzCorpora.h"
#include "support/StdoutCapture.h"

#include <set>
#include <string>

namespace
{
    std::set<std::string> namesOf (const std::vector<FuzzCorpora::Input>& inputs)
    {
        std::set<std::string> names;

        for (auto& input : inputs)
            names.insert (input.name);

        return names;
    }
}

TEST (FuzzCorpusReplay, StateBlocksRestoreAndSaveStably)
{
    ASSERT_FALSE (FuzzCorpora::stateInputs.empty());

    FuzzChecks::StateRoundTrip roundTrip;

    for (auto& input : FuzzCorpora::stateInputs)
        EXPECT_EQ (roundTrip.check (input.data, input.size), juce::String()) << input.name;
}

TEST (FuzzCorpusReplay, IRFilesLoadWithinTheLoadersPromises)
{
    // The named seeds cover each format the loader reads and each way a
    // file is commonly broken; the fuzzer's own finds are named by hash.
    const auto names = namesOf (FuzzCorpora::irFileInputs);

    for (auto seed : { "int8-mono.wav", "int16-stereo.wav", "int24-extensible.wav", "int32-mono.wav",
                       "float32-stereo.wav", "int24-rf64.wav", "int16-list-before-data.wav",
                       "int24-truncated-data.wav", "int16-claims-a-million-frames.wav" })
        EXPECT_EQ (names.count (seed), 1u) << seed;

    const juce::TemporaryFile scratch (".wav");
    TestSupport::StdoutCapture quiet;   // a file that cannot be loaded is logged

    for (auto& input : FuzzCorpora::irFileInputs)
        EXPECT_EQ (FuzzChecks::checkIRFile (scratch.getFile(), input.data, input.size), juce::String()) << input.name;
}

TEST (FuzzCorpusReplay, TheWellFormedSeedsLoadAsIRs)
{
    // A loader that refused every file would keep all of its promises: the
    // seeds that are good files must give an IR, not the placeholder.
    const juce::TemporaryFile scratch (".wav");

    for (auto& input : FuzzCorpora::irFileInputs)
    {
        const std::string name = input.name;

        if (name.find ("-mono.wav") == std::string::npos && name.find ("-stereo.wav") == std::string::npos
            && name.find ("-extensible.wav") == std::string::npos)
            continue;

        // 64-bit float and AIFF are not formats the library's loader
        // takes (the placeholder); a microphone's own file may be either.
        const bool libraryRefuses = name.rfind ("float64", 0) == 0 || name.rfind ("aiff", 0) == 0;

        {
            juce::FileOutputStream out (scratch.getFile());
            ASSERT_TRUE (out.openedOk() && out.setPosition (0) && out.truncate().wasOk() && out.write (input.data, input.size));
        }

        TestSupport::StdoutCapture quiet;
        const auto ir = IRFileLoader::loadIRFile (scratch.getFile().getFullPathName());
        EXPECT_EQ (ir.getNumSamples(), libraryRefuses ? 2 : 48) << name;

        const auto own = OwnIRFile::read (scratch.getFile());
        ASSERT_TRUE (own.ok()) << name << ": " << own.problem;
        EXPECT_EQ (own.source->samples.getNumSamples(), 48) << name;
    }
}

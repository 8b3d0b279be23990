// Silent output while sound comes in: counted by cause and named in the log,
// so that a silence a listener hears says whether the mix asked for it.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/ParameterTable.h"
#include "processor/ProcessorFixtures.h"
#include "processor/SilenceWatch.h"
#include "support/StdoutCapture.h"

using namespace ProcessorFixtures;
using TestSupport::StdoutCapture;
namespace P = ParameterTable;

namespace
{
    /** The lines of the log that start with one of the watch's words. */
    std::string watchLines (const std::string& log)
    {
        std::string lines;
        // Each pass takes one line from start up to and including its newline, so start moves on
        // by at least one character and the loop ends.
        size_t start = 0;

        while (start < log.size())
        {
            auto end = log.find ('\n', start);
            // The newline stays part of the line, because the expected texts end in one. A last
            // line without a newline runs to the end of the log.
            end = end == std::string::npos ? log.size() : end + 1;
            const auto line = log.substr (start, end - start);

            // With position 0, rfind can match only at the very start of the line, so a line that
            // merely contains the words further on is left out.
            if (line.rfind ("Output silent", 0) == 0 || line.rfind ("Placeholder IR", 0) == 0)
                lines += line;

            start = end;
        }

        return lines;
    }
}

// The run logic on hand-made blocks: at 48 kHz a run must last 48 samples
// (1 ms) to be named; blocks with silent input, silenced by the guard or
// before the first IR sum are no silence of the processor's making.
TEST (SilenceWatch, NamesEachRunOnceWhenItEndsWithEveryCauseSeenInIt)
{
    using Block = SilenceWatch::Block;
    const auto sound = [] { Block b; b.numSamples = 32; return b; };
    // Works on a copy of the sounding block and marks it silent before the cause is applied, so a
    // case adds only the flags that explain the silence.
    const auto silent = [&] (std::function<void (Block&)> cause) { auto b = sound(); b.outputSilent = true; cause (b); return b; };

    const auto fading = silent ([] (Block& b) { b.fading = true; });
    const auto mixOff = silent ([] (Block& b) { b.irSumSilent = true; });
    const auto unknown = silent ([] (Block&) {});
    // Both flags are set: the log names both causes, but the block is counted under the
    // placeholder alone.
    const auto placeholderOff = silent ([] (Block& b) { b.irSumSilent = b.placeholder = true; });
    const auto quietIn = silent ([] (Block& b) { b.inputSilent = true; });
    const auto guarded = silent ([] (Block& b) { b.silencedByGuard = true; });
    const auto starting = silent ([] (Block& b) { b.beforeFirstIRSum = true; });

    struct Case
    {
        const char* name;
        std::vector<Block> blocks;   // a sounding block follows them
        const char* lines;
        // Indexed by Cause value; the first entry is the placeholder and the last is no known
        // cause. Each silent block adds to one entry, even when the log names several causes for
        // its run.
        std::array<int, SilenceWatch::numCauses> counts;
    };

    // One block is 32 samples, under the 48 needed, so it is counted but not named; two blocks
    // make 64 and are named.
    const Case cases[] {
        { "one block is under 1 ms", { unknown }, "", { 0, 0, 0, 1 } },
        { "two blocks", { unknown, unknown },
          "Output silent for 2 blocks (64 samples) with sound in: no cause known\n", { 0, 0, 0, 2 } },
        { "a change fading in from a switched-off mix", { mixOff, mixOff, fading, fading },
          "Output silent for 4 blocks (128 samples) with sound in: the IR sum is silent, a change fading in\n", { 0, 2, 2, 0 } },
        { "a placeholder", { placeholderOff, placeholderOff },
          "Output silent for 2 blocks (64 samples) with sound in: the IR sum is silent, a microphone plays the placeholder\n"
          "Placeholder IR played for 2 blocks (64 samples)\n", { 2, 0, 0, 0 } },
        { "silent input, the guard, the start: none counted", { quietIn, quietIn, guarded, guarded, starting, starting }, "", { 0, 0, 0, 0 } },
        { "a run broken by silent input is two runs", { unknown, unknown, quietIn, unknown, unknown },
          "Output silent for 2 blocks (64 samples) with sound in: no cause known\n"
          "Output silent for 2 blocks (64 samples) with sound in: no cause known\n", { 0, 0, 0, 4 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new watch for each case, so that counts and an open run do not carry over.
        SilenceWatch watch;
        StdoutCapture log;

        for (const auto& block : c.blocks)
            watch.feed (block, 48000.0);

        // Taken while the last run is still open. Where silent input breaks a run in two, the
        // first may already be named here, so this text is only required to differ from the full
        // one, not to be empty.
        const auto before = watchLines (log.text());
        watch.feed (sound(), 48000.0);

        // A case that expects no lines has the same empty text before and after, so the comparison
        // would fail there.
        if (*c.lines != 0)
        {
            EXPECT_NE (before, c.lines) << "the last run named before it ended";
        }

        EXPECT_EQ (watchLines (log.text()), c.lines);

        for (int cause = 0; cause < SilenceWatch::numCauses; ++cause)
            EXPECT_EQ (watch.getNumSilentBlocks ((SilenceWatch::Cause) cause), c.counts[(size_t) cause]) << cause;
    }
}

// The processor's silences with noise in, both microphones a unit impulse (the
// output is 6 x (mix) x the input, at most 0.6 at 0 dB, up to 2.4 at +12 dB). A change fades in over 20 ms (15 blocks of
// 64 at 48 kHz), so a mix switched off is exactly silent from the 16th block on.
TEST (SilenceWatch, TheProcessorsSilencesAreCountedUnderTheirCauses)
{
    TemporaryLibrary library;
    library.writeDefaultIRs ({ 1.0f }, { 1.0f });
    constexpr int blocksAfterChange = 40, fadeBlocks = 960 / 64;

    struct Case
    {
        const char* name;
        std::vector<std::pair<int, float>> change, back;   // raw writes, then the request
        const char* lines;
        int silentMix, placeholder, unknown, guarded, placeholderBlocks;
    };

    // 40 blocks less 15 of fading leave 25 silent ones, which is 1600 samples.
    const auto silentRun = std::to_string (blocksAfterChange - fadeBlocks) + " blocks ("
                           + std::to_string (64 * (blocksAfterChange - fadeBlocks)) + " samples)";
    const auto silentMix = "Output silent for " + silentRun + " with sound in: the IR sum is silent\n";
    // The placeholder plays from the change on, so its line has all 40 blocks (2560 samples),
    // while the output falls silent only after the fade, for 25.
    const auto placeholder = "Output silent for " + silentRun + " with sound in: the IR sum is silent, a microphone plays the placeholder\n"
                             "Placeholder IR played for " + std::to_string (blocksAfterChange) + " blocks ("
                             + std::to_string (64 * blocksAfterChange) + " samples)\n";
    const int afterFade = blocksAfterChange - fadeBlocks;

    // The numbers follow the field order: silentMix, placeholder, unknown, guarded,
    // placeholderBlocks. In the clipping case the guard silences the output, so the watch names
    // and counts nothing.
    const Case cases[] {
        { "both microphones off", { { P::mic1_is_activated, 0 }, { P::mic2_is_activated, 0 }, { P::create_new_IRsum, 1 } },
          { { P::mic1_is_activated, 1 }, { P::mic2_is_activated, 1 }, { P::create_new_IRsum, 1 } },
          silentMix.c_str(), afterFade, 0, 0, 0, 0 },
        { "microphone 1 off, microphone 2 with no model",
          { { P::mic1_is_activated, 0 }, { P::mic2_SM57_is_selected, 0 }, { P::mic2_load_new_IR, 1 } },
          { { P::mic1_is_activated, 1 }, { P::mic2_SM57_is_selected, 1 }, { P::mic2_load_new_IR, 1 } },
          placeholder.c_str(), 0, afterFade, 0, 0, blocksAfterChange },
        { "the level so high that every block clips", { { P::output_level, 12.0f } }, { { P::output_level, 0.0f } },
          "", 0, 0, 0, afterFade, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Speaker_QuillamoreCabsAudioProcessor processor;
        prepare (processor, library, 48000.0, 64);
        // The fixed seed gives each case the same noise, so the block counts are repeatable.
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-0.1f, 0.1f);

        const auto playBlocks = [&] (int count)
        {
            for (int n = 0; n < count; ++n)
            {
                juce::AudioBuffer<float> block (2, 64);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 64; ++i)
                        block.setSample (ch, i, noise (random));

                juce::MidiBuffer midi;
                processor.processBlock (block, midi);
            }
        };

        StdoutCapture log;
        // Sound plays before the change, so there is an old mix to fade out from.
        playBlocks (4);

        for (auto [index, value] : c.change)
            processor.setParameter (index, value);

        // The counts are exact only if the change is taken up in the first of these blocks: 15
        // fade and the other 25 are silent.
        playBlocks (blocksAfterChange);
        // The silent run is still open, so it must not be named yet.
        EXPECT_EQ (watchLines (log.text()), "");

        for (auto [index, value] : c.back)
            processor.setParameter (index, value);

        // The returning sound ends the run, which brings out its line; two blocks more than the
        // fade's 15 leave some room.
        playBlocks (fadeBlocks + 2);
        EXPECT_EQ (watchLines (log.text()), c.lines);

        const auto& watch = processor.getSilenceWatch();
        EXPECT_EQ (watch.getNumSilentBlocks (SilenceWatch::silentIRSum), c.silentMix);
        EXPECT_EQ (watch.getNumSilentBlocks (SilenceWatch::placeholderIR), c.placeholder);
        EXPECT_EQ (watch.getNumSilentBlocks (SilenceWatch::unknownCause), c.unknown);
        // One side of each fade is audible, so no block during a fade is wholly silent.
        EXPECT_EQ (watch.getNumSilentBlocks (SilenceWatch::changeFading), 0);
        EXPECT_EQ (watch.getNumPlaceholderBlocks(), c.placeholderBlocks);
        // A lower bound, since blocks may also be silenced while the level is still changing; the
        // processor keeps this count itself, apart from the watch.
        EXPECT_GE (processor.getNumSilencedBlocks(), c.guarded);
    }
}

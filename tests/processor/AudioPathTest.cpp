#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "processor/ClipGuard.h"
#include "processor/ProcessorFixtures.h"
#include "support/Convolution.h"
#include "support/HeapCounter.h"
#include "support/StdoutCapture.h"

// The tests read and write parameters by index through getParameter and setParameter, which JUCE
// marks as deprecated; the matching macro at the end of the file restores the warnings.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

using namespace ProcessorFixtures;
using TestSupport::directConvolution;
using TestSupport::StdoutCapture;

namespace
{
    // Parameter indices. The first three are requests that a callback serves and sets back to 0;
    // the last is an output, 1 after a block that was silenced and 0 after one that passed.
    constexpr int mic1LoadRequest = 67, mic2LoadRequest = 68, rebuildRequest = 69, hasClipped = 72;

    /** The IR sum of the default mix, computed by hand: balance -0.5 gives
        microphone 1 a gain of 0.75 and microphone 2 0.25, and the make-up gain
        is 6. */
    std::vector<double> defaultIRSum (const std::vector<float>& mic1, const std::vector<float>& mic2)
    {
        auto h1 = normalised (mic1), h2 = normalised (mic2);
        // The sum is as long as the longer response, so the shorter one adds nothing past its own
        // end.
        std::vector<double> sum (std::max (h1.size(), h2.size()), 0.0);

        // For two unit impulses this gives 6 * 0.75 = 4.5 and 6 * 0.25 = 1.5, together the factor
        // 6 that the impulse tests use.
        for (size_t i = 0; i < h1.size(); ++i) sum[i] += 6.0 * 0.75 * h1[i];
        for (size_t i = 0; i < h2.size(); ++i) sum[i] += 6.0 * 0.25 * h2[i];

        return sum;
    }

    /** Plays `signal` (both channels) through the processor in blocks of the
        given sizes, cycling through them, and returns the output channels. */
    std::array<std::vector<float>, 2> play (Speaker_QuillamoreCabsAudioProcessor& processor,
                                           const std::array<std::vector<float>, 2>& signal,
                                           const std::vector<int>& blockSizes)
    {
        // Both channels must be as long as the first, which sets the length, and blockSizes must
        // not be empty because the index is taken modulo its size.
        std::array<std::vector<float>, 2> output;
        size_t position = 0, sizeIndex = 0;

        while (position < signal[0].size())
        {
            // The last block is cut to what is left: 20000 samples in blocks of 8192 are played as
            // 8192, 8192 and 3616.
            auto blockSize = std::min ((size_t) blockSizes[sizeIndex++ % blockSizes.size()], signal[0].size() - position);
            juce::AudioBuffer<float> block (2, (int) blockSize);

            for (int channel = 0; channel < 2; ++channel)
                for (size_t i = 0; i < blockSize; ++i)
                    block.setSample (channel, (int) i, signal[(size_t) channel][position + i]);

            process (processor, block);

            for (int channel = 0; channel < 2; ++channel)
                for (size_t i = 0; i < blockSize; ++i)
                    output[(size_t) channel].push_back (block.getSample (channel, (int) i));

            position += blockSize;
        }

        return output;
    }

    /** Prepares the processor at 48 kHz and plays one silent block, which
        serves the requests of the start. */
    void prepareAndServeTheStart (Speaker_QuillamoreCabsAudioProcessor& processor, const TemporaryLibrary& library, int blockSize)
    {
        // After this call the load and rebuild requests are back at 0, so whatever a test then
        // logs or finds in the parameters comes from its own change.
        prepare (processor, library, 48000.0, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();
        process (processor, block);
    }
}

//==============================================================================
TEST (ProcessorLog, PrepareToPlayWritesItsEightEntries)
{
    TemporaryLibrary library;
    Speaker_QuillamoreCabsAudioProcessor processor;
    processor.getEngine().setLibraryBaseDirectoryForTesting (library.getBase());
    // The block size set here is 512 while prepareToPlay is given 256. The log is expected to show
    // 512, so the entry has to come from the processor's stored setting and not from the argument.
    processor.setPlayConfigDetails (2, 2, 44100.0, 512);
    // Both requests start at 0, so finding them at 1 afterwards shows that prepareToPlay raised
    // them.
    processor.setParameter (mic1LoadRequest, 0.0f);
    processor.setParameter (mic2LoadRequest, 0.0f);

    StdoutCapture log;
    processor.prepareToPlay (44100.0, 256);
    auto text = log.take();

    const std::string expected =
        "\n..............................\n\n\n"
        "\nSample Rate:\t\t44100\n"
        "\nsamplesPerBlock:\t512\n"
        "\ngetNumInputChannels():\t\t2\n"
        "getMainBusNumInputChannels():\t2\n"
        "getNumOutputChannels():\t\t2\n"
        "getMainBusNumOutputChannels():\t2\n"
        "\n.....prepareToPlay() done.....\n\n\n";

    // Checked first because the subtraction below is unsigned and would wrap around for a text
    // that is too short.
    ASSERT_GE (text.size(), expected.size());
    EXPECT_EQ (text.substr (text.size() - expected.size()), expected);
    // Whatever comes before the eight entries has to begin with this sample rate entry; find
    // returns 0 only for a match at the very start.
    EXPECT_EQ (text.substr (0, text.size() - expected.size()).find ("\nSample Rate: 44100\n"), 0u) << text;

    EXPECT_EQ (processor.getParameter (mic1LoadRequest), 1.0f);
    EXPECT_EQ (processor.getParameter (mic2LoadRequest), 1.0f);
}

TEST (ProcessorLog, FirstCallbackLoadsMic1ThenMic2ThenBuildsOnce)
{
    TemporaryLibrary library;   // empty: both loads log their missing file
    Speaker_QuillamoreCabsAudioProcessor processor;
    prepare (processor, library, 48000.0, 64);

    StdoutCapture log;
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    // The order of the text is the order of the work: microphone 1, microphone 2, then a single
    // rebuild that covers both loads.
    EXPECT_EQ (log.take(), missingIRLine (library, "48000", mic1DefaultFile)
                         + missingIRLine (library, "48000", mic2DefaultFile)
                         + rebuildLines (2));

    // A served request goes back to 0 even though the file was missing, so a failed load is not
    // tried again in the next callback.
    for (int request : { mic1LoadRequest, mic2LoadRequest, rebuildRequest })
        EXPECT_EQ (processor.getParameter (request), 0.0f) << request;

    // Nothing pending: the next callback writes nothing.
    processor.processBlock (block, midi);
    EXPECT_EQ (log.take(), "");
}

// Each case writes one parameter on a fresh, running processor and reads from the log which work
// the next callback did. The library is empty, so a load shows up as its missing file entry.
TEST (ProcessorRequests, OnlyExactOneLoadsAndAnyNonZeroRebuilds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* name;
        int index;
        float value;
        bool loadsMic1, loadsMic2, rebuilds;
        // The value left in the parameter: a served request ends at 0, an ignored one keeps what
        // was written.
        float after;    // NaN: stays NaN
    };

    // A load request counts only at exactly 1, so 0.5, 2 and NaN are ignored, while a rebuild is
    // asked for by whatever differs from 0. NaN differs from 0 and rebuilds; -0.0 compares equal
    // to 0 and does not. A load brings a rebuild with it, and changing a choice without a request
    // does nothing.
    const Case cases[] {
        { "mic1 1.0",     mic1LoadRequest, 1.0f,  true,  false, true,  0.0f },
        { "mic1 0.5",     mic1LoadRequest, 0.5f,  false, false, false, 0.5f },
        { "mic1 NaN",     mic1LoadRequest, nan,   false, false, false, nan },
        { "mic1 2.0",     mic1LoadRequest, 2.0f,  false, false, false, 2.0f },
        { "mic2 1.0",     mic2LoadRequest, 1.0f,  false, true,  true,  0.0f },
        { "rebuild 2.0",  rebuildRequest,  2.0f,  false, false, true,  0.0f },
        { "rebuild 0.5",  rebuildRequest,  0.5f,  false, false, true,  0.0f },
        { "rebuild NaN",  rebuildRequest,  nan,   false, false, true,  0.0f },
        { "rebuild -1",   rebuildRequest,  -1.0f, false, false, true,  0.0f },
        { "rebuild -0.0", rebuildRequest,  -0.0f, false, false, false, -0.0f },
        { "choice only",  2,               1.0f,  false, false, false, 1.0f },
    };

    TemporaryLibrary library;

    for (auto c : cases)
    {
        SCOPED_TRACE (c.name);
        Speaker_QuillamoreCabsAudioProcessor processor;
        // Without this the two loads pending from the start would be served in the captured
        // callback and hide the effect of the case.
        prepareAndServeTheStart (processor, library, 32);

        processor.setParameter (c.index, c.value);

        juce::AudioBuffer<float> block (2, 32);
        block.clear();
        StdoutCapture log;
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);

        const auto expected = (c.loadsMic1 ? missingIRLine (library, "48000", mic1DefaultFile) : std::string())
                            + (c.loadsMic2 ? missingIRLine (library, "48000", mic2DefaultFile) : std::string())
                            + (c.rebuilds ? rebuildLines (2) : std::string());
        EXPECT_EQ (log.take(), expected);

        auto after = processor.getParameter (c.index);

        // NaN does not compare equal to itself, so EXPECT_EQ would fail even when the parameter
        // was left untouched.
        if (std::isnan (c.after))
        {
            EXPECT_TRUE (std::isnan (after));
        }
        else
        {
            EXPECT_EQ (after, c.after);
        }
    }
}

TEST (ProcessorRequests, ARestoredStateIsHeardWhetherRestoredBeforeOrAfterPrepare)
{
    // The default files are plain impulses; microphone 1's SM7 on the V30 at
    // position 0 is an impulse three samples late. The restored state picks
    // that position and switches microphone 2 off, so only a load of
    // microphone 1 and a rebuild make the delay heard.
    TemporaryLibrary library;
    library.writeDefaultIRs ({ 1.0f }, { 1.0f });
    library.writeIR ("48000", "028a-SM7-V30-4x12.wav", { 0.0f, 0.0f, 0.0f, 1.0f });

    // The state is taken from a separate processor, so the one under test can learn of the new
    // position and the switched-off microphone only through the restore.
    juce::MemoryBlock state;
    {
        Speaker_QuillamoreCabsAudioProcessor donor;
        donor.setParameter (ParameterTable::spkr1_SM7_V30_position, 0.0f);
        donor.setParameter (ParameterTable::mic2_is_activated, 0.0f);
        donor.getStateInformation (state);
    }

    // Restored before, the state is already in place when the loads of the start run. Restored
    // after, the default sound is already playing and the processor has to load and rebuild on its
    // own account.
    for (bool restoreAfterPrepare : { false, true })
    {
        SCOPED_TRACE (restoreAfterPrepare ? "restored while playing" : "restored before prepareToPlay");
        Speaker_QuillamoreCabsAudioProcessor processor;
        juce::AudioBuffer<float> block (2, 64);

        if (! restoreAfterPrepare)
            processor.setStateInformation (state.getData(), (int) state.getSize());

        prepare (processor, library, 48000.0, 64);
        block.clear();
        process (processor, block);

        if (restoreAfterPrepare)
            processor.setStateInformation (state.getData(), (int) state.getSize());

        // The document carries no load request: the restore writes none.
        EXPECT_EQ (processor.getParameter (mic1LoadRequest), 0.0f);

        // Let any tail of the default sound and the 20 ms crossfade to the
        // restored one play out, then play an impulse.
        for (int i = 0; i < 20; ++i)
        {
            // Twenty blocks of 64 are 1280 samples, more than the 960 that a 20 ms crossfade takes
            // at 48 kHz.
            block.clear();
            process (processor, block);
        }

        block.clear();
        block.setSample (0, 0, 0.1f);
        process (processor, block);

        // The default responses have no delay, so a value at sample 0 would mean that the old
        // sound is still heard. The restored one puts the impulse at sample 3, where the test asks
        // only that it is louder than the input.
        EXPECT_NEAR (block.getSample (0, 0), 0.0f, 1e-6f);
        EXPECT_GT (block.getSample (0, 3), 0.1f);
        EXPECT_EQ (processor.getParameter (mic1LoadRequest), 0.0f);
        EXPECT_EQ (processor.getParameter (mic2LoadRequest), 0.0f);
    }
}

//==============================================================================
TEST (ClipGuard, JudgesThePeakOfEveryChannel)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case { float sample; int channel; bool exceeds; };

    const Case cases[] {
        { 1.0f, 0, false }, { -1.0f, 1, false }, { 0.5f, 1, false },
        { 1.0001f, 0, true }, { -1.0001f, 1, true }, { std::nextafter (1.0f, 2.0f), 1, true },
        { nan, 1, true }, { inf, 0, true }, { -inf, 1, true },
    };

    for (auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.sample) + " in channel " + juce::String (c.channel));

        // The first, a middle and the last sample, so a search that leaves out either end of the
        // block is caught.
        for (int position : { 0, 17, 63 })
        {
            juce::AudioBuffer<float> buffer (2, 64);
            buffer.clear();
            // A loud but allowed sample next to the one under test. It sits at index 5, which is
            // not among the positions tried, so it is never overwritten.
            buffer.setSample (0, 5, 0.9f);
            buffer.setSample (c.channel, position, c.sample);
            EXPECT_EQ (ClipGuard::exceedsFullScale (buffer), c.exceeds) << position;
        }
    }

    juce::AudioBuffer<float> cleared (2, 8);
    cleared.clear();
    EXPECT_FALSE (ClipGuard::exceedsFullScale (cleared));

    // With no channels there is no peak to find, and the answer has to be false although the
    // buffer has a length of 8.
    juce::AudioBuffer<float> noChannels (0, 8);
    EXPECT_FALSE (ClipGuard::exceedsFullScale (noChannels));
}

TEST (ClipGuard, SilencesTheWholeBlockAndRecovers)
{
    // Both microphones a unit impulse: the IR sum is 6 times an impulse, so an
    // input sample x comes out as 6x.
    TemporaryLibrary library;
    library.writeDefaultIRs ({ 1.0f }, { 1.0f });

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // logLine: what the log says of the silenced block once sound returns.
    struct Case { const char* name; float input; bool clips; const char* logLine; };

    const Case cases[] {
        { "peak 0.9",        0.15f,  false, nullptr },
        { "peak 1.5",        0.25f,  true,  "Clip guard silenced 1 blocks (64 samples), largest peak 1.5\n" },
        { "negative peak",   -0.25f, true,  "Clip guard silenced 1 blocks (64 samples), largest peak 1.5\n" },
        { "NaN input",       nan,    true,  "Clip guard silenced 1 blocks (64 samples), largest peak 0, some not finite\n" },
        { "infinite input",  inf,    true,  "Clip guard silenced 1 blocks (64 samples), largest peak 0, some not finite\n" },
        { "huge input",      3e38f,  true,  "Clip guard silenced 1 blocks (64 samples), largest peak 0, some not finite\n" },
    };

    for (auto c : cases)
    {
        SCOPED_TRACE (c.name);
        Speaker_QuillamoreCabsAudioProcessor processor;
        prepare (processor, library, 48000.0, 64);

        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        block.setSample (0, 3, 0.01f);
        block.setSample (1, 10, c.input);
        process (processor, block);

        EXPECT_EQ (processor.getParameter (hasClipped), c.clips ? 1.0f : 0.0f);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 64; ++i)
            {
                auto expected = c.clips ? 0.0f
                              : channel == 0 && i == 3 ? 0.06f
                              : channel == 1 && i == 10 ? 6.0f * c.input : 0.0f;
                ASSERT_NEAR (block.getSample (channel, i), expected, 1e-5f) << channel << " " << i;
            }

        // The next block is judged afresh; a non-finite block leaves nothing
        // behind in the tail.
        juce::AudioBuffer<float> next (2, 64);
        next.clear();
        next.setSample (0, 0, 0.1f);
        juce::MidiBuffer midi;
        StdoutCapture log;
        processor.processBlock (next, midi);

        EXPECT_EQ (processor.getParameter (hasClipped), 0.0f);
        EXPECT_NEAR (next.getSample (0, 0), 0.6f, 1e-5f);
        EXPECT_NEAR (next.getMagnitude (1, 0, 64), 0.0f, 1e-5f);

        // A silence the guard made is counted and named, once, when sound
        // returns.
        EXPECT_EQ (processor.getNumSilencedBlocks(), c.clips ? 1 : 0);
        const auto text = log.text();
        const auto at = text.find ("Clip guard");
        EXPECT_EQ (at == std::string::npos ? std::string() : text.substr (at), c.logLine != nullptr ? c.logLine : "");
    }
}

//==============================================================================
TEST (ProcessorAudio, OutputIsTheBlockConvolvedWithTheHandComputedIRSum)
{
    // Two responses of different length, so the part of the sum that comes from the longer one
    // alone is tested too.
    const auto mic1 = decayingNoise (300, 1);
    const auto mic2 = decayingNoise (1000, 2);
    TemporaryLibrary library;
    library.writeDefaultIRs (mic1, mic2);
    const auto irSum = defaultIRSum (mic1, mic2);

    std::mt19937 rng (3);
    // The signal is kept small so that the output stays below full scale; a silenced block would
    // not match the convolution.
    std::uniform_real_distribution<float> dist (-0.05f, 0.05f);
    std::array<std::vector<float>, 2> signal;

    // The last 3000 of the 20000 samples are silent, so the tail of the convolution rings out
    // inside the compared range.
    for (auto& channel : signal)
        for (int i = 0; i < 20000; ++i)
            channel.push_back (i < 17000 ? dist (rng) : 0.0f);

    std::array<std::vector<double>, 2> expected;
    // Worked out sample by sample without blocks, so one expected result holds for all the
    // schedules below.
    for (size_t channel = 0; channel < 2; ++channel)
        expected[channel] = directConvolution (signal[channel], irSum);

    // The fixed sizes include 1 and the three around 32, and the mixed lists jump between small
    // and large, because the output must not depend on how the signal is cut up.
    const std::vector<std::vector<int>> blockSchedules {
        { 1 }, { 2 }, { 31 }, { 32 }, { 33 }, { 8192 },
        { 64, 1, 33, 512, 2, 8192, 31, 100 },   // sizes changing between callbacks
        { 8192, 1, 4096, 7 },
    };

    for (auto& schedule : blockSchedules)
    {
        SCOPED_TRACE ("first block size " + std::to_string (schedule.front()) + ", " + std::to_string (schedule.size()) + " sizes");

        Speaker_QuillamoreCabsAudioProcessor processor;
        // The processor is prepared for the first size of the schedule alone. In the list that
        // starts with 64 it later gets a block of 8192, so larger blocks than announced have to
        // work.
        prepare (processor, library, 48000.0, schedule.front());

        auto output = play (processor, signal, schedule);

        for (size_t channel = 0; channel < 2; ++channel)
        {
            // The largest error is collected and judged once per channel, so a failure gives one
            // message with the sample where it was worst and not thousands.
            double worst = 0.0;
            size_t worstIndex = 0;

            for (size_t i = 0; i < output[channel].size(); ++i)
            {
                auto error = std::abs ((double) output[channel][i] - expected[channel][i]);
                if (error > worst) { worst = error; worstIndex = i; }
            }

            EXPECT_LT (worst, 2e-5) << "channel " << channel << " sample " << worstIndex;
        }

        EXPECT_EQ (processor.getParameter (hasClipped), 0.0f);
    }
}

// The tone controls reach the IR sum from the parameters, written as a host
// writes them (no request written with them), and the output level acts
// before the clip guard. Both microphones a unit impulse at the default
// balance: an input impulse of x comes out as 4.5x (microphone 1) plus 1.5x
// (microphone 2) at microphone 2's delay.
TEST (ProcessorAudio, ToneControlsAreHeardAndTheLevelComesBeforeTheClipGuard)
{
    TemporaryLibrary library;
    library.writeDefaultIRs ({ 1.0f }, { 1.0f });

    // The writes are pairs of parameter index and plain value, the output pairs of sample index
    // and expected value; samples that are not listed must be silent.
    struct Case { const char* name; std::vector<std::pair<int, float>> writes; float input; std::vector<std::pair<int, float>> output; bool clips; };
    // An input of 0.25 reaches 1.5 and clips at 0 dB, but -6 dB brings it to about 0.75, so the
    // level must act before the guard. At 48 kHz a delay of 1 ms is 48 samples, which moves
    // microphone 2 from sample 10 to 58, and 0.5 ms moves it to 34. Inverted without a delay it
    // subtracts: 0.45 - 0.15 = 0.3.
    const Case cases[] {
        { "0 dB clips at 0.25",             {},                                 0.25f, {}, true },
        { "-6 dB keeps it",                 { { 73, -6.0f } },                  0.25f, { { 10, 0.25f * 6.0f * 0.501187f } }, false },
        { "+12 dB clips a quiet one",       { { 73, 12.0f } },                  0.05f, {}, true },
        { "mic 2 one ms later",             { { 77, 1.0f } },                   0.1f,  { { 10, 0.45f }, { 58, 0.15f } }, false },
        { "mic 2 inverted, half a ms",      { { 76, 1.0f }, { 77, 0.5f } },     0.1f,  { { 10, 0.45f }, { 34, -0.15f } }, false },
        { "mic 2 inverted in place",        { { 76, 1.0f } },                   0.1f,  { { 10, 0.3f } }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Speaker_QuillamoreCabsAudioProcessor processor;
        // The start is served first, so the writes below reach a processor that is already playing
        // and has no request pending.
        prepareAndServeTheStart (processor, library, 128);

        for (auto [index, value] : c.writes)
        {
            // The table holds plain values such as -6 dB, while a host passes values from 0 to 1.
            // The cast gives access to convertTo0to1, which knows the range of the parameter.
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
            ASSERT_NE (parameter, nullptr);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        // The change is heard in full once its 20 ms crossfade (8 blocks) has run.
        juce::AudioBuffer<float> block (2, 128);

        // Eight blocks of 128 are 1024 samples, enough for the 960 of the fade; an impulse sent
        // earlier would come out as a mixture of old and new sound.
        for (int b = 0; b < 8; ++b)
        {
            block.clear();
            process (processor, block);
        }

        block.clear();
        block.setSample (0, 10, c.input);
        process (processor, block);

        EXPECT_EQ (processor.getParameter (hasClipped), c.clips ? 1.0f : 0.0f);

        for (int i = 0; i < 128; ++i)
        {
            auto expected = 0.0f;
            for (auto [at, value] : c.output)
                if (at == i)
                    expected = value;

            ASSERT_NEAR (block.getSample (0, i), c.clips ? 0.0f : expected, 1e-5f) << i;
        }
    }
}

TEST (ProcessorAudio, EachPrepareReloadsFromItsRateFolder)
{
    // The same two file names in each rate folder, an impulse at another
    // delay in each: 44100 no delay, 48000 one sample, 96000 two samples.
    TemporaryLibrary library;
    const std::pair<const char*, int> folders[] { { "44100", 0 }, { "48000", 1 }, { "96000", 2 } };

    for (auto [rate, delay] : folders)
    {
        // One sample longer than the delay with the 1 at its end, so a delay of 2 gives { 0, 0, 1
        // }.
        std::vector<float> ir ((size_t) delay + 1, 0.0f);
        ir.back() = 1.0f;
        library.writeIR (rate, mic1DefaultFile, ir);
        library.writeIR (rate, mic2DefaultFile, ir);
    }

    Speaker_QuillamoreCabsAudioProcessor processor;
    // The same processor is used throughout and the rate goes up, down and back to the first. A
    // response kept from the run before would put the impulse at the wrong sample.
    const std::pair<double, int> runs[] { { 44100.0, 0 }, { 96000.0, 2 }, { 48000.0, 1 }, { 44100.0, 0 } };

    for (auto [rate, delay] : runs)
    {
        SCOPED_TRACE (rate);
        prepare (processor, library, rate, 64);

        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        block.setSample (0, 0, 0.1f);
        // This is the first block after the prepare and it must already carry the new response in
        // full, with no fade from the previous one.
        process (processor, block);

        // Both microphones have the same delay, so their shares fall on one sample: 0.1 * 6 = 0.6.
        for (int i = 0; i < 64; ++i)
            ASSERT_NEAR (block.getSample (0, i), i == delay ? 0.6f : 0.0f, 1e-5f) << i;
    }
}

TEST (ProcessorAudio, ChannelCountsZeroToThree)
{
    TemporaryLibrary library;
    library.writeDefaultIRs ({ 1.0f }, { 1.0f });

    for (int numInputs = 0; numInputs <= 3; ++numInputs)
    {
        for (int numOutputs = 0; numOutputs <= 3; ++numOutputs)
        {
            SCOPED_TRACE (std::to_string (numInputs) + " in, " + std::to_string (numOutputs) + " out");
            Speaker_QuillamoreCabsAudioProcessor processor;
            prepare (processor, library, 48000.0, 32, numInputs, numOutputs);
            ASSERT_EQ (processor.getTotalNumInputChannels(), numInputs);
            ASSERT_EQ (processor.getTotalNumOutputChannels(), numOutputs);

            // Input and output share one buffer, so it needs as many channels as the larger of the
            // two counts.
            const int numChannels = std::max (numInputs, numOutputs);
            juce::AudioBuffer<float> block (numChannels, 32);
            block.clear();
            // The inputs get 0.01, 0.02 and 0.03, so the output tells which channel it came from.
            for (int channel = 0; channel < numInputs; ++channel)
                block.setSample (channel, 0, 0.01f * (float) (channel + 1));

            process (processor, block);

            // Mono in feeds every output; stereo in keeps its sides or sums
            // them into a mono output; counts other than 1 and 2 give silence.
            std::vector<float> expected ((size_t) numChannels, 0.0f);
            // With three inputs the buffer arrives filled, so the silence expected for such counts
            // means that the input has to be cleared and not passed through.
            const bool routed = (numInputs == 1 || numInputs == 2) && (numOutputs == 1 || numOutputs == 2);

            // One input of 0.01 gives 0.06 in each output. Two inputs into one output give 6 *
            // (0.01 + 0.02) = 0.18, and two into two keep 0.06 and 0.12 apart.
            if (routed && numInputs == 1)
                for (int channel = 0; channel < numOutputs; ++channel) expected[(size_t) channel] = 0.06f;
            else if (routed && numOutputs == 1)
                expected[0] = 0.18f;
            else if (routed)
                expected = { 0.06f, 0.12f };

            for (int channel = 0; channel < numChannels; ++channel)
            {
                EXPECT_NEAR (block.getSample (channel, 0), expected[(size_t) channel], 1e-5f) << channel;
                // The remaining 31 samples must be silent, as a unit impulse has no tail.
                EXPECT_NEAR (block.getMagnitude (channel, 1, 31), 0.0f, 1e-5f) << channel;
            }
        }
    }
}

TEST (ProcessorAudio, BlockWithFewerChannelsThanTheLayoutIsSafe)
{
    // A host that hands over fewer channels than its layout claims: the
    // channels that exist are processed as mono, nothing is read or written
    // beyond them.
    TemporaryLibrary library;
    library.writeDefaultIRs ({ 1.0f }, { 1.0f });

    for (int numChannels : { 0, 1 })
    {
        SCOPED_TRACE (numChannels);
        Speaker_QuillamoreCabsAudioProcessor processor;
        prepare (processor, library, 48000.0, 32, 2, 2);

        // The first run serves the requests of the start and the second runs without them, so both
        // ways through the callback meet the missing channels.
        for (int run = 0; run < 2; ++run)
        {
            juce::AudioBuffer<float> block (numChannels, 32);
            block.clear();
            if (numChannels > 0)
                block.setSample (0, 0, 0.1f);

            process (processor, block);

            if (numChannels > 0)
            {
                // With no channels there is nothing to compare, and the test then shows only that
                // the call returns.
                EXPECT_NEAR (block.getSample (0, 0), 0.6f, 1e-5f);
            }
        }
    }
}

TEST (ProcessorAudio, AnEmptyFirstBlockServesTheRequestsAndLaterBlocksPlay)
{
    TemporaryLibrary library;
    library.writeDefaultIRs ({ 1.0f, 0.5f }, { 1.0f, 0.5f });   // normalised: 2/3, 1/3

    Speaker_QuillamoreCabsAudioProcessor processor;
    prepare (processor, library, 48000.0, 64);

    juce::AudioBuffer<float> empty (2, 0);
    process (processor, empty);
    // The request is served although the block has no samples, so loading does not depend on there
    // being something to play.
    EXPECT_EQ (processor.getParameter (rebuildRequest), 0.0f);
    EXPECT_EQ (processor.getParameter (hasClipped), 0.0f);

    // The processor was prepared for 64, so the sizes cover the announced one, the smallest
    // possible and one well above it.
    for (int blockSize : { 64, 1, 300 })
    {
        SCOPED_TRACE (blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();
        block.setSample (1, 0, 0.1f);
        process (processor, block);

        // The two samples follow from the normalised response: 0.1 * 6 * 2/3 = 0.4 and 0.1 * 6 *
        // 1/3 = 0.2.
        EXPECT_NEAR (block.getSample (1, 0), 0.4f, 1e-5f);
        if (blockSize > 1)
        {
            EXPECT_NEAR (block.getSample (1, 1), 0.2f, 1e-5f);
        }

        // Flush the tail of a one-sample block.
        juce::AudioBuffer<float> flush (2, 4);
        // After a block of one sample the second value of the response, 0.2, is still to come.
        // Without the flush it would land on sample 0 of the next block and make it 0.6 where 0.4
        // is expected.
        flush.clear();
        process (processor, flush);
    }
}

TEST (ProcessorAudio, CallbacksWithoutARequestDoNotTouchTheHeap)
{
    TemporaryLibrary library;
    library.writeDefaultIRs (decayingNoise (3000, 4), decayingNoise (5000, 5));

    // 88200 Hz: the IRs are converted from the 44100 folder, ahead of the
    // audio thread.
    for (auto [numChannels, sampleRate] : { std::pair (1, 48000.0), std::pair (2, 48000.0), std::pair (2, 88200.0) })
    {
        SCOPED_TRACE (std::to_string (numChannels) + " channels at " + std::to_string (sampleRate));
        Speaker_QuillamoreCabsAudioProcessor processor;
        prepare (processor, library, sampleRate, 256, numChannels, numChannels);

        juce::AudioBuffer<float> warmUp (numChannels, 256);
        warmUp.clear();
        process (processor, warmUp);   // serves the requests: allocates

        // A change of balance: its block starts the crossfade (allocates),
        // the blocks below run during it and after.
        processor.setParameter (ParameterTable::balance, 0.3f);
        processor.setParameter (rebuildRequest, 1.0f);
        process (processor, warmUp);
        // Makes sure that the counted blocks below really start inside a fade; without one the
        // test would pass without covering that path.
        ASSERT_TRUE (processor.getEngine().isFading());

        // The blocks are built before counting starts, because creating the buffers allocates. The
        // size 8192 is far above the 256 prepared for, so a buffer that grew on demand would be
        // counted.
        std::vector<juce::AudioBuffer<float>> blocks;
        for (int size : { 256, 1, 33, 8192, 256, 31, 1024 })
        {
            blocks.emplace_back (numChannels, size);
            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < size; ++i)
                    blocks.back().setSample (channel, i, 0.01f * std::sin ((float) i * 0.1f));
        }

        // The guard's path too: a block that is not finite is silenced.
        juce::AudioBuffer<float> notFinite (numChannels, 256);
        notFinite.clear();
        // This block comes last, so the clip parameter still reads 1 when it is checked after the
        // loop.
        notFinite.setSample (0, 7, std::numeric_limits<float>::infinity());
        blocks.push_back (notFinite);

        // Created outside the counted part, so that the count covers the callback alone.
        juce::MidiBuffer midi;
        std::size_t allocations = 0;

        for (auto& block : blocks)
        {
            // A new count is opened for each block and read straight after the callback, before
            // the loop goes on.
            HeapCounter::ScopedCount counter;
            processor.processBlock (block, midi);
            allocations += counter.count();
        }

        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (processor.getParameter (hasClipped), 1.0f);
        // The fade was running before the loop and is over now, so the blocks covered its course,
        // its end and the plain playing after it.
        EXPECT_FALSE (processor.getEngine().isFading());
    }
}

// A change while the last one still fades in waits for the fade's end (20 ms),
// then fades in itself; the blocks in between serve no request.
TEST (ProcessorRequests, AChangeDuringAFadeWaitsForItsEnd)
{
    TemporaryLibrary library;
    library.writeDefaultIRs ({ 1.0f }, { 1.0f });

    Speaker_QuillamoreCabsAudioProcessor processor;
    prepareAndServeTheStart (processor, library, 64);

    // The default balance is -0.5, so this is a real change and the rebuild starts a fade.
    processor.setParameter (ParameterTable::balance, 1.0f);
    processor.setParameter (rebuildRequest, 1.0f);
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    process (processor, block);
    ASSERT_TRUE (processor.getEngine().isFading());

    // The second change is written while the first still fades, and its request has to stay at 1
    // until the fade is over.
    processor.setParameter (ParameterTable::mic2_is_activated, 0.0f);
    processor.setParameter (rebuildRequest, 1.0f);

    // 960 samples of fade: the first change's block and 14 more.
    for (int b = 1; b < 15; ++b)
    {
        SCOPED_TRACE (b);
        // With the block that started the fade, these 14 bring the count to 15 * 64 = 960 samples.
        // The request is still pending after the last of them, so the block that ends a fade does
        // not serve it either.
        process (processor, block);
        EXPECT_EQ (processor.getParameter (rebuildRequest), 1.0f);
    }

    EXPECT_FALSE (processor.getEngine().isFading());
    // The first block after the fade takes the waiting request, sets it back to 0 and starts a
    // fade of its own.
    process (processor, block);
    EXPECT_EQ (processor.getParameter (rebuildRequest), 0.0f);
    EXPECT_TRUE (processor.getEngine().isFading());
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

// A host keeps processing after the input stops for as long as the plug-in
// says it rings: the IR sum's length up to its last sample that sounds, not
// the zeros the block size pads it with, at the rate it was built for, and
// following each rebuild (a microphone off, a delay). Before the first IR
// sum, the bound the shipped library stays within.
TEST (ProcessorTail, IsHowLongTheIRSumRingsAfterEachBuild)
{
    const auto mic1 = decayingNoise (300, 1);
    const auto mic2 = decayingNoise (1000, 2);
    ASSERT_NE (mic2.back(), 0.0f);
    TemporaryLibrary library;
    library.writeDefaultIRs (mic1, mic2);

    struct Case { double rate; int blockSize; int changedRow; float value; int ringSamples; };
    const Case cases[] {
        { 48000.0,   32, -1, 0.0f, 1000 },
        { 48000.0, 8192, -1, 0.0f, 1000 },                                  // padded to 8192, rings 1000
        { 96000.0,  256, -1, 0.0f, 1000 },                                  // the same files at twice the rate
        { 48000.0,  256, ParameterTable::mic2_is_activated, 0.0f, 300 },    // microphone 1 alone
        { 48000.0,  256, ParameterTable::mic2_delay_ms, 1.0f, 1048 },       // microphone 2 48 samples later
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rate " + std::to_string ((int) c.rate) + ", block " + std::to_string (c.blockSize)
                      + ", row " + std::to_string (c.changedRow));
        Speaker_QuillamoreCabsAudioProcessor processor;
        EXPECT_EQ (processor.getTailLengthSeconds(), Speaker_QuillamoreCabsAudioProcessor::tailBeforeTheFirstIRSum);

        prepare (processor, library, c.rate, c.blockSize);
        EXPECT_EQ (processor.getTailLengthSeconds(), Speaker_QuillamoreCabsAudioProcessor::tailBeforeTheFirstIRSum);

        juce::AudioBuffer<float> block (2, c.blockSize);
        block.clear();
        process (processor, block);
        EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 1000.0 / c.rate);

        if (c.changedRow >= 0)
        {
            processor.setParameter (c.changedRow, c.value);
            processor.setParameter (rebuildRequest, 1.0f);

            // The rebuild waits for no fade: the first IR sum of a stream never fades.
            process (processor, block);
            EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), c.ringSamples / c.rate);
        }
    }
}

/*
 * Runs the IR loader on WAV files written into a temporary folder and checks both the buffer it
 * returns and the text it prints. In most tests a float, integer or raw WAV goes to disk,
 * loadQuietly() loads it with stdout captured, and the result is compared with normalisedByHand()
 * through expectSamples() or recognised by isPlaceholder(). A load that succeeds prints nothing,
 * and a refused one prints one line holding the path, so buffer and log are checked as a pair. The
 * inputs run from plain files through size limits and malformed chunks to randomly corrupted
 * headers and, on Linux, a FIFO.
 */
#include "irlibrary/IRFileLoader.h"

#include "IRTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <limits>

#if JUCE_LINUX
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

using namespace IRTestSupport;
using TestSupport::StdoutCapture;

namespace
{
    /** The expected IR: every channel divided by the absolute sum of channel
        0 (summed here in single precision, first sample to last), or by 100
        when that sum is below 0.01. */
    std::vector<std::vector<float>> normalisedByHand (const std::vector<std::vector<float>>& channels)
    {
        // Rounding depends on precision and order, so a sum taken another way could land on the
        // other side of the 0.01 threshold. The two threshold cases hold a single sample, where
        // adding to 0 rounds nothing.
        float sum = 0.0f;

        for (auto x : channels[0])
            sum += std::abs (x);

        // The comparison is strict: a sum of exactly 0.01f is its own divisor and gives 1.0, while
        // the next float below it is divided by 100. A silent channel 0 takes 100 as well, so
        // there is no division by zero.
        const float divisor = sum < 0.01f ? 100.0f : sum;
        // One divisor serves all channels, which keeps their levels relative to each other. With
        // channel 0 at { 0.25, -0.5, 0.125 } the divisor is 0.875, and a 0.9 in channel 1 becomes
        // about 1.029.
        auto result = channels;

        for (auto& channel : result)
            for (auto& x : channel)
                x = x / divisor;

        return result;
    }

    // A failed ASSERT leaves this helper but not the test that called it, so a buffer of the wrong
    // shape is not indexed here and the caller still goes on to its log check.
    void expectSamples (const juce::AudioBuffer<float>& ir, const std::vector<std::vector<float>>& expected, const std::string& what)
    {
        ASSERT_EQ (ir.getNumChannels(), (int) expected.size()) << what;

        for (size_t c = 0; c < expected.size(); ++c)
        {
            ASSERT_EQ (ir.getNumSamples(), (int) expected[c].size()) << what;

            // The tolerance is 1e-6 for expected values up to 1 in magnitude and grows in
            // proportion above that, since the spacing of floats grows too.
            for (size_t i = 0; i < expected[c].size(); ++i)
                EXPECT_NEAR (ir.getSample ((int) c, (int) i), expected[c][i], 1e-6f * std::max (1.0f, std::abs (expected[c][i])))
                    << what << ", channel " << c << ", sample " << i;
        }
    }

    // Sums in double and narrows once at the end, so that the long buffers of these tests do not
    // add float rounding to the figure being checked.
    float absoluteSum (const juce::AudioBuffer<float>& ir, int channel)
    {
        double sum = 0.0;

        for (int i = 0; i < ir.getNumSamples(); ++i)
            sum += std::abs (ir.getSample (channel, i));

        return (float) sum;
    }

    // The log is assigned, not appended to, so a caller can pass the same string to several loads
    // and see the text of the latest one.
    juce::AudioBuffer<float> loadQuietly (const juce::String& path, std::string& log)
    {
        // The capture has to exist before the load starts, and its text is read while it is still
        // in scope.
        StdoutCapture capture;
        auto ir = IRFileLoader::loadIRFile (path);
        log = capture.text();
        return ir;
    }
}

TEST (IRFileLoader, NormalisesFloatFilesAgainstHandComputedSums)
{
    TempFolder temp;

    std::vector<float> decayingSine;

    // The samples change sign and fade from 0.8 to about 3.6e-5, which gives the sum 2000 rounding
    // steps over a wide range of sizes, unlike the short cases below.
    for (int i = 0; i < 2000; ++i)
        decayingSine.push_back (0.8f * std::pow (0.995f, (float) i) * std::sin (0.07f * (float) i));

    struct Case
    {
        const char* what;
        std::vector<std::vector<float>> channels;
    };

    // Each row is compared with the hand computation. For example { 4, -2 } has the sum 6 and
    // gives 0.667 and -0.333, so loud files are brought down, and { -0.25, -0.125, -0.125 } has
    // the sum 0.5 and gives { -0.5, -0.25, -0.25 }.
    const std::vector<Case> cases {
        { "unit impulse", { { 1.0f, 0.0f, 0.0f, 0.0f } } },
        { "decaying sine", { decayingSine } },
        { "stereo, second channel scaled by the first's sum", { { 0.25f, -0.5f, 0.125f }, { 0.9f, 0.9f, -0.9f } } },
        { "stereo with a silent channel 0: both scaled by 0.01", { { 0.0f, 0.0f, 0.0f }, { 0.5f, -0.25f, 1.0f } } },
        { "all zeros keep their shape", { { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } } },
        { "negative-only channel 0 keeps its sign", { { -0.25f, -0.125f, -0.125f } } },
        { "absolute sum exactly 0.01 divides by itself", { { 0.01f } } },
        { "absolute sum just below 0.01 is scaled by 0.01", { { std::nextafter (0.01f, 0.0f) } } },
        { "values above full scale", { { 4.0f, -2.0f } } },
    };

    for (auto& c : cases)
    {
        const auto file = temp["case.wav"];
        writeFloatWav (file, c.channels);

        std::string log;
        auto ir = loadQuietly (file.getFullPathName(), log);

        expectSamples (ir, normalisedByHand (c.channels), c.what);
        EXPECT_EQ (log, "") << c.what;
    }

    // The oracle's two branches, spelled out where they matter most.
    writeFloatWav (temp["exact.wav"], { { 0.01f } });
    // The expected values from here on are literals, so a mistake shared by the loader and
    // normalisedByHand() would still show. Here 0.01 / 0.01 gives 1.
    EXPECT_NEAR (IRFileLoader::loadIRFile (temp["exact.wav"].getFullPathName()).getSample (0, 0), 1.0f, 1e-6f);

    writeFloatWav (temp["silent-left.wav"], { { 0.0f }, { 0.5f } });
    // Channel 0 is silent, so channel 1 is divided by 100: 0.5 / 100 = 0.005.
    EXPECT_FLOAT_EQ (IRFileLoader::loadIRFile (temp["silent-left.wav"].getFullPathName()).getSample (1, 0), 0.005f);

    writeFloatWav (temp["sine.wav"], { decayingSine });
    // A normalised channel 0 has the absolute sum 1. The tolerance is wider than for single
    // samples because 2000 rounded quotients are added up.
    EXPECT_NEAR (absoluteSum (IRFileLoader::loadIRFile (temp["sine.wav"].getFullPathName()), 0), 1.0f, 1e-5f);
}

TEST (IRFileLoader, ReadsEveryIntegerWidth)
{
    TempFolder temp;

    // The file's integers and the full-scale values they stand for.
    struct Case
    {
        const char* what;
        // A function rather than a list of integers, because the 32-bit case fills a RawWav itself
        // while the others go through writeIntWav().
        std::function<void (const juce::File&)> write;
        // The same samples as fractions of full scale before normalisation, integer / 2^(bits -
        // 1): 16384 / 32768 = 0.5 at 16 bits and 4194304 / 8388608 = 0.5 at 24 bits. The range is
        // lopsided, so -128 is -1.0 at 8 bits but 127 is 127/128.
        std::vector<std::vector<float>> values;
    };

    // The -1 in the 24-bit case checks sign extension: its bytes are all 0xff, which read without
    // a sign would come out near 2 instead of -1/8388608.
    const std::vector<Case> cases {
        { "8-bit (offset binary)",
          [] (const juce::File& f) { writeIntWav (f, 8, { { 64, -32, 0, 127 }, { -128, 16, 0, 0 } }); },
          { { 0.5f, -0.25f, 0.0f, 127.0f / 128.0f }, { -1.0f, 0.125f, 0.0f, 0.0f } } },
        { "16-bit",
          [] (const juce::File& f) { writeIntWav (f, 16, { { 16384, -8192, 0, 4096, -32768 } }); },
          { { 0.5f, -0.25f, 0.0f, 0.125f, -1.0f } } },
        { "24-bit",
          [] (const juce::File& f) { writeIntWav (f, 24, { { 4194304, -1, 8388607 }, { 1, 2, 3 } }); },
          { { 0.5f, -1.0f / 8388608.0f, 8388607.0f / 8388608.0f }, { 1.0f / 8388608.0f, 2.0f / 8388608.0f, 3.0f / 8388608.0f } } },
        { "32-bit integer",
          [] (const juce::File& f)
          {
              RawWav wav;
              wav.bitsPerSample = 32;

              // Over a full scale of 2^31 these are 0.5, -0.25, 0 and 2^27 / 2^31 = 0.0625.
              for (int value : { 1 << 30, -(1 << 29), 0, 1 << 27 })
                  wav.appendSample ((juce::int32) value);

              wav.writeTo (f);
          },
          { { 0.5f, -0.25f, 0.0f, 0.0625f } } },
        { "16-bit, 16 silent samples then an impulse",
          [] (const juce::File& f) { writeIntWav (f, 16, { { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32767 } }); },
          { { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32767.0f / 32768.0f } } },
    };

    for (auto& c : cases)
    {
        const auto file = temp["int.wav"];
        // The name is shared by all cases. Deleting the file first means that a longer earlier
        // file leaves no bytes behind, and that a write which fails leaves nothing to load in
        // place of the old samples.
        file.deleteFile();
        c.write (file);

        std::string log;
        auto ir = loadQuietly (file.getFullPathName(), log);

        // The fractions are normalised too, so the lone 32767/32768 of the last case has to come
        // back as 1.0 at index 16, after all its leading silence.
        expectSamples (ir, normalisedByHand (c.values), c.what);
        EXPECT_EQ (log, "") << c.what;
    }
}

TEST (IRFileLoader, EmptyAndTruncatedSampleData)
{
    TempFolder temp;

    // No samples: an empty buffer with the file's channel count, no log.
    {
        // Nothing is appended to the data, so the file has a header and no frames.
        RawWav wav;
        wav.numChannels = 2;
        wav.writeTo (temp["empty.wav"]);

        std::string log;
        auto ir = loadQuietly (temp["empty.wav"].getFullPathName(), log);
        EXPECT_EQ (ir.getNumChannels(), 2);
        EXPECT_EQ (ir.getNumSamples(), 0);
        EXPECT_EQ (log, "");
    }

    // The header claims more frames than the file holds: only the whole
    // frames that are there are loaded, and normalised as they are. A frame
    // cut short is left out.
    struct Case
    {
        const char* what;
        // framesInFile counts whole frames. extraSamples are written after them and belong to a
        // frame that is not complete.
        int numChannels, framesInFile, extraSamples;
        // Held in 64 bits because the claim is multiplied up to bytes below. The largest,
        // 0xffffffff / 2 = 2147483647 frames of 2 bytes, comes to 4294967294 bytes, which still
        // fits a 32-bit size field.
        juce::int64 claimedFrames;
    };

    const Case cases[] {
        { "100 claimed, 60 held", 1, 60, 0, 100 },
        { "1,000,000 claimed, 4,800 held", 1, 4800, 0, 1000000 },
        { "a claim beyond a 32-bit count", 1, 4800, 0, 0xffffffffLL / 2 },
        { "stereo, cut in the middle of a frame", 2, 1, 1, 4 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RawWav wav;
        wav.numChannels = c.numChannels;
        std::vector<std::vector<float>> expected ((size_t) c.numChannels);

        // In the stereo case this runs 1 * 2 + 1 = 3 times: -2560 and -1536 form the one whole
        // frame, and -512 is the left half of a frame that stops there.
        for (int i = 0; i < c.framesInFile * c.numChannels + c.extraSamples; ++i)
        {
            // The values step from -2560 to 3584 and repeat every 7 samples. The 512 keeps each of
            // them away from 0, so frames filled up with silence could not pass for real ones.
            const auto value = (juce::int16) ((i % 7 - 3) * 1024 + 512);
            wav.appendSample (value);

            // Samples are interleaved, so sample i belongs to channel i % numChannels. Those past
            // the whole frames are written to the file but not expected back.
            if (i < c.framesInFile * c.numChannels)
                expected[(size_t) (i % c.numChannels)].push_back ((float) value / 32768.0f);
        }

        // The factor 2 is the size of a 16-bit sample. The stereo case claims 4 * 2 * 2 = 16 bytes
        // while the file holds 6.
        wav.claimedDataBytes = c.claimedFrames * 2 * c.numChannels;
        const auto file = temp["truncated.wav"];
        wav.writeTo (file);

        std::string log;
        auto ir = loadQuietly (file.getFullPathName(), log);
        expectSamples (ir, normalisedByHand (expected), c.what);
        EXPECT_EQ (log, "");
    }
}

TEST (IRFileLoader, LengthAndChannelLimits)
{
    TempFolder temp;

    // Builds a file holding a single mono sample whose header claims any number of frames, so the
    // claim can be huge while the file stays tiny.
    auto monoWithClaim = [] (juce::int64 claimedFrames, int bitsPerSample)
    {
        RawWav wav;
        wav.bitsPerSample = bitsPerSample;
        wav.data = std::vector<juce::uint8> ((size_t) (bitsPerSample / 8), 0x40);
        wav.claimedDataBytes = claimedFrames * (bitsPerSample / 8);
        return wav;
    };

    // The limit counts the frames the file holds, not the ones its header
    // claims: exactly at the limit loads, one frame more does not.
    {
        RawWav atLimit;
        atLimit.bitsPerSample = 8;
        // At 8 bits a frame takes one byte, which keeps the largest file allowed as small as it
        // can be. 0x80 is the zero level of unsigned 8-bit samples.
        atLimit.data = std::vector<juce::uint8> ((size_t) IRFileLoader::maxFrames, 0x80);
        atLimit.data[0] = 0x40;   // -0.5 in offset binary; every other sample is 0
        atLimit.writeTo (temp["at-limit.wav"]);

        std::string log;
        auto ir = loadQuietly (temp["at-limit.wav"].getFullPathName(), log);
        EXPECT_EQ (ir.getNumChannels(), 1);
        EXPECT_EQ (ir.getNumSamples(), (int) IRFileLoader::maxFrames);
        // The one sample that is not zero is the whole sum: -0.5 / 0.5 = -1.
        EXPECT_FLOAT_EQ (ir.getSample (0, 0), -1.0f);
        EXPECT_EQ (absoluteSum (ir, 0), 1.0f);
        EXPECT_EQ (log, "");

        // One more silent byte is one more frame. Nothing else differs from the file that has just
        // loaded, so the refusal can only come from the length.
        atLimit.data.push_back (0x80);
        atLimit.writeTo (temp["over-limit.wav"]);
        EXPECT_TRUE (isPlaceholder (loadQuietly (temp["over-limit.wav"].getFullPathName(), log)));
        EXPECT_EQ (log, "\nIR could not be loaded: " + temp["over-limit.wav"].getFullPathName().toStdString() + "\n");
    }

    // Claims beyond the limit over a short file: the frames that are there.
    for (auto claim : { IRFileLoader::maxFrames + 1, (juce::int64) 0xffffffffLL, (juce::int64) 0x7ffffff8LL })
    {
        SCOPED_TRACE (claim);
        // At 8 bits the claimed bytes equal the claimed frames, so 0xffffffff puts the largest
        // value a 32-bit field can hold into the size.
        monoWithClaim (claim, 8).writeTo (temp["claim.wav"]);
        std::string log;
        auto ir = loadQuietly (temp["claim.wav"].getFullPathName(), log);
        EXPECT_EQ (ir.getNumSamples(), 1);
        EXPECT_EQ (log, "");
    }

    // 18 bytes are exactly one 16-bit frame of nine channels, so the file is consistent and its
    // channel count is what is being tested.
    RawWav nineChannels;
    nineChannels.numChannels = 9;
    nineChannels.data = std::vector<juce::uint8> (18, 0x10);

    // A copy with one channel fewer and 8 * 2 = 16 bytes. Together the two files pin the limit:
    // eight channels load and nine do not.
    RawWav eightChannels = nineChannels;
    eightChannels.numChannels = 8;
    eightChannels.data.resize (16);
    eightChannels.writeTo (temp["eight.wav"]);
    EXPECT_EQ (IRFileLoader::loadIRFile (temp["eight.wav"].getFullPathName()).getNumChannels(), 8);

    struct Case
    {
        const char* what;
        RawWav wav;
    };

    RawWav negativeChannels;
    negativeChannels.numChannels = -1;   // 0xffff, read as 4294967295 channels by the parser
    negativeChannels.data = std::vector<juce::uint8> (64, 0x10);

    const std::vector<Case> cases {
        { "nine channels", nineChannels },
        { "channel count field 0xffff", negativeChannels },
    };

    for (auto& c : cases)
    {
        const auto file = temp["limit.wav"];
        c.wav.writeTo (file);

        std::string caseLog;
        auto result = loadQuietly (file.getFullPathName(), caseLog);
        EXPECT_TRUE (isPlaceholder (result)) << c.what;
        // The line starts with a newline of its own and ends with another, and the path stands in
        // it in full.
        EXPECT_EQ (caseLog, "\nIR could not be loaded: " + file.getFullPathName().toStdString() + "\n") << c.what;
    }
}

TEST (IRFileLoader, UnreadableFilesGiveThePlaceholderAndTheLogLine)
{
    TempFolder temp;

    // These three paths exist and end in .wav, but hold a folder, plain text and nothing at all.
    // The extension alone must not be enough for a load.
    temp["folder.wav"].createDirectory();
    temp["notes.wav"].replaceWithText ("These are not samples.\n");
    temp["zero-bytes.wav"].create();

    // Writes the file and returns its path, so the case table below can create its files while it
    // is being built. All of them exist before the first load, which is why each case needs a file
    // name of its own.
    auto rawFile = [&] (const char* name, const RawWav& wav)
    {
        wav.writeTo (temp[name]);
        return temp[name].getFullPathName();
    };

    auto floatFile = [&] (const char* name, const std::vector<std::vector<float>>& channels)
    {
        writeFloatWav (temp[name], channels);
        return temp[name].getFullPathName();
    };

    // 12 bits * 2 channels are 24 bits, so the 9 bytes of data are three whole frames and the file
    // is refused for its sample width, not for a broken length.
    RawWav twelveBit;
    twelveBit.bitsPerSample = 12;
    twelveBit.numChannels = 2;   // 3 bytes a frame, which the parser accepts but does not decode
    twelveBit.data = std::vector<juce::uint8> (9, 0x55);

    // Format tag 3 is floating point in WAV files, here combined with a 16-bit sample.
    RawWav sixteenBitFloat;
    sixteenBitFloat.formatTag = 3;
    sixteenBitFloat.appendSample ((juce::int16) 1000);

    RawWav zeroChannels;
    zeroChannels.numChannels = 0;
    zeroChannels.data = { 1, 2, 3, 4 };

    RawWav zeroRate;
    zeroRate.sampleRate = 0;
    zeroRate.appendSample ((juce::int16) 1000);

    // Metadata chunks that claim more bytes than the file holds: the parser
    // would allocate what they claim (and loop on an adtl list).
    RawWav bextOverclaim;
    bextOverclaim.appendSample ((juce::int16) 1000);
    // The chunk states 0xfffffff0 bytes and four follow. Placed before the data chunk, it is met
    // by a parser on its way to the samples.
    bextOverclaim.chunksBeforeData = chunk ("bext", 0xfffffff0u, { 0, 0, 0, 0 });

    RawWav listOverclaim;
    listOverclaim.appendSample ((juce::int16) 1000);
    listOverclaim.chunksBeforeData = chunk ("LIST", 0x7ffffff0u, { 'a', 'd', 't', 'l' });

    // An odd-length adtl list that ends the file without its pad byte: the
    // parser's list loop waits for the pad byte for ever.
    RawWav listWithoutPad;
    listWithoutPad.appendSample ((juce::int16) 1000);
    // The length 5 is the four letters of the list type and one more byte. The chunk has to come
    // after the data, because only at the end of the file can its pad byte be absent.
    listWithoutPad.chunksAfterData = chunk ("LIST", 5, { 'a', 'd', 't', 'l', 'x' });

    // A sample width field above 64 makes the parser divide the byte rate by
    // the sample rate: INT_MIN / -1 traps.
    RawWav divisionTrap;
    divisionTrap.bitsPerSample = 100;
    divisionTrap.sampleRate = -1;
    divisionTrap.appendSample ((juce::int16) 1000);
    // -2147483648 / -1 would be 2147483648, one more than an int can hold.
    divisionTrap.byteRate = std::numeric_limits<juce::int32>::min();

    // The parser takes the absolute value of an extensible format's channel
    // mask as an int: 0x80000000 overflows.
    RawWav maskOverflow;
    maskOverflow.channelMask = 0x80000000u;
    maskOverflow.appendSample ((juce::int16) 1000);

    // The parser hands axml and iXML chunks to the framework's XML parser:
    // a processing instruction inside an element makes it loop for ever.
    const auto xmlChunk = [] (const char* name, std::string text)
    {
        // RIFF chunks start at even offsets. An odd text gets a space inside the chunk, counted in
        // its size, so the XML is what the case tests and not a missing pad byte.
        if (text.size() % 2 != 0)
            text += ' ';

        return chunk (name, (juce::uint32) text.size(), std::vector<juce::uint8> (text.begin(), text.end()));
    };

    RawWav axmlLoop;
    axmlLoop.appendSample ((juce::int16) 1000);
    axmlLoop.chunksBeforeData = xmlChunk ("axml", "<ebuCore><?x?>text</ebuCore>");

    RawWav ixmlCutReference;
    ixmlCutReference.appendSample ((juce::int16) 1000);
    // The text stops inside a character reference, with neither its semicolon nor the closing tag
    // to follow.
    ixmlCutReference.chunksBeforeData = xmlChunk ("iXML", "<BWFXML>&#x4");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // In the two overflow cases each stored sample is finite. 3e38 + 3e38 passes the float maximum
    // of about 3.4e38, and in the other a channel 0 sum of 0.01 turns 1e37 into 1e39. Finite input
    // is therefore not enough; the sum and the scaled samples have to be finite too.
    const std::vector<std::pair<const char*, juce::String>> cases {
        { "empty path", "" },
        { "missing file", temp["missing.wav"].getFullPathName() },
        { "missing folder", temp["no/such/folder/001a-SM57-V30-4x12.wav"].getFullPathName() },
        { "folder named .wav", temp["folder.wav"].getFullPathName() },
        { "folder path with a trailing slash", temp.folder.getFullPathName() + "/" },
        { "text file named .wav", temp["notes.wav"].getFullPathName() },
        { "zero-byte file", temp["zero-bytes.wav"].getFullPathName() },
        { "extensible with channel mask 0x80000000", rawFile ("mask.wav", maskOverflow) },
        { "axml chunk the XML parser loops on", rawFile ("axml.wav", axmlLoop) },
        { "iXML chunk ending in a cut-off reference", rawFile ("ixml.wav", ixmlCutReference) },
        { "12-bit samples", rawFile ("12bit.wav", twelveBit) },
        { "16-bit float", rawFile ("16bitfloat.wav", sixteenBitFloat) },
        { "zero channels", rawFile ("zero-channels.wav", zeroChannels) },
        { "sample rate 0", rawFile ("zero-rate.wav", zeroRate) },
        { "bext chunk claiming 4 GiB", rawFile ("bext.wav", bextOverclaim) },
        { "LIST chunk claiming 2 GiB", rawFile ("list.wav", listOverclaim) },
        { "LIST chunk of odd length without its pad byte", rawFile ("list-pad.wav", listWithoutPad) },
        { "byte rate INT_MIN over sample rate -1", rawFile ("trap.wav", divisionTrap) },
        { "NaN in channel 0", floatFile ("nan0.wav", { { 0.5f, nan, 0.25f } }) },
        { "infinity in channel 0", floatFile ("inf0.wav", { { 0.5f, inf } }) },
        { "infinity in channel 1", floatFile ("inf1.wav", { { 0.5f, 0.5f }, { 0.0f, -inf } }) },
        { "NaN in channel 1", floatFile ("nan1.wav", { { 0.5f, 0.5f }, { nan, 0.0f } }) },
        { "channel 0 sum overflows", floatFile ("overflow0.wav", { { 3e38f, 3e38f } }) },
        { "channel 1 overflows when scaled", floatFile ("overflow1.wav", { { 0.01f }, { 1e37f } }) },
        { "path with separators doubled", temp.folder.getFullPathName() + "//missing.wav" },
    };

    // The path has to appear in the log just as it was passed: the doubled separators and the
    // trailing slash stay, and the empty path leaves nothing between the colon and the newline.
    for (auto& [what, path] : cases)
    {
        std::string log;
        auto ir = loadQuietly (path, log);
        EXPECT_TRUE (isPlaceholder (ir)) << what;
        EXPECT_EQ (log, "\nIR could not be loaded: " + path.toStdString() + "\n") << what;
    }

    // Any other mask, and XML chunks the parser reads safely, are read as
    // before.
    maskOverflow.channelMask = 0x4u;
    axmlLoop.chunksBeforeData = xmlChunk ("iXML", "<BWFXML><NOTE>a 4x12 &amp; an SM57</NOTE></BWFXML>");

    // These differ from refused files above only in the mask value or the XML chunk, so a mask or
    // an XML chunk as such is no reason to refuse a file. Each holds one sample.
    for (auto* wav : { &maskOverflow, &axmlLoop })
    {
        std::string log;
        EXPECT_EQ (loadQuietly (rawFile ("readable.wav", *wav), log).getNumSamples(), 1);
        EXPECT_EQ (log, "");
    }
}

TEST (IRFileLoader, RelativePathsAreNotResolvedAgainstTheWorkingDirectory)
{
    TempFolder temp;
    // The file exists in what becomes the working directory, so a loader that resolved the bare
    // name there would find it and return samples.
    writeFloatWav (temp["relative.wav"], { { 0.5f } });

    const auto previous = juce::File::getCurrentWorkingDirectory();
    temp.folder.setAsCurrentWorkingDirectory();

    std::string log;
    auto ir = loadQuietly ("relative.wav", log);

    // The working directory belongs to the whole process. It is put back before the checks and
    // before the temporary folder goes out of scope, so later tests do not start in a folder that
    // may be gone.
    previous.setAsCurrentWorkingDirectory();

    EXPECT_TRUE (isPlaceholder (ir));
    EXPECT_EQ (log, "\nIR could not be loaded: relative.wav\n");
}

#if JUCE_USE_OGGVORBIS
TEST (IRFileLoader, RejectsOggVorbisInsideAWavFile)
{
    // The framework's WAV parser hands an Ogg-in-WAV file to its Ogg reader;
    // an IR is PCM or float only.
    TempFolder temp;

    juce::MemoryBlock oggBytes;
    {
        // The writer owns the stream and ends with this inner scope. The encoder's last pages and
        // the final size of oggBytes are settled only then, so the block must not be read earlier.
        juce::OggVorbisAudioFormat format;
        auto* stream = new juce::MemoryOutputStream (oggBytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, 44100.0, 1, 16, {}, 0));

        if (writer == nullptr)
            GTEST_SKIP() << "no Ogg Vorbis writer in this build";

        std::vector<float> samples (4410);

        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * std::sin (0.05f * (float) i);

        const float* channels[] = { samples.data() };
        writer->writeFromFloatArrays (channels, 1, (int) samples.size());
    }

    RawWav wav;
    wav.formatTag = 0x674f;
    // The complete Ogg stream, with its own headers, becomes the content of the WAV data chunk.
    auto* bytes = static_cast<const juce::uint8*> (oggBytes.getData());
    wav.data.assign (bytes, bytes + oggBytes.getSize());
    wav.writeTo (temp["ogg.wav"]);

    // The same bytes are a playable file to the framework's WAV parser.
    {
        juce::WavAudioFormat format;
        // Releasing the stream passes it to the reader, and the flag has it deleted if no reader
        // can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (temp["ogg.wav"].createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        // Without this check the refusal below could simply mean that the file was broken.
        EXPECT_GT (reader->lengthInSamples, 0);
    }

    std::string log;
    auto ir = loadQuietly (temp["ogg.wav"].getFullPathName(), log);
    EXPECT_TRUE (isPlaceholder (ir));
    EXPECT_EQ (log, "\nIR could not be loaded: " + temp["ogg.wav"].getFullPathName().toStdString() + "\n");
}

#endif

TEST (IRFileLoader, ChunkWalkAcceptsWhatTheWriterWrites)
{
    // Files with metadata chunks, as the framework writes them, pass the
    // chunk check and load.
    TempFolder temp;
    const auto file = temp["metadata.wav"];

    {
        juce::StringPairArray metadata;
        metadata.set (juce::WavAudioFormat::bwavDescription, "cabinet");
        metadata.set (juce::WavAudioFormat::riffInfoComment, "an IR");
        auto stream = file.createOutputStream();
        juce::WavAudioFormat format;
        // The writer takes over the released stream. It closes at the end of this scope, which
        // completes the sizes in the header before the file is loaded.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.release(), 48000.0, 1, 24, metadata, 0));
        // The writer takes samples scaled to 32 bits whatever the file's width, so these are 0.5
        // and -0.25. Their absolute sum is 0.75, which gives the 2/3 and -1/3 expected below.
        int samples[] = { 1 << 30, -(1 << 29) };
        // The null pointer ends the list of channels.
        const int* channels[] = { samples, nullptr };
        writer->write (channels, 2);
    }

    std::string log;
    auto ir = loadQuietly (file.getFullPathName(), log);
    expectSamples (ir, { { 2.0f / 3.0f, -1.0f / 3.0f } }, "metadata");
    EXPECT_EQ (log, "");
}

TEST (IRFileLoader, CorruptedHeadersNeverGiveABadBuffer)
{
    // Random bytes written over the headers of valid files, and random cuts:
    // whatever the parser makes of them, the result is the placeholder or a
    // bounded, finite IR.
    TempFolder temp;

    std::vector<juce::MemoryBlock> originals;

    {
        // The description, comment and cue point add further chunks to the header, so the random
        // bytes can hit more than the format and data fields.
        juce::StringPairArray metadata;
        metadata.set (juce::WavAudioFormat::bwavDescription, "cabinet");
        metadata.set (juce::WavAudioFormat::riffInfoComment, "an IR");
        metadata.set ("NumCuePoints", "1");
        metadata.set ("Cue0Identifier", "1");
        metadata.set ("Cue0Offset", "2");
        juce::MemoryBlock block;
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (block, false),
                                                                                  48000.0, 2, 16, metadata, 0));
        std::vector<float> left (300), right (300);

        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = 0.7f * std::pow (0.99f, (float) i);
            right[i] = -0.3f * std::pow (0.98f, (float) i);
        }

        const float* channels[] = { left.data(), right.data() };
        writer->writeFromFloatArrays (channels, 2, (int) left.size());
        // Destroying the writer completes the header and the block. Copying the block before this
        // would store an unfinished file.
        writer.reset();
        originals.push_back (block);
    }

    writeFloatWav (temp["float.wav"], { { 0.5f, -0.25f, 0.125f, 0.0f, 0.1f } });
    originals.push_back (juce::MemoryBlock());
    temp["float.wav"].loadFileAsData (originals.back());

    // The fixed seed makes each run draw the same sequence, so an iteration number in a failure
    // message leads back to the same bytes.
    juce::Random random (20261215);
    int placeholders = 0, loaded = 0;

    for (int iteration = 0; iteration < 2000; ++iteration)
    {
        // Takes the two originals in turn, and takes a copy, so the damage of one iteration does
        // not carry over into the next.
        auto bytes = originals[(size_t) iteration % originals.size()];
        auto* data = static_cast<juce::uint8*> (bytes.getData());
        // Keeps the damage near the start, where the headers are, and inside the block when the
        // file is shorter than 120 bytes.
        const auto headerBytes = juce::jmin ((int) bytes.getSize(), 120);

        // nextInt (4) gives 0 to 3, so the body runs one to four times. The same position may be
        // hit twice.
        for (int flips = 1 + random.nextInt (4); --flips >= 0;)
        {
            const auto position = random.nextInt (headerBytes);
            // Half the time a random byte, otherwise 0xff or 0x00, which push size and count
            // fields to their extremes far more often than chance would.
            data[position] = random.nextBool() ? (juce::uint8) random.nextInt (256)
                                               : (juce::uint8) (random.nextBool() ? 0xff : 0x00);
        }

        // One file in four is cut to a length between 0 and its full size, both included.
        if (random.nextInt (4) == 0)
            bytes.setSize ((size_t) random.nextInt ((int) bytes.getSize() + 1));

        // Written without the framework's sync to disk, which would make
        // this loop slow.
        const auto file = temp["fuzz.wav"];
        // The pointer is fetched again because resizing may have moved the block. The stream is a
        // temporary, so the file is flushed and closed at the end of the statement, before the
        // load.
        std::ofstream (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc)
            .write (static_cast<const char*> (bytes.getData()), (std::streamsize) bytes.getSize());

        StdoutCapture capture;
        auto ir = IRFileLoader::loadIRFile (file.getFullPathName());

        // Both signs are required: a buffer that looks like the placeholder but came without a log
        // line goes on to the checks for a loaded IR.
        if (isPlaceholder (ir) && capture.text() != "")
        {
            ++placeholders;
            continue;
        }

        ++loaded;
        ASSERT_EQ (capture.text(), "") << "iteration " << iteration;
        ASSERT_GE (ir.getNumChannels(), 1) << "iteration " << iteration;
        ASSERT_LE (ir.getNumChannels(), IRFileLoader::maxChannels) << "iteration " << iteration;
        ASSERT_LE (ir.getNumSamples(), IRFileLoader::maxFrames) << "iteration " << iteration;

        for (int c = 0; c < ir.getNumChannels(); ++c)
            for (int i = 0; i < ir.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (ir.getSample (c, i))) << "iteration " << iteration;

        const auto sum = absoluteSum (ir, 0);
        // Either channel 0 was divided by its own sum and adds up to about 1, or its sum was below
        // 0.01 and a hundredth of that is below 1e-4. Silent and empty channels give 0 and fall
        // under the second part.
        ASSERT_TRUE (std::abs (sum - 1.0f) < 1e-3f || sum <= 1.0001e-4f) << "iteration " << iteration << ", sum " << sum;
    }

    // Both outcomes occur, so the corruption reaches past the parser's checks.
    EXPECT_GT (placeholders, 100);
    EXPECT_GT (loaded, 100);
}

#if JUCE_LINUX
// A FIFO in place of an IR file: opening it would wait for a writer, on the
// audio thread when a load request is served, and quitting would hang. It is
// never opened: the placeholder and the usual line, directly and through the
// engine's library. (Linux: the test makes the FIFO with mkfifo.)
TEST (IRFileLoader, AFifoIsNeverOpened)
{
    TempFolder temp;
    const auto rateFolder = temp["IRs_QuillamoreCabs/48000"];
    ASSERT_TRUE (rateFolder.createDirectory().wasOk());

    const auto direct = temp["fifo.wav"];
    // This is the name the choices below select: the SM7 V30 run starts at 028, position 2 makes
    // it 030, and the tube amp adds the a.
    const auto inLibrary = rateFolder.getChildFile ("030a-SM7-V30-4x12.wav");

    for (auto& fifo : { direct, inLibrary })
        ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // Starts before the thread does, so that its first line is not missed.
    StdoutCapture capture;
    // std::launch::async forces a thread of its own. A deferred call would run inside get(), and a
    // blocked open would then hang the test with no way out.
    auto loads = std::async (std::launch::async, [&]
    {
        const auto loaded = IRFileLoader::loadIRFile (direct.getFullPathName());

        ConvolutionEngine engine;
        engine.setLibraryBaseDirectoryForTesting (temp.folder);
        engine.setIRFolder (48000.0);   // reads the folder ahead
        engine.loadMicIR (1, choices ({ { "mic1_SM7_is_selected", 1 }, { "spkr1_SM7_V30_is_selected", 1 },
                                         { "spkr1_SM7_V30_position", 2 }, { "poweramp1_tube_is_selected", 1 } }));
        // Microphone 1 of loadMicIR() is index 0 of getMicIR().
        return isPlaceholder (loaded) && isPlaceholder (engine.getMicIR (0));
    });

    if (loads.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
    {
        // Give the waiting open its writer, so that the test ends.
        for (auto& fifo : { direct, inLibrary })
            if (auto fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close (fd);

        // With O_NONBLOCK, opening a FIFO that no reader waits on fails at once, so that one is
        // passed over. Otherwise the close gives the reader its end of file. The wait is needed
        // because the thread still uses this test's local variables.
        loads.wait();
        FAIL() << "a load opened the FIFO and waited for a writer";
    }

    EXPECT_TRUE (loads.get());

    // The lines are searched for rather than compared with the whole log, so their order and any
    // other output of the engine do not matter.
    const auto log = capture.text();
    EXPECT_NE (log.find ("\nIR could not be loaded: " + direct.getFullPathName().toStdString() + "\n"), std::string::npos) << log;
    EXPECT_NE (log.find ("\nIR could not be loaded: " + inLibrary.getFullPathName().toStdString() + "\n"), std::string::npos) << log;
}
#endif

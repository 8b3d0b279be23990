#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <functional>
#include <vector>

#include "processor/PluginProcessor.h"

/** Plays audio through the cabinet processor as the desktop application
    does, without a device: a fresh processor gets its sound, the channel
    layout, the rate and the block size, then prepareToPlay, then one
    processBlock per block of the same size, in place. The processor serves
    its own requests (the loads after prepareToPlay and after a restored
    state, the IR-sum build); nothing here repeats any of that.

    Outside eco mode the convolution does not depend on the block size, only
    the clip guard does (it silences whole blocks). Unless exact blocks are
    asked for, the processor then plays blocks of largeBlockSamples (a
    multiple of the block size), fed 2^-20 of the input so that its own
    guard never acts, and the guard's test is applied here to each block of
    the block size, on the output scaled back (both scalings are exact): the
    same output as blocks of the block size, up to the rounding of a
    different partitioning, at a fraction of the cost. A large block whose
    output is not finite even so (a NaN or infinity in the input) makes the
    render start over in exact blocks, as the processor clears its tail then.

    Message thread (the processor makes a tooltip window); the processor's
    diagnostic log goes to std::cout.
*/
class OfflineRenderer
{
public:
    /** Gives a fresh processor its sound (a state, options); called once per
        processor made. */
    using SoundSetup = std::function<juce::Result (Speaker_QuillamoreCabsAudioProcessor&)>;

    /** Called after each block with the samples written so far and the
        total; false stops the render, which then fails with stoppedText. */
    using Progress = std::function<bool (juce::int64 done, juce::int64 total)>;

    static constexpr const char* stoppedText = "stopped by an interruption";

    struct Settings
    {
        int blockSize = 64;
        bool tail = true;           // go on until the IR sum's tail has played out
        bool exactBlocks = false;   // play blocks of blockSize, also outside eco mode
        float inputGain = 1.0f;     // applied to the input before the processor
    };

    /** Blocks the processor plays when the output does not depend on their
        size: at least this many samples, a multiple of the block size. */
    static constexpr int largeBlockSamples = 1024;

    /** Samples read from the input at a time (a multiple of the block size
        at least this long). */
    static constexpr int readChunkSamples = 8192;

    /** A range of output samples that the clip guard silenced: one or more
        consecutive blocks. */
    struct SilencedRange
    {
        juce::int64 start = 0, length = 0;
        int blocks = 0;
    };

    /** What the processor says of its two microphones once the first block
        has loaded them. */
    struct Mics
    {
        /** The IR file each microphone plays: its own file, or the library
            file its choices name in the rate folder. */
        std::array<juce::String, 2> irFiles;
        /** Taken into the IR sum (IRSumBuilder::micsTaken). */
        std::array<bool, 2> heard {};
        /** Heard, but its library file could not be read: the processor
            plays silence for it. */
        std::array<bool, 2> unreadable {};
    };

    struct Report
    {
        double sampleRate = 0.0;
        int numChannels = 0;
        juce::int64 inputLength = 0;
        juce::int64 outputLength = 0;
        juce::String irFolder;               // the rate folder the processor chose
        juce::String sound;                  // the choices in words
        int blocksPlayed = 0;                // the size of the blocks the processor played
        Mics mics;                           // what the processor says of its microphones
        float peak = 0.0f;                   // largest magnitude written
        int silencedBlocks = 0;
        std::vector<SilencedRange> silenced;
        /** How far the input must come down for no block to be silenced,
            in dB (0 when none was); infinite when a silenced block was not
            finite at any level. */
        double reductionDb = 0.0;
        /** The output level the render used ("output_level", in dB). */
        float outputLevelDb = 0.0f;
        /** The input held a sample that is not finite (NaN or infinity). */
        bool inputNotFinite = false;
        /** The values that set the sound's level ("balance" and the tone
            controls) lying outside their ranges, each as its identifier,
            value and range: "balance 1e+30 (outside -1 to 1)". A state can hold
            any value; far outside its range, one can make the output too
            loud to measure. */
        juce::StringArray levelsOutOfRange;
    };

    /** Renders the reader's whole input into the writer (the writer's
        channel count must equal the reader's, 1 or 2). Without the tail the
        output has the input's length; with it the IR sum's length less one
        sample more. The last block is filled with silence past the end, as
        a device would play on.

        When the clip guard silenced blocks, the input is played once more,
        through a second processor and scaled down by 2^-20 (exactly, so the
        guard stays out of the way), to measure how far above full scale
        those blocks were. */
    static juce::Result render (juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer,
                                const SoundSetup& setup, const Settings& settings,
                                Report& report, const Progress& progress = {});

    /** What render() returns, failed, when large blocks met an output that
        is not finite: the caller renders again into a new writer with
        exactBlocks set. */
    static constexpr const char* startOverInExactBlocks = "start over in exact blocks";

    /** The IR sum that the processor builds for the sound at this rate and
        block size (from a fresh processor's first block), cut after its last
        non-zero sample (at least one sample). `irFolder` receives the rate
        folder used; `mics` and `sound` (SoundChoices::describe), when
        given, what the processor says of the sound. */
    static juce::Result irSum (const SoundSetup& setup, double sampleRate, int blockSize,
                               juce::AudioBuffer<float>& result, juce::String& irFolder, Mics* mics = nullptr,
                               juce::String* sound = nullptr);

    /** The microphones of a processor that has played its first block. */
    static Mics describeMics (Speaker_QuillamoreCabsAudioProcessor& processor);

    /** The IR sum's length without its trailing zeros (0 for none): a
        render's tail is one sample shorter. */
    static int lengthWithoutTrailingZeros (const juce::AudioBuffer<float>& irSum);

    /** Gives a fresh processor its sound and prepares it as render() does:
        the layout, the rate and the size of the blocks it will play
        (`blockToPlay`: the block size, or a large block, see above), then
        prepareToPlay. Fails with the setup's message, for an own IR file
        that does not convert to the rate, and when the library has no
        folder for the rate. */
    static juce::Result prepare (Speaker_QuillamoreCabsAudioProcessor& processor, const SoundSetup& setup,
                                 double sampleRate, int numChannels, const Settings& settings, int& blockToPlay);
};

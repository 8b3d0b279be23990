#include "OfflineRenderer.h"

#include "SoundChoices.h"
#include "irlibrary/IRSelection.h"
#include "processor/ClipGuard.h"
#include "processor/ParameterRanges.h"
#include "common/ParameterTable.h"
#include "processor/StateDocument.h"

#include <cmath>

namespace
{
    /** The scale of the measuring pass: a power of two, so that scaling is
        exact and every result of the convolution scales with it. */
    constexpr float measuringScale = 1.0f / 1048576.0f;   // 2^-20

    /** The largest magnitude of the first `numSamples` samples; infinity when
        any of them is not finite. */
    float magnitudeOf (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        auto peak = 0.0f;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            const auto* samples = buffer.getReadPointer (channel);

            for (int i = 0; i < numSamples; ++i)
            {
                if (! std::isfinite (samples[i]))
                    return std::numeric_limits<float>::infinity();

                peak = juce::jmax (peak, std::abs (samples[i]));
            }
        }

        return peak;
    }

    /** Reads the input in chunks of at least readChunkSamples, whatever
        the size of the blocks asked for, and hands out blocks with the gain
        applied and silence past the input's end. */
    class ChunkedInput
    {
    public:
        ChunkedInput (juce::AudioFormatReader& r, int numChannels, juce::int64 inputLength, int blockSize)
            : reader (r), length (inputLength),
              chunk (numChannels, blockSize * ((OfflineRenderer::readChunkSamples + blockSize - 1) / blockSize))
        {
        }

        void read (juce::AudioBuffer<float>& block, juce::int64 position, float gain)
        {
            block.clear();
            const auto wanted = block.getNumSamples();

            for (int done = 0; done < wanted;)
            {
                const auto at = position + done;

                if (at >= length)
                    break;

                if (at < chunkStart || at >= chunkStart + chunkFilled)
                    fill (at);

                const auto count = (int) juce::jmin ((juce::int64) (wanted - done), chunkStart + chunkFilled - at);

                for (int channel = 0; channel < block.getNumChannels(); ++channel)
                    block.copyFrom (channel, done, chunk, channel, (int) (at - chunkStart), count);

                done += count;
            }

            block.applyGain (gain);
        }

        /** True once a sample read was not finite. */
        bool sawNotFinite() const noexcept { return notFinite; }

    private:
        void fill (juce::int64 at)
        {
            chunkStart = at;
            chunkFilled = (int) juce::jmin ((juce::int64) chunk.getNumSamples(), length - at);
            reader.read (&chunk, 0, chunkFilled, at, true, true);

            if (! notFinite)
                notFinite = ! std::isfinite (magnitudeOf (chunk, chunkFilled));
        }

        juce::AudioFormatReader& reader;
        juce::int64 length;
        juce::AudioBuffer<float> chunk;
        juce::int64 chunkStart = 0;
        int chunkFilled = 0;
        bool notFinite = false;
    };

    /** Notes a silenced block in the report's ranges. */
    void addSilenced (OfflineRenderer::Report& report, juce::int64 position, int count)
    {
        auto& ranges = report.silenced;

        if (! ranges.empty() && ranges.back().start + ranges.back().length == position)
        {
            ranges.back().length += count;
            ++ranges.back().blocks;
        }
        else
        {
            ranges.push_back ({ position, count, 1 });
        }

        ++report.silencedBlocks;
    }

    /** ParameterRanges' range, as "-1 to 1" or "-24 to 12 dB". */
    juce::String rangeText (const ParameterRanges::Range& range)
    {
        return StateDocument::valueToText (range.minimum) + " to " + StateDocument::valueToText (range.maximum)
               + (juce::String (range.unit).isEmpty() ? juce::String() : " " + juce::String (range.unit));
    }

    juce::StringArray levelsOutOfRange (Speaker_QuillamoreCabsAudioProcessor& processor)
    {
        juce::StringArray found;
        std::vector<int> levelRows { ParameterTable::balance };

        for (int i = 0; i < ParameterTable::numToneRows; ++i)
            levelRows.push_back (ParameterTable::firstToneIndex + i);

        for (auto index : levelRows)
        {
            const auto value = processor.getParameter (index);
            const auto range = ParameterRanges::of (index);

            if (! (value >= range.minimum && value <= range.maximum))
                found.add (juce::String (ParameterTable::rows[(size_t) index].identifier) + " "
                           + StateDocument::valueToText (value) + " (outside " + rangeText (range) + ")");
        }

        return found;
    }

    double decibelsAbove (double level)
    {
        return std::isfinite (level) ? juce::jmax (0.0, 20.0 * std::log10 (level))
                                     : std::numeric_limits<double>::infinity();
    }
}

int OfflineRenderer::lengthWithoutTrailingZeros (const juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() == 0)
        return 0;

    const auto* samples = buffer.getReadPointer (0);
    auto length = buffer.getNumSamples();

    while (length > 0 && samples[length - 1] == 0.0f)
        --length;

    return length;
}

OfflineRenderer::Mics OfflineRenderer::describeMics (Speaker_QuillamoreCabsAudioProcessor& processor)
{
    Mics mics;
    mics.heard = IRSumBuilder::micsTaken (processor.readMix());
    const auto folder = processor.getEngine().getIRFolder();

    for (int m = 0; m < 2; ++m)
    {
        // A microphone that plays its own IR file reads nothing of the library.
        const auto source = processor.getPlayingFileName (m + 1).isNotEmpty() ? processor.getMicIRFiles().getSource (m + 1) : nullptr;
        mics.irFiles[(size_t) m] = source != nullptr ? source->path
                                                     : folder + IRSelection::composeIRFileName (processor.readMicChoices (m + 1));
        mics.unreadable[(size_t) m] = mics.heard[(size_t) m] && source == nullptr && processor.micIRCouldNotBeLoaded (m + 1);
    }

    return mics;
}

juce::Result OfflineRenderer::prepare (Speaker_QuillamoreCabsAudioProcessor& processor, const SoundSetup& setup,
                                       double sampleRate, int numChannels, const Settings& settings, int& blockToPlay)
{
    const auto applied = setup (processor);

    if (applied.failed())
        return applied;

    // Eco mode's sound depends on the block size; otherwise only the guard
    // does, and it is applied to blocks of the block size here.
    const auto eco = processor.getParameter (ParameterTable::eco_mode) == 1.0f;
    const auto b = settings.blockSize;
    blockToPlay = settings.exactBlocks || eco || b >= largeBlockSamples ? b : b * ((largeBlockSamples + b - 1) / b);

    // As a host does: the layout, rate and block size first, then prepareToPlay,
    // which picks the rate folder and raises both load requests. A render is
    // offline: each change is made in the block that asks for it, so the
    // file is the same however fast the machine.
    processor.setNonRealtime (true);
    processor.setPlayConfigDetails (numChannels, numChannels, sampleRate, blockToPlay);
    processor.prepareToPlay (sampleRate, blockToPlay);

    // prepareToPlay prepared the own IR files for the rate; one that did not
    // convert would leave its microphone on the library, unsaid.
    for (int m = 1; m <= 2; ++m)
        if (const auto name = processor.getPlayingFileName (m);
            name.isNotEmpty() && processor.getMicIRFiles().getPlayingIR (m) == nullptr)
            return juce::Result::fail ("the IR file " + name + " of mic" + juce::String (m) + " cannot be converted to "
                                       + juce::String (sampleRate) + " Hz");

    const auto folder = processor.getEngine().getIRFolder();

    if (! juce::File (folder).isDirectory())
        return juce::Result::fail ("no IR library folder " + folder + " beside the program");

    return juce::Result::ok();
}

juce::Result OfflineRenderer::render (juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer,
                                      const SoundSetup& setup, const Settings& settings,
                                      Report& report, const Progress& progress)
{
    report = {};
    report.sampleRate = reader.sampleRate;
    report.numChannels = (int) reader.numChannels;
    report.inputLength = reader.lengthInSamples;

    const auto blockSize = settings.blockSize;
    const auto numChannels = report.numChannels;

    if (numChannels < 1 || numChannels > 2 || (int) writer.getNumChannels() != numChannels)
        return juce::Result::fail ("only mono and stereo input can be rendered, not "
                                   + juce::String (numChannels) + " channels");

    Speaker_QuillamoreCabsAudioProcessor processor;
    int played = blockSize;
    const auto prepared = prepare (processor, setup, reader.sampleRate, numChannels, settings, played);

    if (prepared.failed())
        return prepared;

    report.irFolder = processor.getEngine().getIRFolder();
    report.sound = SoundChoices::describe (processor);
    report.blocksPlayed = played;
    report.outputLevelDb = (float) (20.0 * std::log10 (IRSumTone::levelToGain (processor.getParameter (ParameterTable::output_level))));

    report.levelsOutOfRange = levelsOutOfRange (processor);

    // Large blocks: the processor is fed a scaled input, so that its guard
    // stays out of the way, and the guard's test is applied here.
    const bool large = played != blockSize;
    const auto inputScale = settings.inputGain * (large ? measuringScale : 1.0f);

    ChunkedInput input (reader, numChannels, report.inputLength, played);
    juce::AudioBuffer<float> block (numChannels, played);
    juce::MidiBuffer midi;
    juce::int64 total = report.inputLength;
    std::vector<juce::int64> silencedStarts;
    auto worst = 0.0f;

    for (juce::int64 position = 0; position == 0 || position < total; position += played)
    {
        input.read (block, position, inputScale);
        processor.processBlock (block, midi);

        // The first block loads the microphones and builds the IR sum, whose
        // length sets the tail.
        if (position == 0)
        {
            report.mics = describeMics (processor);

            if (settings.tail)
                total += juce::jmax (0, lengthWithoutTrailingZeros (processor.getEngine().getIRSum()) - 1);
        }

        const auto count = (int) juce::jmin ((juce::int64) played, total - position);

        if (count <= 0)
            break;

        const auto guarded = processor.getParameter (ParameterTable::has_clipped) == 1.0f;

        if (large)
        {
            if (guarded)
                return juce::Result::fail (startOverInExactBlocks);

            block.applyGain (1.0f / measuringScale);

            // The guard judges whole blocks, past the output's end too.
            for (int start = 0; start < count; start += blockSize)
            {
                juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), numChannels, start, blockSize);

                if (ClipGuard::exceedsFullScale (part))
                {
                    worst = juce::jmax (worst, magnitudeOf (part, blockSize));
                    part.clear();
                    addSilenced (report, position + start, juce::jmin (blockSize, count - start));
                }
            }
        }
        else if (guarded)
        {
            silencedStarts.push_back (position);
            addSilenced (report, position, count);
        }

        // What the guard let through is finite.
        for (int channel = 0; channel < numChannels; ++channel)
            report.peak = juce::jmax (report.peak, block.getMagnitude (channel, 0, count));

        if (! writer.writeFromAudioSampleBuffer (block, 0, count))
            return juce::Result::fail ("cannot write the output");

        report.outputLength = position + count;

        if (progress && ! progress (report.outputLength, total))
            return juce::Result::fail (stoppedText);
    }

    report.inputNotFinite = input.sawNotFinite();

    if (large)
    {
        report.reductionDb = report.silencedBlocks > 0 ? decibelsAbove ((double) worst) : 0.0;
        return juce::Result::ok();
    }

    if (silencedStarts.empty())
        return juce::Result::ok();

    // How far above full scale the silenced blocks were: the same input,
    // scaled down, through a processor of its own.
    Speaker_QuillamoreCabsAudioProcessor measuring;
    const auto measuringPrepared = prepare (measuring, setup, reader.sampleRate, numChannels, settings, played);

    if (measuringPrepared.failed())
        return measuringPrepared;

    size_t next = 0;

    for (juce::int64 position = 0; next < silencedStarts.size(); position += blockSize)
    {
        input.read (block, position, settings.inputGain * measuringScale);
        measuring.processBlock (block, midi);

        if (position == silencedStarts[next])
        {
            // The guard judged the whole block, past the output's end too.
            // Scaled down, only a block that is not finite is still
            // silenced (and cleared, so its level is not there to measure).
            const auto stillSilenced = measuring.getParameter (ParameterTable::has_clipped) == 1.0f;
            worst = stillSilenced ? std::numeric_limits<float>::infinity()
                                  : juce::jmax (worst, magnitudeOf (block, blockSize));
            ++next;
        }
    }

    report.reductionDb = decibelsAbove ((double) worst / (double) measuringScale);
    return juce::Result::ok();
}

juce::Result OfflineRenderer::irSum (const SoundSetup& setup, double sampleRate, int blockSize,
                                     juce::AudioBuffer<float>& result, juce::String& irFolder, Mics* mics,
                                     juce::String* sound)
{
    Speaker_QuillamoreCabsAudioProcessor processor;
    Settings settings;
    settings.blockSize = blockSize;
    settings.exactBlocks = true;
    int played = blockSize;
    const auto prepared = prepare (processor, setup, sampleRate, 1, settings, played);

    if (prepared.failed())
        return prepared;

    irFolder = processor.getEngine().getIRFolder();

    if (sound != nullptr)
        *sound = SoundChoices::describe (processor);

    // The first block serves the load requests and builds the IR sum.
    juce::AudioBuffer<float> silence (1, blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    processor.processBlock (silence, midi);

    if (mics != nullptr)
        *mics = describeMics (processor);

    const auto& sum = processor.getEngine().getIRSum();
    const auto length = juce::jmax (1, lengthWithoutTrailingZeros (sum));

    result.setSize (1, length);
    result.clear();

    if (sum.getNumChannels() > 0)
        result.copyFrom (0, 0, sum, 0, 0, juce::jmin (length, sum.getNumSamples()));

    return juce::Result::ok();
}

#include "OfflineRenderer.h"

#include "SoundChoices.h"
#include "processor/ParameterTable.h"

#include <cmath>

namespace
{
    /** The scale of the measuring pass: a power of two, so that scaling is
        exact and every result of the convolution scales with it. */
    constexpr float measuringScale = 1.0f / 1048576.0f;   // 2^-20

    int lengthWithoutTrailingZeros (const juce::AudioBuffer<float>& buffer)
    {
        if (buffer.getNumChannels() == 0)
            return 0;

        const auto* samples = buffer.getReadPointer (0);
        auto length = buffer.getNumSamples();

        while (length > 0 && samples[length - 1] == 0.0f)
            --length;

        return length;
    }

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

    void readBlock (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& block, juce::int64 position,
                    juce::int64 inputLength)
    {
        block.clear();

        if (position < inputLength)
        {
            // The reader fills what lies past the input's end with zeros.
            const auto count = (int) juce::jmin ((juce::int64) block.getNumSamples(), inputLength - position);
            reader.read (&block, 0, count, position, true, true);
        }
    }
}

juce::String OfflineRenderer::folderName (const juce::String& irFolder)
{
    return irFolder.trimCharactersAtEnd ("/\\").fromLastOccurrenceOf ("/", false, false)
                                              .fromLastOccurrenceOf ("\\", false, false);
}

juce::Result OfflineRenderer::prepare (Speaker_QuillamoreCabsAudioProcessor& processor, const SoundSetup& setup,
                                       double sampleRate, int numChannels, int blockSize)
{
    const auto applied = setup (processor);

    if (applied.failed())
        return applied;

    // As a host does: the layout, rate and block size first, then prepareToPlay,
    // which picks the rate folder and raises both load requests.
    processor.setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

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
    const auto prepared = prepare (processor, setup, reader.sampleRate, numChannels, blockSize);

    if (prepared.failed())
        return prepared;

    report.irFolder = processor.getEngine().getIRFolder();
    report.sound = SoundChoices::describe (processor);
    report.outputLevelDb = (float) (20.0 * std::log10 (IRSumTone::levelToGain (processor.getParameter (ParameterTable::output_level))));

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    juce::int64 total = report.inputLength;
    std::vector<juce::int64> silencedStarts;

    for (juce::int64 position = 0; position == 0 || position < total; position += blockSize)
    {
        readBlock (reader, block, position, report.inputLength);
        processor.processBlock (block, midi);

        // The IR sum is built in the first block; its length sets the tail.
        if (position == 0 && settings.tail)
            total += juce::jmax (0, lengthWithoutTrailingZeros (processor.getEngine().getIRSum()) - 1);

        const auto count = (int) juce::jmin ((juce::int64) blockSize, total - position);

        if (count <= 0)
            break;

        if (processor.getParameter (ParameterTable::has_clipped) == 1.0f)
        {
            silencedStarts.push_back (position);

            if (! report.silenced.empty()
                && report.silenced.back().start + report.silenced.back().length == position)
                report.silenced.back().length += count;
            else
                report.silenced.push_back ({ position, count });
        }

        report.peak = juce::jmax (report.peak, magnitudeOf (block, count));

        if (! writer.writeFromAudioSampleBuffer (block, 0, count))
            return juce::Result::fail ("cannot write the output");

        report.outputLength = position + count;

        if (progress)
            progress (report.outputLength, total);
    }

    report.silencedBlocks = (int) silencedStarts.size();

    if (silencedStarts.empty())
        return juce::Result::ok();

    // How far above full scale the silenced blocks were: the same input,
    // scaled down, through a processor of its own.
    Speaker_QuillamoreCabsAudioProcessor measuring;
    const auto measuringPrepared = prepare (measuring, setup, reader.sampleRate, numChannels, blockSize);

    if (measuringPrepared.failed())
        return measuringPrepared;

    auto worst = 0.0f;
    size_t next = 0;

    for (juce::int64 position = 0; next < silencedStarts.size(); position += blockSize)
    {
        readBlock (reader, block, position, report.inputLength);
        block.applyGain (measuringScale);
        measuring.processBlock (block, midi);

        if (position == silencedStarts[next])
        {
            // The guard judged the whole block, past the output's end too.
            worst = juce::jmax (worst, magnitudeOf (block, blockSize));
            ++next;
        }
    }

    const auto level = (double) worst / (double) measuringScale;
    report.reductionDb = std::isfinite (level) ? juce::jmax (0.0, 20.0 * std::log10 (level))
                                               : std::numeric_limits<double>::infinity();
    return juce::Result::ok();
}

juce::Result OfflineRenderer::irSum (const SoundSetup& setup, double sampleRate, int blockSize,
                                     juce::AudioBuffer<float>& result, juce::String& irFolder)
{
    Speaker_QuillamoreCabsAudioProcessor processor;
    const auto prepared = prepare (processor, setup, sampleRate, 1, blockSize);

    if (prepared.failed())
        return prepared;

    irFolder = processor.getEngine().getIRFolder();

    // The first block serves the load requests and builds the IR sum.
    juce::AudioBuffer<float> silence (1, blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    processor.processBlock (silence, midi);

    const auto& sum = processor.getEngine().getIRSum();
    const auto length = juce::jmax (1, lengthWithoutTrailingZeros (sum));

    result.setSize (1, length);
    result.clear();

    if (sum.getNumChannels() > 0)
        result.copyFrom (0, 0, sum, 0, 0, juce::jmin (length, sum.getNumSamples()));

    return juce::Result::ok();
}

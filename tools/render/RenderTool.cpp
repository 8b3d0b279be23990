#include "RenderTool.h"

#include "ProgressBar.h"
#include "SoundChoices.h"
#include "WavFileWriter.h"
#include "engine/DiagnosticLog.h"
#include "processor/StateDocument.h"

#include <cmath>
#include <iostream>
#include <streambuf>

namespace
{
    /** Swallows what is written to it. */
    class NullBuffer : public std::streambuf
    {
    protected:
        int overflow (int c) override { return traits_type::not_eof (c); }
        std::streamsize xsputn (const char*, std::streamsize n) override { return n; }
    };

    /** Sends std::cout, where the processor writes its diagnostic log,
        elsewhere while it lives. */
    class LogRedirect
    {
    public:
        explicit LogRedirect (std::streambuf* target) : previous (DiagnosticLog::redirect (target)) {}
        ~LogRedirect() { DiagnosticLog::redirect (previous); }

    private:
        std::streambuf* previous;
        LogRedirect (const LogRedirect&) = delete;
        LogRedirect& operator= (const LogRedirect&) = delete;
    };

    juce::File resolve (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    juce::String seconds (juce::int64 samples, double sampleRate)
    {
        return juce::String ((double) samples / sampleRate, 3) + " s";
    }

    juce::String decibels (float magnitude)
    {
        if (magnitude <= 0.0f)
            return "-inf dBFS";

        return juce::String (20.0 * std::log10 ((double) magnitude), 1) + " dBFS";
    }

    bool sameFile (const juce::File& a, const juce::File& b)
    {
        return a == b || (a.exists() && b.exists() && a.getLinkedTarget() == b.getLinkedTarget());
    }

    /** Writes a file through a hidden temporary file beside it. */
    class OutputFile
    {
    public:
        explicit OutputFile (const juce::File& target)
            : temporary (target, juce::TemporaryFile::useHiddenFile) {}

        const juce::File& getTemporary() const { return temporary.getFile(); }

        bool commit() { return temporary.overwriteTargetFileWithTemporary(); }

    private:
        juce::TemporaryFile temporary;   // deletes the temporary file if not committed
    };

    juce::String clipReport (const OfflineRenderer::Report& report)
    {
        constexpr size_t maxRangesShown = 8;
        juce::StringArray ranges;

        for (size_t i = 0; i < report.silenced.size() && i < maxRangesShown; ++i)
        {
            const auto& range = report.silenced[i];
            ranges.add (juce::String ((double) range.start / report.sampleRate, 3) + "-"
                        + juce::String ((double) (range.start + range.length) / report.sampleRate, 3) + " s");
        }

        if (report.silenced.size() > maxRangesShown)
            ranges.add ("and " + juce::String ((int) (report.silenced.size() - maxRangesShown)) + " more");

        juce::String text;
        text << "clip guard: " << report.silencedBlocks << " block" << (report.silencedBlocks == 1 ? "" : "s")
             << " silenced at " << ranges.joinIntoString (", ") << "; ";

        if (std::isfinite (report.reductionDb))
            text << "bring the input down by at least "
                 << juce::String (std::ceil (report.reductionDb * 10.0) / 10.0, 1) << " dB to keep them";
        else
            text << "the input holds samples that are not finite";

        return text;
    }
}

RenderTool::RenderTool (std::ostream& o, std::ostream& e, bool progress)
    : out (o), err (e), showProgress (progress)
{
}

int RenderTool::fail (const juce::String& message, int exitCode)
{
    err << programName << ": " << message;

    if (exitCode == exitUsage)
        err << " (see " << programName << " --help)";

    err << std::endl;
    return exitCode;
}

int RenderTool::run (const juce::StringArray& arguments)
{
    RenderRequest request;
    juce::String error;

    if (! RenderRequest::parse (arguments, request, error))
        return fail (error, exitUsage);

    // `out` may be std::cout itself, whose buffer is about to take the
    // processor's log: the summary keeps the buffer it has now.
    std::ostream summary (out.rdbuf());
    NullBuffer nowhere;
    LogRedirect redirect (request.verbose ? err.rdbuf() : &nowhere);
    RenderTool tool (summary, err, showProgress);

    switch (request.verb)
    {
        case RenderRequest::Verb::help:
            summary << RenderRequest::usageText() << std::flush;
            return exitOk;

        case RenderRequest::Verb::list:
            summary << SoundChoices::listText() << std::flush;
            return exitOk;

        case RenderRequest::Verb::ir:
            return tool.writeIRSum (request);

        case RenderRequest::Verb::render:
            break;
    }

    return tool.render (request);
}

bool RenderTool::makeSoundSetup (const RenderRequest& request, OfflineRenderer::SoundSetup& setup, int& exitCode)
{
    juce::MemoryBlock state;

    if (request.stateFile.isNotEmpty())
    {
        const auto file = resolve (request.stateFile);

        // A state file holds the state block and nothing else; none is near
        // this size.
        constexpr juce::int64 largestStateFile = 64 * 1024 * 1024;

        if (! file.existsAsFile() || ! juce::FileInputStream (file).openedOk())
        {
            exitCode = fail ("cannot read the state file " + file.getFullPathName(), exitFailure);
            return false;
        }

        if (file.getSize() > largestStateFile || ! file.loadFileAsData (state) || state.isEmpty()
            || StateDocument::decode (state.getData(), (int) state.getSize()) == nullptr)
        {
            exitCode = fail ("the state file " + file.getFullPathName() + " does not decode as a saved state", exitFailure);
            return false;
        }
    }

    setup = [state, before = request.beforeState, after = request.afterState] (Speaker_QuillamoreCabsAudioProcessor& processor)
    {
        auto applied = SoundChoices::apply (before, processor);

        if (applied.failed())
            return applied;

        // The processor's own restore: the next block after it loads what
        // the state names.
        if (! state.isEmpty())
            processor.setStateInformation (state.getData(), (int) state.getSize());

        return SoundChoices::apply (after, processor);
    };

    // The choices are checked once, before any file is touched.
    Speaker_QuillamoreCabsAudioProcessor trial;
    const auto applied = setup (trial);

    if (applied.failed())
    {
        exitCode = fail (applied.getErrorMessage(), exitUsage);
        return false;
    }

    return true;
}

int RenderTool::render (const RenderRequest& request)
{
    // The sound first: a choice the library does not offer is a mistake in
    // the command line, whatever the files.
    OfflineRenderer::SoundSetup setup;
    int exitCode = exitOk;

    if (! makeSoundSetup (request, setup, exitCode))
        return exitCode;

    // Inputs and outputs
    juce::Array<juce::File> inputs, outputs;

    for (int i = 0; i < request.paths.size() - 1; ++i)
        inputs.add (resolve (request.paths[i]));

    const auto outPath = request.paths[request.paths.size() - 1];
    const auto target = resolve (outPath);
    const auto toFolder = inputs.size() > 1 || target.isDirectory()
                          || outPath.endsWithChar ('/') || outPath.endsWithChar ('\\');

    if (toFolder && ! target.isDirectory())
        return fail ("the output folder " + target.getFullPathName() + " does not exist", exitFailure);

    if (! toFolder && ! target.getParentDirectory().isDirectory())
        return fail ("the output folder " + target.getParentDirectory().getFullPathName() + " does not exist", exitFailure);

    for (auto& input : inputs)
        outputs.add (toFolder ? target.getChildFile (input.getFileNameWithoutExtension() + ".wav") : target);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (int i = 0; i < inputs.size(); ++i)
    {
        const auto& input = inputs.getReference (i);

        if (input.isDirectory())
            return fail ("cannot read the input " + input.getFullPathName() + ": it is a folder", exitFailure);

        if (! input.existsAsFile())
            return fail ("cannot read the input " + input.getFullPathName() + ": no such file", exitFailure);

        if (sameFile (outputs[i], input))
            return fail ("the output " + outputs[i].getFullPathName() + " would overwrite the input", exitFailure);

        if (outputs[i].isDirectory())
            return fail ("cannot write " + outputs[i].getFullPathName() + ": a folder is in the way", exitFailure);

        for (int j = 0; j < i; ++j)
            if (outputs[j] == outputs[i])
                return fail ("two inputs would write the same output " + outputs[i].getFullPathName(), exitFailure);

        for (auto& other : inputs)
            if (sameFile (outputs[i], other))
                return fail ("the output " + outputs[i].getFullPathName() + " would overwrite the input", exitFailure);

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));

        if (reader == nullptr)
        {
            if (! juce::FileInputStream (input).openedOk())
                return fail ("cannot read the input " + input.getFullPathName(), exitFailure);

            return fail ("cannot decode the input " + input.getFullPathName() + " (formats read: "
                         + formats.getWildcardForAllFormats() + ")", exitFailure);
        }

        if (reader->numChannels < 1 || reader->numChannels > 2)
            return fail ("the input " + input.getFullPathName() + " has " + juce::String (reader->numChannels)
                         + " channels; only mono and stereo can be rendered", exitFailure);
    }

    // Rendering, one file at a time
    for (int i = 0; i < inputs.size(); ++i)
    {
        const auto& input = inputs.getReference (i);
        const auto& output = outputs.getReference (i);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));

        if (reader == nullptr)
            return fail ("cannot decode the input " + input.getFullPathName(), exitFailure);

        const auto bits = request.floatOutput ? 32 : 24;
        OutputFile file (output);
        juce::String error;
        auto writer = WavFileWriter::create (file.getTemporary(), reader->sampleRate, (int) reader->numChannels, bits, error);

        if (writer == nullptr)
            return fail ("cannot write into the output folder " + output.getParentDirectory().getFullPathName(), exitFailure);

        OfflineRenderer::Report report;
        const auto showBar = showProgress && (double) reader->lengthInSamples > progressThresholdSeconds * reader->sampleRate;
        ProgressBar bar (err, showBar, input.getFileName());

        const auto rendered = OfflineRenderer::render (*reader, *writer, setup, { request.blockSize, request.tail }, report,
                                                       [&bar] (juce::int64 done, juce::int64 total) { bar.update (done, total); });
        bar.finish();
        writer.reset();   // fixes the header

        if (rendered.failed())
            return fail (input.getFullPathName() + ": " + rendered.getErrorMessage(), exitFailure);

        // What was written must read back whole before it replaces anything.
        {
            std::unique_ptr<juce::AudioFormatReader> check (formats.createReaderFor (file.getTemporary()));

            if (check == nullptr || check->lengthInSamples != report.outputLength)
                return fail ("cannot write " + output.getFullPathName() + " (the disk may be full)", exitFailure);
        }

        if (! file.commit())
            return fail ("cannot write " + output.getFullPathName(), exitFailure);

        const auto folder = OfflineRenderer::folderName (report.irFolder);
        const auto rateText = juce::String (report.sampleRate, 0).upToFirstOccurrenceOf (".", false, false);

        out << input.getFileName() << " -> " << output.getFullPathName()
            << " | " << rateText << " Hz, " << (report.numChannels == 1 ? "mono" : "stereo") << ", "
            << seconds (report.inputLength, report.sampleRate) << " in, " << seconds (report.outputLength, report.sampleRate)
            << " out (" << (bits == 32 ? "32-bit float" : "24-bit") << ", block " << request.blockSize << ")"
            << " | IR folder " << folder << (folder != rateText ? " (no folder for " + rateText + " Hz)" : juce::String())
            << " | " << report.sound
            << " | peak " << decibels (report.peak)
            << " | " << report.silencedBlocks << " silenced block" << (report.silencedBlocks == 1 ? "" : "s")
            << std::endl;

        if (report.silencedBlocks > 0)
            out << "  " << clipReport (report) << std::endl;
    }

    return exitOk;
}

int RenderTool::writeIRSum (const RenderRequest& request)
{
    OfflineRenderer::SoundSetup setup;
    int exitCode = exitOk;

    if (! makeSoundSetup (request, setup, exitCode))
        return exitCode;

    const auto output = resolve (request.paths[0]);

    if (! output.getParentDirectory().isDirectory())
        return fail ("the output folder " + output.getParentDirectory().getFullPathName() + " does not exist", exitFailure);

    if (output.isDirectory())
        return fail ("cannot write " + output.getFullPathName() + ": it is a folder", exitFailure);

    juce::AudioBuffer<float> sum;
    juce::String irFolder;
    const auto built = OfflineRenderer::irSum (setup, request.irRate, request.blockSize, sum, irFolder);

    if (built.failed())
        return fail (built.getErrorMessage(), exitFailure);

    OutputFile file (output);

    if (WavFileWriter::write (file.getTemporary(), sum, request.irRate, 32).failed() || ! file.commit())
        return fail ("cannot write " + output.getFullPathName(), exitFailure);

    Speaker_QuillamoreCabsAudioProcessor described;
    setup (described);

    const auto rateText = juce::String (request.irRate, 0).upToFirstOccurrenceOf (".", false, false);
    const auto folder = OfflineRenderer::folderName (irFolder);

    out << "IR sum -> " << output.getFullPathName() << " | " << rateText << " Hz, "
        << sum.getNumSamples() << " samples (32-bit float, block " << request.blockSize << ")"
        << " | IR folder " << folder << (folder != rateText ? " (no folder for " + rateText + " Hz)" : juce::String())
        << " | " << SoundChoices::describe (described)
        << " | peak " << decibels (sum.getMagnitude (0, 0, sum.getNumSamples()))
        << std::endl;

    return exitOk;
}

#include "RenderTool.h"

#include "InputFile.h"
#include "InterruptCleanup.h"
#include "ProgressBar.h"
#include "SoundChoices.h"
#include "SoundSetup.h"
#include "WavFileWriter.h"
#include "common/ToneControls.h"
#include "engine/DiagnosticLog.h"
#include "irlibrary/IRSelection.h"
#include "processor/FileReplacement.h"
#include "processor/StateFile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <numeric>
#include <sstream>
#include <streambuf>
#include <vector>

static_assert (RenderRequest::maxJobs <= InterruptCleanup::maxFiles, "every thread's output can be removed on an interruption");

namespace
{
    /** Sends std::cout, where the processor writes its diagnostic log,
        elsewhere while it lives. */
    class LogRedirect
    {
    public:
        // The former buffer is put back by the destructor, so the target must outlive this object:
        // declare it first.
        explicit LogRedirect (std::streambuf* target) : previous (DiagnosticLog::redirect (target)) {}
        ~LogRedirect() { DiagnosticLog::redirect (previous); }

    private:
        std::streambuf* previous;
        LogRedirect (const LogRedirect&) = delete;
        LogRedirect& operator= (const LogRedirect&) = delete;
    };

    // A relative path counts from the working directory; an absolute one is used as it is.
    juce::File resolve (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    juce::String seconds (juce::int64 samples, double sampleRate)
    {
        return juce::String ((double) samples / sampleRate, 3) + " s";
    }

    /** A rate in Hz as a user writes it: "44100", "1000000", "22050.5". */
    juce::String rateText (double rate)
    {
        // The text is later compared with the name of a rate folder, so a whole rate must carry no
        // decimals: 44100.0 gives "44100". The size limit keeps the conversion to a 64-bit integer
        // in range.
        if (rate == std::floor (rate) && std::abs (rate) < 1.0e15)
            return juce::String ((juce::int64) rate);

        return juce::String (rate, 3).trimCharactersAtEnd ("0");
    }

    juce::String decibels (float magnitude)
    {
        // The logarithm of zero is not finite, so silence gets its own text. Otherwise full scale,
        // 1.0, is 0.0 dBFS and 0.5 is -6.0 dBFS.
        if (magnitude <= 0.0f)
            return "-inf dBFS";

        return juce::String (20.0 * std::log10 ((double) magnitude), 1) + " dBFS";
    }

    /** Removes what an earlier run that was killed left for the target
        (FileReplacement::removeStaleTemporaries), saying so on `err`. */
    int removeLeftovers (const juce::File& target, std::ostream& err)
    {
        const auto removed = FileReplacement::removeStaleTemporaries (target);

        for (const auto& file : removed)
            err << RenderTool::programName << ": removed " << file.getFullPathName()
                << ", a temporary file left by an earlier run that was ended" << std::endl;

        return removed.size();
    }

    /** Writes a file through a hidden temporary file beside it, which is
        removed however the program ends short of SIGKILL (InterruptCleanup)
        and, when a killed run left one, by the next run. The file it
        replaces keeps its permissions (FileReplacement). */
    class OutputFile
    {
    public:
        OutputFile (const juce::File& t, bool force, std::ostream& err)
            : target (t), replaceWriteProtected (force), leftoversRemoved (removeLeftovers (t, err)),
              temporary (target, juce::TemporaryFile::useHiddenFile), cleanup (temporary.getFile()) {}

        // The file goes before the interruption handler is told it is gone.
        ~OutputFile() { temporary.deleteTemporaryFile(); }

        const juce::File& getTemporary() const { return temporary.getFile(); }

        /** Once the temporary file is made, before the samples go in: what
            replaces a private file is never readable by others meanwhile. */
        juce::Result keepAttributes() const { return FileReplacement::keepAttributes (target, temporary.getFile()); }

        juce::Result commit() const
        {
            return FileReplacement::replaceWithTemporary (temporary.getFile(), target, replaceWriteProtected);
        }

    private:
        juce::File target;
        bool replaceWriteProtected;
        int leftoversRemoved;            // before the temporary file is made
        juce::TemporaryFile temporary;   // deletes the temporary file if not committed
        InterruptCleanup::Scope cleanup;
    };

    juce::String clipReport (const OfflineRenderer::Report& report, double inputGainDb)
    {
        constexpr size_t maxRangesShown = 8;
        juce::StringArray ranges;
        int blocksShown = 0;

        for (size_t i = 0; i < report.silenced.size() && i < maxRangesShown; ++i)
        {
            const auto& range = report.silenced[i];
            ranges.add (juce::String ((double) range.start / report.sampleRate, 3) + "-"
                        + juce::String ((double) (range.start + range.length) / report.sampleRate, 3) + " s");
            blocksShown += range.blocks;
        }

        const auto more = report.silencedBlocks - blocksShown;

        if (more > 0)
            ranges.add ("and " + juce::String (more) + " more block" + (more == 1 ? "" : "s")
                        + " in " + juce::String ((int) (report.silenced.size() - maxRangesShown)) + " more range"
                        + (report.silenced.size() - maxRangesShown == 1 ? "" : "s"));

        juce::String text;
        text << "clip guard: " << report.silencedBlocks << " block" << (report.silencedBlocks == 1 ? "" : "s")
             << " silenced at " << ranges.joinIntoString (", ") << "; ";

        if (std::isfinite (report.reductionDb))
        {
            // Rounded so that the input comes down at least that far. The
            // output level is a gain on what the input gives, so coming down
            // by the same dB there keeps the same blocks.
            const auto reduction = std::ceil (report.reductionDb * 10.0) / 10.0;
            const auto gain = std::floor ((inputGainDb - reduction) * 10.0 + 1.0e-9) / 10.0;
            const auto level = std::floor (((double) report.outputLevelDb - reduction) * 10.0 + 1e-9) / 10.0;

            const auto floor = (double) ToneControls::of (ParameterTable::output_level).minimum;
            text << "bring the input down by at least " << juce::String (reduction, 1) << " dB";

            if (level >= floor)
                text << ", or set --output-level to " << juce::String (level, 1) << " dB or lower, to keep them";
            else
                text << " to keep them (an output level of " << juce::String (level, 1) << " dB would, below the control's "
                     << juce::String (floor, 0) << " dB floor)";

            if (gain >= RenderRequest::minInputGainDb)
                text << ": --input-gain " << juce::String (gain, 1);
        }
        else if (report.inputNotFinite)
        {
            text << "the input holds samples that are not finite";
        }
        else
        {
            // The measuring pass plays the input 120 dB down; a sound whose
            // output is still above full scale there is beyond measure.
            text << "the output is above full scale even with the input 120 dB down";

            if (! report.levelsOutOfRange.isEmpty())
                text << ": the state sets " << report.levelsOutOfRange.joinIntoString (", ");
        }

        return text;
    }
}

RenderTool::RenderTool (std::ostream& o, std::ostream& e, bool progress)
    : out (o), err (e), showProgress (progress)
{
}

int RenderTool::fail (const juce::String& message, int exitCode)
{
    lastError = message;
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
    LogRedirect redirect (request.verbose ? err.rdbuf() : nullptr);
    RenderTool tool (summary, err, showProgress);

    // An exception (out of memory) ends the run here, so that the
    // destructors remove the temporary file on the way.
    try
    {
        return tool.runVerb (request);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("out of memory", exitFailure);
    }
    catch (const std::exception& e)
    {
        return fail (juce::String ("stopped by an error: ") + e.what(), exitFailure);
    }
}

int RenderTool::runVerb (const RenderRequest& request)
{
    switch (request.verb)
    {
        case RenderRequest::Verb::help:
            out << RenderRequest::usageText() << std::flush;
            return exitOk;

        case RenderRequest::Verb::list:
            out << SoundChoices::listText() << std::flush;
            return exitOk;

        case RenderRequest::Verb::ir:
            return writeIRSum (request);

        case RenderRequest::Verb::state:
        {
            OfflineRenderer::SoundSetup setup;
            int exitCode = exitOk;

            if (! makeSoundSetup (request, setup, exitCode)
                || ! checkStateTarget (request, irFilesOf (request), {}, exitCode))
                return exitCode;

            return writeState (request, setup);
        }

        case RenderRequest::Verb::render:
        case RenderRequest::Verb::sound:   // parse gives no such request
            break;
    }

    return render (request);
}

bool RenderTool::makeSoundSetup (const RenderRequest& request, OfflineRenderer::SoundSetup& setup, int& exitCode)
{
    juce::MemoryBlock state;
    auto outcome = SoundSetup::readStateFile (request, state);

    // A file that cannot be read or used (the state, an own IR file) is
    // exit 1, found before anything is made; a choice the library does not
    // offer is a mistake in the command line.
    if (outcome.ok())
        outcome = SoundSetup::make (request, state, setup);

    if (outcome.ok())
        return true;

    exitCode = fail (outcome.message, outcome.problem == SoundSetup::Problem::badChoice ? exitUsage : exitFailure);
    return false;
}

juce::Array<juce::File> RenderTool::irFilesOf (const RenderRequest& request)
{
    juce::Array<juce::File> files;

    for (const auto& path : request.irFiles())
        files.add (resolve (path));

    return files;
}

bool RenderTool::checkStateTarget (const RenderRequest& request, const juce::Array<juce::File>& readFiles,
                                   const juce::Array<juce::File>& made, int& exitCode)
{
    if (request.saveStateFile.isEmpty())
        return true;

    const auto target = resolve (request.saveStateFile);
    const auto filesRead = request.filesRead();
    const auto sameFile = [] (const juce::File& a, const juce::File& b) { return FileReplacement::refersToSameFile (a, b); };

    if (! target.getParentDirectory().isDirectory())
        exitCode = fail ("the output folder " + target.getParentDirectory().getFullPathName() + " does not exist", exitFailure);
    else if (target.isDirectory())
        exitCode = fail ("cannot write " + target.getFullPathName() + ": it is a folder", exitFailure);
    else if (std::any_of (readFiles.begin(), readFiles.end(), [&] (const juce::File& f) { return sameFile (target, f); })
             || std::any_of (filesRead.begin(), filesRead.end(),
                             [&] (const RenderRequest::FileRead& f) { return sameFile (target, resolve (f.path)); }))
        exitCode = fail ("the state file " + target.getFullPathName() + " would overwrite a file the command reads", exitFailure);
    else if (std::any_of (made.begin(), made.end(), [&] (const juce::File& f) { return sameFile (target, f); }))
        exitCode = fail ("the state file " + target.getFullPathName() + " would overwrite an output", exitFailure);
    else
        return checkReplaceable (request, target, exitCode);

    return false;
}

int RenderTool::writeState (const RenderRequest& request, const OfflineRenderer::SoundSetup& setup)
{
    if (request.saveStateFile.isEmpty())
        return exitOk;

    const auto target = resolve (request.saveStateFile);
    Speaker_QuillamoreCabsAudioProcessor processor;
    const auto applied = setup (processor);

    if (applied.failed())
        return fail (applied.getErrorMessage(), exitFailure);

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    // What the application and --state would refuse to read is not written.
    if ((juce::int64) state.getSize() > StateFile::largestStateSize)
        return fail ("the state of this sound (" + juce::String ((juce::int64) state.getSize()) + " bytes) is larger than the "
                     + juce::String (StateFile::largestStateSize / (1024 * 1024)) + " MiB a state file may hold", exitFailure);

    OutputFile file (target, request.force, err);

    {
        // Closed before the rename: Windows renames no file that is open.
        juce::FileOutputStream stream (file.getTemporary(), 0);

        if (stream.failedToOpen())
            return fail ("cannot write " + target.getFullPathName() + ": " + stream.getStatus().getErrorMessage(), exitFailure);

        if (const auto kept = file.keepAttributes(); kept.failed())
            return fail ("cannot write " + target.getFullPathName() + ": " + kept.getErrorMessage(), exitFailure);

        if (const auto written = FileReplacement::writeAll (stream, state.getData(), state.getSize()); written.failed())
            return fail ("cannot write " + target.getFullPathName() + ": " + written.getErrorMessage(), exitFailure);
    }

    // The file must hold the whole state before it replaces anything.
    if (file.getTemporary().getSize() != (juce::int64) state.getSize())
        return fail ("cannot write " + target.getFullPathName() + ": it does not read back whole (the disk may be full)", exitFailure);

    if (const auto committed = file.commit(); committed.failed())
        return fail ("cannot write " + target.getFullPathName() + ": " + committed.getErrorMessage(), exitFailure);

    out << "state -> " << target.getFullPathName() << " | " << (juce::int64) state.getSize() << " bytes | "
        << SoundChoices::describe (processor) << std::endl;

    return exitOk;
}

juce::String RenderTool::reportUnreadableIRs (const OfflineRenderer::Mics& mics, const juce::String& what)
{
    juce::StringArray summary;

    for (int m = 0; m < 2; ++m)
    {
        if (! mics.unreadable[(size_t) m])
            continue;

        const auto& path = mics.irFiles[(size_t) m];
        const auto mic = "mic" + juce::String (m + 1);
        err << programName << ": " << mic << "'s IR file " << path << " cannot be read (not a WAV file of 8 to 32-bit "
            << "integer or 32-bit float samples, or damaged): " << mic << " is silent in " << what << std::endl;
        summary.add (mic + " silent (IR file " + juce::File (path).getFileName() + " cannot be read)");
    }

    return summary.isEmpty() ? juce::String() : " | " + summary.joinIntoString (", ");
}

bool RenderTool::checkNotRead (const RenderRequest& request, const juce::File& output, int& exitCode)
{
    for (const auto& read : request.filesRead())
    {
        if (FileReplacement::refersToSameFile (output, resolve (read.path)))
        {
            exitCode = fail ("the output " + output.getFullPathName() + " would overwrite " + read.what
                             + " " + resolve (read.path).getFullPathName(), exitFailure);
            return false;
        }
    }

    return true;
}

bool RenderTool::checkReplaceable (const RenderRequest& request, const juce::File& output, int& exitCode)
{
    const auto replaceable = FileReplacement::checkReplaceable (output, request.force);

    if (replaceable.wasOk())
        return true;

    // Only write protection gives way to --force; a read-only file system
    // or a folder does not.
    const auto forceWouldDo = ! request.force && FileReplacement::checkReplaceable (output, true).wasOk();
    exitCode = fail ("cannot write " + output.getFullPathName() + ": " + replaceable.getErrorMessage()
                     + (forceWouldDo ? " (--force replaces it)" : ""), exitFailure);
    return false;
}

bool RenderTool::openInput (const juce::File& input, juce::AudioFormatManager& formats, InputFile& opened, int& exitCode,
                            bool findLength)
{
    const auto result = InputFile::open (input, formats, opened, findLength);

    if (result.wasOk())
        return true;

    // Chooses the word for the message: a file that can be opened but was refused has contents
    // that do not decode, while otherwise the file itself cannot be read.
    const auto readable = input.existsAsFile() && juce::FileInputStream (input).openedOk();
    exitCode = fail ("cannot " + juce::String (readable ? "decode" : "read") + " the input " + input.getFullPathName()
                     + ": " + result.getErrorMessage(), exitFailure);
    return false;
}

bool RenderTool::makePlan (const RenderRequest& request, RenderPlan& plan, int& exitCode)
{
    plan = {};
    auto refuse = [&] (const juce::String& message, int code = exitFailure)
    {
        exitCode = fail (message, code);
        return false;
    };

    for (int i = 0; i < request.paths.size() - 1; ++i)
        plan.inputs.add (resolve (request.paths[i]));

    const auto& inputs = plan.inputs;
    auto& outputs = plan.outputs;
    const auto outPath = request.paths[request.paths.size() - 1];
    const auto target = resolve (outPath);
    const auto endsWithSeparator = outPath.endsWithChar ('/') || outPath.endsWithChar ('\\');
    const auto toFolder = inputs.size() > 1 || target.isDirectory() || endsWithSeparator;

    // A folder named with a separator at its end is made when missing.
    plan.toFolder = toFolder;
    plan.folder = toFolder ? target : juce::File();
    plan.makeFolder = toFolder && endsWithSeparator && ! target.exists();

    if (toFolder && target.existsAsFile())
        return refuse ("the output " + target.getFullPathName() + " is a file; "
                       + juce::String (inputs.size() > 1 ? "several inputs need" : "a path ending in a separator names")
                       + " an output folder");

    if (toFolder && ! target.isDirectory() && ! plan.makeFolder)
        return refuse ("the output folder " + target.getFullPathName() + " does not exist (end it with / to have it made)");

    if (! toFolder && ! target.getParentDirectory().isDirectory())
        return refuse ("the output folder " + target.getParentDirectory().getFullPathName() + " does not exist");

    for (auto& input : inputs)
        outputs.add (toFolder ? target.getChildFile (input.getFileNameWithoutExtension() + ".wav") : target);

    // The format the output's name asks for, known before anything is
    // rendered; into a folder, WAV.
    plan.bits = request.floatOutput ? 32 : 24;

    if (! toFolder && ! WavFileWriter::formatForName (target, plan.format))
        return refuse ("cannot write " + target.getFullPathName() + ": render writes WAV (.wav), AIFF (.aif, .aiff) "
                       "and FLAC (.flac) files; end the output's name with one of those", exitUsage);

    if (! WavFileWriter::canWrite (plan.format, plan.bits))
        return refuse ("cannot write " + target.getFullPathName() + ": " + WavFileWriter::formatName (plan.format)
                       + " files hold no 32-bit float samples (--float needs a .wav output)", exitUsage);

    // Every file the command reads, which no output may overwrite.
    auto readFiles = inputs;
    readFiles.addArray (irFilesOf (request));

    if (! checkStateTarget (request, readFiles, outputs, exitCode))
        return false;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (int i = 0; i < inputs.size(); ++i)
    {
        const auto& input = inputs.getReference (i);

        if (input.isDirectory())
            return refuse ("cannot read the input " + input.getFullPathName() + ": it is a folder");

        if (! input.existsAsFile())
            return refuse ("cannot read the input " + input.getFullPathName() + ": no such file");

        if (! checkNotRead (request, outputs[i], exitCode))
            return false;

        if (outputs[i].isDirectory())
            return refuse ("cannot write " + outputs[i].getFullPathName() + ": a folder is in the way");

        for (int j = 0; j < i; ++j)
            if (FileReplacement::refersToSameFile (outputs[j], outputs[i]))
                return refuse ("two inputs would write the same output " + outputs[i].getFullPathName());

        if (! checkReplaceable (request, outputs[i], exitCode))
            return false;

        InputFile opened;

        if (! openInput (input, formats, opened, exitCode, false))
            return false;

        const auto& reader = *opened.reader;
        plan.inputSeconds.push_back (reader.sampleRate > 0.0 ? (double) reader.lengthInSamples / reader.sampleRate : 0.0);
    }

    plan.jobs = juce::jmin (request.jobs > 0 ? request.jobs : RenderPlan::defaultJobs(), (int) inputs.size(),
                            RenderRequest::maxJobs);
    return true;
}

int RenderTool::render (const RenderRequest& request)
{
    // The sound first: a choice the library does not offer is a mistake in
    // the command line, whatever the files.
    OfflineRenderer::SoundSetup setup;
    RenderPlan plan;
    int exitCode = exitOk;

    if (! makeSoundSetup (request, setup, exitCode) || ! makePlan (request, plan, exitCode))
        return exitCode;

    if (plan.makeFolder && ! plan.folder.createDirectory())
        return fail ("cannot make the output folder " + plan.folder.getFullPathName(), exitFailure);

    // The folder made here goes again when nothing was rendered into it.
    struct MadeFolder
    {
        juce::File folder;
        ~MadeFolder()
        {
            if (folder != juce::File() && folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles) == 0)
                folder.deleteRecursively();
        }
    } madeFolder { plan.makeFolder ? plan.folder : juce::File() };

    const auto failed = renderAll (request, plan, setup);

    if (! failed.isEmpty())
        return exitFailure;

    return writeState (request, setup);
}

namespace
{
    /** One input of a batch: how far it is, and what it gave once done.
        Written by the thread that renders it, read by the one that reports. */
    struct InputJob
    {
        std::atomic<juce::int64> done { 0 }, total { 0 };
        std::atomic<bool> finished { false };
        int exitCode = RenderTool::exitOk;
        juce::String error;        // the failure's message, without the program's name
        std::string summary;       // the lines for standard output
        std::string messages;      // the lines for standard error
    };
}

juce::StringArray RenderTool::renderAll (const RenderRequest& request, const RenderPlan& plan,
                                         const OfflineRenderer::SoundSetup& setup)
{
    const auto numInputs = plan.inputs.size();
    std::vector<InputJob> jobs ((size_t) numInputs);
    juce::WaitableEvent jobFinished;

    // Each input on a thread of the pool, with a processor of its own (made
    // by the render); at most plan.jobs at a time, so memory stays that of
    // plan.jobs renders whatever the number of inputs.
    juce::ThreadPool pool (plan.jobs);

    // The longest first, so that the last to finish is a short one.
    std::vector<int> order ((size_t) numInputs);
    std::iota (order.begin(), order.end(), 0);
    std::stable_sort (order.begin(), order.end(),
                      [&plan] (int a, int b) { return plan.inputSeconds[(size_t) a] > plan.inputSeconds[(size_t) b]; });

    for (const auto i : order)
    {
        pool.addJob ([&request, &plan, &setup, &jobs, &jobFinished, i]
        {
            auto& job = jobs[(size_t) i];
            std::ostringstream summary, messages;
            RenderTool tool (summary, messages, false);

            try
            {
                job.exitCode = tool.renderInput (request, plan, i, setup, [&job] (juce::int64 done, juce::int64 total)
                {
                    job.total.store (total);
                    job.done.store (done);
                    return ! InterruptCleanup::interrupted();
                });
            }
            catch (const std::bad_alloc&)
            {
                job.exitCode = tool.fail ("out of memory", exitFailure);
            }
            catch (const std::exception& e)
            {
                job.exitCode = tool.fail (juce::String ("stopped by an error: ") + e.what(), exitFailure);
            }

            job.error = tool.lastError;
            job.summary = summary.str();
            job.messages = messages.str();
            job.finished.store (true);
            jobFinished.signal();
        });
    }

    // This thread reports: each input's messages on standard error once it
    // is done, the summary lines in the inputs' order, and one progress line
    // for all of them.
    double totalSeconds = 0.0;

    for (auto seconds : plan.inputSeconds)
        totalSeconds += seconds;

    const auto label = [&] (int numDone)
    {
        if (numInputs == 1)
            return plan.inputs[0].getFileName();

        const auto rendering = juce::jmin (plan.jobs, numInputs - numDone);
        return juce::String (numDone) + " of " + juce::String (numInputs) + " inputs done"
               + (rendering > 0 ? ", " + juce::String (rendering) + " rendering" : juce::String());
    };

    ProgressBar bar (err, showProgress && totalSeconds > progressThresholdSeconds, label (0));
    std::vector<bool> reported ((size_t) numInputs, false);
    juce::StringArray failed;
    int numDone = 0;

    for (int next = 0; next < numInputs;)
    {
        // This is the message thread: a processor is made and freed with it
        // held (MessageManagerLock), so it serves its messages meanwhile.
        if (auto* messages = juce::MessageManager::getInstanceWithoutCreating();
            messages != nullptr && messages->isThisTheMessageThread())
            messages->runDispatchLoopUntil (20);
        else
            jobFinished.wait (20);

        for (int i = 0; i < numInputs; ++i)
        {
            auto& job = jobs[(size_t) i];

            if (reported[(size_t) i] || ! job.finished.load())
                continue;

            reported[(size_t) i] = true;
            ++numDone;

            if (! job.messages.empty())
            {
                bar.finish();
                err << job.messages << std::flush;
            }
        }

        // Standard output may be the same terminal.
        if (next < numInputs && reported[(size_t) next])
            bar.finish();

        for (; next < numInputs && reported[(size_t) next]; ++next)
        {
            const auto& job = jobs[(size_t) next];

            if (job.exitCode == exitOk)
            {
                out << job.summary;
                continue;
            }

            failed.add (plan.inputs[next].getFullPathName());

            if (numInputs > 1)
                out << plan.inputs[next].getFullPathName() << " -> " << plan.outputs[next].getFullPathName()
                    << " | failed: " << job.error << "\n";
        }

        out << std::flush;

        // Each input weighs by its length; one not started yet counts as not done.
        double weighed = 0.0;

        for (int i = 0; i < numInputs; ++i)
        {
            const auto& job = jobs[(size_t) i];
            const auto total = job.total.load();
            const auto share = job.finished.load() ? 1.0 : total > 0 ? (double) job.done.load() / (double) total : 0.0;
            weighed += share * (totalSeconds > 0.0 ? plan.inputSeconds[(size_t) i] : 1.0);
        }

        const auto whole = totalSeconds > 0.0 ? totalSeconds : (double) numInputs;
        bar.update ((juce::int64) (weighed * 1000.0), (juce::int64) (whole * 1000.0), label (numDone));
    }

    bar.finish();

    if (numInputs > 1 && ! failed.isEmpty())
        out << "rendered " << (numInputs - failed.size()) << " of " << numInputs << " inputs; failed: "
            << failed.joinIntoString (", ") << std::endl;

    return failed;
}

int RenderTool::renderInput (const RenderRequest& request, const RenderPlan& plan, int index,
                             const OfflineRenderer::SoundSetup& setup, const OfflineRenderer::Progress& progress)
{
    const auto& input = plan.inputs.getReference (index);
    const auto& output = plan.outputs.getReference (index);
    const auto format = plan.format;
    const auto bits = plan.bits;
    int exitCode = exitOk;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    InputFile opened;

    if (! openInput (input, formats, opened, exitCode))
        return exitCode;

    auto& reader = *opened.reader;
    const auto inRate = rateText (reader.sampleRate);

    if (opened.endedEarly())
        err << programName << ": the input " << input.getFullPathName() << " ended early: its header claims "
            << seconds (opened.claimedLength, reader.sampleRate) << ", the file holds "
            << seconds (reader.lengthInSamples, reader.sampleRate) << "; what it holds is rendered" << std::endl;

    // A WAV output keeps what a WAV input's header says about the take
    // (the BWF bext chunk's time reference, which places it on a DAW's
    // timeline, cue points, iXML): sample for sample it is the input's
    // timeline, the processor adding no latency.
    const auto metadata = reader.metadataValues.getValue ("MetaDataSource", {}) == "WAV" ? reader.metadataValues
                                                                                        : juce::StringPairArray();

    if (format != WavFileWriter::FileFormat::wav && metadata.containsKey (juce::WavAudioFormat::bwavTimeReference))
        err << programName << ": " << output.getFullPathName() << " is a " << WavFileWriter::formatName (format)
            << " file, which has no place for the input's BWF time reference (a .wav output keeps it)" << std::endl;

    OfflineRenderer::Settings settings { request.blockSize, request.tail, request.blockSizeGiven, request.inputGain() };
    OfflineRenderer::Report report;
    OutputFile file (output, request.force, err);
    std::unique_ptr<WavFileWriter::Output> written;
    juce::Result rendered = juce::Result::ok();

    // Large blocks that meet an output that is not finite start over in
    // exact blocks, into a new file.
    for (;;)
    {
        juce::String error;
        written = WavFileWriter::open (file.getTemporary(), reader.sampleRate, (int) reader.numChannels, bits, error,
                                       format, metadata);

        if (written == nullptr)
            return fail ("cannot write " + output.getFullPathName() + ": " + error, exitFailure);

        if (const auto kept = file.keepAttributes(); kept.failed())
            return fail ("cannot write " + output.getFullPathName() + ": " + kept.getErrorMessage(), exitFailure);

        rendered = OfflineRenderer::render (reader, written->writer(), setup, settings, report, progress);

        if (rendered.failed() && rendered.getErrorMessage() == OfflineRenderer::startOverInExactBlocks && ! settings.exactBlocks)
        {
            written.reset();
            settings.exactBlocks = true;
            continue;
        }

        break;
    }

    // Every write, the header's and the final flush to the disk included,
    // must have succeeded before the file replaces anything.
    const auto closed = written->close();

    if (closed.failed())
        return fail ("cannot write " + output.getFullPathName() + ": " + closed.getErrorMessage(), exitFailure);

    if (rendered.failed())
        return fail (input.getFullPathName() + ": " + rendered.getErrorMessage(), exitFailure);

    // What was written must read back whole before it replaces anything.
    {
        // By its content: the manager picks a reader for a file by its
        // extension, and takes none for ".wave" or ".bwf".
        std::unique_ptr<juce::AudioFormatReader> check (
            formats.createReaderFor (std::make_unique<juce::FileInputStream> (file.getTemporary())));

        if (check == nullptr || check->lengthInSamples != report.outputLength)
            return fail ("cannot write " + output.getFullPathName() + ": it does not read back whole (the disk may be full)", exitFailure);
    }

    if (const auto committed = file.commit(); committed.failed())
        return fail ("cannot write " + output.getFullPathName() + ": " + committed.getErrorMessage(), exitFailure);

    const auto unreadable = reportUnreadableIRs (report.mics, output.getFullPathName());
    const juce::String folder (IRSelection::rateFolderFor (report.sampleRate).name);

    out << input.getFullPathName() << " -> " << output.getFullPathName()
        << " | " << inRate << " Hz, " << (report.numChannels == 1 ? "mono" : "stereo") << ", "
        << seconds (report.inputLength, report.sampleRate) << " in"
        << (opened.endedEarly() ? " (ended early; the header claims " + seconds (opened.claimedLength, reader.sampleRate) + ")" : juce::String())
        << ", " << seconds (report.outputLength, report.sampleRate)
        << " out (" << (bits == 32 ? "32-bit float" : "24-bit")
        << (format != WavFileWriter::FileFormat::wav ? juce::String (" ") + WavFileWriter::formatName (format) : juce::String())
        << ", block " << request.blockSize
        << (request.inputGainDb != 0.0 ? ", input gain " + juce::String (request.inputGainDb, 1) + " dB" : juce::String()) << ")"
        << " | IR folder " << folder << (folder != inRate ? " (no folder for " + inRate + " Hz)" : juce::String())
        << " | " << report.sound << unreadable
        << " | peak " << decibels (report.peak)
        << " | " << report.silencedBlocks << " silenced block" << (report.silencedBlocks == 1 ? "" : "s")
        << std::endl;

    if (report.silencedBlocks > 0)
        out << "  " << clipReport (report, request.inputGainDb) << std::endl;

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

    if (! checkNotRead (request, output, exitCode))
        return exitCode;

    if (auto format = WavFileWriter::FileFormat::wav;
        ! WavFileWriter::formatForName (output, format) || format != WavFileWriter::FileFormat::wav)
        return fail ("cannot write " + output.getFullPathName() + ": ir writes the IR sum as a 32-bit float WAV file;"
                     " end the output's name with .wav", exitUsage);

    if (! checkReplaceable (request, output, exitCode) || ! checkStateTarget (request, irFilesOf (request), { output }, exitCode))
        return exitCode;

    juce::AudioBuffer<float> sum;
    juce::String irFolder, sound;
    OfflineRenderer::Mics mics;
    const auto built = OfflineRenderer::irSum (setup, request.irRate, request.blockSize, sum, irFolder, &mics, &sound);

    if (built.failed())
        return fail (built.getErrorMessage(), exitFailure);

    const auto unreadable = reportUnreadableIRs (mics, output.getFullPathName());

    // Every write, the header's and the final flush to the disk included,
    // must have succeeded before the file replaces anything.
    OutputFile file (output, request.force, err);
    juce::String error;
    auto written = WavFileWriter::open (file.getTemporary(), request.irRate, 1, 32, error);

    if (written == nullptr)
        return fail ("cannot write " + output.getFullPathName() + ": " + error, exitFailure);

    if (const auto kept = file.keepAttributes(); kept.failed())
        return fail ("cannot write " + output.getFullPathName() + ": " + kept.getErrorMessage(), exitFailure);

    written->writer().writeFromAudioSampleBuffer (sum, 0, sum.getNumSamples());
    const auto closed = written->close();

    if (closed.failed())
        return fail ("cannot write " + output.getFullPathName() + ": " + closed.getErrorMessage(), exitFailure);

    if (const auto committed = file.commit(); committed.failed())
        return fail ("cannot write " + output.getFullPathName() + ": " + committed.getErrorMessage(), exitFailure);

    const auto rate = rateText (request.irRate);
    const juce::String folder (IRSelection::rateFolderFor (request.irRate).name);

    out << "IR sum -> " << output.getFullPathName() << " | " << rate << " Hz, "
        << sum.getNumSamples() << " samples (32-bit float, block " << request.blockSize << ")"
        << " | IR folder " << folder << (folder != rate ? " (no folder for " + rate + " Hz)" : juce::String())
        << " | " << sound << unreadable
        << " | peak " << decibels (sum.getMagnitude (0, 0, sum.getNumSamples()))
        << std::endl;

    return writeState (request, setup);
}

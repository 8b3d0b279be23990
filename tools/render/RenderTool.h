#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <ostream>

#include "InputFile.h"
#include "OfflineRenderer.h"
#include "RenderCommandLine.h"
#include "RenderPlan.h"

/** Speaker_QuillamoreCabs-render as a class: runs one command line and
    returns the exit code, writing the summary to `out` and messages to
    `err`. The processor's diagnostic log is kept off `out` while it runs
    (on `err` with --verbose).

    Output files are written to a hidden temporary file beside the target and
    renamed into place only when complete, so a failed run leaves no partial
    file; a file replaced keeps its permissions, a write-protected one is
    replaced only with --force, and no output replaces a file the command
    reads. An output is a WAV, AIFF or FLAC file as its name says (any other
    name is refused before anything is rendered); a WAV output keeps a WAV
    input's header metadata (the BWF time reference). Every error is one
    line on `err`, an exception's too.

    Several inputs are rendered at a time (--jobs, by default one thread per
    core but one), each by a processor of its own: the outputs are those of
    rendering them one by one. A failure of one input found while
    rendering does not stop the others; the summary names each.

    Runs on the framework's message thread (ScopedJuceInitialiser_GUI),
    which it keeps serving while the inputs render: the rendering threads
    make and free their processors with it held (MessageManagerLock).
*/
class RenderTool
{
public:
    static constexpr int exitOk = 0;
    static constexpr int exitFailure = 1;   // a file could not be read or written
    static constexpr int exitUsage = 2;     // the command line is wrong

    static constexpr const char* programName = "Speaker_QuillamoreCabs-render";

    /** A progress bar is drawn on `err` only when showProgress is true (the
        caller passes whether standard error is a terminal) and the input is
        longer than progressThresholdSeconds. */
    RenderTool (std::ostream& out, std::ostream& err, bool showProgress);

    int run (const juce::StringArray& arguments);

    static constexpr double progressThresholdSeconds = 5.0;

private:
    int runVerb (const RenderRequest& request);
    int render (const RenderRequest& request);

    /** Checks everything about the render that can be checked before
        anything is read or written, and says what it will do; false after
        the error line. */
    bool makePlan (const RenderRequest& request, RenderPlan& plan, int& exitCode);

    /** Renders every input of the plan, plan.jobs at a time, each on a
        thread of its own; a failure of one does not stop the others. The
        summary lines go to `out` in the inputs' order, each input's
        messages to `err` once it is done, and one progress line for all
        of them. Returns the inputs that failed. */
    juce::StringArray renderAll (const RenderRequest& request, const RenderPlan& plan,
                                 const OfflineRenderer::SoundSetup& setup);

    /** Renders the plan's input `index` into its output and writes its
        summary; the exit code. Any thread: it uses only its own streams
        and a processor of its own. */
    int renderInput (const RenderRequest& request, const RenderPlan& plan, int index,
                     const OfflineRenderer::SoundSetup& setup, const OfflineRenderer::Progress& progress);
    int writeIRSum (const RenderRequest& request);

    /** Checks, before anything is made, that --save-state (or the state
        verb's OUT) names a file that can be written and that is none of
        `readFiles` or `made`. True when there is none to write. */
    bool checkStateTarget (const RenderRequest& request, const juce::Array<juce::File>& readFiles,
                           const juce::Array<juce::File>& made, int& exitCode);

    /** Writes the state document the application or a plug-in saves for the
        sound (getStateInformation, own IR files embedded) to the request's
        state file, and a summary line. Nothing to do without one. */
    int writeState (const RenderRequest& request, const OfflineRenderer::SoundSetup& setup);

    /** The files the command reads besides the audio inputs: the own IR
        files, resolved. */
    static juce::Array<juce::File> irFilesOf (const RenderRequest& request);
    int fail (const juce::String& message, int exitCode);

    /** Reads and checks the state file, and gives the setup that applies the
        options and the state in command-line order. */
    bool makeSoundSetup (const RenderRequest& request, OfflineRenderer::SoundSetup& setup, int& exitCode);

    /** Warns on `err` of each heard microphone whose IR file the processor
        could not read, and gives the summary's words for them (empty when
        none). `what` names the file being made. */
    juce::String reportUnreadableIRs (const OfflineRenderer::Mics& mics, const juce::String& what);

    /** False after the error line when `output` is one of the files the
        command reads (through links and other spellings of its path). */
    bool checkNotRead (const RenderRequest& request, const juce::File& output, int& exitCode);

    /** False after the error line when `output` may not be replaced: write
        protected (without --force), or on a read-only file system. */
    bool checkReplaceable (const RenderRequest& request, const juce::File& output, int& exitCode);

    /** Opens an input for rendering; false after the error line. */
    bool openInput (const juce::File& input, juce::AudioFormatManager& formats, InputFile& opened, int& exitCode,
                    bool findLength = true);

    std::ostream& out;
    std::ostream& err;
    bool showProgress;
    juce::String lastError;   // the last message of fail()
};

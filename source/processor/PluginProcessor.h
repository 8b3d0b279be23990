#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

#include "engine/ConvolutionEngine.h"
#include "engine/DiagnosticLog.h"
#include "irlibrary/IRFileLoader.h"
#include "processor/BypassFade.h"
#include "processor/ChangeWorker.h"
#include "processor/MicIRFiles.h"
#include "common/ParameterTable.h"
#include "processor/PeakMeter.h"
#include "processor/SilenceWatch.h"
#include "processor/SoundHistory.h"

/** The cabinet simulator's audio processor.

    Every user choice, the three requests ("mic1_load_new_IR",
    "mic2_load_new_IR", "create_new_IRsum"), the clip flag and the tone
    controls (output level, low and high cut, microphone 2's polarity and
    delay) are 78 raw float parameters addressed by index (see ParameterTable). Work reaches the audio
    thread through them and through the restore flag (restorePending): a
    writer stores the choice values, then raises a request (release store of
    1.0); a restore stores its values, then sets the flag (release), which
    the next block takes (acquire) as if both load requests had been raised.
    processBlock takes the requests (acquire) and, offline, loads or
    rebuilds itself; in real time it hands them to the change worker and
    swaps in what that made. Then it convolves and applies the clip guard.

    Threads: processBlock runs on the audio thread; construction, the editor,
    state save and restore run on the message thread; the change worker
    (ChangeWorker) prepares changes in real time. No lock is taken on the
    audio thread; each parameter is a lock-free atomic float.

    Plug-in hosts carry parameter values from 0 to 1, so each row is also
    offered to them as a parameter object that maps 0 to 1 onto the row's range
    (ParameterRanges): "balance" -1 to 1, positions 0 to their last one. A
    host's write through such an object stores the raw value and does what
    the editor does for the same change (writeFromHost): the radio groups,
    the request. What the index interface (setParameter) stores and returns
    stays raw, and it raises nothing.
*/
class Speaker_QuillamoreCabsAudioProcessor : public juce::AudioProcessor
{
public:
    /** Sets every parameter to its default: all three requests are raised,
        so the first audio callback loads both IRs and builds the IR sum.
        Any thread: it makes no window and opens no display (the tooltip
        window belongs to the editors), so a command-line program may make
        one without a window system. */
    Speaker_QuillamoreCabsAudioProcessor();
    ~Speaker_QuillamoreCabsAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    /** Picks the IR folder for the rate, raises both load requests, makes
        room for samplesPerBlock of the dry input (the bypass fade), starts
        the bypass afresh and logs the device configuration. The logged rate and block size are the ones
        the host stored beforehand (setRateAndBufferSizeDetails). Never called
        while a callback runs. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    /** The audio callback: after a restore raises both load requests; takes
        microphone 1's load request, then microphone 2's, then the rebuild
        request, convolves the block in place and applies the clip guard (a
        block with a peak above 1.0, or with any NaN or infinity, is cleared
        and "has_clipped" set to 1.0; otherwise "has_clipped" is 0.0).

        In real time (! isNonRealtime()) the work the requests ask for (the
        microphone IRs, the IR sum, its convolver) is done by the change
        worker; a later block swaps the finished change in, once the fade of
        the one before has ended, and the new convolver is primed with the
        next 20 ms of input before its 20 ms crossfade. Requests raised
        while a change is prepared wait in their parameters and are taken
        together once it is in. A microphone's load request that finds one
        of its radio groups with no flag set (the middle of an editor's radio
        click: the old flag's 0 written, the new one's 1 not yet) waits for
        the new flag, up to 50 ms, and is then served as the choice stands.
        Offline the block that takes the requests
        does the work, and a new IR sum is crossfaded in over 20 ms (see
        ConvolutionEngine::setChangeFade); requests that arrive during the
        fade wait for its end and are served by the first block after it.

        No callback in real time takes a lock or touches the heap; one that
        takes a request makes one system call (the worker's wake). Offline,
        one that serves a request reads files, allocates and writes the log.
        Any block size and any channel count are accepted; output channels
        beyond what the engine routes come out silent. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    /** The block bypassed: what a plug-in host calls while its bypass is on
        (VST3's "Bypass", LV2's "Enabled" port off, the framework's own
        hosts). Everything processBlock does goes on (requests are served,
        the convolution keeps its tail), but what is heard crossfades over
        20 ms from the processed signal to the dry one, the input as it
        came (BypassFade); processBlock fades back the same way. The clip
        guard judges the processed part wherever it is heard: a block whose
        processed part it silences still carries the fading dry part. Once
        the fade is over the input passes exactly, "has_clipped" reads 0.0
        and nothing is silenced. The first block after prepareToPlay starts
        as it is asked, with no fade. No lock, no allocation. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;
    /** How long the output rings after the input stops: the last IR sum's
        ring (ConvolutionEngine::getIRSumRingLength), or
        tailBeforeTheFirstIRSum before one is built. Any thread. */
    double getTailLengthSeconds() const override;
    static constexpr double tailBeforeTheFirstIRSum = 0.2;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    //==============================================================================
    // The index-based parameter interface: values are stored and returned raw.
    int getNumParameters() override;
    const juce::String getParameterName (int index) override;
    float getParameter (int index) override;
    const juce::String getParameterText (int index) override;
    void setParameter (int index, float newValue) override;
    /** Stores a raw value as setParameter does, then tells the host and other
        listeners (with the host's 0-to-1 form of the value). This hides the
        framework's version, which would take the value as a 0-to-1 value;
        call it through this class. Message thread. */
    void setParameterNotifyingHost (int index, float newValue);
    using juce::AudioProcessor::getParameterName;
    using juce::AudioProcessor::getParameterText;

    //==============================================================================
    /** The programs: 0 is "Default" (every sound row at its default, what
        a fresh processor plays), then the factory sounds (FactorySounds),
        program i + 1 being sound i. setCurrentProgram loads one as the
        editor's sound menu does (one undo step, crossfaded while audio
        runs; the other A/B slot kept) and tells the host; an index out of
        range does nothing. getCurrentProgram is the program whose sound
        plays (so a restored state brings its program back), or else the
        last one chosen (0 before any). The names cannot be changed. Any
        thread but the audio thread.

        The VST3 build has "Default" alone (see getNumPrograms); its sound
        menu loads the factory sounds all the same. */
    static constexpr const char* defaultProgramName = "Default";
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    /** Writes the state document (74 saved parameters under "Root") into
        destData in the framework's binary XML form. Changes nothing. */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Applies a state block: every child whose tag is an accepted identifier
        (letter case ignored) stores its leading number, later children
        winning; a tone control the document does not carry (one written by
        a build without them) takes its default; then parametersChanged is
        set. Any bytes are safe: a block
        that decodes to no document changes nothing, parametersChanged
        included.

        The request parameters keep what the document carries. The next
        processBlock then loads both microphones and rebuilds the IR sum, as
        if both load requests had been raised, so the restored choices are
        the ones heard whether the host restores before or after
        prepareToPlay. Any thread but the audio thread. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;
    bool silenceInProducesSilenceOut() const override;

    //==============================================================================
    /** True when the editor must refresh its controls from the parameters.
        Set by setParameter, setStateInformation and the editor when it opens;
        read and cleared by the editor's timer. */
    std::atomic<bool> parametersChanged { true };

    /** What keeps the processor from sounding as chosen, one line each for
        the user to read: the IR library's rate folder missing ("IR library
        missing: " and the folder), or else each microphone whose IR file
        could not be loaded ("Mic 1: IR file could not be loaded: " and the
        file's name); then, for each microphone's own IR file, a file that
        could not be used (its name and why), a file still being read, a
        session's copy playing for a file that is gone, and a file that was
        cut. Empty when all is well. Message thread; allocates. */
    juce::StringArray getLibraryProblems() const;

    /** A microphone's (1 or 2) choice values as they stand, in the order of
        its choice rows: what its load request hands the engine, and what
        IRSelection::selectRecording reads. Any thread; no allocation. */
    ConvolutionEngine::MicChoices readMicChoices (int micNumber) const noexcept;

    /** The mix rows as they stand (activation, solo, balance): what the
        rebuild request hands the IR-sum builder. Any thread; no allocation. */
    IRSumBuilder::Mix readMix() const noexcept;

    /** Whether microphone 1 or 2's last load from the library gave the
        silent placeholder (its IR file could not be read). Any thread. */
    bool micIRCouldNotBeLoaded (int micNumber) const noexcept
    {
        return micIRNotLoaded[(size_t) (micNumber == 2 ? 1 : 0)].load (std::memory_order_relaxed);
    }

    //==============================================================================
    // The microphones' own IR files.

    /** Reads `file` for microphone 1 or 2 on a thread of its own and, if it
        can be used, makes the microphone play it ("micN_uses_ir_file" is
        switched on and the host told). Returns at once; until the file is
        read and prepared the microphone keeps its sound. Why a file cannot
        be used shows in getLibraryProblems. Message thread (any thread but
        the audio thread). */
    void loadMicIRFile (int micNumber, const juce::File& file);

    /** The same, read on the caller's thread (the renderer, tests): empty
        when the microphone now plays the file, otherwise why it cannot. */
    juce::String loadMicIRFileNow (int micNumber, const juce::File& file);

    /** The microphones' files: their sources, statuses, and the loader. */
    MicIRFiles& getMicIRFiles() noexcept                 { return irFiles; }
    const MicIRFiles& getMicIRFiles() const noexcept     { return irFiles; }

    /** What the editor shows for a microphone's source: its file's name when
        it plays its own file, empty when it plays the library. Any thread
        but the audio thread. */
    juce::String getPlayingFileName (int micNumber) const;

    /** The IR microphone 1 or 2 plays now, read afresh for the editor's
        Align: its own file prepared for the device's rate when it plays one,
        otherwise its library file for its current choices, read from the
        rate folder and converted as the library's files are. The device's
        rate in `sampleRate`. False before the first prepareToPlay, or when
        the file cannot be read. Reads files and allocates; the engine's
        buffers, which belong to the audio thread, are left alone. Message
        thread. */
    bool readPlayingIR (int micNumber, juce::AudioBuffer<float>& ir, double& sampleRate) const;

    /** In real time, waits until no change is being prepared, so that the
        next block installs the one asked for (the next after a fade's end).
        True if so within timeoutMs (negative: no limit). For tools, tests
        and benchmarks; never on the audio thread. */
    bool waitForChange (int timeoutMs = -1) const;

    /** Test seam: while held, the change worker keeps a finished change to
        itself, as a worker held up by the system would. */
    void holdChangesForTesting (bool shouldHold) noexcept   { changeWorker.holdForTesting (shouldHold); }

    /** How many blocks the clip guard has silenced since the processor was
        made. Any thread. */
    std::int64_t getNumSilencedBlocks() const noexcept { return silencedBlocks.load (std::memory_order_relaxed); }

    /** The blocks that came out silent with sound in, by cause, and those
        played with a placeholder IR; each run is also named in the log.
        Any thread. */
    const SilenceWatch& getSilenceWatch() const noexcept { return silenceWatch; }

    /** The engine, for tests and benchmarks; only the audio thread uses it
        while audio runs. */
    ConvolutionEngine& getEngine() noexcept { return engine; }

    /** Tells the host's listeners, now, of every value marked by
        tellHostLater. Message thread; a timer calls it every 20 ms. */
    void tellHostNow();

    //==============================================================================
    // Level meters, fed by every block: the input as it arrives, the output
    // before the clip guard (what the guard tests, so a block it silences
    // shows by how much it was over).
    PeakMeter& getInputMeter() noexcept    { return inputMeter; }
    PeakMeter& getOutputMeter() noexcept   { return outputMeter; }

    //==============================================================================
    // The sound as a whole: undo and redo, and the A/B comparison. Message
    // thread (setStateInformation, which may come from a host's thread,
    // takes the same lock).

    /** The sound as it stands: every saved row and the own IR files. */
    Sound captureSound() const;

    /** Makes `sound` the one heard, as a restore does (both microphones
        reloaded, crossfaded while audio runs); the host is told of every
        value that changes. Records no step. */
    void restoreSound (const Sound& sound);

    /** A sound loaded as a whole (a factory sound, a sound of the menu):
        heard as restoreSound makes it, and one undo step like a state load. */
    void loadSound (const Sound& sound);

    /** The editor is changing the sound: the next change seen within a few
        seconds (time enough for an IR file to be read) is a step of the
        user's. */
    void noteEditorEdit() noexcept;

    /** Looks at the sound: a change since the last look becomes an undo step
        when the editor made it (noteEditorEdit) or a state was loaded
        since, and only moves the baseline otherwise (a host's automation).
        A sound whose one-of-several group holds no choice (half of a radio
        click) waits for the next look. The editor calls it at every tick
        while no mouse button is held, so that a click that writes several
        rows or a whole drag is one step. */
    void commitSound();

    /** Back to the sound before the last step of the playing slot, or forward
        again; false when there is none. */
    bool undoSound();
    bool redoSound();
    bool canUndoSound() const;
    bool canRedoSound() const;

    /** 0 while slot A plays, 1 while B does. */
    int getActiveSlot() const;

    /** Keeps the sound heard in the playing slot and plays the other one
        (the same sound while B was never changed). Each slot has its own
        undo steps. */
    void switchSlot();

    /** The other slot takes the sound heard now (an undo step of that slot). */
    void copySlotToOther();

    //==============================================================================
    /** The editor's scale, kept in the state; 1 is the panel's own size. */
    static constexpr float minEditorScale = 0.75f, maxEditorScale = 2.0f;
    float getEditorScale() const noexcept   { return editorScale.load (std::memory_order_relaxed); }
    /** Clamped to the range; a value that is not a number gives 1. */
    void setEditorScale (float scale) noexcept;

    /** The processor last made on the calling thread, once: the LV2 entry
        points make the framework's instance, which makes its processor on
        the same thread, and take it from here to answer what the framework's
        wrapper cannot (Lv2PortGuard.cpp). nullptr when none was made since
        the last call. */
    static Speaker_QuillamoreCabsAudioProcessor* takeMadeOnThisThread() noexcept;

    /** In an LV2 host: marks every row to be told (after construction, after
        a restore, on a host's patch:Get); the values go out from the next
        blocks once the message thread has had its turn. Lock-free, any
        thread. */
    void tellLv2HostEverything() noexcept;

private:
    /** The host adapter (HostParameters.cpp): a row as a host's parameter
        object, and the notifier that tells the host on the message thread. */
    class HostParameter;
    class HostNotifier;
    /** One parameter object per row, in table order (the constructor). */
    void addHostParameters();
    /** Makes and frees the notifier with the message thread held still. */
    void startHostNotifier();
    void stopHostNotifier();
    /** What each parameter object shows the host, kept with a saved state
        and given back by a restore of the same values. */
    void rememberHostViews();
    void restoreHostViews();

    /** One undo or redo step of the active slot's history. */
    bool stepSound (const Sound* (SoundHistory::*step) (const Sound&));

    /** The own IR files' lines of getLibraryProblems. */
    juce::StringArray getIRFileLines() const;

    float loadValue (int index) const noexcept;
    IRSumTone::Settings readTone() const noexcept;
    /** processBlock and processBlockBypassed: the requests, the
        convolution, the clip guard, the bypass fade. */
    void process (juce::AudioBuffer<float>& buffer, bool bypassed);
    /** Convolves the block in place and applies the clip guard to it. */
    struct Guarded
    {
        bool silenced;    // the clip guard silenced the block
        bool silentOut;   // its outputs came out all zero (the guard's silence included)
    };
    Guarded convolveAndGuard (juce::AudioBuffer<float>& block, int numInputs, int numOutputs) noexcept;
    /** Feeds the silence watch with the block as it goes out. */
    void watchSilence (const juce::AudioBuffer<float>& buffer, bool inputSilent, bool silenced, bool outputSilent) noexcept;
    /** The clip guard's verdict on a block that passes, or is not heard:
        the run of silenced blocks before it is logged and ends. */
    void endClipRun() noexcept;
    /** Audio thread: takes the load requests, then the rebuild request, into
        a job (what each microphone loads, the mix, tone and sizes), as the
        block that serves them reads them. False when no rebuild is asked for. */
    bool takeRequests (ChangeWorker::Job& job, int numSamples, int numChannels) noexcept;
    /** Offline: does the job in this block (the loads, then createIRSum). */
    void serveNow (const ChangeWorker::Job& job);
    /** On the change worker: does the job into a Change. */
    void prepareChange (const ChangeWorker::Job& job, ConvolutionEngine::Change& change);
    /** Audio thread: swaps a finished change in, once no fade runs. */
    void installReadyChange() noexcept;
    /** After a job's microphones are in the engine: which gave the placeholder. */
    void noteMicIRsLoaded (const ChangeWorker::Job& job) noexcept;
    static void writeRebuildLog (int numChannels) noexcept;
    void storeValue (int index, float value) noexcept;
    /** What every writer from outside does: store (a tone control raising
        the rebuild request, unless a restore writes it), then tell the
        editor. */
    void writeValue (int index, float value, bool toneRaisesRebuild = true) noexcept;
    /** A host's write through a parameter object: what the editor does for
        the same change. A changed value is stored (writeValue); a flag of an
        exclusive group switched on switches the group's other flags off
        (the host is told), and the only flag of its group that is on cannot
        be switched off (the write is ignored);
        then the request the change needs is raised (a microphone's load
        request for its choice rows, the rebuild request for the mix rows).
        The same value again does nothing. Any thread. */
    void writeFromHost (int index, float value) noexcept;
    /** Marks a row whose value the host has not been told (lock-free, any
        thread); the notifier tells it on the message thread. */
    void tellHostLater (int index) noexcept;
    /** Off the audio thread: tells the host at once (a posted message). */
    void tellHostSoon();

    /** Writes the diagnostic log out on a thread of its own while the
        processor lives (the audio thread only queues its entries). */
    DiagnosticLog::Writer logWriter;
    std::array<std::atomic<float>, ParameterTable::numParameters> parameterValues;
    /** Set by a restore (release, after the restored values); taken by the
        next block (acquire). */
    std::atomic<bool> restorePending { false };
    std::array<std::atomic<bool>, ParameterTable::numParameters> hostMustBeTold {};
    /** The thread of the last processBlock. */
    std::atomic<juce::Thread::ThreadID> audioThread { nullptr };
    ConvolutionEngine engine;

    /** The rate folder of the last prepareToPlay, and whether it was missing;
        written there, read by getLibraryProblems (never by the audio
        callback, which takes no lock). */
    juce::CriticalSection preparedFolderLock;
    juce::String preparedFolder;
    bool preparedFolderMissing = false;
    double preparedRate = 0.0;
    IRFileLoader::RateConversion preparedConversion;

    /** Per microphone: its last load gave the silent placeholder. Stored by
        the audio callback, read by getLibraryProblems. */
    std::array<std::atomic<bool>, 2> micIRNotLoaded {};
    /** Per microphone, in real time: how long its load request has waited
        for a radio group's new flag (audio thread). */
    std::array<int, 2> halfMadeWaits {};
    static constexpr double halfMadeChoiceWait = 0.05;   // seconds
    /** The clip guard's run of silenced blocks so far (audio thread), and
        every block it silenced since the processor was made. */
    struct ClipRun
    {
        int blocks = 0;
        int samples = 0;
        float peak = 0.0f;
        bool notFinite = false;
    };

    ClipRun clipRun;
    /** The bypass crossfade, and room for a block's input while the dry
        signal is heard (sized by prepareToPlay for the host's blocks; a
        longer block is processed in pieces of that size). Audio thread. */
    BypassFade bypassFade;
    juce::AudioBuffer<float> dryInput;
    std::atomic<std::int64_t> silencedBlocks { 0 };
    SilenceWatch silenceWatch;
    /** The microphones' own IR files, read and prepared off the audio
        thread; the audio thread takes finished IRs lock-free. */
    MicIRFiles irFiles;
    /** In real time: the work of a change, off the audio thread. Declared
        after what it reads (the engine, the files), so that it goes first. */
    ChangeWorker changeWorker;
    /** The HostNotifier, held by its public base so that only the adapter's
        file needs its class. */
    std::unique_ptr<juce::AsyncUpdater> hostNotifier;

    PeakMeter inputMeter, outputMeter;

    /** A microphone's own IR file as a restore sets it: marked as the
        session's copy when the file is no longer where it was. */
    void restoreIRFile (int micNumber, const OwnIRFile::SourcePtr& source);
    /** What every restore ends with: the editor refreshes, the next block
        reloads both microphones, the host's view follows. */
    void finishRestore();
    /** Reads a document's A/B child (after its values were restored). */
    void restoreSlots (const juce::XmlElement& document);
    void addSlots (juce::XmlElement& document) const;

    /** Guards the slots, their histories and the step bookkeeping. */
    juce::CriticalSection soundLock;
    std::array<SoundHistory, 2> histories;
    int activeSlot = 0;
    Sound otherSound;
    bool otherSoundSet = false;     // false: the other slot is the sound heard
    int editorEditTicks = 0;
    int stateLoadsSeen = 0;
    std::atomic<int> stateLoads { 0 };
    std::atomic<float> editorScale { 1.0f };
    std::atomic<int> currentProgram { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Speaker_QuillamoreCabsAudioProcessor)
};

/** The framework's plug-in factory: a new processor that the caller owns.
    The framework declares it too; this declaration makes the header enough
    for the shell and the tests. */
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wredundant-decls")
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

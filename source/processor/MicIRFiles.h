#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "irlibrary/OwnIRFile.h"

/** The microphones' own IR files: which file each microphone has (its
    Source, as read or as a saved state carried it), the reading of new
    files and their preparation for the device's rate on a thread of their
    own, and the lock-free hand-over of the prepared IRs to the audio thread.

    While a file is read or prepared the audio thread goes on playing what it
    played; it only ever takes a finished IR (takeFinishedIRs), never waits,
    locks, allocates or frees: an IR it stops playing is handed back to the
    loader's thread, which frees it. A file that cannot be used leaves the
    microphone's file as it was and says why (getStatus).

    Threads: the loader's own thread reads and prepares; requestLoad,
    loadNow, setSource, getSource and getStatus may be called from any thread
    but the audio thread (they take a lock that the loader holds only
    briefly); prepareToPlay from the host's thread while no audio callback
    runs; takeFinishedIRs and getPlayingIR from the audio thread only.
*/
class MicIRFiles final : private juce::Thread
{
public:
    using SourcePtr = OwnIRFile::SourcePtr;
    using Reader = std::function<OwnIRFile::ReadResult (const juce::File&)>;

    /** What one microphone's file is and does, for the user to read. */
    struct Status
    {
        SourcePtr source;            // the file the microphone has; null: none
        juce::String loadingName;    // a file being read now; empty: none
        juce::String failedName;     // the last file that could not be used, and why
        juce::String failedReason;
        bool sessionCopy = false;    // the file is not where the state said: its copy plays
    };

    MicIRFiles();
    ~MicIRFiles() override;

    /** Stops the loader's thread (waiting for a read in progress): no
        onFileLoaded call comes after it. Further requests are not read. */
    void stopLoading();

    /** Called on the loader's thread (or loadNow's caller) once a file has
        been read for a microphone, before its IR is handed to the audio
        thread: the processor switches the microphone to its file then. */
    std::function<void (int micNumber)> onFileLoaded;

    /** Reads `file` for microphone 1 or 2 on the loader's thread and, if it
        can be used, makes it that microphone's file. Returns at once; a
        later request for the same microphone replaces one not yet read. */
    void requestLoad (int micNumber, const juce::File& file);

    /** The same, read on the caller's thread: empty when the file is now
        the microphone's, otherwise why it cannot be used. */
    juce::String loadNow (int micNumber, const juce::File& file);

    /** Makes `source` (from a saved state; null: none) the microphone's
        file. sessionCopy: the file it was read from is missing or has
        changed, so the status says that the session's copy plays. Once the
        device's rate is known the source is prepared here, on the caller's
        thread, and handed over for the next callback. */
    void setSource (int micNumber, SourcePtr source, bool sessionCopy);

    SourcePtr getSource (int micNumber) const;
    Status getStatus (int micNumber) const;

    /** The device's rate: both files are prepared for it here and now, and
        play from the next callback. Not while an audio callback runs. */
    void prepareToPlay (double sampleRate);

    /** True once nothing is waiting to be read or prepared (or to be taken
        by the audio thread); for tools and tests. Waits at most timeoutMs. */
    bool waitUntilIdle (int timeoutMs) const;

    /** Test seam: how files are read (OwnIRFile::read by default). */
    void setReaderForTesting (Reader reader);

    //==============================================================================
    // Audio thread only.

    /** Takes the IRs the loader has finished for the current rate. Returns
        a bit per microphone (1: microphone 1, 2: microphone 2) whose IR
        changed. No lock, no allocation, no free. */
    int takeFinishedIRs() noexcept;

    /** The prepared IR of a microphone's file, or nullptr when it has none
        at the current rate. */
    const juce::AudioBuffer<float>* getPlayingIR (int micNumber) const noexcept;

private:
    struct Prepared
    {
        juce::AudioBuffer<float> ir;   // empty: the microphone has no file
        double rate = 0.0;
        SourcePtr source;
    };

    struct Mic
    {
        // Guarded by lock:
        SourcePtr wanted;
        juce::File pendingFile;
        bool readPending = false;
        Status status;
        SourcePtr preparedSource;      // what was last handed over, and for which rate
        double preparedRate = 0.0;

        // Between the loader and the audio thread:
        std::atomic<Prepared*> incoming { nullptr };   // finished, not taken yet
        std::atomic<Prepared*> retired { nullptr };    // no longer played, to be freed

        // Audio thread (or prepareToPlay, while no callback runs):
        std::unique_ptr<Prepared> playing;
    };

    void run() override;
    void readPendingFile (int index);
    void prepareIfNeeded (int index);
    void collectRetired() noexcept;
    std::unique_ptr<Prepared> makePrepared (Mic& m, const SourcePtr& source, double rate);
    juce::String acceptRead (int index, const juce::File& file, const OwnIRFile::ReadResult& result);
    static Mic* mic (std::array<Mic, 2>& mics, int micNumber) noexcept;

    std::array<Mic, 2> mics;
    std::atomic<double> deviceRate { 0.0 };
    std::atomic<int> busy { 0 };   // work queued or running on the loader
    juce::CriticalSection lock;
    Reader reader;

    JUCE_DECLARE_NON_COPYABLE (MicIRFiles)
};

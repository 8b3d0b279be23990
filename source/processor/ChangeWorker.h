#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "engine/ConvolutionEngine.h"
#include "irlibrary/IRSelection.h"

/** Does the work a change asks for (the microphone IRs, the IR sum, its
    convolvers) on a thread of its own, so that in real time the audio thread
    only takes the request and, later, swaps the finished change in.

    One change at a time, in three stages:
    - idle: the audio thread may post a job (a value: no allocation);
    - preparing: the worker owns the job and reads what the job names (the
      engine's microphone slots and library, a microphone's own prepared
      IR), which the audio thread leaves alone until the change is back;
    - ready: a finished Change waits for the audio thread, which installs it
      and gives it back holding what it replaced; the worker frees that when
      it takes the next job (or stops).
    The audio thread never allocates, frees, locks or waits here; it wakes
    the worker with a semaphore post (no lock). Requests that come meanwhile
    stay raised in the parameters and are taken, with their newest values,
    once the worker is idle again.

    Threads: post, getReady, giveBack and the stage from the audio thread;
    waitWhilePreparing, discardReady and stop from any other thread, the
    last two while no audio callback runs (discardReady) or at the end.
*/
class ChangeWorker final : private juce::Thread
{
public:
    /** What the audio thread asks for: the engine's request and where each
        microphone it loads takes its IR from. */
    struct Job
    {
        ConvolutionEngine::ChangeRequest change;
        std::array<const juce::AudioBuffer<float>*, 2> ownIRs {};   // a microphone's own file's IR; null: its library choice
        std::array<ConvolutionEngine::MicChoices, 2> choices {};
        int numChannels = 0;                                         // of the block that asked, for the log
    };

    /** Runs on the worker: fills the Change for the job. */
    using Preparer = std::function<void (const Job&, ConvolutionEngine::Change&)>;

    explicit ChangeWorker (Preparer prepare);
    ~ChangeWorker() override;

    /** Stops the worker, waiting for a preparation in progress (its result
        is freed unused). No preparation starts afterwards. */
    void stop();

    //==============================================================================
    // Audio thread.

    /** No job is posted or waiting to be installed: a new one may be posted. */
    bool isIdle() const noexcept       { return stage.load (std::memory_order_acquire) == idle; }

    /** Hands a job to the worker; only while idle. */
    void post (const Job& job) noexcept;

    /** The finished Change, or nullptr while none is ready. */
    ConvolutionEngine::Change* getReady() noexcept;

    /** The job the ready (or preparing) Change was made for. */
    const Job& getPostedJob() const noexcept    { return posted; }

    /** After the ready Change was installed: it goes back to be freed, and
        the worker is idle again. */
    void giveBack() noexcept;

    //==============================================================================
    // Other threads.

    /** Waits until no preparation runs (a job posted is finished); true if
        so within timeoutMs (negative: no limit). */
    bool waitWhilePreparing (int timeoutMs) const;

    /** True while a job is posted and not finished. */
    bool isPreparing() const noexcept  { return stage.load (std::memory_order_acquire) == preparing; }

    /** Frees a ready Change unused; only while no audio callback runs and
        no preparation does (waitWhilePreparing first). */
    void discardReady();

    /** Test seam: while held, a finished preparation is not handed over. */
    void holdForTesting (bool shouldHold) noexcept   { held.store (shouldHold); }

private:
    enum Stage { idle, preparing, ready };

    class WakeSignal;

    void run() override;

    Preparer prepareJob;
    Job posted;                                   // the audio thread's while idle, the worker's while preparing
    ConvolutionEngine::Change* finished = nullptr;   // published by stage = ready
    std::atomic<int> stage { idle };
    std::atomic<ConvolutionEngine::Change*> retired { nullptr };
    std::atomic<bool> held { false };
    std::unique_ptr<WakeSignal> wake;
    juce::WaitableEvent preparationDone;          // for the threads that wait (never the audio thread)

    JUCE_DECLARE_NON_COPYABLE (ChangeWorker)
};

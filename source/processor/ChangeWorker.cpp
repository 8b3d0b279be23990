#include "processor/ChangeWorker.h"

#if JUCE_LINUX
 #include <cerrno>
 #include <semaphore.h>
#elif JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#endif

/** Wakes the worker from the audio thread: a counting semaphore, whose post
    takes no lock in user space (the framework's events and notify take a
    mutex). Elsewhere a flag that the worker looks at every millisecond. */
class ChangeWorker::WakeSignal
{
public:
   #if JUCE_LINUX
    WakeSignal()            { valid = sem_init (&semaphore, 0, 0) == 0; }
    ~WakeSignal()           { if (valid) sem_destroy (&semaphore); }
    void signal() noexcept  { if (valid) sem_post (&semaphore); }

    void wait() noexcept
    {
        if (! valid)
        {
            juce::Thread::sleep (1);
            return;
        }

        while (sem_wait (&semaphore) != 0 && errno == EINTR) {}
    }

   #elif JUCE_WINDOWS
    WakeSignal()            { semaphore = CreateSemaphoreW (nullptr, 0, 0x7fffffff, nullptr); }
    ~WakeSignal()           { if (semaphore != nullptr) CloseHandle (semaphore); }
    void signal() noexcept  { if (semaphore != nullptr) ReleaseSemaphore (semaphore, 1, nullptr); }

    void wait() noexcept
    {
        if (semaphore != nullptr)
            WaitForSingleObject (semaphore, INFINITE);
        else
            juce::Thread::sleep (1);
    }

   #else
    void signal() noexcept  { raised.store (true, std::memory_order_release); }

    void wait() noexcept
    {
        while (! raised.exchange (false, std::memory_order_acq_rel))
            juce::Thread::sleep (1);
    }
   #endif

private:
   #if JUCE_LINUX
    sem_t semaphore {};
    bool valid = false;
   #elif JUCE_WINDOWS
    HANDLE semaphore = nullptr;
   #else
    std::atomic<bool> raised { false };
   #endif

    JUCE_DECLARE_NON_COPYABLE (WakeSignal)
};

//==============================================================================
ChangeWorker::ChangeWorker (Preparer prepare)
    : juce::Thread ("IR change preparation"),
      prepareJob (std::move (prepare)),
      wake (std::make_unique<WakeSignal>())
{
    startThread();
}

ChangeWorker::~ChangeWorker()
{
    stop();
    delete finished;
    delete retired.exchange (nullptr);
}

void ChangeWorker::stop()
{
    signalThreadShouldExit();
    wake->signal();
    stopThread (-1);
}

//==============================================================================
void ChangeWorker::post (const Job& job) noexcept
{
    if (! isIdle())
        return;

    posted = job;
    stage.store (preparing, std::memory_order_release);
    wake->signal();
}

ConvolutionEngine::Change* ChangeWorker::getReady() noexcept
{
    return stage.load (std::memory_order_acquire) == ready ? finished : nullptr;
}

void ChangeWorker::giveBack() noexcept
{
    if (stage.load (std::memory_order_acquire) != ready)
        return;

    // The worker frees it when it takes the next job (a Change is only
    // ready after that, so the slot is free now), or when it stops: one
    // wake per change is all the audio thread pays.
    retired.store (finished, std::memory_order_release);
    finished = nullptr;
    stage.store (idle, std::memory_order_release);
}

//==============================================================================
bool ChangeWorker::waitWhilePreparing (int timeoutMs) const
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    while (isPreparing())
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (timeoutMs >= 0 && now >= until)
            return false;

        // The worker signals each finish; a signal left from an earlier one
        // only makes the stage be looked at again.
        preparationDone.wait (timeoutMs >= 0 ? (int) juce::jmin ((juce::uint32) 5, until - now) : 5);
    }

    return true;
}

void ChangeWorker::discardReady()
{
    if (stage.load (std::memory_order_acquire) != ready)
        return;

    delete finished;
    finished = nullptr;
    stage.store (idle, std::memory_order_release);
}

void ChangeWorker::run()
{
    while (! threadShouldExit())
    {
        delete retired.exchange (nullptr, std::memory_order_acq_rel);

        if (stage.load (std::memory_order_acquire) != preparing)
        {
            wake->wait();
            continue;
        }

        // What the audio thread gave back before it posted this job.
        delete retired.exchange (nullptr, std::memory_order_acq_rel);

        auto change = std::make_unique<ConvolutionEngine::Change>();
        change->request = posted.change;
        prepareJob (posted, *change);

        while (held.load() && ! threadShouldExit())
            juce::Thread::sleep (1);

        if (threadShouldExit())
            return;

        finished = change.release();
        stage.store (ready, std::memory_order_release);
        preparationDone.signal();
    }
}

#include "processor/MicIRFiles.h"

namespace
{
    constexpr int pollIntervalMs = 20;
}

MicIRFiles::MicIRFiles()
    : juce::Thread ("IR file loader"),
      reader ([] (const juce::File& file) { return OwnIRFile::read (file); })
{
    startThread();
}

MicIRFiles::~MicIRFiles()
{
    stopLoading();

    for (auto& m : mics)
    {
        delete m.incoming.exchange (nullptr);
        delete m.retired.exchange (nullptr);
    }
}

void MicIRFiles::stopLoading()
{
    signalThreadShouldExit();
    notify();
    stopThread (-1);
}

MicIRFiles::Mic* MicIRFiles::mic (std::array<Mic, 2>& all, int micNumber) noexcept
{
    return micNumber == 1 || micNumber == 2 ? &all[(size_t) (micNumber - 1)] : nullptr;
}

void MicIRFiles::setReaderForTesting (Reader newReader)
{
    const juce::ScopedLock sl (lock);
    reader = std::move (newReader);
}

//==============================================================================
void MicIRFiles::requestLoad (int micNumber, const juce::File& file)
{
    auto* m = mic (mics, micNumber);

    if (m == nullptr)
        return;

    {
        const juce::ScopedLock sl (lock);
        m->pendingFile = file;

        if (! m->readPending)
            ++busy;

        m->readPending = true;
        m->status.loadingName = file.getFileName();
    }

    notify();
}

juce::String MicIRFiles::loadNow (int micNumber, const juce::File& file)
{
    if (mic (mics, micNumber) == nullptr)
        return "there is no microphone " + juce::String (micNumber);

    Reader readFile;

    {
        const juce::ScopedLock sl (lock);
        readFile = reader;
    }

    const auto problem = acceptRead (micNumber - 1, file, readFile (file));
    notify();
    return problem;
}

juce::String MicIRFiles::acceptRead (int index, const juce::File& file, const OwnIRFile::ReadResult& result)
{
    auto& m = mics[(size_t) index];

    {
        const juce::ScopedLock sl (lock);

        if (! result.ok())
        {
            m.status.failedName = file.getFileName();
            m.status.failedReason = result.problem;
            return result.problem;
        }

        m.wanted = result.source;
        m.status.source = result.source;
        m.status.failedName.clear();
        m.status.failedReason.clear();
        m.status.sessionCopy = false;
    }

    if (onFileLoaded != nullptr)
        onFileLoaded (index + 1);

    return {};
}

void MicIRFiles::setSource (int micNumber, SourcePtr source, bool sessionCopy)
{
    auto* m = mic (mics, micNumber);

    if (m == nullptr)
        return;

    const auto rate = deviceRate.load (std::memory_order_acquire);

    {
        const juce::ScopedLock sl (lock);
        m->wanted = source;
        m->status.source = source;
        m->status.sessionCopy = source != nullptr && sessionCopy;
        m->status.failedName.clear();
        m->status.failedReason.clear();

        // Prepared here, not by the loader: marked before the loader can
        // look, so that it does not prepare the same source a second time.
        if (rate > 0.0)
        {
            m->preparedSource = source;
            m->preparedRate = rate;
        }
    }

    // A state restored into a processor that is already prepared (a host
    // that restores after prepareToPlay, as every LV2 host does) has its
    // files ready for the next block, as the library's are: the sound it
    // starts with does not depend on how fast another thread is.
    if (rate > 0.0)
    {
        auto prepared = makePrepared (*m, source, rate);

        // One the audio thread has not taken yet is replaced by this one.
        delete m->incoming.exchange (prepared.release(), std::memory_order_acq_rel);
    }

    notify();
}

MicIRFiles::SourcePtr MicIRFiles::getSource (int micNumber) const
{
    const juce::ScopedLock sl (lock);
    return micNumber == 1 || micNumber == 2 ? mics[(size_t) (micNumber - 1)].wanted : nullptr;
}

MicIRFiles::Status MicIRFiles::getStatus (int micNumber) const
{
    const juce::ScopedLock sl (lock);
    return micNumber == 1 || micNumber == 2 ? mics[(size_t) (micNumber - 1)].status : Status();
}

//==============================================================================
void MicIRFiles::prepareToPlay (double sampleRate)
{
    // What is prepared here is marked as prepared before the loader can see
    // the new rate: otherwise the loader, waking meanwhile, prepares the same
    // file a second time and hands it over, and the audio thread crossfades
    // from the file to itself.
    std::array<SourcePtr, 2> sources;

    {
        const juce::ScopedLock sl (lock);

        for (size_t i = 0; i < mics.size(); ++i)
        {
            sources[i] = mics[i].wanted;
            mics[i].preparedSource = sources[i];
            mics[i].preparedRate = sampleRate;
        }
    }

    deviceRate.store (sampleRate, std::memory_order_release);

    for (size_t i = 0; i < mics.size(); ++i)
    {
        auto& m = mics[i];
        const auto& source = sources[i];

        auto prepared = makePrepared (m, source, sampleRate);

        // No callback runs now: what the audio thread holds can be replaced
        // and freed here.
        delete m.incoming.exchange (nullptr, std::memory_order_acq_rel);
        delete m.retired.exchange (nullptr, std::memory_order_acq_rel);
        m.playing = std::move (prepared);
    }
}

int MicIRFiles::takeFinishedIRs() noexcept
{
    int changed = 0;
    const auto rate = deviceRate.load (std::memory_order_acquire);

    for (size_t i = 0; i < mics.size(); ++i)
    {
        auto& m = mics[i];

        // The IR played until now goes back to the loader to be freed; until
        // the loader has taken the one before, the new one waits.
        if (m.incoming.load (std::memory_order_acquire) == nullptr
            || m.retired.load (std::memory_order_acquire) != nullptr)
            continue;

        auto* fresh = m.incoming.exchange (nullptr, std::memory_order_acq_rel);

        if (fresh == nullptr)
            continue;

        if (fresh->rate != rate)
        {
            // Prepared for a rate the device has left: the loader prepares it again.
            m.retired.store (fresh, std::memory_order_release);
            continue;
        }

        m.retired.store (m.playing.release(), std::memory_order_release);
        m.playing.reset (fresh);
        changed |= 1 << i;
    }

    return changed;
}

const juce::AudioBuffer<float>* MicIRFiles::getPlayingIR (int micNumber) const noexcept
{
    if (micNumber != 1 && micNumber != 2)
        return nullptr;

    const auto& playing = mics[(size_t) (micNumber - 1)].playing;
    return playing != nullptr && playing->ir.getNumSamples() > 0 ? &playing->ir : nullptr;
}

//==============================================================================
bool MicIRFiles::waitUntilIdle (int timeoutMs) const
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (;;)
    {
        bool idle = busy.load() == 0;

        if (idle)
        {
            const juce::ScopedLock sl (lock);
            const auto rate = deviceRate.load();

            for (const auto& m : mics)
                idle = idle && (rate <= 0.0 || (m.preparedSource == m.wanted && m.preparedRate == rate));
        }

        if (idle || juce::Time::getMillisecondCounter() >= until)
            return idle;

        juce::Thread::sleep (2);
    }
}

std::unique_ptr<MicIRFiles::Prepared> MicIRFiles::makePrepared (Mic& m, const SourcePtr& source, double rate)
{
    auto prepared = std::make_unique<Prepared>();
    prepared->rate = rate;
    prepared->source = source;

    // A file that cannot be converted to the device's rate leaves the
    // microphone on its library choice, and says so.
    if (source != nullptr && ! OwnIRFile::prepare (*source, rate, prepared->ir))
    {
        prepared->ir.setSize (0, 0);
        const juce::ScopedLock sl (lock);
        m.status.failedName = source->getFileName();
        m.status.failedReason = "it cannot be converted to " + juce::String (rate) + " Hz; the library plays";
    }

    return prepared;
}

void MicIRFiles::collectRetired() noexcept
{
    for (auto& m : mics)
        delete m.retired.exchange (nullptr, std::memory_order_acq_rel);
}

void MicIRFiles::readPendingFile (int index)
{
    auto& m = mics[(size_t) index];
    juce::File file;
    Reader readFile;

    {
        const juce::ScopedLock sl (lock);

        if (! m.readPending)
            return;

        file = m.pendingFile;
        readFile = reader;
    }

    // Read with no lock held: a slow disk holds up nobody but this thread.
    const auto result = readFile (file);

    {
        const juce::ScopedLock sl (lock);

        // A newer request came in while this one was read: it is read next.
        if (m.pendingFile != file)
            return;

        m.readPending = false;
        m.status.loadingName.clear();
        --busy;
    }

    acceptRead (index, file, result);
}

void MicIRFiles::prepareIfNeeded (int index)
{
    auto& m = mics[(size_t) index];
    const auto rate = deviceRate.load (std::memory_order_acquire);

    if (rate <= 0.0)
        return;

    SourcePtr source;

    {
        const juce::ScopedLock sl (lock);

        if (m.preparedSource == m.wanted && m.preparedRate == rate)
            return;

        source = m.wanted;
    }

    auto prepared = makePrepared (m, source, rate);

    {
        const juce::ScopedLock sl (lock);
        m.preparedSource = source;
        m.preparedRate = rate;
    }

    // One the audio thread has not taken yet is replaced by the newer one.
    delete m.incoming.exchange (prepared.release(), std::memory_order_acq_rel);
}

void MicIRFiles::run()
{
    while (! threadShouldExit())
    {
        collectRetired();

        for (int i = 0; i < (int) mics.size(); ++i)
        {
            readPendingFile (i);
            prepareIfNeeded (i);
        }

        // The audio thread cannot wake this thread (that would take a lock):
        // while it may still take or give back an IR, look again soon;
        // otherwise sleep until a request comes.
        bool handOverPending = false;

        for (auto& m : mics)
            handOverPending = handOverPending || m.incoming.load() != nullptr || m.retired.load() != nullptr;

        wait (handOverPending ? pollIntervalMs : -1);
    }
}

/*
 * Each device cycle runs in a fixed order: silence the device's outputs, run the inner callback
 * piece by piece, copy each piece out, then time the whole cycle. The start notification sets up
 * what a cycle depends on: the buffer sizes, the sample rate and fresh timing counters. Stop and
 * error notifications go straight through to the inner callback.
 */
#include "standalone/SafeAudioCallback.h"

#include "engine/DiagnosticLog.h"

using namespace juce;

SafeAudioCallback::SafeAudioCallback (AudioIODeviceCallback& innerCallback)
    : inner (innerCallback)
{
}

void SafeAudioCallback::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                          int numInputChannels,
                                                          float* const* outputChannelData,
                                                          int numOutputChannels,
                                                          int numSamples,
                                                          const AudioIODeviceCallbackContext& context)
{
    // Taken before the clearing, so that the measured cycle covers all the work done here.
    const auto startTicks = Time::getHighResolutionTicks();

    // Whatever happens below, and however late it finishes, the device never
    // finds anything but silence or finished output in its buffers.
    for (int ch = 0; ch < numOutputChannels; ++ch)
        FloatVectorOperations::clear (outputChannelData[ch], numSamples);

    // Inputs beyond the count sized at start are not passed on, which keeps the writes to
    // inputPiece within its bounds.
    const auto numIns = jmin (numInputChannels, (int) inputPiece.size());
    const auto numOuts = jmin (numOutputChannels, work.getNumChannels());
    const auto pieceLength = work.getNumSamples();

    // With 480 samples per piece, a block of 1024 runs as 480, 480 and 64. Before the first start
    // the working buffer has no samples; without the pieceLength test, start would then never
    // advance.
    for (int start = 0; pieceLength > 0 && start < numSamples; start += pieceLength)
    {
        const auto length = jmin (pieceLength, numSamples - start);

        // Only the pointers move; the input samples are read in place from the device's buffers.
        for (int ch = 0; ch < numIns; ++ch)
            inputPiece[(size_t) ch] = inputChannelData[ch] + start;

        inner.audioDeviceIOCallbackWithContext (inputPiece.data(), numIns,
                                                work.getArrayOfWritePointers(), numOuts,
                                                length, context);

        for (int ch = 0; ch < numOuts; ++ch)
            FloatVectorOperations::copy (outputChannelData[ch] + start, work.getReadPointer (ch), length);
    }

    watchTime (startTicks, Time::getHighResolutionTicks(), numSamples);
}

void SafeAudioCallback::watchTime (std::int64_t startTicks, std::int64_t endTicks, int numSamples) noexcept
{
    if (sampleRate <= 0.0)
        return;

    // At 48000 Hz a block of 480 samples lasts 10 ms: a cycle over 10 ms is late, and a wait over
    // 20 ms is a gap.
    const auto blockMs = 1000.0 * numSamples / sampleRate;
    const auto cycleMs = (double) (endTicks - startTicks) / ticksPerMs;
    // The first cycle after a start has no predecessor, so its gap counts as 0.
    const auto gapMs = lastEndTicks != 0 ? (double) (startTicks - lastEndTicks) / ticksPerMs : 0.0;
    lastEndTicks = endTicks;

    using DiagnosticLog::Entry;

    if (cycleMs > blockMs)
    {
        lateCycles.fetch_add (1, std::memory_order_relaxed);
        // The end time is already taken, so the time spent writing this line falls into the next
        // gap, not into this cycle.
        DiagnosticLog::write (Entry() << "Audio cycle late: " << cycleMs << " ms for a block of "
                                      << numSamples << " samples (" << blockMs << " ms)\n");
    }

    if (gapMs > 2.0 * blockMs)
    {
        gaps.fetch_add (1, std::memory_order_relaxed);
        DiagnosticLog::write (Entry() << "Audio device called back after " << gapMs << " ms (blocks of "
                                      << numSamples << " samples, " << blockMs << " ms)\n");
    }

    // A separate load and store is enough for a maximum here, as cycles are the only writers while
    // the device runs.
    if (cycleMs > longestCycleMs.load (std::memory_order_relaxed))
        longestCycleMs.store (cycleMs, std::memory_order_relaxed);

    if (gapMs > longestGapMs.load (std::memory_order_relaxed))
        longestGapMs.store (gapMs, std::memory_order_relaxed);
}

// The four values are loaded one by one, so a cycle finishing meanwhile can show in some of them
// and not yet in others.
SafeAudioCallback::Timing SafeAudioCallback::getTiming() const noexcept
{
    Timing timing;
    timing.lateCycles = lateCycles.load (std::memory_order_relaxed);
    timing.gaps = gaps.load (std::memory_order_relaxed);
    timing.longestCycleMs = longestCycleMs.load (std::memory_order_relaxed);
    timing.longestGapMs = longestGapMs.load (std::memory_order_relaxed);
    return timing;
}

void SafeAudioCallback::audioDeviceAboutToStart (AudioIODevice* device)
{
    const auto numIns = device->getActiveInputChannels().countNumberOfSetBits();
    const auto numOuts = device->getActiveOutputChannels().countNumberOfSetBits();

    // At least one channel and one sample, so that the piece loop always advances.
    work.setSize (jmax (1, numOuts), jmax (1, device->getCurrentBufferSizeSamples()));
    work.clear();
    inputPiece.assign ((size_t) jmax (1, numIns), nullptr);

    // Called while no cycle runs (the device starts its callbacks after it).
    sampleRate = device->getCurrentSampleRate();
    ticksPerMs = (double) Time::getHighResolutionTicksPerSecond() / 1000.0;
    lastEndTicks = 0;
    lateCycles = 0;
    gaps = 0;
    longestCycleMs = 0.0;
    longestGapMs = 0.0;

    // Comes last, so that the buffers and counters are ready before the inner callback prepares
    // itself.
    inner.audioDeviceAboutToStart (device);
}

void SafeAudioCallback::audioDeviceStopped()
{
    // The counters are left alone, so getTiming still reports the finished run until the next
    // start.
    inner.audioDeviceStopped();
}

void SafeAudioCallback::audioDeviceError (const String& errorMessage)
{
    inner.audioDeviceError (errorMessage);
}

#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <vector>

/** Sits between the audio device and the callback that plays the processor
    (the framework's AudioProcessorPlayer), so that the device's output
    buffers only ever hold silence or finished output.

    The player copies the device's input into the output buffers it is handed
    and lets the processor work in place there. Handed the device's own
    buffers, a cycle that finishes late leaves the unprocessed input in them,
    and a server such as JACK plays it at full level. Here the device's
    outputs are cleared first, the inner callback works in buffers of our own,
    and its result is copied to the outputs at the end: a late cycle gives a
    gap instead.

    The working buffers are sized in audioDeviceAboutToStart; the audio
    callback takes no lock and allocates nothing. A device block longer than
    the size given at start (a JACK server can change its period without a
    restart) is passed on in pieces of at most that size; outputs beyond the
    channel count given at start stay silent.

    It also watches the time: a cycle that takes longer than its block lasts
    (the device plays the gap this class leaves), and a device that calls
    back much later than one block after the previous cycle ended (the
    server played nothing of ours meanwhile), are each counted and named in
    a line of the diagnostic log, so that a silence heard can be told apart
    from one the processor made (its clip guard logs its own).
*/
class SafeAudioCallback : public juce::AudioIODeviceCallback
{
public:
    /** @param inner  the callback that does the work; not owned, must outlive
                      this one */
    explicit SafeAudioCallback (juce::AudioIODeviceCallback& inner);

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

    /** What the timing watch has seen since the device last started. Any
        thread. */
    struct Timing
    {
        std::int64_t lateCycles = 0;        // cycles longer than their block
        std::int64_t gaps = 0;              // waits of more than two blocks between cycles
        double longestCycleMs = 0.0;
        double longestGapMs = 0.0;          // from the end of one cycle to the start of the next
    };

    Timing getTiming() const noexcept;

private:
    void watchTime (std::int64_t startTicks, std::int64_t endTicks, int numSamples) noexcept;


    juce::AudioIODeviceCallback& inner;
    juce::AudioBuffer<float> work;           // the inner callback's outputs
    std::vector<const float*> inputPiece;    // the device inputs from the piece's first sample

    // The timing watch: written by the audio thread only, read by any.
    double sampleRate = 0.0;
    double ticksPerMs = 1.0;
    std::int64_t lastEndTicks = 0;           // 0: no cycle since the start
    std::atomic<std::int64_t> lateCycles { 0 }, gaps { 0 };
    std::atomic<double> longestCycleMs { 0.0 }, longestGapMs { 0.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SafeAudioCallback)
};

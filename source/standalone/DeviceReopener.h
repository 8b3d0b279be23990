#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

/** Opens the audio device again once it has gone and come back: a JACK
    server that was stopped and started again, a sound card unplugged and
    plugged in, a device that failed to open at the start.

    While the device manager has no device that plays, and the user has not
    chosen none, it looks every retryIntervalMs for the setup that last
    played (or, before any played, the saved one it was given): first off
    the message thread, with device types of its own, whether the device is
    there again (a JACK client open blocks for as long as a stopped server
    does not answer, so the message thread never makes the first contact),
    and only then, on the message thread, reopens it through the manager.
    A failed attempt is not shown: the status line goes on saying what
    keeps the device from playing. A success is named by getNotice for
    noticeMs.

    Threads: made, used and destroyed on the message thread. A look that
    the device layer holds up is left to finish on its own thread, which
    owns what it uses; a later look waits until it has.
*/
class DeviceReopener : private juce::Timer
{
public:
    /** @param manager       the device manager to reopen; not owned, must
                             outlive this
        @param numInputs     input channels the processor needs
        @param numOutputs    output channels the processor needs
        @param savedSetup    the saved setup (the manager's XML form) to
                             reopen before any device played; may be null
        @param mayRetry      false while no attempt may be made (the audio
                             settings dialog is open, and the user chooses) */
    DeviceReopener (juce::AudioDeviceManager& manager, int numInputs, int numOutputs,
                    const juce::XmlElement* savedSetup, std::function<bool()> mayRetry);
    ~DeviceReopener() override;

    /** "Audio device reopened: <name>" for noticeMs after a reopen; empty
        otherwise. */
    juce::String getNotice() const;

    /** One look now, as the timer makes it (for tests; the product never
        calls it): remembers a playing setup, or starts a look for the lost
        device, or reopens it when the last look found it. */
    void check();

    /** True while a look off the message thread runs. */
    bool isLooking() const;

    static constexpr int retryIntervalMs = 1500;
    static constexpr int noticeMs = 5000;

private:
    struct Look;

    void timerCallback() override { check(); }
    void reopen();

    juce::AudioDeviceManager& manager;
    const int numInputs, numOutputs;
    std::function<bool()> mayRetry;
    std::unique_ptr<juce::XmlElement> setupToReopen;   // what last played, or the saved setup
    bool hasPlayed = false;
    std::shared_ptr<Look> look;                        // shared with the thread that looks
    juce::String notice;
    juce::uint32 noticeUntil = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceReopener)
};

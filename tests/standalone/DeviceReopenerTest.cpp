/*
 * Drives a DeviceReopener against a fake, output-only card and checks when it opens the card
 * again, when it holds back and what notice it leaves. The card's presence lives in globals shared
 * by the fake devices and the tests. Fixture registers the fake type with a real
 * AudioDeviceManager, opens it from a saved setup and gives both to the reopener. The tests then
 * pull and plug the card, call check() by hand, and read the playing state, the notice and the
 * count of opens. That count runs on from test to test, so it is compared with an earlier reading,
 * not with zero.
 */
#include <gtest/gtest.h>

#include "standalone/DeviceReopener.h"

#include <atomic>

using namespace juce;

namespace
{
    /** A sound card that can be unplugged: the device that ran on it stops
        for good (as a device whose card went does), and no device of it
        opens until it is plugged in again. */
    std::atomic<bool> plugged { true };
    std::atomic<int> plugging { 0 };   // times it was unplugged
    // Counts attempts, failed ones included: open() raises it before it looks at plugged.
    std::atomic<int> opens { 0 };

    // Setting plugged back to true leaves the count alone, so a device opened before the
    // unplugging stays dead.
    void unplug()  { plugged = false; ++plugging; }

    class CardDevice : public AudioIODevice
    {
    public:
        CardDevice() : AudioIODevice ("card", "Card") {}
        ~CardDevice() override { close(); }

        StringArray getOutputChannelNames() override        { return { "1", "2" }; }
        StringArray getInputChannelNames() override         { return {}; }
        Array<double> getAvailableSampleRates() override    { return { 48000.0 }; }
        Array<int> getAvailableBufferSizes() override       { return { 256 }; }
        int getDefaultBufferSize() override                 { return 256; }

        String open (const BigInteger&, const BigInteger& outputs, double, int) override
        {
            ++opens;
            if (! plugged)
                return "the card is not there";
            isOpenNow = true;
            // Ties this device to the current plugging; isPlaying() compares the two.
            openedOnPlugging = plugging;
            activeOutputs = outputs;
            return {};
        }

        void close() override                               { stop(); isOpenNow = false; }
        bool isOpen() override                              { return isOpenNow; }

        // Starts no audio thread: the callback is told of the device and remembered, but is never
        // asked for a block.
        void start (AudioIODeviceCallback* callback) override
        {
            if (callback != nullptr)
                callback->audioDeviceAboutToStart (this);
            running = callback;
        }

        void stop() override
        {
            // The exchange empties running first, so a second stop, as when close() is followed by
            // the destructor, does not call audioDeviceStopped() again.
            if (auto* callback = std::exchange (running, nullptr))
                callback->audioDeviceStopped();
        }

        // Opened at count 0, a device stops playing when unplug() makes it 1, though running is
        // still set and isOpen() still true. Plugging in leaves the count at 1, so only a device
        // opened afterwards matches.
        bool isPlaying() override                           { return running != nullptr && openedOnPlugging == plugging; }
        String getLastError() override                      { return {}; }
        int getCurrentBufferSizeSamples() override          { return 256; }
        double getCurrentSampleRate() override              { return 48000.0; }
        int getCurrentBitDepth() override                   { return 32; }
        BigInteger getActiveOutputChannels() const override { return activeOutputs; }
        BigInteger getActiveInputChannels() const override  { return {}; }
        int getOutputLatencyInSamples() override            { return 0; }
        int getInputLatencyInSamples() override             { return 0; }

    private:
        bool isOpenNow = false;
        // No count equals -1, as plugging starts at 0 and only rises.
        int openedOnPlugging = -1;
        AudioIODeviceCallback* running = nullptr;
        BigInteger activeOutputs;
    };

    class CardType : public AudioIODeviceType
    {
    public:
        CardType() : AudioIODeviceType ("Card") {}
        void scanForDevices() override {}
        StringArray getDeviceNames (bool forInput) const override   { return forInput ? StringArray() : StringArray ("card"); }
        int getDefaultDeviceIndex (bool) const override             { return 0; }
        int getIndexOfDevice (AudioIODevice* d, bool forInput) const override { return d != nullptr && ! forInput ? 0 : -1; }
        bool hasSeparateInputsAndOutputs() const override           { return true; }
        AudioIODevice* createDevice (const String& output, const String&) override
        {
            // The caller owns the new device. Creating it works with the card out too; it is
            // open() that fails then.
            return output == "card" ? new CardDevice() : nullptr;
        }
    };

    struct NullCallback : public AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outs, int numOuts, int n,
                                               const AudioIODeviceCallbackContext&) override
        {
            for (int ch = 0; ch < numOuts; ++ch)
                FloatVectorOperations::clear (outs[ch], n);
        }
        void audioDeviceAboutToStart (AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };

    struct Fixture
    {
        Fixture()
        {
            // Must come before initialise(), which opens the card.
            plugged = true;
            manager.addAudioDeviceType (std::make_unique<CardType>());
            manager.addAudioCallback (&callback);
            saved.setAttribute ("deviceType", "Card");
            saved.setAttribute ("audioOutputDeviceName", "card");
            saved.setAttribute ("audioInputDeviceName", "");
            // The false rules out falling back to a default device, so success means the saved
            // card itself opened.
            EXPECT_EQ (manager.initialise (0, 2, &saved, false), String());
            // The lambda reads retryAllowed at each call, so a test can change the answer midway.
            reopener = std::make_unique<DeviceReopener> (manager, 0, 2, &saved, [this] { return retryAllowed; });
        }

        ~Fixture()
        {
            // The reopener goes first, while the manager and the saved setup it was given still
            // exist.
            reopener.reset();
            // Members are destroyed in reverse order, callback before manager, so the manager must
            // let go of it here.
            manager.removeAudioCallback (&callback);
            plugged = true;
        }

        /** One of the timer's looks, and the next once the look off the
            message thread has finished (the one that reopens). */
        void twoLooks()
        {
            reopener->check();
            // Waits at most 500 times 10 ms, about five seconds.
            for (int i = 0; i < 500 && reopener->isLooking(); ++i)
                Thread::sleep (10);
            ASSERT_FALSE (reopener->isLooking());
            reopener->check();
        }

        bool playing()
        {
            auto* device = manager.getCurrentAudioDevice();
            return device != nullptr && device->isPlaying();
        }

        AudioDeviceManager manager;
        NullCallback callback;
        XmlElement saved { "DEVICESETUP" };
        bool retryAllowed = true;
        std::unique_ptr<DeviceReopener> reopener;
    };
}

TEST (DeviceReopener, ReopensTheDeviceThatPlayedOnceItIsBackAndSaysSo)
{
    Fixture f;
    ASSERT_TRUE (f.playing());
    f.reopener->check();   // remembers what plays
    EXPECT_EQ (f.reopener->getNotice(), String());

    unplug();
    ASSERT_FALSE (f.playing());

    // While the card is out, every attempt fails quietly and leaves no notice.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        SCOPED_TRACE (attempt);
        f.twoLooks();
        EXPECT_FALSE (f.playing());
        EXPECT_EQ (f.reopener->getNotice(), String());
    }

    plugged = true;
    f.twoLooks();
    EXPECT_TRUE (f.playing());
    EXPECT_EQ (f.reopener->getNotice(), "Audio device reopened: card");
    EXPECT_EQ (f.manager.getAudioDeviceSetup().outputDeviceName, "card");

    // Playing, nothing is opened again.
    const auto opensBefore = opens.load();
    // The card is in, so a needless attempt would show in the count.
    f.twoLooks();
    EXPECT_EQ (opens.load(), opensBefore);
}

TEST (DeviceReopener, LeavesTheDeviceAloneWhileTheUserChoosesOrHasChosenNone)
{
    {
        SCOPED_TRACE ("the audio settings are open");
        Fixture f;
        f.reopener->check();
        unplug();
        f.retryAllowed = false;
        // With the card back, only retryAllowed stands in the way of reopening.
        plugged = true;
        const auto opensBefore = opens.load();
        f.twoLooks();
        f.twoLooks();
        EXPECT_EQ (opens.load(), opensBefore);
        EXPECT_FALSE (f.playing());

        // The same fixture now reopens: the refusal postponed the attempt and did not cancel it.
        f.retryAllowed = true;
        f.twoLooks();
        EXPECT_TRUE (f.playing());
    }

    {
        SCOPED_TRACE ("none chosen");
        Fixture f;
        f.reopener->check();
        AudioDeviceManager::AudioDeviceSetup none = f.manager.getAudioDeviceSetup();
        // Empty names for both directions choose no device, which differs from a device that was
        // lost.
        none.outputDeviceName = none.inputDeviceName = {};
        EXPECT_EQ (f.manager.setAudioDeviceSetup (none, true), String());
        ASSERT_EQ (f.manager.getCurrentAudioDevice(), nullptr);

        // The card is still plugged in here, so an attempt would succeed and be seen.
        const auto opensBefore = opens.load();
        f.twoLooks();
        f.twoLooks();
        EXPECT_EQ (opens.load(), opensBefore);
        EXPECT_EQ (f.manager.getCurrentAudioDevice(), nullptr);
    }
}

TEST (DeviceReopener, OpensTheSavedSetupWhenNoDeviceCouldOpenAtTheStart)
{
    // As if the saved device had not opened at the start: none is open, the
    // saved setup is the manager's choice, and nothing has played.
    Fixture f;
    // No check() has run yet, so the reopener has seen nothing play and has only the saved setup
    // to go by.
    f.manager.closeAudioDevice();
    unplug();

    f.twoLooks();
    EXPECT_FALSE (f.playing());

    plugged = true;
    f.twoLooks();
    EXPECT_TRUE (f.playing());
    EXPECT_EQ (f.reopener->getNotice(), "Audio device reopened: card");
}

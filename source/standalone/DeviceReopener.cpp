#include "standalone/DeviceReopener.h"

#include "engine/DiagnosticLog.h"

#include <utility>

using namespace juce;

namespace
{
    /** The manager's XML form of the setup that plays now (what the manager
        itself saves for a chosen device). */
    std::unique_ptr<XmlElement> xmlOfPlayingSetup (AudioDeviceManager& manager)
    {
        const auto setup = manager.getAudioDeviceSetup();
        auto xml = std::make_unique<XmlElement> ("DEVICESETUP");
        xml->setAttribute ("deviceType", manager.getCurrentAudioDeviceType());
        xml->setAttribute ("audioOutputDeviceName", setup.outputDeviceName);
        xml->setAttribute ("audioInputDeviceName", setup.inputDeviceName);
        xml->setAttribute ("audioDeviceRate", setup.sampleRate);
        xml->setAttribute ("audioDeviceBufferSize", setup.bufferSize);

        if (! setup.useDefaultInputChannels)
            xml->setAttribute ("audioDeviceInChans", setup.inputChannels.toString (2));

        if (! setup.useDefaultOutputChannels)
            xml->setAttribute ("audioDeviceOutChans", setup.outputChannels.toString (2));

        return xml;
    }

    /** Whether the device is listed again, asked of device types of our own
        (never the manager's, which the message thread uses meanwhile). A
        type this cannot make is not looked at: the manager tries it. */
    bool deviceIsListed (const String& typeName, const String& inputName, const String& outputName)
    {
        std::unique_ptr<AudioIODeviceType> type;

        if (typeName == "JACK")
            type.reset (AudioIODeviceType::createAudioIODeviceType_JACK());
        else if (typeName == "ALSA")
            type.reset (AudioIODeviceType::createAudioIODeviceType_ALSA());

        if (type == nullptr || type->getTypeName() != typeName)
            return true;

        type->scanForDevices();

        return (inputName.isEmpty() || type->getDeviceNames (true).contains (inputName))
            && (outputName.isEmpty() || type->getDeviceNames (false).contains (outputName));
    }
}

/** One look at a time, shared by the message thread and the thread that
    looks, so that a look held up in the device layer outlives the reopener
    without harm. */
struct DeviceReopener::Look
{
    CriticalSection lock;
    bool running = false;
    bool found = false;   // the last finished look found the device
};

DeviceReopener::DeviceReopener (AudioDeviceManager& managerToUse, int inputs, int outputs,
                                const XmlElement* savedSetup, std::function<bool()> retryAllowed)
    : manager (managerToUse),
      numInputs (inputs),
      numOutputs (outputs),
      mayRetry (std::move (retryAllowed)),
      look (std::make_shared<Look>())
{
    // Only a saved setup that names a device is worth looking for.
    if (savedSetup != nullptr && savedSetup->hasTagName ("DEVICESETUP")
        && (savedSetup->getStringAttribute ("audioOutputDeviceName").isNotEmpty()
            || savedSetup->getStringAttribute ("audioInputDeviceName").isNotEmpty()))
        setupToReopen = std::make_unique<XmlElement> (*savedSetup);

    startTimer (retryIntervalMs);
}

DeviceReopener::~DeviceReopener()
{
    stopTimer();
}

String DeviceReopener::getNotice() const
{
    return Time::getMillisecondCounter() < noticeUntil ? notice : String();
}

bool DeviceReopener::isLooking() const
{
    const ScopedLock sl (look->lock);
    return look->running;
}

void DeviceReopener::check()
{
    auto* device = manager.getCurrentAudioDevice();

    if (device != nullptr && device->isPlaying())
    {
        setupToReopen = xmlOfPlayingSetup (manager);
        const ScopedLock sl (look->lock);
        look->found = false;
        return;
    }

    // "<< none >>" chosen in the audio settings: the choice the manager keeps
    // names no device, and none is open. Nothing is reopened behind the
    // user's back.
    if (device == nullptr)
        if (const auto chosen = manager.createStateXml())
            if (chosen->getStringAttribute ("audioOutputDeviceName").isEmpty()
                && chosen->getStringAttribute ("audioInputDeviceName").isEmpty()
                && chosen->getStringAttribute ("audioDeviceName").isEmpty())
                return;

    if (setupToReopen == nullptr || (mayRetry != nullptr && ! mayRetry()))
        return;

    bool foundLastTime = false;

    {
        const ScopedLock sl (look->lock);

        if (look->running)
            return;

        foundLastTime = std::exchange (look->found, false);
        look->running = ! foundLastTime;
    }

    if (foundLastTime)
    {
        reopen();
        return;
    }

    const auto typeName = setupToReopen->getStringAttribute ("deviceType");
    const auto inputName = setupToReopen->getStringAttribute ("audioInputDeviceName");
    const auto outputName = setupToReopen->getStringAttribute ("audioOutputDeviceName");

    const auto launched = Thread::launch ([shared = look, typeName, inputName, outputName]
    {
        const auto found = deviceIsListed (typeName, inputName, outputName);
        const ScopedLock sl (shared->lock);
        shared->found = found;
        shared->running = false;
    });

    if (! launched)
    {
        const ScopedLock sl (look->lock);
        look->running = false;
    }
}

void DeviceReopener::reopen()
{
    // The lost device goes first: the manager makes a new one only when it
    // has none (a JACK device whose server went keeps a dead client).
    manager.closeAudioDevice();

    const auto typeName = setupToReopen->getStringAttribute ("deviceType");

    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == typeName)
            type->scanForDevices();

    const auto saved = std::make_unique<XmlElement> (*setupToReopen);
    const auto error = manager.initialise (numInputs, numOutputs, saved.get(), false);
    auto* device = manager.getCurrentAudioDevice();

    if (error.isEmpty() && device != nullptr && device->isPlaying())
    {
        notice = "Audio device reopened: " + device->getName();
        noticeUntil = Time::getMillisecondCounter() + (uint32) noticeMs;
        DiagnosticLog::write (DiagnosticLog::Entry() << notice << "\n");
    }
}

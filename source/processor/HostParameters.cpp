#include "processor/HostParameters.h"

#include "common/ToneControls.h"
#include "processor/PluginProcessor.h"
#include "processor/StateDocument.h"

#include <cmath>
#include <limits>

// The processor as plug-in hosts see it: each row a parameter object that
// maps the host's 0 to 1 onto the row's range, a host's writes with the
// editor's rules, and the notifier that tells the host of the values that
// changed behind its back.

using namespace ParameterTable;

namespace
{
    /** Runs makeOrFree with the message thread held still. A host may make and
        free the plug-in on a thread of its own while the framework's message
        thread runs the host notifier's timer: without the lock, the timer
        could fire inside an object being freed. On
        the message thread itself, or with no message thread, no lock is
        needed. */
    template <typename Function>
    void withMessageThreadHeld (Function&& makeOrFree)
    {
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr
            || juce::MessageManager::existsAndIsCurrentThread())
        {
            makeOrFree();
            return;
        }

        const juce::MessageManagerLock lock;
        makeOrFree();
    }}

//==============================================================================
/** One row as a plug-in host sees it: its identifier as name and ID, and a
    value from 0 to 1 that stands for the row's range. A host's write stores
    the raw value, whole numbers rounded for positions and switches, with the
    rules of a host's write (writeFromHost); reads give the stored raw value's
    place in the range, clamped to it. Any thread: the audio thread takes a
    host's automation through setValue. */
class Speaker_QuillamoreCabsAudioProcessor::HostParameter final : public juce::RangedAudioParameter
{
public:
    HostParameter (Speaker_QuillamoreCabsAudioProcessor& p, int rowIndex)
        : juce::RangedAudioParameter (juce::ParameterID (rows[(size_t) rowIndex].identifier),
                                      rows[(size_t) rowIndex].identifier),
          processor (p),
          index (rowIndex),
          range (rangeOf (rowIndex)),
          shown (ParameterKinds::shownAs (rowIndex))
    {
    }

    /** The host's own last value while it still stands for the stored raw
        value (a switch written as 0.6 reads 0.6 while it is on, as the
        framework's own parameters keep a host's value, so the host's view
        never changes behind its back); otherwise the stored value's place
        in the range. */
    float getValue() const override
    {
        const auto raw = processor.loadValue (index);
        const auto written = hostValue.load (std::memory_order_relaxed);

        if (! std::isnan (written) && convertFrom0to1 (written) == raw)
            return written;

        return toHost (raw);
    }

    void setValue (float newValue) override
    {
        // A host's value outside 0 to 1, NaN included, is read as the nearer end.
        const auto value = std::isnan (newValue) ? 0.0f : juce::jlimit (0.0f, 1.0f, newValue);
        hostValue.store (value, std::memory_order_relaxed);
        processor.writeFromHost (index, convertFrom0to1 (value));
        processor.tellHostSoon();
    }

    /** A saved state keeps what the host saw; restoring a state that holds
        the same raw value gives the host that view back (a host that saved,
        wrote 0.2 and restored reads its 0.6 again, not 1). Message thread. */
    void rememberHostView() noexcept               { savedView = getValue(); }

    void restoreHostView() noexcept
    {
        const auto raw = processor.loadValue (index);
        hostValue.store (! std::isnan (savedView) && convertFrom0to1 (savedView) == raw
                             ? savedView : std::numeric_limits<float>::quiet_NaN(),
                         std::memory_order_relaxed);
    }

    float getDefaultValue() const override        { return toHost (rows[(size_t) index].defaultValue); }
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    // Switches are toggles and positions whole-number steps (VST3: a step
    // count of 1, or one step per position). In the LV2 build they are not
    // marked discrete: there the framework's Turtle writer would give an
    // lv2:Parameter port properties and scale points, which the LV2 schema
    // allows only on ports; the bundle's Turtle says atom:Bool and atom:Int
    // instead (tools/lv2turtle).
    bool isDiscrete() const override
    {
        return range.interval > 0.0f && processor.wrapperType != juce::AudioProcessor::wrapperType_LV2;
    }

    bool isBoolean() const override
    {
        return isDiscrete() && shown != ParameterKinds::Shown::position;
    }

    // The rows the system writes itself are no controls to automate; the
    // clip flag is a meter (VST3: read-only).
    bool isAutomatable() const override
    {
        return shown != ParameterKinds::Shown::internal && shown != ParameterKinds::Shown::output;
    }

    Category getCategory() const override
    {
        return shown == ParameterKinds::Shown::output ? outputMeter : genericParameter;
    }

    /** What a host shows next to the value: the tone controls' units. */
    juce::String getLabel() const override        { return ParameterRanges::of (index).unit; }

    /** A value as a host shows it, without its unit (getLabel): "on" or
        "off" for a switch, a position's number, "balance" to two places,
        the level in tenths of a dB, the cuts in whole Hz and "off" at the
        end where a cut does nothing, the delays in hundredths of a ms. */
    juce::String getText (float value, int maximumLength) const override
    {
        const auto raw = convertFrom0to1 (value);
        juce::String text;

        if (isOffEnd (raw))
            text = ToneControls::offText;
        else if (shown == ParameterKinds::Shown::position)
            text = juce::String (juce::roundToInt (raw));
        else if (range.interval > 0.0f)
            text = raw != 0.0f ? "on" : "off";   // a switch
        else if (! isToneRow (index))
            text = juce::String (raw, 2);   // "balance"
        else if (const auto decimals = ToneControls::of (index).decimals; decimals == 0)
            text = juce::String (juce::roundToInt (raw));
        else
            text = juce::String (raw, decimals);

        return text.substring (0, maximumLength);
    }

    /** The reverse of getText: "off" and "on" as shown, any other text by
        its leading number (a unit after it is ignored). */
    float getValueForText (const juce::String& text) const override
    {
        const auto word = text.trim().toLowerCase();

        const auto isSwitch = range.interval > 0.0f && shown != ParameterKinds::Shown::position;

        if (word == "off" && (isCut() || isSwitch))
            return isCut() && ToneControls::of (index).offEnd == ToneControls::OffEnd::maximum ? 1.0f : 0.0f;

        if (word == "on" && isSwitch)
            return 1.0f;

        return toHost (StateDocument::textToValue (text));
    }

    /** A raw value's place in the range: NaN (which a state document can
        carry) reads as the range's start, everything else is clamped. */
    float toHost (float raw) const noexcept
    {
        return std::isnan (raw) ? 0.0f : range.convertTo0to1 (juce::jlimit (range.start, range.end, raw));
    }

private:
    /** A tone control that does nothing at one end of its range (the cuts). */
    bool isCut() const noexcept { return isToneRow (index) && ToneControls::hasOffEnd (index); }

    /** The end of a cut's range where it cuts nothing. */
    bool isOffEnd (float raw) const noexcept { return isCut() && ToneControls::isOffEnd (index, raw); }

    static juce::NormalisableRange<float> rangeOf (int rowIndex)
    {
        const auto r = ParameterRanges::of (rowIndex);
        return { r.minimum, r.maximum, r.wholeNumbers ? 1.0f : 0.0f };
    }

    Speaker_QuillamoreCabsAudioProcessor& processor;
    const int index;
    const juce::NormalisableRange<float> range;
    const ParameterKinds::Shown shown;
    std::atomic<float> hostValue { std::numeric_limits<float>::quiet_NaN() };
    float savedView = std::numeric_limits<float>::quiet_NaN();
};

//==============================================================================
/** On the message thread, tells the host of the values that changed without
    its knowing (flags cleared by a radio group, a restore or a fresh
    instance in an LV2 host),
    so that the audio thread never calls the host's listeners itself: every
    20 ms, and at once (a posted message) after a write from any other
    thread. */
class Speaker_QuillamoreCabsAudioProcessor::HostNotifier final : private juce::Timer,
                                                                   public juce::AsyncUpdater
{
public:
    explicit HostNotifier (Speaker_QuillamoreCabsAudioProcessor& p) : processor (p) { startTimer (intervalMs); }
    ~HostNotifier() override { stopTimer(); cancelPendingUpdate(); }

    static constexpr int intervalMs = 20;

private:
    void timerCallback() override { processor.tellHostNow(); }
    void handleAsyncUpdate() override { processor.tellHostNow(); }

    Speaker_QuillamoreCabsAudioProcessor& processor;
};

//==============================================================================
void Speaker_QuillamoreCabsAudioProcessor::addHostParameters()
{
    for (int i = 0; i < numParameters; ++i)
        addParameter (new HostParameter (*this, i));
}

void Speaker_QuillamoreCabsAudioProcessor::startHostNotifier()
{
    withMessageThreadHeld ([this] { hostNotifier = std::make_unique<HostNotifier> (*this); });
}

void Speaker_QuillamoreCabsAudioProcessor::stopHostNotifier()
{
    withMessageThreadHeld ([this] { hostNotifier.reset(); });
}

void Speaker_QuillamoreCabsAudioProcessor::rememberHostViews()
{
    for (auto* parameter : getParameters())
        static_cast<HostParameter*> (parameter)->rememberHostView();
}

void Speaker_QuillamoreCabsAudioProcessor::restoreHostViews()
{
    for (auto* parameter : getParameters())
        static_cast<HostParameter*> (parameter)->restoreHostView();
}

void Speaker_QuillamoreCabsAudioProcessor::setParameterNotifyingHost (int index, float newValue)
{
    if (index < 0 || index >= numParameters)
        return;

    writeValue (index, newValue);
    auto& parameter = static_cast<HostParameter&> (*getParameters()[index]);
    parameter.sendValueChangedMessageToListeners (parameter.toHost (newValue));
}

void Speaker_QuillamoreCabsAudioProcessor::writeFromHost (int index, float value) noexcept
{
    // Hosts send automation again and again: only a change has consequences.
    if (loadValue (index) == value)
        return;

    const auto group = ParameterKinds::groupOf (index);

    const auto anyOtherInGroupSet = [&]
    {
        for (int i = 0; i < numParameters; ++i)
            if (i != index && ParameterKinds::groupOf (i) == group && loadValue (i) != 0.0f)
                return true;
        return false;
    };

    // A radio group never ends up empty: switching its only flag off is
    // refused, as a radio button refuses it. The host is not told: a VST3
    // host plays what the plug-in tells it back into the next blocks, and a
    // 1 told now could come back after the host has chosen another flag of
    // the group, and undo that choice. (A 0 told back never selects.)
    if (group >= 0 && value == 0.0f && ! anyOtherInGroupSet())
        return;

    writeValue (index, value);

    // Switching a flag on switches the others of its group off.
    if (group >= 0 && value == 1.0f)
    {
        for (int i = 0; i < numParameters; ++i)
        {
            if (i != index && ParameterKinds::groupOf (i) == group && loadValue (i) != 0.0f)
            {
                storeValue (i, 0.0f);
                tellHostLater (i);
            }
        }
    }

    // The request the editor raises for the same change, after the values
    // it concerns (a release store).
    if (const auto mic = ParameterKinds::choiceOf (index); mic != 0)
        storeValue (mic == 1 ? mic1_load_new_IR : mic2_load_new_IR, 1.0f);
    else if (ParameterKinds::isMix (index))
        storeValue (create_new_IRsum, 1.0f);
}

void Speaker_QuillamoreCabsAudioProcessor::tellHostLater (int index) noexcept
{
    hostMustBeTold[(size_t) index].store (true, std::memory_order_release);
}

void Speaker_QuillamoreCabsAudioProcessor::tellHostSoon()
{
    // Posting a message takes a lock and allocates: never on the audio
    // thread, which the timer serves instead.
    if (hostNotifier != nullptr && juce::Thread::getCurrentThreadId() != audioThread.load (std::memory_order_relaxed))
        hostNotifier->triggerAsyncUpdate();
}

void Speaker_QuillamoreCabsAudioProcessor::tellLv2HostEverything() noexcept
{
    if (wrapperType == wrapperType_LV2)
        for (int i = 0; i < numParameters; ++i)
            tellHostLater (i);
}

void Speaker_QuillamoreCabsAudioProcessor::tellHostNow()
{
    const auto& parameters = getParameters();

    for (int i = 0; i < numParameters; ++i)
    {
        if (hostMustBeTold[(size_t) i].exchange (false, std::memory_order_acquire))
        {
            // What the host reads now, which a restore since the mark may
            // have changed.
            auto& parameter = static_cast<HostParameter&> (*parameters[i]);
            parameter.sendValueChangedMessageToListeners (parameter.getValue());
        }
    }
}

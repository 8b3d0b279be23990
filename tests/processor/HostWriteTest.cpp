// A host's writes through the parameter objects (what the plug-in wrappers
// call) do what the editor does for the same change: the radio groups, and
// the request the change needs. The index interface and restores do not.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/ParameterTable.h"
#include "processor/PluginProcessor.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    using namespace ParameterTable;

    /** A fresh processor with its three requests taken, as after a block. */
    struct Quiet
    {
        Quiet()
        {
            for (int request : { mic1_load_new_IR, mic2_load_new_IR, create_new_IRsum })
                processor.setParameter (request, 0.0f);
        }

        void hostWrites (int index, float hostValue) { processor.getParameters()[index]->setValue (hostValue); }
        float raw (int index) { return processor.getParameter (index); }

        Speaker_QuillamoreCabsAudioProcessor processor;
    };

    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { heard.push_back ({ index, value }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<std::pair<int, float>> heard;
    };
}

TEST (HostWrites, RaiseTheRequestTheEditorRaisesAndKeepEachRadioGroupToOneFlag)
{
    struct Case
    {
        const char* what;
        int index;
        float hostValue;
        std::vector<std::pair<int, float>> rawAfter;   // rows and their raw values afterwards
        bool load1, load2, rebuild;
    };

    const Case cases[] {
        { "model flag on", mic1_MD421_is_selected, 1.0f,
          { { mic1_MD421_is_selected, 1.0f }, { mic1_SM7_is_selected, 0.0f }, { mic1_SM57_is_selected, 0.0f },
            { mic2_SM57_is_selected, 1.0f } }, true, false, false },
        { "speaker flag on", spkr1_SM57_G12T75_is_selected, 1.0f,
          { { spkr1_SM57_G12T75_is_selected, 1.0f }, { spkr1_SM57_V30_is_selected, 0.0f },
            { spkr1_SM7_V30_is_selected, 1.0f } }, true, false, false },
        { "power amp of mic 2 on", poweramp2_tube_is_selected, 1.0f,
          { { poweramp2_tube_is_selected, 1.0f }, { poweramp2_transistor_is_selected, 0.0f },
            { poweramp1_tube_is_selected, 1.0f } }, false, true, false },
        { "position", spkr2_SM57_G12T75_position, 1.0f / 3.0f, { { spkr2_SM57_G12T75_position, 1.0f } }, false, true, false },
        { "balance", balance, 0.9f, { { balance, 0.8f } }, false, false, true },
        { "activation", mic2_is_activated, 0.0f, { { mic2_is_activated, 0.0f } }, false, false, true },
        { "solo", solo1_is_selected, 1.0f, { { solo1_is_selected, 1.0f } }, false, false, true },
        { "eco mode", eco_mode, 1.0f, { { eco_mode, 1.0f } }, false, false, true },
        // The only flag of a group cannot be switched off: nothing changes.
        { "only model off", mic1_SM7_is_selected, 0.0f, { { mic1_SM7_is_selected, 1.0f } }, false, false, false },
        { "SM58's only speaker off", spkr1_SM58_V30_is_selected, 0.0f, { { spkr1_SM58_V30_is_selected, 1.0f } }, false, false, false },
        // A flag that is off already, and the same value again: nothing.
        { "an off flag off", mic1_SM57_is_selected, 0.0f, { { mic1_SM57_is_selected, 0.0f } }, false, false, false },
        { "the same balance", balance, 0.25f, { { balance, -0.5f } }, false, false, false },
        { "the same model", mic1_SM7_is_selected, 1.0f, { { mic1_SM7_is_selected, 1.0f } }, false, false, false },
        // Rows that are no choice raise nothing.
        { "clip flag", has_clipped, 1.0f, { { has_clipped, 1.0f } }, false, false, false },
        { "eco-mode marker", eco_mode__was_toggled, 0.0f, { { eco_mode__was_toggled, 0.0f } }, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Quiet q;
        q.hostWrites (c.index, c.hostValue);

        for (auto [index, value] : c.rawAfter)
            EXPECT_FLOAT_EQ (q.raw (index), value) << q.processor.getParameterName (index);

        EXPECT_EQ (q.raw (mic1_load_new_IR), c.load1 ? 1.0f : 0.0f);
        EXPECT_EQ (q.raw (mic2_load_new_IR), c.load2 ? 1.0f : 0.0f);
        EXPECT_EQ (q.raw (create_new_IRsum), c.rebuild ? 1.0f : 0.0f);
    }
}

// Whatever a host writes, in any order, each group keeps exactly one flag on,
// so a microphone's choice always names a recording.
TEST (HostWrites, RandomWritesNeverLeaveAGroupEmptyOrDoubled)
{
    Quiet q;
    juce::Random random (42);
    const int groups[][7] {
        { mic1_SM57_is_selected, mic1_SM58_is_selected, mic1_SM7_is_selected, mic1_i5_is_selected,
          mic1_MD421_is_selected, mic1_MD21_is_selected, mic1_AT4050_is_selected },
        { poweramp2_tube_is_selected, poweramp2_transistor_is_selected, -1, -1, -1, -1, -1 },
        { spkr1_MD421_V30_is_selected, spkr1_MD421_G12T75_is_selected, -1, -1, -1, -1, -1 },
    };

    for (int n = 0; n < 2000; ++n)
    {
        const auto index = random.nextInt (numParameters);
        q.hostWrites (index, random.nextFloat());

        for (const auto& group : groups)
        {
            int on = 0;
            for (int flag : group)
                on += flag >= 0 && q.raw (flag) == 1.0f ? 1 : 0;
            ASSERT_EQ (on, 1) << "after writing " << q.processor.getParameterName (index);
        }
    }
}

// The index interface, the editor's writes and restores keep their rules:
// the value alone, no sibling cleared, no request.
TEST (HostWrites, TheIndexInterfaceTheEditorAndRestoresKeepTheirRules)
{
    Quiet q;
    q.processor.setParameter (mic1_MD421_is_selected, 1.0f);
    q.processor.setParameterNotifyingHost (balance, 0.3f);
    EXPECT_EQ (q.raw (mic1_SM7_is_selected), 1.0f);
    EXPECT_EQ (q.raw (create_new_IRsum), 0.0f);
    EXPECT_EQ (q.raw (mic1_load_new_IR), 0.0f);

    Speaker_QuillamoreCabsAudioProcessor other;
    other.setParameter (mic1_SM7_is_selected, 0.0f);   // no model at all
    juce::MemoryBlock state;
    other.getStateInformation (state);
    Quiet restored;
    restored.processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.raw (mic1_SM7_is_selected), 0.0f);
    EXPECT_EQ (restored.raw (mic1_load_new_IR), 0.0f);
}

// What changed without the host's knowing reaches it on the message thread:
// the flags a radio group cleared. A refused write is not told back (a VST3
// host would play a stale 1 back into the processor); a value the row holds
// rounded (a switch at 0.3) reads back as the host wrote it while it stands
// for the stored value, as the framework's own parameters keep a host's
// value, and a restore of the same raw value gives back what the host saw
// when the state was saved.
TEST (HostWrites, TheHostIsToldWhatItDidNotWriteAndKeepsItsView)
{
    Quiet q;
    Listener listener;
    q.processor.addListener (&listener);
    auto& parameters = q.processor.getParameters();

    q.hostWrites (mic1_MD421_is_selected, 1.0f);   // clears SM7
    q.hostWrites (poweramp1_tube_is_selected, 0.0f);   // refused: the only power amp on
    q.hostWrites (solo2_is_selected, 0.3f);   // stored as 0
    EXPECT_TRUE (listener.heard.empty()) << "never from the writing thread";

    q.processor.tellHostNow();
    q.processor.removeListener (&listener);

    const std::vector<std::pair<int, float>> expected { { mic1_SM7_is_selected, 0.0f } };
    EXPECT_EQ (listener.heard, expected);

    EXPECT_EQ (q.raw (solo2_is_selected), 0.0f);
    EXPECT_FLOAT_EQ (parameters[solo2_is_selected]->getValue(), 0.3f);
    EXPECT_FLOAT_EQ (parameters[poweramp1_tube_is_selected]->getValue(), 1.0f);

    // Saved; the host writes other values; restored: the host's view is back.
    juce::MemoryBlock state;
    q.processor.getStateInformation (state);
    q.hostWrites (solo2_is_selected, 0.1f);   // the same raw 0
    q.hostWrites (mic1_is_activated, 0.7f);   // the same raw 1
    q.processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FLOAT_EQ (parameters[solo2_is_selected]->getValue(), 0.3f);
    EXPECT_FLOAT_EQ (parameters[mic1_is_activated]->getValue(), 1.0f);

    // Once something else changes the row, the host reads the stored value.
    q.processor.setParameter (solo2_is_selected, 1.0f);
    EXPECT_FLOAT_EQ (parameters[solo2_is_selected]->getValue(), 1.0f);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

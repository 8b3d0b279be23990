/*
 * Checks the processor's fixed answers, its programs and its table of 81 parameters, each test on
 * processors it builds itself. Values are reached by two paths: the index calls setParameter and
 * getParameter, which carry a row's raw value unscaled, and the parameter objects a host holds,
 * which map 0 to 1 onto the row's range. Both paths end in the same raw values, so the tests write
 * by one and read by the other. The parametersChanged flag is shared state: a test lowers it just
 * before the call it examines, because nothing here relies on it falling by itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "processor/FactorySounds.h"
#include "processor/PluginProcessor.h"

// The tests call the index-based parameter functions, which JUCE marks as deprecated. This
// silences those warnings up to the matching macro at the end, so the two must stay paired.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    // Compares the bytes, not the numbers: 0.0f and -0.0f are equal under == but differ here, and
    // a value that was rounded on its way through the processor fails.
    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }
}

TEST (ProcessorFixedAnswers, MatchTheTable)
{
    Speaker_QuillamoreCabsAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Speaker_QuillamoreCabs");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    // Program 0 is "Default", so program n is factory sound n - 1 and the last valid program index
    // equals FactorySounds::count().
    EXPECT_EQ (processor.getNumPrograms(), 1 + FactorySounds::count());
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_FALSE (processor.silenceInProducesSilenceOut());

    // The framework's default buses: one stereo input, one stereo output
    // (enabled by the host or the player when it sets the layout).
    ASSERT_EQ (processor.getBusCount (true), 1);
    // A failed ASSERT leaves the test, so the bus pointers below are only dereferenced when bus 0
    // exists on both sides.
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());

    // The programs: "Default", then the factory sounds; no name beyond them.
    const auto last = FactorySounds::count();
    const std::pair<int, juce::String> programNames[] { { -1, "" }, { 0, "Default" }, { 1, FactorySounds::name (0) },
                                                        { last, FactorySounds::name (last - 1) }, { last + 1, "" }, { 1000, "" } };

    for (const auto& [index, name] : programNames)
    {
        SCOPED_TRACE (index);
        EXPECT_EQ (processor.getProgramName (index), name);
        // The stereo answers do not depend on the index: they are expected to be true even for -1
        // and 1000, where the name is empty.
        EXPECT_TRUE (processor.isInputChannelStereoPair (index));
        EXPECT_TRUE (processor.isOutputChannelStereoPair (index));
    }

    // A channel's name is its index plus one, as text. The largest int must give 2147483648, which
    // does not fit a 32-bit int, so the addition has to be done in a wider type.
    const std::pair<int, const char*> channelNames[] { { 0, "1" }, { 1, "2" }, { 7, "8" },
                                                      { std::numeric_limits<int>::max(), "2147483648" } };

    for (auto [channel, name] : channelNames)
    {
        EXPECT_EQ (processor.getInputChannelName (channel), name);
        EXPECT_EQ (processor.getOutputChannelName (channel), name);
    }

    // Out of range, or a new name: nothing changes.
    processor.parametersChanged = false;
    // The flag was lowered just above, so finding it still false at the end shows that none of the
    // three calls reported a change.
    processor.setCurrentProgram (-1);
    processor.setCurrentProgram (last + 1);
    processor.changeProgramName (1, "x");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (1), FactorySounds::name (0));
    EXPECT_FALSE (processor.parametersChanged.load());
}

// A program loads its sound as one step; the current program is the one
// whose sound plays, so that a state saved at a program brings it back (as
// a host's validator checks), and stays the last chosen once the sound is
// changed by hand.
TEST (ProcessorPrograms, AProgramLoadsItsSoundAndAStateBringsItBack)
{
    Speaker_QuillamoreCabsAudioProcessor processor;
    // Kept as the reference for program 0: the same sound must come back when that program is
    // chosen further down.
    const auto fresh = processor.captureSound();
    EXPECT_EQ (fresh, FactorySounds::make (-1)) << "Default is a fresh processor's sound";

    processor.parametersChanged = false;
    processor.setCurrentProgram (3);
    // Program 3 is compared with make (2) because factory sounds count from 0 after "Default"; by
    // the same offset, make (-1) stands for "Default" itself.
    EXPECT_EQ (processor.captureSound(), FactorySounds::make (2));
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_TRUE (processor.parametersChanged.load());

    juce::MemoryBlock atThree;
    processor.getStateInformation (atThree);

    Speaker_QuillamoreCabsAudioProcessor other;
    // Starting from program 1 makes the check meaningful: the 3 expected below can then come
    // neither from a fresh processor's 0 nor from this choice.
    other.setCurrentProgram (1);
    other.setStateInformation (atThree.getData(), (int) atThree.getSize());
    EXPECT_EQ (other.getCurrentProgram(), 3) << "brought back by the state";

    other.setParameter (ParameterTable::balance, 0.125f);
    EXPECT_EQ (other.getCurrentProgram(), 3) << "the last chosen, once the sound was changed";

    processor.setCurrentProgram (0);
    EXPECT_EQ (processor.captureSound(), fresh);
    // Choosing program 0 replaced a whole sound, yet a single undo must return all of program 3's.
    // If the load were recorded value by value, one undo would leave a mixture of the two.
    EXPECT_TRUE (processor.undoSound());
    EXPECT_EQ (processor.captureSound(), FactorySounds::make (2)) << "one step each";
}

TEST (ProcessorFixedAnswers, FactoryMakesTheProcessor)
{
    // createPluginFilter returns a raw pointer that the caller owns, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    ASSERT_NE (dynamic_cast<Speaker_QuillamoreCabsAudioProcessor*> (processor.get()), nullptr);
    EXPECT_EQ (processor->getName(), "Speaker_QuillamoreCabs");
}

TEST (ParameterTable, NamesAndDefaults)
{
    Speaker_QuillamoreCabsAudioProcessor processor;
    ASSERT_EQ (processor.getNumParameters(), 81);

    // Every non-zero default, typed from the product's parameter list; every
    // other parameter starts at 0.
    const std::map<int, float> nonZeroDefaults {
        { 0, 1.0f }, { 4, 1.0f }, { 9, 1.0f }, { 13, 1.0f }, { 14, 1.0f }, { 15, 2.0f }, { 18, 1.0f },
        { 21, 1.0f }, { 25, 1.0f }, { 28, 1.0f }, { 31, 1.0f }, { 33, 1.0f }, { 35, 1.0f }, { 44, 1.0f },
        { 45, 2.0f }, { 46, 1.0f }, { 49, 1.0f }, { 52, 1.0f }, { 56, 1.0f }, { 60, 1.0f }, { 63, 1.0f },
        { 65, 1.0f }, { 66, -0.5f }, { 67, 1.0f }, { 68, 1.0f }, { 69, 1.0f }, { 71, 1.0f },
        { 74, 20.0f }, { 75, 20000.0f },   // the low cut and high cut, both off
    };

    for (int index = 0; index < 81; ++index)
    {
        SCOPED_TRACE (index);
        // The map is const, so operator[] is not available; count comes first because at throws
        // for an index that has no entry.
        auto expected = nonZeroDefaults.count (index) != 0 ? nonZeroDefaults.at (index) : 0.0f;
        EXPECT_TRUE (sameBits (processor.getParameter (index), expected)) << processor.getParameter (index);
    }

    const std::pair<int, const char*> names[] {
        { 0, "mic1_is_activated" }, { 10, "spkr1_SM57_V30_position" }, { 13, "spkr1_SM58_V30_is_selected" },
        { 20, "spkr1_i5_G12T75_position" }, { 32, "poweramp1_transistor_is_selected" },
        { 33, "mic2_is_activated" }, { 57, "spkr2_MD421_G12T75_position" }, { 66, "balance" },
        { 67, "mic1_load_new_IR" }, { 68, "mic2_load_new_IR" }, { 69, "create_new_IRsum" },
        { 70, "eco_mode" }, { 71, "eco_mode__was_toggled" }, { 72, "has_clipped" },
        { 73, "output_level" }, { 74, "low_cut" }, { 75, "high_cut" },
        { 76, "mic2_polarity_inverted" }, { 77, "mic2_delay_ms" }, { 78, "mic1_delay_ms" },
        { 79, "mic1_uses_ir_file" }, { 80, "mic2_uses_ir_file" },
    };

    for (auto [index, name] : names)
        EXPECT_EQ (processor.getParameterName (index), name) << index;

    // Microphone 2's rows are microphone 1's plus 33, with the digit changed.
    for (int index = 0; index < 33; ++index)
    {
        auto mic1Name = processor.getParameterName (index);
        // Each replace returns a new string, so the chain applies all four renamings and leaves a
        // name untouched where the text does not occur. For index 0, "mic1_is_activated" becomes
        // "mic2_is_activated", which is row 33.
        auto expected = mic1Name.replace ("mic1", "mic2").replace ("solo1", "solo2")
                                .replace ("spkr1", "spkr2").replace ("poweramp1", "poweramp2");
        EXPECT_EQ (processor.getParameterName (index + 33), expected) << index;
    }

    juce::StringArray allNames;
    for (int index = 0; index < 81; ++index)
        allNames.addIfNotAlreadyThere (processor.getParameterName (index));

    // Repeated names were skipped while collecting, so the size reaches 81 only if all the names
    // differ.
    EXPECT_EQ (allNames.size(), 81);
}

TEST (ParameterTable, OutOfRangeIndices)
{
    Speaker_QuillamoreCabsAudioProcessor processor;
    processor.parametersChanged = false;

    // 81 is the first index past the table, and the two int limits would expose a bounds check
    // that does arithmetic on the index before comparing it.
    for (int index : { -1, 81, 82, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        SCOPED_TRACE (index);
        EXPECT_EQ (processor.getParameterName (index), "");
        EXPECT_EQ (processor.getParameter (index), 0.0f);
        EXPECT_EQ (processor.getParameterText (index), "");

        // No row has 5 as its default, so finding a 5 in the loop below would mean that a refused
        // write had landed in a real row.
        processor.setParameter (index, 5.0f);
        EXPECT_FALSE (processor.parametersChanged.load());
    }

    for (int index = 0; index < 78; ++index)
        EXPECT_NE (processor.getParameter (index), 5.0f);
}

TEST (ParameterTable, RawValuesAreStoredUnchangedAndShownAsText)
{
    struct Case { float value; const char* text; };
    const float inf = std::numeric_limits<float>::infinity();

    const Case cases[] {
        { 2.0f, "2" }, { -0.5f, "-0.5" }, { 1.0f, "1" }, { 0.0f, "0" }, { 7.9f, "7.9" },
        { 3.0f, "3" }, { 1e30f, "1e+30" }, { -0.0f, "-0" }, { inf, "inf" }, { -inf, "-inf" },
        { 0.1f, "0.1" }, { 123456789.0f, "1.23457e+08" },
    };

    // A position, the balance and has_clipped: setParameter stores what it is given in each,
    // without rounding, clamping or scaling, even 7.9 in a position or infinity in the balance.
    for (int index : { 10, 66, 72 })
    {
        for (auto c : cases)
        {
            SCOPED_TRACE (juce::String (index) + " " + c.text);
            Speaker_QuillamoreCabsAudioProcessor processor;
            processor.parametersChanged = false;

            processor.setParameter (index, c.value);

            EXPECT_TRUE (sameBits (processor.getParameter (index), c.value));
            // The text keeps six significant digits and the stored value keeps them all: 123456789
            // reads as 1.23457e+08.
            EXPECT_EQ (processor.getParameterText (index), c.text);
            // The flag rises even when the value is the one already there, as with 0 in row 72 or
            // -0.5 in row 66 of a fresh processor. A host's setValue, tested further down, raises
            // it only for a real change.
            EXPECT_TRUE (processor.parametersChanged.load());
        }
    }

    Speaker_QuillamoreCabsAudioProcessor processor;
    processor.setParameter (66, std::numeric_limits<float>::quiet_NaN());
    // NaN is unequal to itself, so an ordinary equality check would fail even for a correctly
    // stored value.
    EXPECT_TRUE (std::isnan (processor.getParameter (66)));
    EXPECT_EQ (processor.getParameterText (66), "nan");
}

TEST (ParameterTable, AWriteChangesOnlyItsOwnValue)
{
    Speaker_QuillamoreCabsAudioProcessor processor;
    // These three requests start at 1. They are lowered before the snapshot because a write that
    // wrongly raised one would otherwise leave it at 1 and go unnoticed.
    processor.setParameter (67, 0.0f);
    processor.setParameter (68, 0.0f);
    processor.setParameter (69, 0.0f);

    std::array<float, 73> before {};
    for (int i = 0; i < 73; ++i)
        before[(size_t) i] = processor.getParameter (i);

    processor.setParameter (2, 1.0f);

    for (int i = 0; i < 73; ++i)
    {
        if (i != 2)
        {
            EXPECT_TRUE (sameBits (processor.getParameter (i), before[(size_t) i])) << i;
        }
    }

    EXPECT_EQ (processor.getParameter (2), 1.0f);
}

// What a plug-in host sees: 81 parameter objects, values from 0 to 1 standing
// for each row's range (balance -1 to 1, a position 0 to its last recording,
// switches and requests 0 or 1), written through to the raw values.
TEST (ParameterTable, HostsSeeEachRowScaledToItsRange)
{
    Speaker_QuillamoreCabsAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 81);

    struct Case { int index; float hostValue, raw; };
    struct Write { int index; float hostValue, raw; bool changes; };
    // The rows run in order on one processor, so whether a write changes anything depends on those
    // before it: 2.0 on balance clamps to 1, which an earlier row already set. Scaling is start +
    // value * length, so 0.75 on row 73 gives -24 + 0.75 * 36 = 3. Positions and switches are then
    // rounded: 0.5 on row 10 gives 3.5, stored as 4.
    const Write writes[] {
        { 66, 0.0f, -1.0f, true }, { 66, 0.625f, 0.25f, true }, { 66, 1.0f, 1.0f, true },
        { 10, 1.0f, 7.0f, true },  { 10, 0.5f, 4.0f, true },  { 10, 3.0f / 7.0f, 3.0f, true },   // SM57 on V30: 8 positions
        { 12, 1.0f, 3.0f, true },  { 17, 1.0f, 1.0f, true },  { 22, 1.0f, 2.0f, true },          // 4, 2 and 3 positions
        { 2, 0.7f, 1.0f, true },   { 3, 0.2f, 0.0f, false },  { 68, 0.2f, 0.0f, true },
        // The tone controls in their units: -24 to +12 dB, 20 to 300 Hz,
        // 2 to 20 kHz, 0 or 1, 0 to 2 ms (the high cut's default is 20 kHz).
        { 73, 0.0f, -24.0f, true }, { 73, 0.75f, 3.0f, true }, { 74, 0.5f, 160.0f, true }, { 75, 1.0f, 20000.0f, false },
        { 75, 0.0f, 2000.0f, true }, { 76, 0.6f, 1.0f, true }, { 77, 0.25f, 0.5f, true },
        // Outside 0 to 1 the nearer end; NaN the start. The same value again changes nothing.
        { 66, 2.0f, 1.0f, false }, { 66, -3.0f, -1.0f, true }, { 10, std::numeric_limits<float>::quiet_NaN(), 0.0f, true },
    };

    for (auto w : writes)
    {
        SCOPED_TRACE (juce::String (w.index) + " <- " + juce::String (w.hostValue));
        auto* parameter = parameters[w.index];
        EXPECT_EQ (parameter->getName (100), processor.getParameterName (w.index));
        processor.parametersChanged = false;

        // Writes through the host's parameter object, while the result is read back by index,
        // which ties the two paths to the same stored value.
        parameter->setValue (w.hostValue);

        EXPECT_FLOAT_EQ (processor.getParameter (w.index), w.raw);
        EXPECT_EQ (processor.parametersChanged.load(), w.changes);
    }

    // Reads: the raw value's place in the range, clamped; NaN reads as 0.
    const Case reads[] {
        { 66, 0.25f, -0.5f }, { 66, 1.0f, 5.0f }, { 66, 0.0f, -std::numeric_limits<float>::infinity() },
        { 10, 2.0f / 7.0f, 2.0f }, { 15, 1.0f, 3.0f }, { 15, 1.0f, 3.5f }, { 70, 0.0f, std::numeric_limits<float>::quiet_NaN() },
    };

    for (auto r : reads)
    {
        SCOPED_TRACE (juce::String (r.index) + " = " + juce::String (r.raw));
        // setParameter does not clamp, so the out-of-range raw value really is stored and it is
        // getValue that has to bring it into 0 to 1. In range, balance -0.5 reads as (-0.5 + 1) /
        // 2 = 0.25.
        processor.setParameter (r.index, r.raw);
        EXPECT_FLOAT_EQ (parameters[r.index]->getValue(), r.hostValue);
    }

    // Defaults: balance -0.5, the positions of 2 on SM7/V30 (4 positions) and SM57/G12T75 (4).
    Speaker_QuillamoreCabsAudioProcessor fresh;
    EXPECT_FLOAT_EQ (fresh.getParameters()[66]->getDefaultValue(), 0.25f);
    EXPECT_FLOAT_EQ (fresh.getParameters()[15]->getDefaultValue(), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ (fresh.getParameters()[45]->getDefaultValue(), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ (fresh.getParameters()[0]->getDefaultValue(), 1.0f);
    EXPECT_FLOAT_EQ (fresh.getParameters()[66]->getValue(), 0.25f);
    // 0 dB lies 24 dB above the bottom of a 36 dB range, hence 24 / 36.
    EXPECT_FLOAT_EQ (fresh.getParameters()[73]->getDefaultValue(), 2.0f / 3.0f);   // 0 dB
    EXPECT_FLOAT_EQ (fresh.getParameters()[74]->getDefaultValue(), 0.0f);
    EXPECT_FLOAT_EQ (fresh.getParameters()[75]->getDefaultValue(), 1.0f);
}

// The editor's writes go through setParameterNotifyingHost with raw values:
// stored exactly, and the host is told the 0-to-1 form.
TEST (ParameterTable, NotifyingTheHostStoresTheRawValueExactly)
{
    // Keeps each notification in order of arrival, so the test can check how many came as well as
    // their index and value.
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { heard.push_back ({ index, value }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<std::pair<int, float>> heard;
    } listener;

    Speaker_QuillamoreCabsAudioProcessor processor;
    processor.addListener (&listener);

    // The host hears (-0.3 + 1) / 2 = 0.35. Scaling that back could round to a neighbouring float,
    // so the bit comparison below requires the raw value to be stored directly and not rebuilt
    // from the host's form.
    processor.setParameterNotifyingHost (66, -0.3f);
    processor.setParameterNotifyingHost (10, 5.0f);
    processor.setParameterNotifyingHost (68, 1.0f);
    processor.setParameterNotifyingHost (81, 1.0f);   // no such row: nothing happens

    EXPECT_TRUE (sameBits (processor.getParameter (66), -0.3f));
    EXPECT_TRUE (sameBits (processor.getParameter (10), 5.0f));
    // Four writes but three notifications: row 81 must stay silent. As an ASSERT it also guards
    // the element accesses that follow.
    ASSERT_EQ (listener.heard.size(), 3u);
    EXPECT_EQ (listener.heard[0].first, 66);
    EXPECT_FLOAT_EQ (listener.heard[0].second, 0.35f);
    EXPECT_EQ (listener.heard[1].first, 10);
    EXPECT_FLOAT_EQ (listener.heard[1].second, 5.0f / 7.0f);
    EXPECT_FLOAT_EQ (listener.heard[2].second, 1.0f);
    // The processor keeps only a pointer to the listener, so it is taken off the list while both
    // still exist.
    processor.removeListener (&listener);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

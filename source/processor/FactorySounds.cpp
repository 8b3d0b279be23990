/*
 * Turns a small fixed table of named presets into complete sets of parameter values. An entry
 * lists only some settings; make lays them, in their listed order, over the default values of the
 * sound rows. Callers address a preset by its position in the table, which find looks up from a
 * name and which name, fileName and make take. The table is constant, so the calls share no state
 * that changes.
 */
#include "processor/FactorySounds.h"

#include "processor/HostParameters.h"
#include "processor/ParameterRanges.h"
#include "irlibrary/ModuleLocation.h"

#include <initializer_list>

namespace
{
    using namespace ParameterTable;

    struct Setting { int parameter; float value; };

    struct Entry
    {
        const char* name;
        // The list only refers to its elements; they last as long as the table because each entry
        // is initialised in place with braces.
        std::initializer_list<Setting> settings;
    };

    // A flag of a one-of-several group set to 1 here switches its group's
    // others off (make); positions and tone values are in their own units.
    const Entry entries[] {
        { "Tight Modern Rhythm", { { mic1_SM57_is_selected, 1 }, { spkr1_SM57_V30_is_selected, 1 }, { spkr1_SM57_V30_position, 1 },
                                   { mic2_MD421_is_selected, 1 }, { spkr2_MD421_V30_is_selected, 1 }, { spkr2_MD421_V30_position, 0 },
                                   { poweramp1_tube_is_selected, 1 }, { poweramp2_tube_is_selected, 1 },
                                   { balance, -0.4f }, { low_cut, 90.0f }, { high_cut, 9000.0f } } },
        { "Warm Vintage Lead",   { { mic1_AT4050_is_selected, 1 }, { spkr1_AT4050_G12T75_is_selected, 1 },
                                   { mic2_is_activated, 0 }, { poweramp1_tube_is_selected, 1 },
                                   { balance, -1.0f }, { low_cut, 70.0f }, { high_cut, 6500.0f } } },
        { "Dark Scooped",        { { mic1_MD21_is_selected, 1 }, { spkr1_MD21_V30_is_selected, 1 }, { spkr1_MD21_V30_position, 1 },
                                   { mic2_SM7_is_selected, 1 }, { spkr2_SM7_V30_is_selected, 1 },
                                   { poweramp1_transistor_is_selected, 1 }, { poweramp2_transistor_is_selected, 1 },
                                   { balance, 0.0f }, { low_cut, 60.0f }, { high_cut, 4500.0f } } },
        { "Bright Clean",        { { mic1_i5_is_selected, 1 }, { spkr1_i5_G12T75_is_selected, 1 },
                                   { mic2_is_activated, 0 }, { poweramp1_transistor_is_selected, 1 },
                                   { balance, -1.0f }, { low_cut, 80.0f } } },
        { "Two-Mic Blend",       { { mic1_SM57_is_selected, 1 }, { spkr1_SM57_V30_is_selected, 1 },
                                   { mic2_AT4050_is_selected, 1 }, { spkr2_AT4050_V30_is_selected, 1 },
                                   { poweramp1_tube_is_selected, 1 }, { poweramp2_tube_is_selected, 1 },
                                   { balance, 0.0f }, { mic2_delay_ms, 0.05f } } },
    };

    // Taken from the array itself, so a new entry is counted without a change here; inserting one
    // before others shifts their indices.
    constexpr int numEntries = (int) (sizeof (entries) / sizeof (entries[0]));
}

namespace FactorySounds
{

int count() noexcept   { return numEntries; }

const char* name (int i) noexcept
{
    return i >= 0 && i < numEntries ? entries[i].name : "";
}

int find (const juce::String& wanted)
{
    // Outer spaces and case are ignored, so " dark scooped " gives 2; with equal names the first
    // would win.
    for (int i = 0; i < numEntries; ++i)
        if (wanted.trim().equalsIgnoreCase (entries[i].name))
            return i;

    return -1;
}

Sound make (int i)
{
    Sound sound;

    for (int index = 0; index < numParameters; ++index)
        if (isSoundRow (index))
            sound.values[(size_t) index] = rows[(size_t) index].defaultValue;

    // Checked after the defaults are filled in, so the -1 of a failed find still yields a usable
    // sound.
    if (i < 0 || i >= numEntries)
        return sound;

    for (const auto& setting : entries[i].settings)
    {
        const auto range = ParameterRanges::of (setting.parameter);
        const auto group = ParameterKinds::groupOf (setting.parameter);

        // Clears the whole group, this flag included, so it must run before the value is stored
        // below. A setting of 0, as for mic2_is_activated, leaves other flags alone.
        if (group >= 0 && setting.value != 0.0f)
            for (int other = 0; other < numParameters; ++other)
                if (ParameterKinds::groupOf (other) == group)
                    sound.values[(size_t) other] = 0.0f;

        sound.values[(size_t) setting.parameter] = juce::jlimit (range.minimum, range.maximum, setting.value);
    }

    return sound;
}

juce::String fileName (int i)
{
    // Built from the preset's name, so renaming "Dark Scooped" also changes the file expected,
    // "Dark Scooped.state".
    return juce::String (name (i)) + ".state";
}

juce::File shippedFolder()
{
    // Only builds the path; whether the folder exists is left to the caller.
    return ModuleLocation::currentModuleFile().getSiblingFile (folderName);
}

}

#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "irlibrary/OwnIRFile.h"
#include "common/ParameterTable.h"

/** The rows that make a sound: the saved ones but the rebuild request,
    which the state carries but the audio thread clears. */
constexpr bool isSoundRow (int index) noexcept
{
    return index >= 0 && index < ParameterTable::numParameters && ParameterTable::rows[(size_t) index].saved
        && index != ParameterTable::create_new_IRsum;
}

/** The whole sound as the user chose it: the value of every sound row (the
    other rows, the requests and the clip flag, stay 0) and each
    microphone's own IR file. Files are shared, not copied, so a sound is
    cheap to keep. */
struct Sound
{
    std::array<float, ParameterTable::numParameters> values {};
    std::array<OwnIRFile::SourcePtr, 2> irFiles;

    /** Same values bit for bit (so a NaN equals itself) and the same files. */
    bool operator== (const Sound& other) const noexcept;
    bool operator!= (const Sound& other) const noexcept   { return ! (*this == other); }
};

/** Undo and redo of a sound: the sound as last recorded (the baseline) and
    the steps before and after it.

    A caller records the sound whenever it may have changed; a change the
    user made becomes a step, any other change (a host's automation) only
    moves the baseline, so that an undo never takes back what the user did
    not do. Undo and redo hand back the sound to restore, which is then the
    baseline. At most maxSteps steps are kept; the oldest go first.

    Not thread-safe: its owner serialises the calls.
*/
class SoundHistory
{
public:
    static constexpr size_t maxSteps = 100;

    /** Starts afresh from `sound`: no step either way. */
    void reset (const Sound& sound);

    /** Whether reset has been called. */
    bool hasStarted() const noexcept   { return started; }

    /** The sound as it stands now. A different sound becomes the baseline; if
        `asStep`, the old baseline becomes an undo step and the redo steps
        go. Returns true when a step was added. */
    bool record (const Sound& now, bool asStep);

    bool canUndo() const noexcept   { return ! undoSteps.empty(); }
    bool canRedo() const noexcept   { return ! redoSteps.empty(); }

    /** The sound `now` with the last step taken back: the rows and files
        that the step changed go back to what they were, the others (a
        host's automation since) stay as they are now. nullptr when there is
        no step; the baseline moves to it. The pointer stays valid until the
        next call. */
    const Sound* undo (const Sound& now);
    /** The same forward: the rows the step taken back changed, again. */
    const Sound* redo (const Sound& now);

    const Sound& getBaseline() const noexcept   { return baseline; }

private:
    struct Step { Sound before, after; };

    static void push (std::vector<Step>& steps, Step step);
    /** `now` with what differs between `from` and `to` set as in `to`. */
    static Sound changed (const Sound& now, const Sound& from, const Sound& to);
    const Sound* move (std::vector<Step>& from, std::vector<Step>& to, const Sound& now, bool back);

    Sound baseline;
    std::vector<Step> undoSteps, redoSteps;
    bool started = false;
};

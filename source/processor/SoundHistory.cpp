/*
 * Keeps undo and redo as two stacks of before-and-after pairs around one baseline. Recording
 * compares the current sound with the baseline and may push a pair; undo and redo move the newest
 * pair to the other stack and apply only its differences. The result becomes the baseline, so
 * recording that restored sound next adds no step.
 */
#include "processor/SoundHistory.h"

#include <cstring>

bool Sound::operator== (const Sound& other) const noexcept
{
    return std::memcmp (values.data(), other.values.data(), sizeof (values)) == 0 && irFiles == other.irFiles;
}

void SoundHistory::reset (const Sound& sound)
{
    baseline = sound;
    undoSteps.clear();
    redoSteps.clear();
    started = true;
}

bool SoundHistory::record (const Sound& now, bool asStep)
{
    // The first sound has nothing to differ from, so it only sets the baseline.
    if (! started)
    {
        reset (now);
        return false;
    }

    if (now == baseline)
        return false;

    if (asStep)
    {
        push (undoSteps, { baseline, now });
        redoSteps.clear();
    }

    baseline = now;
    return asStep;
}

Sound SoundHistory::changed (const Sound& now, const Sound& from, const Sound& to)
{
    auto result = now;

    // On undo, a row the step took from 0.2 to 0.5 returns to 0.2, even if it now reads 0.7.
    for (size_t i = 0; i < result.values.size(); ++i)
        if (std::memcmp (&from.values[i], &to.values[i], sizeof (float)) != 0)
            result.values[i] = to.values[i];

    for (size_t i = 0; i < result.irFiles.size(); ++i)
        if (from.irFiles[i] != to.irFiles[i])
            result.irFiles[i] = to.irFiles[i];

    return result;
}

const Sound* SoundHistory::move (std::vector<Step>& from, std::vector<Step>& to, const Sound& now, bool back)
{
    if (from.empty())
        return nullptr;

    auto step = std::move (from.back());
    from.pop_back();
    baseline = back ? changed (now, step.after, step.before) : changed (now, step.before, step.after);
    push (to, std::move (step));
    return &baseline;
}

const Sound* SoundHistory::undo (const Sound& now)   { return move (undoSteps, redoSteps, now, true); }
const Sound* SoundHistory::redo (const Sound& now)   { return move (redoSteps, undoSteps, now, false); }

void SoundHistory::push (std::vector<Step>& steps, Step step)
{
    // At 100 steps the first is dropped before the new one goes in.
    if (steps.size() >= maxSteps)
        steps.erase (steps.begin());

    steps.push_back (std::move (step));
}

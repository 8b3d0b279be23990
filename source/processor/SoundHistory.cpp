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
    if (! started)
    {
        reset (now);
        return false;
    }

    if (now == baseline)
        return false;

    if (asStep)
    {
        push (undoSteps, baseline);
        redoSteps.clear();
    }

    baseline = now;
    return asStep;
}

const Sound* SoundHistory::undo()
{
    if (undoSteps.empty())
        return nullptr;

    push (redoSteps, baseline);
    baseline = std::move (undoSteps.back());
    undoSteps.pop_back();
    return &baseline;
}

const Sound* SoundHistory::redo()
{
    if (redoSteps.empty())
        return nullptr;

    push (undoSteps, baseline);
    baseline = std::move (redoSteps.back());
    redoSteps.pop_back();
    return &baseline;
}

void SoundHistory::push (std::vector<Sound>& steps, const Sound& sound)
{
    if (steps.size() >= maxSteps)
        steps.erase (steps.begin());

    steps.push_back (sound);
}

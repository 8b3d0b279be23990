/*
 * Turns linear peaks into a falling bar, a held maximum and a latched lamp, and draws them. Each
 * call of show advances that state and asks for a repaint only if something drawn has changed;
 * paint just reads it. A click resets the maximum and the lamp but leaves the bar to fall by
 * itself.
 */
#include "editor/LevelMeter.h"

#include "editor/EditorLayout.h"

#include <cmath>

namespace
{
    float toDb (float peak) noexcept
    {
        // NaN never reaches here (PeakMeter leaves it out); an infinite peak is +inf dB.
        return peak > 0.0f ? 20.0f * std::log10 (peak) : -std::numeric_limits<float>::infinity();
    }
}

LevelMeter::LevelMeter (const juce::String& labelText, float clip, bool atOrAbove)
    : label (labelText), clipLevel (clip), clipAtOrAbove (atOrAbove)
{
}

void LevelMeter::show (float peak)
{
    const auto now = juce::Time::getMillisecondCounter();
    // The first call has no earlier tick, so no time has passed. The unsigned subtraction stays
    // right when the millisecond counter wraps.
    const auto seconds = lastTickMs == 0 ? 0.0f : (float) (now - lastTickMs) / 1000.0f;
    lastTickMs = now;

    const auto before = std::make_tuple (barDb, highestDb, clipHeld);

    peakDb = toDb (peak);
    highestDb = std::max (highestDb, peakDb);
    // Compared as linear values, so rounding in the dB conversion cannot shift the threshold.
    clipHeld = clipHeld || (clipAtOrAbove ? peak >= clipLevel : peak > clipLevel);

    // Up at once, down at the fall rate: a short peak stays visible.
    const auto fallen = barDb - fallDbPerSecond * juce::jlimit (0.0f, 1.0f, seconds);
    // After 50 ms a bar at -10 dB has fallen 1.2 dB to -11.2, unless the new peak is higher.
    // Elapsed time counts for one second at most, so a long gap between ticks lowers the bar by no
    // more than 24 dB.
    barDb = juce::jlimit (bottomDb, topDb, std::max (fallen, peakDb));

    if (before != std::make_tuple (barDb, highestDb, clipHeld))
        repaint();
}

void LevelMeter::clearHold()
{
    highestDb = -std::numeric_limits<float>::infinity();
    clipHeld = false;
    repaint();
}

void LevelMeter::mouseDown (const juce::MouseEvent&)
{
    clearHold();
}

void LevelMeter::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat();
    const auto labelArea = area.removeFromLeft (26.0f);
    const auto lamp = area.removeFromRight (10.0f).reduced (1.0f);
    const auto number = area.removeFromRight (38.0f);
    const auto track = area.reduced (2.0f, 1.0f);

    g.setFont (11.0f);
    g.setColour (juce::Colour (EditorLayout::toggleTextColour));
    g.drawText (label, labelArea, juce::Justification::centredLeft, false);

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (track);

    const auto xOf = [&track] (float db)
    {
        // 0 dB lies at 60/72, five sixths of the track; -6 dB at three quarters.
        return track.getX() + track.getWidth() * (juce::jlimit (bottomDb, topDb, db) - bottomDb) / (topDb - bottomDb);
    };

    // Green up to -6 dB, amber to full scale, red beyond.
    const auto level = xOf (barDb);
    const std::pair<float, juce::uint32> bands[] { { -6.0f, 0xff4caf50 }, { 0.0f, 0xffffb040 }, { topDb, 0xffff3030 } };
    auto from = track.getX();

    // Each band starts where the last one ended. At -3 dB green fills up to -6, amber goes on to
    // -3, and red draws nothing because its start is already past the level.
    for (auto [upTo, colour] : bands)
    {
        const auto to = std::min (level, xOf (upTo));

        if (to > from)
        {
            g.setColour (juce::Colour (colour));
            g.fillRect (juce::Rectangle<float> (from, track.getY(), to - from, track.getHeight()));
        }

        from = std::max (from, xOf (upTo));
    }

    // Full scale marked across the track.
    g.setColour (juce::Colour (EditorLayout::activationOnColour));
    // Half a pixel to the left centres the one-pixel line on 0 dB.
    g.fillRect (juce::Rectangle<float> (xOf (0.0f) - 0.5f, track.getY() - 1.0f, 1.0f, track.getHeight() + 2.0f));

    g.setColour (juce::Colour (EditorLayout::toggleTextColour));
    const auto text = std::isinf (highestDb) && highestDb < 0.0f ? juce::String ("-inf")
                                                                  : (highestDb > 0.0f ? "+" : "") + juce::String (highestDb, 1);
    g.drawText (text, number, juce::Justification::centredRight, false);

    g.setColour (clipHeld ? juce::Colour (EditorLayout::clippedOnColour) : juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (lamp.withSizeKeepingCentre (std::min (lamp.getWidth(), lamp.getHeight()), std::min (lamp.getWidth(), lamp.getHeight())));
}

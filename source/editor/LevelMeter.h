#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A horizontal peak meter with a clip lamp, for the editor's session strip.

    Each tick hands it the peak of the blocks since the last one (linear,
    as PeakMeter::take gives it). The bar shows the peak, falling back at
    a steady rate between louder blocks; the number on its right is the
    highest peak since the last click, and the lamp lights, and stays lit,
    once a peak reaches the meter's clip level. A click on the meter clears
    both. Message thread only.
*/
class LevelMeter final : public juce::Component,
                         public juce::SettableTooltipClient
{
public:
    /** `clipLevel`: the linear peak at and above which the lamp lights
        (`clipAtOrAbove`) or only above which it does. */
    LevelMeter (const juce::String& label, float clipLevel, bool clipAtOrAbove);

    /** One tick's peak; repaints when what is shown changes. */
    void show (float peak);

    /** What it reads: the last tick's peak and the highest since a click, in
        dB (-infinity for silence), and whether the lamp is lit. */
    float getPeakDb() const noexcept      { return peakDb; }
    float getHighestDb() const noexcept   { return highestDb; }
    bool isClipHeld() const noexcept      { return clipHeld; }

    /** What a click does: the highest peak and the lamp cleared. */
    void clearHold();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** The bar's range in dB: from the bottom, which is silence, to the top. */
    static constexpr float bottomDb = -60.0f, topDb = 12.0f;
    /** How far the bar falls in a second when the level drops. */
    static constexpr float fallDbPerSecond = 24.0f;

private:
    const juce::String label;
    const float clipLevel;
    const bool clipAtOrAbove;

    float peakDb = -std::numeric_limits<float>::infinity();
    float highestDb = -std::numeric_limits<float>::infinity();
    float barDb = bottomDb;
    bool clipHeld = false;
    juce::uint32 lastTickMs = 0;
};

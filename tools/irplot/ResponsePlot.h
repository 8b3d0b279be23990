#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace irplot
{

/** The magnitude response of one IR at log-spaced frequencies. */
struct Response
{
    std::vector<double> hz;
    std::vector<double> db;
};

/** Evaluates the DFT of samples (at sampleRate) at numPoints log-spaced
    frequencies from 20 Hz to 20 kHz (those at or above Nyquist are left out).
    The IR is first scaled so its absolute values add up to 1, as the loader
    does, so the levels are the ones the convolver uses. */
Response magnitudeResponse (const std::vector<float>& samples, double sampleRate, int numPoints = 360);

/** One curve of a panel. */
struct Curve
{
    Response response;
    juce::Colour colour;
    bool dashed = false;
    juce::String label;
};

/** A shaded region behind the curves: loHz .. hiHz by loDb .. hiDb. */
struct Band
{
    double loHz, hiHz, loDb, hiDb;
    juce::String label;
};

/** Draws a titled panel with a log-frequency axis (20 Hz to 20 kHz) and a dB
    axis spanning topDb - rangeDb .. topDb into area, the bands behind the curves. */
void drawPanel (juce::Graphics&, juce::Rectangle<float> area, const juce::String& title,
                const std::vector<Curve>& curves, double topDb, double rangeDb,
                const std::vector<Band>& bands = {});

/** The colour of position i of n: warm at the cap centre, cool at the edge. */
juce::Colour positionColour (int position, int numPositions);

} // namespace irplot

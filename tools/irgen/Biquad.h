#pragma once

#include <vector>

namespace irgen
{

/** One second-order section in the analogue terms that the model is written in.
    The same description is turned into coefficients at every sample rate, so
    the three rate folders carry the same response, not resampled copies. */
struct Section
{
    enum class Type { highPass, lowPass, peak, lowShelf, highShelf };

    Type type;
    double hz;          // corner or centre frequency
    double q;           // quality factor (for shelves: the RBJ shelf Q)
    double gainDb = 0;  // peak and shelf gain; ignored by the pass filters
};

/** Normalised biquad coefficients (a0 = 1). */
struct Biquad
{
    double b0, b1, b2, a1, a2;

    /** Designs the section at sampleRate with the RBJ audio-EQ cookbook
        formulas (bilinear transform, centre frequency pre-warped). Every
        design is minimum phase: its zeros lie inside the unit circle, or on it
        for the pass filters. Frequencies are clamped below 0.45 x sampleRate. */
    static Biquad design (const Section&, double sampleRate);
};

/** Runs the signal through one section, in place, from rest. */
void filterInPlace (const Biquad&, std::vector<double>& signal);

/** Runs a unit impulse through the cascade (in double precision) and returns
    the first numSamples samples of its response. */
std::vector<double> impulseResponse (const std::vector<Biquad>& cascade, int numSamples);

} // namespace irgen

#pragma once

#include "Biquad.h"
#include "IrCatalogue.h"

#include <vector>

namespace irgen
{

/** The synthetic model of a closed-back 4x12 cabinet miked close: one chain
    of second-order sections per library entry (speaker, cone modes, power
    amp, position, microphone), followed by a few early reflections inside the
    box. docs/irlibrary.md describes the knobs. Everything here is
    deterministic: no random numbers. */
namespace cabinetModel
{
    /** Length of every IR, in seconds (the sample count is rounded per rate). */
    constexpr double irSeconds = 0.16;

    /** Time constant of the exponential decay window, in seconds. Multiplying
        by r^n keeps a minimum-phase response minimum phase. */
    constexpr double decaySeconds = 0.06;

    /** Peak level of the written IR (the loader normalises it anyway). */
    constexpr double peakLevel = 0.5;

    /** Where a position sits between the cap centre (0) and the cone edge,
        off axis (1): position i of n spread evenly. */
    double positionAmount (int position, int numPositions);

    /** The entry's chain in analogue terms, independent of the sample rate. */
    std::vector<Section> sections (const IrEntry&);

    /** One early reflection inside the box: the signal once more, delayed,
        scaled by gain (below 1) and band-limited by second-order high- and
        low-pass filters (Q 0.7071, so never above unity). Adding such a copy
        keeps a minimum-phase response minimum phase, since the added path
        stays below the direct one at every frequency. */
    struct Reflection
    {
        double seconds, gain, highPassHz, lowPassHz;
    };

    /** The entry's early reflections, in the order they are applied. */
    std::vector<Reflection> reflections (const IrEntry&);

    /** The entry's IR at sampleRate, in double precision: the chain's impulse
        response, the reflections, the decay window, scaled to peakLevel. The
        onset is at sample 0. The files hold these samples rounded to float. */
    std::vector<double> render (const IrEntry&, double sampleRate);

    /** Number of samples of an IR at sampleRate. */
    int irLength (double sampleRate);
}

} // namespace irgen

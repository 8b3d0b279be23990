#pragma once

#include "IrCatalogue.h"
#include "Section.h"

#include <complex>
#include <vector>

namespace irgen
{

/** The synthetic model of a closed-back 4x12 cabinet miked close, written as
    an analogue transfer function of frequency: one chain of second-order
    sections per library entry (speaker and box, cone modes, power amp,
    position, microphone), the dust cap's own path for the top octave, and the
    early reflections that the cabinet's geometry and the microphone's place
    give. docs/irlibrary.md describes the knobs. Everything here is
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

    /** One peak or dip of a fitted table: centre, gain, Q. */
    struct Feature { double hz, gainDb, q; };

    /** The tables fitted once to the band of measured cabinets (cabsim_irfit
        refits them): the closed box's shape below the upper mids (both
        cabinets), a broad shape over the upper mids and the top (both
        cabinets), and the V30's break-up modes as its cap centre hears them,
        which every other place on its cone hears by the modes' shapes. */
    struct Shape
    {
        std::vector<Feature> box, broad, breakUp;
    };

    /** The shape the library is generated with. */
    const Shape& fittedShape();

    /** The entry's chain in analogue terms, independent of the sample rate. */
    std::vector<Section> sections (const IrEntry&);

    /** One early reflection: the sound once more, delayed, scaled by gain
        (below 1) and band-limited by second-order high- and low-pass filters
        (Q 0.7071, never above unity), so the added path stays below the direct
        one at every frequency. */
    struct Reflection
    {
        double seconds, gain, highPassHz, lowPassHz;
    };

    /** The entry's early reflections: from the microphone's own body, the
        three other speakers, the inside of the box and the baffle's edges,
        with delays from the cabinet's size and the microphone's place. */
    std::vector<Reflection> reflections (const IrEntry&);

    /** The entry's whole analogue response at hz. */
    std::complex<double> response (const IrEntry&, double hz);

    /** The entry's IR at sampleRate, in double precision: the minimum-phase
        IR of the response's magnitude sampled up to Nyquist (so every rate
        carries the same response up to its own Nyquist frequency), times the
        decay window, scaled to peakLevel. The onset is at sample 0. The files
        hold these samples rounded to float. */
    std::vector<double> render (const IrEntry&, double sampleRate);

    /** The same with another shape, for fitting it. */
    std::vector<double> render (const IrEntry&, double sampleRate, const Shape&);

    /** Number of samples of an IR at sampleRate. */
    int irLength (double sampleRate);
}

} // namespace irgen

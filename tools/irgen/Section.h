#pragma once

#include <complex>

namespace irgen
{

/** One second-order section of the model, in analogue terms: the RBJ
    audio-EQ cookbook's analogue prototypes. The model is a transfer function
    of frequency, not a digital filter, so it is the same at every sample rate;
    each rate folder samples it below its own Nyquist frequency. */
struct Section
{
    enum class Type { highPass, lowPass, peak, lowShelf, highShelf };

    Type type;
    double hz;          // corner or centre frequency
    double q;           // quality factor (for shelves: the RBJ shelf Q)
    double gainDb = 0;  // peak and shelf gain; ignored by the pass filters

    /** The section's analogue response H (j 2 pi hz). Every prototype has its
        poles and zeros in the left half plane: minimum phase. */
    std::complex<double> at (double hz) const;

    /** The prototype's polynomials, (n2 s^2 + n1 s + n0) / (d2 s^2 + d1 s + d0)
        with s normalised to the section's frequency: worked out once, for
        evaluating the response at many frequencies. */
    struct Prototype
    {
        double hz, n2, n1, n0, d2, d1, d0;

        std::complex<double> at (double f) const
        {
            const std::complex<double> s (0.0, f / hz);
            return ((n2 * s + n1) * s + n0) / ((d2 * s + d1) * s + d0);
        }
    };

    Prototype prototype() const;
};

} // namespace irgen

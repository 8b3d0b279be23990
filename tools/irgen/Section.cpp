/*
 * Maps a section's type, frequency, Q and gain to polynomial coefficients, which are then
 * evaluated at a frequency.
 */
#include "Section.h"

#include <cmath>

namespace irgen
{

Section::Prototype Section::prototype() const
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double rootA = std::sqrt (A);

    switch (type)
    {
        case Type::lowPass:     return { hz, 0.0, 0.0, 1.0,          1.0, 1.0 / q, 1.0 };
        case Type::highPass:    return { hz, 1.0, 0.0, 0.0,          1.0, 1.0 / q, 1.0 };
        // At the centre s = j leaves n1 / d1 = A * A, the full gain: 6 dB gives about 2.
        case Type::peak:        return { hz, 1.0, A / q, 1.0,        1.0, 1.0 / (A * q), 1.0 };
        case Type::lowShelf:    return { hz, A, A * rootA / q, A * A, A, rootA / q, 1.0 };
        case Type::highShelf:   return { hz, A * A, A * rootA / q, A, 1.0, rootA / q, A };
    }

    return { hz, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0 };
}

std::complex<double> Section::at (double f) const
{
    return prototype().at (f);
}

} // namespace irgen

/*
 * Turns analogue section descriptions into digital filters and measures what they do. design maps
 * one section to five coefficients for a given sample rate, filterInPlace applies one such set to
 * a buffer, and impulseResponse sends a unit impulse through a cascade, each section filtering the
 * output of the one before. Filter state lives only inside a call, so nothing carries over between
 * signals.
 */
#include "Biquad.h"

#include <algorithm>
#include <cmath>

namespace irgen
{

Biquad Biquad::design (const Section& s, double sampleRate)
{
    const double pi = 3.14159265358979323846;
    // At 44100 Hz the upper limit is 19845 Hz. w0 thus stays at or below 0.9 pi, where the sine is
    // positive, so alpha is positive for any positive q.
    const double hz = std::clamp (s.hz, 1.0, 0.45 * sampleRate);
    const double w0 = 2.0 * pi * hz / sampleRate;
    const double cosW = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * s.q);
    // Divided by 40, not 20, because the gain reached is A squared: +6 dB gives A of about 1.413
    // and a peak's centre gain of about 1.995.
    const double A = std::pow (10.0, s.gainDb / 40.0);
    const double sqrtA2Alpha = 2.0 * std::sqrt (A) * alpha;

    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;

    switch (s.type)
    {
        case Section::Type::lowPass:
            b0 = (1.0 - cosW) / 2.0;  b1 = 1.0 - cosW;  b2 = b0;
            a0 = 1.0 + alpha;  a1 = -2.0 * cosW;  a2 = 1.0 - alpha;
            break;

        case Section::Type::highPass:
            b0 = (1.0 + cosW) / 2.0;  b1 = -(1.0 + cosW);  b2 = b0;
            a0 = 1.0 + alpha;  a1 = -2.0 * cosW;  a2 = 1.0 - alpha;
            break;

        case Section::Type::peak:
            b0 = 1.0 + alpha * A;  b1 = -2.0 * cosW;  b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;  a1 = -2.0 * cosW;  a2 = 1.0 - alpha / A;
            break;

        case Section::Type::lowShelf:
            b0 = A * ((A + 1.0) - (A - 1.0) * cosW + sqrtA2Alpha);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW);
            b2 = A * ((A + 1.0) - (A - 1.0) * cosW - sqrtA2Alpha);
            a0 = (A + 1.0) + (A - 1.0) * cosW + sqrtA2Alpha;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosW);
            a2 = (A + 1.0) + (A - 1.0) * cosW - sqrtA2Alpha;
            break;

        case Section::Type::highShelf:
            b0 = A * ((A + 1.0) + (A - 1.0) * cosW + sqrtA2Alpha);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW);
            b2 = A * ((A + 1.0) + (A - 1.0) * cosW - sqrtA2Alpha);
            a0 = (A + 1.0) - (A - 1.0) * cosW + sqrtA2Alpha;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosW);
            a2 = (A + 1.0) - (A - 1.0) * cosW - sqrtA2Alpha;
            break;
    }

    // filterInPlace has no a0 term, so the division has to happen here.
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

void filterInPlace (const Biquad& f, std::vector<double>& signal)
{
    // transposed direct form II
    double z1 = 0, z2 = 0;

    for (auto& x : signal)
    {
        const double y = f.b0 * x + z1;
        // Needs the old z2, so it must run before z2 is updated; x is overwritten last because
        // both states still read the input.
        z1 = f.b1 * x - f.a1 * y + z2;
        z2 = f.b2 * x - f.a2 * y;
        x = y;
    }
}

std::vector<double> impulseResponse (const std::vector<Biquad>& cascade, int numSamples)
{
    // A negative count becomes an empty signal, which must return before signal[0] is touched.
    std::vector<double> signal ((size_t) std::max (numSamples, 0), 0.0);

    if (signal.empty())
        return signal;

    signal[0] = 1.0;

    for (const auto& f : cascade)
        filterInPlace (f, signal);

    return signal;
}

} // namespace irgen

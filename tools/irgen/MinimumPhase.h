#pragma once

#include <functional>
#include <vector>

namespace irgen
{

/** The minimum-phase impulse response of a magnitude response, at sampleRate:
    the magnitude is sampled on a dense grid up to Nyquist (bins of at most
    0.75 Hz), and the real cepstrum of its logarithm is folded onto positive
    quefrencies (the homomorphic construction), in double precision. The grid
    is long against the response's own decay, so the result is the minimum-
    phase IR of that magnitude to well below float rounding; its first
    numSamples samples are returned, onset at sample 0. Magnitudes are floored
    200 dB under their largest value, so a zero (a high-pass at 0 Hz) is
    allowed. */
std::vector<double> minimumPhase (const std::function<double (double hz)>& magnitude, double sampleRate, int numSamples);

} // namespace irgen

#include "engine/IRSumTone.h"
#include "engine/WindowedSinc.h"

#include "common/ToneControls.h"

#include <cmath>
#include <vector>

namespace IRSumTone
{
namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** A tone row's raw value as the IR sum takes it: NaN as the row's
        default, anything else clamped to the control's range. */
    float orDefault (float value, int row) noexcept
    {
        const auto& control = ToneControls::of (row);
        return std::isnan (value) ? ToneControls::defaultOf (row) : juce::jlimit (control.minimum, control.maximum, value);
    }

    double rateOf (const Settings& s) noexcept
    {
        return s.sampleRate > 0.0 && std::isfinite (s.sampleRate) ? s.sampleRate : 48000.0;
    }

    float lowCutOf (const Settings& s) noexcept   { return orDefault (s.lowCutHz, ParameterTable::low_cut); }
    float highCutOf (const Settings& s) noexcept  { return orDefault (s.highCutHz, ParameterTable::high_cut); }

    /** The fractional delay's reach on either side, and its Kaiser window's
        shape: about 90 dB of stop band, flat to about 0.45 of the rate. */
    constexpr int sincReach = 32;
    constexpr double kaiserBeta = 8.6;

    struct Biquad
    {
        double b0, b1, b2, a1, a2;   // normalised by a0

        /** Samples until the ringing has decayed below a millionth. */
        int ringLength() const noexcept
        {
            const auto radius = std::sqrt (std::abs (a2));
            return radius <= 0.0 || radius >= 1.0 ? 0 : (int) std::ceil (std::log (1e-6) / std::log (radius));
        }

        void run (float* samples, int numSamples) const noexcept
        {
            double z1 = 0.0, z2 = 0.0;   // transposed direct form II, in double

            for (int n = 0; n < numSamples; ++n)
            {
                const double x = samples[n];
                const double y = b0 * x + z1;
                z1 = b1 * x - a1 * y + z2;
                z2 = b2 * x - a2 * y;
                samples[n] = (float) y;
            }
        }
    };

    /** The bilinear transform of the second-order Butterworth prototype,
        warped so that the cut frequency lands where it is asked for. */
    Biquad butterworth (double cutHz, double rate, bool highPass) noexcept
    {
        const auto w0 = 2.0 * pi * cutHz / rate;
        const auto cosW = std::cos (w0);
        const auto alpha = std::sin (w0) / (2.0 * std::sqrt (0.5));
        const auto a0 = 1.0 + alpha;

        Biquad f;

        if (highPass)
        {
            f.b0 = (1.0 + cosW) * 0.5 / a0;
            f.b1 = -(1.0 + cosW) / a0;
        }
        else
        {
            f.b0 = (1.0 - cosW) * 0.5 / a0;
            f.b1 = (1.0 - cosW) / a0;
        }

        f.b2 = f.b0;
        f.a1 = -2.0 * cosW / a0;
        f.a2 = (1.0 - alpha) / a0;
        return f;
    }
}

double levelToGain (float outputLevelDb) noexcept
{
    return std::pow (10.0, (double) orDefault (outputLevelDb, ParameterTable::output_level) / 20.0);
}

double mic2DelaySamples (const Settings& s) noexcept
{
    return (double) orDefault (s.mic2DelayMs, ParameterTable::mic2_delay_ms) * rateOf (s) / 1000.0;
}

double mic1DelaySamples (const Settings& s) noexcept
{
    return (double) orDefault (s.mic1DelayMs, ParameterTable::mic1_delay_ms) * rateOf (s) / 1000.0;
}

bool mic2Inverted (const Settings& s) noexcept  { return s.mic2Inverted == 1.0f; }
bool lowCutActive (const Settings& s) noexcept  { return lowCutOf (s) > lowCutOff; }

bool highCutActive (const Settings& s) noexcept
{
    // A cut at or above the rate's Nyquist frequency would not be a filter.
    return highCutOf (s) < highCutOff && (double) highCutOf (s) < 0.5 * rateOf (s);
}

bool isNeutral (const Settings& s) noexcept
{
    return levelToGain (s.outputLevelDb) == 1.0 && ! lowCutActive (s) && ! highCutActive (s)
        && ! mic2Inverted (s) && mic2DelaySamples (s) == 0.0 && mic1DelaySamples (s) == 0.0;
}

void delay (juce::AudioBuffer<float>& ir, double delaySamples)
{
    if (! (delaySamples > 0.0) || ir.getNumChannels() == 0)
        return;

    const auto length = ir.getNumSamples();
    const auto whole = std::floor (delaySamples);
    const auto fraction = delaySamples - whole;
    const auto shift = (int) whole;

    // Within a millionth of a sample it is a whole-sample delay: an exact shift.
    if (fraction < 1e-6 || fraction > 1.0 - 1e-6)
    {
        const auto exactShift = shift + (fraction > 0.5 ? 1 : 0);
        ir.setSize (ir.getNumChannels(), length + exactShift, true, true, true);
        auto* samples = ir.getWritePointer (0);

        for (int n = length - 1; n >= 0; --n)
            samples[n + exactShift] = samples[n];

        std::fill (samples, samples + exactShift, 0.0f);
        return;
    }

    // y[n] = sum over i of h(reach - i - fraction) x[n - shift - reach + i],
    // h the windowed sinc: one vector multiply-add over the whole IR per tap,
    // from a copy of the source padded with zeros on both sides.
    constexpr int numTaps = 2 * sincReach;
    const auto front = shift + numTaps;
    const auto newLength = length + shift + sincReach + 1;

    std::vector<float> padded ((size_t) (front + length + numTaps), 0.0f);
    std::copy (ir.getReadPointer (0), ir.getReadPointer (0) + length, padded.begin() + front);

    ir.setSize (ir.getNumChannels(), newLength, true, true, true);
    auto* out = ir.getWritePointer (0);
    std::fill (out, out + newLength, 0.0f);

    for (int i = 0; i < numTaps; ++i)
    {
        const auto tap = (float) WindowedSinc::at ((double) (sincReach - i) - fraction, sincReach, kaiserBeta);
        juce::FloatVectorOperations::addWithMultiply (out, padded.data() + front - shift - sincReach + i, tap, newLength);
    }
}

void applyCuts (juce::AudioBuffer<float>& ir, const Settings& s)
{
    if (ir.getNumChannels() == 0 || ir.getNumSamples() == 0)
        return;

    const auto rate = rateOf (s);
    std::vector<Biquad> filters;

    if (lowCutActive (s))
        filters.push_back (butterworth (lowCutOf (s), rate, true));

    if (highCutActive (s))
        filters.push_back (butterworth (highCutOf (s), rate, false));

    if (filters.empty())
        return;

    auto ring = 0;

    for (const auto& f : filters)
        ring += f.ringLength();

    ir.setSize (ir.getNumChannels(), ir.getNumSamples() + ring, true, true, true);

    for (const auto& f : filters)
        f.run (ir.getWritePointer (0), ir.getNumSamples());
}
}

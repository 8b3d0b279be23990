#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/RealFft.h"

/** The crossfade of a change of IR sum: its curve and where a fade stands.

    The curve is a raised cosine over L samples, gain (k) = 0.5 - 0.5 cos
    (pi (k + 1) / L) at the fade's sample k, and the fade is equal gain: the
    new output weighs gain (k), the old one 1 - gain (k). The two outputs come
    from the same input through similar IRs, so they add up as correlated
    signals do; a raised cosine has no corner at either end, where a linear
    ramp's corners would be heard as clicks above 3 kHz.

    A fade may start with a priming of P samples, during which only the old
    output is heard while the new convolver is given the live input (see
    FadingConvolver); the position then runs from -P up to L.

    Only Curve::make and useCurveOfLength allocate.
*/
class Crossfade
{
public:
    /** A fade's length in samples at a sample rate: 20 ms, the rate held
        to 1 kHz .. 1 MHz. */
    static int lengthFor (double sampleRate) noexcept
    {
        return juce::roundToInt (0.02 * juce::jlimit (1000.0, 1.0e6, sampleRate));
    }

    /** The gain with which a new convolver is given its first input, at
        sample `done` of a rise of `rise` samples (below `rise` only):
        0.5 - 0.5 cos (pi done / rise), in single precision, so that the new
        IR sum starts from no abrupt edge. */
    static float riseGain (int done, int rise) noexcept
    {
        return 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) done / (float) rise);
    }

    /** A curve and its length; gains is null when it could not be made. */
    struct Curve
    {
        RealFft::AlignedArray gains;
        int length = 0;

        /** The curve of a fade of `length` samples. Allocates. */
        static Curve make (int numSamples)
        {
            Curve made;
            made.length = numSamples;
            made.gains.reset (RealFft::allocateAligned ((size_t) numSamples));

            for (int k = 0; made.gains != nullptr && k < numSamples; ++k)
                made.gains[(size_t) k] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (k + 1) / numSamples));

            return made;
        }
    };

    //==============================================================================
    // The curve in use

    /** Makes the curve for fades of `length` samples, unless the one in use
        is that one. Allocates. */
    void useCurveOfLength (int numSamples)
    {
        if (numSamples != curve.length || curve.gains == nullptr)
            curve = Curve::make (numSamples);
    }

    /** Takes a curve made elsewhere (when it was made), leaving the old one
        in `other` for its owner to free. Never allocates or frees. */
    void swapCurve (Curve& other) noexcept
    {
        if (other.gains != nullptr)
            std::swap (curve, other);
    }

    /** The length of the curve in use; 0 when none was made. */
    int getCurveLength() const noexcept     { return curve.gains != nullptr ? curve.length : 0; }

    bool hasCurve() const noexcept          { return curve.gains != nullptr; }

    //==============================================================================
    // Where the fade stands

    /** Starts a fade of the curve's length, after primeSamples of priming. */
    void start (int primeSamples) noexcept
    {
        length = juce::jmax (1, curve.length);
        primeLength = primeSamples;
        position = -primeSamples;
    }

    void stop() noexcept                    { position = length = 0; }

    bool isRunning() const noexcept         { return length > 0; }

    /** True while the new convolver is still primed (before the fade's first sample). */
    bool isPriming() const noexcept         { return length > 0 && position < 0; }

    /** The samples of priming before the fade, and how many of them are done. */
    int getPrimeLength() const noexcept     { return primeLength; }
    int getPrimedSoFar() const noexcept     { return primeLength + position; }

    /** Mixes one channel of the next numSamples: out holds the new output
        and receives the mix, old holds the old output. Before the fade's
        first sample the old output is heard exactly as it comes, after the
        fade's last the new one. */
    void mix (float* out, const float* old, int numSamples) const noexcept
    {
        const auto primed = juce::jlimit (0, numSamples, -position);
        const auto faded = juce::jmin (numSamples, length - position);

        if (primed > 0)
            std::memcpy (out, old, sizeof (float) * (size_t) primed);

        if (faded <= primed)
            return;

        const auto* gain = curve.gains.get() + (position + primed);
        out += primed;
        old += primed;

        for (int n = 0; n < faded - primed; ++n)
            out[n] = old[n] + gain[n] * (out[n] - old[n]);
    }

    /** Moves on by numSamples; returns true when that ends the fade (it is
        then stopped). */
    bool advance (int numSamples) noexcept
    {
        position += numSamples;

        if (position < length)
            return false;

        stop();
        return true;
    }

private:
    Curve curve;
    int position = 0, length = 0, primeLength = 0;   // length 0: no fade runs
};

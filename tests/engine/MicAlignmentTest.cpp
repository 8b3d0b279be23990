#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/IRSumTone.h"
#include "engine/MicAlignment.h"
#include "support/Signals.h"

using namespace TestSupport;

// The alignment against IRs written in closed form: band-limited pulses and
// tone bursts evaluated at any time, so that "the same IR d samples later"
// is exact at any fraction, whatever the product's own interpolator does.
namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** A broadband arrival: a sinc low-passed at 0.4 of the rate under a
        128-sample Blackman-Harris window (its leakage ends near 0.43 of the
        rate, 92 dB down). */
    struct Pulse { double atMs, amplitude; };

    /** A tone under a Gaussian envelope of the given width (its standard
        deviation), cut off where the envelope is below 1e-10. */
    struct Burst { double atMs, amplitude, hz, widthMs, phase; };

    struct Shape
    {
        std::vector<Pulse> pulses;
        std::vector<Burst> bursts;

        double at (double t, double rate) const
        {
            double sum = 0.0;

            for (const auto& p : pulses)
            {
                const auto u = t - p.atMs * rate / 1000.0;

                if (std::abs (u) < 64.0)
                {
                    const auto x = 2.0 * pi * (u + 64.0) / 128.0;
                    const auto window = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x) - 0.01168 * std::cos (3.0 * x);
                    const auto sinc = u == 0.0 ? 1.0 : std::sin (pi * 0.8 * u) / (pi * 0.8 * u);
                    sum += p.amplitude * 0.8 * sinc * window;
                }
            }

            for (const auto& b : bursts)
            {
                const auto u = t - b.atMs * rate / 1000.0;
                const auto width = b.widthMs * rate / 1000.0;

                if (std::abs (u) < 7.0 * width)
                    sum += b.amplitude * std::exp (-0.5 * (u / width) * (u / width)) * std::cos (2.0 * pi * b.hz * u / rate + b.phase);
            }

            return sum;
        }

        /** Sampled, `shift` samples later (earlier when negative), times gain. */
        std::vector<float> sampled (double rate, int length, double shift = 0.0, double gain = 1.0) const
        {
            std::vector<float> v ((size_t) length);

            for (int n = 0; n < length; ++n)
                v[(size_t) n] = (float) (gain * at ((double) n - shift, rate));

            return v;
        }
    };

    // A cabinet-like IR: the direct arrival and two reflections, a body of
    // bursts from 200 Hz to 8 kHz. Nothing starts before 4 ms or lasts past
    // 18 ms, so a shift of up to 3 ms either way stays within 30 ms.
    const Shape cabinet {
        { { 6.0, 1.0 }, { 6.3, -0.5 }, { 7.7, 0.3 } },
        { { 7.0, 0.6, 200.0, 0.4, 0.3 }, { 7.2, 0.5, 1500.0, 0.3, 1.0 }, { 7.5, 0.4, 4000.0, 0.15, -0.7 },
          { 8.0, 0.2, 8000.0, 0.1, 2.0 }, { 12.0, 0.3, 400.0, 0.8, 0.5 } }
    };

    // Another microphone on the same cabinet: the same arrivals in other
    // proportions, a different body and a reflection of its own.
    const Shape otherMic {
        { { 6.0, 0.7 }, { 6.3, -0.2 }, { 6.9, 0.35 } },
        { { 7.0, 0.9, 200.0, 0.4, 0.3 }, { 7.3, 0.3, 2500.0, 0.25, 0.0 }, { 7.5, 0.5, 4000.0, 0.15, 2.0 },
          { 11.0, 0.4, 300.0, 1.0, -1.0 } }
    };

    int samplesIn (double ms, double rate) { return (int) std::ceil (ms * rate / 1000.0); }

    /** Microphone 2's lag behind microphone 1 that a result says, in samples. */
    double lagOf (const MicAlignment::Result& r, double rate)
    {
        return (r.mic1DelayMs - r.mic2DelayMs) * rate / 1000.0;
    }

    void expectNeutral (const MicAlignment::Result& r)
    {
        EXPECT_EQ (r.mic1DelayMs, 0.0);
        EXPECT_EQ (r.mic2DelayMs, 0.0);
        EXPECT_FALSE (r.mic2Inverted);
        EXPECT_EQ (r.correlation, 0.0);
    }

    void expectWellFormed (const MicAlignment::Result& r, double maxDelayMs)
    {
        EXPECT_TRUE (r.mic1DelayMs == 0.0 || r.mic2DelayMs == 0.0) << r.mic1DelayMs << " and " << r.mic2DelayMs;
        EXPECT_GE (r.mic1DelayMs, 0.0);
        EXPECT_GE (r.mic2DelayMs, 0.0);
        EXPECT_LE (r.mic1DelayMs, maxDelayMs);
        EXPECT_LE (r.mic2DelayMs, maxDelayMs);
        EXPECT_GE (r.correlation, 0.0);
        EXPECT_LE (r.correlation, 1.0);
    }

    /** The sum of squares of a minus b over the longer of the two, each
        taken as zero past its end. */
    double residualEnergy (const std::vector<float>& a, const std::vector<float>& b, double gainB)
    {
        double sum = 0.0;

        for (size_t n = 0; n < std::max (a.size(), b.size()); ++n)
        {
            const auto d = (n < a.size() ? (double) a[n] : 0.0) - gainB * (n < b.size() ? (double) b[n] : 0.0);
            sum += d * d;
        }

        return sum;
    }
}

TEST (MicAlignment, FindsWholeAndFractionalOffsetsEitherWayAndThePolarity)
{
    // shift: microphone 2's IR that many samples after microphone 1's (negative: before it).
    struct Case { double rate, shift; bool inverted; double gain; int extraLength; };
    const Case cases[] {
        { 48000.0,    0.0,  false, 1.0,   0 },
        { 48000.0,    0.0,  true,  1.0,   0 },
        { 48000.0,   17.0,  false, 1.0,   0 },
        { 48000.0,  -17.0,  false, 0.3, 100 },
        { 48000.0,    5.25, false, 2.0,   0 },
        { 48000.0,  -33.7,  true,  1.0,   0 },
        { 48000.0,   95.5,  true,  1.0,  40 },   // 1.99 ms
        { 44100.0,    0.5,  true,  0.5,   0 },
        { 44100.0,   -0.37, true,  1.0,   0 },
        { 44100.0,   88.0,  false, 1.0,   0 },   // 1.995 ms
        { 44100.0,  -61.93, false, 1.0,   0 },
        { 96000.0,  191.4,  false, 1.0,   0 },   // 1.994 ms
        { 96000.0,   -0.013, false, 1.0,  0 },
        { 96000.0,   63.5,  true,  0.8,   0 },
        { 96000.0, -150.81, true,  1.0, 500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.shift) + " samples at " + juce::String (c.rate) + (c.inverted ? ", inverted" : ""));
        const auto length = samplesIn (30.0, c.rate);
        const auto ir1 = cabinet.sampled (c.rate, length);
        const auto ir2 = cabinet.sampled (c.rate, length + c.extraLength, c.shift, c.inverted ? -c.gain : c.gain);

        const auto r = MicAlignment::find (toBuffer (ir1), toBuffer (ir2), c.rate);
        expectWellFormed (r, 2.0);
        EXPECT_NEAR (lagOf (r, c.rate), c.shift, 1e-4);
        EXPECT_EQ (r.mic2Inverted, c.inverted);
        EXPECT_GT (r.correlation, 0.99999);
        EXPECT_TRUE (c.shift > 0.0 ? r.mic2DelayMs == 0.0 : r.mic1DelayMs == 0.0);

        if (c.shift == std::round (c.shift))
        {
            EXPECT_NEAR (lagOf (r, c.rate), c.shift, 1e-9) << "a whole offset reads as whole";
        }
    }
}

TEST (MicAlignment, SubSampleAccuracyOverEveryFraction)
{
    // Offsets of 10 and -40 samples plus each twentieth of a sample, at every rate.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto length = samplesIn (30.0, rate);
        const auto ir1 = cabinet.sampled (rate, length);
        double worst = 0.0;

        for (double whole : { 10.0, -40.0 })
            for (int twentieths = 0; twentieths < 20; ++twentieths)
            {
                const auto shift = whole + twentieths / 20.0;
                const auto r = MicAlignment::find (toBuffer (ir1), toBuffer (cabinet.sampled (rate, length, shift)), rate);
                worst = std::max (worst, std::abs (lagOf (r, rate) - shift));
            }

        EXPECT_LT (worst, 1e-4) << rate << " Hz: largest error " << worst << " samples";
    }
}

TEST (MicAlignment, TwoDifferentMicrophonesMeetWhereTheirCorrelationPeaks)
{
    // The reference: the correlation of microphone 1's samples with microphone
    // 2's closed form at any lag, sum over n of ir1[n] mic2 (n + lag) (exact,
    // as mic2 is band-limited), largest in magnitude on the whole lags, then a
    // grid of sixteenths around the best of them and a golden-section search.
    for (double rate : { 44100.0, 96000.0 })
    {
        const double shift = -0.61 * rate / 1000.0;   // microphone 2 0.61 ms early
        const auto length = samplesIn (30.0, rate);
        const auto ir1 = cabinet.sampled (rate, length);
        const auto ir2 = otherMic.sampled (rate, length, shift, -1.0);

        auto correlationAt = [&] (double lag)
        {
            double sum = 0.0;

            for (int n = 0; n < length; ++n)
                sum += (double) ir1[(size_t) n] * -otherMic.at ((double) n + lag - shift, rate);

            return sum;
        };

        const auto range = 2.0 * rate / 1000.0;
        auto best = 0.0;

        for (int k = (int) -range; k <= (int) range; ++k)
            if (std::abs (correlationAt (k)) > std::abs (correlationAt (best)))
                best = k;

        auto centre = best;

        for (int s = -16; s <= 16; ++s)
            if (std::abs (correlationAt (best + s / 16.0)) > std::abs (correlationAt (centre)))
                centre = best + s / 16.0;

        auto low = centre - 1.0 / 16.0, high = centre + 1.0 / 16.0;

        while (high - low > 1e-6)
        {
            const auto a = high - 0.618 * (high - low), b = low + 0.618 * (high - low);

            if (std::abs (correlationAt (a)) < std::abs (correlationAt (b)))
                low = a;
            else
                high = b;
        }

        const auto referenceLag = 0.5 * (low + high);
        double energy1 = 0.0, energy2 = 0.0;

        for (int n = 0; n < length; ++n)
        {
            energy1 += (double) ir1[(size_t) n] * ir1[(size_t) n];
            energy2 += (double) ir2[(size_t) n] * ir2[(size_t) n];
        }

        const auto referenceCorrelation = correlationAt (referenceLag) / std::sqrt (energy1 * energy2);

        SCOPED_TRACE (juce::String (rate) + " Hz, reference lag " + juce::String (referenceLag, 4));
        const auto r = MicAlignment::find (toBuffer (ir1), toBuffer (ir2), rate);
        expectWellFormed (r, 2.0);
        EXPECT_NEAR (lagOf (r, rate), referenceLag, 1e-4);
        EXPECT_EQ (r.mic2Inverted, referenceCorrelation < 0.0);
        EXPECT_NEAR (r.correlation, std::abs (referenceCorrelation), 1e-5);
        EXPECT_LT (r.correlation, 0.99) << "the two microphones differ";
    }
}

TEST (MicAlignment, TheFoundDelaysLineTheIRsUpThroughTheIRSumsDelay)
{
    // Each result fed to IRSumTone::delay as the parameters would carry it
    // (a float of ms), with the sign: what is left of the difference of the
    // two IRs, at equal energy, is far below either.
    struct Case { double rate, shift; bool inverted; };

    for (auto c : { Case { 44100.0, 12.3, false }, Case { 48000.0, -57.61, true }, Case { 96000.0, 0.5, true },
                    Case { 96000.0, -177.25, false } })
    {
        SCOPED_TRACE (juce::String (c.shift) + " samples at " + juce::String (c.rate));
        const auto length = samplesIn (30.0, c.rate);
        const auto ir1 = cabinet.sampled (c.rate, length);
        const auto ir2 = cabinet.sampled (c.rate, length, c.shift, c.inverted ? -0.5 : 0.5);
        const auto r = MicAlignment::find (toBuffer (ir1), toBuffer (ir2), c.rate);

        auto delayed1 = toBuffer (ir1), delayed2 = toBuffer (ir2);
        IRSumTone::Settings mic2;
        mic2.mic2DelayMs = (float) r.mic2DelayMs;
        mic2.sampleRate = c.rate;
        IRSumTone::delay (delayed2, IRSumTone::mic2DelaySamples (mic2));
        IRSumTone::delay (delayed1, (double) (float) r.mic1DelayMs * c.rate / 1000.0);

        const auto a = std::vector<float> (delayed1.getReadPointer (0), delayed1.getReadPointer (0) + delayed1.getNumSamples());
        const auto b = std::vector<float> (delayed2.getReadPointer (0), delayed2.getReadPointer (0) + delayed2.getNumSamples());
        const auto energy = residualEnergy (a, {}, 0.0);
        const auto residual = residualEnergy (a, b, (r.mic2Inverted ? -1.0 : 1.0) * std::sqrt (energy / residualEnergy (b, {}, 0.0)));

        EXPECT_LT (residual / energy, 1e-8) << "residual " << 10.0 * std::log10 (residual / energy) << " dB";

        // Without the alignment the two are far apart: the check can fail.
        EXPECT_GT (residualEnergy (ir1, ir2, 2.0) / energy, 0.1);
    }
}

TEST (MicAlignment, StaysWithinItsBound)
{
    const double rate = 48000.0;
    const auto length = samplesIn (30.0, rate);
    const auto ir1 = cabinet.sampled (rate, length);

    // 3 ms apart, either way: the result stays within 2 ms.
    for (double ms : { 3.0, -3.0 })
    {
        SCOPED_TRACE (ms);
        const auto r = MicAlignment::find (toBuffer (ir1), toBuffer (cabinet.sampled (rate, length, ms * rate / 1000.0)), rate);
        expectWellFormed (r, 2.0);
        EXPECT_LT (r.correlation, 0.9);
    }

    // An unbounded search finds 3 ms; a bound of 0 (or below) finds the polarity alone.
    const auto later = cabinet.sampled (rate, length, 144.0, -1.0);
    EXPECT_NEAR (MicAlignment::find (toBuffer (ir1), toBuffer (later), rate, std::numeric_limits<double>::infinity()).mic1DelayMs, 3.0, 1e-9);

    for (double bound : { 0.0, -1.0 })
    {
        const auto inverted = MicAlignment::find (toBuffer (ir1), toBuffer (cabinet.sampled (rate, length, 0.0, -1.0)), rate, bound);
        EXPECT_EQ (inverted.mic1DelayMs, 0.0);
        EXPECT_EQ (inverted.mic2DelayMs, 0.0);
        EXPECT_TRUE (inverted.mic2Inverted);
        EXPECT_GT (inverted.correlation, 0.99999);
    }
}

TEST (MicAlignment, UnusableInputGivesTheNeutralResult)
{
    const double rate = 48000.0;
    const auto ir = cabinet.sampled (rate, 1440);
    const auto good = toBuffer (ir);
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    auto with = [&] (int index, float value)
    {
        auto b = toBuffer (ir);
        b.setSample (0, index, value);
        return b;
    };

    juce::AudioBuffer<float> noChannels, noSamples (1, 0), silent (1, 1440);
    silent.clear();

    struct Case { const char* what; juce::AudioBuffer<float> ir1, ir2; double rate, bound; };
    const Case cases[] {
        { "a NaN in microphone 2", good, with (300, nan), rate, 2.0 },
        { "a NaN at microphone 1's end", with (1439, nan), good, rate, 2.0 },
        { "an infinity", with (0, -inf), good, rate, 2.0 },
        { "a sample beyond 1e30", good, with (500, 1e31f), rate, 2.0 },
        { "no channels", noChannels, good, rate, 2.0 },
        { "no samples", good, noSamples, rate, 2.0 },
        { "silent microphone 1", silent, good, rate, 2.0 },
        { "silent microphone 2", good, silent, rate, 2.0 },
        { "rate 0", good, good, 0.0, 2.0 },
        { "negative rate", good, good, -48000.0, 2.0 },
        { "NaN rate", good, good, std::numeric_limits<double>::quiet_NaN(), 2.0 },
        { "infinite rate", good, good, std::numeric_limits<double>::infinity(), 2.0 },
        { "NaN bound", good, good, rate, std::numeric_limits<double>::quiet_NaN() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectNeutral (MicAlignment::find (c.ir1, c.ir2, c.rate, c.bound));
    }

    // Only channel 0 counts: a NaN in channel 1 changes nothing, and a tiny
    // but not silent IR aligns like a loud one.
    auto stereo = toBuffer (cabinet.sampled (rate, 1440, 20.5), 2);
    stereo.setSample (1, 10, nan);
    EXPECT_NEAR (lagOf (MicAlignment::find (good, stereo, rate), rate), 20.5, 2e-3);
    EXPECT_NEAR (lagOf (MicAlignment::find (toBuffer (scaled (ir, 1e-30f)), stereo, rate), rate), 20.5, 2e-3);
}

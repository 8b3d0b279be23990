#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/ConvolutionEngine.h"
#include "support/Signals.h"
#include "support/StdoutCapture.h"

using namespace TestSupport;

// The tone controls built into the IR sum, each against a reference of its
// own: the gain in dB, the analogue Butterworth response (bilinear-warped),
// an exact shift, an analytic band-limited signal, a sign.
namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr float makeUpGain = 6.0f;

    /** The engine's IR sum for microphone IRs a and b (either may be empty:
        that microphone is off) at the balance given and blocks of 64. */
    std::vector<float> irSumOf (const std::vector<float>& a, const std::vector<float>& b, float balance,
                                const IRSumTone::Settings& tone)
    {
        ConvolutionEngine engine;
        engine.setMicIRForTesting (0, toBuffer (a.empty() ? std::vector<float> (2, 0.0f) : a));
        engine.setMicIRForTesting (1, toBuffer (b.empty() ? std::vector<float> (2, 0.0f) : b));

        StdoutCapture quiet;
        engine.createIRSum (a.empty() ? 0.0f : 1.0f, b.empty() ? 0.0f : 1.0f, 0.0f, 0.0f, balance, 64, 0.0f, tone);

        const auto& sum = engine.getIRSum();
        return { sum.getReadPointer (0), sum.getReadPointer (0) + sum.getNumSamples() };
    }

    std::vector<float> impulse (int length)
    {
        std::vector<float> v ((size_t) length, 0.0f);
        v[0] = 1.0f;
        return v;
    }

    /** |X(f)| of a sequence, summed directly in double. */
    double magnitudeAt (const std::vector<float>& x, double frequency, double rate)
    {
        double re = 0.0, im = 0.0;

        for (size_t n = 0; n < x.size(); ++n)
        {
            const auto phase = 2.0 * pi * frequency / rate * (double) n;
            re += x[n] * std::cos (phase);
            im -= x[n] * std::sin (phase);
        }

        return std::hypot (re, im);
    }

    /** The second-order Butterworth low-pass and high-pass magnitude, with
        the analogue frequency warped as the bilinear transform warps it. */
    double butterworthMagnitude (double f, double cut, double rate, bool highPass)
    {
        const auto ratio = std::tan (pi * f / rate) / std::tan (pi * cut / rate);
        return highPass ? 1.0 / std::sqrt (1.0 + std::pow (ratio, -4.0)) : 1.0 / std::sqrt (1.0 + std::pow (ratio, 4.0));
    }
}

TEST (IRSumTone, OutputLevelIsAnExactGainOnTheIRSum)
{
    std::mt19937 rng (5);
    const auto ir1 = randomIR (rng, 3000), ir2 = randomIR (rng, 2000);
    const auto plain = irSumOf (ir1, ir2, -0.5f, {});

    for (float db : { -24.0f, -6.0f, 0.0f, 3.5f, 12.0f })
    {
        SCOPED_TRACE (db);
        IRSumTone::Settings tone;
        tone.outputLevelDb = db;
        const auto levelled = irSumOf (ir1, ir2, -0.5f, tone);
        ASSERT_EQ (levelled.size(), plain.size());

        // Each sample within two float roundings of gain times the plain one.
        const auto gain = std::pow (10.0, db / 20.0);
        double worst = 0.0;

        for (size_t n = 0; n < plain.size(); ++n)
            if (plain[n] != 0.0f)
                worst = std::max (worst, std::abs ((double) levelled[n] / (gain * (double) plain[n]) - 1.0));

        EXPECT_LT (worst, 2.5e-7) << "largest relative difference " << worst;
    }

    // Out of range: clamped to -24 and +12 dB; NaN is 0 dB.
    IRSumTone::Settings tooLoud;
    tooLoud.outputLevelDb = 40.0f;
    EXPECT_FLOAT_EQ (irSumOf (ir1, ir2, -0.5f, tooLoud)[10], (float) (std::pow (10.0, 0.6) * plain[10]));
    tooLoud.outputLevelDb = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (irSumOf (ir1, ir2, -0.5f, tooLoud), plain);
}

TEST (IRSumTone, CutsFollowTheButterworthResponse)
{
    struct Case { double rate; float lowCut, highCut; std::vector<double> frequencies; };
    const Case cases[] {
        { 48000.0, 100.0f, 20000.0f, { 25.0, 50.0, 100.0, 200.0, 1000.0, 10000.0 } },
        { 48000.0, 300.0f, 20000.0f, { 100.0, 300.0, 3000.0 } },
        { 48000.0, 20.0f, 5000.0f,   { 100.0, 2500.0, 5000.0, 10000.0, 20000.0 } },
        { 96000.0, 20.0f, 2000.0f,   { 500.0, 2000.0, 8000.0, 40000.0 } },
        { 44100.0, 80.0f, 12000.0f,  { 40.0, 80.0, 1000.0, 12000.0, 18000.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, cuts " + juce::String (c.lowCut) + " and " + juce::String (c.highCut));
        IRSumTone::Settings tone;
        tone.lowCutHz = c.lowCut;
        tone.highCutHz = c.highCut;
        tone.sampleRate = c.rate;

        // Microphone 1 alone at balance -1: the IR sum is 6 times the filters' impulse response.
        const auto sum = irSumOf (impulse (64), {}, -1.0f, tone);

        for (auto f : c.frequencies)
        {
            auto expected = 1.0;
            if (c.lowCut > 20.0f)     expected *= butterworthMagnitude (f, c.lowCut, c.rate, true);
            if (c.highCut < 20000.0f) expected *= butterworthMagnitude (f, c.highCut, c.rate, false);

            const auto measured = magnitudeAt (sum, f, c.rate) / makeUpGain;
            EXPECT_NEAR (measured, expected, 1e-4 + 1e-3 * expected) << f << " Hz";
        }
    }

    // Off at 20 Hz and 20 kHz (and out of range towards off): bit for bit the plain sum.
    std::mt19937 rng (9);
    const auto ir = randomIR (rng, 1500);
    IRSumTone::Settings off;
    off.lowCutHz = 10.0f;
    off.highCutHz = 30000.0f;
    EXPECT_EQ (irSumOf (ir, {}, -1.0f, off), irSumOf (ir, {}, -1.0f, {}));
}

TEST (IRSumTone, Mic2DelayAndPolarity)
{
    std::mt19937 rng (11);
    const auto ir1 = randomIR (rng, 1000), ir2 = randomIR (rng, 1200);

    // Whole samples: an exact shift of microphone 2 alone (1 ms at 48 kHz is 48
    // samples, 2 ms at 96 kHz 192); polarity flips its sign exactly.
    struct Whole { double rate; float ms; int shift; bool inverted; };
    for (auto w : { Whole { 48000.0, 1.0f, 48, false }, Whole { 96000.0, 2.0f, 192, true }, Whole { 48000.0, 0.0f, 0, true } })
    {
        SCOPED_TRACE (juce::String (w.ms) + " ms at " + juce::String (w.rate));
        IRSumTone::Settings tone;
        tone.mic2DelayMs = w.ms;
        tone.mic2Inverted = w.inverted ? 1.0f : 0.0f;
        tone.sampleRate = w.rate;

        const auto sum = irSumOf (ir1, ir2, 0.0f, tone);
        const auto sign = w.inverted ? -1.0f : 1.0f;

        for (size_t n = 0; n < sum.size(); ++n)
        {
            const auto a = n < ir1.size() ? 0.5f * ir1[n] : 0.0f;
            const auto k = (long) n - w.shift;
            const auto b = k >= 0 && k < (long) ir2.size() ? sign * 0.5f * ir2[(size_t) k] : 0.0f;
            ASSERT_FLOAT_EQ (sum[n], (a + b) * makeUpGain) << n;
        }
    }

    // A polarity value that is not exactly 1 leaves the sign alone.
    IRSumTone::Settings half;
    half.mic2Inverted = 0.5f;
    EXPECT_EQ (irSumOf (ir1, ir2, 0.0f, half), irSumOf (ir1, ir2, 0.0f, {}));
}

TEST (IRSumTone, FractionalDelayMatchesABandLimitedReference)
{
    // Microphone 2's IR: tones up to 0.45 of the rate (20 kHz at 44.1 kHz) under a wide Gaussian
    // envelope, whose delayed form is known in closed form at any time.
    const double rate = 48000.0;
    auto signal = [] (double t)
    {
        const double envelope = std::exp (-0.5 * std::pow ((t - 300.0) / 40.0, 2.0));
        return envelope * (0.5 * std::sin (2.0 * pi * 0.05 * t) + 0.3 * std::sin (2.0 * pi * 0.21 * t + 1.0)
                            + 0.2 * std::sin (2.0 * pi * 0.45 * t + 2.0));
    };

    std::vector<float> ir2 (600);
    for (size_t n = 0; n < ir2.size(); ++n)
        ir2[n] = (float) signal ((double) n);

    for (float ms : { 0.21875f, 0.01f, 1.999f })
    {
        SCOPED_TRACE (ms);
        IRSumTone::Settings tone;
        tone.mic2DelayMs = ms;
        tone.sampleRate = rate;
        const auto delaySamples = (double) ms * rate / 1000.0;
        ASSERT_NE (delaySamples, std::floor (delaySamples));

        // Microphone 2 alone at balance +1: the IR sum is 6 times its delayed IR.
        const auto sum = irSumOf ({}, ir2, 1.0f, tone);
        ASSERT_GE ((double) sum.size(), 600.0 + delaySamples);

        double worst = 0.0;
        for (size_t n = 0; n < sum.size(); ++n)
            worst = std::max (worst, std::abs (sum[n] / makeUpGain - signal ((double) n - delaySamples)));

        EXPECT_LT (worst, 1e-3) << "largest difference " << worst;   // the peak is about 1
    }
}

// Calibrates the trait measurement that the library is judged by: synthetic
// IRs whose magnitude is drawn by hand (a known corner, slope, level steps,
// notches and peaks, ripple) or whose decay is known in closed form, measured
// by irtraits and compared with what they were built to have. A measure that
// returns a constant, reads the wrong band or forgets the reference fails here.

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include "IrTraits.h"

#include <cmath>
#include <complex>
#include <functional>

namespace
{
    using Db = std::function<double (double hz)>;

    /** A zero-phase FIR whose magnitude is db (hz), sampled on a grid fine
        enough for 1/24-octave features from 200 Hz up (about 1.5 Hz), turned
        into a causal IR by a half-length shift and a Hann window. The traits
        other than the decay read only the magnitude, so the phase is free. */
    std::vector<float> irWithMagnitude (const Db& db, double rate)
    {
        const int order = rate > 50000 ? 16 : 15;
        const int n = 1 << order;
        std::vector<std::complex<float>> spectrum ((size_t) n), out ((size_t) n);

        for (int k = 0; k <= n / 2; ++k)
        {
            const double hz = std::max (1.0, k * rate / n);
            // the half-length shift, as a linear phase
            const double phase = -juce::MathConstants<double>::pi * k;
            spectrum[(size_t) k] = std::polar ((float) std::pow (10.0, db (hz) / 20.0), (float) phase);

            if (k > 0 && k < n / 2)
                spectrum[(size_t) (n - k)] = std::conj (spectrum[(size_t) k]);
        }

        juce::dsp::FFT (order).perform (spectrum.data(), out.data(), true);
        std::vector<float> ir ((size_t) n);

        for (int i = 0; i < n; ++i)
            ir[(size_t) i] = out[(size_t) i].real() * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / n));

        return ir;
    }

    double highPassDb (double hz, double cornerHz)      // 2nd-order Butterworth: -3 dB at the corner
    {
        return -10.0 * std::log10 (1.0 + std::pow (cornerHz / hz, 4.0));
    }

    double bumpDb (double hz, double centreHz, double gainDb, double octaves)   // Gaussian over log frequency
    {
        const double x = std::log2 (hz / centreHz) / octaves;
        return gainDb * std::exp (-0.5 * x * x);
    }

    const double rates[] { 44100.0, 48000.0, 96000.0 };
}

TEST (IrTraitsCalibration, LowCornerAndResonanceWhereTheyWereBuilt)
{
    for (double rate : rates)
    {
        for (double corner : { 70.0, 90.0, 130.0 })
        {
            const auto t = irtraits::measure (irWithMagnitude ([&] (double f) { return highPassDb (f, corner); }, rate), rate);
            EXPECT_NEAR (t.lowCornerHz / corner, 1.0, 0.04) << rate << " Hz, corner " << corner;
        }

        for (double resonance : { 100.0, 140.0, 200.0 })
        {
            const auto db = [&] (double f) { return highPassDb (f, 55.0) + bumpDb (f, resonance, 6.0, 0.2); };
            const auto t = irtraits::measure (irWithMagnitude (db, rate), rate);
            EXPECT_NEAR (t.lowResonanceHz / resonance, 1.0, 0.03) << rate << " Hz, resonance " << resonance;
        }
    }
}

TEST (IrTraitsCalibration, SlopeAndRollOffPointsOfAKnownTop)
{
    // flat to 4 kHz, then a straight fall of s dB an octave: the -10 and
    // -20 dB points lie at 4 kHz x 2^(10/s) and 2^(20/s)
    for (double rate : rates)
        for (double s : { 15.0, 24.0, 40.0 })
        {
            const auto db = [&] (double f) { return f <= 4000.0 ? 0.0 : -s * std::log2 (f / 4000.0); };
            const auto t = irtraits::measure (irWithMagnitude (db, rate), rate);
            SCOPED_TRACE (juce::String (rate) + " Hz, slope " + juce::String (s));
            EXPECT_NEAR (t.slopeDbPerOctave, -s, 0.05 * s);
            EXPECT_NEAR (t.minus10Hz / (4000.0 * std::pow (2.0, 10.0 / s)), 1.0, 0.04);
            EXPECT_NEAR (t.minus20Hz / (4000.0 * std::pow (2.0, 20.0 / s)), 1.0, 0.04);
        }
}

TEST (IrTraitsCalibration, PresenceAndAirAreTheLevelsOfTheirBands)
{
    struct Case { double presenceDb, airDb; };

    for (double rate : rates)
        for (const auto c : { Case { 6.0, -2.0 }, Case { -4.0, -12.0 }, Case { 0.0, 3.0 } })
        {
            // each level held beyond its band, so only the step at 5 kHz is smoothed over
            const auto db = [&] (double f) { return f < 1500.0 ? 0.0 : f < 5000.0 ? c.presenceDb : c.airDb; };
            const auto t = irtraits::measure (irWithMagnitude (db, rate), rate);
            SCOPED_TRACE (juce::String (rate) + " Hz");
            EXPECT_NEAR (t.presenceDb, c.presenceDb, 1.0);
            EXPECT_NEAR (t.airDb, c.airDb, 1.0);
        }
}

TEST (IrTraitsCalibration, FineStructureCountsTheNotchesAndPeaksThatAreThere)
{
    // six notches and three peaks a half octave or more apart, between 1 and 8 kHz
    const double notchHz[] { 1150, 1650, 2400, 3400, 4800, 6800 };
    const double peakHz[] { 1400, 2900, 5700 };
    const auto db = [&] (double f)
    {
        double sum = 0;

        for (double n : notchHz)
            sum += bumpDb (f, n, -12.0, 1.0 / 60.0);

        for (double p : peakHz)
            sum += bumpDb (f, p, 3.0, 1.0 / 60.0);

        return sum;
    };

    for (double rate : rates)
    {
        SCOPED_TRACE (rate);
        const auto flat = irtraits::measure (irWithMagnitude ([] (double) { return 0.0; }, rate), rate);
        EXPECT_LT (flat.fineStructureDb, 0.05);
        EXPECT_EQ (flat.notches, 0);
        EXPECT_EQ (flat.peaks, 0);

        const auto t = irtraits::measure (irWithMagnitude (db, rate), rate);
        EXPECT_EQ (t.notches, 6);
        EXPECT_EQ (t.peaks, 3);

        // a ripple of +-3 dB, 8 periods an octave: the 1/24-octave bands keep
        // most of it (a third of a period wide), the 1/3-octave bands nearly none
        const auto ripple = irtraits::measure (irWithMagnitude ([] (double f)
            { return 3.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 8.0 * std::log2 (f)); }, rate), rate);
        EXPECT_GT (ripple.fineStructureDb, 1.4);
        EXPECT_LT (ripple.fineStructureDb, 2.2);
        EXPECT_NEAR (ripple.notches, 24, 1);
        EXPECT_NEAR (ripple.peaks, 24, 1);
    }
}

TEST (IrTraitsCalibration, EarlyDecayOfAKnownExponential)
{
    // a^n after a silent lead-in: the backward-integrated energy t after the
    // peak is a^(2 t rate) of its value at the peak, whatever the lead-in
    for (double rate : rates)
        for (double at5ms : { -6.0, -12.0, -18.0 })
        {
            const double a = std::pow (10.0, at5ms / (10.0 * 2.0 * 0.005 * rate));
            std::vector<float> ir ((size_t) (0.3 * rate), 0.0f);
            const size_t lead = (size_t) (0.002 * rate);
            double v = 1.0;

            for (size_t i = lead; i < ir.size(); ++i, v *= a)
                ir[i] = (float) ((i % 2 == 0 ? 1.0 : -1.0) * v);

            ir[lead / 2] = 0.3f;   // something before the peak, which does not count
            const auto t = irtraits::measure (ir, rate);
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (at5ms) + " dB");
            EXPECT_NEAR (t.decay5msDb, at5ms, 0.1);
            EXPECT_NEAR (t.decay10msDb, 2.0 * at5ms, 0.15);
        }
}

TEST (IrTraitsCalibration, BandLevelsFollowTheResponseAgainstItsOwnReference)
{
    // a tilt of -3 dB an octave through 1 kHz: the reference (the mean 1/6-
    // octave level over 300 Hz - 3 kHz on the grid of 48 points an octave from
    // 20 Hz, i.e. 20 x 2^(188/48) .. 20 x 2^(346/48)) is the tilt's value at the
    // middle point 20 x 2^(267/48) = 945 Hz, so a band at f sits at -3 log2 (f / 945)
    const auto tilt = [] (double f) { return -3.0 * std::log2 (f / 1000.0); };
    const double centre = 20.0 * std::pow (2.0, 267.0 / 48.0);
    const std::vector<double> centres { 50, 100, 400, 2000, 8000, 14000, 18000 };

    for (double rate : rates)
    {
        const auto ir = irWithMagnitude (tilt, rate);
        const auto at = irtraits::bandLevels (ir, rate, centres, 1.0 / 6.0);
        ASSERT_EQ (at.size(), centres.size());

        for (size_t i = 0; i < centres.size(); ++i)
            EXPECT_NEAR (at[i], -3.0 * std::log2 (centres[i] / centre), 0.15) << rate << " Hz at " << centres[i];

        // the same levels on the grid that the traits read
        const auto l = irtraits::levels (ir, rate);

        for (size_t i = 0; i < l.hz.size(); i += 24)
        {
            if (l.hz[i] >= 40.0)
            {
                EXPECT_NEAR (l.sixth[i], -3.0 * std::log2 (l.hz[i] / centre), 0.15) << rate << " Hz at " << l.hz[i];
            }
        }
    }

    // the fine-structure pattern of one response correlates with itself, not with another
    const auto a = irWithMagnitude ([] (double f) { return 2.0 * std::sin (37.0 * std::log2 (f)); }, 48000);
    const auto b = irWithMagnitude ([] (double f) { return 2.0 * std::sin (53.0 * std::log2 (f) + 1.0); }, 48000);
    const auto fa = irtraits::fineStructure (a, 48000), fb = irtraits::fineStructure (b, 48000);
    EXPECT_GT (irtraits::correlation (fa, fa), 0.999);
    EXPECT_LT (std::abs (irtraits::correlation (fa, fb)), 0.2);
    EXPECT_EQ (irtraits::correlation (fa, std::vector<double> (fa.size(), 1.0)), 0.0);

    // the spread of curves: per band the largest minus the smallest, averaged
    EXPECT_DOUBLE_EQ (irtraits::spreadDb ({ { 0.0, 1.0, 5.0 }, { 2.0, -1.0, 5.0 }, { 1.0, 0.0, 5.0 } }), 4.0 / 3.0);
}

/*
 * Turns the samples of an impulse response into fractional-octave levels and reads single-number
 * traits from them. For the levels, spectrumOf zero-pads and transforms the samples, running sums
 * over the bins give cheap band means, and the results on the log grid are shifted by the 300 Hz
 * to 3 kHz mean so that gain drops out. The decay figures take another path and integrate energy
 * backward in time. Curves are plain vectors that share an index with their frequency vector, so
 * the two must be built and cut together.
 */
#include "IrTraits.h"

#include <complex>
#include <fftw3.h>

#include <algorithm>
#include <sstream>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace irtraits
{
namespace
{
    constexpr double gridLowHz = 20.0, gridHighHz = 20000.0;
    constexpr int pointsPerOctave = 48;
    constexpr int minFftSize = 65536;
    constexpr double minFftSeconds = 65536.0 / 48000.0;  // the same bin width at every rate

    /** Power spectrum |X[k]|^2 of the zero-padded samples, k = 0 .. n/2. */
    std::vector<double> powerSpectrum (const std::vector<float>& samples, int n)
    {
        // n must be at least the number of samples. The buffer can be filled before planning
        // because FFTW_ESTIMATE leaves the arrays alone; a measuring plan would overwrite them.
        std::vector<float> in ((size_t) n, 0.0f);
        std::copy (samples.begin(), samples.end(), in.begin());
        std::vector<std::complex<float>> out ((size_t) (n / 2 + 1));   // laid out as fftwf_complex

        // planning and execution stay in this function, one thread at a time
        const auto plan = fftwf_plan_dft_r2c_1d (n, in.data(), reinterpret_cast<fftwf_complex*> (out.data()), FFTW_ESTIMATE);
        fftwf_execute (plan);
        fftwf_destroy_plan (plan);

        std::vector<double> power (out.size());

        for (size_t k = 0; k < out.size(); ++k)
            power[k] = std::norm (std::complex<double> (out[k]));

        return power;
    }

    struct Spectrum
    {
        std::vector<double> power;      // per bin
        std::vector<double> prefix;     // running sum of power, prefix[k] = sum of bins < k
        double binHz;

        /** Mean power over the bins from lo to hi in dB; the nearest bin when
            the band is narrower than one bin. */
        double bandDb (double lo, double hi) const
        {
            const auto last = (long) power.size() - 1;
            auto k0 = std::clamp ((long) std::ceil (lo / binHz), 0L, last);
            auto k1 = std::clamp ((long) std::floor (hi / binHz), 0L, last);

            // With bins of 0.7324 Hz, 20.0 to 20.4 Hz is bin 27.3 to 27.9: k0 becomes 28 and k1
            // 27, so the middle, 27.6, picks bin 28.
            if (k1 < k0)
                k0 = k1 = std::clamp ((long) std::lround (0.5 * (lo + hi) / binHz), 0L, last);

            const double mean = (prefix[(size_t) k1 + 1] - prefix[(size_t) k0]) / (double) (k1 - k0 + 1);
            // The tiny offset turns silence into -3000 dB instead of minus infinity, which would
            // spoil later sums and differences.
            return 10.0 * std::log10 (mean + 1.0e-300);
        }
    };

    Spectrum spectrumOf (const std::vector<float>& samples, double sampleRate)
    {
        int n = minFftSize;

        // Doubling keeps a power of two that holds all the samples and gives fine enough bins. For
        // a short IR 65536 points do at 44.1 and 48 kHz; at 96 kHz the second condition asks for
        // 131072, which restores the 0.73 Hz bins of 48 kHz.
        while (n < (int) samples.size() || n < minFftSeconds * sampleRate)
            n *= 2;

        Spectrum s { powerSpectrum (samples, n), {}, sampleRate / n };
        s.prefix.resize (s.power.size() + 1, 0.0);

        for (size_t k = 0; k < s.power.size(); ++k)
            s.prefix[k + 1] = s.prefix[k] + s.power[k];

        return s;
    }

    std::vector<double> grid (double sampleRate)
    {
        std::vector<double> hz;

        for (int i = 0;; ++i)
        {
            const double f = gridLowHz * std::pow (2.0, (double) i / pointsPerOctave);

            if (f > gridHighHz * 1.0001 || f >= 0.5 * sampleRate)
                break;

            hz.push_back (f);
        }

        return hz;
    }

    /** Levels in bands of the given fraction of an octave, centred on the grid. */
    std::vector<double> smoothed (const Spectrum& s, const std::vector<double>& hz, double fraction)
    {
        // The edges lie half the width either side in log frequency: for 1/3 octave half is 1.122,
        // so the band at 1000 Hz runs from 891 to 1122 Hz.
        const double half = std::pow (2.0, 0.5 * fraction);
        std::vector<double> db;

        for (double f : hz)
            db.push_back (s.bandDb (f / half, f * half));

        return db;
    }

    /** Mean of the levels at grid points from lo to hi (inclusive). */
    double meanDb (const std::vector<double>& hz, const std::vector<double>& db, double lo, double hi)
    {
        double sum = 0;
        int count = 0;

        for (size_t i = 0; i < hz.size(); ++i)
            if (hz[i] >= lo && hz[i] <= hi)
            {
                sum += db[i];
                ++count;
            }

        // NaN marks a range without a grid point, as when Nyquist lies below lo. It spreads
        // through the arithmetic and fails later range comparisons instead of passing for a level.
        return count > 0 ? sum / count : std::nan ("");
    }

    /** Local maxima at least `height` high, counted as scipy.signal.find_peaks
        counts them: a flat top counts once, the ends of the signal never. */
    int countPeaks (const std::vector<double>& x, double height)
    {
        int count = 0;

        for (size_t i = 1; i + 1 < x.size(); ++i)
        {
            if (! (x[i - 1] < x[i]))
                continue;

            size_t j = i + 1;

            // j walks to the first value that differs from the top, or to the last element. In 0,
            // 2, 2, 1 the rise at index 1 takes j to 3, where 1 is less than 2, so the top counts
            // once. A top still flat at the end fails the comparison below.
            while (j + 1 < x.size() && x[j] == x[i])
                ++j;

            if (x[j] < x[i] && x[i] >= height)
                ++count;

            // The loop's increment resumes at j, so a higher value there can still start a peak of
            // its own.
            i = j - 1;
        }

        return count;
    }

    // Finds the first sample of largest magnitude, sums squares from the end back to the start,
    // and compares the sum left afterPeakSeconds later with the sum at the peak. As a ratio it
    // does not depend on the gain of x.
    double schroederDb (const std::vector<float>& x, double sampleRate, double afterPeakSeconds)
    {
        size_t peak = 0;

        for (size_t i = 0; i < x.size(); ++i)
            if (std::abs (x[i]) > std::abs (x[peak]))
                peak = i;

        std::vector<double> tail (x.size() + 1, 0.0);   // tail[i] = energy from sample i on

        for (size_t i = x.size(); i-- > 0;)
            tail[i] = tail[i + 1] + (double) x[i] * x[i];

        // 5 ms at 48 kHz is 240 samples. A point past the end is held at x.size(), where tail is
        // zero, which gives a very low level.
        const size_t at = std::min (x.size(), peak + (size_t) std::lround (afterPeakSeconds * sampleRate));
        return 10.0 * std::log10 ((tail[at] + 1.0e-300) / (tail[peak] + 1.0e-300));
    }

    double firstBelow (const std::vector<double>& hz, const std::vector<double>& db, double aboveHz, double levelDb)
    {
        for (size_t i = 0; i < hz.size(); ++i)
            if (hz[i] > aboveHz && db[i] < levelDb)
                return hz[i];

        // A curve that never falls so low reports the top of the grid, about 19.9 kHz at 48 kHz.
        // That is above the table's maximum for both roll-off traits, so it counts as outside.
        return hz.empty() ? 0.0 : hz.back();
    }

    struct Smoothed
    {
        std::vector<double> hz, third, sixth, twelfth, twentyFourth;
        double referenceDb;
    };

    Smoothed smoothedLevels (const std::vector<float>& samples, double sampleRate)
    {
        const auto s = spectrumOf (samples, sampleRate);
        Smoothed l;
        l.hz = grid (sampleRate);
        l.third = smoothed (s, l.hz, 1.0 / 3.0);
        l.sixth = smoothed (s, l.hz, 1.0 / 6.0);
        l.twelfth = smoothed (s, l.hz, 1.0 / 12.0);
        l.twentyFourth = smoothed (s, l.hz, 1.0 / 24.0);
        // The reference has to be taken before the loop below shifts the curve it is read from.
        // The same amount comes off all four curves, so differences between them are unaffected.
        l.referenceDb = meanDb (l.hz, l.sixth, 300.0, 3000.0);

        for (auto* curve : { &l.third, &l.sixth, &l.twelfth, &l.twentyFourth })
            for (auto& v : *curve)
                v -= l.referenceDb;

        return l;
    }

    std::vector<double> finePattern (const Smoothed& l)
    {
        std::vector<double> fine;

        for (size_t i = 0; i < l.hz.size(); ++i)
            if (l.hz[i] >= 1000.0 && l.hz[i] <= 8000.0)
                fine.push_back (l.twentyFourth[i] - l.third[i]);

        return fine;
    }

    double meanOf (const std::vector<double>& v)
    {
        return std::accumulate (v.begin(), v.end(), 0.0) / (double) std::max<size_t> (v.size(), 1);
    }
}

std::vector<double> bandLevels (const std::vector<float>& samples, double sampleRate,
                                const std::vector<double>& centresHz, double fraction)
{
    const auto s = spectrumOf (samples, sampleRate);
    const auto hz = grid (sampleRate);
    const double referenceDb = meanDb (hz, smoothed (s, hz, 1.0 / 6.0), 300.0, 3000.0);
    std::vector<double> centres;

    // Dropped centres leave no gap, so the result can be shorter than centresHz. A caller that
    // pairs the two by index must keep its centres below Nyquist.
    for (double f : centresHz)
        if (f < 0.5 * sampleRate)
            centres.push_back (f);

    auto db = smoothed (s, centres, fraction);

    for (auto& v : db)
        v -= referenceDb;

    return db;
}

double bandDecayDb (const std::vector<float>& samples, double sampleRate, double loHz, double hiHz, double afterSeconds)
{
    int n = minFftSize;

    // Zeroing bins filters circularly and rings both ways in time. Padding to at least twice the
    // length leaves room between the end of the IR and the ringing that wraps round.
    while (n < 2 * (int) samples.size())
        n *= 2;

    std::vector<float> x ((size_t) n, 0.0f);
    std::copy (samples.begin(), samples.end(), x.begin());
    std::vector<std::complex<float>> spectrum ((size_t) (n / 2 + 1));
    const auto forward = fftwf_plan_dft_r2c_1d (n, x.data(), reinterpret_cast<fftwf_complex*> (spectrum.data()), FFTW_ESTIMATE);
    fftwf_execute (forward);
    fftwf_destroy_plan (forward);

    for (size_t k = 0; k < spectrum.size(); ++k)
    {
        const double hz = sampleRate * (double) k / n;

        if (hz < loHz || hz > hiHz)
            spectrum[k] = 0.0f;
    }

    // FFTW leaves the round trip scaled by n; no division is needed because schroederDb returns a
    // ratio. This transform also overwrites its input, so spectrum is spent afterwards.
    const auto inverse = fftwf_plan_dft_c2r_1d (n, reinterpret_cast<fftwf_complex*> (spectrum.data()), x.data(), FFTW_ESTIMATE);
    fftwf_execute (inverse);
    fftwf_destroy_plan (inverse);

    // the band's energy wraps around to the end of the buffer before the
    // onset; it counts from the start here, as the band's own peak comes later
    x.resize (samples.size() + (size_t) (0.01 * sampleRate));
    return schroederDb (x, sampleRate, afterSeconds);
}

std::vector<double> fineStructure (const std::vector<float>& samples, double sampleRate)
{
    return finePattern (smoothedLevels (samples, sampleRate));
}

double spreadDb (const std::vector<std::vector<double>>& curves)
{
    if (curves.empty() || curves.front().empty())
        return 0.0;

    double sum = 0;

    for (size_t i = 0; i < curves.front().size(); ++i)
    {
        // Curves {0, 2} and {3, 1} lie 3 and 1 apart, so the spread is 2. A single curve gives 0.
        // Indexing follows the first curve, so the others must be no shorter.
        double lo = curves.front()[i], hi = lo;

        for (const auto& c : curves)
        {
            lo = std::min (lo, c[i]);
            hi = std::max (hi, c[i]);
        }

        sum += hi - lo;
    }

    return sum / (double) curves.front().size();
}

double correlation (const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t n = std::min (a.size(), b.size());
    const double ma = meanOf (a), mb = meanOf (b);
    double ab = 0, aa = 0, bb = 0;

    for (size_t i = 0; i < n; ++i)
    {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }

    // A constant or empty pattern would divide 0 by 0. A NaN in either sum also fails the test and
    // yields 0.
    return aa > 0 && bb > 0 ? ab / std::sqrt (aa * bb) : 0.0;
}

Levels levels (const std::vector<float>& samples, double sampleRate)
{
    auto l = smoothedLevels (samples, sampleRate);
    return { std::move (l.hz), std::move (l.sixth) };
}

Traits measure (const std::vector<float>& samples, double sampleRate)
{
    const auto l = smoothedLevels (samples, sampleRate);
    const auto& hz = l.hz;
    Traits t {};

    // fine structure: what the 1/24-octave level adds to the 1/3-octave one
    const auto fine = finePattern (l);
    std::vector<double> inverted;

    for (double v : fine)
        inverted.push_back (-v);

    const double mean = meanOf (fine);
    double var = 0;

    for (double v : fine)
        var += (v - mean) * (v - mean);

    t.fineStructureDb = std::sqrt (var / (double) std::max<size_t> (fine.size(), 1));
    t.peaks = countPeaks (fine, 1.0);
    t.notches = countPeaks (inverted, 1.0);

    // slope: least squares of the 1/6-octave level against log2 (f)
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;

    for (size_t i = 0; i < hz.size(); ++i)
        if (hz[i] >= 5000.0 && hz[i] <= 10000.0)
        {
            const double x = std::log2 (hz[i]), y = l.sixth[i];
            sx += x; sy += y; sxx += x * x; sxy += x * y;
            ++n;
        }

    // With log2 (f) as x the slope is per octave: a straight fall of 20 dB from 5 to 10 kHz gives
    // -20. Fewer than two points would make the denominator zero, hence the NaN.
    t.slopeDbPerOctave = n > 1 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : std::nan ("");

    t.decay5msDb = schroederDb (samples, sampleRate, 0.005);
    t.decay10msDb = schroederDb (samples, sampleRate, 0.010);

    const double mids = meanDb (hz, l.sixth, 500.0, 1000.0);
    t.presenceDb = meanDb (hz, l.sixth, 2000.0, 5000.0) - mids;
    t.airDb = meanDb (hz, l.sixth, 5000.0, 10000.0) - mids;

    t.minus10Hz = firstBelow (hz, l.third, 4000.0, -10.0);
    t.minus20Hz = firstBelow (hz, l.third, 4000.0, -20.0);

    size_t best = 0;
    bool found = false;

    // The strict comparison keeps the lowest frequency among equal levels. found is needed because
    // index 0 is the 20 Hz point, outside the range, and its level must not compete.
    for (size_t i = 0; i < hz.size(); ++i)
        if (hz[i] >= 50.0 && hz[i] <= 250.0 && (! found || l.twelfth[i] > l.twelfth[best]))
        {
            best = i;
            found = true;
        }

    t.lowResonanceHz = found ? hz[best] : 0.0;

    // the first fall through -3 dB on the way down: a dip just under 300 Hz
    // that the level climbs out of again below is not the corner
    t.lowCornerHz = 0.0;
    // Tells whether the next higher grid point was at -3 dB or more. Going down through -4, -1, 0,
    // -3.2 the -4 is passed over, as nothing was above yet, and the corner is at -3.2. Without
    // such a fall the trait stays 0, below the table's minimum.
    bool above = false;

    for (size_t i = hz.size(); i-- > 0;)
        if (hz[i] <= 300.0)
        {
            if (above && l.sixth[i] < -3.0)
            {
                t.lowCornerHz = hz[i];
                break;
            }

            above = l.sixth[i] >= -3.0;
        }

    return t;
}

const std::vector<TraitRange>& measuredCabinets()
{
    // The numbers fill min, p10, median, p90 and max in that order. The lambdas capture nothing,
    // so they convert to the plain function pointer in TraitRange. The table is static, so
    // references handed out by trait() stay valid.
    static const std::vector<TraitRange> table {
        { "fine structure", "dB",     [] (const Traits& t) { return t.fineStructureDb; },   1.5,   1.7,   2.2,   2.7,   3.5 },
        { "notches",        "",       [] (const Traits& t) { return (double) t.notches; },  9,     12,    16,    20,    25 },
        { "peaks",          "",       [] (const Traits& t) { return (double) t.peaks; },    4,     8,     10,    13,    16 },
        { "slope",          "dB/oct", [] (const Traits& t) { return t.slopeDbPerOctave; },  -43,   -36,   -27,   -18,   1 },
        { "decay 5 ms",     "dB",     [] (const Traits& t) { return t.decay5msDb; },        -17.9, -14.4, -12.2, -8.8,  -6.1 },
        { "decay 10 ms",    "dB",     [] (const Traits& t) { return t.decay10msDb; },       -24.1, -21.7, -18.7, -15.8, -11.6 },
        { "air",            "dB",     [] (const Traits& t) { return t.airDb; },             -32,   -26,   -21,   -15,   -4 },
        { "presence",       "dB",     [] (const Traits& t) { return t.presenceDb; },        -7.9,  -3.7,  -0.2,  4.1,   10.1 },
        { "-10 dB point",   "Hz",     [] (const Traits& t) { return t.minus10Hz; },         4000,  4600,  5500,  6600,  7600 },
        { "-20 dB point",   "Hz",     [] (const Traits& t) { return t.minus20Hz; },         5100,  5900,  6900,  7700,  11300 },
        { "low resonance",  "Hz",     [] (const Traits& t) { return t.lowResonanceHz; },    50,    117,   133,   211,   230 },
        { "low corner",     "Hz",     [] (const Traits& t) { return t.lowCornerHz; },       46,    72,    86,    103,   260 },
    };

    return table;
}

std::vector<BandRow> parseBand (const std::string& text)
{
    std::vector<BandRow> rows;
    std::istringstream in (text);
    std::string line;

    while (std::getline (in, line))
    {
        // The two searches agree when the first cell is a plain number: 63 and a tab give 2 and 2,
        // while a heading that starts with a letter gives 0 against a later tab. Later cells may
        // be negative, since only the first is tested.
        if (line.empty() || line[0] == '#' || line.find_first_not_of ("0123456789.") != line.find ('\t'))
            continue;

        std::istringstream cells (line);
        BandRow r {};

        if (cells >> r.hz >> r.p10 >> r.median >> r.p90 >> r.min >> r.max)
            rows.push_back (r);
    }

    return rows;
}

const TraitRange& trait (const std::string& name)
{
    for (const auto& t : measuredCabinets())
        if (name == t.name)
            return t;

    throw std::invalid_argument ("no trait named " + name);
}

} // namespace irtraits

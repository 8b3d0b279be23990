#include "engine/MicAlignment.h"

#include "engine/FftPlan.h"
#include "engine/RealFft.h"
#include "engine/SampleChecks.h"
#include "engine/WindowedSinc.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace MicAlignment
{
namespace
{
    /** The interpolator of the correlation. Its peak is broad (an IR's
        energy lies far below the Nyquist frequency, at 96 kHz very far), so
        the kernel's gain must not ripple from one fraction of a sample to
        the next: with the fractional delay's window (beta 8.6, reach 32)
        the ripple moved the peak by up to 0.008 of a sample at 96 kHz, with
        this one by about 0.00001. Its reach keeps it flat to about 0.46 of
        the rate. */
    constexpr int reach = 64;
    constexpr double kaiserBeta = 16.0;

    double kernel (double t) noexcept   { return WindowedSinc::at (t, reach, kaiserBeta); }

    /** The grid that the peak is first looked for on, this many points to a
        sample. The maxima of a band-limited correlation lie at least two
        samples apart, so the search between the best point's neighbours
        holds one of them; and between the points the grid misses a peak's
        height by under 2 % even at the Nyquist frequency, so only a rival
        peak nearly as high could win in its place. */
    constexpr int gridSteps = 8;

    /** Channel 0's largest magnitude, or -1 when the IR is empty or holds a
        sample that no IR can hold (NaN, infinite, beyond 1e30). */
    double peakOf (const juce::AudioBuffer<float>& ir) noexcept
    {
        if (ir.getNumChannels() == 0 || ir.getNumSamples() == 0)
            return -1.0;

        const auto* samples = ir.getReadPointer (0);

        if (! SampleChecks::allUsable (samples, ir.getNumSamples()))
            return -1.0;

        double peak = 0.0;

        for (int n = 0; n < ir.getNumSamples(); ++n)
            peak = std::max (peak, std::abs ((double) samples[n]));

        return peak;
    }

    /** The cross-correlation c[k] = sum over n of ir1[n] ir2[n + k] for the
        lags -maxLag to maxLag, at index k + maxLag, by one FFT size that
        wraps no lag of that range onto another, and the two IRs' energies.
        Each IR is scaled to a peak of 1 first, so that no IR is too quiet
        for the float transforms. Empty when the size cannot be planned or
        allocated. */
    struct Correlation
    {
        std::vector<double> values;
        double energy1 = 0.0, energy2 = 0.0;
    };

    Correlation correlate (const float* x1, int n1, double peak1, const float* x2, int n2, double peak2, int maxLag)
    {
        Correlation result;
        const auto needed = (std::int64_t) std::max (n1, n2) + maxLag + 1;

        if (needed > (std::int64_t) 1 << 25)
            return result;

        const auto size = (int) juce::nextPowerOfTwo (std::max (4, (int) needed));
        const auto* plan = FftPlan::forSize (size);
        const auto a = RealFft::makeAlignedArray ((size_t) size), b = RealFft::makeAlignedArray ((size_t) size);
        const auto spectrum1 = RealFft::makeAlignedArray ((size_t) FftPlan::spectrumFloats (size));
        const auto spectrum2 = RealFft::makeAlignedArray ((size_t) FftPlan::spectrumFloats (size));

        if (plan == nullptr || a == nullptr || b == nullptr || spectrum1 == nullptr || spectrum2 == nullptr)
            return result;

        const auto scaleInto = [size] (float* out, const float* in, int n, double peak, double& energy)
        {
            std::fill (out, out + size, 0.0f);

            for (int k = 0; k < n; ++k)
            {
                out[k] = (float) ((double) in[k] / peak);
                energy += (double) out[k] * (double) out[k];
            }
        };

        scaleInto (a.get(), x1, n1, peak1, result.energy1);
        scaleInto (b.get(), x2, n2, peak2, result.energy2);
        plan->forward (a.get(), spectrum1.get());
        plan->forward (b.get(), spectrum2.get());

        // conj (X1) X2, whose inverse transform is the correlation with ir2 leading.
        auto* s1 = spectrum1.get();
        const auto* s2 = spectrum2.get();

        for (int bin = 0; bin <= size / 2; ++bin)
        {
            const auto re1 = s1[2 * bin], im1 = s1[2 * bin + 1], re2 = s2[2 * bin], im2 = s2[2 * bin + 1];
            s1[2 * bin] = re1 * re2 + im1 * im2;
            s1[2 * bin + 1] = re1 * im2 - im1 * re2;
        }

        plan->backward (s1, a.get());

        result.values.resize ((size_t) (2 * maxLag + 1));

        for (int k = -maxLag; k <= maxLag; ++k)
            result.values[(size_t) (k + maxLag)] = (double) a[(size_t) ((k + size) % size)] / (double) size;

        return result;
    }

    /** The correlation at a lag between its samples (within maxLag - reach of
        0), by the windowed sinc. */
    double interpolated (const std::vector<double>& c, int maxLag, double lag) noexcept
    {
        const auto base = (int) std::floor (lag);
        double sum = 0.0;

        for (int m = base - reach + 1; m <= base + reach; ++m)
            sum += c[(size_t) (m + maxLag)] * kernel (lag - (double) m);

        return sum;
    }

    /** The lag within ±limit where |c| is largest: the best point of a grid
        of gridSteps to a sample (the kernel's taps for each of its phases
        computed once), then a golden-section search between its neighbours. */
    double bestLag (const std::vector<double>& c, int maxLag, double limit)
    {
        std::array<std::array<double, 2 * reach>, gridSteps> taps;

        for (int phase = 0; phase < gridSteps; ++phase)
            for (int i = 0; i < 2 * reach; ++i)
                taps[(size_t) phase][(size_t) i] = kernel ((double) phase / gridSteps + (double) (reach - 1 - i));

        const auto lastPoint = (int) std::floor (limit * gridSteps);
        auto bestPoint = 0;
        auto bestValue = -1.0;

        for (int point = -lastPoint; point <= lastPoint; ++point)
        {
            const auto base = point >= 0 ? point / gridSteps : -((-point + gridSteps - 1) / gridSteps);
            const auto& phaseTaps = taps[(size_t) (point - base * gridSteps)];
            const auto* values = c.data() + (base - reach + 1 + maxLag);
            double sum = 0.0;

            for (int i = 0; i < 2 * reach; ++i)
                sum += values[i] * phaseTaps[(size_t) i];

            if (std::abs (sum) > bestValue)
            {
                bestValue = std::abs (sum);
                bestPoint = point;
            }
        }

        const auto magnitudeAt = [&] (double lag) { return std::abs (interpolated (c, maxLag, lag)); };
        const auto step = 1.0 / gridSteps;
        auto low = std::max (-limit, (bestPoint - 1) * step), high = std::min (limit, (bestPoint + 1) * step);

        constexpr double goldenRatio = 0.6180339887498949;
        auto x1 = high - goldenRatio * (high - low), x2 = low + goldenRatio * (high - low);
        auto f1 = magnitudeAt (x1), f2 = magnitudeAt (x2);

        while (high - low > 1e-7)
        {
            if (f1 < f2)
            {
                low = x1;
                x1 = x2;
                f1 = f2;
                x2 = low + goldenRatio * (high - low);
                f2 = magnitudeAt (x2);
            }
            else
            {
                high = x2;
                x2 = x1;
                f2 = f1;
                x1 = high - goldenRatio * (high - low);
                f1 = magnitudeAt (x1);
            }
        }

        // Within 1e-5 of a sample (a few times what the search itself can
        // tell, and far below anything heard) a whole lag is taken as whole,
        // as the fractional delay takes it, so that aligned IRs read "no
        // delay".
        const auto lag = 0.5 * (low + high);
        const auto whole = std::round (lag);
        return std::abs (lag - whole) < 1e-5 ? whole : lag;
    }
}

Result find (const juce::AudioBuffer<float>& ir1, const juce::AudioBuffer<float>& ir2, double sampleRate, double maxDelayMs)
{
    const Result neutral;
    const auto peak1 = peakOf (ir1), peak2 = peakOf (ir2);

    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || std::isnan (maxDelayMs) || ! (peak1 > 0.0) || ! (peak2 > 0.0))
        return neutral;

    // Beyond the longer IR's length the two no longer overlap; beyond the
    // largest FFT no lag could be reached anyway (and none overflows an int).
    const auto boundMs = std::max (0.0, maxDelayMs);
    const auto longest = std::min (std::max (ir1.getNumSamples(), ir2.getNumSamples()), 1 << 25);
    const auto limit = juce::jlimit (0.0, (double) longest, boundMs * sampleRate / 1000.0);
    const auto maxLag = (int) std::ceil (limit) + reach;

    const auto c = correlate (ir1.getReadPointer (0), ir1.getNumSamples(), peak1,
                              ir2.getReadPointer (0), ir2.getNumSamples(), peak2, maxLag);

    if (c.values.empty())
        return neutral;

    // A positive lag: microphone 2's IR comes later, so microphone 1 waits.
    const auto lag = bestLag (c.values, maxLag, limit);
    const auto value = interpolated (c.values, maxLag, lag);
    const auto delayMs = std::min (boundMs, std::abs (lag) * 1000.0 / sampleRate);

    Result r;

    if (lag > 0.0)
        r.mic1DelayMs = delayMs;
    else if (lag < 0.0)
        r.mic2DelayMs = delayMs;

    r.mic2Inverted = value < 0.0;
    r.correlation = juce::jlimit (0.0, 1.0, std::abs (value) / std::sqrt (c.energy1 * c.energy2));
    return r;
}
}

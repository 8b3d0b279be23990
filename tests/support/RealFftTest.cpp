/*
 * Checks the FFT wrapper against slow sums worked out directly in double precision and against
 * properties that can be calculated by hand. Most checks go through Transformer, which copies
 * vectors into aligned arrays, runs a transform and hands the result back as a vector. Where each
 * value sits in a spectrum is never assumed: spectra are compared as sorted or counted values, or
 * turned back into signals first. The remaining tests cover which sizes are accepted and the
 * sharing of one setup between two threads.
 */
#include <gtest/gtest.h>

#include "support/RealFftTransform.h"
#include "support/Dft.h"
#include "support/Signals.h"

#include <algorithm>
#include <complex>
#include <thread>

using namespace TestSupport;

namespace
{
    // Sums every pair of samples directly, so it shares no code with the FFT. Positions past the
    // end wrap round: with n = 4, a[3] * b[2] lands in y[(3 + 2) % 4] = y[1]. b must be at least
    // as long as a.
    std::vector<double> circularConvolution (const std::vector<float>& a, const std::vector<float>& b)
    {
        const auto n = a.size();
        std::vector<double> y (n, 0.0);

        for (size_t s = 0; s < n; ++s)
            for (size_t k = 0; k < n; ++k)
                y[(s + k) % n] += (double) a[s] * (double) b[k];

        return y;
    }

    /** Owns a setup and aligned arrays, and runs the transforms on vectors. */
    struct Transformer
    {
        // run dereferences setup without a check, so size must be one that createSetup accepts.
        explicit Transformer (int size) : n (size), setup (RealFft::createSetup (size)),
                                           in (RealFft::makeAlignedArray ((size_t) size)),
                                           out (RealFft::makeAlignedArray ((size_t) size)) {}

        std::vector<float> run (const std::vector<float>& input, RealFft::Direction direction)
        {
            // The input goes through in because the transform needs aligned arrays, which a vector
            // does not promise. It must not be longer than n.
            std::copy (input.begin(), input.end(), in.get());
            std::fill (out.get(), out.get() + n, -7.0f);   // every output value must be written
            RealFft::transform (*setup, in.get(), out.get(), direction);

            // The comparison is exact because the contract is that the input is not written at
            // all. Both directions pass through here, so the backward plan that keeps its input is
            // covered too.
            for (int k = 0; k < n; ++k)
                EXPECT_EQ (in[(size_t) k], input[(size_t) k]) << "the input must stay unchanged";

            return { out.get(), out.get() + n };
        }

        std::vector<float> forward (const std::vector<float>& x)   { return run (x, RealFft::Direction::forward); }
        std::vector<float> backward (const std::vector<float>& x)  { return run (x, RealFft::Direction::backward); }

        /** backward (ab + a * b * scale) for spectra given as vectors. */
        std::vector<float> multiplyAccumulateThenBackward (const std::vector<float>& a, const std::vector<float>& b,
                                                           const std::vector<float>& ab, float scale)
        {
            // These are separate from in and out, which run overwrites, and pab is distinct from
            // pa and pb as multiplyAccumulate requires.
            auto pa = RealFft::makeAlignedArray ((size_t) n), pb = RealFft::makeAlignedArray ((size_t) n),
                 pab = RealFft::makeAlignedArray ((size_t) n);
            std::copy (a.begin(), a.end(), pa.get());
            std::copy (b.begin(), b.end(), pb.get());
            std::copy (ab.begin(), ab.end(), pab.get());
            RealFft::multiplyAccumulate (*setup, pa.get(), pb.get(), pab.get(), scale);
            return backward ({ pab.get(), pab.get() + n });
        }

        int n;
        RealFft::SetupPtr setup;
        RealFft::AlignedArray in, out;
    };

    // All are multiples of 32: 96 brings in the factor 3, 160 the factor 5 and 480 both; the
    // others are powers of two.
    const int transformSizes[] = { 32, 64, 96, 160, 480, 512, 1024, 4096 };
}

TEST (RealFft, ForwardMatchesNaiveDftAsASetOfValues)
{
    // Whatever the internal order, the N floats of a spectrum are the real
    // parts of bins 0..N/2 and the imaginary parts of bins 1..N/2-1.
    std::mt19937 rng (1);

    for (auto n : { 32, 96, 160, 512 })
    {
        Transformer fft (n);
        // A fatal check, since forward would dereference a null setup.
        ASSERT_NE (fft.setup, nullptr);
        const auto x = randomSignal (rng, (size_t) n);
        const auto dft = naiveDft (x);

        std::vector<double> expected;

        for (int f = 0; f <= n / 2; ++f)
            expected.push_back (dft[(size_t) f].real());

        // DC and Nyquist have no imaginary part to store, so for n = 32 there are 17 real and 15
        // imaginary parts, 32 values in all.
        for (int f = 1; f < n / 2; ++f)
            expected.push_back (dft[(size_t) f].imag());

        auto got = fft.forward (x);
        // Sorting both sides removes the internal order from the comparison. A wrong value or a
        // flipped sign still shows, but a misplaced value does not; the multiply tests below
        // depend on the placement.
        std::sort (expected.begin(), expected.end());
        std::sort (got.begin(), got.end());

        // The tolerance grows with the size of the sums: 0.0032 for n = 32 and 0.0512 for n = 512.
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR (got[(size_t) k], expected[(size_t) k], 1e-4 * n) << "n=" << n << " k=" << k;
    }
}

TEST (RealFft, ForwardThenBackwardGivesNTimesTheSignal)
{
    std::mt19937 rng (2);

    for (auto n : transformSizes)
    {
        Transformer fft (n);
        ASSERT_NE (fft.setup, nullptr) << n;
        const auto x = randomSignal (rng, (size_t) n);
        const auto spectrum = fft.forward (x);
        const auto y = fft.backward (spectrum);

        // Neither direction divides by N, so y is N times x. The tolerance carries the same
        // factor, which makes it 2e-5 per sample at the signal's own level for every size.
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR (y[(size_t) k], (double) n * x[(size_t) k], 2e-5 * n) << "n=" << n << " k=" << k;

        // The backward transform that may consume its input gives the same.
        std::copy (spectrum.begin(), spectrum.end(), fft.in.get());
        // fft.in is scratch after this call; spectrum is a separate copy and stays intact.
        RealFft::backwardConsumingInput (*fft.setup, fft.in.get(), fft.out.get());

        for (int k = 0; k < n; ++k)
            EXPECT_NEAR (fft.out[(size_t) k], (double) n * x[(size_t) k], 2e-5 * n) << "n=" << n << " k=" << k;
    }
}

TEST (RealFft, ImpulseAndConstantSpectra)
{
    for (auto n : { 32, 256 })
    {
        Transformer fft (n);

        // An impulse at 0: every real part 1 (DC and Nyquist included), every
        // imaginary part 0, so N/2 + 1 ones and N/2 - 1 zeros.
        std::vector<float> impulse ((size_t) n, 0.0f);
        impulse[0] = 1.0f;
        const auto impulseSpectrum = fft.forward (impulse);
        EXPECT_EQ (std::count_if (impulseSpectrum.begin(), impulseSpectrum.end(), [] (float v) { return std::abs (v - 1.0f) < 1e-6f; }), n / 2 + 1);
        EXPECT_EQ (std::count_if (impulseSpectrum.begin(), impulseSpectrum.end(), [] (float v) { return std::abs (v) < 1e-6f; }), n / 2 - 1);

        // A constant 1: N at DC, nothing anywhere else.
        const auto constantSpectrum = fft.forward (std::vector<float> ((size_t) n, 1.0f));
        // The tolerance is wider than for the impulse because neighbouring floats just above 256
        // are already about 3e-5 apart.
        EXPECT_EQ (std::count_if (constantSpectrum.begin(), constantSpectrum.end(), [n] (float v) { return std::abs (v - (float) n) < 1e-4f; }), 1);
        EXPECT_EQ (std::count_if (constantSpectrum.begin(), constantSpectrum.end(), [] (float v) { return std::abs (v) < 1e-4f; }), n - 1);
    }
}

TEST (RealFft, MultiplyAccumulateThenBackwardIsCircularConvolutionAddedToWhatWasThere)
{
    std::mt19937 rng (3);

    for (auto n : { 32, 96, 512, 1024 })
    {
        Transformer fft (n);
        const auto a = randomSignal (rng, (size_t) n);
        const auto b = randomSignal (rng, (size_t) n);
        const auto z = randomSignal (rng, (size_t) n);
        // The backward transform multiplies by N, so 1/N brings the product to unit gain. What ab
        // held before is not scaled, hence the factor N on z below.
        const auto scale = 1.0f / (float) n;

        // ab starts as the spectrum of z: the backward transform then gives
        // N z (what was there) plus the circular convolution at unit gain.
        const auto y = fft.multiplyAccumulateThenBackward (fft.forward (a), fft.forward (b), fft.forward (z), scale);
        const auto expected = circularConvolution (a, b);

        for (int k = 0; k < n; ++k)
            EXPECT_NEAR (y[(size_t) k], expected[(size_t) k] + (double) n * z[(size_t) k], 1e-5 * n) << "n=" << n << " k=" << k;

        // b a unit impulse: a comes back unchanged.
        std::vector<float> impulse ((size_t) n, 0.0f);
        impulse[0] = 1.0f;
        // With ab zero only the product remains, and an impulse at 0 shifts nothing, so the result
        // is a itself.
        const auto same = fft.multiplyAccumulateThenBackward (fft.forward (a), fft.forward (impulse), std::vector<float> ((size_t) n, 0.0f), scale);

        for (int k = 0; k < n; ++k)
            EXPECT_NEAR (same[(size_t) k], a[(size_t) k], 1e-5);
    }
}

TEST (RealFft, DcAndNyquistAreMultipliedAsSeparateReals)
{
    // a(t) = (d1 + q1 (-1)^t) / N has DC d1 and Nyquist q1 and no other bin.
    // Multiplied as two reals they give d1 d2 s and q1 q2 s; treated as one
    // complex number (d + iq) they would mix into each other.
    const int n = 64;
    // The DC product is 3 * 0.5 * 0.25 = 0.375 and the Nyquist product -2 * 4 * 0.25 = -2, so even
    // samples come out as -1.625 and odd ones as 2.375. As complex numbers, (3 - 2i)(0.5 + 4i) =
    // 9.5 + 11i would give quite different values.
    const float d1 = 3.0f, q1 = -2.0f, d2 = 0.5f, q2 = 4.0f, scale = 0.25f;
    Transformer fft (n);

    // Dividing by n cancels the sum over n samples in the forward transform, leaving exactly d at
    // DC and q at Nyquist. With d = 3 and q = -2 the samples alternate between 1/64 and 5/64.
    auto signalOf = [n] (float d, float q)
    {
        std::vector<float> v ((size_t) n);

        for (int t = 0; t < n; ++t)
            v[(size_t) t] = (d + q * (t % 2 == 0 ? 1.0f : -1.0f)) / (float) n;

        return v;
    };

    const auto y = fft.multiplyAccumulateThenBackward (fft.forward (signalOf (d1, q1)), fft.forward (signalOf (d2, q2)),
                                                       std::vector<float> ((size_t) n, 0.0f), scale);

    for (int t = 0; t < n; ++t)
        EXPECT_NEAR (y[(size_t) t], d1 * d2 * scale + q1 * q2 * scale * (t % 2 == 0 ? 1.0 : -1.0), 1e-5) << t;
}

TEST (RealFft, CreateSetupAcceptsAndRefusesSizes)
{
    struct Case { int size; bool accepted; };

    // 0 and -32 are divisible by 32, so only the lower limit refuses them. 48 is large enough but
    // no multiple of 32. 32 * 7 = 224 has the quarter 56 = 8 * 7, which leaves a 7 once the
    // factors 2, 3 and 5 are divided out.
    const Case cases[] = {
        { 32, true }, { 64, true }, { 96, true }, { 160, true }, { 480, true }, { 4096, true }, { 65536, true },
        { 0, false }, { -32, false }, { 16, false }, { 31, false }, { 33, false }, { 48, false },
        { 32 * 7, false }, { 32 * 11, false }, { 32 * 3 * 7, false }
    };

    for (const auto& c : cases)
    {
        RealFft::SetupPtr setup (RealFft::createSetup (c.size));
        EXPECT_EQ (setup != nullptr, c.accepted) << c.size;

        if (setup != nullptr)
        {
            EXPECT_EQ (RealFft::getSize (*setup), c.size);
        }
    }

    // There is no result to compare; the call only has to return.
    RealFft::destroySetup (nullptr);
}

TEST (RealFft, OneSetupServesSeveralThreads)
{
    const int n = 2048;
    RealFft::SetupPtr setup (RealFft::createSetup (n));
    std::mt19937 rng (4);
    const auto x = randomSignal (rng, (size_t) n);
    bool ok[2] = { true, true };

    // The threads share only the setup and x, which both just read. Each has its own arrays and
    // writes its own element of ok, so no lock is needed.
    auto work = [&] (int index)
    {
        auto in = RealFft::makeAlignedArray (n), spectrum = RealFft::makeAlignedArray (n), back = RealFft::makeAlignedArray (n);
        std::copy (x.begin(), x.end(), in.get());

        // Many rounds make it likely that the two threads are inside the transforms at the same
        // time.
        for (int round = 0; round < 200; ++round)
        {
            RealFft::transform (*setup, in.get(), spectrum.get(), RealFft::Direction::forward);
            RealFft::transform (*setup, spectrum.get(), back.get(), RealFft::Direction::backward);

            // The values are N times the signal, so 0.05 is about 2.4e-5 per sample. ok is never
            // set back to true, so one bad sample in any round is enough to fail.
            for (int k = 0; k < n; ++k)
                if (std::abs (back[(size_t) k] - (float) n * x[(size_t) k]) > 0.05f)
                    ok[index] = false;
        }
    };

    std::thread a (work, 0), b (work, 1);
    // Both joins must come before ok is read; they make the threads' writes visible here, and the
    // threads use locals of this function by reference.
    a.join();
    b.join();
    EXPECT_TRUE (ok[0]);
    EXPECT_TRUE (ok[1]);
}

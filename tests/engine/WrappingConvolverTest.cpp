#include <gtest/gtest.h>

#include "engine/WrappingConvolver.h"
#include "support/Convolution.h"
#include "support/Signals.h"

#include <random>
#include <vector>

using namespace TestSupport;

namespace
{
    /** What eco mode's convolution gives, worked directly in double: each
        call is cut into pieces of at most pieceLength from its start; a
        piece starting at time t adds its circular convolution with the
        N-sample IR to times t .. t + N. */
    std::vector<double> wrappedOverlapAdd (const std::vector<float>& x, const std::vector<float>& ir,
                                           int pieceLength, const std::vector<int>& callLengths)
    {
        const auto n = ir.size();
        std::vector<double> y (x.size() + n, 0.0);
        size_t callStart = 0;

        for (auto callLength : callLengths)
        {
            for (size_t start = 0; start < (size_t) callLength; start += (size_t) pieceLength)
            {
                const auto length = std::min ((size_t) pieceLength, (size_t) callLength - start);
                const auto t = callStart + start;

                for (size_t k = 0; k < n; ++k)
                    for (size_t m = 0; m < length; ++m)
                        y[t + k] += (double) x[t + m] * (double) ir[(k + n - m) % n];
            }

            callStart += (size_t) callLength;
        }

        return y;
    }
}

TEST (WrappingConvolver, PiecesWrapAroundAndTheTakenTailIsWhatTheyStillAdd)
{
    // Pieces as long as N (the whole piece wraps), shorter ones, a length
    // that is no power of two, and calls that are no multiple of the piece:
    // the pieces start again at each call's start. Two channels, convolved
    // in place; the tail taken after the last call is the rest of the
    // overlap-add, and nothing of it is left afterwards.
    struct Row { int n, pieceLength; std::vector<int> calls; };

    const Row rows[] = {
        { 32, 32, { 32, 32, 5, 32 } },
        { 64, 16, { 16, 7, 40, 1, 16 } },
        { 256, 100, { 100, 250, 3, 100 } },
    };

    std::mt19937 rng (24);

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("N " + std::to_string (row.n) + ", piece " + std::to_string (row.pieceLength));

        const auto ir = randomIR (rng, (size_t) row.n);
        size_t total = 0;
        for (auto length : row.calls)
            total += (size_t) length;

        const std::vector<float> x[2] = { randomSignal (rng, total), randomSignal (rng, total) };

        WrappingConvolver convolver;
        ASSERT_TRUE (convolver.prepare (ir.data(), row.n, row.pieceLength));
        EXPECT_EQ (convolver.getSize(), row.n);

        std::vector<float> y[2] = { x[0], x[1] };
        size_t start = 0;

        for (auto length : row.calls)
        {
            float* channels[2] = { y[0].data() + start, y[1].data() + start };
            ASSERT_TRUE (convolver.process (channels, channels, 2, length));
            start += (size_t) length;
        }

        std::vector<float> tail[2] = { std::vector<float> ((size_t) convolver.getTailLength(), 0.0f),
                                       std::vector<float> ((size_t) convolver.getTailLength(), 0.0f) };
        float* dest[2] = { tail[0].data(), tail[1].data() };
        convolver.takeTail (dest, 2);

        for (int c = 0; c < 2; ++c)
        {
            const auto expected = wrappedOverlapAdd (x[c], ir, row.pieceLength, row.calls);
            EXPECT_TRUE (signalsAgree (y[c], expected, 1e-5)) << "channel " << c;

            const std::vector<double> expectedTail (expected.begin() + (std::ptrdiff_t) total, expected.end());
            EXPECT_TRUE (signalsAgree (tail[c], expectedTail, 1e-5)) << "tail of channel " << c;
        }

        // Taken: silence in gives silence out.
        std::vector<float> silence ((size_t) row.n, 0.0f);
        const float* in[1] = { silence.data() };
        std::vector<float> after ((size_t) row.n, 1.0f);
        float* out[1] = { after.data() };
        ASSERT_TRUE (convolver.process (in, out, 1, row.n));
        EXPECT_EQ (after, silence);
    }
}

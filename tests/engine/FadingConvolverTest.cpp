#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/FadingConvolver.h"
#include "support/Convolution.h"
#include "support/Signals.h"

using namespace TestSupport;

// FadingConvolver on its own, judged by direct convolution: the old IR's
// output, the new IR's output from the input it was primed with, and the
// raised-cosine mix of the two, for random block lengths.
namespace
{
    constexpr double pi = 3.14159265358979323846;

    enum class Priming { fromHistory, live };

    struct FadeCase
    {
        Priming priming;
        int numChannels;
        int fadeLength;
        int changeAt;        // the fade starts at the first block boundary from here on
        unsigned seed;
    };

    /** Plays x (numChannels copies, the second scaled by -0.5) through a
        FadingConvolver holding oldIR, starting a fade to newIR at a block
        boundary; returns the output per channel and, in changeTime, where
        the fade was started. */
    std::vector<std::vector<float>> playFade (const FadeCase& c, const std::vector<float>& x, const std::vector<float>& oldIR,
                                              const std::vector<float>& newIR, size_t& changeTime)
    {
        std::mt19937 rng (c.seed);
        std::uniform_int_distribution<int> blockLength (1, PartitionedConvolver::maxStep);
        FadingConvolver convolver;
        convolver.setFadeLength (c.fadeLength);
        EXPECT_TRUE (convolver.prepare (oldIR.data(), (int) oldIR.size(), 64));

        PartitionedConvolver prepared;   // the live fade's convolver, as another thread prepares it
        EXPECT_TRUE (prepared.prepare (newIR.data(), (int) newIR.size(), 64));

        std::vector<std::vector<float>> input (2, x), output (2, std::vector<float> (x.size()));
        for (auto& s : input[1])
            s *= -0.5f;

        changeTime = 0;

        for (size_t at = 0; at < x.size();)
        {
            if (changeTime == 0 && at >= (size_t) c.changeAt)
            {
                changeTime = at;

                if (c.priming == Priming::fromHistory)
                    EXPECT_TRUE (convolver.fadeTo (newIR.data(), (int) newIR.size(), 64, c.numChannels, (std::int64_t) at));
                else
                    convolver.fadeTo (prepared);

                EXPECT_TRUE (convolver.isFading());
            }

            const auto n = (int) std::min ((size_t) blockLength (rng), x.size() - at);
            const float* in[2] = { input[0].data() + at, input[1].data() + at };
            float* out[2] = { output[0].data() + at, output[1].data() + at };
            convolver.record ((std::int64_t) at, in, c.numChannels, n);
            convolver.process (in, out, c.numChannels, n);
            at += (size_t) n;
        }

        EXPECT_FALSE (convolver.isFading());
        output.resize ((size_t) c.numChannels);
        return output;
    }
}

TEST (FadingConvolver, FadesFromTheOldIRToTheNewOneAsDirectConvolutionsMixedByTheCurve)
{
    // From history, the new IR is first given the last L samples before the
    // change, the first half of them raised by 0.5 - 0.5 cos (pi k / (L/2)),
    // and the fade starts at the change. Live, it is given the samples from
    // the change on, raised the same way, while the old output alone is
    // heard for L samples; then the fade starts. L is short here so that the
    // new IR (400 samples) reaches back into input it was not given.
    const FadeCase cases[] {
        { Priming::fromHistory, 1, 960, 5000, 1 },
        { Priming::fromHistory, 2, 960, 5000, 2 },
        { Priming::fromHistory, 1, 101, 3000, 3 },
        { Priming::fromHistory, 1, 960, 300, 4 },    // less history than the fade's length
        { Priming::live, 1, 960, 5000, 5 },
        { Priming::live, 2, 960, 5000, 6 },
        { Priming::live, 2, 101, 3000, 7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.priming == Priming::live ? "live" : "from history") << ", "
                                         << c.numChannels << " channels, L = " << c.fadeLength << ", seed " << c.seed);
        std::mt19937 rng (c.seed);
        const auto oldIR = randomIR (rng, 700), newIR = randomIR (rng, 400);
        const auto x = randomSignal (rng, 12000, 0.3f);
        size_t change = 0;
        const auto output = playFade (c, x, oldIR, newIR, change);
        ASSERT_GT (change, 0u);

        const auto L = (size_t) c.fadeLength;
        const auto primeStart = c.priming == Priming::live ? change : change - std::min (L, change);
        const auto primeLength = c.priming == Priming::live ? L : change - primeStart;
        const auto rise = std::max<size_t> (1, primeLength / 2);
        const auto fadeStart = c.priming == Priming::live ? change + L : change;

        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            std::vector<double> in (x.begin(), x.end()), primed (x.size(), 0.0);

            for (auto& s : in)
                s *= ch == 0 ? 1.0 : -0.5;

            for (size_t t = primeStart; t < x.size(); ++t)
                primed[t] = in[t] * (t - primeStart < rise ? 0.5 - 0.5 * std::cos (pi * (double) (t - primeStart) / (double) rise) : 1.0);

            const auto oldOut = directConvolution (in, oldIR), newOut = directConvolution (primed, newIR);
            std::vector<double> expected (x.size());

            for (size_t t = 0; t < x.size(); ++t)
            {
                const auto k = (double) t - (double) fadeStart + 1.0;
                const auto gain = k <= 0.0 ? 0.0 : k >= (double) L ? 1.0 : 0.5 - 0.5 * std::cos (pi * k / (double) L);
                expected[t] = oldOut[t] + gain * (newOut[t] - oldOut[t]);
            }

            EXPECT_TRUE (signalsAgree (output[(size_t) ch], expected, 1e-5)) << "channel " << ch;
        }
    }
}

TEST (FadingConvolver, ACancelledFadeLeavesTheOldConvolverAsIfNothingHappened)
{
    // The engine cancels a fade from history when the tail has no room for
    // it: the old IR then plays on as if the fade had never been asked for.
    std::mt19937 rng (11);
    const auto oldIR = randomIR (rng, 700), newIR = randomIR (rng, 400);
    const auto x = randomSignal (rng, 6000, 0.3f);
    FadingConvolver convolver;
    convolver.setFadeLength (960);
    ASSERT_TRUE (convolver.prepare (oldIR.data(), (int) oldIR.size(), 64));
    std::vector<float> output (x.size());

    for (size_t at = 0; at < x.size(); at += 100)
    {
        if (at == 3000)
        {
            ASSERT_TRUE (convolver.fadeTo (newIR.data(), (int) newIR.size(), 64, 1, (std::int64_t) at));
            convolver.cancelFade();
            EXPECT_FALSE (convolver.isFading());
        }

        const float* in[1] = { x.data() + at };
        float* out[1] = { output.data() + at };
        convolver.record ((std::int64_t) at, in, 1, 100);
        convolver.process (in, out, 1, 100);
    }

    EXPECT_TRUE (signalsAgree (output, directConvolution (x, oldIR), 1e-5));
}

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

#include "engine/ConvolutionEngine.h"
#include "support/Signals.h"
#include "support/StdoutCapture.h"

using namespace TestSupport;

// A new IR sum while audio runs: a 20 ms raised-cosine crossfade from the old
// IR sum's output to the new one's, and outside it the numbers of an engine
// that switches at once (the engine without fades, the oracle).
namespace
{
    constexpr double pi = 3.14159265358979323846;

    struct Player
    {
        explicit Player (bool fade, const std::vector<float>& mic1, const std::vector<float>& mic2)
        {
            engine.setChangeFade (fade);
            engine.setMicIRForTesting (0, toBuffer (mic1));
            engine.setMicIRForTesting (1, toBuffer (mic2));
        }

        void build (float balance, int blockSize, float eco = 0.0f)
        {
            StdoutCapture quiet;
            engine.createIRSum (1.0f, 1.0f, 0.0f, 0.0f, balance, blockSize, eco);
        }

        /** The same change prepared on a thread of its own, as the processor's
            change worker does, then installed; newMic2 (if not empty) is a
            microphone 2 IR the change loads. */
        void install (float balance, int blockSize, float eco = 0.0f, const std::vector<float>& newMic2 = {})
        {
            StdoutCapture quiet;
            ConvolutionEngine::Change change;
            change.request.mix = { 1.0f, 1.0f, 0.0f, 0.0f, balance };
            change.request.blockSize = blockSize;
            change.request.ecoMode = eco;
            change.request.sizes = engine.getSizes();

            if (! newMic2.empty())
            {
                change.request.loadsMic[1] = true;
                change.micIRs[1] = toBuffer (newMic2);
            }

            std::thread worker ([&] { engine.prepareChange (change); });
            worker.join();
            engine.installChange (change);
        }

        /** Plays input[from .. from + n) in one block, mono in and out. */
        std::vector<float> play (const std::vector<float>& input, size_t from, int n)
        {
            juce::AudioBuffer<float> block (1, n);
            block.copyFrom (0, 0, input.data() + from, n);
            engine.convolve (block, 1, 1);
            return { block.getReadPointer (0), block.getReadPointer (0) + n };
        }

        ConvolutionEngine engine;
    };
}

TEST (ChangeFade, RaisedCosineOverTwentyMillisecondsThenTheNewSound)
{
    // Impulse IRs: balance -1 gives 6 times microphone 1's (1), balance +1 6
    // times microphone 2's (0.5); a constant input of 0.1 comes out as 0.6,
    // then 0.3, and in between as the crossfade's gain shows it.
    for (int blockSize : { 32, 64, 1000 })
    {
        SCOPED_TRACE (blockSize);
        Player player (true, { 1.0f }, { 0.5f });
        const std::vector<float> input (20000, 0.1f);
        std::vector<float> output;

        player.build (-1.0f, blockSize);
        size_t at = 0;

        for (; at < 4000; at += (size_t) blockSize)
            for (auto s : player.play (input, at, blockSize))
                output.push_back (s);

        const auto change = at;
        player.build (1.0f, blockSize);
        EXPECT_TRUE (player.engine.isFading());

        for (; at + (size_t) blockSize < input.size(); at += (size_t) blockSize)
            for (auto s : player.play (input, at, blockSize))
                output.push_back (s);

        EXPECT_FALSE (player.engine.isFading());
        constexpr int fadeLength = 960;   // 20 ms at 48 kHz

        for (size_t n = 0; n < output.size(); ++n)
        {
            double expected = 0.6;

            if (n >= change)
            {
                const auto k = (double) (n - change + 1);
                const auto gain = k >= fadeLength ? 1.0 : 0.5 - 0.5 * std::cos (pi * k / fadeLength);
                expected = 0.6 + (0.3 - 0.6) * gain;
            }

            ASSERT_NEAR (output[n], expected, 2e-6) << n;
        }
    }
}

TEST (ChangeFade, OutsideTheFadeTheOutputIsThatOfTheEngineWithoutFades)
{
    // Long IRs and noise: before the change both engines give the same; once
    // the fade has run and one IR sum's length has passed, the faded engine
    // plays exactly the new IR sum again, as the one that switched at once.
    std::mt19937 rng (17);
    const auto mic1 = randomIR (rng, 3000), mic2 = randomIR (rng, 2200);
    const auto input = randomSignal (rng, 30000, 0.2f);

    for (int blockSize : { 64, 256, 1000 })
    {
        SCOPED_TRACE (blockSize);
        Player faded (true, mic1, mic2), oracle (false, mic1, mic2);
        faded.build (-0.5f, blockSize);
        oracle.build (-0.5f, blockSize);

        const auto change = (size_t) (10000 / blockSize) * (size_t) blockSize;
        const auto settled = change + 960 + 3000 + (size_t) blockSize;
        double peak = 0.0, worst = 0.0;
        size_t worstAt = 0;

        for (size_t at = 0; at + (size_t) blockSize <= input.size(); at += (size_t) blockSize)
        {
            if (at == change)
            {
                faded.build (0.6f, blockSize);
                oracle.build (0.6f, blockSize);
            }

            const auto a = faded.play (input, at, blockSize), b = oracle.play (input, at, blockSize);

            for (int n = 0; n < blockSize; ++n)
            {
                peak = std::max (peak, std::abs ((double) b[(size_t) n]));

                if (at + (size_t) n < change || at + (size_t) n >= settled)
                {
                    const auto error = std::abs ((double) a[(size_t) n] - (double) b[(size_t) n]);
                    if (error > worst) { worst = error; worstAt = at + (size_t) n; }
                }
            }
        }

        EXPECT_LT (worst, 1e-5 * peak) << "at " << worstAt << ", peak " << peak;
    }
}

TEST (ChangeFade, EcoModeAndTheFirstIRSumSwitchAtOnce)
{
    std::mt19937 rng (23);
    const auto mic1 = randomIR (rng, 2000), mic2 = randomIR (rng, 1500);
    const auto input = randomSignal (rng, 8000, 0.2f);

    // Into eco mode, out of it, and the first IR sum, built in place or
    // prepared apart and installed: no fade, so both engines agree on every
    // sample.
    for (bool installed : { false, true })
    {
        SCOPED_TRACE (installed ? "installed" : "built");
        Player faded (true, mic1, mic2), oracle (false, mic1, mic2);
        const std::pair<size_t, float> builds[] { { 0, 0.0f }, { 2048, 1.0f }, { 4096, 0.0f } };
        double worst = 0.0;

        for (size_t at = 0; at + 64 <= input.size(); at += 64)
        {
            for (auto [when, eco] : builds)
            {
                if (when == at)
                {
                    const auto balance = 0.2f * (float) at / 4096.0f;

                    if (installed)
                        faded.install (balance, 64, eco);
                    else
                        faded.build (balance, 64, eco);

                    oracle.build (balance, 64, eco);
                    EXPECT_FALSE (faded.engine.isFading()) << at;
                }
            }

            const auto a = faded.play (input, at, 64), b = oracle.play (input, at, 64);

            for (size_t n = 0; n < a.size(); ++n)
                worst = std::max (worst, std::abs ((double) a[n] - (double) b[n]));
        }

        EXPECT_EQ (worst, 0.0);
    }
}

TEST (ChangeFade, TheFadeRunsBetweenTheTwoSteadySounds)
{
    // IRs shorter than the 10 ms of input that the new IR sum is given at
    // full weight: during the fade the output is the old sound and the new
    // one, each as if it had always played, mixed by the fade's gain.
    std::mt19937 rng (29);
    const auto mic1 = randomIR (rng, 450), mic2 = randomIR (rng, 300);
    const auto input = randomSignal (rng, 12000, 0.2f);
    constexpr int blockSize = 128;
    constexpr size_t change = 6016;   // a multiple of the block size

    Player faded (true, mic1, mic2), before (false, mic1, mic2), after (false, mic1, mic2);
    faded.build (-0.5f, blockSize);
    before.build (-0.5f, blockSize);
    after.build (0.6f, blockSize);

    double peak = 0.0, worst = 0.0;

    for (size_t at = 0; at + blockSize <= input.size(); at += blockSize)
    {
        if (at == change)
            faded.build (0.6f, blockSize);

        const auto f = faded.play (input, at, blockSize);
        const auto o = before.play (input, at, blockSize), n = after.play (input, at, blockSize);

        for (size_t k = 0; k < f.size(); ++k)
        {
            const auto t = (double) (at + k) - (double) change + 1.0;
            const auto gain = t <= 0.0 ? 0.0 : t >= 960.0 ? 1.0 : 0.5 - 0.5 * std::cos (pi * t / 960.0);
            const auto expected = (double) o[k] + gain * ((double) n[k] - (double) o[k]);
            peak = std::max (peak, std::abs (expected));
            worst = std::max (worst, std::abs ((double) f[k] - expected));
        }
    }

    EXPECT_LT (worst, 1e-5 * peak) << "peak " << peak;
}

// Installed (in real time), the new IR sum's convolver is first given the
// next 20 ms of input, faded in as a build gives it the last 20 ms, while the
// old sound alone plays on; then the same fade runs. A change that loads a
// microphone brings its IR into the engine's slot.
TEST (ChangeFade, AnInstalledChangePlaysTheOldSoundWhileItIsPrimedThenFades)
{
    std::mt19937 rng (31);
    const auto mic1 = randomIR (rng, 450), mic2 = randomIR (rng, 300), newMic2 = randomIR (rng, 350);
    const auto input = randomSignal (rng, 14000, 0.2f);
    constexpr size_t change = 6016;   // a multiple of every block size

    for (int blockSize : { 32, 128, 1504 })
    {
        SCOPED_TRACE (blockSize);
        Player faded (true, mic1, mic2), before (false, mic1, mic2), after (false, mic1, newMic2);
        faded.build (-0.5f, blockSize);
        before.build (-0.5f, blockSize);
        after.build (0.6f, blockSize);

        double peak = 0.0, worstPriming = 0.0, worst = 0.0;

        for (size_t at = 0; at + (size_t) blockSize <= input.size(); at += (size_t) blockSize)
        {
            if (at == change)
            {
                faded.install (0.6f, blockSize, 0.0f, newMic2);
                EXPECT_TRUE (faded.engine.isFading());
            }

            const auto f = faded.play (input, at, blockSize);
            const auto o = before.play (input, at, blockSize), n = after.play (input, at, blockSize);

            for (size_t k = 0; k < f.size(); ++k)
            {
                const auto t = (double) (at + k) - (double) change - 960.0 + 1.0;
                const auto gain = t <= 0.0 ? 0.0 : t >= 960.0 ? 1.0 : 0.5 - 0.5 * std::cos (pi * t / 960.0);
                const auto expected = (double) o[k] + gain * ((double) n[k] - (double) o[k]);
                peak = std::max (peak, std::abs (expected));
                worst = std::max (worst, std::abs ((double) f[k] - expected));

                if (t <= 0.0)
                    worstPriming = std::max (worstPriming, std::abs ((double) f[k] - (double) o[k]));
            }
        }

        EXPECT_EQ (worstPriming, 0.0) << "the old sound, bit for bit, until the fade starts";
        EXPECT_LT (worst, 1e-5 * peak) << "peak " << peak;
        EXPECT_FALSE (faded.engine.isFading());

        for (int i = 0; i < (int) newMic2.size(); ++i)
            ASSERT_EQ (faded.engine.getMicIR (1).getSample (0, i), newMic2[(size_t) i]);
    }
}

TEST (ChangeFade, ABuildDuringAFadeEndsItAndEcoModeStillSwitches)
{
    // Called directly, the engine may get a new IR sum while a fade runs:
    // that fade ends, and a build into eco mode then leaves no fade behind.
    Player player (true, { 1.0f }, { 0.5f });
    const std::vector<float> input (4096, 0.1f);

    player.build (-1.0f, 64);
    player.play (input, 0, 64);
    player.build (1.0f, 64);
    ASSERT_TRUE (player.engine.isFading());
    player.play (input, 64, 64);

    player.build (-1.0f, 64, 1.0f);
    EXPECT_FALSE (player.engine.isFading());

    const auto out = player.play (input, 128, 64);
    EXPECT_NEAR (out.back(), 0.6f, 1e-6f);   // eco mode, microphone 1 alone, at once
}

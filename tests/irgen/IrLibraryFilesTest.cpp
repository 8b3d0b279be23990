// Checks the generated IR library beside the test executable: every file of
// every rate folder, read through the framework's WAV reader, measured with a
// DFT written here, and compared with what each choice promises to sound like.

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "CabinetModel.h"
#include "IrTraits.h"
#include "irlibrary/IRCatalogue.h"

#include <cmath>
#include <complex>
#include <map>


/** How closely the shipped library's samples agree with the model computed
    by this test program: exactly in a native build, whose generator wrote
    them; within rounding of the maths library in the Windows cross build,
    which ships the files its build machine generated. */
#if JUCE_WINDOWS
static constexpr double libraryAgreement = 1.0e-6;
#else
static constexpr double libraryAgreement = 0.0;
#endif

namespace
{
    // The rows and rates are the catalogue's; the file-name form is written
    // out here, and EveryRateFolderHoldsTheSame68ReadableMonoFiles checks a
    // few names and the count by hand.
    using Row = IRCatalogue::Row;

    const auto& rows = IRCatalogue::rows;

    std::vector<int> rateList()
    {
        std::vector<int> rates;

        for (const auto& folder : IRCatalogue::rateFolders)
            rates.push_back (folder.sampleRate);

        return rates;
    }

    const std::vector<int> rates = rateList();

    juce::String fileName (int number, bool tube, const juce::String& model, const juce::String& speaker)
    {
        return juce::String (number).paddedLeft ('0', 3) + (tube ? "a-" : "d-") + model + "-" + speaker + "-4x12.wav";
    }

    juce::String fileName (int number, bool tube, const Row& row)
    {
        return fileName (number, tube, row.model, IRCatalogue::speakerName (row.speaker));
    }

    const Row& rowOf (const juce::String& model, const juce::String& speaker)
    {
        for (const auto& r : rows)
            if (model == r.model && speaker == IRCatalogue::speakerName (r.speaker))
                return r;

        throw std::logic_error ("no such row");
    }

    juce::File libraryFolder()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                   .getParentDirectory().getChildFile ("IRs_QuillamoreCabs");
    }

    struct Ir
    {
        std::vector<double> x;
        double rate = 0;
        int channels = 0;
        bool readable = false;
    };

    Ir readIr (const juce::File& file)
    {
        Ir ir;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        if (reader == nullptr || reader->lengthInSamples > 10000000)
            return ir;

        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
        ir.readable = reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        ir.rate = reader->sampleRate;
        ir.channels = (int) reader->numChannels;
        ir.x.assign (b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
        return ir;
    }

    /** Every file of the built library, read once. */
    const Ir& libraryIr (int rate, const juce::String& name)
    {
        static std::map<juce::String, Ir> cache;
        const auto key = juce::String (rate) + "/" + name;
        auto it = cache.find (key);

        if (it == cache.end())
            it = cache.emplace (key, readIr (libraryFolder().getChildFile (key))).first;

        return it->second;
    }

    /** The DFT of the IR at hz. */
    std::complex<double> spectrum (const Ir& ir, double hz)
    {
        // a phasor rotated sample by sample, written out to keep it fast
        const double w = 2.0 * juce::MathConstants<double>::pi * hz / ir.rate;
        const double c = std::cos (w), s = -std::sin (w);
        double pr = 1.0, pi = 0.0, re = 0.0, im = 0.0;

        for (double v : ir.x)
        {
            re += v * pr;
            im += v * pi;
            const double nr = pr * c - pi * s;
            pi = pr * s + pi * c;
            pr = nr;
        }

        return { re, im };
    }

    constexpr double gridLowHz = 20.0;
    constexpr int gridPointsPerOctave = 24, gridPoints = 24 * 10;

    double gridHz (int i)   { return gridLowHz * std::pow (2.0, (i + 0.5) / gridPointsPerOctave); }

    /** Power of the IR's DFT on a fixed log grid (24 points an octave from
        20 Hz), relative to the IR's energy; computed once per IR. */
    const std::vector<double>& powerGrid (const Ir& ir)
    {
        static std::map<const Ir*, std::vector<double>> cache;
        auto& grid = cache[&ir];

        if (grid.empty())
        {
            double energy = 0;

            for (double v : ir.x)
                energy += v * v;

            for (int i = 0; i < gridPoints; ++i)
                grid.push_back (std::norm (spectrum (ir, gridHz (i))) / std::max (energy, 1.0e-30));
        }

        return grid;
    }

    /** Mean power of the grid points from lo to hi, in dB. */
    double bandDb (const Ir& ir, double lo, double hi)
    {
        const auto& grid = powerGrid (ir);
        double sum = 0;
        int count = 0;

        for (int i = 0; i < gridPoints; ++i)
            if (gridHz (i) >= lo && gridHz (i) < hi)
            {
                sum += grid[(size_t) i];
                ++count;
            }

        jassert (count > 0);
        return 10.0 * std::log10 (sum / std::max (count, 1) + 1.0e-30);
    }

    /** Third-octave band levels from lo to hi (centre frequencies), in dB. */
    std::vector<double> thirdOctaves (const Ir& ir, double lo, double hi)
    {
        std::vector<double> levels;

        for (double f = lo; f <= hi * 1.01; f *= std::pow (2.0, 1.0 / 3.0))
            levels.push_back (bandDb (ir, f / std::pow (2.0, 1.0 / 6.0), f * std::pow (2.0, 1.0 / 6.0)));

        return levels;
    }

    /** Largest difference between two band-level curves once their mean level is aligned. */
    double shapeDifferenceDb (const std::vector<double>& a, const std::vector<double>& b)
    {
        double meanDiff = 0;

        for (size_t i = 0; i < a.size(); ++i)
            meanDiff += (a[i] - b[i]) / (double) a.size();

        double worst = 0;

        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max (worst, std::abs (a[i] - b[i] - meanDiff));

        return worst;
    }

    /** Calls fn (rate, name, row, position, tube) for every file of the library. */
    template <typename Fn>
    void forEachFile (Fn fn)
    {
        for (int rate : rates)
            for (const auto& r : rows)
                for (int p = 0; p < r.numPositions; ++p)
                    for (bool tube : { true, false })
                        fn (rate, fileName (r.firstNumber + p, tube, r), r, p, tube);
    }
}

TEST (IrLibraryFiles, EveryRateFolderHoldsTheSame68ReadableMonoFiles)
{
    ASSERT_TRUE (libraryFolder().isDirectory()) << libraryFolder().getFullPathName();

    for (int rate : rates)
    {
        const auto folder = libraryFolder().getChildFile (juce::String (rate));
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 68) << folder.getFullPathName();

        // spot rows of the published list, written out by hand
        for (const char* name : { "001a-SM57-V30-4x12.wav", "012d-SM57-G12T75-4x12.wav", "025a-i5-G12T75-4x12.wav",
                                  "027d-i5-V30-4x12.wav", "028a-SM7-V30-4x12.wav", "031d-SM7-V30-4x12.wav",
                                  "034d-SM58-V30-4x12.wav" })
            EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << rate << "/" << name;
    }

    int checked = 0;

    forEachFile ([&] (int rate, const juce::String& name, const Row&, int, bool)
    {
        SCOPED_TRACE ((juce::String (rate) + "/" + name).toStdString());
        const auto& ir = libraryIr (rate, name);
        ASSERT_TRUE (ir.readable);
        EXPECT_EQ (ir.channels, 1);
        EXPECT_EQ (ir.rate, (double) rate);
        EXPECT_GE (ir.x.size(), (size_t) (0.1 * rate));
        EXPECT_LE (ir.x.size(), (size_t) (0.2 * rate));

        double absSum = 0;

        for (double v : ir.x)
        {
            ASSERT_TRUE (std::isfinite (v));
            ASSERT_LE (std::abs (v), 1.0);
            absSum += std::abs (v);
        }

        // well above the loader's 0.01 floor, so it is normalised to 1, not damped
        EXPECT_GT (absSum, 1.0);
        ++checked;
    });

    EXPECT_EQ (checked, 204);

    // nothing half-written is left beside the library
    const auto parent = libraryFolder().getParentDirectory();
    EXPECT_FALSE (parent.getChildFile ("IRs_QuillamoreCabs.partial").exists());
    EXPECT_FALSE (parent.getChildFile ("IRs_QuillamoreCabs.previous").exists());
}

TEST (IrLibraryFiles, OnsetAtSampleZeroAndDecayToSilence)
{
    forEachFile ([&] (int rate, const juce::String& name, const Row&, int, bool)
    {
        SCOPED_TRACE ((juce::String (rate) + "/" + name).toStdString());
        const auto& x = libraryIr (rate, name).x;
        ASSERT_FALSE (x.empty());

        size_t peakIndex = 0;

        for (size_t i = 0; i < x.size(); ++i)
            if (std::abs (x[i]) > std::abs (x[peakIndex]))
                peakIndex = i;

        const double peak = std::abs (x[peakIndex]);
        EXPECT_NE (x[0], 0.0);
        EXPECT_LT (peakIndex, (size_t) (rate / 2000));   // within 0.5 ms

        const size_t tail = (size_t) (rate / 100);         // the last 10 ms
        double tailPeak = 0;

        for (size_t i = x.size() - tail; i < x.size(); ++i)
            tailPeak = std::max (tailPeak, std::abs (x[i]));

        EXPECT_LT (tailPeak, peak * 1.0e-3) << "tail at " << 20.0 * std::log10 (tailPeak / peak) << " dB";
    });
}

TEST (IrLibraryFiles, CapCentreChoicesMixInPhase)
{
    // Minimum-phase IRs with their onset at sample 0 add up without combing:
    // two models at the cap centre of the same speaker, through the same amp,
    // never differ by 90 degrees or more in phase across the guitar's range
    // (a delay of 0.1 ms between them would already break this at 2.5 kHz).
    for (int rate : rates)
        for (const char* speaker : { "V30", "G12T75" })
            for (bool tube : { true, false })
            {
                std::vector<const Ir*> irs;
                std::vector<juce::String> names;

                for (const auto& r : rows)
                    if (juce::String (IRCatalogue::speakerName (r.speaker)) == speaker)
                        {
                            names.push_back (fileName (r.firstNumber, tube, r));
                            irs.push_back (&libraryIr (rate, names.back()));
                        }

                for (int i = 0; i < 48; ++i)
                {
                    const double hz = 80.0 * std::pow (5000.0 / 80.0, i / 47.0);
                    std::vector<std::complex<double>> h;

                    for (auto* ir : irs)
                        h.push_back (spectrum (*ir, hz));

                    for (size_t a = 0; a < h.size(); ++a)
                        for (size_t b = a + 1; b < h.size(); ++b)
                        {
                            const double cosDiff = std::real (h[a] * std::conj (h[b])) / (std::abs (h[a]) * std::abs (h[b]));
                            EXPECT_GT (cosDiff, 0.0)
                                << rate << " " << names[a] << " + " << names[b] << " at " << hz << " Hz";
                        }
                }
            }
}

namespace
{
    /** In-place radix-2 complex FFT in double precision (size a power of two);
        the inverse is scaled by 1/n. */
    void fftInPlace (std::vector<std::complex<double>>& v, bool inverse)
    {
        const size_t n = v.size();
        static std::vector<std::complex<double>> twiddles;

        if (twiddles.size() != n / 2)
        {
            twiddles.resize (n / 2);

            for (size_t k = 0; k < n / 2; ++k)
                twiddles[k] = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * (double) k / (double) n);
        }

        for (size_t i = 1, j = 0; i < n; ++i)
        {
            size_t bit = n >> 1;

            for (; j & bit; bit >>= 1)
                j ^= bit;

            j ^= bit;

            if (i < j)
                std::swap (v[i], v[j]);
        }

        for (size_t len = 2; len <= n; len <<= 1)
        {
            const size_t step = n / len;

            for (size_t i = 0; i < n; i += len)
                for (size_t k = 0; k < len / 2; ++k)
                {
                    const double wr = twiddles[k * step].real();
                    const double wi = inverse ? -twiddles[k * step].imag() : twiddles[k * step].imag();
                    const auto u = v[i + k], x = v[i + k + len / 2];
                    const std::complex<double> t (x.real() * wr - x.imag() * wi, x.real() * wi + x.imag() * wr);
                    v[i + k] = u + t;
                    v[i + k + len / 2] = u - t;
                }
        }

        if (inverse)
            for (auto& x : v)
                x /= (double) n;
    }
}

TEST (IrLibraryFiles, MinimumPhase)
{
    // A minimum-phase IR is the one that its magnitude alone determines: the
    // folded real cepstrum rebuilds it. This is checked on the generator's
    // double-precision response (the float rounding of the files fills the
    // stopband, some 200 dB down, with noise that the cepstrum cannot take),
    // and every file must hold exactly that response rounded to float. The
    // response is weighted by r^n first, which keeps a minimum-phase IR minimum
    // phase and moves its zeros at Nyquist inside the unit circle, out of the
    // rounding noise; zeros further out than 1/r, or a late onset, still fail.
    // At 44.1 and 48 kHz r is 0.99, so that a reflection whose added path rose
    // above the direct one (zeros only just outside the circle) fails too; at
    // 96 kHz the response falls below double precision long before Nyquist,
    // and only r = 0.8 keeps the cepstrum out of that noise.
    const size_t n = 1 << 16;
    std::vector<std::complex<double>> v (n);

    for (int rate : rates)
        for (const auto& entry : irgen::allEntries())
        {
            const double r = rate < 96000 ? 0.99 : 0.8;
            const double limit = rate < 96000 ? 1.0e-4 : 1.0e-10;
            SCOPED_TRACE ((juce::String (rate) + "/" + entry.fileName()).toStdString());
            const auto response = irgen::cabinetModel::render (entry, (double) rate);
            const auto& file = libraryIr (rate, entry.fileName());
            ASSERT_EQ (file.x.size(), response.size());
            ASSERT_LT (response.size(), n / 2);

            for (size_t i = 0; i < response.size(); ++i)
                ASSERT_NEAR (file.x[i], (double) (float) response[i], libraryAgreement) << "sample " << i;

            std::vector<double> x (response.size());
            double w = 1.0;

            for (size_t i = 0; i < x.size(); ++i, w *= r)
                x[i] = response[i] * w;

            std::fill (v.begin(), v.end(), 0.0);
            std::copy (x.begin(), x.end(), v.begin());
            fftInPlace (v, false);

            for (auto& c : v)
                c = std::log (std::max (std::abs (c), 1.0e-300));

            fftInPlace (v, true);   // real cepstrum

            for (size_t i = 1; i < n / 2; ++i)
                v[i] *= 2.0;

            for (size_t i = n / 2 + 1; i < n; ++i)
                v[i] = 0.0;

            fftInPlace (v, false);

            for (auto& c : v)
                c = std::exp (c);

            fftInPlace (v, true);   // the minimum-phase IR of that magnitude

            double err = 0, energy = 0;

            for (size_t i = 0; i < x.size(); ++i)
            {
                err += std::norm (v[i] - x[i]);
                energy += x[i] * x[i];
            }

            EXPECT_LT (err / energy, limit);
        }
}

TEST (IrLibraryFiles, RollOffAbove8kHz)
{
    forEachFile ([&] (int rate, const juce::String& name, const Row&, int, bool)
    {
        SCOPED_TRACE ((juce::String (rate) + "/" + name).toStdString());
        const auto& ir = libraryIr (rate, name);
        EXPECT_LT (bandDb (ir, 8000, 16000), bandDb (ir, 1000, 4000) - 20.0);
    });
}

namespace
{
    /** measure (samples, rate) of an IR, computed once per IR and kind of measurement. */
    template <typename Measure>
    const auto& oncePerIr (const Ir& ir, Measure measure)
    {
        using Result = decltype (measure (std::vector<float>(), 0.0));
        static std::map<const Ir*, Result> cache;
        auto it = cache.find (&ir);

        if (it == cache.end())
            it = cache.emplace (&ir, measure ({ ir.x.begin(), ir.x.end() }, ir.rate)).first;

        return it->second;
    }

    /** The traits of an IR as measured against real cabinets. */
    const irtraits::Traits& traitsOf (const Ir& ir)     { return oncePerIr (ir, irtraits::measure); }

    /** The 1/6-octave levels relative to the IR's reference level. */
    const irtraits::Levels& levelsOf (const Ir& ir)     { return oncePerIr (ir, irtraits::levels); }

    /** Mean 1/6-octave level from lo to hi Hz, in dB of the reference level. */
    double level (const Ir& ir, double lo, double hi)
    {
        const auto& l = levelsOf (ir);
        double sum = 0;
        int count = 0;

        for (size_t i = 0; i < l.hz.size(); ++i)
            if (l.hz[i] >= lo && l.hz[i] <= hi)
            {
                sum += l.sixth[i];
                ++count;
            }

        jassert (count > 0);
        return sum / std::max (count, 1);
    }

    /** Largest 1/6-octave level from lo to hi Hz. */
    double highest (const Ir& ir, double lo, double hi)
    {
        const auto& l = levelsOf (ir);
        double best = -1.0e9;

        for (size_t i = 0; i < l.hz.size(); ++i)
            if (l.hz[i] >= lo && l.hz[i] <= hi)
                best = std::max (best, l.sixth[i]);

        return best;
    }

    const Ir& fileAt (int rate, const char* model, const char* speaker, int position, bool tube)
    {
        return libraryIr (rate, fileName (rowOf (model, speaker).firstNumber + position, tube, model, speaker));
    }

    const char* const modelsOnBothSpeakers[] { "SM57", "MD421", "AT4050", "MD21", "i5", "SM7" };
}

TEST (IrLibraryTraits, EveryFileLiesInsideWhatMeasuredCabinetsSpan)
{
    forEachFile ([&] (int rate, const juce::String& name, const Row&, int, bool)
    {
        const auto& t = traitsOf (libraryIr (rate, name));

        for (const auto& range : irtraits::measuredCabinets())
            EXPECT_TRUE (range.inRange (t)) << rate << "/" << name << ": " << range.name << " " << range.read (t)
                                            << " " << range.unit << ", measured cabinets " << range.min << " .. " << range.max;
    });
}

TEST (IrLibraryTraits, DefaultSoundLiesInTheMiddleOfMeasuredCabinets)
{
    // the first file of the list, SM57 on the V30 at the cap centre through a tube amp
    for (int rate : rates)
    {
        const auto& t = traitsOf (libraryIr (rate, "001a-SM57-V30-4x12.wav"));

        for (const char* name : { "presence", "air", "fine structure" })
        {
            const auto& range = irtraits::trait (name);
            EXPECT_TRUE (range.inMiddle80 (t)) << rate << ": " << name << " " << range.read (t) << " " << range.unit
                                               << ", middle 80 % of measured cabinets " << range.p10 << " .. " << range.p90;
        }
    }
}

TEST (IrLibraryTraits, CapCentreIsBrighterThanTheEdge)
{
    const auto brightness = [] (const Ir& ir) { return level (ir, 2000, 6000) - level (ir, 100, 1000); };

    for (int rate : rates)
        for (const auto& r : rows)
            for (bool tube : { true, false })
                for (int p = 1; p < r.numPositions; ++p)
                {
                    const auto& prev = libraryIr (rate, fileName (r.firstNumber + p - 1, tube, r));
                    const auto& here = libraryIr (rate, fileName (r.firstNumber + p, tube, r));
                    SCOPED_TRACE (juce::String (rate) + " " + fileName (r.firstNumber + p, tube, r));

                    // toward the edge it gets darker; each place hears its own
                    // cone modes, so a step may come out a little brighter, never
                    // by much, and neighbours differ audibly somewhere
                    EXPECT_LT (brightness (here) - brightness (prev), 2.5);
                    EXPECT_GT (shapeDifferenceDb (thirdOctaves (prev, 100, 6300), thirdOctaves (here, 100, 6300)), 0.5);

                    if (p == r.numPositions - 1)
                    {
                        EXPECT_GT (brightness (libraryIr (rate, fileName (r.firstNumber, tube, r))) - brightness (here), 3.0);
                    }
                }
}

TEST (IrLibraryTraits, V30IsForwardInTheUpperMidsAgainstTheG12T75)
{
    const auto upperMids = [] (const Ir& ir) { return level (ir, 1500, 4000) - level (ir, 300, 1000); };

    for (int rate : rates)
        for (const char* model : modelsOnBothSpeakers)
            for (bool tube : { true, false })
            {
                SCOPED_TRACE (juce::String (rate) + " " + model + (tube ? " tube" : " transistor"));
                const auto& v30 = fileAt (rate, model, "V30", 0, tube);
                const auto& g12t75 = fileAt (rate, model, "G12T75", 0, tube);
                EXPECT_GT (upperMids (v30) - upperMids (g12t75), 1.5);

                // the G12T75's scooped mids leave its top the brighter one
                EXPECT_GT (traitsOf (g12t75).airDb, traitsOf (v30).airDb);
            }
}

TEST (IrLibraryTraits, TubeIsLooserAndFullerInTheLowsThanTransistorWithoutLosingThem)
{
    const auto resonance = [] (const Ir& ir) { return highest (ir, 60, 200) - level (ir, 300, 600); };
    const auto lows = [] (const Ir& ir) { return level (ir, 60, 200); };

    forEachFile ([&] (int rate, const juce::String& name, const Row& r, int p, bool tube)
    {
        if (! tube)
            return;

        SCOPED_TRACE (juce::String (rate) + "/" + name);
        const auto& valve = libraryIr (rate, name);
        const auto& solid = libraryIr (rate, fileName (r.firstNumber + p, false, r));

        // the omnidirectional MD21 has no proximity bass to lean on: its
        // transistor corner stays inside the whole range of real ones
        const bool omni = juce::String (r.model) == "MD21";
        EXPECT_GT (resonance (valve) - resonance (solid), omni ? 1.0 : 1.2);    // looser: a bigger low resonance
        EXPECT_GT (lows (valve) - lows (solid), 1.0);                           // fuller

        // the transistor keeps a low end: its corner within the middle of real cabinets' corners
        EXPECT_LE (traitsOf (solid).lowCornerHz, omni ? irtraits::trait ("low corner").max : irtraits::trait ("low corner").p90);
        EXPECT_GT (lows (solid), omni ? -9.0 : -6.0);
    });
}

TEST (IrLibraryTraits, MicrophonesFollowTheirPublishedCurves)
{
    // What each microphone adds to the cabinet, seen against the flat
    // condenser on the same speaker, position and amp: where its presence
    // peak lies on the maker's curve.
    struct Peak { const char* model; double loHz, hiHz; };
    const Peak peaks[] { { "SM57", 4500, 7000 }, { "SM58", 3500, 6000 }, { "i5", 4000, 7000 },
                         { "MD421", 2500, 5000 }, { "MD21", 3500, 7000 } };
    const auto bass = [] (const Ir& ir) { return level (ir, 60, 200) - level (ir, 500, 1000); };

    for (int rate : rates)
        for (bool tube : { true, false })
        {
            SCOPED_TRACE (juce::String (rate) + (tube ? " tube" : " transistor"));
            const auto& flat = fileAt (rate, "AT4050", "V30", 0, tube);
            const auto difference = [&] (const Ir& ir, size_t i) { return levelsOf (ir).sixth[i] - levelsOf (flat).sixth[i]; };
            const auto& hz = levelsOf (flat).hz;

            for (const auto& peak : peaks)
            {
                const auto& mic = fileAt (rate, peak.model, "V30", 0, tube);
                size_t best = 0;

                for (size_t i = 0; i < hz.size(); ++i)
                    if (hz[i] >= 2000 && hz[i] <= 10000 && (best == 0 || difference (mic, i) > difference (mic, best)))
                        best = i;

                EXPECT_GE (hz[best], peak.loHz) << peak.model;
                EXPECT_LE (hz[best], peak.hiHz) << peak.model;
                EXPECT_GT (difference (mic, best), 1.0) << peak.model;
            }

            // the SM7 is nearly flat through the guitar's range
            const auto& sm7 = fileAt (rate, "SM7", "V30", 0, tube);

            for (size_t i = 0; i < hz.size(); ++i)
            {
                if (hz[i] >= 200 && hz[i] <= 6000)
                {
                    EXPECT_LT (std::abs (difference (sm7, i)), 2.0) << "SM7 at " << hz[i] << " Hz";
                }
            }

            // the MD421's presence stands above the SM57's, on both speakers
            for (const char* speaker : { "V30", "G12T75" })
                EXPECT_GT (traitsOf (fileAt (rate, "MD421", speaker, 0, tube)).presenceDb
                             - traitsOf (fileAt (rate, "SM57", speaker, 0, tube)).presenceDb, 1.0) << speaker;

            // proximity bass: none on the omni MD21, less on the SM58 (capsule further back) than the SM57
            for (const char* directional : { "SM57", "SM58", "SM7", "i5", "MD421", "AT4050" })
                EXPECT_GT (bass (fileAt (rate, directional, "V30", 0, tube)) - bass (fileAt (rate, "MD21", "V30", 0, tube)), 1.0)
                    << directional;

            EXPECT_GT (bass (fileAt (rate, "SM57", "V30", 0, tube)) - bass (fileAt (rate, "SM58", "V30", 0, tube)), 0.5);
        }
}

TEST (IrLibraryFiles, SameResponseAtEveryRate)
{
    // A cabinet has one response: every file's 1/6-octave levels, 40 Hz to
    // 18 kHz (below 0.9 of the lowest rate's Nyquist frequency), agree within
    // 0.5 dB across the three folders.
    std::vector<double> centres;

    for (double f = 40.0; f <= 18000.0; f *= std::pow (2.0, 1.0 / 6.0))
        centres.push_back (f);

    const auto bands = [&] (const Ir& ir) { return irtraits::bandLevels ({ ir.x.begin(), ir.x.end() }, ir.rate, centres, 1.0 / 6.0); };

    for (const auto& r : rows)
        for (int p = 0; p < r.numPositions; ++p)
            for (bool tube : { true, false })
            {
                const auto name = fileName (r.firstNumber + p, tube, r);
                const auto ref = bands (libraryIr (48000, name));
                ASSERT_EQ (ref.size(), centres.size());

                for (int rate : { 44100, 96000 })
                {
                    const auto other = bands (libraryIr (rate, name));
                    ASSERT_EQ (other.size(), centres.size());

                    for (size_t i = 0; i < centres.size(); ++i)
                        EXPECT_NEAR (other[i], ref[i], 0.5) << rate << "/" << name << " at " << centres[i] << " Hz";
                }
            }
}

TEST (IrLibraryTraits, DefaultLiesInsideTheBandOfMeasuredCabinets)
{
    // 1/6-octave levels of ten measured closed 4x12s, SM57 close on axis:
    // the default's, 60 Hz to 14 kHz, inside their min..max in every band and
    // inside their middle 80 % in at least 80 % of the bands. That holds the
    // low end (its corner, no boom at 63 to 100 Hz), the low mids, the
    // presence and the top octave's shelf all at once.
    std::vector<irtraits::BandRow> band;

    for (const auto& row : irtraits::parseBand (juce::File (CABSIM_IR_BAND_PATH).loadFileAsString().toStdString()))
        if (row.hz >= 60.0 && row.hz <= 14500.0)
            band.push_back (row);

    ASSERT_EQ (band.size(), 48u);
    std::vector<double> centres;

    for (const auto& row : band)
        centres.push_back (row.hz);

    for (int rate : rates)
    {
        const auto& ir = libraryIr (rate, "001a-SM57-V30-4x12.wav");
        const auto at = irtraits::bandLevels ({ ir.x.begin(), ir.x.end() }, ir.rate, centres, 1.0 / 6.0);
        ASSERT_EQ (at.size(), band.size());
        int middle = 0;

        for (size_t i = 0; i < band.size(); ++i)
        {
            EXPECT_GE (at[i], band[i].min) << rate << " at " << band[i].hz << " Hz";
            EXPECT_LE (at[i], band[i].max) << rate << " at " << band[i].hz << " Hz";
            middle += at[i] >= band[i].p10 && at[i] <= band[i].p90;
        }

        EXPECT_GE (middle, (int) std::ceil (0.8 * (double) band.size())) << rate;
    }
}

TEST (IrLibraryTraits, MicrophonesDifferAsMuchAsRealOnes)
{
    // The seven models at the V30's cap centre: per 1/6-octave band from
    // 60 Hz to 10 kHz the loudest minus the quietest, on average at least
    // 3 dB (seven real microphones on the same cabinets: 3.4 to 5.8 dB).
    std::vector<double> centres;

    for (double f = 60.0; f <= 10000.0; f *= std::pow (2.0, 1.0 / 6.0))
        centres.push_back (f);

    for (int rate : rates)
        for (bool tube : { true, false })
        {
            std::vector<std::vector<double>> mics;

            for (const char* model : { "SM57", "SM58", "SM7", "i5", "MD421", "MD21", "AT4050" })
            {
                const auto& ir = fileAt (rate, model, "V30", 0, tube);
                mics.push_back (irtraits::bandLevels ({ ir.x.begin(), ir.x.end() }, ir.rate, centres, 1.0 / 6.0));
            }

            EXPECT_GE (irtraits::spreadDb (mics), 3.0) << rate << (tube ? " tube" : " transistor");
        }
}

TEST (IrLibraryTraits, EveryPlaceOnTheConeHasItsOwnFineStructure)
{
    // The box's reflections and the cone modes that a microphone hears come
    // from the cabinet's geometry and the microphone's place, so no comb is
    // shared by the whole library: two files from different speakers or
    // different places on the cone have fine-structure patterns (1/24- minus
    // 1/3-octave level, 1 to 8 kHz) that correlate below 0.5, as two
    // different real cabinets do (about 0.4; a comb shared by the whole
    // library: 0.8 to 1).
    const auto entries = irgen::allEntries();
    std::vector<std::vector<double>> fine;

    for (const auto& e : entries)
    {
        const auto& ir = libraryIr (48000, e.fileName());
        fine.push_back (irtraits::fineStructure ({ ir.x.begin(), ir.x.end() }, ir.rate));
    }

    for (size_t a = 0; a < entries.size(); ++a)
        for (size_t b = a + 1; b < entries.size(); ++b)
        {
            const auto& ea = entries[a];
            const auto& eb = entries[b];

            if (ea.row.speaker == eb.row.speaker
                 && irgen::cabinetModel::positionAmount (ea.position, ea.row.numPositions)
                      == irgen::cabinetModel::positionAmount (eb.position, eb.row.numPositions))
                continue;

            EXPECT_LT (irtraits::correlation (fine[a], fine[b]), 0.5) << ea.fileName() << " and " << eb.fileName();
        }
}

namespace
{
    bool runGenerator (const juce::File& target)
    {
        juce::ChildProcess generator;

        if (! generator.start (juce::StringArray { CABSIM_IRGEN_PATH, target.getFullPathName() }))
            return false;

        generator.readAllProcessOutput();
        return generator.waitForProcessToFinish (60000) && generator.getExitCode() == 0;
    }

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock m;
        f.loadFileAsData (m);
        return m;
    }
}

TEST (IrLibraryGenerator, SameBytesOnEveryRun)
{
    juce::TemporaryFile tempA, tempB;
    const auto a = tempA.getFile().getChildFile ("IRs_QuillamoreCabs");
    const auto b = tempB.getFile().getChildFile ("IRs_QuillamoreCabs");
    ASSERT_TRUE (runGenerator (a));
    ASSERT_TRUE (runGenerator (b));

    forEachFile ([&] (int rate, const juce::String& name, const Row&, int, bool)
    {
        const auto path = juce::String (rate) + "/" + name;
        const auto bytes = bytesOf (a.getChildFile (path));
        ASSERT_GT (bytes.getSize(), 44u) << path;
        EXPECT_TRUE (bytes == bytesOf (b.getChildFile (path))) << path;

        // The cross build ships the library its build machine made (see
        // libraryAgreement); a native build's generator makes those bytes.
        if (libraryAgreement == 0.0)
        {
            EXPECT_TRUE (bytes == bytesOf (libraryFolder().getChildFile (path))) << path;
        }
    });

    tempA.getFile().deleteRecursively();
    tempB.getFile().deleteRecursively();
}

TEST (IrLibraryGenerator, ReplacesTheWholeLibraryOrNothing)
{
    juce::TemporaryFile temp;
    const auto base = temp.getFile();
    const auto target = base.getChildFile ("IRs_QuillamoreCabs");

    // an old library with a stray file is replaced whole
    ASSERT_TRUE (target.getChildFile ("48000").createDirectory());
    ASSERT_TRUE (target.getChildFile ("48000/stale.wav").replaceWithText ("old"));
    ASSERT_TRUE (runGenerator (target));
    EXPECT_FALSE (target.getChildFile ("48000/stale.wav").exists());
    EXPECT_EQ (target.getChildFile ("96000").getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 68);
    EXPECT_FALSE (base.getChildFile ("IRs_QuillamoreCabs.partial").exists());
    EXPECT_FALSE (base.getChildFile ("IRs_QuillamoreCabs.previous").exists());

    // a target that cannot be written fails, and leaves nothing behind
    const auto blocker = base.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_FALSE (runGenerator (blocker.getChildFile ("IRs_QuillamoreCabs")));
    EXPECT_TRUE (blocker.existsAsFile());

    base.deleteRecursively();
}

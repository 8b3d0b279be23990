// cabsim_irtraits: measures the traits of every IR of a library's rate folder
// against the spread of measured close-miked cabinets.
//
//   cabsim_irtraits <rate folder>            the summary table
//   cabsim_irtraits --files <rate folder>    one line per file, then the table
//   cabsim_irtraits --report <library folder> [<band.tsv>]
//                                            the default's band levels (against the
//                                            band of measured cabinets when given), the
//                                            closest pair of files, the microphones'
//                                            spread and the rates' worst difference
//
// Exits 1 when a file is missing or lies outside the measured range on some trait.

#include <juce_audio_formats/juce_audio_formats.h>

#include "CabinetModel.h"
#include "IrCatalogue.h"
#include "IrTraits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>

namespace
{
    bool readChannel0 (const juce::File& file, std::vector<float>& samples, double& rate)
    {
        // createReaderFor takes over the released stream; the true makes it delete that stream
        // when no reader can be made, so nothing leaks on the failing path.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        // The upper bound of 16,777,216 samples, near 350 s at 48 kHz, keeps the cast to int below
        // in range and the buffer limited. Zero length is refused, so success means at least one
        // sample.
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1 << 24))
            return false;

        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);

        if (! reader->read (&b, 0, b.getNumSamples(), 0, true, true))
            return false;

        // The outputs are written last, so a failed read leaves the caller's values as they were.
        samples.assign (b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
        rate = reader->sampleRate;
        return true;
    }

    // Takes its own copy because it sorts. 1, 2, 3, 10 gives 2.5, the mean of the middle two; an
    // empty list gives 0.
    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        const size_t n = v.size();
        return n == 0 ? 0.0 : (n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
    }
}

namespace
{
    struct File
    {
        irgen::IrEntry entry;
        std::vector<float> samples;
        double rate = 0;
    };

    // Loads the whole library first and prints afterwards, so an unreadable file ends the run with
    // 1 before any table appears. Levels out of range or a close pair show in the text alone: the
    // result is then still 0.
    int report (const juce::File& library, const juce::File& bandFile)
    {
        // Filled rate by rate in the order of allEntries(), so index i is the same entry in every
        // folder. The comparison of rates at the end depends on that.
        std::map<int, std::vector<File>> folders;

        for (int rate : irgen::libraryRates())
            for (const auto& entry : irgen::allEntries())
            {
                File f { entry, {}, 0 };

                if (! readChannel0 (library.getChildFile (juce::String (rate)).getChildFile (entry.fileName()), f.samples, f.rate))
                {
                    std::cerr << "cabsim_irtraits: cannot read " << rate << "/" << entry.fileName() << std::endl;
                    return 1;
                }

                folders[rate].push_back (std::move (f));
            }

        // The 48 kHz folder is the one analysed, with its first entry as the default.
        // libraryRates() must therefore contain 48000 and allEntries() must not be empty, or
        // front() has nothing to refer to.
        const auto& files = folders[48000];
        const auto& def = files.front();
        const std::vector<double> shown { 63, 80, 100, 250, 400, 4000, 8000, 12500 };
        const auto levels = irtraits::bandLevels (def.samples, def.rate, shown, 1.0 / 6.0);
        std::printf ("%s at 48 kHz, 1/6-octave levels re its 300 Hz - 3 kHz mean:\n", def.entry.fileName().toRawUTF8());

        for (size_t i = 0; i < shown.size(); ++i)
            std::printf ("  %7.0f Hz %6.1f dB\n", shown[i], levels[i]);

        if (bandFile != juce::File())
        {
            std::vector<double> centres;
            std::vector<irtraits::BandRow> band;

            // centres and band grow together, and the centres kept are below the 24 kHz Nyquist,
            // so bandLevels drops none and at[i] belongs to band[i].
            for (const auto& row : irtraits::parseBand (bandFile.loadFileAsString().toStdString()))
                if (row.hz >= 60.0 && row.hz <= 14500.0)
                {
                    centres.push_back (row.hz);
                    band.push_back (row);
                }

            const auto at = irtraits::bandLevels (def.samples, def.rate, centres, 1.0 / 6.0);
            int inRange = 0, inMiddle = 0;
            std::printf ("  band     level  (measured p10 / median / p90, min..max)\n");

            for (size_t i = 0; i < band.size(); ++i)
            {
                // Both limits count as inside. With min -6, p10 -3, p90 2 and max 5, a level of 1
                // prints no mark, 4 prints ~ and 6 prints !.
                const bool range = at[i] >= band[i].min && at[i] <= band[i].max;
                const bool middle = at[i] >= band[i].p10 && at[i] <= band[i].p90;
                inRange += range;
                inMiddle += middle;
                std::printf ("  %5.0f %6.1f %s (%.1f / %.1f / %.1f, %.1f..%.1f)\n", band[i].hz, at[i],
                             middle ? "   " : range ? " ~ " : " ! ", band[i].p10, band[i].median, band[i].p90,
                             band[i].min, band[i].max);
            }

            std::printf ("  inside the measured cabinets' min..max in %d of %zu bands 60 Hz - 14 kHz, p10..p90 in %d\n",
                         inRange, band.size(), inMiddle);
        }

        // The edges are 4000 Hz divided and multiplied by the square root of 2, one octave in all;
        // 1 ms is 48 samples at 48 kHz.
        std::printf ("  the 4 kHz octave 1 ms after its peak: %.1f dB\n",
                     irtraits::bandDecayDb (def.samples, def.rate, 2828.0, 5657.0, 0.001));

        // fine structure: the closest pair of files that differ in speaker or place on the cone
        std::vector<std::vector<double>> fine;

        // The patterns are computed ahead of the pair loop, one a file, because each costs an FFT
        // and the pairs grow with the square of the file count.
        for (const auto& f : files)
            fine.push_back (irtraits::fineStructure (f.samples, f.rate));

        struct Pair { double correlation; size_t a, b; };
        std::vector<Pair> pairs;

        for (size_t a = 0; a < files.size(); ++a)
            for (size_t b = a + 1; b < files.size(); ++b)
            {
                const auto& ea = files[a].entry;
                const auto& eb = files[b].entry;

                // Files that share both speaker and place are left out, so other differences on
                // the same spot do not fill the list. Comparing positionAmount rather than the
                // position index takes each row's own number of positions into account.
                if (ea.row.speaker == eb.row.speaker
                     && irgen::cabinetModel::positionAmount (ea.position, ea.row.numPositions)
                          == irgen::cabinetModel::positionAmount (eb.position, eb.row.numPositions))
                    continue;

                pairs.push_back ({ irtraits::correlation (fine[a], fine[b]), a, b });
            }

        std::sort (pairs.begin(), pairs.end(), [] (const Pair& x, const Pair& y) { return x.correlation > y.correlation; });
        const auto above = std::count_if (pairs.begin(), pairs.end(), [] (const Pair& x) { return x.correlation >= 0.5; });
        std::printf ("closest pairs of different speakers or places by fine-structure correlation (%zu pairs, %d at 0.5 or more):\n",
                     pairs.size(), (int) above);

        for (size_t i = 0; i < std::min<size_t> (5, pairs.size()); ++i)
            std::printf ("  %.2f  %s  %s\n", pairs[i].correlation, files[pairs[i].a].entry.fileName().toRawUTF8(),
                         files[pairs[i].b].entry.fileName().toRawUTF8());

        // the seven microphones at the V30's cap centre: per 1/6-octave band the
        // largest minus the smallest level, averaged over 60 Hz - 10 kHz
        std::vector<double> centres;

        // These are 45 centres a sixth of an octave apart, so neighbouring bands meet edge to edge
        // without gaps.
        for (double f = 60.0; f <= 10000.0; f *= std::pow (2.0, 1.0 / 6.0))
            centres.push_back (f);

        for (auto amp : { irgen::PowerAmp::tube, irgen::PowerAmp::transistor })
        {
            std::vector<std::vector<double>> mics;

            // spreadDb needs curves of equal length, which the shared centres give. With no match
            // mics is empty and the line shows 0 microphones and 0.0 dB.
            for (const auto& f : files)
                if (f.entry.amp == amp && f.entry.position == 0 && f.entry.row.speaker == irgen::Speaker::v30)
                    mics.push_back (irtraits::bandLevels (f.samples, f.rate, centres, 1.0 / 6.0));

            std::printf ("spread of the %zu microphones at the V30's cap centre (%s): %.1f dB\n", mics.size(),
                         amp == irgen::PowerAmp::tube ? "tube" : "transistor", irtraits::spreadDb (mics));
        }

        // the rates: 1/6-octave levels 40 Hz - 18 kHz of every file in every folder
        centres.clear();

        // The last of these 53 centres is near 16.3 kHz, below the Nyquist of 44.1 kHz files, so
        // the curves of the three rates have the same length and can be compared by k.
        for (double f = 40.0; f <= 18000.0; f *= std::pow (2.0, 1.0 / 6.0))
            centres.push_back (f);

        double worst = 0, worstHz = 0;
        juce::String worstName;

        for (size_t i = 0; i < files.size(); ++i)
        {
            std::vector<std::vector<double>> perRate;

            for (auto& [rate, folder] : folders)
                perRate.push_back (irtraits::bandLevels (folder[i].samples, folder[i].rate, centres, 1.0 / 6.0));

            // Two rates are tried both ways round and a curve also against itself; neither changes
            // the result. Levels of -3.0, -3.2 and -2.9 dB in one band give 0.3.
            for (size_t k = 0; k < centres.size(); ++k)
                for (const auto& a : perRate)
                    for (const auto& b : perRate)
                        if (std::abs (a[k] - b[k]) > worst)
                        {
                            worst = std::abs (a[k] - b[k]);
                            worstHz = centres[k];
                            worstName = files[i].entry.fileName();
                        }
        }

        std::printf ("rates 44.1 / 48 / 96 kHz: worst 1/6-octave difference 40 Hz - 18 kHz %.2f dB (%s at %.0f Hz)\n",
                     worst, worstName.toRawUTF8(), worstHz);
        return 0;
    }
}

// The argument count and first word pick the mode. Relative paths start from the working
// directory. A wrong call returns 2, to tell it from the 1 of a run that found something missing
// or out of range.
int main (int argc, char** argv)
{
    if ((argc == 3 || argc == 4) && juce::String (argv[1]) == "--report")
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        return report (cwd.getChildFile (juce::String::fromUTF8 (argv[2])),
                       argc == 4 ? cwd.getChildFile (juce::String::fromUTF8 (argv[3])) : juce::File());
    }

    const bool perFile = argc == 3 && juce::String (argv[1]) == "--files";

    if (argc != 2 && ! perFile)
    {
        std::cerr << "usage: cabsim_irtraits [--files] <rate folder>\n"
                     "       cabsim_irtraits --report <library folder> [<band.tsv>]" << std::endl;
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[argc - 1]));
    const auto& table = irtraits::measuredCabinets();
    std::vector<std::vector<double>> values (table.size());
    std::vector<int> outside (table.size(), 0);
    int missing = 0;

    if (perFile)
    {
        std::printf ("%-26s", "file");

        for (const auto& t : table)
            std::printf (" %9.9s", t.name);

        std::printf ("\n");
    }

    for (const auto& entry : irgen::allEntries())
    {
        std::vector<float> samples;
        double rate = 0;

        // Unlike report(), the loop goes on, so one run names all the unreadable files; missing
        // still makes the exit code 1.
        if (! readChannel0 (folder.getChildFile (entry.fileName()), samples, rate))
        {
            std::cerr << "cabsim_irtraits: cannot read " << entry.fileName() << std::endl;
            ++missing;
            continue;
        }

        const auto traits = irtraits::measure (samples, rate);

        if (perFile)
            std::printf ("%-26s", entry.fileName().toRawUTF8());

        for (size_t i = 0; i < table.size(); ++i)
        {
            const double v = table[i].read (traits);
            values[i].push_back (v);

            // A NaN trait fails the comparisons in inRange and is counted as outside.
            if (! table[i].inRange (traits))
                ++outside[i];

            if (perFile)
                std::printf (" %8.1f%s", v, table[i].inRange (traits) ? " " : "*");
        }

        if (perFile)
            std::printf ("\n");
    }

    std::printf ("\n%-16s %-8s %-34s %-28s %s\n", "trait", "unit", "measured cabinets: min/p10/median/p90/max",
                 "library: median [min..max]", "files outside");

    bool allInside = missing == 0;

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& t = table[i];
        const auto& v = values[i];
        // With no file read, min_element would return end(), which must not be dereferenced; the
        // row then shows zeros.
        const auto [lo, hi] = v.empty() ? std::pair (0.0, 0.0)
                                        : std::pair (*std::min_element (v.begin(), v.end()), *std::max_element (v.begin(), v.end()));
        char measured[96], library[96];
        std::snprintf (measured, sizeof (measured), "%g / %g / %g / %g / %g", t.min, t.p10, t.median, t.p90, t.max);
        std::snprintf (library, sizeof (library), "%.1f [%.1f..%.1f]", median (v), lo, hi);
        std::printf ("%-16s %-8s %-34s %-28s %d of %zu\n", t.name, t.unit, measured, library, outside[i], v.size());
        // One file outside on one trait is enough for exit code 1, even when the library's median
        // lies in the measured range.
        allInside = allInside && outside[i] == 0;
    }

    return allInside ? 0 : 1;
}

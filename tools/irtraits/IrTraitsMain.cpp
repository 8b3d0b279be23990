// cabsim_irtraits: measures the traits of every IR of a library's rate folder
// against the spread of measured close-miked cabinets.
//
//   cabsim_irtraits <rate folder>            the summary table
//   cabsim_irtraits --files <rate folder>    one line per file, then the table
//
// Exits 1 when a file is missing or lies outside the measured range on some trait.

#include <juce_audio_formats/juce_audio_formats.h>

#include "IrCatalogue.h"
#include "IrTraits.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace
{
    // Fills samples and rate only on success; on any failure both keep the caller's values.
    bool readChannel0 (const juce::File& file, std::vector<float>& samples, double& rate)
    {
        juce::WavAudioFormat wav;
        // The stream is released because the reader takes it over; the true argument has it
        // deleted if opening fails.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        // The upper limit of 16777216 samples also keeps the narrowing to int below within range.
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1 << 24))
            return false;

        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);

        if (! reader->read (&b, 0, b.getNumSamples(), 0, true, true))
            return false;

        samples.assign (b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
        rate = reader->sampleRate;
        return true;
    }

    // The vector is taken by value, so sorting leaves the caller's order alone. An even count
    // averages the middle two: 1, 3, 5, 9 gives 4. An empty vector gives 0.
    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        const size_t n = v.size();
        return n == 0 ? 0.0 : (n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
    }
}

int main (int argc, char** argv)
{
    // The option counts only when a folder follows it; a single argument is taken as the folder,
    // whatever it says.
    const bool perFile = argc == 3 && juce::String (argv[1]) == "--files";

    if (argc != 2 && ! perFile)
    {
        std::cerr << "usage: cabsim_irtraits [--files] <rate folder>" << std::endl;
        return 2;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[argc - 1]));
    const auto& table = irtraits::measuredCabinets();
    // values[i] and outside[i] belong to table[i]. values grows by one entry per readable file, so
    // its size is the number of files measured.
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

        if (! readChannel0 (folder.getChildFile (entry.fileName()), samples, rate))
        {
            std::cerr << "cabsim_irtraits: cannot read " << entry.fileName() << std::endl;
            // An unreadable file is counted and skipped, so the rest are still measured, but the
            // exit code becomes 1.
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

            // NaN fails both comparisons in inRange, so a trait that could not be measured counts
            // as outside.
            if (! table[i].inRange (traits))
                ++outside[i];

            // The star takes the place of the trailing space, which keeps the columns aligned.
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
        // Dereferencing the smallest and largest elements needs at least one value; with no
        // readable file the row shows zeros.
        const auto [lo, hi] = v.empty() ? std::pair (0.0, 0.0)
                                        : std::pair (*std::min_element (v.begin(), v.end()), *std::max_element (v.begin(), v.end()));
        char measured[96], library[96];
        std::snprintf (measured, sizeof (measured), "%g / %g / %g / %g / %g", t.min, t.p10, t.median, t.p90, t.max);
        std::snprintf (library, sizeof (library), "%.1f [%.1f..%.1f]", median (v), lo, hi);
        std::printf ("%-16s %-8s %-34s %-28s %d of %zu\n", t.name, t.unit, measured, library, outside[i], v.size());
        // One value outside its range on one trait is enough to fail the whole run, though the
        // remaining rows are still printed.
        allInside = allInside && outside[i] == 0;
    }

    return allInside ? 0 : 1;
}

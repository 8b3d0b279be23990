#pragma once

#include <string>
#include <vector>

/** The traits by which an IR of a close-miked guitar cabinet is compared with
    measured cabinets. Everything comes from the magnitude of one zero-padded
    FFT (at least 65,536 points) of channel 0, power-averaged over fractional-
    octave bands centred on a log grid of 48 points an octave from 20 Hz to
    20 kHz; levels are in dB relative to the IR's own mean 1/6-octave level over
    300 Hz to 3 kHz (its reference level). */
namespace irtraits
{
    struct Traits
    {
        double fineStructureDb;     // std. dev. of (1/24-octave - 1/3-octave), 1-8 kHz
        int notches;                // minima of that difference at least 1 dB deep
        int peaks;                  // maxima of that difference at least 1 dB high
        double slopeDbPerOctave;    // least-squares slope of the 1/6-octave level, 5-10 kHz
        double decay5msDb;          // backward-integrated energy 5 ms after the main peak
        double decay10msDb;         // the same at 10 ms
        double airDb;               // mean 1/6-octave level 5-10 kHz minus 0.5-1 kHz
        double presenceDb;          // mean 1/6-octave level 2-5 kHz minus 0.5-1 kHz
        double minus10Hz;           // first frequency above 4 kHz with the 1/3-octave level 10 dB down
        double minus20Hz;           // the same, 20 dB down
        double lowResonanceHz;      // largest 1/12-octave level in 50-250 Hz
        double lowCornerHz;         // scanning down from 300 Hz: first 1/6-octave level 3 dB down
    };

    /** Measures one IR given as samples at sampleRate. */
    Traits measure (const std::vector<float>& samples, double sampleRate);

    /** The smoothed levels that the traits are read from, on the 48-per-octave
        grid, in dB relative to the reference level. */
    struct Levels
    {
        std::vector<double> hz;
        std::vector<double> sixth;      // 1/6-octave bands
    };

    Levels levels (const std::vector<float>& samples, double sampleRate);

    /** Levels of bands of the given fraction of an octave centred on the given
        frequencies (those at or above Nyquist are left out), power-averaged,
        in dB relative to the reference level. This is how the band of measured
        cabinets in tests/irgen/data/ is written. */
    std::vector<double> bandLevels (const std::vector<float>& samples, double sampleRate,
                                    const std::vector<double>& centresHz, double fraction);

    /** The fine-structure pattern that the fine-structure trait is the standard
        deviation of: 1/24-octave minus 1/3-octave level on the grid, 1-8 kHz. */
    std::vector<double> fineStructure (const std::vector<float>& samples, double sampleRate);

    /** How fast one band rings down: the IR band-passed to lo..hi Hz (zero
        phase, through the FFT), its backward-integrated energy afterSeconds
        after that band's own peak, in dB of its value at the peak. */
    double bandDecayDb (const std::vector<float>& samples, double sampleRate, double loHz, double hiHz, double afterSeconds);

    /** How far apart several band-level curves (equally long) lie: per band
        the largest minus the smallest level, averaged over the bands. */
    double spreadDb (const std::vector<std::vector<double>>& curves);

    /** Pearson correlation of two equally long patterns (0 for a flat one). */
    double correlation (const std::vector<double>& a, const std::vector<double>& b);

    /** One band of the band of measured cabinets (tests/irgen/data/): its
        centre and the ten cabinets' 10th percentile, median, 90th percentile,
        minimum and maximum, in dB re their 300 Hz - 3 kHz mean. */
    struct BandRow { double hz, p10, median, p90, min, max; };

    /** The rows of a band file's text (tab-separated, '#' comments, one
        header line, which is skipped like any line that is no row). */
    std::vector<BandRow> parseBand (const std::string& text);

    /** One trait: its name, its unit, how to read it from Traits, and the
        spread of 330 measured close-miked cabinets at 48 kHz (minimum, 10th
        percentile, median, 90th percentile, maximum). */
    struct TraitRange
    {
        const char* name;
        const char* unit;
        double (*read) (const Traits&);
        double min, p10, median, p90, max;

        bool inRange (const Traits& t) const      { return read (t) >= min && read (t) <= max; }
        bool inMiddle80 (const Traits& t) const   { return read (t) >= p10 && read (t) <= p90; }
    };

    /** Every trait with the measured cabinets' spread, in table order. */
    const std::vector<TraitRange>& measuredCabinets();

    /** The range of the named trait ("presence", "air", ...). */
    const TraitRange& trait (const std::string& name);
}

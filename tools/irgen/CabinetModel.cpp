#include "CabinetModel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace irgen
{
namespace
{
    using T = Section::Type;
    constexpr double pi = 3.14159265358979323846;

    /** The speaker in the closed-back box. */
    struct SpeakerKnobs
    {
        double resonanceHz;             // speaker-in-box resonance
        double midHz, midDb, midQ;      // V30 slightly forward, G12T75 scooped
        double presenceHz, presenceDb, presenceQ;
        double sizzleHz, sizzleDb, sizzleQ;
        double rollOffHz;               // corner of the 4th-order roll-off at the cap centre
        double modeSeed;                // places this cone's modes (0..1)
    };

    /** How the power amp's damping meets the speaker's impedance. */
    struct AmpKnobs
    {
        double boxQ;                    // Q of the 2nd-order high-pass at the resonance
        double resonanceDb;             // extra peak at the resonance (low damping)
        double trebleDb;                // voice-coil inductance lift above ampTrebleHz
    };

    /** The microphone's own response, close to the grille. */
    struct MicKnobs
    {
        double lowCutHz;                // 2nd-order high-pass, Q 0.7
        double proximityDb;             // low shelf at proximityHz; 0 for an omni
        double bodyHz, bodyDb, bodyQ;   // low-mid body or scoop
        double presenceHz, presenceDb, presenceQ;
        double trebleHz, trebleDb;      // high shelf above the presence region
        double topHz;                   // 2nd-order low-pass of the capsule, 0 for none
    };

    constexpr double subsonicHz = 40.0, subsonicQ = 0.6;
    constexpr double resonanceQ = 1.6;
    constexpr double thumpHz = 150.0, thumpDb = 1.0, thumpQ = 1.2;
    constexpr double boxDipHz = 460.0, boxDipDb = -1.5, boxDipQ = 2.5;
    constexpr double ampTrebleHz = 3000.0;
    constexpr double proximityHz = 200.0;

    // Position knobs: what moving from the cap centre (0) to the edge (1) does.
    constexpr double capPeakHz = 3800.0, capPeakDb = 2.0, capPeakQ = 1.4;
    constexpr double offAxisHz = 3000.0, offAxisDb = -4.0;
    constexpr double edgeRollOffShift = 0.18;   // roll-off corner drops by 18 % at the edge
    constexpr double coneBodyHz = 350.0, coneBodyDb = 1.5, coneBodyQ = 0.8;

    // Cone modes: narrow peaks and dips of the break-up, 1 to 9 kHz.
    constexpr int numModes = 24;
    constexpr double modesLowHz = 1000.0, modesHighHz = 9000.0;
    constexpr double dipDb = -5.0, dipQ = 14.0, peakDb = 3.5, peakQ = 8.0;
    constexpr double capRadius = 0.1, edgeRadius = 0.85;   // of the cone's radius

    const SpeakerKnobs& speakerKnobs (Speaker s)
    {
        static const SpeakerKnobs v30
        {
            100.0,
            1200.0, 1.0, 1.0,
            2500.0, 3.5, 1.2,
            5000.0, 0.0, 1.5,
            4400.0,
            0.37
        };

        static const SpeakerKnobs g12t75
        {
            92.0,
            1400.0, -2.5, 0.9,
            2500.0, 0.0, 1.0,
            5000.0, 1.5, 1.6,
            4900.0,
            0.71
        };

        return s == Speaker::v30 ? v30 : g12t75;
    }

    const AmpKnobs& ampKnobs (PowerAmp a)
    {
        static const AmpKnobs tube       { 1.2, 3.0, 0.5 };
        static const AmpKnobs transistor { 0.85, 1.0, 0.0 };
        return a == PowerAmp::tube ? tube : transistor;
    }

    /** A microphone's knobs, found by its model name in the catalogue. */
    const MicKnobs& micKnobs (const char* model)
    {
        struct NamedKnobs { const char* model; MicKnobs knobs; };

        // low cut Hz, proximity dB, body Hz/dB/Q, presence Hz/dB/Q, treble shelf Hz/dB, capsule top Hz
        static const NamedKnobs mics[] {
            { "SM57",   {  55.0, 3.5,  300.0,  0.0, 0.7,  5500.0, 3.0, 1.2,  9000.0,  0.0,  13000.0 } },
            { "SM58",   {  50.0, 2.0,  300.0,  0.0, 0.7,  4500.0, 3.0, 1.2,  8000.0, -2.0,  11000.0 } },
            { "i5",     {  70.0, 3.0,  400.0, -1.0, 1.0,  5000.0, 3.0, 1.3,  9000.0,  0.0,  14000.0 } },
            { "MD421",  {  60.0, 3.5,  250.0,  1.5, 0.7,  3500.0, 4.0, 0.7,  9000.0,  0.0,  15000.0 } },
            { "MD21",   {  40.0, 0.0,  300.0,  0.0, 0.7,  5000.0, 1.5, 0.8,  9000.0,  0.0,  14000.0 } },
            { "SM7",    {  50.0, 2.5,  220.0,  0.5, 0.8,  3500.0, 1.0, 0.7,  8000.0, -2.0,  12000.0 } },
            { "AT4050", {  30.0, 2.5,  300.0,  0.0, 0.7,  5000.0, 0.0, 0.7,  9000.0,  1.5,      0.0 } },
        };

        for (const auto& mic : mics)
            if (IRCatalogue::sameText (mic.model, model))
                return mic.knobs;

        // a catalogue model without knobs must not be written as some other microphone
        throw std::invalid_argument (std::string ("no microphone knobs for ") + model);
    }

    // The box's early reflections: delay, gain, band (Hz).
    const cabinetModel::Reflection boxReflections[] {
        { 0.00062, 0.22, 800.0, 9000.0 },
        { 0.00145, 0.18, 600.0, 7000.0 },
        { 0.0029,  0.20, 400.0, 6000.0 },
        { 0.0047,  0.16, 300.0, 5000.0 },
        { 0.0073,  0.18, 300.0, 4000.0 },
        { 0.0115,  0.13, 300.0, 3500.0 },
        { 0.0152,  0.07, 300.0, 3000.0 },
    };

    void addIfAudible (std::vector<Section>& chain, Section s)
    {
        if (s.type == T::peak || s.type == T::lowShelf || s.type == T::highShelf)
            if (std::abs (s.gainDb) < 1.0e-9)
                return;

        chain.push_back (s);
    }

    /** The Bessel function J0 by its power series: only sums and products,
        so every platform computes the same bits (x below 15 here). */
    double besselJ0 (double x)
    {
        const double q = -0.25 * x * x;
        double term = 1.0, sum = 1.0;

        for (int k = 1; k < 60; ++k)
        {
            term *= q / ((double) k * (double) k);
            sum += term;
        }

        return sum;
    }

    /** Fractional part of x. */
    double frac (double x)     { return x - std::floor (x); }

    /** The cone's narrow modes at position amount p: frequencies set by the
        speaker, spread over log frequency with a fixed jitter; three of every
        four are dips, the fourth a peak; how strongly each is heard depends on
        where the microphone points, through the mode's radial shape J0. */
    void addConeModes (std::vector<Section>& chain, const SpeakerKnobs& spk, double p)
    {
        const double radius = capRadius + (edgeRadius - capRadius) * p;
        const double span = std::log2 (modesHighHz / modesLowHz);

        for (int k = 0; k < numModes; ++k)
        {
            const double jitter = 2.0 * frac (0.6180339887 * (k + 1) + spk.modeSeed) - 1.0;
            const double hz = modesLowHz * std::pow (2.0, span * (k + 0.5 + 0.4 * jitter) / numModes);
            const double beta = 2.405 + 3.1 * (double) (k % 5);    // radial order
            const double weight = 0.55 + 0.45 * besselJ0 (beta * radius);
            const bool dip = k % 4 != 3;
            const double depth = 0.7 + 0.3 * frac (0.7548776662 * (k + 1) + spk.modeSeed);

            addIfAudible (chain, { T::peak, hz, dip ? dipQ : peakQ, (dip ? dipDb : peakDb) * depth * weight });
        }
    }
}

double cabinetModel::positionAmount (int position, int numPositions)
{
    return numPositions > 1 ? (double) position / (double) (numPositions - 1) : 0.0;
}

std::vector<Section> cabinetModel::sections (const IrEntry& e)
{
    const auto& spk = speakerKnobs (e.row.speaker);
    const auto& amp = ampKnobs (e.amp);
    const auto& mic = micKnobs (e.row.model);
    const double p = positionAmount (e.position, e.row.numPositions);

    std::vector<Section> chain;

    // cabinet and speaker, low end: box high-pass at the resonance, its peak
    // set by the amp's damping, the subsonic limit, the closed-back thump
    chain.push_back ({ T::highPass, subsonicHz, subsonicQ });
    chain.push_back ({ T::highPass, spk.resonanceHz, amp.boxQ });
    addIfAudible (chain, { T::peak, spk.resonanceHz, resonanceQ, amp.resonanceDb });
    addIfAudible (chain, { T::peak, thumpHz, thumpQ, thumpDb });
    addIfAudible (chain, { T::peak, boxDipHz, boxDipQ, boxDipDb });

    // speaker voicing and the cone's modes
    addIfAudible (chain, { T::peak, spk.midHz, spk.midQ, spk.midDb });
    addIfAudible (chain, { T::peak, spk.presenceHz, spk.presenceQ, spk.presenceDb });
    addIfAudible (chain, { T::peak, spk.sizzleHz, spk.sizzleQ, spk.sizzleDb });
    addConeModes (chain, spk, p);

    // the speaker's roll-off: 4th-order Butterworth, lower off axis
    const double rollOff = spk.rollOffHz * (1.0 - edgeRollOffShift * p);

    for (double q : { 0.5412, 1.3066 })
        chain.push_back ({ T::lowPass, rollOff, q });

    // power amp: voice-coil inductance lift under a high output impedance
    addIfAudible (chain, { T::highShelf, ampTrebleHz, 0.7, amp.trebleDb });

    // position: the cap's own peak fades, the top falls off axis, the cone body grows
    addIfAudible (chain, { T::peak, capPeakHz, capPeakQ, capPeakDb * (1.0 - p) });
    addIfAudible (chain, { T::highShelf, offAxisHz, 0.7, offAxisDb * p });
    addIfAudible (chain, { T::peak, coneBodyHz, coneBodyQ, coneBodyDb * p });

    // microphone
    chain.push_back ({ T::highPass, mic.lowCutHz, 0.7 });
    addIfAudible (chain, { T::lowShelf, proximityHz, 0.7, mic.proximityDb });
    addIfAudible (chain, { T::peak, mic.bodyHz, mic.bodyQ, mic.bodyDb });
    addIfAudible (chain, { T::peak, mic.presenceHz, mic.presenceQ, mic.presenceDb });
    addIfAudible (chain, { T::highShelf, mic.trebleHz, 0.7, mic.trebleDb });

    if (mic.topHz > 0.0)
        chain.push_back ({ T::lowPass, mic.topHz, 0.7071 });

    return chain;
}

std::vector<cabinetModel::Reflection> cabinetModel::reflections (const IrEntry& e)
{
    // toward the edge the microphone comes closer to the baffle: the first
    // reflection arrives a little later and stronger
    const double p = positionAmount (e.position, e.row.numPositions);
    std::vector<Reflection> result (std::begin (boxReflections), std::end (boxReflections));
    result.front().seconds *= 1.0 + 0.2 * p;
    result.front().gain *= 1.0 + 0.3 * p;
    return result;
}

int cabinetModel::irLength (double sampleRate)
{
    return (int) std::lround (irSeconds * sampleRate);
}

namespace
{
    /** Adds the reflection to the signal: x[n] += gain * band (x)[n - delay],
        the delay interpolated linearly between samples. */
    void addReflection (std::vector<double>& x, const cabinetModel::Reflection& r, double sampleRate)
    {
        auto copy = x;
        filterInPlace (Biquad::design ({ T::highPass, r.highPassHz, 0.7071 }, sampleRate), copy);
        filterInPlace (Biquad::design ({ T::lowPass, r.lowPassHz, 0.7071 }, sampleRate), copy);

        const double delay = r.seconds * sampleRate;
        const auto whole = (size_t) std::floor (delay);
        const double part = delay - (double) whole;

        for (size_t n = x.size(); n-- > whole + 1;)
            x[n] += r.gain * ((1.0 - part) * copy[n - whole] + part * copy[n - whole - 1]);

        if (whole < x.size())
            x[whole] += r.gain * (1.0 - part) * copy[0];
    }
}

std::vector<double> cabinetModel::render (const IrEntry& e, double sampleRate)
{
    std::vector<Biquad> cascade;

    for (const auto& s : sections (e))
        cascade.push_back (Biquad::design (s, sampleRate));

    auto ir = impulseResponse (cascade, irLength (sampleRate));

    for (const auto& r : reflections (e))
        addReflection (ir, r, sampleRate);

    const double r = std::exp (-1.0 / (decaySeconds * sampleRate));
    double w = 1.0, peak = 0.0;

    for (auto& x : ir)
    {
        x *= w;
        w *= r;
        peak = std::max (peak, std::abs (x));
    }

    const double gain = peak > 0.0 ? peakLevel / peak : 0.0;

    for (auto& x : ir)
        x *= gain;

    return ir;
}

} // namespace irgen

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

    /** A narrow peak or dip of the cone's break-up. */
    struct Mode { double hz, gainDb, q; };

    /** The speaker in the closed-back box. */
    struct SpeakerKnobs
    {
        double resonanceHz;             // speaker-in-box resonance
        double midHz, midDb, midQ;      // V30 slightly forward, G12T75 scooped
        double presenceHz, presenceDb, presenceQ;
        double sizzleHz, sizzleDb, sizzleQ;
        double rollOffHz;               // corner of the 6th-order roll-off at the cap centre
        std::vector<Mode> breakUp;
    };

    /** How the power amp's damping meets the speaker's impedance. */
    struct AmpKnobs
    {
        double boxQ;                    // Q of the 2nd-order high-pass at the resonance
        double resonanceDb;             // extra peak at the resonance (low damping)
        double trebleDb;                // voice-coil inductance lift above trebleHz
    };

    /** The microphone's own response, close to the grille. */
    struct MicKnobs
    {
        double lowCutHz;                // 2nd-order high-pass, Q 0.7
        double proximityDb;             // low shelf at 180 Hz
        double bodyHz, bodyDb, bodyQ;   // low-mid body or scoop
        double presenceHz, presenceDb, presenceQ;
        double trebleHz, trebleDb;      // high shelf above the presence region
        double topHz;                   // 2nd-order low-pass of the capsule, 0 for none
    };

    constexpr double subsonicHz = 45.0, subsonicQ = 0.55;
    constexpr double thumpHz = 160.0, thumpDb = 1.5, thumpQ = 1.2;
    constexpr double boxDipHz = 460.0, boxDipDb = -1.5, boxDipQ = 2.5;
    constexpr double ampTrebleHz = 3000.0;
    constexpr double proximityHz = 180.0;

    // Position knobs: what moving from the cap centre (0) to the edge (1) does.
    constexpr double capPeakHz = 3500.0, capPeakDb = 3.0, capPeakQ = 1.8;
    constexpr double offAxisHz = 2500.0, offAxisDb = -9.0;
    constexpr double edgeRollOffShift = 0.30;   // roll-off corner drops by 30 % at the edge
    constexpr double coneBodyHz = 350.0, coneBodyDb = 2.0, coneBodyQ = 0.8;

    const SpeakerKnobs& speakerKnobs (Speaker s)
    {
        static const SpeakerKnobs v30
        {
            105.0,
            800.0, 1.5, 0.9,
            2600.0, 6.0, 0.9,
            5000.0, 0.0, 1.5,
            5500.0,
            { { 1250.0, 2.0, 5.0 }, { 2300.0, 2.0, 4.0 }, { 3400.0, -3.0, 6.0 },
              { 4500.0, 1.5, 5.0 }, { 7200.0, -4.0, 4.0 } }
        };

        static const SpeakerKnobs g12t75
        {
            90.0,
            650.0, -4.0, 0.8,
            2500.0, 1.5, 1.0,
            5500.0, 3.5, 1.4,
            6200.0,
            { { 900.0, -2.0, 4.0 }, { 1800.0, -2.5, 5.0 }, { 3100.0, 2.0, 5.0 },
              { 5000.0, 2.0, 4.0 }, { 6900.0, 2.0, 5.0 } }
        };

        return s == Speaker::v30 ? v30 : g12t75;
    }

    const AmpKnobs& ampKnobs (PowerAmp a)
    {
        static const AmpKnobs tube       { 1.3,  5.5, 2.0 };
        static const AmpKnobs transistor { 0.7,  0.0, 0.0 };
        return a == PowerAmp::tube ? tube : transistor;
    }

    /** A microphone's knobs, found by its model name in the catalogue. */
    const MicKnobs& micKnobs (const char* model)
    {
        struct NamedKnobs { const char* model; MicKnobs knobs; };

        // low cut Hz, proximity dB, body Hz/dB/Q, presence Hz/dB/Q, treble shelf Hz/dB, capsule top Hz
        static const NamedKnobs mics[] {
            { "SM57",   {  60.0, 4.0,  300.0,  0.0, 0.7,  4500.0, 4.0, 1.0,  9000.0,  0.0,  13000.0 } },
            { "SM58",   {  50.0, 7.5,  300.0,  0.0, 0.7,  4500.0, 4.0, 1.3,  7000.0, -2.0,  11000.0 } },
            { "i5",     {  50.0, 3.0,  400.0, -2.0, 1.0,  4000.0, 4.5, 1.0,  9000.0,  0.0,  14000.0 } },
            { "MD421",  {  40.0, 5.0,  250.0,  3.5, 0.6,  3500.0, 3.0, 0.5,  9000.0,  0.0,  15000.0 } },
            { "MD21",   {  35.0, 1.5,  300.0,  0.0, 0.7,  3500.0, 1.0, 0.5,  6000.0, -1.0,  14000.0 } },
            { "SM7",    {  35.0, 3.5,  220.0,  2.5, 0.8,  2500.0, 1.5, 0.7,  3000.0, -5.0,  10000.0 } },
            { "AT4050", {  25.0, 1.0,  300.0,  0.0, 0.7,  5000.0, 0.0, 0.7,  8000.0,  1.5,      0.0 } },
        };

        for (const auto& mic : mics)
            if (IRCatalogue::sameText (mic.model, model))
                return mic.knobs;

        // a catalogue model without knobs must not be written as some other microphone
        throw std::invalid_argument (std::string ("no microphone knobs for ") + model);
    }

    void addIfAudible (std::vector<Section>& chain, Section s)
    {
        if (s.type == T::peak || s.type == T::lowShelf || s.type == T::highShelf)
            if (std::abs (s.gainDb) < 1.0e-9)
                return;

        chain.push_back (s);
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
    addIfAudible (chain, { T::peak, spk.resonanceHz, 1.8, amp.resonanceDb });
    addIfAudible (chain, { T::peak, thumpHz, thumpQ, thumpDb });
    addIfAudible (chain, { T::peak, boxDipHz, boxDipQ, boxDipDb });

    // speaker voicing and cone break-up
    addIfAudible (chain, { T::peak, spk.midHz, spk.midQ, spk.midDb });
    addIfAudible (chain, { T::peak, spk.presenceHz, spk.presenceQ, spk.presenceDb });
    addIfAudible (chain, { T::peak, spk.sizzleHz, spk.sizzleQ, spk.sizzleDb });

    for (const auto& m : spk.breakUp)
        addIfAudible (chain, { T::peak, m.hz, m.q, m.gainDb });

    // the speaker's steep roll-off: 6th-order Butterworth, lower off axis
    const double rollOff = spk.rollOffHz * (1.0 - edgeRollOffShift * p);

    for (double q : { 0.5176, 0.7071, 1.9319 })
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

int cabinetModel::irLength (double sampleRate)
{
    return (int) std::lround (irSeconds * sampleRate);
}

std::vector<double> cabinetModel::render (const IrEntry& e, double sampleRate)
{
    std::vector<Biquad> cascade;

    for (const auto& s : sections (e))
        cascade.push_back (Biquad::design (s, sampleRate));

    auto ir = impulseResponse (cascade, irLength (sampleRate));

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

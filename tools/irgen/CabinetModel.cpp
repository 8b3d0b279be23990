#include "CabinetModel.h"

#include "MinimumPhase.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace irgen
{
namespace
{
    using T = Section::Type;
    using Complex = std::complex<double>;
    constexpr double pi = 3.14159265358979323846;
    constexpr double soundSpeed = 343.0;       // m/s

    using Feature = cabinetModel::Feature;

    /** The speaker in its closed-back cabinet. */
    struct SpeakerKnobs
    {
        double resonanceHz;             // speaker-in-box resonance: corner of the box high-pass
        std::vector<Feature> voicing;   // the speaker and box's broad shape, 100 Hz to 12 kHz
        std::vector<double> rollOffHz;  // corners of the cone's low-Q top roll-off (Q 0.6 each)
        double capDb;                   // level of the dust cap's own path at the cap centre
        double modeSeed;                // places this cone's modes (0..1)
        // the cabinet, in metres: baffle width and height, inside depth, the
        // miked speaker's centre from the top-left corner, the other speakers' centres
        double width, height, depth, centreX, centreY, spacing;
    };

    /** How the power amp's damping meets the speaker's impedance. */
    struct AmpKnobs
    {
        double boxQ;                    // Q of the box high-pass at the resonance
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
        double standOff;                // diaphragm behind the grille cloth, metres
    };

    constexpr double subsonicHz = 58.0, subsonicQ = 0.7;
    constexpr double resonanceQ = 1.4;
    constexpr double ampTrebleHz = 3000.0;
    constexpr double proximityHz = 250.0;

    // Position knobs: what moving from the cap centre (0) to the edge (1) does.
    constexpr double capPeakHz = 3800.0, capPeakDb = 1.5, capPeakQ = 1.4;
    constexpr double offAxisHz = 4500.0, offAxisDb = -2.3;
    constexpr double edgeRollOffShift = 0.05;   // roll-off corners drop by 5 % at the edge
    constexpr double coneBodyHz = 350.0, coneBodyDb = 1.0, coneBodyQ = 0.8;

    // The cone: its radius, how deep its apex sits behind the baffle, how far
    // out from the centre the last position lies, and the patch of cone a
    // capsule hears (so that even the cap centre hears a little of every mode).
    constexpr double coneRadius = 0.125, coneDepth = 0.045, edgeRadius = 0.105, capsuleRadius = 0.004;
    constexpr double grilleGap = 0.012;         // baffle to grille cloth
    constexpr double throughCone = 1200.0;      // the back wave comes through the cone below this

    // Cone modes: narrow peaks and dips of the break-up, 0.9 to 14 kHz.
    constexpr int numModes = 80;
    constexpr double modeDb = 4.8, modeQ = 14.0;
    constexpr double modesLowHz = 900.0, modesHighHz = 14000.0;

    // The dust cap and voice-coil former radiate the top octave on their own
    // path: band 6 to 13 kHz, a little ahead of the cone, fading off axis.
    constexpr double capLowHz = 10500.0, capHighHz = 14000.0, capLead = 0.00004, capEdgeDb = -8.0;

    // The fitted tables' centres and Qs: the box's shape on the 1/6-octave
    // centres from 56 to 713 Hz (Q 6; the depth standing wave at 566 Hz Q 9),
    // the broad shape on the 1/3-octave centres from 800 Hz to 16 kHz (Q 1.4,
    // wider than the 1/3-octave bands, so it adds no fine structure), the
    // V30's break-up modes on the 1/6-octave centres from 800 Hz to 8 kHz (Q 6).
    constexpr double boxQ = 6.0, broadQ = 1.4, breakUpQ = 6.0;

    const SpeakerKnobs& speakerKnobs (Speaker s)
    {
        static const SpeakerKnobs v30
        {
            88.0,
            {},
            { 5200.0, 5600.0, 6400.0, 7600.0 },
            -23.0,
            0.37,
            0.76, 0.76, 0.34, 0.19, 0.215, 0.38
        };

        static const SpeakerKnobs g12t75
        {
            84.0,
            {
                { 2200.0, -4.0, 0.8 },  // the G12T75's scooped upper mids
                { 5000.0, 2.0, 1.6 },   // and its brighter top
            },
            { 5600.0, 6000.0, 6900.0, 8200.0 },
            -25.0,
            0.71,
            0.72, 0.70, 0.36, 0.175, 0.17, 0.355
        };

        return s == Speaker::v30 ? v30 : g12t75;
    }

    const AmpKnobs& ampKnobs (PowerAmp a)
    {
        static const AmpKnobs tube       { 1.0, 3.6, 0.5 };
        static const AmpKnobs transistor { 0.85, -0.5, 0.0 };
        return a == PowerAmp::tube ? tube : transistor;
    }

    /** A microphone's knobs, found by its model name in the catalogue. */
    const MicKnobs& micKnobs (const char* model)
    {
        struct NamedKnobs { const char* model; MicKnobs knobs; };

        // low cut Hz, proximity dB, body Hz/dB/Q, presence Hz/dB/Q, treble shelf Hz/dB, capsule top Hz, stand-off m
        static const NamedKnobs mics[] {
            { "SM57",   {  55.0, 3.5,  300.0,  0.0, 0.7,  5500.0, 5.5, 1.6,  9000.0,  0.0,  13000.0, 0.006 } },
            { "SM58",   {  50.0, 2.0,  300.0,  0.0, 0.7,  4500.0, 4.5, 1.4,  8000.0, -5.0,   9000.0, 0.018 } },
            { "i5",     {  70.0, 3.0,  400.0, -2.5, 1.0,  4800.0, 5.5, 1.2,  9000.0,  0.0,  14000.0, 0.007 } },
            { "MD421",  {  60.0, 6.0,  250.0,  1.5, 0.7,  3500.0, 6.0, 0.7,  9000.0,  0.0,  15000.0, 0.012 } },
            { "MD21",   {  40.0, 0.0,  300.0,  0.0, 0.7,  5000.0, 4.0, 0.8,  9000.0,  0.0,  14000.0, 0.008 } },
            { "SM7",    {  50.0, 3.0,  220.0,  0.5, 0.8,  3500.0, 2.0, 0.7,  8000.0, -1.5,  12000.0, 0.012 } },
            { "AT4050", {  30.0, 2.5,  300.0,  0.0, 0.7,  5000.0, 0.5, 0.7,  9000.0,  3.0,      0.0, 0.012 } },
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

    /** The Bessel function J_m (x) by its integral over one period,
        (1 / 2 pi) * integral of cos (m t - x sin t) dt, summed at 128 points:
        for a periodic integrand that is exact to rounding for x up to about
        100 (the modes here reach 50). */
    double besselJ (int m, double x)
    {
        constexpr int points = 128;
        double sum = 0;

        for (int j = 0; j < points; ++j)
        {
            const double t = 2.0 * pi * (double) j / (double) points;
            sum += std::cos ((double) m * t - x * std::sin (t));
        }

        return sum / (double) points;
    }

    /** How strongly a place at x = beta r / R hears a mode of shape J_m:
        J_m (x) against its envelope there (its largest value near the centre,
        sqrt (2 / (pi x)) further out), so that the rings of a mode carry the
        same swing out to the cone's edge; a cone's surround damps them less
        than a membrane's clamped rim. Between -1 and 1. */
    double ringShape (int m, double x)
    {
        const double maxJ[] { 1.0, 0.5819, 0.4865, 0.4344 };
        const double envelope = std::min (maxJ[m], std::sqrt (2.0 / (pi * std::max (x, 1.0e-9))));
        return std::clamp (besselJ (m, x) / envelope, -1.0, 1.0);
    }

    /** Fractional part of x. */
    double frac (double x)     { return x - std::floor (x); }

    /** Where the microphone sits on the baffle, relative to the miked cone's
        centre, in metres: at radius p x edgeRadius, along a direction of its
        own for each recording (a session places its microphone along its own
        line across the cone). */
    struct Place { double x, y, r, angle; };

    Place placeOf (const IrEntry& e)
    {
        const double p = cabinetModel::positionAmount (e.position, e.row.numPositions);
        // the recordings' lines turn by the golden angle from one row of the
        // catalogue to the next, so no two sessions share a line
        int row = 0;

        while (row + 1 < (int) catalogueRows().size() && catalogueRows()[(size_t) row].firstNumber != e.row.firstNumber)
            ++row;

        const double angle = 2.0 * pi * frac (0.6180339887 * row + 0.1);
        const double r = edgeRadius * p;
        return { r * std::cos (angle), r * std::sin (angle), r, angle };
    }

    /** The cone's narrow modes as heard at the microphone's place. Mode k has
        the shape of a clamped membrane's mode (m, n): J_m (beta r) cos (m
        (angle - phi)); the microphone hears it as a peak where the shape is
        positive and as a dip where it is negative, in proportion. The cap
        centre hears the axisymmetric modes (m = 0) only: over the capsule's
        patch around the centre the others cancel (their cos (m angle) averages
        out), so every row's cap centre hears the same cone. Off centre the
        others come in, so every place on the cone has its own grain. The modes
        move energy between nearby frequencies but radiate no more or less in
        all: their mean level over each octave from 1 to 8 kHz is taken back
        out by a broad section, so a place's modes roughen its response without
        tilting its brightness. */
    void addConeModes (std::vector<Section>& chain, const SpeakerKnobs& spk, const Place& place)
    {
        const double span = std::log2 (modesHighHz / modesLowHz);
        const double r0 = std::max (place.r, capsuleRadius) / coneRadius, r = place.r / coneRadius;
        std::vector<Section> modes;

        // the speaker's own low-discrepancy sequences: steps of an irrational
        // scaled by its seed, so that two speakers share no pattern of modes
        const auto sequence = [&] (double step, int k) { return frac (step * (1.0 + spk.modeSeed) * (k + 1) + spk.modeSeed); };

        for (int k = 0; k < numModes; ++k)
        {
            // one mode in each of numModes equal steps of log frequency, at a
            // place in its step of the speaker's own
            const double position = (k + sequence (0.6180339887, k)) / numModes;
            const double hz = modesLowHz * std::pow (2.0, span * position);
            const int m = std::max (0, (int) (6.0 * sequence (0.4142135624, k)) - 2);   // half of them axisymmetric
            const double beta = 6.0 + 22.0 * position + 20.0 * sequence (0.7548776662, k);
            const double phi = 2.0 * pi * sequence (0.5698402910, k);
            const double shape = m == 0 ? ringShape (0, beta * r0) : ringShape (m, beta * r) * std::cos (m * (place.angle - phi));
            // the grain is finer in the upper mids and rougher in the top octave;
            // two of every three are heard as dips where the shape is positive
            const bool dip = sequence (0.3247179572, k) < 2.0 / 3.0;
            const double top = std::clamp (std::log2 (hz / 8000.0) / 0.3, 0.0, 1.0);
            const double depthDb = (dip ? -1.0 : 1.0) * modeDb * (1.0 + 0.6 * top);
            const double q = modeQ - (modeQ - 5.0) * top;
            addIfAudible (modes, { T::peak, hz, q, depthDb * shape });
        }

        chain.insert (chain.end(), modes.begin(), modes.end());

        for (const double octave : { 1000.0, 2000.0, 4000.0 })
        {
            constexpr int points = 64;
            double meanDb = 0;

            for (int i = 0; i < points; ++i)
            {
                const double hz = octave * std::pow (2.0, (i + 0.5) / points);

                for (const auto& s : modes)
                    meanDb += 20.0 * std::log10 (std::abs (s.at (hz))) / points;
            }

            addIfAudible (chain, { T::peak, octave * std::sqrt (2.0), 1.4, -meanDb });
        }
    }

    /** The V30's break-up modes: the cap centre hears each as the fitted
        table has it; elsewhere mode k is heard in proportion to its shape,
        the axisymmetric J_0 (beta_k r / R), with beta_k spread from 8 to 48
        (the modes' rings lie 1.5 to 10 cm apart), so a place a centimetre or
        two away already hears another pattern of peaks and dips. */
    void addBreakUp (std::vector<Section>& chain, const std::vector<Feature>& modes, const Place& place)
    {
        for (size_t k = 0; k < modes.size(); ++k)
        {
            const double beta = 8.0 + 40.0 * frac (0.6180339887 * (double) (k + 1) + 0.29);
            const auto& f = modes[k];
            addIfAudible (chain, { T::peak, f.hz, f.q, f.gainDb * ringShape (0, beta * place.r / coneRadius) });
        }
    }

    double distance (double dx, double dy, double dz)
    {
        return std::sqrt (dx * dx + dy * dy + dz * dz);
    }
}

double cabinetModel::positionAmount (int position, int numPositions)
{
    return numPositions > 1 ? (double) position / (double) (numPositions - 1) : 0.0;
}

const cabinetModel::Shape& cabinetModel::fittedShape()
{
    // fitted by cabsim_irfit tests/irgen/data/sm57-close-4x12-band.tsv
    static const Shape shape {
        {
            { 56, -2.9, boxQ }, { 63, -4.4, boxQ }, { 71, -4.1, boxQ }, { 79, -1.9, boxQ },
            { 89, -0.6, boxQ }, { 100, 0.6, boxQ }, { 112, 1.4, boxQ }, { 126, 1.4, boxQ },
            { 141, 1.0, boxQ }, { 159, 1.1, boxQ }, { 178, 3.1, boxQ }, { 200, 1.0, boxQ },
            { 224, 3.0, boxQ }, { 252, -0.2, boxQ }, { 283, -2.3, boxQ }, { 317, 4.9, boxQ },
            { 356, 5.3, boxQ }, { 400, -4.9, boxQ }, { 449, 8.5, boxQ }, { 504, 8.4, boxQ },
            { 566, -8.5, 9 }, { 635, 2.9, boxQ }, { 713, 10.7, boxQ },
        },
        {
            { 800, -2.8, broadQ }, { 1008, 1.1, broadQ }, { 1270, 4.5, broadQ }, { 1600, -3.4, broadQ },
            { 2016, -1.6, broadQ }, { 2540, 3.4, broadQ }, { 3200, -0.2, broadQ }, { 4032, 2.1, broadQ },
            { 5080, 2.6, broadQ }, { 6400, 0.8, broadQ }, { 8063, -0.5, broadQ }, { 10159, 5.5, broadQ },
            { 12800, 0.9, broadQ }, { 16127, -7.1, broadQ },
        },
        {
            { 800, -0.3, breakUpQ }, { 898, -1.3, breakUpQ }, { 1008, 0.1, breakUpQ }, { 1131, 1.2, breakUpQ },
            { 1270, 0.3, breakUpQ }, { 1425, -0.1, breakUpQ }, { 1600, 0.1, breakUpQ }, { 1796, -1.4, breakUpQ },
            { 2016, 0.1, breakUpQ }, { 2263, 0.4, breakUpQ }, { 2540, 1.3, breakUpQ }, { 2851, -1.0, breakUpQ },
            { 3200, -0.7, breakUpQ }, { 3592, 1.1, breakUpQ }, { 4032, -0.4, breakUpQ }, { 4525, 0.2, breakUpQ },
            { 5080, 0.2, breakUpQ }, { 5702, 0.2, breakUpQ }, { 6400, 0.3, breakUpQ }, { 7184, -0.2, breakUpQ },
            { 8063, -0.2, breakUpQ },
        },
    };

    return shape;
}

namespace
{
    /** The chain in two parts: what only the cone's path goes through (its
        modes and its top roll-off), and what the dust cap's path shares with
        it (the box, the voicing, the amp, the position and the microphone). */
    struct Chain
    {
        std::vector<Section> cone, shared;
    };

    Chain chainOf (const IrEntry& e, const cabinetModel::Shape& shape)
    {
        const auto& spk = speakerKnobs (e.row.speaker);
        const auto& amp = ampKnobs (e.amp);
        const auto& mic = micKnobs (e.row.model);
        const double p = cabinetModel::positionAmount (e.position, e.row.numPositions);

        Chain c;
        auto& chain = c.shared;

        // cabinet and speaker, low end: box high-pass at the resonance, the
        // resonance's peak set by the amp's damping, the subsonic limit
        chain.push_back ({ T::highPass, subsonicHz, subsonicQ });
        chain.push_back ({ T::highPass, spk.resonanceHz, amp.boxQ });
        addIfAudible (chain, { T::peak, spk.resonanceHz * 1.25, resonanceQ, amp.resonanceDb });

        // the box's shape and the speaker's own voicing
        for (const auto* table : { &shape.box, &shape.broad })
            for (const auto& f : *table)
                addIfAudible (chain, { T::peak, f.hz, f.q, f.gainDb });

        for (const auto& f : spk.voicing)
            addIfAudible (chain, { T::peak, f.hz, f.q, f.gainDb });

        // the cone's modes, and its top: low-Q sections spread over an octave,
        // which fall as steeply as a Butterworth's but do not ring at the
        // corner; lower off axis
        addConeModes (c.cone, spk, placeOf (e));

        if (e.row.speaker == Speaker::v30)
            addBreakUp (c.cone, shape.breakUp, placeOf (e));

        for (double hz : spk.rollOffHz)
            c.cone.push_back ({ T::lowPass, hz * (1.0 - edgeRollOffShift * p), 0.6 });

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

        return c;
    }
}

std::vector<Section> cabinetModel::sections (const IrEntry& e)
{
    auto c = chainOf (e, fittedShape());
    c.shared.insert (c.shared.end(), c.cone.begin(), c.cone.end());
    return c.shared;
}

std::vector<cabinetModel::Reflection> cabinetModel::reflections (const IrEntry& e)
{
    const auto& spk = speakerKnobs (e.row.speaker);
    const auto& mic = micKnobs (e.row.model);
    const auto place = placeOf (e);

    // the cone surface under the microphone lies deeper toward the centre
    const double under = coneDepth * (1.0 - std::min (place.r / coneRadius, 1.0));
    const double micZ = grilleGap + mic.standOff;        // diaphragm in front of the baffle
    const double direct = micZ + under;
    const double x = spk.centreX + place.x, y = spk.centreY + place.y;   // from the top-left corner
    std::vector<Reflection> result;

    // the microphone's own front reflects the sound back to the grille and
    // the baffle and back again: band-limited by the body's size
    result.push_back ({ 2.0 * micZ / soundSpeed, 0.12, 1200.0, 12000.0 });

    // the other three speakers, the one beside, below and across, heard off
    // their axis: darker, and weaker with distance
    for (const auto& [dx, dy] : { std::pair (1.0, 0.0), std::pair (0.0, 1.0), std::pair (1.0, 1.0) })
    {
        const double path = distance (spk.centreX + dx * spk.spacing - x, spk.centreY + dy * spk.spacing - y, micZ);
        result.push_back ({ (path - direct) / soundSpeed, 0.5 * direct / path, 400.0, 2500.0 });
    }

    // inside the box: the back wave off the back wall, again and again, and
    // off the nearest side and top walls, from the patch under the
    // microphone; it comes through the cone only below its break-up, and the
    // box's lining takes more of it each trip
    const double back = 2.0 * (spk.depth - under);

    for (const auto& [trips, gain] : { std::pair (1, 0.16), std::pair (2, 0.08), std::pair (3, 0.05), std::pair (4, 0.03) })
        result.push_back ({ trips * back / soundSpeed, gain, 350.0, throughCone - 100.0 * trips });

    result.push_back ({ 2.0 * x / soundSpeed, 0.14, 350.0, throughCone });
    result.push_back ({ 2.0 * y / soundSpeed, 0.12, 350.0, throughCone });
    result.push_back ({ 2.0 * distance (spk.depth - under, x, 0.0) / soundSpeed, 0.1, 350.0, throughCone });
    result.push_back ({ 2.0 * (spk.width - x) / soundSpeed, 0.16, 300.0, throughCone });
    result.push_back ({ 2.0 * (spk.height - y) / soundSpeed, 0.14, 300.0, throughCone });
    result.push_back ({ 2.0 * distance (x, y, 0.0) / soundSpeed, 0.12, 300.0, throughCone });
    result.push_back ({ 2.0 * distance (spk.width - x, spk.height - y, 0.0) / soundSpeed, 0.12, 300.0, throughCone });
    result.push_back ({ 2.0 * (spk.width - x) / soundSpeed + back / soundSpeed, 0.1, 300.0, throughCone });

    // the baffle's outer edges diffract the sound that runs along the front
    result.push_back ({ (x + distance (x, 0.0, micZ) - direct) / soundSpeed, 0.06, 500.0, 6000.0 });
    result.push_back ({ (y + distance (y, 0.0, micZ) - direct) / soundSpeed, 0.05, 500.0, 6000.0 });

    // the floor under the cabinet, the room's walls and its ceiling, as
    // image paths from the microphone's place, which an omnidirectional
    // microphone hears more of than a directional one
    const double room = mic.proximityDb > 0.0 ? 1.0 : 1.3;
    const double raised = 0.35;     // the cabinet's bottom above the floor
    const double floorPath = 2.0 * (spk.height - y + raised);
    result.push_back ({ floorPath / soundSpeed, 0.14 * room, 400.0, 2500.0 });
    result.push_back ({ 2.0 * (1.8 - raised - spk.height + y) / soundSpeed, 0.06 * room, 200.0, 2500.0 });
    result.push_back ({ 2.0 * (1.2 + x) / soundSpeed, 0.18 * room, 400.0, 2500.0 });
    result.push_back ({ 2.0 * (1.5 + spk.width - x) / soundSpeed, 0.16 * room, 400.0, 2500.0 });
    result.push_back ({ 2.0 * floorPath / soundSpeed, 0.1 * room, 400.0, 2000.0 });
    result.push_back ({ 2.0 * 2.5 / soundSpeed, 0.04 * room, 200.0, 2000.0 });
    return result;
}

int cabinetModel::irLength (double sampleRate)
{
    return (int) std::lround (irSeconds * sampleRate);
}

namespace
{
    /** The whole analogue response from its parts, with every section's
        prototype worked out once. */
    struct Model
    {
        struct Path
        {
            Section::Prototype highPass, lowPass;
            double seconds, gain;
        };

        std::vector<Section::Prototype> cone, shared, cap;
        std::vector<Path> reflections;
        double capGain, capLeadSeconds;

        static std::vector<Section::Prototype> prototypes (const std::vector<Section>& sections)
        {
            std::vector<Section::Prototype> result;

            for (const auto& s : sections)
                result.push_back (s.prototype());

            return result;
        }

        Model (const IrEntry& e, const cabinetModel::Shape& shape)
        {
            const auto c = chainOf (e, shape);
            cone = prototypes (c.cone);
            shared = prototypes (c.shared);
            cap = prototypes ({ { T::highPass, capLowHz, 0.7071 }, { T::lowPass, capHighHz, 0.7071 } });

            for (const auto& r : cabinetModel::reflections (e))
                reflections.push_back ({ Section { T::highPass, r.highPassHz, 0.7071 }.prototype(),
                                         Section { T::lowPass, r.lowPassHz, 0.7071 }.prototype(), r.seconds, r.gain });

            const auto& spk = speakerKnobs (e.row.speaker);
            const double p = cabinetModel::positionAmount (e.position, e.row.numPositions);
            capGain = std::pow (10.0, (spk.capDb + capEdgeDb * p) / 20.0);

            // off centre the cap lies further from the microphone than the
            // cone under it: its path falls behind the cone's by the difference
            const auto place = placeOf (e);
            const double micZ = grilleGap + micKnobs (e.row.model).standOff;
            const double under = coneDepth * (1.0 - std::min (place.r / coneRadius, 1.0));
            capLeadSeconds = capLead + (micZ + under - distance (place.r, 0.0, micZ + coneDepth)) / soundSpeed;
        }

        Complex at (double hz) const
        {
            // the cone's path and the dust cap's add with their own phases
            Complex coneSum = 1.0, sharedSum = 1.0, capSum = capGain * std::polar (1.0, 2.0 * pi * hz * capLeadSeconds);

            for (const auto& s : cone)
                coneSum *= s.at (hz);

            for (const auto& s : shared)
                sharedSum *= s.at (hz);

            for (const auto& s : cap)
                capSum *= s.at (hz);

            Complex total = sharedSum * (coneSum + capSum);

            for (const auto& r : reflections)
                total *= 1.0 + r.gain * r.highPass.at (hz) * r.lowPass.at (hz) * std::polar (1.0, -2.0 * pi * hz * r.seconds);

            return total;
        }
    };
}

std::complex<double> cabinetModel::response (const IrEntry& e, double hz)
{
    return Model (e, fittedShape()).at (hz);
}

std::vector<double> cabinetModel::render (const IrEntry& e, double sampleRate)
{
    return render (e, sampleRate, fittedShape());
}

std::vector<double> cabinetModel::render (const IrEntry& e, double sampleRate, const Shape& shape)
{
    const Model model (e, shape);
    auto ir = minimumPhase ([&] (double hz) { return std::abs (model.at (hz)); }, sampleRate, irLength (sampleRate));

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

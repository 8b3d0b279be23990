#pragma once

#include <array>
#include <cstddef>
#include <optional>

/** What the IR library holds: one row per microphone model on one speaker,
    with its run of position numbers, the rate folders and the library's
    folder name. The product's file selection and the generator that writes
    the library both read this table, so a new recording is one edit here.

    Header-only and free of the framework: the generator is also built for the
    build machine during a cross build and takes nothing but this header and
    juce_core from the product's sources.

    A file name is <position number, 3 digits><amp tag><model>-<speaker>-4x12.wav,
    for example "001a-SM57-V30-4x12.wav" (fileName composes it); each position
    number exists once with the tube tag and once with the transistor tag.
*/
namespace IRCatalogue
{
    enum class Speaker { v30, g12t75 };

    /** Both speakers, V30 first. */
    constexpr std::array<Speaker, 2> speakers { Speaker::v30, Speaker::g12t75 };

    /** The speaker's part of a file name, e.g. "V30". */
    constexpr const char* speakerName (Speaker s) noexcept
    {
        return s == Speaker::v30 ? "V30" : "G12T75";
    }

    /** One model on one speaker: the position numbers firstNumber ..
        firstNumber + numPositions - 1. A row of one position has no position
        choice. */
    struct Row
    {
        const char* model;      // the model's part of a file name, e.g. "SM57"
        Speaker speaker;
        int firstNumber;        // the position number of position 0
        int numPositions;
    };

    /** What was recorded: a model on a speaker and its number of positions. */
    struct Recording
    {
        const char* model;
        Speaker speaker;
        int numPositions;
    };

    /** Every recording of the library, in position-number order: the numbers
        run from 1 down this list, so a new position is one number here. Models
        appear in the order in which a microphone's model flags are tested. */
    constexpr std::array<Recording, 13> recordings {{
        { "SM57",   Speaker::v30,    8 },
        { "SM57",   Speaker::g12t75, 4 },
        { "MD421",  Speaker::v30,    3 },
        { "MD421",  Speaker::g12t75, 2 },
        { "AT4050", Speaker::v30,    3 },
        { "AT4050", Speaker::g12t75, 1 },
        { "MD21",   Speaker::v30,    2 },
        { "MD21",   Speaker::g12t75, 1 },
        { "i5",     Speaker::g12t75, 2 },
        { "i5",     Speaker::v30,    1 },
        { "SM7",    Speaker::v30,    4 },
        { "SM7",    Speaker::g12t75, 2 },
        { "SM58",   Speaker::v30,    1 },
    }};

    /** The recordings with their position numbers. */
    constexpr std::array<Row, recordings.size()> numberRecordings() noexcept
    {
        std::array<Row, recordings.size()> numbered {};
        int next = 1;

        for (std::size_t i = 0; i < recordings.size(); ++i)
        {
            numbered[i] = { recordings[i].model, recordings[i].speaker, next, recordings[i].numPositions };
            next += recordings[i].numPositions;
        }

        return numbered;
    }

    constexpr std::array<Row, recordings.size()> rows = numberRecordings();

    constexpr const char* tubeTag = "a-";
    constexpr const char* transistorTag = "d-";

    /** The two power-amp flavours of every position number. */
    enum class PowerAmp { tube, transistor };

    /** The power amp's part of a file name: "a-" or "d-". */
    constexpr const char* ampTag (PowerAmp amp) noexcept
    {
        return amp == PowerAmp::tube ? tubeTag : transistorTag;
    }

    /** A composed file name, held in place (no allocation). */
    struct FileName
    {
        char text[40] {};

        constexpr const char* c_str() const noexcept   { return text; }
    };

    /** The parts of a file name. A part that is not given is left out of
        the name: number 0 (the numbers run from 1), no amp, no speaker. */
    struct NameParts
    {
        int number = 0;
        std::optional<PowerAmp> amp;
        const char* model = "";
        std::optional<Speaker> speaker;
    };

    /** <number, 3 digits><amp tag><model>-<speaker>-4x12.wav, with the parts
        that are not given left out: {34, transistor, "SM58", V30} gives
        "034d-SM58-V30-4x12.wav", {0, none, "SM58", none} gives "SM58-". */
    constexpr FileName fileName (const NameParts& parts) noexcept
    {
        FileName name;
        std::size_t length = 0;

        const auto append = [&name, &length] (const char* text)
        {
            for (; *text != 0 && length + 1 < sizeof (FileName::text); ++text)
                name.text[length++] = *text;
        };

        if (parts.number > 0)
        {
            const char digits[4] { (char) ('0' + parts.number / 100 % 10), (char) ('0' + parts.number / 10 % 10),
                                   (char) ('0' + parts.number % 10), 0 };
            append (digits);
        }

        if (parts.amp.has_value())
            append (ampTag (*parts.amp));

        append (parts.model);
        append ("-");

        if (parts.speaker.has_value())
        {
            append (speakerName (*parts.speaker));
            append ("-4x12.wav");
        }

        return name;
    }

    /** The file name of one recording: fileName (34, PowerAmp::transistor,
        "SM58", Speaker::v30) gives "034d-SM58-V30-4x12.wav". */
    constexpr FileName fileName (int number, PowerAmp amp, const char* model, Speaker speaker) noexcept
    {
        return fileName (NameParts { number, amp, model, speaker });
    }

    /** The rate folders: the sample rate of their files and their name. The
        first is the folder for every device rate without a folder of its own. */
    struct RateFolder
    {
        int sampleRate;
        const char* name;
    };

    constexpr std::array<RateFolder, 3> rateFolders {{
        { 44100, "44100" },
        { 48000, "48000" },
        { 96000, "96000" },
    }};

    /** The library's top folder, beside the executables. */
    constexpr const char* libraryFolderName = "IRs_QuillamoreCabs";

    constexpr bool sameText (const char* a, const char* b) noexcept
    {
        while (*a != 0 && *a == *b)
        {
            ++a;
            ++b;
        }

        return *a == *b;
    }

    /** The row of a model on a speaker; a row of no positions when the model
        was not recorded on that speaker. */
    constexpr Row find (const char* model, Speaker speaker) noexcept
    {
        for (auto& row : rows)
            if (sameText (row.model, model) && row.speaker == speaker)
                return row;

        return { model, speaker, 0, 0 };
    }

    /** Number of files in every rate folder. */
    constexpr int numFiles() noexcept
    {
        int count = 0;

        for (auto& row : rows)
            count += 2 * row.numPositions;

        return count;
    }

    namespace check
    {
        /** The position numbers run from 1 without gaps or repeats, each row
            holds at least one, and they fit in three digits. */
        constexpr bool numbersRunFromOne() noexcept
        {
            int next = 1;

            for (auto& row : rows)
            {
                if (row.numPositions < 1 || row.firstNumber != next)
                    return false;

                next += row.numPositions;
            }

            return next - 1 <= 999;   // three digits
        }

        constexpr bool eachModelOnceASpeaker() noexcept
        {
            for (std::size_t i = 0; i < rows.size(); ++i)
                for (std::size_t j = i + 1; j < rows.size(); ++j)
                    if (sameText (rows[i].model, rows[j].model) && rows[i].speaker == rows[j].speaker)
                        return false;

            return true;
        }

        /** A folder's name is its rate written out. */
        constexpr bool namesItsRate (const RateFolder& folder) noexcept
        {
            int value = 0;

            for (auto* c = folder.name; *c != 0; ++c)
            {
                if (*c < '0' || *c > '9')
                    return false;

                value = value * 10 + (*c - '0');
            }

            return value == folder.sampleRate;
        }
    }

    static_assert (sameText (fileName (34, PowerAmp::transistor, "SM58", Speaker::v30).c_str(), "034d-SM58-V30-4x12.wav"));
    static_assert (check::numbersRunFromOne());
    static_assert (check::eachModelOnceASpeaker());
    static_assert (check::namesItsRate (rateFolders[0]) && check::namesItsRate (rateFolders[1])
                   && check::namesItsRate (rateFolders[2]));
}

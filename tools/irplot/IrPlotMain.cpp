// cabsim_irplot: draws magnitude responses (20 Hz to 20 kHz, log frequency, dB)
// of IR files as PNG, without a display.
//
//   cabsim_irplot <ir.wav> <out.png>              one file
//   cabsim_irplot --sheet <rate folder> <out.png> every microphone choice of a rate folder
//   cabsim_irplot --band <rate folder> <out.png>  the default and a few choices over the
//                                                 band that measured cabinets span
//   cabsim_irplot --mics <rate folder> <out.png>  the seven microphones on the V30 at the
//                                                 cap centre, tube
//   cabsim_irplot --rates <library folder> <file name> <out.png>
//                                                 one file of every rate folder

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "IrCatalogue.h"
#include "IrTraits.h"
#include "ResponsePlot.h"

#include <cmath>
#include <iostream>
#include <iterator>
#include <optional>

namespace
{
    // One file's audio as the plots use it: the first channel only, with the rate the file states.
    struct LoadedIr
    {
        std::vector<float> samples;
        double sampleRate = 0;
    };

    // Every plot mode reads its files through here. An empty result covers a file that cannot be
    // opened as well as one whose header is out of range, and the caller decides whether that ends
    // the run or is only counted.
    std::optional<LoadedIr> loadIr (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        // The null test has to come first, as the others dereference the reader. The limit of 1 <<
        // 24, or 16777216 frames, bounds the allocation and keeps the cast of the length to int
        // below from overflowing.
        if (reader == nullptr || reader->numChannels < 1 || reader->sampleRate <= 0
             || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1 << 24))
            return std::nullopt;

        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

        LoadedIr ir;
        ir.sampleRate = reader->sampleRate;
        ir.samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        return ir;
    }

    // The highest level over all curves, used to place the top of the dB axis. With no curves or
    // no points it returns -200, so the callers' rounding still gets a finite number.
    double maxDb (const std::vector<irplot::Curve>& curves)
    {
        double m = -200.0;

        for (const auto& c : curves)
            for (double d : c.response.db)
                m = std::max (m, d);

        return m;
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        // A FileOutputStream on an existing file starts writing at its end, so without the delete
        // a second run would append a PNG after the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);

        if (out.failedToOpen())
            return false;

        juce::PNGImageFormat png;
        return png.writeImageToStream (image, out);
    }

    /** A model's colour by its place among the catalogue's models. */
    juce::Colour modelColour (const char* model)
    {
        const juce::Colour colours[] = { juce::Colour (0xffe03131), juce::Colour (0xff2f9e44),
                                         juce::Colour (0xff1c7ed6), juce::Colour (0xff7048e8),
                                         juce::Colour (0xfff08c00), juce::Colour (0xff343a40),
                                         juce::Colour (0xffd6336c) };
        juce::StringArray models;

        // Models are listed in order of first appearance, so a model on several rows keeps one
        // colour in every panel, and reordering the catalogue can change the colours.
        for (const auto& row : irgen::catalogueRows())
            models.addIfNotAlreadyThere (row.model);

        jassert (models.size() <= (int) std::size (colours));
        // indexOf gives -1 for a model that is not in the catalogue, which max turns into the
        // first colour. The modulo keeps the index inside the array in release builds, where the
        // assertion above does nothing.
        return colours[std::max (0, models.indexOf (model)) % (int) std::size (colours)];
    }

    int plotOne (const juce::File& input, const juce::File& output)
    {
        const auto ir = loadIr (input);

        if (! ir)
        {
            std::cerr << "cabsim_irplot: cannot read " << input.getFullPathName() << std::endl;
            return 1;
        }

        std::vector<irplot::Curve> curves { { irplot::magnitudeResponse (ir->samples, ir->sampleRate),
                                              juce::Colour (0xff1c7ed6), false, {} } };
        // Rounds up to a whole 10 dB so the peak stays inside the panel: a maximum of 3.2 gives
        // 10, and one of -12.3 gives -10.
        const double top = std::ceil (maxDb (curves) / 10.0) * 10.0;

        juce::Image image (juce::Image::RGB, 800, 420, true);
        juce::Graphics g (image);
        irplot::drawPanel (g, image.getBounds().toFloat(),
                           input.getFileName() + "  (" + juce::String ((int) ir->sampleRate) + " Hz)",
                           curves, top, 60.0);

        return writePng (image, output) ? 0 : 1;
    }

    // Builds one panel per catalogue row and two that compare the models, then draws them all in
    // one grid. Loading is finished before anything is drawn, because the shared axis and the
    // image height depend on the complete list of panels. Unreadable files are skipped and
    // counted, so a partly filled folder still gives a sheet.
    int plotSheet (const juce::File& rateFolder, const juce::File& output)
    {
        struct Panel { juce::String title; std::vector<irplot::Curve> curves; };
        std::vector<Panel> panels;
        Panel modelsV30 { "All models, V30, position 0, tube", {} };
        Panel modelsG12 { "All models, G12T75, position 0, tube", {} };
        int missing = 0;
        // Doubles as the sign that at least one file was loaded: it stays 0 otherwise, and then no
        // image is written.
        double sampleRate = 0;

        for (const auto& row : irgen::catalogueRows())
        {
            Panel panel { juce::String (row.model) + " on " + IRCatalogue::speakerName (row.speaker), {} };

            for (int p = 0; p < row.numPositions; ++p)
            {
                for (auto amp : { irgen::PowerAmp::tube, irgen::PowerAmp::transistor })
                {
                    const irgen::IrEntry entry { row, p, amp };
                    const auto ir = loadIr (rateFolder.getChildFile (entry.fileName()));

                    if (! ir)
                    {
                        ++missing;
                        continue;
                    }

                    sampleRate = ir->sampleRate;
                    const auto response = irplot::magnitudeResponse (ir->samples, ir->sampleRate);
                    const bool tube = amp == irgen::PowerAmp::tube;
                    // Colour tells the position and dashes tell the amplifier, so both curves of a
                    // position share a colour. The label takes the first three characters of the
                    // file name, as in "001 tube".
                    panel.curves.push_back ({ response, irplot::positionColour (p, row.numPositions), ! tube,
                                              entry.fileName().substring (0, 3) + (tube ? " tube" : " transistor") });

                    // The comparison panels take only the tube curve at position 0, one per row.
                    // Any speaker other than the V30 goes to the G12T75 panel, so a further
                    // speaker in the catalogue would need its own branch here.
                    if (tube && p == 0)
                    {
                        auto& overview = row.speaker == irgen::Speaker::v30 ? modelsV30 : modelsG12;
                        overview.curves.push_back ({ response, modelColour (row.model), false, juce::String (row.model) });
                    }
                }
            }

            panels.push_back (panel);
        }

        // Appended after the loop, so the two comparison panels come last in the grid.
        panels.push_back (modelsV30);
        panels.push_back (modelsG12);

        // One top for all panels, so that levels can be compared across the sheet by eye.
        double top = -200.0;

        for (const auto& p : panels)
            top = std::max (top, maxDb (p.curves));

        top = std::ceil (top / 10.0) * 10.0;

        const int columns = 4, panelW = 520, panelH = 320, headerH = 40;
        // Division rounded up: 9 panels in 4 columns give (9 + 3) / 4 = 3 rows, the last one
        // partly empty.
        const int rows = ((int) panels.size() + columns - 1) / columns;
        juce::Image image (juce::Image::RGB, columns * panelW, headerH + rows * panelH, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xffeeeeee));
        g.setColour (juce::Colours::black);
        g.setFont (20.0f);
        g.drawText ("IR library " + rateFolder.getFileName() + " Hz: magnitude responses as loaded (absolute sum 1); "
                      "solid tube, dashed transistor; warm colours cap centre, cool colours edge",
                    juce::Rectangle<int> (10, 0, image.getWidth() - 20, headerH), juce::Justification::centredLeft);

        for (size_t i = 0; i < panels.size(); ++i)
        {
            const int col = (int) i % columns, row = (int) i / columns;
            // The inset of 3 pixels on every side leaves a 6 pixel strip of the grey background
            // between neighbouring panels.
            const juce::Rectangle<float> area ((float) (col * panelW) + 3.0f, (float) (headerH + row * panelH) + 3.0f,
                                               (float) panelW - 6.0f, (float) panelH - 6.0f);
            irplot::drawPanel (g, area, panels[i].title, panels[i].curves, top, 60.0);
        }

        // Only a warning: missing files alone do not change the exit code as long as one file was
        // read and the PNG was written.
        if (missing > 0)
            std::cerr << "cabsim_irplot: " << missing << " files missing or unreadable in "
                      << rateFolder.getFullPathName() << std::endl;

        // The rate is tested first, so when no file was loaded writePng is not called and an
        // earlier output file is left in place.
        if (sampleRate <= 0 || ! writePng (image, output))
        {
            std::cerr << "cabsim_irplot: nothing written to " << output.getFullPathName() << std::endl;
            return 1;
        }

        return 0;
    }
}

namespace
{
    /** One panel of 1/6-octave level curves, +10 to -40 dB, written as PNG. */
    int plotLevels (const std::vector<irplot::Curve>& curves, const juce::String& title, const juce::File& output,
                    const std::vector<irplot::Band>& bands = {})
    {
        juce::Image image (juce::Image::RGB, 1100, 560, true);
        juce::Graphics g (image);
        // The axis is fixed rather than fitted to the curves. That works because the callers pass
        // curves already set to 0 dB in the mids, and it keeps images from different runs
        // comparable.
        irplot::drawPanel (g, image.getBounds().toFloat(), title, curves, 10.0, 50.0, bands);
        return writePng (image, output) ? 0 : 1;
    }

    /** The 1/6-octave levels of an IR, 0 dB at their mean over 0.5 to 1 kHz. */
    irplot::Response sixthOctaves (const LoadedIr& ir)
    {
        // The mean is taken over the dB values themselves, not over power. If the bands between
        // 500 and 1000 Hz read -21, -20 and -19, the mean is -20 and a band at -26 is drawn at -6.
        const auto l = irtraits::levels (ir.samples, ir.sampleRate);
        double mids = 0;
        int count = 0;

        for (size_t i = 0; i < l.hz.size(); ++i)
            if (l.hz[i] >= 500.0 && l.hz[i] <= 1000.0)
            {
                mids += l.sixth[i];
                ++count;
            }

        irplot::Response r { l.hz, l.sixth };

        // The lower limit of 1 avoids dividing by zero when no band centre lies in the range; mids
        // is then 0 and the levels stay as they were.
        for (auto& db : r.db)
            db -= mids / std::max (count, 1);

        return r;
    }

    /** Where the middle 80 % of measured cabinets lie, from their traits' 10th and 90th percentiles. */
    std::vector<irplot::Band> measuredBands()
    {
        const auto& presence = irtraits::trait ("presence");
        const auto& air = irtraits::trait ("air");
        const auto& minus10 = irtraits::trait ("-10 dB point");
        const auto& minus20 = irtraits::trait ("-20 dB point");
        const auto& corner = irtraits::trait ("low corner");
        const auto& resonance = irtraits::trait ("low resonance");

        // The first two traits are levels, so their percentiles set the height of a region whose
        // frequency range is fixed. The other four are frequencies, so their percentiles set the
        // width, and the height is just a 1 dB strip to make them visible: -10.5 to -9.5 for the
        // -10 dB point.
        return { { 2000.0, 5000.0, presence.p10, presence.p90, "presence 2-5 kHz" },
                 { 5000.0, 10000.0, air.p10, air.p90, "air 5-10 kHz" },
                 { minus10.p10, minus10.p90, -10.5, -9.5, "-10 dB point" },
                 { minus20.p10, minus20.p90, -20.5, -19.5, "-20 dB point" },
                 { corner.p10, corner.p90, -3.5, -2.5, "low -3 dB corner" },
                 { resonance.p10, resonance.p90, 5.0, 6.0, "low resonance" } };
    }

    // Draws a fixed selection of files over the measured regions. The names are written out here
    // rather than taken from the catalogue, so they must be changed by hand if the library's file
    // names change.
    int plotBand (const juce::File& rateFolder, const juce::File& output)
    {
        struct Choice { const char* file; const char* label; juce::Colour colour; bool dashed; };
        const Choice choices[] {
            { "001a-SM57-V30-4x12.wav",   "001a default", juce::Colour (0xffe03131), false },
            { "001d-SM57-V30-4x12.wav",   "001d transistor",            juce::Colour (0xffe03131), true },
            { "008a-SM57-V30-4x12.wav",   "008a SM57 edge",               juce::Colour (0xff1c7ed6), false },
            { "009a-SM57-G12T75-4x12.wav", "009a G12T75",            juce::Colour (0xfff08c00), false },
            { "013a-MD421-V30-4x12.wav",  "013a MD421",               juce::Colour (0xff7048e8), false },
            { "028a-SM7-V30-4x12.wav",    "028a SM7",                 juce::Colour (0xff343a40), false },
            { "022a-MD21-V30-4x12.wav",   "022a MD21",                juce::Colour (0xffd6336c), false },
        };

        std::vector<irplot::Curve> curves;

        for (const auto& c : choices)
        {
            const auto ir = loadIr (rateFolder.getChildFile (c.file));

            // Unlike the sheet, this plot stops at the first unreadable file, before any output is
            // touched, since a curve left out would be easy to overlook.
            if (! ir)
            {
                std::cerr << "cabsim_irplot: cannot read " << c.file << " in " << rateFolder.getFullPathName() << std::endl;
                return 1;
            }

            curves.push_back ({ sixthOctaves (*ir), c.colour, c.dashed, c.label });
        }

        return plotLevels (curves, "IR library " + rateFolder.getFileName() + " Hz, 1/6-octave levels (0 dB at 0.5-1 kHz); "
                                   "green: the middle 80 % of 330 measured close-miked cabinets", output, measuredBands());
    }

    // Takes its files from the catalogue, one for each V30 row, so the number of curves follows
    // the catalogue while the title's "seven" is fixed text.
    int plotMicrophones (const juce::File& rateFolder, const juce::File& output)
    {
        std::vector<irplot::Curve> curves;

        for (const auto& row : irgen::catalogueRows())
            if (row.speaker == irgen::Speaker::v30)
            {
                // Position 0 with the tube amplifier, the same choice as in the sheet's comparison
                // panels.
                const irgen::IrEntry entry { row, 0, irgen::PowerAmp::tube };
                const auto ir = loadIr (rateFolder.getChildFile (entry.fileName()));

                if (! ir)
                {
                    std::cerr << "cabsim_irplot: cannot read " << entry.fileName() << " in " << rateFolder.getFullPathName() << std::endl;
                    return 1;
                }

                // Four characters keep the letter after the number, as in "001a", where the
                // sheet's labels stop at three.
                curves.push_back ({ sixthOctaves (*ir), modelColour (row.model), false,
                                    entry.fileName().substring (0, 4) + " " + row.model });
            }

        return plotLevels (curves, "IR library " + rateFolder.getFileName() + " Hz: the seven microphones on the V30 at the cap centre, "
                                   "tube, 1/6-octave levels (0 dB at 0.5-1 kHz)", output);
    }

    // Overlays the same file name from each rate's folder, to show how far the rates agree. Each
    // curve is set to 0 dB by its own mids, so a plain difference in level between rates does not
    // show.
    int plotRates (const juce::File& library, const juce::String& name, const juce::File& output)
    {
        const juce::Colour colours[] = { juce::Colour (0xffe03131), juce::Colour (0xff2f9e44), juce::Colour (0xff1c7ed6) };
        std::vector<irplot::Curve> curves;

        for (int rate : irgen::libraryRates())
        {
            // The folder name is the rate in plain digits, so 48000 is looked up as "48000" inside
            // the library folder.
            const auto ir = loadIr (library.getChildFile (juce::String (rate)).getChildFile (name));

            if (! ir)
            {
                std::cerr << "cabsim_irplot: cannot read " << rate << "/" << name << " in " << library.getFullPathName() << std::endl;
                return 1;
            }

            // curves.size() is read before the new curve is added, so it is this curve's index.
            // The second curve is dashed, which helps to tell it apart where the curves coincide,
            // and the colours repeat after three rates.
            curves.push_back ({ sixthOctaves (*ir), colours[curves.size() % std::size (colours)], curves.size() == 1,
                                juce::String (rate) + " Hz" });
        }

        return plotLevels (curves, name + " from every rate folder, 1/6-octave levels (0 dB at 0.5-1 kHz)", output);
    }
}

// Picks the mode by argument count and option, and returns that mode's result: 0 for success, 1
// when reading or writing failed, 2 for a wrong command line.
int main (int argc, char** argv)
{
    // Has to outlive all the drawing below, as it sets up JUCE for its lifetime and shuts it down
    // when main returns.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Relative paths are resolved against the working directory, while absolute ones are used as
    // given. There is no bounds check on i, so call it only after argc has been tested.
    const auto arg = [&] (int i) { return cwd.getChildFile (juce::String::fromUTF8 (argv[i])); };

    if (argc == 4 && juce::String (argv[1]) == "--sheet")
        return plotSheet (arg (2), arg (3));

    if (argc == 4 && juce::String (argv[1]) == "--band")
        return plotBand (arg (2), arg (3));

    if (argc == 4 && juce::String (argv[1]) == "--mics")
        return plotMicrophones (arg (2), arg (3));

    // The file name stays a plain string, because it is looked up in every rate folder and not in
    // the working directory.
    if (argc == 5 && juce::String (argv[1]) == "--rates")
        return plotRates (arg (2), juce::String::fromUTF8 (argv[3]), arg (4));

    if (argc == 3)
        return plotOne (arg (1), arg (2));

    std::cerr << "usage: cabsim_irplot <ir.wav> <out.png>\n"
                 "       cabsim_irplot --sheet <rate folder> <out.png>\n"
                 "       cabsim_irplot --band <rate folder> <out.png>\n"
                 "       cabsim_irplot --mics <rate folder> <out.png>\n"
                 "       cabsim_irplot --rates <library folder> <file name> <out.png>" << std::endl;
    return 2;
}

/*
 * Turns an impulse response into a level curve and paints such curves into a JUCE graphics
 * context. magnitudeResponse fills two parallel vectors, frequency and level, which travel inside
 * a Curve to drawPanel. There one pair of axis mappings places grid, bands and curves, so they
 * stay aligned with each other. The functions keep no state between calls, and drawPanel paints
 * back to front: background, grid, bands, curves and then the legend.
 */
#include "ResponsePlot.h"

#include <algorithm>
#include <cmath>

namespace irplot
{

Response magnitudeResponse (const std::vector<float>& samples, double sampleRate, int numPoints)
{
    const double pi = 3.14159265358979323846;
    double absSum = 0;

    for (float x : samples)
        absSum += std::abs ((double) x);

    // Silent or empty input keeps a scale of 1, which avoids a division by zero. Otherwise no bin
    // can exceed the sum of absolute values, so the levels stay at or below 0 dB apart from
    // rounding.
    const double scale = absSum > 0 ? 1.0 / absSum : 1.0;
    Response r;

    for (int i = 0; i < numPoints; ++i)
    {
        // The exponent runs from 0 to 1 over three decades: with 360 points, i = 0 gives 20 Hz and
        // i = 359 gives 20 kHz. numPoints must be at least 2, as the divisor is one less.
        const double hz = 20.0 * std::pow (1000.0, (double) i / (numPoints - 1));

        // Frequencies only rise, so the first one at Nyquist ends the loop. At 32 kHz the curve
        // stops below 16 kHz and holds fewer than numPoints entries.
        if (hz >= 0.5 * sampleRate)
            break;

        // rotate a phasor sample by sample; renormalised each step to stay on the unit circle
        const double w = 2.0 * pi * hz / sampleRate;
        const double c = std::cos (w), s = std::sin (w);
        double pr = 1.0, pi_ = 0.0, re = 0.0, im = 0.0;

        for (float x : samples)
        {
            re += x * pr;
            im -= x * pi_;
            // The new real part waits in nr because the next line still needs the old pr.
            const double nr = pr * c - pi_ * s;
            pi_ = pr * s + pi_ * c;
            pr = nr;
        }

        const double mag = std::sqrt (re * re + im * im) * scale;
        r.hz.push_back (hz);
        // The floor of 1e-12 keeps the logarithm finite and puts silence at -240 dB.
        r.db.push_back (20.0 * std::log10 (std::max (mag, 1.0e-12)));
    }

    return r;
}

juce::Colour positionColour (int position, int numPositions)
{
    // Position 2 of 5 gives 0.5, halfway between the two colours; a single position takes the
    // first colour.
    const float t = numPositions > 1 ? (float) position / (float) (numPositions - 1) : 0.0f;
    return juce::Colour (0xffe8590c).interpolatedWith (juce::Colour (0xff1c7ed6), t);
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title,
                const std::vector<Curve>& curves, double topDb, double rangeDb,
                const std::vector<Band>& bands)
{
    g.setColour (juce::Colours::white);
    g.fillRect (area);

    auto inner = area.reduced (6.0f);
    g.setColour (juce::Colours::black);
    g.setFont (15.0f);
    g.drawText (title, inner.removeFromTop (20.0f), juce::Justification::centredLeft);

    const bool hasLegend = std::any_of (curves.begin(), curves.end(), [] (const Curve& c) { return c.label.isNotEmpty(); });
    // Each removeFrom call shrinks inner, so the title must be cut off first for the legend to
    // start below it. Without any label the column has no width and the plot gains the space.
    auto legendArea = inner.removeFromRight (hasLegend ? 110.0f : 0.0f);
    auto plot = inner.withTrimmedLeft (34.0f).withTrimmedBottom (16.0f).withTrimmedRight (4.0f);

    const auto xOf = [&] (double hz)
    {
        // 200 Hz lands a third of the way across and 20 kHz at the right edge. The result is not
        // limited, so frequencies outside the axis fall outside the plot.
        return plot.getX() + plot.getWidth() * (float) (std::log10 (hz / 20.0) / 3.0);
    };
    const auto yOf = [&] (double db)
    {
        // With topDb 0 and rangeDb 60, -15 dB lies a quarter of the way down. Levels beyond the
        // range are held at the plot's edge.
        const double t = (topDb - db) / rangeDb;
        return plot.getY() + plot.getHeight() * (float) juce::jlimit (0.0, 1.0, t);
    };

    g.setFont (11.0f);

    for (double hz : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        const float x = xOf (hz);
        g.setColour (juce::Colour (0xffdddddd));
        g.drawVerticalLine ((int) x, plot.getY(), plot.getBottom());
        g.setColour (juce::Colours::darkgrey);
        const auto text = hz >= 1000.0 ? juce::String ((int) (hz / 1000.0)) + "k" : juce::String ((int) hz);
        g.drawText (text, juce::Rectangle<float> (x - 20.0f, plot.getBottom() + 1.0f, 40.0f, 14.0f),
                    juce::Justification::centred);
    }

    // The small tolerance keeps the bottom line when repeated subtraction leaves a rounding error.
    // A range of 60 dB gives seven lines.
    for (double db = topDb; db >= topDb - rangeDb - 1.0e-9; db -= 10.0)
    {
        const float y = yOf (db);
        g.setColour (juce::Colour (0xffdddddd));
        g.drawHorizontalLine ((int) y, plot.getX(), plot.getRight());
        g.setColour (juce::Colours::darkgrey);
        g.drawText (juce::String ((int) db), juce::Rectangle<float> (plot.getX() - 34.0f, y - 7.0f, 30.0f, 14.0f),
                    juce::Justification::centredRight);
    }

    g.setColour (juce::Colours::grey);
    g.drawRect (plot);

    g.saveState();
    // Clipping cuts off what xOf places beyond the plot. It is undone before the legend, which
    // lies outside this region.
    g.reduceClipRegion (plot.toNearestInt());
    g.setFont (11.0f);

    for (const auto& b : bands)
    {
        const auto box = juce::Rectangle<float>::leftTopRightBottom (xOf (b.loHz), yOf (b.hiDb), xOf (b.hiHz), yOf (b.loDb));
        g.setColour (juce::Colour (0x3340c057));
        g.fillRect (box);
        g.setColour (juce::Colour (0xff2b8a3e));
        g.drawRect (box, 1.0f);
        g.drawText (b.label, juce::Rectangle<float> (box.getX() - 60.0f, box.getY() - 14.0f, box.getWidth() + 120.0f, 13.0f),
                    juce::Justification::centred);
    }

    for (const auto& c : curves)
    {
        juce::Path path;

        for (size_t i = 0; i < c.response.hz.size(); ++i)
        {
            const juce::Point<float> p (xOf (c.response.hz[i]), yOf (c.response.db[i]));

            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }

        g.setColour (c.colour);

        if (c.dashed)
        {
            juce::Path dashedPath;
            const float dashes[] = { 5.0f, 3.0f };
            // The dashed stroke comes back as a finished outline, 5 units on and 3 off, so it is
            // filled rather than stroked again.
            juce::PathStrokeType (1.2f).createDashedStroke (dashedPath, path, dashes, 2);
            g.fillPath (dashedPath);
        }
        else
        {
            g.strokePath (path, juce::PathStrokeType (1.5f));
        }
    }

    g.restoreState();

    float y = legendArea.getY() + 4.0f;

    for (const auto& c : curves)
    {
        if (c.label.isEmpty())
            continue;

        g.setColour (c.colour);
        g.fillRect (legendArea.getX() + 4.0f, y + 5.0f, 12.0f, c.dashed ? 1.5f : 3.0f);
        g.setColour (juce::Colours::black);
        g.drawText (c.label, juce::Rectangle<float> (legendArea.getX() + 20.0f, y, legendArea.getWidth() - 20.0f, 13.0f),
                    juce::Justification::centredLeft);
        y += 13.0f;
    }
}

} // namespace irplot

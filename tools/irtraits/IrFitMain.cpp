// cabsim_irfit: refits the cabinet model's shape tables so that the default
// (the first file of the library: SM57 at the V30's cap centre, tube) follows
// the median of the band of measured cabinets, and prints the tables to paste
// into tools/irgen/CabinetModel.cpp.
//
//   cabsim_irfit <band.tsv>
//
// Damped Gauss-Newton on the tables' gains (weighted least squares of the
// default's 1/6-octave levels at 48 kHz against the band's median, each band
// weighted by the width of its middle 80 %), with a ridge that keeps the gains
// small: the break-up modes' most, as every other place on the V30 hears them
// by their shapes. Runs in about a minute.

#include "CabinetModel.h"
#include "IrCatalogue.h"
#include "IrTraits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace
{
    using irgen::cabinetModel::Feature;
    using irgen::cabinetModel::Shape;

    struct Parameter
    {
        double Feature::* gain;
        std::vector<Feature>* table;
        size_t index;
        double ridge;       // cost of 1 dB of gain, against a band 1 width off the median

        double& value() const   { return (*table)[index].*gain; }
    };

    std::vector<double> levelsOf (const Shape& shape, const std::vector<double>& centres)
    {
        const auto entry = irgen::allEntries().front();
        const auto ir = irgen::cabinetModel::render (entry, 48000.0, shape);
        return irtraits::bandLevels (std::vector<float> (ir.begin(), ir.end()), 48000.0, centres, 1.0 / 6.0);
    }

    /** Solves a x = b in place (Gaussian elimination with partial pivoting). */
    std::vector<double> solve (std::vector<std::vector<double>> a, std::vector<double> b)
    {
        const size_t n = b.size();

        for (size_t c = 0; c < n; ++c)
        {
            size_t pivot = c;

            for (size_t r = c + 1; r < n; ++r)
                if (std::abs (a[r][c]) > std::abs (a[pivot][c]))
                    pivot = r;

            std::swap (a[c], a[pivot]);
            std::swap (b[c], b[pivot]);

            for (size_t r = c + 1; r < n; ++r)
            {
                const double f = a[r][c] / a[c][c];

                for (size_t k = c; k < n; ++k)
                    a[r][k] -= f * a[c][k];

                b[r] -= f * b[c];
            }
        }

        std::vector<double> x (n);

        for (size_t c = n; c-- > 0;)
        {
            double sum = b[c];

            for (size_t k = c + 1; k < n; ++k)
                sum -= a[c][k] * x[k];

            x[c] = sum / a[c][c];
        }

        return x;
    }

    void printTable (const char* name, const std::vector<Feature>& table)
    {
        std::printf ("    %s:\n", name);

        for (size_t i = 0; i < table.size(); ++i)
            std::printf ("%s{ %.0f, %.1f, %g },%s", i % 4 == 0 ? "        " : " ", table[i].hz, table[i].gainDb,
                         table[i].q, i % 4 == 3 || i + 1 == table.size() ? "\n" : "");
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: cabsim_irfit <band.tsv>" << std::endl;
        return 2;
    }

    std::vector<irtraits::BandRow> band;

    std::ifstream file (argv[1]);
    const std::string text { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };

    for (const auto& row : irtraits::parseBand (text))
        if (row.hz >= 55.0)
            band.push_back (row);

    if (band.empty())
    {
        std::cerr << "cabsim_irfit: no band rows in " << argv[1] << std::endl;
        return 1;
    }

    std::vector<double> centres, weights;

    for (const auto& row : band)
    {
        centres.push_back (row.hz);
        weights.push_back (1.0 / std::max (0.4, 0.5 * (row.p90 - row.p10)));
    }

    Shape shape = irgen::cabinetModel::fittedShape();
    std::vector<Parameter> parameters;

    for (auto [table, ridge] : { std::pair (&shape.box, 0.01), std::pair (&shape.broad, 0.02), std::pair (&shape.breakUp, 0.3) })
        for (size_t i = 0; i < table->size(); ++i)
            parameters.push_back ({ &Feature::gainDb, table, i, ridge });

    const auto residuals = [&] (const std::vector<double>& levels)
    {
        std::vector<double> r;

        for (size_t i = 0; i < levels.size(); ++i)
            r.push_back ((levels[i] - band[i].median) * weights[i]);

        return r;
    };

    const auto cost = [&] (const std::vector<double>& r)
    {
        double sum = 0;

        for (double v : r)
            sum += v * v;

        for (const auto& p : parameters)
            sum += p.ridge * p.value() * p.value();

        return sum;
    };

    auto r = residuals (levelsOf (shape, centres));
    double damping = 1.0;

    for (int iteration = 0; iteration < 12; ++iteration)
    {
        const size_t n = parameters.size();
        std::vector<std::vector<double>> jacobian (n);
        constexpr double step = 0.2;

        for (size_t k = 0; k < n; ++k)
        {
            parameters[k].value() += step;
            const auto moved = residuals (levelsOf (shape, centres));
            parameters[k].value() -= step;

            for (size_t i = 0; i < r.size(); ++i)
                jacobian[k].push_back ((moved[i] - r[i]) / step);
        }

        const double before = cost (r);

        for (int attempt = 0; attempt < 6; ++attempt)
        {
            std::vector<std::vector<double>> a (n, std::vector<double> (n, 0.0));
            std::vector<double> b (n, 0.0);

            for (size_t j = 0; j < n; ++j)
            {
                for (size_t k = 0; k < n; ++k)
                    for (size_t i = 0; i < r.size(); ++i)
                        a[j][k] += jacobian[j][i] * jacobian[k][i];

                for (size_t i = 0; i < r.size(); ++i)
                    b[j] -= jacobian[j][i] * r[i];

                a[j][j] += parameters[j].ridge + damping * (a[j][j] + 1.0e-3);
                b[j] -= parameters[j].ridge * parameters[j].value();
            }

            const auto delta = solve (a, b);
            std::vector<double> old;

            for (size_t k = 0; k < n; ++k)
            {
                old.push_back (parameters[k].value());
                parameters[k].value() += delta[k];
            }

            const auto tried = residuals (levelsOf (shape, centres));

            if (cost (tried) < before)
            {
                r = tried;
                damping = std::max (1.0e-3, damping * 0.3);
                break;
            }

            for (size_t k = 0; k < n; ++k)
                parameters[k].value() = old[k];

            damping *= 4.0;
        }

        std::fprintf (stderr, "iteration %d: cost %.2f -> %.2f\n", iteration + 1, before, cost (r));
    }

    // the tables as they will be written: gains to 0.1 dB
    for (const auto& p : parameters)
        p.value() = std::round (p.value() * 10.0) / 10.0;

    const auto levels = levelsOf (shape, centres);
    int inRange = 0, inMiddle = 0, tested = 0;

    for (size_t i = 0; i < band.size(); ++i)
        if (band[i].hz >= 60.0 && band[i].hz <= 14500.0)
        {
            ++tested;
            inRange += levels[i] >= band[i].min && levels[i] <= band[i].max;
            inMiddle += levels[i] >= band[i].p10 && levels[i] <= band[i].p90;
        }

    std::printf ("the default at 48 kHz, 60 Hz - 14 kHz: inside min..max in %d of %d bands, p10..p90 in %d\n",
                 inRange, tested, inMiddle);
    printTable ("box", shape.box);
    printTable ("broad", shape.broad);
    printTable ("breakUp", shape.breakUp);
    return 0;
}

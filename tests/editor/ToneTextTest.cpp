/*
 * Runs a table of typed texts through ToneText::parse, each with the unit of its box, and compares
 * the result with a number in that unit or with no value. The off value comes from the caller, so
 * a last check outside the table covers "off" where none is passed.
 */
#include <gtest/gtest.h>

#include "editor/ToneText.h"

// What users type into the tone boxes, read as they mean it; a text that is
// no value gives nothing, and the box keeps its value.
TEST (ToneText, TypedTextsAsTheUserMeansThem)
{
    using ToneText::Unit;

    struct Case { const char* text; Unit unit; std::optional<double> expected; };
    // 1e400 is beyond the range of a double, while the row of nines would still fit one and must
    // be refused all the same.
    const Case cases[] {
        { "8k",        Unit::hertz,        8000.0 },
        { "8 kHz",     Unit::hertz,        8000.0 },
        { "8KHZ",      Unit::hertz,        8000.0 },
        { "8000",      Unit::hertz,        8000.0 },
        { "8000 Hz",   Unit::hertz,        8000.0 },
        { "0.1k",      Unit::hertz,        100.0 },
        { "0,1k",      Unit::hertz,        100.0 },
        { "12,5 kHz",  Unit::hertz,        12500.0 },
        { "off",       Unit::hertz,        20.0 },     // the low cut's off value, as the caller gives it
        { "500us",     Unit::milliseconds, 0.5 },
        { "500 µs",    Unit::milliseconds, 0.5 },
        { "0,5",       Unit::milliseconds, 0.5 },
        { "0.37 ms",   Unit::milliseconds, 0.37 },
        { "0.001 s",   Unit::milliseconds, 1.0 },
        { "3,5",       Unit::decibels,     3.5 },
        { "-3,5 dB",   Unit::decibels,     -3.5 },
        { "+6dB",      Unit::decibels,     6.0 },
        { " -24 ",     Unit::decibels,     -24.0 },
        // No value: the box keeps its own.
        { "",          Unit::decibels,     std::nullopt },
        { "loud",      Unit::decibels,     std::nullopt },
        { "8 kg",      Unit::hertz,        std::nullopt },
        { "3 ms",      Unit::hertz,        std::nullopt },
        { "2 kHz",     Unit::milliseconds, std::nullopt },
        { "1.2.3",     Unit::decibels,     std::nullopt },
        { "1e400",     Unit::decibels,     std::nullopt },
        { "9999999999999999999999", Unit::hertz, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Only hertz rows pass an off value, so the "off" row must return this 20.0.
        const auto offValue = c.unit == Unit::hertz ? std::optional<double> (20.0) : std::nullopt;
        // The UTF-8 wrapper is needed for the "µ" row, whose sign takes more than one byte.
        const auto value = ToneText::parse (juce::String (juce::CharPointer_UTF8 (c.text)), c.unit, offValue);
        // Stops the test on a mismatch, so that *c.expected below is never read from an empty
        // optional.
        ASSERT_EQ (value.has_value(), c.expected.has_value());

        if (value.has_value())
            EXPECT_NEAR (*value, *c.expected, 1e-9 * std::abs (*c.expected) + 1e-12);
    }

    EXPECT_FALSE (ToneText::parse ("off", Unit::decibels).has_value()) << "the level has no off value";
}

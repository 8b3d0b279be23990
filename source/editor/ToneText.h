#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What a user types into a tone control's text box, read as they mean it:
    a number with a decimal point or a decimal comma ("0,5"), then an
    optional unit of the control's kind with an optional prefix ("8k",
    "8 kHz", "500us", "0.5 ms", "-3,5 dB"), or "off" for the cuts. Anything
    else is no value: the box keeps the one it had.

    Pure and framework-light, so that a table of texts can test it.
*/
namespace ToneText
{
    /** The unit a control's values are counted in. */
    enum class Unit { decibels, hertz, milliseconds };

    /** The value in the control's unit, or nothing for a text that is no
        value. "off" gives offValue when the control has one. */
    std::optional<double> parse (const juce::String& text, Unit unit, std::optional<double> offValue = {});
}

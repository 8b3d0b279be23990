/*
 * Reads the text from left to right: first the whole word "off", then the number, then whatever is
 * left as a unit word whose factor scales the number to the control's unit. A text that fails at a
 * step gives an empty optional. The control's range is not checked here, so a result can lie
 * outside it.
 */
#include "editor/ToneText.h"

#include "common/ToneControls.h"

namespace ToneText
{
    namespace
    {
        /** The unit words a control takes, with the factor to its own unit. */
        std::optional<double> factorOf (const juce::String& word, Unit unit)
        {
            // A bare number is already in the control's own unit.
            if (word.isEmpty())
                return 1.0;

            switch (unit)
            {
                case Unit::decibels:
                    if (word == "db") return 1.0;
                    break;

                case Unit::hertz:
                    if (word == "hz") return 1.0;
                    if (word == "k" || word == "khz") return 1000.0;
                    break;

                case Unit::milliseconds:
                    if (word == "ms") return 1.0;
                    // "500us" becomes 500 * 0.001 = 0.5 ms. The words are in lower case because
                    // parse lowers the text first.
                    if (word == "us" || word == juce::String (juce::CharPointer_UTF8 ("\xc2\xb5s"))) return 0.001;
                    if (word == "s") return 1000.0;
                    break;
            }

            return {};
        }
    }

    std::optional<double> parse (const juce::String& text, Unit unit, std::optional<double> offValue)
    {
        const auto trimmed = text.trim().toLowerCase();

        if (trimmed == ToneControls::offText)
            return offValue;

        // The number: a sign, digits, one decimal point or comma, digits.
        int at = 0;
        juce::String number;

        if (at < trimmed.length() && (trimmed[at] == '-' || trimmed[at] == '+'))
            number << juce::String::charToString (trimmed[at++]);

        int digits = 0, separators = 0;

        for (; at < trimmed.length(); ++at)
        {
            const auto c = trimmed[at];

            if (c >= '0' && c <= '9')
            {
                number << juce::String::charToString (c);
                ++digits;
            }
            else if ((c == '.' || c == ',') && separators == 0)
            {
                // A comma is stored as a point, the form getDoubleValue reads. A second separator
                // ends the number: "1,000.5" leaves ".5", which is no unit, so the text is
                // refused.
                number << ".";
                ++separators;
            }
            else
            {
                break;
            }
        }

        // Far more digits than any control needs would only give the
        // framework's parser a number it cannot hold.
        if (digits == 0 || digits > 12)
            return {};

        const auto factor = factorOf (trimmed.substring (at).trim(), unit);

        if (! factor.has_value())
            return {};

        return number.getDoubleValue() * *factor;
    }
}

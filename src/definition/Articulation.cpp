#include "definition/Articulation.h"

#include <juce_core/juce_core.h>

#include <cmath>

VelocityCurve VelocityCurve::parse (const std::string& text, std::string& problem)
{
    const auto trimmed = juce::String::fromUTF8 (text.c_str()).trim();

    if (trimmed == "linear" || trimmed.isEmpty())
        return {};

    if (trimmed == "square")
        return { SQUARE, {} };

    juce::StringArray tokens;
    tokens.addTokens (trimmed, " ,\t\n\r", "");
    tokens.removeEmptyStrings();

    VelocityCurve curve { POINTS, {} };
    const auto refuse = [&problem] (const juce::String& why)
    {
        problem = (why + ": write \"linear\", \"square\" or velocity:level points such as \"0:0 64:0.3 127:1\"").toStdString();
        return VelocityCurve {};
    };

    for (const auto& token : tokens)
    {
        const auto velocityText = token.upToFirstOccurrenceOf (":", false, false);
        const auto levelText = token.fromFirstOccurrenceOf (":", false, false);
        const bool numbers = token.containsChar (':') && velocityText.containsOnly ("0123456789.")
                             && levelText.containsOnly ("0123456789.") && velocityText.isNotEmpty() && levelText.isNotEmpty();

        if (! numbers)
            return refuse (token.quoted() + " is not a velocity:level point");

        const double velocity = velocityText.getDoubleValue();
        const double level = levelText.getDoubleValue();

        if (velocity > 127.0)
            return refuse (token.quoted() + " has a velocity above 127");
        if (! std::isfinite (level))
            return refuse (token.quoted() + " has no level");
        if (! curve.points.empty() && velocity / 127.0 <= (double) curve.points.back().first)
            return refuse (token.quoted() + " does not lie above the point before it");

        curve.points.emplace_back ((float) (velocity / 127.0), (float) level);
    }

    if (curve.points.empty())
        return refuse ("no point");

    return curve;
}

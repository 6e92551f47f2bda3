#include "editor/DBParameterSlider.h"

#include <cmath>

namespace
{
// Gains at or below this are silence, shown and typed as such.
constexpr float silenceDb = -100.0f;
} // namespace

DBParameterSlider::DBParameterSlider (UIUpdateTimer* timerToUse, juce::RangedAudioParameter& parameterToUse,
                                      float skew, bool showTextBox)
    : ParameterSlider (timerToUse, parameterToUse, { 0.0, 1.0 }, " dB", skew, showTextBox),
      parameter (parameterToUse)
{
    updateComponent();
}

juce::String DBParameterSlider::getTextFromValue (double value)
{
    const float gain = parameter.getNormalisableRange().convertFrom0to1 ((float) value);
    float dB = gain > 0.0f ? juce::jmax (silenceDb, 20.0f * std::log10 (gain)) : silenceDb;

    // A gain a hair below unity would read "-0.00 dB".
    if (std::abs (dB) < 0.005f)
        dB = 0.0f;

    return juce::String (dB, 2) + getTextValueSuffix();
}

double DBParameterSlider::getValueFromText (const juce::String& text)
{
    const float dB = numberPartOf (text).getFloatValue();
    const float gain = dB > silenceDb ? std::pow (10.0f, dB * 0.05f) : 0.0f;
    return parameter.getNormalisableRange().convertTo0to1 (gain);
}

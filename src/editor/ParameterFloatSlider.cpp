#include "editor/ParameterFloatSlider.h"

#include "ExactCompare.h"

ParameterFloatSlider::ParameterFloatSlider (UIUpdateTimer* timerToUse, juce::AudioParameterFloat& parameterToUse,
                                            std::string suffix, float skew, bool showTextBox, int decimalsToShow)
    : ParameterSlider (timerToUse, parameterToUse,
                       { (double) parameterToUse.range.start, (double) parameterToUse.range.end },
                       suffix, skew, showTextBox),
      parameter (parameterToUse),
      decimals (decimalsToShow)
{
    updateComponent();
}

void ParameterFloatSlider::updateComponent()
{
    if (isHeld())
        return;

    // Compared as floats, so the slider's extra double precision does not count as a change.
    const float value = parameter.get();
    if (! exactlyEquals ((float) getValue(), value))
        showValue (value);
}

void ParameterFloatSlider::writeValue (double sliderValue)
{
    // Assigning tells the host whenever the value changes, once per drag step.
    parameter = (float) sliderValue;
}

juce::String ParameterFloatSlider::getTextFromValue (double value)
{
    // The framework's formatting takes no decimals to mean as many as needed.
    const auto number = decimals > 0 ? juce::String (value, decimals) : juce::String (juce::roundToInt (value));
    return number + getTextValueSuffix();
}

double ParameterFloatSlider::getValueFromText (const juce::String& text)
{
    return numberPartOf (text).getFloatValue();
}

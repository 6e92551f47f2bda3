/*
 * Ties a knob to a float parameter in the parameter's own units: updateComponent copies the
 * parameter in unless the knob is held, and writeValue copies the knob's value out.
 */
#include "editor/ParameterFloatSlider.h"

#include "ExactCompare.h"

ParameterFloatSlider::ParameterFloatSlider (UIUpdateTimer* timerToUse, juce::AudioParameterFloat& parameterToUse,
                                            std::string suffix, float skew, bool showTextBox)
    : ParameterSlider (timerToUse, parameterToUse,
                       { (double) parameterToUse.range.start, (double) parameterToUse.range.end },
                       suffix, skew, showTextBox),
      parameter (parameterToUse)
{
    // Called here because the base constructor cannot reach this override, nor is parameter bound
    // by then.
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
    return juce::String (value, 3) + getTextValueSuffix();
}

double ParameterFloatSlider::getValueFromText (const juce::String& text)
{
    return numberPartOf (text).getFloatValue();
}

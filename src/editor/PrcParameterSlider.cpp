/*
 * Converts between the knob's normalised position and its percent text, both ways through the
 * parameter's own range.
 */
#include "editor/PrcParameterSlider.h"

PrcParameterSlider::PrcParameterSlider (UIUpdateTimer* timerToUse, juce::RangedAudioParameter& parameterToUse,
                                        float skew, bool showTextBox)
    : ParameterSlider (timerToUse, parameterToUse, { 0.0, 1.0 }, " %", skew, showTextBox),
      parameter (parameterToUse)
{
    updateComponent();
}

juce::String PrcParameterSlider::getTextFromValue (double value)
{
    // With a linear range of -1 to 1, position 0.75 converts to 0.5 and reads as 50.00 plus the
    // suffix.
    return juce::String (100.0f * parameter.getNormalisableRange().convertFrom0to1 ((float) value), 2)
           + getTextValueSuffix();
}

double PrcParameterSlider::getValueFromText (const juce::String& text)
{
    return parameter.getNormalisableRange().convertTo0to1 (numberPartOf (text).getFloatValue() / 100.0f);
}

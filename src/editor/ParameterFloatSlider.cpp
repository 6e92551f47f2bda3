#include "editor/ParameterFloatSlider.h"

ParameterFloatSlider::ParameterFloatSlider (UIUpdateTimer* timerToUse, juce::AudioParameterFloat& parameterToUse,
                                            std::string suffix, float skew, bool showTextBox)
    : ParameterSlider (timerToUse, parameterToUse,
                       { (double) parameterToUse.range.start, (double) parameterToUse.range.end },
                       suffix, skew, showTextBox),
      parameter (parameterToUse)
{
    updateComponent();
}

void ParameterFloatSlider::updateComponent()
{
    if (isHeld())
        return;

    const float value = parameter.get();
    if ((float) getValue() != value)
        showValue (value);
}

void ParameterFloatSlider::writeValue (double sliderValue)
{
    parameter = (float) sliderValue;

    if (isMouseButtonDown())
        parameter.setValueNotifyingHost (static_cast<juce::AudioProcessorParameter&> (parameter).getValue());
}

juce::String ParameterFloatSlider::getTextFromValue (double value)
{
    return juce::String (value, 3) + getTextValueSuffix();
}

double ParameterFloatSlider::getValueFromText (const juce::String& text)
{
    return numberPartOf (text).getFloatValue();
}

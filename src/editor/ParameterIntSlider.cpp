#include "editor/ParameterIntSlider.h"

ParameterIntSlider::ParameterIntSlider (UIUpdateTimer* timerToUse, juce::AudioParameterInt& parameterToUse,
                                        std::string suffix, float skew, bool showTextBox)
    : ParameterSlider (timerToUse, parameterToUse,
                       { (double) parameterToUse.getRange().getStart(), (double) parameterToUse.getRange().getEnd() },
                       suffix, skew, showTextBox),
      parameter (parameterToUse)
{
    updateComponent();
}

void ParameterIntSlider::updateComponent()
{
    if (isHeld())
        return;

    const int value = parameter.get();
    if ((int) getValue() != value)
        showValue (value);
}

void ParameterIntSlider::writeValue (double sliderValue)
{
    parameter = (int) sliderValue;

    // Dragging within one integer step changes nothing; the host still hears
    // the value on every step of the drag.
    if (isMouseButtonDown())
        parameter.setValueNotifyingHost (static_cast<juce::AudioProcessorParameter&> (parameter).getValue());
}

juce::String ParameterIntSlider::getTextFromValue (double value)
{
    return juce::String ((int) value) + getTextValueSuffix();
}

double ParameterIntSlider::getValueFromText (const juce::String& text)
{
    return numberPartOf (text).getIntValue();
}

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
    // Assigning tells the host when the integer changes. Dragging within one
    // integer step changes nothing, yet the host still hears the value on
    // every step of the drag, once.
    const int newValue = (int) sliderValue;
    if (newValue != parameter.get())
        parameter = newValue;
    else if (isMouseButtonDown())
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

#include "editor/ParameterToggleButton.h"

ParameterToggleButton::ParameterToggleButton (UIUpdateTimer* timerToUse, juce::AudioParameterBool& parameterToUse)
    : TimerUpdateableComponent (timerToUse), parameter (parameterToUse)
{
}

void ParameterToggleButton::setVisible (bool shouldBeVisible)
{
    followVisibility (shouldBeVisible);

    juce::ToggleButton::setVisible (shouldBeVisible);
}

void ParameterToggleButton::updateComponent()
{
    if (isMouseButtonDown())
        return;

    const bool on = parameter.get();
    if (getToggleState() != on)
        setToggleState (on, juce::dontSendNotification);
}

// Reached by a click (mouse or keyboard) after the state flipped, never by a
// refresh, which changes the state without notification.
void ParameterToggleButton::clicked()
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (getToggleState() ? 1.0f : 0.0f);
    parameter.endChangeGesture();
}

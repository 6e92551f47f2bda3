#include "editor/ParameterToggleButton.h"

ParameterToggleButton::ParameterToggleButton (UIUpdateTimer* timerToUse, juce::AudioParameterBool& parameterToUse)
    : timer (timerToUse), parameter (parameterToUse)
{
}

ParameterToggleButton::~ParameterToggleButton()
{
    if (timer != nullptr)
        timer->unregisterComponent (this);
}

void ParameterToggleButton::setVisible (bool shouldBeVisible)
{
    if (timer != nullptr)
        timer->followVisibility (this, shouldBeVisible);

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

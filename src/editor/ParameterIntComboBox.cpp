/*
 * Keeps a list box and an integer parameter in step through updateComponent and comboBoxChanged.
 * Ids are one above the values because JUCE reserves id 0 for no selection: value 0 is item 1.
 */
#include "editor/ParameterIntComboBox.h"

ParameterIntComboBox::ParameterIntComboBox (UIUpdateTimer* timerToUse, juce::AudioParameterInt& parameterToUse)
    : timer (timerToUse), parameter (parameterToUse)
{
    addListener (this);
}

ParameterIntComboBox::~ParameterIntComboBox()
{
    removeListener (this);

    if (timer != nullptr)
        timer->unregisterComponent (this);
}

void ParameterIntComboBox::setVisible (bool shouldBeVisible)
{
    if (timer != nullptr)
        timer->followVisibility (this, shouldBeVisible);

    juce::ComboBox::setVisible (shouldBeVisible);
}

void ParameterIntComboBox::updateComponent()
{
    if (isPopupActive())
        return;

    const int value = parameter.get();
    if (getSelectedId() - 1 != value)
        setSelectedId (value + 1, juce::dontSendNotification);
}

void ParameterIntComboBox::comboBoxChanged (juce::ComboBox*)
{
    const int id = getSelectedId();
    // Emptying the list reports id 0, which must not be written to the parameter as -1.
    if (id <= 0 || id - 1 == parameter.get())
        return;

    parameter.beginChangeGesture();
    parameter = id - 1;
    parameter.endChangeGesture();
}

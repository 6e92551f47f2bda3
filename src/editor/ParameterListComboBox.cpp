/*
 * Keeps the selected item and the parameter equal by comparing before acting in both directions:
 * updateComponent selects silently, and comboBoxChanged writes back only a real difference.
 */
#include "editor/ParameterListComboBox.h"

ParameterListComboBox::ParameterListComboBox (UIUpdateTimer* timerToUse, juce::RangedAudioParameter& parameterToUse)
    : TimerUpdateableComponent (timerToUse), parameter (parameterToUse)
{
    addListener (this);
}

ParameterListComboBox::~ParameterListComboBox()
{
    removeListener (this);
}

void ParameterListComboBox::setVisible (bool shouldBeVisible)
{
    followVisibility (shouldBeVisible);
    juce::ComboBox::setVisible (shouldBeVisible);
}

int ParameterListComboBox::parameterValue() const
{
    // As the framework's integer and choice parameters read themselves.
    return juce::roundToInt (parameter.convertFrom0to1 (parameter.getValue()));
}

void ParameterListComboBox::updateComponent()
{
    // A refresh now would change the selection while the player is choosing from the open list.
    if (isPopupActive())
        return;

    const int value = parameterValue();
    if (getSelectedId() - 1 != value)
        setSelectedId (value + 1, juce::dontSendNotification);
}

void ParameterListComboBox::comboBoxChanged (juce::ComboBox*)
{
    const int id = getSelectedId();
    // Id 0 means that nothing is selected. Picking the item for the current value ends here too,
    // without an empty gesture.
    if (id <= 0 || id - 1 == parameterValue())
        return;

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float) (id - 1)));
    parameter.endChangeGesture();
}

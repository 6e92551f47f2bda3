/*
 * Keeps a list box and a choice parameter in step: updateComponent brings the parameter's index
 * into the box without notifying, and comboBoxChanged sends a pick back to the host as one change
 * gesture.
 */
#include "editor/ParameterChoiceComboBox.h"

ParameterChoiceComboBox::ParameterChoiceComboBox (UIUpdateTimer* timerToUse, juce::AudioParameterChoice& parameterToUse)
    : timer (timerToUse), parameter (parameterToUse)
{
    for (int i = 0; i < parameter.choices.size(); ++i)
        addItem (parameter.choices[i], i + 1);

    addListener (this);
}

ParameterChoiceComboBox::~ParameterChoiceComboBox()
{
    removeListener (this);

    if (timer != nullptr)
        timer->unregisterComponent (this);
}

void ParameterChoiceComboBox::setVisible (bool shouldBeVisible)
{
    if (timer != nullptr)
        timer->followVisibility (this, shouldBeVisible);

    juce::ComboBox::setVisible (shouldBeVisible);
}

void ParameterChoiceComboBox::updateComponent()
{
    // While the menu is open the selection is left alone; a later update catches up.
    if (isPopupActive())
        return;

    const int index = parameter.getIndex();
    if (getSelectedId() - 1 != index)
        setSelectedId (index + 1, juce::dontSendNotification);
}

void ParameterChoiceComboBox::comboBoxChanged (juce::ComboBox*)
{
    const int id = getSelectedId();
    // Id 0 means no selection, and repeating the current choice opens no gesture.
    if (id <= 0 || id - 1 == parameter.getIndex())
        return;

    parameter.beginChangeGesture();
    parameter = id - 1;
    parameter.endChangeGesture();
}

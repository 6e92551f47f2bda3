#pragma once

#include "editor/ParameterListComboBox.h"

// A list box bound to an integer parameter: item id n stands for the value
// n - 1. The items are filled from outside (the editor puts the current
// patch's sound-set names in); a value with no item (a sound set chosen by
// keyswitch beyond the list) shows as no selection.
class ParameterIntComboBox : public ParameterListComboBox
{
public:
    ParameterIntComboBox (UIUpdateTimer* timerToUse, juce::AudioParameterInt& value)
        : ParameterListComboBox (timerToUse, value)
    {
    }
};

#pragma once

#include "editor/ParameterListComboBox.h"

// A list box bound to a choice parameter, one item per choice (id = index + 1).
class ParameterChoiceComboBox : public ParameterListComboBox
{
public:
    ParameterChoiceComboBox (UIUpdateTimer* timerToUse, juce::AudioParameterChoice& choices)
        : ParameterListComboBox (timerToUse, choices)
    {
        for (int i = 0; i < choices.choices.size(); ++i)
            addItem (choices.choices[i], i + 1);
    }
};

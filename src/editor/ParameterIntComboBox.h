#pragma once

#include "editor/TimerUpdateableComponent.h"
#include "editor/UIUpdateTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// A list box bound to an integer parameter: item id n stands for the value
// n - 1. The items are filled from outside (the editor puts the current
// patch's sound-set names in).
//
// The list follows the parameter and writes only what the player picks: a
// value with no item (a sound set chosen by keyswitch beyond the list) shows
// as no selection and stays the parameter's value, and refreshing or
// refilling the list writes nothing. A pick is written inside a change
// gesture.
//
// Threads: message thread only. The parameter and the timer outlive it.
class ParameterIntComboBox : public juce::ComboBox,
                             public TimerUpdateableComponent,
                             private juce::ComboBox::Listener
{
public:
    ParameterIntComboBox (UIUpdateTimer* timer, juce::AudioParameterInt& parameter);
    ~ParameterIntComboBox() override;

    void setVisible (bool shouldBeVisible) override;
    void updateComponent() override;

private:
    // Only selections made with notification arrive here: the player's.
    void comboBoxChanged (juce::ComboBox*) override;

    UIUpdateTimer* timer;
    juce::AudioParameterInt& parameter;

    JUCE_DECLARE_NON_COPYABLE (ParameterIntComboBox)
};

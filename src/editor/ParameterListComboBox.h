#pragma once

#include "editor/TimerUpdateableComponent.h"
#include "editor/UIUpdateTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// A list box bound to a parameter with whole-number values (an integer or a
// choice): item id n stands for the value n - 1.
//
// The list follows the parameter and writes only what the player picks: a
// value with no item shows as no selection and stays the parameter's value,
// and refreshing or refilling the list writes nothing. A pick is written
// inside a change gesture.
//
// Threads: message thread only. The parameter and the timer outlive it.
class ParameterListComboBox : public juce::ComboBox,
                              public TimerUpdateableComponent,
                              private juce::ComboBox::Listener
{
public:
    ~ParameterListComboBox() override;

    void setVisible (bool shouldBeVisible) override;
    void updateComponent() override;

protected:
    ParameterListComboBox (UIUpdateTimer* timer, juce::RangedAudioParameter& parameter);

private:
    int parameterValue() const;
    // Only selections made with notification arrive here: the player's.
    void comboBoxChanged (juce::ComboBox*) override;

    juce::RangedAudioParameter& parameter;

    JUCE_DECLARE_NON_COPYABLE (ParameterListComboBox)
};

#pragma once

#include "editor/TimerUpdateableComponent.h"
#include "editor/UIUpdateTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// A list box bound to a choice parameter, one item per choice (id = index + 1).
// Like the integer list it follows the parameter and writes only the player's
// picks, inside a change gesture.
//
// Threads: message thread only. The parameter and the timer outlive it.
class ParameterChoiceComboBox : public juce::ComboBox,
                                public TimerUpdateableComponent,
                                private juce::ComboBox::Listener
{
public:
    ParameterChoiceComboBox (UIUpdateTimer* timer, juce::AudioParameterChoice& parameter);
    ~ParameterChoiceComboBox() override;

    void setVisible (bool shouldBeVisible) override;
    void updateComponent() override;

private:
    void comboBoxChanged (juce::ComboBox*) override;

    UIUpdateTimer* timer;
    juce::AudioParameterChoice& parameter;

    JUCE_DECLARE_NON_COPYABLE (ParameterChoiceComboBox)
};

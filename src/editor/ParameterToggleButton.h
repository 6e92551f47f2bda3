#pragma once

#include "editor/TimerUpdateableComponent.h"
#include "editor/UIUpdateTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// A switch bound to a boolean parameter. A click writes the new state inside
// a change gesture; hovering or pressing without a click writes nothing, so
// the host records no automation the player did not make. The polling timer
// brings the switch back to the parameter, except while it is pressed.
//
// Threads: message thread only. The parameter and the timer outlive it.
class ParameterToggleButton : public juce::ToggleButton, public TimerUpdateableComponent
{
public:
    ParameterToggleButton (UIUpdateTimer* timer, juce::AudioParameterBool& parameter);

    void setVisible (bool shouldBeVisible) override;
    void updateComponent() override;

protected:
    using juce::ToggleButton::clicked;
    void clicked() override;

private:
    juce::AudioParameterBool& parameter;

    JUCE_DECLARE_NON_COPYABLE (ParameterToggleButton)
};

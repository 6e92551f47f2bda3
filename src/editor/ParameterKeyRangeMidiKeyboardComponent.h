#pragma once

#include "editor/KeyRangeMidiKeyboardComponent.h"
#include "editor/TimerUpdateableComponent.h"
#include "editor/UIUpdateTimer.h"

// The range-marking keyboard with its two shifts bound to the play-range and
// keyswitch-range shift parameters: each tick while it is visible, a changed
// shift moves its marks and scrolls the lowest mark into view.
//
// Threads: message thread only. The parameters, the timer and the keyboard
// state outlive it.
class ParameterKeyRangeMidiKeyboardComponent final : public KeyRangeMidiKeyboardComponent,
                                                     public TimerUpdateableComponent
{
public:
    ParameterKeyRangeMidiKeyboardComponent (juce::MidiKeyboardState& state, Orientation orientation,
                                            UIUpdateTimer* timer, juce::AudioParameterInt& playRangeShiftParameter,
                                            juce::AudioParameterInt& keyswitchRangeShiftParameter);
    ~ParameterKeyRangeMidiKeyboardComponent() override;

    void setVisible (bool shouldBeVisible) override;
    void updateComponent() override;

private:
    juce::AudioParameterInt& playRangeShiftParameter;
    juce::AudioParameterInt& keyswitchRangeShiftParameter;

    JUCE_DECLARE_NON_COPYABLE (ParameterKeyRangeMidiKeyboardComponent)
};

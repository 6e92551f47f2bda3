/*
 * Pulls two host parameters into the keyboard's play and keyswitch shifts, polled through
 * updateComponent, which compares each with the shift the base class holds and only then moves the
 * marks.
 */
#include "editor/ParameterKeyRangeMidiKeyboardComponent.h"

ParameterKeyRangeMidiKeyboardComponent::ParameterKeyRangeMidiKeyboardComponent (
    juce::MidiKeyboardState& keyboardState, Orientation keyboardOrientation, UIUpdateTimer* timerToUse,
    juce::AudioParameterInt& playShift, juce::AudioParameterInt& keyswitchShift)
    : KeyRangeMidiKeyboardComponent (keyboardState, keyboardOrientation),
      TimerUpdateableComponent (timerToUse),
      playRangeShiftParameter (playShift),
      keyswitchRangeShiftParameter (keyswitchShift)
{
}

ParameterKeyRangeMidiKeyboardComponent::~ParameterKeyRangeMidiKeyboardComponent()
{
    // Called here while the object is still complete, before the base classes are destroyed.
    stopListeningToState();
}

void ParameterKeyRangeMidiKeyboardComponent::setVisible (bool shouldBeVisible)
{
    followVisibility (shouldBeVisible);

    KeyRangeMidiKeyboardComponent::setVisible (shouldBeVisible);
}

// The shifts follow their parameters even while a key is held: they move the
// marks only, never a sounding note.
void ParameterKeyRangeMidiKeyboardComponent::updateComponent()
{
    const int play = playRangeShiftParameter.get();
    // Acting only on a difference leaves the player's own scrolling alone; centring on every tick
    // would undo it.
    if (play != getPlayRangeShift())
    {
        setPlayRangeShift (play);
        centerVisibleRange();
    }

    const int keyswitch = keyswitchRangeShiftParameter.get();
    if (keyswitch != getKeyswitchRangeShift())
    {
        setKeyswitchRangeShift (keyswitch);
        centerVisibleRange();
    }
}

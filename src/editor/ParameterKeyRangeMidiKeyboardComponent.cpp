#include "editor/ParameterKeyRangeMidiKeyboardComponent.h"

ParameterKeyRangeMidiKeyboardComponent::ParameterKeyRangeMidiKeyboardComponent (
    juce::MidiKeyboardState& keyboardState, Orientation keyboardOrientation, UIUpdateTimer* timerToUse,
    juce::AudioParameterInt& playShift, juce::AudioParameterInt& keyswitchShift)
    : KeyRangeMidiKeyboardComponent (keyboardState, keyboardOrientation),
      timer (timerToUse),
      playRangeShiftParameter (playShift),
      keyswitchRangeShiftParameter (keyswitchShift)
{
}

ParameterKeyRangeMidiKeyboardComponent::~ParameterKeyRangeMidiKeyboardComponent()
{
    stopListeningToState();

    if (timer != nullptr)
        timer->unregisterComponent (this);
}

void ParameterKeyRangeMidiKeyboardComponent::setVisible (bool shouldBeVisible)
{
    if (timer != nullptr)
        timer->followVisibility (this, shouldBeVisible);

    KeyRangeMidiKeyboardComponent::setVisible (shouldBeVisible);
}

// The shifts follow their parameters even while a key is held: they move the
// marks only, never a sounding note.
void ParameterKeyRangeMidiKeyboardComponent::updateComponent()
{
    const int play = playRangeShiftParameter.get();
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

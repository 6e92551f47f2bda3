#include "editor/ParameterKeyRangeMidiKeyboardComponent.h"

ParameterKeyRangeMidiKeyboardComponent::ParameterKeyRangeMidiKeyboardComponent (
    juce::MidiKeyboardState& state, Orientation orientation, UIUpdateTimer* timerToUse,
    juce::AudioParameterInt& playRangeShift, juce::AudioParameterInt& keyswitchRangeShift)
    : KeyRangeMidiKeyboardComponent (state, orientation),
      timer (timerToUse),
      playRangeShiftParameter (playRangeShift),
      keyswitchRangeShiftParameter (keyswitchRangeShift)
{
}

ParameterKeyRangeMidiKeyboardComponent::~ParameterKeyRangeMidiKeyboardComponent()
{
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

#pragma once

#include "editor/KeyRangeMidiKeyboardComponent.h"
#include "editor/PatchKeys.h"
#include "editor/TimerUpdateableComponent.h"
#include "editor/UIUpdateTimer.h"

// The generated window's keyboard: it shows what each key does in the current
// patch (PatchKeys) rather than the two range strips of a maker's keyboard.
// Keys that play stay as keys are; keys that play nothing are greyed; the
// keyswitches take a colour of their own, and the one of the sound set in
// force a stronger one with a dot. It follows the play-range and keyswitch
// shifts and the sound set at each tick while visible (keyswitches played
// change the set from the audio thread), and it fits its keys' width so that
// the keys in use fill the view.
//
// Threads: message thread only. The parameters, the timer and the keyboard
// state outlive it.
class PatchKeyboardComponent final : public KeyRangeMidiKeyboardComponent,
                                     public TimerUpdateableComponent
{
public:
    // The colours the look gives for each role (keys that play keep the
    // keyboard's own key colours).
    enum ColourIds
    {
        silentKeyColourId = 0x2a10001,
        silentBlackKeyColourId = 0x2a10002,
        keyswitchColourId = 0x2a10003,
        selectedKeyswitchColourId = 0x2a10004
    };

    PatchKeyboardComponent (juce::MidiKeyboardState& state, UIUpdateTimer* timer,
                            juce::AudioParameterInt& playRangeShift, juce::AudioParameterInt& keyswitchRangeShift,
                            juce::AudioParameterInt& soundSet);
    ~PatchKeyboardComponent() override;

    // What the keys do from now on; null: the keys play nothing.
    void setPatch (const PatchDefinition* patch);

    // As drawn now.
    PatchKeys::Role roleOf (int key) const noexcept;

    void setVisible (bool shouldBeVisible) override;
    void updateComponent() override;
    void resized() override;

    // The narrowest and widest keys the fitting gives, pixels.
    static constexpr float minKeyWidth = 12.0f;
    static constexpr float maxKeyWidth = 36.0f;

private:
    void drawWhiteNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour noteFillColour) override;

    void fitKeysInView();

    juce::AudioParameterInt& playRangeShiftParameter;
    juce::AudioParameterInt& keyswitchRangeShiftParameter;
    juce::AudioParameterInt& soundSetParameter;

    PatchKeys keys;
    int playRangeShift = 0;
    int keyswitchRangeShift = 0;
    int soundSet = 0;

    JUCE_DECLARE_NON_COPYABLE (PatchKeyboardComponent)
};

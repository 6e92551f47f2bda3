#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// The framework's on-screen keyboard with the current patch's key ranges
// marked: a blue strip along the top of every keyswitch key and a green one on
// every key that sounds (green wins where the ranges overlap). Each range can
// be shifted by a number of semitones; the marks follow. Keys are labelled by
// the names the setup document reads (middle C is "C4").
//
// Threads: message thread only; the keyboard state it plays into does its own
// locking against the audio thread. The audio thread calls the keyboard as the
// state's listener, so a keyboard leaves the state's listeners before any part
// of it is destroyed: first thing in the destructor of the most derived class.
class KeyRangeMidiKeyboardComponent : public juce::MidiKeyboardComponent
{
public:
    KeyRangeMidiKeyboardComponent (juce::MidiKeyboardState& state, Orientation orientation);
    ~KeyRangeMidiKeyboardComponent() override;

    void setPlayRange (int low, int high);
    void setKeyswitchRange (int low, int high);
    void setPlayRangeShift (int shift);
    void setKeyswitchRangeShift (int shift);

    int getPlayRangeShift() const noexcept { return playRangeShift; }
    int getKeyswitchRangeShift() const noexcept { return keyswitchRangeShift; }

    // Scrolls down, never up, so that the lowest marked key is in view.
    void centerVisibleRange();

    // Height of the range strips, pixels.
    static constexpr float markHeight = 5.0f;

    // The C of each octave is labelled with its key's one name ("C4" on key 60).
    juce::String getWhiteNoteText (int midiNoteNumber) override;

protected:
    // Under the state's lock, so no note the audio thread plays reaches the
    // keyboard afterwards. The framework's keyboard leaves only in its own
    // destructor, after the derived parts are gone.
    void stopListeningToState();

    void drawWhiteNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area,
                        bool isDown, bool isOver, juce::Colour noteFillColour) override;

private:
    void drawRangeMarks (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver);
    void fillMark (juce::Graphics&, juce::Rectangle<float> area, juce::Colour colour, bool isDown, bool isOver);

    juce::MidiKeyboardState& listenedState;

    // -1 to -1 until a patch arrives: nothing is marked.
    int playRangeLow = -1;
    int playRangeHigh = -1;
    int playRangeShift = 0;
    int keyswitchRangeLow = -1;
    int keyswitchRangeHigh = -1;
    int keyswitchRangeShift = 0;

    JUCE_DECLARE_NON_COPYABLE (KeyRangeMidiKeyboardComponent)
};

#include "editor/KeyRangeMidiKeyboardComponent.h"

#include "definition/KeyName.h"

namespace
{
// In 64 bits: ranges come from the setup document and may lie anywhere in the
// int range, so adding a shift must not overflow.
bool inShiftedRange (int note, int low, int high, int shift)
{
    // Both ends are inclusive: 36 to 47 shifted by 12 covers notes 48 to 59. A low end above the
    // high end matches nothing.
    const auto n = (juce::int64) note;
    return (juce::int64) low + shift <= n && n <= (juce::int64) high + shift;
}
} // namespace

KeyRangeMidiKeyboardComponent::KeyRangeMidiKeyboardComponent (juce::MidiKeyboardState& stateToPlay,
                                                              Orientation keyboardOrientation)
    : juce::MidiKeyboardComponent (stateToPlay, keyboardOrientation),
      listenedState (stateToPlay)
{
}

KeyRangeMidiKeyboardComponent::~KeyRangeMidiKeyboardComponent()
{
    // Runs while the base keyboard is still whole. A class derived from this one must make the
    // same call in its own destructor, because its members are gone by the time this runs;
    // removing a listener twice does nothing.
    stopListeningToState();
}

void KeyRangeMidiKeyboardComponent::stopListeningToState()
{
    // The framework's keyboard is the state's listener through a private base.
    // A C-style cast is the one conversion the language allows to that base from
    // here; it adjusts the pointer exactly as the framework's own destructor does.
    listenedState.removeListener ((juce::MidiKeyboardState::Listener*) this);
}

juce::String KeyRangeMidiKeyboardComponent::getWhiteNoteText (int midiNoteNumber)
{
    return midiNoteNumber % 12 == 0 ? KeyName::of (midiNoteNumber) : juce::String();
}

void KeyRangeMidiKeyboardComponent::setPlayRange (int low, int high)
{
    // The ends are stored as given, with no ordering or clamping; inShiftedRange and
    // centerVisibleRange cope with values off the keyboard.
    playRangeLow = low;
    playRangeHigh = high;
    repaint();
}

void KeyRangeMidiKeyboardComponent::setKeyswitchRange (int low, int high)
{
    keyswitchRangeLow = low;
    keyswitchRangeHigh = high;
    repaint();
}

void KeyRangeMidiKeyboardComponent::setPlayRangeShift (int shift)
{
    playRangeShift = shift;
    repaint();
}

void KeyRangeMidiKeyboardComponent::setKeyswitchRangeShift (int shift)
{
    keyswitchRangeShift = shift;
    repaint();
}

void KeyRangeMidiKeyboardComponent::centerVisibleRange()
{
    auto target = (juce::int64) playRangeLow + playRangeShift;

    // A negative low end means the patch has no keyswitches to bring into view. With play keys
    // from 48 and keyswitches from 24 shifted by -12, the target is 12, so a keyboard starting at
    // 36 scrolls down and one starting at 0 stays.
    if (keyswitchRangeLow >= 0)
        target = juce::jmin (target, (juce::int64) keyswitchRangeLow + keyswitchRangeShift);

    if (getLowestVisibleKey() > target)
        setLowestVisibleKey ((int) juce::jlimit ((juce::int64) 0, (juce::int64) 127, target));
}

void KeyRangeMidiKeyboardComponent::drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                                                   bool isDown, bool isOver, juce::Colour lineColour,
                                                   juce::Colour textColour)
{
    juce::MidiKeyboardComponent::drawWhiteNote (midiNoteNumber, g, area, isDown, isOver, lineColour, textColour);
    drawRangeMarks (midiNoteNumber, g, area, isDown, isOver);
}

void KeyRangeMidiKeyboardComponent::drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                                                   bool isDown, bool isOver, juce::Colour noteFillColour)
{
    juce::MidiKeyboardComponent::drawBlackNote (midiNoteNumber, g, area, isDown, isOver, noteFillColour);
    drawRangeMarks (midiNoteNumber, g, area, isDown, isOver);
}

void KeyRangeMidiKeyboardComponent::drawRangeMarks (int note, juce::Graphics& g, juce::Rectangle<float> area,
                                                    bool isDown, bool isOver)
{
    // The two tests are independent, and green has to be painted second to cover blue on a shared
    // key.
    if (inShiftedRange (note, keyswitchRangeLow, keyswitchRangeHigh, keyswitchRangeShift))
        fillMark (g, area, juce::Colours::blue, isDown, isOver);

    if (inShiftedRange (note, playRangeLow, playRangeHigh, playRangeShift))
        fillMark (g, area, juce::Colours::green, isDown, isOver);
}

void KeyRangeMidiKeyboardComponent::fillMark (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour,
                                              bool isDown, bool isOver)
{
    // The strip hides the top of the base's pressed and hover shading, so the same overlays are
    // mixed into its colour, one over the other when both apply.
    if (isDown)
        colour = colour.overlaidWith (findColour (keyDownOverlayColourId));
    if (isOver)
        colour = colour.overlaidWith (findColour (mouseOverKeyOverlayColourId));

    g.setColour (colour);
    g.fillRect (area.withHeight (markHeight));
}

#include "editor/PatchKeyboardComponent.h"

namespace
{
// Keys shown beside the keys in use, so that the outermost ones are not at the edge.
constexpr int viewMarginKeys = 2;
} // namespace

PatchKeyboardComponent::PatchKeyboardComponent (juce::MidiKeyboardState& keyboardState, UIUpdateTimer* timerToUse,
                                                juce::AudioParameterInt& playShift,
                                                juce::AudioParameterInt& keyswitchShift,
                                                juce::AudioParameterInt& soundSetToFollow)
    : KeyRangeMidiKeyboardComponent (keyboardState, horizontalKeyboard),
      TimerUpdateableComponent (timerToUse),
      playRangeShiftParameter (playShift),
      keyswitchRangeShiftParameter (keyswitchShift),
      soundSetParameter (soundSetToFollow)
{
}

PatchKeyboardComponent::~PatchKeyboardComponent()
{
    stopListeningToState();
}

void PatchKeyboardComponent::setPatch (const PatchDefinition* patch)
{
    keys = patch != nullptr ? PatchKeys (*patch) : PatchKeys();
    fitKeysInView();
    repaint();
}

PatchKeys::Role PatchKeyboardComponent::roleOf (int key) const noexcept
{
    return keys.roleOf (key, soundSet, playRangeShift, keyswitchRangeShift);
}

void PatchKeyboardComponent::setVisible (bool shouldBeVisible)
{
    followVisibility (shouldBeVisible);
    KeyRangeMidiKeyboardComponent::setVisible (shouldBeVisible);
}

void PatchKeyboardComponent::updateComponent()
{
    const int play = playRangeShiftParameter.get();
    const int keyswitch = keyswitchRangeShiftParameter.get();
    const int set = soundSetParameter.get();

    if (play == playRangeShift && keyswitch == keyswitchRangeShift && set == soundSet)
        return;

    const bool shifted = play != playRangeShift || keyswitch != keyswitchRangeShift;
    playRangeShift = play;
    keyswitchRangeShift = keyswitch;
    soundSet = set;

    // A new sound set changes colours only; the view stays where the player is.
    if (shifted)
        fitKeysInView();
    repaint();
}

void PatchKeyboardComponent::resized()
{
    KeyRangeMidiKeyboardComponent::resized();
    fitKeysInView();
}

// The keys any sound set plays, and the keyswitches, fill the width; the keys
// keep a width that reads and plays, so a patch over the whole keyboard scrolls.
void PatchKeyboardComponent::fitKeysInView()
{
    int low = 128, high = -1;

    for (int key = 0; key < 128; ++key)
    {
        if (keys.isInUse (key, playRangeShift, keyswitchRangeShift))
        {
            low = juce::jmin (low, key);
            high = key;
        }
    }

    if (high < 0)
    {
        low = 36;
        high = 96;
    }

    low = juce::jmax (0, low - viewMarginKeys);
    high = juce::jmin (127, high + viewMarginKeys);

    // A view starts and ends on white keys.
    while (low > 0 && juce::MidiMessage::isMidiNoteBlack (low))
        --low;
    while (high < 127 && juce::MidiMessage::isMidiNoteBlack (high))
        ++high;

    int whiteKeys = 0;
    for (int key = low; key <= high; ++key)
        whiteKeys += juce::MidiMessage::isMidiNoteBlack (key) ? 0 : 1;

    if (getWidth() <= 0 || whiteKeys == 0)
        return;

    const float width = juce::jlimit (minKeyWidth, maxKeyWidth, (float) getWidth() / (float) whiteKeys);
    setKeyWidth (width);

    // Keys at their widest may leave room: the keys in use go to the middle.
    for (int spare = ((int) ((float) getWidth() / width) - whiteKeys) / 2; spare > 0 && low > 0; )
        if (! juce::MidiMessage::isMidiNoteBlack (--low))
            --spare;

    setLowestVisibleKey (low);
}

void PatchKeyboardComponent::drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                                            bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    const auto role = roleOf (midiNoteNumber);

    if (role == PatchKeys::Role::silent)
        g.setColour (findColour (silentKeyColourId));
    else if (role == PatchKeys::Role::keyswitch)
        g.setColour (findColour (keyswitchColourId));
    else if (role == PatchKeys::Role::selectedKeyswitch)
        g.setColour (findColour (selectedKeyswitchColourId));

    if (role != PatchKeys::Role::sounding)
        g.fillRect (area);

    juce::MidiKeyboardComponent::drawWhiteNote (midiNoteNumber, g, area, isDown, isOver, lineColour, textColour);

    if (role == PatchKeys::Role::selectedKeyswitch)
    {
        const float dot = juce::jmin (area.getWidth() * 0.5f, 8.0f);
        g.setColour (findColour (whiteNoteColourId));
        g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre ({ area.getCentreX(), area.getBottom() - dot * 2.5f }));
    }
}

void PatchKeyboardComponent::drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                                            bool isDown, bool isOver, juce::Colour noteFillColour)
{
    const auto role = roleOf (midiNoteNumber);
    auto fill = noteFillColour;

    if (role == PatchKeys::Role::silent)
        fill = findColour (silentBlackKeyColourId);
    else if (role == PatchKeys::Role::keyswitch)
        fill = findColour (keyswitchColourId).darker (0.4f);
    else if (role == PatchKeys::Role::selectedKeyswitch)
        fill = findColour (selectedKeyswitchColourId);

    juce::MidiKeyboardComponent::drawBlackNote (midiNoteNumber, g, area, isDown, isOver, fill);

    if (role == PatchKeys::Role::selectedKeyswitch)
    {
        const float dot = juce::jmin (area.getWidth() * 0.5f, 7.0f);
        g.setColour (findColour (whiteNoteColourId));
        g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre ({ area.getCentreX(), area.getBottom() - dot * 1.5f }));
    }
}

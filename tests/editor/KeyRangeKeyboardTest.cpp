#include <gtest/gtest.h>

#include "HostRecorder.h"
#include "ParameterHost.h"
#include "Pictures.h"
#include "editor/ParameterKeyRangeMidiKeyboardComponent.h"

namespace
{
enum class Mark { none, keyswitch, play };

// Where a key's own top strip can be seen: the middle of a black key, or the
// part of a white key that no black key covers.
juce::Point<int> markPoint (const juce::MidiKeyboardComponent& keyboard, int note)
{
    auto area = keyboard.getRectangleForKey (note);

    // Black keys lie over the edges of their white neighbours, so a white key's area is cut back
    // on each side that has one. Key 62 loses both sides to 61 and 63; key 60 keeps its left edge
    // because 59 is white.
    if (! juce::MidiMessage::isMidiNoteBlack (note))
    {
        if (note > 0 && juce::MidiMessage::isMidiNoteBlack (note - 1))
            area.setLeft (keyboard.getRectangleForKey (note - 1).getRight());
        if (note < 127 && juce::MidiMessage::isMidiNoteBlack (note + 1))
            area.setRight (keyboard.getRectangleForKey (note + 1).getX());
    }

    return { (int) area.getCentreX(), 2 };
}

// The whole range 0 to 127 in view at the framework's key width.
struct KeyboardFixture : ::testing::Test
{
    KeyboardFixture()
    {
        // The 128 notes include 75 white keys, and at the default width of 16 they fill 1200
        // pixels.
        keyboard.setSize (1200, 64);
        keyboard.setLowestVisibleKey (0);
        // Components start out invisible, and this keyboard is registered with the timer only
        // while visible, so the ticks in the tests would not reach it without this.
        keyboard.setVisible (true);
    }

    Mark markOf (const juce::Image& painted, const juce::Image& unmarked, int note) const
    {
        const auto point = markPoint (keyboard, note);
        const auto colour = painted.getPixelAt (point.x, point.y);
        if (colour == juce::Colours::blue)
            return Mark::keyswitch;
        if (colour == juce::Colours::green)
            return Mark::play;
        // Catches a mark in some third colour, which would otherwise count as no mark.
        EXPECT_EQ (colour, unmarked.getPixelAt (point.x, point.y)) << "key " << note << " is painted over";
        return Mark::none;
    }

    ParameterHost host;
    PluginParameters& p = host.parameters;
    UIUpdateTimer timer;
    juce::MidiKeyboardState state;
    // Declared last because it refers to the members above: destruction runs in reverse, so timer,
    // state and parameters outlive it.
    ParameterKeyRangeMidiKeyboardComponent keyboard { state, juce::MidiKeyboardComponent::horizontalKeyboard,
                                                      &timer, *p.plRangeShift, *p.ksRangeShift };
};
} // namespace

TEST_F (KeyboardFixture, MarksKeyswitchAndPlayRangesAndFollowsTheShifts)
{
    const auto unmarked = Pictures::paint (keyboard);

    keyboard.setPlayRange (36, 96);
    keyboard.setKeyswitchRange (24, 40);   // overlaps the play range from 36 on
    auto painted = Pictures::paint (keyboard);

    for (int note = 0; note < 128; ++note)
    {
        // Play is tested first because it wins the overlap: keys 36 to 40 are in both ranges and
        // must show play.
        const auto expected = note >= 36 && note <= 96 ? Mark::play
                            : note >= 24 && note <= 40 ? Mark::keyswitch
                                                       : Mark::none;
        EXPECT_EQ (markOf (painted, unmarked, note), expected) << "key " << note;
    }

    // The host moves the play range up an octave; within one tick the marks follow.
    *p.plRangeShift = 12;
    *p.ksRangeShift = -2;
    timer.timerCallback();
    painted = Pictures::paint (keyboard);

    for (int note = 0; note < 128; ++note)
    {
        const auto expected = note >= 48 && note <= 108 ? Mark::play
                            : note >= 22 && note <= 38 ? Mark::keyswitch
                                                       : Mark::none;
        EXPECT_EQ (markOf (painted, unmarked, note), expected) << "key " << note;
    }
}

TEST_F (KeyboardFixture, WithoutKeyswitchesOnlyThePlayRangeIsMarked)
{
    const auto unmarked = Pictures::paint (keyboard);
    keyboard.setPlayRange (60, 61);
    keyboard.setKeyswitchRange (-1, -1);
    const auto painted = Pictures::paint (keyboard);

    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (markOf (painted, unmarked, note), note == 60 || note == 61 ? Mark::play : Mark::none) << note;
}

TEST_F (KeyboardFixture, APressedKeyShowsItsMarkUnderTheKeyDownOverlay)
{
    keyboard.setPlayRange (36, 96);
    state.noteOn (1, 62, 1.0f);
    const auto painted = Pictures::paint (keyboard);

    const auto point = markPoint (keyboard, 62);
    const auto expected = juce::Colours::green.overlaidWith (
        keyboard.findColour (juce::MidiKeyboardComponent::keyDownOverlayColourId));
    const auto actual = painted.getPixelAt (point.x, point.y);
    // The tolerance of 1 allows for rounding in the blend. The final check shows that the overlay
    // was drawn at all, since plain green would mean it was missing.
    EXPECT_NEAR (actual.getRed(), expected.getRed(), 1);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 1);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 1);
    EXPECT_NE (actual, juce::Colours::green);
}

TEST_F (KeyboardFixture, ScrollsDownToTheLowestMarkButNeverUp)
{
    struct Step { const char* what; std::function<void()> act; int lowestVisible; };

    keyboard.setSize (400, 64);   // about two octaves in view
    keyboard.setLowestVisibleKey (48);
    keyboard.setPlayRange (36, 96);
    keyboard.setKeyswitchRange (24, 35);

    // The steps must run in this order, since each starts from the shifts and scroll position the
    // one before left. The third gives 24 - 12 = 12; the last gives 24 - 100 = -76, held to 0.
    const Step steps[] = {
        { "a patch brings the keyswitches into view", [&] { keyboard.centerVisibleRange(); }, 24 },
        { "the play range moves up: no scrolling", [&] { *p.plRangeShift = 12; timer.timerCallback(); }, 24 },
        { "the keyswitches move down: scrolls down", [&] { *p.ksRangeShift = -12; timer.timerCallback(); }, 12 },
        { "and back up: stays", [&] { *p.ksRangeShift = 0; timer.timerCallback(); }, 12 },
        { "a range below the keyboard is held to key 0", [&] { *p.ksRangeShift = -100; timer.timerCallback(); }, 0 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        EXPECT_EQ (keyboard.getLowestVisibleKey(), step.lowestVisible);
    }

    // Without keyswitches the view goes by the play range alone.
    KeyRangeMidiKeyboardComponent plain (state, juce::MidiKeyboardComponent::horizontalKeyboard);
    plain.setSize (400, 64);
    plain.setLowestVisibleKey (48);
    plain.setPlayRange (36, 96);
    // Were -1 taken as a real lowest mark, the view would go below key 36.
    plain.setKeyswitchRange (-1, -1);
    plain.centerVisibleRange();
    EXPECT_EQ (plain.getLowestVisibleKey(), 36);
}

TEST_F (KeyboardFixture, AClickedKeyPlaysIntoTheKeyboardState)
{
    // The framework plays only keys it can see on screen, so the keyboard
    // goes into a window of its own.
    keyboard.addToDesktop (0);
    const auto where = keyboard.getRectangleForKey (61).getCentre().withY (20.0f);
    juce::Component& asComponent = keyboard;

    asComponent.mouseDown (mouseEventOn (keyboard, where));
    EXPECT_TRUE (state.isNoteOn (1, 61));

    juce::MidiBuffer midi;
    // The click waits in the state, and passing true lets it be added to the buffer. This runs
    // before the mouse is released, so a single note-on is expected.
    state.processNextMidiBuffer (midi, 0, 64, true);
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_TRUE ((*midi.begin()).getMessage().isNoteOn());
    EXPECT_EQ ((*midi.begin()).getMessage().getNoteNumber(), 61);

    asComponent.mouseUp (mouseEventOn (keyboard, where));
    EXPECT_FALSE (state.isNoteOn (1, 61));
}

TEST_F (KeyboardFixture, IsPolledOnlyWhileVisible)
{
    EXPECT_TRUE (timer.isRegistered (&keyboard));
    keyboard.setVisible (false);
    EXPECT_FALSE (timer.isRegistered (&keyboard));

    *p.plRangeShift = 5;
    // This tick comes while the keyboard is hidden, so its shift stays 0. The parameter keeps the
    // 5, which is in place after the tick that follows showing it again.
    timer.timerCallback();
    EXPECT_EQ (keyboard.getPlayRangeShift(), 0);

    keyboard.setVisible (true);
    timer.timerCallback();
    EXPECT_EQ (keyboard.getPlayRangeShift(), 5);
}

// Each octave's C carries its key's one name, as the setup document reads it:
// middle C (key 60) is "C4". The label is drawn on the key.
TEST_F (KeyboardFixture, LabelsEachCWithItsKeyName)
{
    const std::pair<int, const char*> labels[] = { { 0, "C-1" }, { 48, "C3" }, { 60, "C4" }, { 120, "C9" }, { 61, "" }, { 62, "" } };
    for (const auto& [note, text] : labels)
        EXPECT_EQ (keyboard.getWhiteNoteText (note), text) << "key " << note;

    // Below the black keys a white key is plain but for its label.
    const auto painted = Pictures::paint (keyboard);
    const auto inked = [&] (int note)
    {
        const auto key = keyboard.getRectangleForKey (note).toNearestInt();
        int dark = 0;
        for (int y = key.getY() + key.getHeight() * 3 / 4; y < key.getBottom() - 1; ++y)
            for (int x = key.getX() + 2; x < key.getRight() - 2; ++x)
                dark += painted.getPixelAt (x, y).getBrightness() < 0.5f ? 1 : 0;
        return dark;
    };
    EXPECT_GT (inked (60), 0);
    EXPECT_EQ (inked (62), 0);
}

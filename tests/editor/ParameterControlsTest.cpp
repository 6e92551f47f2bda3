#include <gtest/gtest.h>

#include "ExactCompare.h"
#include "HostRecorder.h"
#include "ParameterHost.h"
#include "editor/DBParameterSlider.h"
#include "editor/ParameterChoiceComboBox.h"
#include "editor/ParameterFloatSlider.h"
#include "editor/ParameterIntComboBox.h"
#include "editor/ParameterIntSlider.h"
#include "editor/ParameterToggleButton.h"
#include "editor/PrcParameterSlider.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace
{
// Parameters, the polling timer (ticked by hand) and a host listening in.
struct ControlsFixture : ::testing::Test
{
    // The declaration order matters: the reference and the recorder below both bind to the host,
    // so it must be built first and destroyed last. Controls are locals of the test bodies and are
    // gone before the timer is.
    ParameterHost host;
    PluginParameters& p = host.parameters;
    UIUpdateTimer timer;
    HostRecorder recorder { host };

    // Runs one polling round synchronously, so the assertions after it see the refreshed controls.
    void tick() { timer.timerCallback(); }

    // The parameter as the host sets it: notifying, outside the editor.
    static void hostSets (juce::AudioProcessorParameter& parameter, float normalised)
    {
        // Takes the value on the 0 to 1 scale, not in the parameter's unit. Listeners hear it, so
        // a test that counts events clears the recorder afterwards.
        parameter.setValueNotifyingHost (normalised);
    }

    // Types into a knob's value box and presses return, as a player does.
    static void type (juce::Slider& knob, const juce::String& text)
    {
        // JUCE's slider keeps its value box as a child Label, and only while the text box is
        // enabled. The knob must therefore be built with its last argument true.
        for (auto* child : knob.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
            {
                // The synchronous notification makes the knob parse the text and write the
                // parameter before this call returns.
                box->setText (text, juce::sendNotificationSync);
                return;
            }
        // Ends only this helper; the calling test is marked as failed but runs on.
        FAIL() << "the knob has no value box";
    }
};

// The 0 to 1 value, which is also the scale the gain and pan knobs work on.
float normalised (juce::AudioProcessorParameter& parameter) { return parameter.getValue(); }
} // namespace

//==============================================================================
TEST_F (ControlsFixture, PollingFollowsVisibilityAndPollsEachControlOnce)
{
    ParameterFloatSlider knob (&timer, *p.attackT, " s", 1.0f, true);
    EXPECT_EQ (timer.getNumRegistered(), 0) << "a control that was never shown is not polled";

    // Shown, hidden, shown and shown again has to leave one entry: hiding takes back the first
    // registration, and the repeated show must not add a second.
    knob.setVisible (true);
    knob.setVisible (false);
    knob.setVisible (true);
    knob.setVisible (true);
    EXPECT_EQ (timer.getNumRegistered(), 1);

    *p.attackT = 4.0f;
    // This knob works in the parameter's own unit, so 4.0 in the parameter reads as 4.0 on the
    // knob, not as a position between 0 and 1.
    tick();
    EXPECT_FLOAT_EQ ((float) knob.getValue(), 4.0f);

    // The parameter moves on to 6.0 while the knob is hidden, so the 4.0 still on the knob proves
    // that the tick passed it by.
    knob.setVisible (false);
    *p.attackT = 6.0f;
    tick();
    EXPECT_FLOAT_EQ ((float) knob.getValue(), 4.0f) << "a hidden knob is not refreshed";

    {
        // The knob above is hidden by now, so the count of 3 belongs to these controls alone. They
        // die while still visible, which means destruction itself has to take them off the timer;
        // otherwise the next tick would call into dead objects.
        ParameterToggleButton button (&timer, *p.monoMode);
        ParameterIntComboBox list (&timer, *p.soundSet);
        ParameterChoiceComboBox choice (&timer, *p.legatoMode);
        button.setVisible (true);
        list.setVisible (true);
        choice.setVisible (true);
        EXPECT_EQ (timer.getNumRegistered(), 3);
    }
    EXPECT_EQ (timer.getNumRegistered(), 0) << "destroyed controls leave the timer";
}

TEST_F (ControlsFixture, RefreshShowsTheParameterWithoutWritingItBack)
{
    ParameterIntSlider tuneSt (&timer, *p.tuneSt, " st", 1.0f, false);
    ParameterFloatSlider attack (&timer, *p.attackT, " s", 0.25f, false);
    DBParameterSlider gain (&timer, *p.gain, 0.25f, false);
    PrcParameterSlider pan (&timer, *p.pan, 1.0f, false);
    ParameterToggleButton mono (&timer, *p.monoMode);
    ParameterChoiceComboBox legato (&timer, *p.legatoMode);
    // Only a shown control is polled, so without this loop the tick below would refresh nothing.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &tuneSt, &attack, &gain, &pan, &mono, &legato })
        c->setVisible (true);

    // A knob starts at its parameter's value.
    EXPECT_EQ (gain.getValue(), (double) normalised (*p.gain));
    EXPECT_EQ (tuneSt.getName(), "TuneSt");
    // The skew passed to the constructor arrives at the slider unchanged.
    EXPECT_EQ (tuneSt.getSkewFactor(), 1.0);
    EXPECT_EQ (attack.getSkewFactor(), 0.25);
    // The integer knob spans the parameter's own range, while the gain knob runs up to 1.0 because
    // it holds a position and turns it into decibels only for its text.
    EXPECT_EQ (tuneSt.getMinimum(), -24.0);
    EXPECT_EQ (tuneSt.getMaximum(), 24.0);
    EXPECT_EQ (gain.getMaximum(), 1.0);

    *p.tuneSt = -7;
    *p.attackT = 1.5f;
    // Gain and pan are set by position because their knobs hold the position: 0.2 and 0.75 have to
    // come back as they are.
    hostSets (*p.gain, 0.2f);
    hostSets (*p.pan, 0.75f);
    *p.monoMode = true;
    *p.legatoMode = 1;
    // The writes above are heard by the host themselves. Cleared here, the recorder can only hold
    // what the tick sends.
    recorder.clear();

    tick();

    EXPECT_EQ (tuneSt.getValue(), -7.0);
    EXPECT_FLOAT_EQ ((float) attack.getValue(), 1.5f);
    EXPECT_FLOAT_EQ ((float) gain.getValue(), 0.2f);
    EXPECT_FLOAT_EQ ((float) pan.getValue(), 0.75f);
    EXPECT_TRUE (mono.getToggleState());
    // Item ids are the choice index plus one, since a JUCE combo box keeps id 0 for no selection.
    // Index 1 is therefore id 2.
    EXPECT_EQ (legato.getSelectedId(), 2);
    EXPECT_TRUE (recorder.events.empty()) << "a refresh is never sent back to the host";
}

TEST_F (ControlsFixture, ADraggedKnobIgnoresAutomationUntilReleased)
{
    ParameterIntSlider knob (&timer, *p.tuneSt, " st", 1.0f, false);
    knob.setVisible (true);

    {
        // Stands for the held mouse button: the gesture begins here and ends with the scope, so
        // everything in between happens during a drag.
        juce::Slider::ScopedDragNotification drag (knob);
        knob.setValue (3.7, juce::sendNotificationSync);
        EXPECT_EQ (p.tuneSt->get(), 3) << "the integer part is written";
        // Truncation goes toward zero, so -0.7 becomes 0 and not -1. The slider itself keeps -0.7,
        // and the text must read 0 without a minus sign.
        knob.setValue (-0.7, juce::sendNotificationSync);
        EXPECT_EQ (p.tuneSt->get(), 0);
        EXPECT_EQ (knob.getTextFromValue (knob.getValue()), "0 st");

        *p.tuneSt = 12;   // automation while the player holds the knob
        // The knob must show neither the automated 12 nor the truncated 0 here; a refresh during
        // the drag would pull it out of the player's hand.
        tick();
        EXPECT_EQ (knob.getValue(), -0.7);
    }

    // The first tick after the release catches up with the automation that was skipped.
    tick();
    EXPECT_EQ (knob.getValue(), 12.0);
    EXPECT_TRUE (recorder.valuesInsideGestures());
    // Two values were set, yet there is one begin and one end: the gesture belongs to the drag,
    // not to each value.
    EXPECT_EQ (recorder.count (HostRecorder::Event::begin), 1);
    EXPECT_EQ (recorder.count (HostRecorder::Event::end), 1);
}

// Dragged with the real mouse, through a window as the player drags: each
// step of the drag reaches the host once, inside one gesture.
TEST_F (ControlsFixture, EachDragStepTellsTheHostOnce)
{
    // Factories instead of finished knobs, so that each knob is created after the recorder is
    // cleared and destroyed before the next one opens its window.
    const std::pair<const char*, std::function<std::unique_ptr<ParameterSlider>()>> knobs[] = {
        { "float", [this] { return std::make_unique<ParameterFloatSlider> (&timer, *p.tune, " st", 1.0f, false); } },
        { "integer", [this] { return std::make_unique<ParameterIntSlider> (&timer, *p.tuneSt, " st", 1.0f, false); } },
    };

    for (const auto& [label, make] : knobs)
    {
        recorder.clear();
        auto knob = make();
        // On a linear vertical slider the value follows the pointer's height, so the positions
        // below translate directly into values.
        knob->setSliderStyle (juce::Slider::LinearVertical);
        knob->setBounds (0, 0, 40, 200);
        // Puts the knob in a native window of its own. Without one it has no peer, and the mouse
        // events below are fed in through the peer.
        knob->addToDesktop (0);
        knob->setVisible (true);
        auto* peer = knob->getPeer();
        ASSERT_NE (peer, nullptr) << label;

        const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier);
        // The lambda carries its own clock and moves it on by 100 ms with each event, so the
        // events arrive in order and well apart.
        auto mouse = [peer, time = juce::Time::currentTimeMillis()] (juce::Point<float> at, juce::ModifierKeys keys) mutable
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, keys,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    time += 100);
        };
        // A press at half height, two moves of 40 pixels upwards with the button held, then a
        // release on the spot. Empty modifiers are what tells JUCE that the button is up.
        mouse ({ 20.0f, 100.0f }, held);
        mouse ({ 20.0f, 60.0f }, held);
        mouse ({ 20.0f, 20.0f }, held);
        mouse ({ 20.0f, 20.0f }, {});

        std::vector<float> values;
        for (const auto& e : recorder.events)
            if (e.kind == HostRecorder::Event::value)
                values.push_back (e.newValue);

        // Two is the least the two moves must give. The press is not counted on, because it need
        // not change the value.
        EXPECT_GE (values.size(), 2u) << label;
        // Equal neighbours can only be one step reported twice. Even on the integer knob, 40 of
        // 200 pixels is about a fifth of its 48 steps, over 9 of them, so real steps differ.
        EXPECT_EQ (std::adjacent_find (values.begin(), values.end()), values.end()) << label << ": a step told twice";
        EXPECT_EQ (recorder.count (HostRecorder::Event::begin), 1) << label;
        EXPECT_TRUE (recorder.valuesInsideGestures()) << label;
    }
}

//==============================================================================
struct TextCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    // Called inside the test body, because each row gets its own timer and parameters.
    std::function<std::unique_ptr<ParameterSlider> (UIUpdateTimer&, PluginParameters&)> make;
    // On the knob's own scale: the plain value for integer and float knobs, the 0 to 1 position
    // for decibels and percent.
    double sliderValue;        // shown as `text`
    const char* text;
    const char* typed;         // typed into the value box...
    // Reads the parameter in its own unit, which for gain is the linear factor and not decibels.
    std::function<float (PluginParameters&)> read;
    float expected;            // ...gives the parameter this value
};

// googletest finds this by argument-dependent lookup and prints the row's name in place of the
// struct's raw bytes.
void PrintTo (const TextCase& c, std::ostream* os) { *os << c.name; }

class KnobText : public ::testing::TestWithParam<TextCase> {};

TEST_P (KnobText, FormatsAndParsesInTheKnobsUnit)
{
    const auto& c = GetParam();
    ParameterHost host;
    HostRecorder recorder (host);
    // Declared before the knob, so the knob is destroyed first and can still leave a living timer.
    UIUpdateTimer timer;
    auto knob = c.make (timer, host.parameters);

    // Only formats a number. The knob and its parameter stay at their starting value for the
    // typing below.
    EXPECT_EQ (knob->getTextFromValue (c.sliderValue), c.text);

    const float before = c.read (host.parameters);
    ControlsFixture::type (*knob, c.typed);
    // The tolerance absorbs the float rounding on the way to the 0 to 1 scale and back.
    EXPECT_NEAR (c.read (host.parameters), c.expected, 1.0e-4f);
    // A row may type the value the parameter already has. Nothing changes then, so no event is
    // demanded.
    if (! exactlyEquals (before, c.expected))
    {
        EXPECT_GT (recorder.count (HostRecorder::Event::value), 0) << "a typed value reaches the host";
    }
    EXPECT_TRUE (recorder.valuesInsideGestures());
}

namespace
{
auto intKnob = [] (UIUpdateTimer& t, PluginParameters& p) -> std::unique_ptr<ParameterSlider>
    { return std::make_unique<ParameterIntSlider> (&t, *p.tuneSt, " st", 1.0f, true); };
auto floatKnob = [] (UIUpdateTimer& t, PluginParameters& p) -> std::unique_ptr<ParameterSlider>
    { return std::make_unique<ParameterFloatSlider> (&t, *p.attackT, " s", 0.25f, true); };
auto plainFloatKnob = [] (UIUpdateTimer& t, PluginParameters& p) -> std::unique_ptr<ParameterSlider>
    { return std::make_unique<ParameterFloatSlider> (&t, *p.veloSens, "", 1.0f, true); };
auto centsKnob = [] (UIUpdateTimer& t, PluginParameters& p) -> std::unique_ptr<ParameterSlider>
    { return std::make_unique<ParameterFloatSlider> (&t, *p.cutoff, " ct", 1.0f, true, 0); };
auto dbOffsetKnob = [] (UIUpdateTimer& t, PluginParameters& p) -> std::unique_ptr<ParameterSlider>
    { return std::make_unique<ParameterFloatSlider> (&t, *p.resonance, " dB", 1.0f, true, 2); };
auto dbKnob = [] (UIUpdateTimer& t, PluginParameters& p) -> std::unique_ptr<ParameterSlider>
    { return std::make_unique<DBParameterSlider> (&t, *p.gain, 0.25f, true); };
auto prcKnob = [] (UIUpdateTimer& t, PluginParameters& p) -> std::unique_ptr<ParameterSlider>
    { return std::make_unique<PrcParameterSlider> (&t, *p.pan, 1.0f, true); };

float tuneSt (PluginParameters& p) { return (float) p.tuneSt->get(); }
float attack (PluginParameters& p) { return p.attackT->get(); }
float veloSens (PluginParameters& p) { return p.veloSens->get(); }
float cutoff (PluginParameters& p) { return p.cutoff->get(); }
float resonance (PluginParameters& p) { return p.resonance->get(); }
float gain (PluginParameters& p) { return p.gain->get(); }
float pan (PluginParameters& p) { return p.pan->get(); }

// Position of a gain on the gain parameter's own range.
double gainPosition (float g)
{
    // A host of its own, used just for the range. Asking the parameter keeps the table right
    // whatever skew the gain range has.
    ParameterHost host;
    return host.parameters.gain->convertTo0to1 (g);
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Knobs, KnobText, ::testing::Values (
    TextCase { "IntWithPlusAndSuffix", intKnob, 5.0, "5 st", "+ 5 st", tuneSt, 5.0f },
    TextCase { "IntTruncates", intKnob, 3.7, "3 st", "-12 st", tuneSt, -12.0f },
    TextCase { "IntTruncatesTowardZero", intKnob, -0.7, "0 st", "17", tuneSt, 17.0f },
    TextCase { "IntLettersAreZero", intKnob, -12.0, "-12 st", "abc", tuneSt, 0.0f },
    TextCase { "IntHeldToRange", intKnob, 24.0, "24 st", "99 st", tuneSt, 24.0f },
    TextCase { "FloatThreeDecimals", floatKnob, 0.25, "0.250 s", "2.5", attack, 2.5f },
    TextCase { "FloatWithSuffix", floatKnob, 20.0, "20.000 s", "  ++ 1.25 s", attack, 1.25f },
    TextCase { "FloatWithoutSuffix", plainFloatKnob, 1.0, "1.000", "0.5", veloSens, 0.5f },
    TextCase { "CentsInWholeNumbers", centsKnob, -1199.6, "-1200 ct", "+ 700 ct", cutoff, 700.0f },
    TextCase { "CentsNearNoneShowNoSign", centsKnob, -0.4, "0 ct", "-4800.5", cutoff, -4800.0f },
    TextCase { "DecibelOffsetTwoDecimals", dbOffsetKnob, -6.5, "-6.50 dB", "12 dB", resonance, 12.0f },
    TextCase { "DecibelOffsetHeldToRange", dbOffsetKnob, 40.0, "40.00 dB", "-99 dB", resonance, -40.0f },
    TextCase { "DecibelsSilenceAtZero", dbKnob, 0.0, "-100.00 dB", "-6 dB", gain, 0.5011872f },
    TextCase { "DecibelsUnity", dbKnob, gainPosition (1.0f), "0.00 dB", "-120", gain, 0.0f },
    TextCase { "DecibelsHalf", dbKnob, gainPosition (0.5f), "-6.02 dB", "abc", gain, 1.0f },
    TextCase { "DecibelsNearUnity", dbKnob, gainPosition (0.9999f), "0.00 dB", "+6 dB", gain, 1.9952623f },
    TextCase { "PercentCentre", prcKnob, 0.75, "50.00 %", "+ 25 %", pan, 0.25f },
    TextCase { "PercentLeft", prcKnob, 0.0, "-100.00 %", "-50", pan, -0.5f }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
TEST_F (ControlsFixture, HoverBubbleOnlyWithoutValueBox)
{
    juce::Component window;
    window.setSize (200, 200);
    DBParameterSlider withBubble (&timer, *p.gain, 0.25f, false);
    DBParameterSlider withBox (&timer, *p.gain, 0.25f, true);
    window.addAndMakeVisible (withBubble);
    window.addAndMakeVisible (withBox);
    withBubble.setBounds (10, 10, 64, 64);
    withBox.setBounds (100, 10, 64, 80);

    withBubble.mouseEnter (mouseEventOn (withBubble));
    ASSERT_NE (withBubble.getBubble(), nullptr);
    EXPECT_TRUE (withBubble.getBubble()->isVisible());
    // Where the desktop allows semi-transparent windows the bubble need not be a child of this
    // component, so its parent is checked only where it does not.
    if (! juce::Desktop::canUseSemiTransparentWindows())
    {
        EXPECT_EQ (withBubble.getBubble()->getParentComponent(), &window) << "shown inside the window";
    }
    withBubble.mouseExit (mouseEventOn (withBubble));
    EXPECT_EQ (withBubble.getBubble(), nullptr);

    withBox.mouseEnter (mouseEventOn (withBox));
    EXPECT_EQ (withBox.getBubble(), nullptr);
    // Just the two knobs: the first bubble left no child behind and the second was never made.
    EXPECT_EQ (window.getNumChildComponents(), 2);

    // A knob that dies with its bubble shown takes the bubble with it.
    {
        DBParameterSlider shortLived (&timer, *p.gain, 0.25f, false);
        window.addAndMakeVisible (shortLived);
        // No mouseExit follows, so the knob's destruction is the only thing left to remove the
        // bubble.
        shortLived.mouseEnter (mouseEventOn (shortLived));
    }
    EXPECT_EQ (window.getNumChildComponents(), 2);
}

//==============================================================================
TEST_F (ControlsFixture, ToggleWritesClicksNotHovering)
{
    ParameterToggleButton button (&timer, *p.monoMode);
    button.setVisible (true);
    // The button needs an area, because JUCE counts a release as a click only over the button, and
    // the point 5, 5 has to lie on it.
    button.setSize (40, 20);
    recorder.clear();

    // Moving over the button and away writes nothing.
    juce::Component& asComponent = button;   // mouse handlers are public there
    asComponent.mouseEnter (mouseEventOn (button));
    asComponent.mouseExit (mouseEventOn (button));
    EXPECT_TRUE (recorder.events.empty());

    // A click flips the parameter inside a gesture.
    asComponent.mouseDown (mouseEventOn (button, { 5.0f, 5.0f }));
    asComponent.mouseUp (mouseEventOn (button, { 5.0f, 5.0f }));
    EXPECT_TRUE (button.getToggleState());
    EXPECT_TRUE (p.monoMode->get());
    // Exactly one value for the press and release together; a second would mean that the click was
    // written twice.
    EXPECT_EQ (recorder.count (HostRecorder::Event::value), 1);
    EXPECT_TRUE (recorder.valuesInsideGestures());

    // The host switches it off: the next tick follows, silently.
    *p.monoMode = false;
    // Cleared after the assignment, which notifies the host itself, so that only the tick's own
    // events could remain.
    recorder.clear();
    tick();
    EXPECT_FALSE (button.getToggleState());
    EXPECT_TRUE (recorder.events.empty());
}

TEST_F (ControlsFixture, SoundSetListFollowsThePlayerAndWritesOnlyPicks)
{
    ParameterIntComboBox list (&timer, *p.soundSet);
    for (int i = 1; i <= 100; ++i)
        list.addItem ("set " + juce::String (i), i);
    list.setVisible (true);
    recorder.clear();

    // Id 100 stands for set 99: sets count from 0 and ids from 1.
    list.setSelectedId (100, juce::sendNotificationSync);
    EXPECT_EQ (p.soundSet->get(), 99);
    EXPECT_EQ (recorder.count (HostRecorder::Event::value), 1);
    EXPECT_TRUE (recorder.valuesInsideGestures());

    // A keyswitch picks a set the (now shorter) list has no item for: the list
    // shows no selection and leaves the player's choice alone.
    list.clear (juce::dontSendNotification);
    for (int i = 1; i <= 3; ++i)
        list.addItem ("set " + juce::String (i), i);
    EXPECT_EQ (p.soundSet->get(), 99) << "refilling the list writes nothing";
    *p.soundSet = 5;
    recorder.clear();
    // Set 5 would need id 6, but the list ends at 3. The second tick shows that the empty
    // selection is not taken for a pick later on: id 0 would mean set -1.
    tick();
    tick();
    EXPECT_EQ (list.getSelectedId(), 0);
    EXPECT_EQ (p.soundSet->get(), 5);
    EXPECT_TRUE (recorder.events.empty());

    *p.soundSet = 1;
    tick();
    EXPECT_EQ (list.getSelectedId(), 2);
    EXPECT_EQ (list.getText(), "set 2");
    // Only gestures are counted, since the assignment above is itself a value event. A list that
    // wrote back would have opened a gesture.
    EXPECT_TRUE (recorder.count (HostRecorder::Event::begin) == 0);
}

TEST_F (ControlsFixture, ChoiceListHasOneItemPerChoice)
{
    ParameterChoiceComboBox list (&timer, *p.pressureMode);
    // Stops the test on a mismatch, because the next lines read the third item.
    ASSERT_EQ (list.getNumItems(), p.pressureMode->choices.size());
    EXPECT_EQ (list.getItemText (2), p.pressureMode->choices[2]);
    EXPECT_EQ (list.getItemId (2), 3);
    EXPECT_EQ (list.getSelectedId(), 0) << "nothing selected until the first tick";

    list.setVisible (true);
    tick();
    // Id 1 is choice index 0, the parameter's value at the start.
    EXPECT_EQ (list.getSelectedId(), 1);

    recorder.clear();
    list.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (p.pressureMode->getIndex(), 2);
    EXPECT_EQ (recorder.count (HostRecorder::Event::value), 1);
    EXPECT_TRUE (recorder.valuesInsideGestures());
}

#include <gtest/gtest.h>

#include "AudioThread.h"
#include "HostRecorder.h"
#include "Pictures.h"
#include "ProcessorFixture.h"
#include "editor/FilmStrip.h"
#include "editor/GeneratedEditorLayout.h"
#include "editor/ParameterChoiceComboBox.h"
#include "editor/ParameterIntComboBox.h"
#include "editor/ParameterKeyRangeMidiKeyboardComponent.h"
#include "editor/ParameterSlider.h"
#include "editor/ParameterToggleButton.h"
#include "editor/PatchKeyboardComponent.h"
#include "editor/PatchListComboBox.h"
#include "editor/PluginEditor.h"

#include <cmath>
#include <memory>

using Pictures::StripPixel;

namespace
{
// PNG is lossless, so the frame and position numbers held in the strip pixels survive the way
// through the container.
juce::MemoryBlock png (const juce::Image& image)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return bytes;
}

// Opaque and not black, so a painted background cannot be mistaken for the black that is shown
// without one.
const juce::Colour backgroundColour (0xff336699);

juce::Image backgroundPicture (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), backgroundColour);
    return image;
}

// Two patches with different key ranges and sound sets.
const juce::String patches = R"(
  <Patches>
    <Patch name="Strings" rangeFromKey="36" rangeToKey="96">
      <Keyswitches rangeFromKey="24" rangeToKey="35">
        <Keyswitch name="Arco" key="0" type="SOUNDSET" parameter="0"/>
        <Keyswitch name="Pizz" key="1" type="SOUNDSET" parameter="1"/>
        <Keyswitch name="Legato" key="2" type="SIMPLELEGATO"/>
      </Keyswitches>
    </Patch>
    <Patch name="Brass" rangeFromKey="48" rangeToKey="84">
      <Keyswitches rangeFromKey="40" rangeToKey="42">
        <Keyswitch name="Open" key="0" type="SOUNDSET"/>
        <Keyswitch name="Muted" key="1" type="SOUNDSET"/>
        <Keyswitch name="Stopped" key="2" type="SOUNDSET"/>
      </Keyswitches>
    </Patch>
  </Patches>)";

// The UI section is inserted as it stands, so a test can pass a complete one, a malformed one or
// none. The patches are the same for each document built here.
juce::String document (const juce::String& ui)
{
    return "<Instrument><Infos><Licence><Line>About us</Line></Licence></Infos>" + patches + ui + "</Instrument>";
}

// A processor on a container with a background, a knob strip of 10 frames of
// 40 x 40, a toggle strip of 2 frames of 20 x 20 and the given UI section.
struct EditorFixture : ::testing::Test
{
    // Replaces the processor, so no editor may be open. The container has to be on disk before the
    // processor is made from it.
    void load (const juce::String& ui, bool withBackground = true)
    {
        ContainerWriter writer;
        writer.addSetupXml (document (ui));
        if (withBackground)
            writer.addEntry ("background.png", png (backgroundPicture (400, 300)));
        // The entry names are what the look's sliderImage and toggleImage refer to, without the
        // extension.
        writer.addEntry ("knob.png", png (Pictures::strip (40, 40, 10)))
              .addEntry ("toggle.png", png (Pictures::strip (20, 20, 2)))
              .addSamples ({});
        fixture.writeBin (writer);
        processor = fixture.makeProcessor();
    }

    CorvaneAudioProcessorEditor& open()
    {
        // The host's way in: JUCE creates the editor and hands it to the caller, who owns it. Call
        // this only with no editor open, because JUCE would then return the existing one, which
        // the pointer already owns.
        editor.reset (dynamic_cast<CorvaneAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        EXPECT_NE (editor, nullptr);
        return *editor;
    }

    // May be called with nothing open, which lets loops and the destructor call it freely.
    void close()
    {
        // The processor has to forget its active editor before the editor is deleted, or it would
        // keep a dangling pointer.
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    // Closes the window while the processor is still alive; the members are destroyed only after
    // this body.
    ~EditorFixture() override { close(); }

    // Gives null both for a name that does not exist and for an element of another type, so an
    // assertion on it checks the two at once. The editor must be open.
    template <typename T = juce::Component>
    T* element (const juce::String& name) { return dynamic_cast<T*> (editor->findElement (name)); }

    // Declared in order of dependence: the editor is destroyed first, then its processor, then the
    // fixture that made the processor.
    ProcessorFixture fixture;
    std::unique_ptr<CorvaneAudioProcessor> processor;
    std::unique_ptr<CorvaneAudioProcessorEditor> editor;
};

// One look serves both knobs and toggles. Its sizes match the strips written by load: frames of 40
// x 40 and of 20 x 20.
const juce::String looks = R"(
  <LookAndFeels>
    <LookAndFeel name="knob" sliderImage="knob" rotarySliderWidth="40" rotarySliderHeight="40"
                 toggleImage="toggle" toggleButtonWidth="20"/>
  </LookAndFeels>)";
} // namespace

//==============================================================================
TEST_F (EditorFixture, OnlyConfiguredElementsExist)
{
    load (R"(<UI w="500" h="300"><Element name="SlGain" x="10" y="10" w="64" h="80" visible="1"/></UI>)");
    auto& e = open();

    EXPECT_EQ (e.getWidth(), 500);
    EXPECT_EQ (e.getHeight(), 300);
    // The reload buttons are made even when the document does not ask for them, and are only
    // hidden. The exact count also rules out stray elements that have no name to look up.
    ASSERT_EQ (e.getNumChildComponents(), 3) << "the knob and the two reload buttons";

    auto* gain = element<ParameterSlider> ("SlGain");
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getName(), "Gain");
    EXPECT_EQ (gain->getBounds(), juce::Rectangle<int> (10, 10, 64, 80));
    EXPECT_TRUE (gain->isVisible());
    EXPECT_FALSE (gain->isTextBoxEnabled()) << "without a value box the knob shows a hover bubble";
    // An element made visible by its entry is already polled when the window opens; the test does
    // not have to show it.
    EXPECT_TRUE (e.getUIUpdateTimer().isRegistered (gain));
    EXPECT_TRUE (e.getUIUpdateTimer().isTimerRunning());

    for (const char* absent : { "SlPan", "LbGain", "CoMidiKeyboard", "CbSoundSet", "BuAbout" })
        EXPECT_EQ (e.findElement (absent), nullptr) << absent;

    // The document sets neither of the two show attributes, so both buttons have to stay hidden.
    for (const char* id : { CorvaneAudioProcessorEditor::reloadPatchesButtonID, CorvaneAudioProcessorEditor::reloadUIButtonID })
    {
        ASSERT_NE (e.findElement (id), nullptr);
        EXPECT_FALSE (e.findElement (id)->isVisible());
    }
}

TEST_F (EditorFixture, EntriesPlaceSizeStyleAndBindTheirElements)
{
    // Besides ordinary entries the document holds deliberate edge cases: an unknown look, an index
    // just past the last layer and the last key group, a label without text, an entry without a
    // visible attribute, and sizes given twice.
    load (R"(<UI w="900" h="600" showReloadUIButton="1">)" + looks + R"(
        <Element name="SlGain" x="10" y="10" w="80" h="80" showTextBox="1" visible="1" lookAndFeel="knob"/>
        <Element name="SlPan" x="100" y="10" w="60" h="60" visible="1" lookAndFeel="nosuchlook"/>
        <Element name="SlPlayRangeShift" x="0" y="100" w="40" h="40" visible="1"/>
        <Element name="SlKeySwitchRangeShift" x="40" y="100" w="40" h="40" visible="1"/>
        <Element name="SlLayer0Gain" x="0" y="150" w="40" h="40" visible="1"/>
        <Element name="SlLayer4Gain" x="0" y="150" w="40" h="40" visible="1"/>
        <Element name="SlKg11Bevel" x="0" y="200" w="40" h="40" visible="1"/>
        <Element name="SlKg12Bevel" x="0" y="200" w="40" h="40" visible="1"/>
        <Element name="BuKg0Mono" x="0" y="250" w="40" h="20" param="Mono 1" visible="1"/>
        <Element name="BuMonoMode" x="50" y="250" w="40" h="20" param="Mono" visible="1" lookAndFeel="knob"/>
        <Element name="CbPressureMode" x="100" y="250" w="100" h="20" visible="1"/>
        <Element name="CbSoundSet" x="300" y="40" w="10" h="10" sizeX="200" sizeY="24" visible="1"/>
        <Element name="LbGain" x="10" y="90" w="80" h="15" visible="1"/>
        <Element name="LbPan" x="100" y="90" w="60" h="15" param="Pan" visible="1"/>
        <Element name="LbTune" param="Tune"/>
        <Element name="CoMidiKeyboard" x="0" y="500" w="10" h="10" sizeX="900" sizeY="100" visible="1"/>
      </UI>)");
    auto& e = open();
    auto& config = e.getUIConfig();

    // A value box 70 x 15 below the knob, showing the gain in decibels.
    auto* gain = element<ParameterSlider> ("SlGain");
    ASSERT_NE (gain, nullptr);
    EXPECT_TRUE (gain->isTextBoxEnabled());
    EXPECT_EQ (gain->getTextBoxWidth(), 70);
    EXPECT_EQ (gain->getTextBoxHeight(), 15);
    EXPECT_EQ (gain->getTextFromValue (gain->getValue()), "0.00 dB");
    // Compared by address: the element has to use the configuration's own object, not an equal
    // one. The unknown name below falls back to JUCE's default look.
    EXPECT_EQ (&gain->getLookAndFeel(), config.getLookAndFeel ("knob"));
    EXPECT_EQ (&element ("SlPan")->getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());

    // The range-shift knobs are bound crosswise to their names.
    EXPECT_EQ (element ("SlPlayRangeShift")->getName(), "KeyswitchRangeShift");
    EXPECT_EQ (element ("SlKeySwitchRangeShift")->getName(), "PlayRangeShift");

    // Indices count from 0, so the last valid layer is 3 and the last key group 11. An entry past
    // the end is skipped without harming the others.
    EXPECT_EQ (element ("SlLayer0Gain")->getName(), "layer0GainDb");
    EXPECT_EQ (element ("SlKg11Bevel")->getName(), "kg11Bevel");
    EXPECT_EQ (e.findElement ("SlLayer4Gain"), nullptr) << "there are four layers";
    EXPECT_EQ (e.findElement ("SlKg12Bevel"), nullptr) << "there are twelve key groups";

    auto* mono = element<ParameterToggleButton> ("BuMonoMode");
    ASSERT_NE (mono, nullptr);
    // For this button the entry's param is the caption; the parameter it is bound to follows from
    // the element's name.
    EXPECT_EQ (mono->getButtonText(), "Mono");
    ASSERT_NE (element<ParameterToggleButton> ("BuKg0Mono"), nullptr);

    auto* pressure = element<ParameterChoiceComboBox> ("CbPressureMode");
    ASSERT_NE (pressure, nullptr);
    EXPECT_EQ (pressure->getNumItems(), 3);

    auto* soundSets = element<ParameterIntComboBox> ("CbSoundSet");
    ASSERT_NE (soundSets, nullptr);
    EXPECT_EQ (soundSets->getBounds(), juce::Rectangle<int> (300, 40, 200, 24)) << "the size replaces the width and height";

    EXPECT_EQ (e.findElement ("LbGain"), nullptr) << "a label without text is not made";
    auto* pan = element<juce::Label> ("LbPan");
    ASSERT_NE (pan, nullptr);
    // For a label too, param is the text shown.
    EXPECT_EQ (pan->getText(), "Pan");
    EXPECT_EQ (pan->getJustificationType(), juce::Justification::centred);
    ASSERT_NE (e.findElement ("LbTune"), nullptr);
    EXPECT_FALSE (e.findElement ("LbTune")->isVisible()) << "entries are hidden unless they say otherwise";

    auto* keyboard = element<ParameterKeyRangeMidiKeyboardComponent> ("CoMidiKeyboard");
    ASSERT_NE (keyboard, nullptr);
    // sizeX and sizeY win over w and h here as well: 900 x 100 instead of 10 x 10.
    EXPECT_EQ (keyboard->getBounds(), juce::Rectangle<int> (0, 500, 900, 100));

    // Only the reload-UI button is shown, in its fixed place.
    auto* reloadUI = e.findElement (CorvaneAudioProcessorEditor::reloadUIButtonID);
    auto* reloadPatches = e.findElement (CorvaneAudioProcessorEditor::reloadPatchesButtonID);
    EXPECT_TRUE (reloadUI->isVisible());
    // The button keeps its x of 70 although its hidden neighbour leaves the space to its left
    // empty.
    EXPECT_EQ (reloadUI->getBounds(), juce::Rectangle<int> (70, 0, 70, 20));
    EXPECT_FALSE (reloadPatches->isVisible());

    // Later elements lie above earlier ones, in the fixed element order.
    EXPECT_LT (e.getIndexOfChildComponent (element ("LbPan")), e.getIndexOfChildComponent (keyboard));
    // JUCE numbers children from back to front. The document lists the gain knob first and the
    // keyboard last, yet the knob ends up in front, so the order of entries does not decide.
    EXPECT_LT (e.getIndexOfChildComponent (keyboard), e.getIndexOfChildComponent (gain));
}

// The filter offsets' knobs run from their lowest to their highest offset,
// with none at the middle, and show their units; turning one writes its
// parameter and the host's changes show at the next tick.
TEST_F (EditorFixture, TheFilterKnobsShowTheirOffsetsInCentsAndDecibels)
{
    load (R"(<UI w="400" h="300">
        <Element name="cutoffKnob" x="10" y="10" w="80" h="80" showTextBox="1" visible="1"/>
        <Element name="cutoffLabel" param="Cutoff" x="10" y="90" w="80" h="18" visible="1"/>
        <Element name="resonanceKnob" x="100" y="10" w="80" h="80" showTextBox="1" visible="1"/>
        <Element name="resonanceLabel" param="Resonance" x="100" y="90" w="80" h="18" visible="1"/>
      </UI>)");
    auto& e = open();
    auto& p = processor->getPluginParameters();

    struct Case { const char* name; juce::AudioParameterFloat* parameter; const char* shown; float moved; const char* movedShown; };
    const Case cases[] = {
        { "cutoffKnob", p.cutoff, "0 ct", -1200.0f, "-1200 ct" },
        { "resonanceKnob", p.resonance, "0.00 dB", 4.5f, "4.50 dB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* knob = element<ParameterSlider> (c.name);
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob->getName(), c.parameter->getName (64));
        EXPECT_EQ (knob->getMinimum(), (double) c.parameter->range.start);
        EXPECT_EQ (knob->getMaximum(), (double) c.parameter->range.end);
        EXPECT_DOUBLE_EQ (knob->valueToProportionOfLength (0.0), 0.5);
        EXPECT_EQ (knob->getTextFromValue (knob->getValue()), c.shown);

        *c.parameter = c.moved;
        e.getUIUpdateTimer().timerCallback();
        EXPECT_EQ (knob->getTextFromValue (knob->getValue()), c.movedShown);

        knob->setValue (knob->proportionOfLengthToValue (1.0), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (c.parameter->get(), c.parameter->range.end);
    }

    ASSERT_NE (element<juce::Label> ("cutoffLabel"), nullptr);
    EXPECT_EQ (element<juce::Label> ("resonanceLabel")->getText(), "Resonance");
}

// A maker's own window with the patch list: picking a patch there changes the
// host's program and tells the host (the Standalone program switches patches
// so); the list follows a program chosen elsewhere and patches read again.
TEST_F (EditorFixture, APatchListInTheDocumentChoosesTheHostsProgram)
{
    load (R"(<UI w="400" h="300"><Element name="patchList" x="10" y="10" w="200" h="24" visible="1"/></UI>)");
    auto& e = open();
    EXPECT_FALSE (e.isGenerated());
    EXPECT_FALSE (e.isResizable()) << "a maker's window keeps its size";

    auto* list = element<PatchListComboBox> ("patchList");
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getBounds(), juce::Rectangle<int> (10, 10, 200, 24));
    ASSERT_EQ (list->getNumItems(), 2);
    EXPECT_EQ (list->getItemText (1), "Brass");
    EXPECT_EQ (list->getSelectedId(), 1);

    HostRecorder host (*processor);
    list->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (processor->getCurrentProgram(), 1);
    EXPECT_EQ (processor->getCurrentPatch()->name, "Brass");
    EXPECT_EQ (host.programChanges, 1);

    processor->setCurrentProgram (0);
    EXPECT_EQ (host.programChanges, 1) << "only the list's own pick is announced by it";
    e.getUIUpdateTimer().timerCallback();
    EXPECT_EQ (list->getSelectedId(), 1);

    fixture.looseXmlFile().replaceWithText (document (R"(<UI w="400" h="300"><Element name="patchList" x="10" y="10" w="200" h="24" visible="1"/></UI>)")
                                                .replace ("\"Brass\"", "\"Horns\""));
    processor->reloadPatches();
    EXPECT_EQ (list->getItemText (1), "Horns");
    e.getUIUpdateTimer().timerCallback();
    EXPECT_EQ (list->getSelectedId(), 1);
}

TEST_F (EditorFixture, WindowOpensAtASaneSize)
{
    struct Case { const char* ui; int w, h; };
    const Case cases[] = {
        { R"(<UI w="720" h="360"/>)", 720, 360 },
        { R"(<UI w="0" h="100000"/>)", 640, 4096 },
        { R"(<UI w="-5" h="wide"/>)", 640, 400 },
        // Without a "UI" section the editor lays out a window of its own.
        { "", 820, 480 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ui);
        close();
        load (c.ui);
        auto& e = open();
        EXPECT_EQ (e.getWidth(), c.w);
        EXPECT_EQ (e.getHeight(), c.h);
    }
}

TEST_F (EditorFixture, PatchChangesRefillTheSoundSetsAndResetTheKeyboard)
{
    load (R"(<UI>
        <Element name="CbSoundSet" x="0" y="0" w="100" h="20" visible="1"/>
        <Element name="CoMidiKeyboard" x="0" y="100" w="400" h="60" visible="1"/>
      </UI>)");
    auto& e = open();
    auto* list = element<ParameterIntComboBox> ("CbSoundSet");
    auto* keyboard = element<ParameterKeyRangeMidiKeyboardComponent> ("CoMidiKeyboard");
    ASSERT_NE (list, nullptr);
    ASSERT_NE (keyboard, nullptr);

    // The first patch has three keyswitches, but only two are of type SOUNDSET; the legato switch
    // must not become an item.
    ASSERT_EQ (list->getNumItems(), 2);
    EXPECT_EQ (list->getItemText (1), "Pizz");
    EXPECT_EQ (list->getItemId (1), 2);
    // The patch's keyswitches start at 24 and its play range at 36, so the lower of the two starts
    // sets the view.
    EXPECT_EQ (keyboard->getLowestVisibleKey(), 24) << "scrolled down to the keyswitches";

    // The player picks the second set; a shifted play range is on the keyboard.
    list->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (processor->getPluginParameters().soundSet->get(), 1);
    *processor->getPluginParameters().plRangeShift = 5;
    // The list wrote its pick at once, but the keyboard learns of the shift only by polling, hence
    // the tick.
    e.getUIUpdateTimer().timerCallback();
    EXPECT_EQ (keyboard->getPlayRangeShift(), 5);

    processor->setCurrentProgram (1);

    // Checked without a tick: the program change itself refills the list.
    ASSERT_EQ (list->getNumItems(), 3);
    EXPECT_EQ (list->getItemText (2), "Stopped");
    EXPECT_EQ (processor->getPluginParameters().soundSet->get(), 0) << "a program change starts at the first set";
    EXPECT_EQ (keyboard->getPlayRangeShift(), 0);
    // The second patch's keyswitches start at 40, yet the view stays at 24.
    EXPECT_EQ (keyboard->getLowestVisibleKey(), 24) << "the view never scrolls up";

    e.getUIUpdateTimer().timerCallback();
    // Refilling leaves the selection to the next poll, which finds sound set 0 and selects id 1.
    EXPECT_EQ (list->getSelectedId(), 1);
    EXPECT_EQ (list->getText(), "Open");
}

TEST_F (EditorFixture, ReloadUIRebuildsTheWindowFromTheDocument)
{
    load (R"(<UI w="500" h="300" showReloadUIButton="1">)" + looks
          + R"(<Element name="SlGain" x="10" y="10" w="64" h="80" visible="1" lookAndFeel="knob"/></UI>)");
    auto& e = open();
    ASSERT_NE (e.findElement ("SlGain"), nullptr);

    // A reload reads the loose file. The container still describes the gain knob, so seeing the
    // pan knob proves which of the two was read.
    fixture.looseXmlFile().replaceWithText (document (
        R"(<UI w="800" h="700" showReloadUIButton="1"><Element name="SlPan" x="5" y="5" w="50" h="50" visible="1"/></UI>)"));

    // Clicked, as the player does: the click destroys the button it came from.
    auto* reload = dynamic_cast<juce::Button*> (e.findElement (CorvaneAudioProcessorEditor::reloadUIButtonID));
    ASSERT_NE (reload, nullptr);
    juce::Component& asComponent = *reload;
    // The button is destroyed inside its own click, on the mouseUp below. Neither the pointer nor
    // the reference to it may be used after that line.
    asComponent.mouseDown (mouseEventOn (*reload, { 5.0f, 5.0f }));
    asComponent.mouseUp (mouseEventOn (*reload, { 5.0f, 5.0f }));

    EXPECT_TRUE (fixture.reports.empty());
    EXPECT_EQ (e.findElement ("SlGain"), nullptr);
    ASSERT_NE (e.findElement ("SlPan"), nullptr);
    EXPECT_TRUE (e.findElement ("SlPan")->isVisible());
    // The new document asks for 800 x 700. The layout is rebuilt, but the size given when the
    // window opened stays.
    EXPECT_EQ (e.getWidth(), 500) << "the window keeps its size";
    EXPECT_EQ (e.getHeight(), 300);
    // One entry for the new pan knob. A second would be the destroyed gain knob, which the next
    // tick would call.
    EXPECT_EQ (e.getUIUpdateTimer().getNumRegistered(), 1) << "the old knob left the timer";

    // A document that no longer reads leaves the window empty.
    fixture.looseXmlFile().replaceWithText ("<Instrument><UI");
    // Called on the processor instead of through a button, because this reload leaves no buttons
    // to click.
    processor->reloadUI();
    // The column is where the broken tag starts: the 12 characters of the Instrument tag come
    // first, so the unfinished one begins at 13.
    const std::vector<ReportedError> expected { { "Editor layout unreadable", "Could not load ui configuration.\n"
                                                  "Vormak_Halvic.xml, line 1, column 13: the text ends inside a tag" } };
    EXPECT_EQ (fixture.reports, expected);
    // Zero includes the two reload buttons, which otherwise exist in every layout tested here.
    EXPECT_EQ (e.getNumChildComponents(), 0);
    EXPECT_EQ (e.getUIUpdateTimer().getNumRegistered(), 0);
}

// A maker who removes the "UI" section and reloads gets the generated window,
// resizable within its limits; with the section back, the maker's window.
TEST_F (EditorFixture, ReloadUIMovesBetweenTheMakersWindowAndTheGeneratedOne)
{
    const juce::String ui = R"(<UI w="500" h="300"><Element name="SlGain" x="10" y="10" w="64" h="80" visible="1"/></UI>)";
    load (ui);
    auto& e = open();
    ASSERT_FALSE (e.isGenerated());

    fixture.looseXmlFile().replaceWithText (document (""));
    processor->reloadUI();
    EXPECT_TRUE (e.isGenerated());
    EXPECT_TRUE (e.isResizable());
    EXPECT_EQ (e.getWidth(), Limits::minGeneratedEditorWidth) << "held to the generated window's limits";
    ASSERT_NE (element<PatchListComboBox> ("patchList"), nullptr);
    ASSERT_NE (element<PatchKeyboardComponent> ("CoMidiKeyboard"), nullptr);
    const auto gain = GeneratedEditorLayout (e.getWidth(), e.getHeight(), false).getEntries().front();
    EXPECT_EQ (element (gain.name)->getBounds(), juce::Rectangle<int> (gain.x, gain.y, gain.w, gain.h)) << "placed by the generated layout";

    fixture.looseXmlFile().replaceWithText (document (ui));
    processor->reloadUI();
    EXPECT_FALSE (e.isGenerated());
    EXPECT_FALSE (e.isResizable());
    EXPECT_EQ (e.findElement ("patchList"), nullptr);
    EXPECT_EQ (element ("SlGain")->getBounds(), juce::Rectangle<int> (10, 10, 64, 80));
    EXPECT_TRUE (fixture.reports.empty());
}

TEST_F (EditorFixture, AClosedEditorIsNeverTouched)
{
    load (R"(<UI><Element name="CbSoundSet" x="0" y="0" w="100" h="20" visible="1"/></UI>)");
    // Opened and closed once, so that the processor has had an editor it could wrongly remember.
    open();
    close();

    // Program changes, reloads and a new editor after the window closed.
    processor->setCurrentProgram (1);
    // Each of these calls updates an open window; with the window gone they must find none to
    // update and report no error.
    processor->reloadPatches();
    processor->reloadUI();
    EXPECT_TRUE (fixture.reports.empty());
    EXPECT_EQ (processor->getActiveEditor(), nullptr);

    auto& e = open();
    auto* list = element<ParameterIntComboBox> ("CbSoundSet");
    ASSERT_NE (list, nullptr);
    // Three items belong to the second patch. It was chosen while no window existed and is still
    // current after the reload of the patches.
    EXPECT_EQ (list->getNumItems(), 3) << "the new window gets the current patch";
    EXPECT_EQ (e.getUIUpdateTimer().getNumRegistered(), 1);
}

TEST_F (EditorFixture, ReloadPatchesHandsTheEditorTheNewPatch)
{
    load (R"(<UI><Element name="CbSoundSet" x="0" y="0" w="100" h="20" visible="1"/></UI>)");
    open();
    // Fetched before the reload and used after it. That works because reloading patches refills
    // the list in place, while reloading the UI would destroy it.
    auto* list = element<ParameterIntComboBox> ("CbSoundSet");

    // The current patch gets a third sound set.
    fixture.looseXmlFile().replaceWithText (R"(<Instrument><Patches>
        <Patch name="Strings"><Keyswitches rangeFromKey="0" rangeToKey="2">
          <Keyswitch name="A" key="0"/><Keyswitch name="B" key="1"/><Keyswitch name="C" key="2"/>
        </Keyswitches></Patch></Patches><UI/></Instrument>)");
    // The new document's UI section is empty, yet the list must survive: this call takes over the
    // patches and leaves the layout alone.
    processor->reloadPatches();

    EXPECT_TRUE (fixture.reports.empty());
    // The keyswitches in this document give no type and still count as sound sets.
    ASSERT_EQ (list->getNumItems(), 3);
    EXPECT_EQ (list->getItemText (2), "C");
}

//==============================================================================
TEST_F (EditorFixture, PaintsBackgroundKnobFramesAndKeyboardMarks)
{
    // The pieces are laid out without overlap, so each pixel probed below belongs to one element
    // or to the background.
    load (R"(<UI w="400" h="300">)" + looks + R"(
        <Element name="SlGain" x="20" y="30" w="80" h="60" visible="1" lookAndFeel="knob"/>
        <Element name="BuMonoMode" x="150" y="30" w="20" h="20" param="Mono" visible="1" lookAndFeel="knob"/>
        <Element name="CoMidiKeyboard" x="0" y="200" w="400" h="100" visible="1"/>
      </UI>)");
    *processor->getPluginParameters().monoMode = true;
    auto& e = open();
    // The switch was set before the window opened; the tick brings the controls into line with the
    // parameters before anything is painted.
    e.getUIUpdateTimer().timerCallback();

    const auto painted = Pictures::paint (e);

    // The background where nothing lies above it.
    EXPECT_EQ (painted.getPixelAt (300, 100), backgroundColour);
    EXPECT_EQ (painted.getPixelAt (5, 5), backgroundColour);

    // The knob's frame, unscaled, centred across the 80-pixel knob.
    auto* gain = element<ParameterSlider> ("SlGain");
    ASSERT_NE (gain, nullptr);
    // The expected frame comes from the film strip's own function. This test therefore checks that
    // the right frame is drawn in the right place, not how a value maps to a frame.
    const int frame = FilmStrip::frameIndexFor ((float) gain->valueToProportionOfLength (gain->getValue()), 10);
    // Frame 0 would prove little, because its first pixel is plain black, just like a window with
    // no picture.
    EXPECT_GT (frame, 0);
    // The knob starts at x 20 and is 80 wide, the frame is 40 wide, so it begins (80 - 40) / 2 =
    // 20 further in, at x 40. Vertically it sits at the knob's top, y 30, and is not centred in
    // the height of 60.
    EXPECT_EQ (Pictures::stripPixelAt (painted, 20 + 20, 30), (StripPixel { frame, 0, 0 }));
    // The frame's far corner, 39 pixels on both ways. Had the frame been scaled, this pixel would
    // carry other coordinates.
    EXPECT_EQ (Pictures::stripPixelAt (painted, 20 + 20 + 39, 30 + 39), (StripPixel { frame, 39, 39 }));
    EXPECT_EQ (painted.getPixelAt (20 + 19, 40), backgroundColour) << "nothing left of the frame";

    // The switch, on: the last frame of its strip.
    EXPECT_EQ (Pictures::stripPixelAt (painted, 150 + 10, 30 + 10), (StripPixel { 1, 10, 10 }));

    // Green over the play range of the current patch, blue over its keyswitches.
    auto* keyboard = element<ParameterKeyRangeMidiKeyboardComponent> ("CoMidiKeyboard");
    ASSERT_NE (keyboard, nullptr);
    // Gives a point 2 pixels below the keyboard's top edge, in the middle of the key. The key's
    // rectangle is relative to the keyboard, so the keyboard's position is added to reach the
    // window's coordinates.
    auto centreTop = [&] (int note)
    {
        const auto key = keyboard->getRectangleForKey (note);
        return juce::Point<int> ((int) key.getCentreX(), 2) + keyboard->getPosition();
    };
    // Note 37 lies in the play range of 36 to 96, and note 25 among the keyswitches from 24 to 35.
    const auto play = centreTop (37);        // black keys: their mark is never covered
    const auto keyswitch = centreTop (25);
    EXPECT_EQ (painted.getPixelAt (play.x, play.y), juce::Colours::green);
    EXPECT_EQ (painted.getPixelAt (keyswitch.x, keyswitch.y), juce::Colours::blue);
}

TEST_F (EditorFixture, PaintsBlackWithoutABackgroundToShow)
{
    struct Case { const char* what; juce::String ui; bool withBackground; };
    // The first row has a picture and is told not to show it; the second would show one but has
    // none.
    const Case cases[] = {
        { "background switched off", R"(<UI w="300" h="200" showBackground="0"/>)", true },
        { "container without background", R"(<UI w="300" h="200"/>)", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        close();
        load (c.ui, c.withBackground);
        auto& e = open();
        const auto painted = Pictures::paint (e);
        EXPECT_EQ (painted.getPixelAt (10, 10), juce::Colours::black);
        // The last pixel of a 300 x 200 window, so the black has to cover the whole area and not
        // just a corner.
        EXPECT_EQ (painted.getPixelAt (299, 199), juce::Colours::black);
    }

    // A loose background that is no picture counts as loaded but shows nothing.
    close();
    load (R"(<UI w="300" h="200"/>)");
    // The container made by load does hold a good background. Black in the end means that the
    // loose file took its place and there was no falling back.
    fixture.loosePngFile().replaceWithText ("not a picture");
    // Made anew so that the loose file is found; replacing the processor is allowed here because
    // no editor is open.
    processor = fixture.makeProcessor();
    auto& e = open();
    EXPECT_EQ (Pictures::paint (e).getPixelAt (10, 10), juce::Colours::black);
}

//==============================================================================
// Where the three threads meet around the window: the audio thread plays notes
// (its lowest two keys switch sound sets), the loader streams, and the message thread reloads the window and the patches
// and switches programs while the window's timer polls every control.
TEST_F (EditorFixture, ReloadsWhileTheWindowPollsAndAudioRenders)
{
    // The two patches differ in how they play: the second turns on dfd with small ring buffers and
    // the first does not. Switching between them while notes sound therefore starts and stops
    // streaming again and again.
    const juce::String instrument = R"(<Instrument>
      <Sounds><Sound name="Tone" velLayers="1"><SoundElement sample="tone"/></Sound></Sounds>
      <Patches>
        <Patch name="Held"><Setup numVoices="8"/>
          <Keyswitches rangeFromKey="40" rangeToKey="41">
            <Keyswitch name="A" key="0" type="SOUNDSET"/><Keyswitch name="B" key="1" type="SOUNDSET"/>
          </Keyswitches>
          <Sounds><Sound name="Tone" noteRangeFrom="36" noteRangeTo="96" centerNote="60"/></Sounds></Patch>
        <Patch name="Streamed"><Setup numVoices="8"/>
          <Dfd dfd="true" numRingBuffers="8" preloadFrames="1024" loadFrames="1024" loadAtFramesLeft="512"/>
          <Sounds><Sound name="Tone" noteRangeFrom="36" noteRangeTo="96" centerNote="60"/></Sounds></Patch>
      </Patches>
      <UI w="400" h="300" showReloadUIButton="1" showReloadPatchesButton="1">
        <Element name="SlGain" x="10" y="10" w="64" h="64" visible="1"/>
        <Element name="SlAttack" x="80" y="10" w="64" h="64" visible="1"/>
        <Element name="BuMonoMode" x="150" y="10" w="20" h="20" visible="1"/>
        <Element name="CbSoundSet" x="200" y="10" w="100" h="20" visible="1"/>
        <Element name="CoMidiKeyboard" x="0" y="200" w="400" h="100" visible="1"/>
      </UI></Instrument>)";

    // One second at 48 kHz. A step of 0.05 radians per sample is a sine of about 382 Hz, at half
    // of full scale.
    std::vector<float> tone (48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin ((float) i * 0.05f);

    fixture.writeBin (ContainerWriter().addSetupXml (instrument).addSamples ({ ContainerWriter::makeSample ("tone", tone, 16, 48000) }));
    // The same text as in the container, because the reloads below read the loose file and must
    // find the whole instrument there.
    fixture.looseXmlFile().replaceWithText (instrument);
    processor = fixture.makeProcessor();
    // Must come before the audio thread starts, with the same block size of 64 that the thread is
    // given.
    processor->prepareToPlay (48000.0, 64);
    auto& e = open();

    // Started only once the window is open, so that rendering overlaps the reloads and program
    // changes but not the setup.
    AudioThread audio (*processor, 64);

    // Each action is followed by the window's timer tick, run on this thread as
    // the message loop would run it.
    for (int round = 0; round < 12; ++round)
    {
        processor->reloadUI();
        // The reload has just destroyed every polled control. A control that failed to leave the
        // timer would be called here.
        e.getUIUpdateTimer().timerCallback();
        processor->reloadPatches();
        e.getUIUpdateTimer().timerCallback();
        // Alternates between the patches: even rounds choose the first, odd rounds the streamed
        // one.
        processor->setCurrentProgram (round % 2);
        e.getUIUpdateTimer().timerCallback();
        // Lets rendering go on with the new state before the next round changes it again.
        audio.waitForBlocks (4);
    }

    // Stopped before its results are read, so the flags below are final and the processor is not
    // torn down under a running thread.
    audio.stop();
    EXPECT_FALSE (audio.hadNonFinite());
    // Guards against an empty pass: with nothing but silence, the check for non-finite samples
    // would say little.
    EXPECT_TRUE (audio.sounded());
    EXPECT_TRUE (fixture.reports.empty());
    EXPECT_NE (e.findElement ("SlGain"), nullptr) << "the window is whole after the last reload";
}

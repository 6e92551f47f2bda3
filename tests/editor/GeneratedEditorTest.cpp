#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "CaseNames.h"
#include "CollectingReporter.h"
#include "ContainerWriter.h"
#include "EditorSnapshot.h"
#include "HostRecorder.h"
#include "Importers.h"
#include "InstrumentWriter.h"
#include "SoundFontGenerators.h"
#include "SoundFontWriter.h"
#include "TempFolder.h"
#include "editor/EditorElements.h"
#include "editor/GeneratedEditorLayout.h"
#include "editor/GeneratedEditorLook.h"
#include "editor/ParameterListComboBox.h"
#include "editor/ParameterSlider.h"
#include "editor/PatchKeyboardComponent.h"
#include "editor/PatchListComboBox.h"
#include "editor/PluginEditor.h"

#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// The window the editor makes for instruments without a "UI" section, as a
// user meets it: an imported Hydrogen kit, an imported SoundFont and a
// document written by hand, each painted at 100 % and 200 %, every control
// there and bound to its parameter, the patch list choosing the host's
// program, and the keyboard playing what it shows.
namespace
{
juce::AudioBuffer<float> tone (int frames)
{
    juce::AudioBuffer<float> buffer (1, frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
    return buffer;
}

// A kit of two instruments, on keys 36 and 37, as Hydrogen writes it.
void importHydrogenKit (const juce::File& source, const juce::File& data)
{
    juce::WavAudioFormat wav;
    ASSERT_TRUE (AudioFixtures::write (source.getChildFile ("kick.wav"), wav, tone (4410), 16));
    ASSERT_TRUE (AudioFixtures::write (source.getChildFile ("snare.wav"), wav, tone (4410), 16));
    source.getChildFile ("drumkit.xml").replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<drumkit_info xmlns="http://www.hydrogen-music.org/drumkit">
<name>Test Kit</name><author>A. Drummer</author><license>CC0</license>
<instrumentList>
<instrument><name>Kick</name><layer><filename>kick.wav</filename><min>0</min><max>1</max><gain>1</gain><pitch>0</pitch></layer></instrument>
<instrument><name>Snare</name><layer><filename>snare.wav</filename><min>0</min><max>1</max><gain>1</gain><pitch>0</pitch></layer></instrument>
</instrumentList>
</drumkit_info>)");
    InstrumentWriter::write (Importers::importHydrogenKit (source), "Hydrogen drum kit", data);
}

// Two presets: a tone over keys 48 to 72, and the same tone on 60 to 64 alone.
void importSoundFont (const juce::File& source, const juce::File& data)
{
    namespace G = SoundFontGenerators;
    SoundFontWriter font;
    font.name = "Test Font";
    SoundFontWriter::Sample s;
    s.name = "tone";
    for (int i = 0; i < 4410; ++i)
        s.frames.push_back ((int) std::lround (16000.0 * std::sin (0.05 * i)));
    font.samples.push_back (s);
    font.instruments.push_back ({ "Wide", { SoundFontWriter::Zone { { SoundFontWriter::range (G::keyRange, 48, 72) }, 0 } } });
    font.instruments.push_back ({ "Narrow", { SoundFontWriter::Zone { { SoundFontWriter::range (G::keyRange, 60, 64) }, 0 } } });
    font.presets.push_back ({ "Wide", 0, 0, { SoundFontWriter::Zone { {}, 0 } } });
    font.presets.push_back ({ "Narrow", 1, 0, { SoundFontWriter::Zone { {}, 1 } } });

    const auto staging = source.getChildFile ("staging");
    staging.createDirectory();
    InstrumentWriter::write (Importers::importSoundFont (font.write (source.getChildFile ("test.sf2")), staging),
                             "SoundFont 2", data);
}

// Written by hand: two patches, the first with two sound sets chosen by keyswitches.
void writeDocument (const juce::File&, const juce::File& data)
{
    ContainerWriter writer;
    writer.addSetupXml (R"(<Instrument>
      <Infos><Licence><Line>Hand Made</Line><Line>A test instrument.</Line></Licence></Infos>
      <Sounds><Sound name="t" velLayers="1"><SoundElement sample="tone"/></Sound></Sounds>
      <Patches>
        <Patch name="Sets"><Setup numVoices="8"/><AHDSREnvelope releaseTime="0.1"/>
          <Keyswitches rangeFromKey="C2" rangeToKey="C#2">
            <Keyswitch name="First" key="0" parameter="0"/><Keyswitch name="Second" key="1" parameter="1"/>
          </Keyswitches>
          <Sounds>
            <Sound name="t" noteRangeFrom="C4" noteRangeTo="B4" centerNote="C4"/>
            <Sound name="t" noteRangeFrom="C5" noteRangeTo="B5" centerNote="C5" soundSet="1"/>
          </Sounds></Patch>
        <Patch name="Plain"><Setup numVoices="8"/><AHDSREnvelope releaseTime="0.1"/>
          <Sounds><Sound name="t" noteRangeFrom="36" noteRangeTo="96" centerNote="60"/></Sounds></Patch>
      </Patches></Instrument>)");
    std::vector<float> frames (4410);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = 0.5f * std::sin (0.05f * (float) i);
    writer.addSamples ({ ContainerWriter::makeSample ("tone", frames, 16) });
    data.createDirectory();
    ASSERT_TRUE (writer.writeTo (data.getChildFile ("Vormak_Halvic.bin")));
}

struct InstrumentCase
{
    const char* what;
    std::function<void (const juce::File& source, const juce::File& data)> make;
    const char* title;
    int programs;
    float scale;
    // The second patch's placement gets a filter, given in code.
    bool filter = false;
};

void PrintTo (const InstrumentCase& c, std::ostream* os) { *os << c.what << " at " << c.scale; }

const InstrumentCase instrumentCases[] = {
    { "imported Hydrogen kit", importHydrogenKit, "Test Kit", 1, 1.0f },
    { "imported Hydrogen kit", importHydrogenKit, "Test Kit", 1, 2.0f },
    { "imported SoundFont", importSoundFont, "Test Font", 2, 1.0f },
    { "imported SoundFont", importSoundFont, "Test Font", 2, 2.0f },
    { "document without UI", writeDocument, "Hand Made", 2, 1.0f },
    { "document without UI", writeDocument, "Hand Made", 2, 2.0f },
    { "document without UI with a filter", writeDocument, "Hand Made", 2, 1.0f, true },
};

// The knobs of the generated window and the lists, as the element table binds them.
const char* const knobNames[] = { "SlGain", "SlPan", "SlTuneSt", "SlTune", "SlVelSens",
                                  "SlEnvAttack", "SlEnvHold", "SlEnvDecay", "SlEnvSustain", "SlEnvRelease" };
const char* const filterKnobNames[] = { "cutoffKnob", "resonanceKnob" };
const char* const choiceNames[] = { "CbLegatoMode", "CbPitchWheelMode" };

std::vector<std::string> knobsShownFor (const InstrumentCase& c)
{
    std::vector<std::string> names (std::begin (knobNames), std::end (knobNames));
    if (c.filter)
        names.insert (names.end(), std::begin (filterKnobNames), std::end (filterKnobNames));
    return names;
}

const EditorElement& elementNamed (const std::string& name)
{
    for (const auto& e : editorElements())
        if (e.name == name)
            return e;
    throw std::logic_error ("no element " + name);
}

class GeneratedEditor : public ::testing::TestWithParam<InstrumentCase>
{
protected:
    void SetUp() override
    {
        GetParam().make (temp.getChildFile ("source"), data());
        if (HasFatalFailure())
            return;

        processor = std::make_unique<CorvaneAudioProcessor> (data(), std::make_unique<CollectingReporter> (reports));
        ASSERT_TRUE (reports.empty()) << reports.front().message;
        if (GetParam().filter)
            processor->getPatchBank().getPatchDefinitionAt (1)->getSoundDefinitionAt (0)->modulation.filter = FilterDefinition {};
        editor.reset (dynamic_cast<CorvaneAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        editor->getUIUpdateTimer().timerCallback();
    }

    void TearDown() override
    {
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    juce::File data() const { return temp.getChildFile ("data"); }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == id)
                return *ranged;
        throw std::logic_error ("no parameter " + id.toStdString());
    }

    // The knob's value for a parameter value, as the knob kinds show them.
    static double knobValueFor (const EditorElement& e, const juce::RangedAudioParameter& p)
    {
        const auto value = p.convertFrom0to1 (p.getValue());
        switch (e.kind)
        {
            case EditorElementKind::decibelKnob:
            case EditorElementKind::percentKnob: return p.getValue();
            case EditorElementKind::integerKnob: return juce::roundToInt (value);
            case EditorElementKind::realKnob:
            case EditorElementKind::label:
            case EditorElementKind::aboutButton:
            case EditorElementKind::keyboard:
            case EditorElementKind::soundSetList:
            case EditorElementKind::patchList:
            case EditorElementKind::toggle:
            case EditorElementKind::choiceList:  break;
        }

        return value;
    }

    TempFolder temp;
    std::vector<ReportedError> reports;
    std::unique_ptr<CorvaneAudioProcessor> processor;
    std::unique_ptr<CorvaneAudioProcessorEditor> editor;
};
} // namespace

TEST_P (GeneratedEditor, PaintsItsNameAndControlsSharplyAtTheScale)
{
    const auto& c = GetParam();
    EXPECT_TRUE (editor->isGenerated());
    EXPECT_TRUE (editor->isResizable());
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (Limits::generatedEditorWidth, Limits::generatedEditorHeight));

    const auto painted = EditorSnapshot::paint (*editor, c.scale);
    ASSERT_EQ (painted.getWidth(), juce::roundToInt (editor->getWidth() * c.scale));
    ASSERT_EQ (painted.getHeight(), juce::roundToInt (editor->getHeight() * c.scale));

    const auto count = [&] (juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;
        const auto scaled = (area.toFloat() * c.scale).toNearestInt();
        for (int y = scaled.getY(); y < scaled.getBottom(); ++y)
            for (int x = scaled.getX(); x < scaled.getRight(); ++x)
                n += painted.getPixelAt (x, y) == colour ? 1 : 0;
        return n;
    };

    // The margin is the ground; the name is written in full strength over it,
    // and every knob draws its track, and its value along it in the accent colour.
    EXPECT_EQ (painted.getPixelAt (2, 2), GeneratedEditorLook::ground);
    const GeneratedEditorLayout layout (editor->getWidth(), editor->getHeight(), c.filter);
    EXPECT_GT (count (layout.getTitleArea(), GeneratedEditorLook::text), 20 * c.scale * c.scale);

    for (const auto& name : knobsShownFor (c))
    {
        const auto knob = editor->findElement (name)->getBounds();
        EXPECT_GT (count (knob, GeneratedEditorLook::accent) + count (knob, GeneratedEditorLook::outline), 20 * c.scale) << name;
    }

    EXPECT_EQ (GeneratedEditorLayout::titleOf (editor->getUIConfig().aboutText, processor->getName()), c.title);
}

TEST_P (GeneratedEditor, TurnsEachKnobAndListWithItsParameter)
{
    auto& timer = editor->getUIUpdateTimer();

    for (const char* name : filterKnobNames)
        EXPECT_EQ (editor->findElement (name) != nullptr, GetParam().filter) << name << ": only an instrument with a filter shows it";

    for (const auto& name : knobsShownFor (GetParam()))
    {
        SCOPED_TRACE (name);
        const auto& element = elementNamed (name);
        auto* knob = dynamic_cast<ParameterSlider*> (editor->findElement (name));
        ASSERT_NE (knob, nullptr);
        EXPECT_TRUE (knob->isVisible());
        EXPECT_TRUE (knob->isTextBoxEnabled());
        EXPECT_TRUE (editor->getLocalBounds().contains (knob->getBounds()));
        auto& p = parameter (element.parameterID);

        // The host moves the parameter; within a tick the knob follows.
        p.setValueNotifyingHost (0.7f);
        timer.timerCallback();
        EXPECT_NEAR (knob->getValue(), knobValueFor (element, p), 1.0e-4);

        // The player turns the knob; the parameter follows at once.
        const auto before = p.getValue();
        knob->setValue (knob->proportionOfLengthToValue (0.2), juce::sendNotificationSync);
        EXPECT_NE (p.getValue(), before);
        EXPECT_NEAR (knob->getValue(), knobValueFor (element, p), element.kind == EditorElementKind::integerKnob ? 1.0 : 1.0e-4);
    }

    for (const char* name : choiceNames)
    {
        SCOPED_TRACE (name);
        auto* list = dynamic_cast<ParameterListComboBox*> (editor->findElement (name));
        ASSERT_NE (list, nullptr);
        auto& p = parameter (elementNamed (name).parameterID);

        p.setValueNotifyingHost (1.0f);
        timer.timerCallback();
        EXPECT_EQ (list->getSelectedId(), list->getNumItems());

        list->setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (p.getValue(), 0.0f);
    }

    ASSERT_NE (dynamic_cast<ParameterListComboBox*> (editor->findElement ("CbSoundSet")), nullptr);
}

TEST_P (GeneratedEditor, ThePatchListChoosesTheHostsProgram)
{
    auto* list = dynamic_cast<PatchListComboBox*> (editor->findElement ("patchList"));
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->getNumItems(), GetParam().programs);
    EXPECT_EQ (list->getItemText (0), processor->getProgramName (0));
    EXPECT_EQ (list->getSelectedId(), 1);

    if (GetParam().programs < 2)
        return;

    HostRecorder host (*processor);
    list->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (processor->getCurrentProgram(), 1);
    EXPECT_EQ (host.programChanges, 1) << "the host is told";
    EXPECT_EQ (processor->getCurrentPatch()->name, processor->getProgramName (1).toStdString());

    // The host picks the first again; the list follows.
    processor->setCurrentProgram (0);
    editor->getUIUpdateTimer().timerCallback();
    EXPECT_EQ (list->getSelectedId(), 1);
}

TEST_P (GeneratedEditor, AKeyTheKeyboardShowsPlayingSoundsThePatch)
{
    auto* keyboard = dynamic_cast<PatchKeyboardComponent*> (editor->findElement ("CoMidiKeyboard"));
    ASSERT_NE (keyboard, nullptr);

    int sounding = -1, silent = -1;
    for (int key = keyboard->getLowestVisibleKey(); key < 128 && (sounding < 0 || silent < 0); ++key)
    {
        // White keys clear of the scroll buttons at the ends.
        const auto area = keyboard->getRectangleForKey (key);
        if (area.getX() < 16.0f || area.getRight() > (float) keyboard->getWidth() - 16.0f || juce::MidiMessage::isMidiNoteBlack (key))
            continue;
        const auto role = keyboard->roleOf (key);
        if (role == PatchKeys::Role::sounding && sounding < 0)
            sounding = key;
        if (role == PatchKeys::Role::silent && silent < 0)
            silent = key;
    }
    ASSERT_GE (sounding, 0) << "a key that plays is in view";
    ASSERT_GE (silent, 0) << "a key that plays nothing is in view";

    processor->prepareToPlay (48000.0, 256);
    // The framework plays only keys it can see on screen.
    editor->addToDesktop (0);
    editor->setVisible (true);

    const auto levelAfterClicking = [&] (int key)
    {
        const auto where = keyboard->getRectangleForKey (key).getCentre().withY ((float) keyboard->getHeight() - 5.0f);
        juce::Component& asComponent = *keyboard;
        asComponent.mouseDown (mouseEventOn (*keyboard, where));

        float level = 0.0f;
        for (int block = 0; block < 4; ++block)
        {
            juce::AudioBuffer<float> buffer (2, 256);
            buffer.clear();
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            level = juce::jmax (level, buffer.getMagnitude (0, 256));
        }

        asComponent.mouseUp (mouseEventOn (*keyboard, where));
        return level;
    };

    EXPECT_EQ (levelAfterClicking (silent), 0.0f) << "key " << silent;
    EXPECT_GT (levelAfterClicking (sounding), 0.01f) << "key " << sounding;
    processor->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Instruments, GeneratedEditor, ::testing::ValuesIn (instrumentCases),
                          [] (const auto& row)
                          { return CaseNames::name (std::string (row.param.what) + " at " + CaseNames::text (row.param.scale * 100.0f) + " percent"); });

//==============================================================================
// The host resizes the window within its limits; the controls are laid out anew.
TEST (GeneratedEditorWindow, IsLaidOutAgainAtTheSizeTheHostGives)
{
    TempFolder temp;
    writeDocument ({}, temp.getChildFile ("data"));
    std::vector<ReportedError> reports;
    CorvaneAudioProcessor processor (temp.getChildFile ("data"), std::make_unique<CollectingReporter> (reports));
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& e = dynamic_cast<CorvaneAudioProcessorEditor&> (*editor);

    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), Limits::minGeneratedEditorWidth);
    EXPECT_EQ (constrainer->getMaximumHeight(), Limits::maxGeneratedEditorHeight);

    for (const auto size : { juce::Point<int> (1300, 760), juce::Point<int> (Limits::minGeneratedEditorWidth, Limits::minGeneratedEditorHeight) })
    {
        e.setSize (size.x, size.y);
        const GeneratedEditorLayout layout (size.x, size.y, false);
        for (const auto& entry : layout.getEntries())
            EXPECT_EQ (e.findElement (entry.name)->getBounds(), juce::Rectangle<int> (entry.x, entry.y, entry.w, entry.h)) << entry.name;
    }

    processor.editorBeingDeleted (editor.get());
}

// The filter knobs follow the instrument: patches read again without the
// filter they had take the knobs away, and the window is laid out anew.
TEST (GeneratedEditorWindow, PatchesReadAgainWithoutAFilterTakeTheFilterKnobsAway)
{
    TempFolder temp;
    writeDocument ({}, temp.getChildFile ("data"));
    std::vector<ReportedError> reports;
    CorvaneAudioProcessor processor (temp.getChildFile ("data"), std::make_unique<CollectingReporter> (reports));
    processor.getPatchBank().getPatchDefinitionAt (0)->modulation.filter = FilterDefinition {};
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& e = dynamic_cast<CorvaneAudioProcessorEditor&> (*editor);
    ASSERT_NE (e.findElement ("cutoffKnob"), nullptr);
    ASSERT_NE (e.findElement ("resonanceLabel"), nullptr);

    processor.reloadPatches();

    EXPECT_TRUE (reports.empty());
    EXPECT_TRUE (e.isGenerated());
    EXPECT_EQ (processor.getCurrentPatch()->name, "Sets");
    for (const char* name : { "cutoffKnob", "resonanceKnob", "cutoffLabel", "resonanceLabel" })
        EXPECT_EQ (e.findElement (name), nullptr) << name;
    const GeneratedEditorLayout layout (e.getWidth(), e.getHeight(), false);
    for (const auto& entry : layout.getEntries())
    {
        ASSERT_NE (e.findElement (entry.name), nullptr) << entry.name;
        EXPECT_EQ (e.findElement (entry.name)->getBounds(), juce::Rectangle<int> (entry.x, entry.y, entry.w, entry.h)) << entry.name;
    }

    processor.editorBeingDeleted (editor.get());
}

#include <gtest/gtest.h>

#include "ProcessorFixture.h"
#include "ExactCompare.h"

namespace
{
enum class Kind { Float, Int, Bool, Choice };

// One row serves every kind of parameter, so whole numbers, switches and choices are stored as
// float too and cast back in the comparison.
struct ParameterRow
{
    int index;
    const char* id;
    const char* name;
    Kind kind;
    // For a choice the maximum is the last index, so 3 means four entries. The gains, including
    // those whose id ends in "Db", are plain factors and not decibels: 1 leaves the level
    // unchanged.
    float minimum;
    float maximum;
    float defaultValue;   // the plain value; the index for choices
};

// The host contract: every parameter outside the key groups, and the first and
// last key group. Parameters are only ever added at the end, so that hosts'
// automation and saved projects keep addressing the same ones.
const ParameterRow hostTable[] = {
    { 0, "gain", "Gain", Kind::Float, 0.0f, 15.848933f, 1.0f },
    { 1, "pan", "Pan", Kind::Float, -1.0f, 1.0f, 0.0f },
    { 2, "tuneSt", "TuneSt", Kind::Int, -24, 24, 0 },
    { 3, "tune", "Tune", Kind::Float, -0.5f, 0.5f, 0.0f },
    { 4, "veloSens", "VeloSens", Kind::Float, 0.0f, 2.0f, 1.0f },
    { 5, "bevel", "Bevel", Kind::Float, -1.0f, 1.0f, 0.0f },
    { 6, "offsetT", "Offset", Kind::Float, 0.0f, 20.0f, 0.0f },
    { 7, "attackT", "Attack", Kind::Float, 0.0f, 20.0f, 0.0f },
    { 8, "holdT", "Hold", Kind::Float, 0.0f, 20.0f, 0.0f },
    { 9, "decayT", "Decay", Kind::Float, 0.0f, 20.0f, 0.0f },
    { 10, "sustainDb", "Sustain", Kind::Float, 0.0f, 1.0f, 1.0f },
    { 11, "releaseT", "Release", Kind::Float, 0.0f, 20.0f, 0.1f },
    { 12, "layer0GainDb", "layer0GainDb", Kind::Float, 0.001f, 3.9810719f, 1.0f },
    { 15, "layer3GainDb", "layer3GainDb", Kind::Float, 0.001f, 3.9810719f, 1.0f },
    { 16, "kg0Mono", "kg0Mono", Kind::Bool, 0, 1, 0 },
    { 17, "kg0GainDb", "kg0GainDb", Kind::Float, 0.0f, 15.848933f, 1.0f },
    { 18, "kg0Pan", "kg0Pan", Kind::Float, -1.0f, 1.0f, 0.0f },
    { 19, "kg0TuneSt", "kg0TuneSt", Kind::Int, -24, 24, 0 },
    { 20, "kg0Tune", "kg0Tune", Kind::Float, -0.5f, 0.5f, 0.0f },
    { 21, "kg0Bevel", "kg0Bevel", Kind::Float, -1.0f, 1.0f, 0.0f },
    { 82, "kg11Mono", "kg11Mono", Kind::Bool, 0, 1, 0 },
    { 85, "kg11TuneSt", "kg11TuneSt", Kind::Int, -24, 24, 0 },
    { 87, "kg11Bevel", "kg11Bevel", Kind::Float, -1.0f, 1.0f, 0.0f },
    { 88, "pressureMode", "PressureMode", Kind::Choice, 0, 2, 0 },
    { 89, "pressureController", "pressureController", Kind::Choice, 0, 127, 1 },
    { 90, "pitchWheelMode", "PitchWheelMode", Kind::Choice, 0, 3, 0 },
    { 91, "pitchWheelRange", "PitchWheelRange", Kind::Int, 0, 24, 12 },
    { 92, "pitchWheelRetriggerReleaseT", "PitchWheelRetriggerReleaseT", Kind::Float, 0.0f, 20.0f, 0.005f },
    { 93, "pitchWheelRetriggerOffsetT", "PitchWheelRetriggerOffsetT", Kind::Float, 0.0f, 20.0f, 0.0f },
    { 94, "pitchWheelRetriggerAttackT", "PitchWheelRetriggerAttackT", Kind::Float, 0.0f, 20.0f, 0.005f },
    { 95, "legatoMode", "LegatoMode", Kind::Choice, 0, 1, 0 },
    { 96, "legatoReleaseT", "LegatoReleaseT", Kind::Float, 0.0f, 20.0f, 0.005f },
    { 97, "legatoOffsetT", "LegatoOffsetT", Kind::Float, 0.0f, 20.0f, 0.0f },
    { 98, "legatoAttackT", "LegatoAttackT", Kind::Float, 0.0f, 20.0f, 0.005f },
    { 99, "ksRangeShift", "KeyswitchRangeShift", Kind::Int, -127, 127, 0 },
    { 100, "plRangeShift", "PlayRangeShift", Kind::Int, -127, 127, 0 },
    { 101, "monoMode", "MonoMode", Kind::Bool, 0, 1, 0 },
    { 102, "soundSet", "SoundSet", Kind::Int, 0, 127, 0 },
    { 103, "dfd", "DFD", Kind::Bool, 0, 1, 0 },
    { 104, "dfdPreloadFrames", "DFDPreloadFrames", Kind::Int, 1024, 88200, 44100 },
    { 105, "dfdLoadFrames", "DFDLoadFrames", Kind::Int, 1024, 44100, 22050 },
    { 106, "dfdLoadAtFramesLeft", "DFDLoadAtFramesLeft", Kind::Int, 512, 44100, 11025 },
    { 107, "cutoff", "Cutoff", Kind::Float, -4800.0f, 4800.0f, 0.0f },
    { 108, "resonance", "Resonance", Kind::Float, -40.0f, 40.0f, 0.0f },
};

// An empty data folder: nothing loads, so every parameter keeps its default.
class PluginParametersTest : public ::testing::Test
{
protected:
    // Declared before the processor so that it exists when the processor is made from it, and is
    // destroyed after it.
    ProcessorFixture fixture;
    std::unique_ptr<CorvaneAudioProcessor> processor = fixture.makeProcessor();
};

// Gives null if the parameter has no string id, so callers must check the result before using it
// in a test that should fail cleanly.
juce::AudioProcessorParameterWithID* parameterAt (CorvaneAudioProcessor& p, int index)
{
    return dynamic_cast<juce::AudioProcessorParameterWithID*> (p.getParameters()[index]);
}
} // namespace

TEST_F (PluginParametersTest, HostSeesTheTableInOrder)
{
    ASSERT_EQ (processor->getParameters().size(), 109);

    for (const auto& row : hostTable)
    {
        SCOPED_TRACE (row.id);
        auto* parameter = parameterAt (*processor, row.index);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterIndex(), row.index);
        EXPECT_EQ (parameter->paramID, row.id);
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->getLabel(), "");

        switch (row.kind)
        {
            case Kind::Float:
            {
                auto* p = dynamic_cast<juce::AudioParameterFloat*> (parameter);
                ASSERT_NE (p, nullptr);
                EXPECT_FLOAT_EQ (p->range.start, row.minimum);
                EXPECT_FLOAT_EQ (p->range.end, row.maximum);
                EXPECT_EQ (p->range.interval, 0.0f);
                EXPECT_EQ (p->range.skew, 1.0f);
                EXPECT_FLOAT_EQ (p->get(), row.defaultValue);
                break;
            }
            case Kind::Int:
            {
                auto* p = dynamic_cast<juce::AudioParameterInt*> (parameter);
                ASSERT_NE (p, nullptr);
                EXPECT_EQ (p->getRange().getStart(), (int) row.minimum);
                EXPECT_EQ (p->getRange().getEnd(), (int) row.maximum);
                EXPECT_EQ (p->get(), (int) row.defaultValue);
                break;
            }
            case Kind::Bool:
            {
                auto* p = dynamic_cast<juce::AudioParameterBool*> (parameter);
                ASSERT_NE (p, nullptr);
                EXPECT_EQ (p->get(), ! exactlyEquals (row.defaultValue, 0.0f));
                break;
            }
            case Kind::Choice:
            {
                auto* p = dynamic_cast<juce::AudioParameterChoice*> (parameter);
                ASSERT_NE (p, nullptr);
                EXPECT_EQ (p->choices.size(), (int) row.maximum + 1);
                EXPECT_EQ (p->getIndex(), (int) row.defaultValue);
                break;
            }
        }
    }
}

TEST_F (PluginParametersTest, KeyGroupParametersFollowOneAnotherInSixes)
{
    const char* const suffixes[] = { "Mono", "GainDb", "Pan", "TuneSt", "Tune", "Bevel" };
    const auto& p = processor->getPluginParameters();

    ASSERT_EQ (p.kgMono.size(), 12u);
    for (int k = 0; k < 12; ++k)
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ (parameterAt (*processor, 16 + 6 * k + j)->paramID, "kg" + juce::String (k) + suffixes[j]);

    // The bundle points at the registered objects.
    EXPECT_EQ (p.kgTune[7], processor->getParameters()[16 + 6 * 7 + 4]);
    EXPECT_EQ (p.layerGain[2], processor->getParameters()[14]);
    EXPECT_EQ (p.dfdLoadAtFramesLeft, processor->getParameters()[106]);
    EXPECT_EQ (p.cutoff, processor->getParameters()[107]);
    EXPECT_EQ (p.resonance, processor->getParameters()[108]);
}

TEST_F (PluginParametersTest, AssignmentClampsToTheRange)
{
    auto& p = processor->getPluginParameters();

    *p.gain = 30.0f;
    EXPECT_FLOAT_EQ (p.gain->get(), 15.848933f);
    *p.layerGain[0] = 0.0f;
    EXPECT_FLOAT_EQ (p.layerGain[0]->get(), 0.001f);
    *p.tuneSt = 99;
    EXPECT_EQ (p.tuneSt->get(), 24);
    *p.dfdPreloadFrames = 0;
    EXPECT_EQ (p.dfdPreloadFrames->get(), 1024);
    *p.pitchWheelMode = 9;
    EXPECT_EQ (p.pitchWheelMode->getIndex(), 3);
}

TEST_F (PluginParametersTest, ChoicesShowTheModelValuesByName)
{
    // The position of a text in its list is the model's enumeration value, so reordering the texts
    // would change what a stored number means. Index 3 must read "St Retrigger", as
    // SEMITONES_RETRIGGER is 3.
    auto& p = processor->getPluginParameters();

    *p.pitchWheelMode = 3;
    EXPECT_EQ (p.pitchWheelMode->getCurrentChoiceName(), "St Retrigger");
    *p.pitchWheelMode = 0;
    EXPECT_EQ (p.pitchWheelMode->getCurrentChoiceName(), "Off");
    EXPECT_EQ (p.pressureMode->choices, juce::StringArray ({ "Velocity", "Pressure Abs", "Pressure Rel" }));
    EXPECT_EQ (p.legatoMode->choices, juce::StringArray ({ "Off", "Simple" }));
    EXPECT_EQ (p.pressureController->getCurrentChoiceName(), "001-Modulation Wheel");
}

TEST_F (PluginParametersTest, ControllerListNamesAll128Controllers)
{
    const auto names = processor->getControllersStringArray();

    // Guards the fixed indices below. The texts are compared character by character, so a reworded
    // entry fails here.
    ASSERT_EQ (names.size(), 128);
    EXPECT_EQ (names[0], "000-Bank Select");
    EXPECT_EQ (names[2], "002-Breath Contoller");
    EXPECT_EQ (names[11], "011-0Ch");
    EXPECT_EQ (names[64], "064-Damper Pedat (Sustain)");
    EXPECT_EQ (names[98], "098-Non-Registered Parameter Number LSB");
    EXPECT_EQ (names[127], "127-Poly On (Mono Off)");
    // Each name starts with its own controller number in three digits, such as "007-" for index 7,
    // so the index of a choice is also the controller it selects.
    for (int n = 0; n < 128; ++n)
        EXPECT_TRUE (names[n].startsWith (juce::String (n).paddedLeft ('0', 3) + "-")) << names[n];

    EXPECT_EQ (processor->getPluginParameters().pressureController->choices, names);
}

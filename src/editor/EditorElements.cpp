#include "editor/EditorElements.h"

#include "Limits.h"

namespace
{
constexpr float linear = 1.0f;
// As a JUCE skew factor, 0.25 puts the middle of the travel at 0.5^4 = 0.0625 of the range.
constexpr float fineLow = 0.25f;

std::vector<EditorElement> makeTable()
{
    using Kind = EditorElementKind;
    std::vector<EditorElement> table;

    for (const char* name : { "LbGain", "LbPan", "LbTuneSt", "LbTune", "LbVelSens", "LbEnvOffset", "LbEnvAttack",
                              "LbEnvHold", "LbEnvDecay", "LbEnvSustain", "LbEnvRelease", "LbLayer1Gain", "LbLayer2Gain",
                              "LbLayer3Gain", "LbLayer4Gain", "LbPressureMode", "LbPressureController",
                              "LbPitchWheelMode", "LbPitchWheelRange", "LbPitchWheelRelease", "LbPitchWheelOffset",
                              "LbPitchWheelAttack", "LbLegatoMode", "LbLegatoRelease", "LbLegatoOffset",
                              "LbLegatoAttack", "LbKeySwitchRangeShift", "LbPlayRangeShift", "LbMonoMode", "LbDfd",
                              "LbSoundSet", "cutoffLabel", "resonanceLabel" })
        table.push_back ({ name, Kind::label, {} });

    table.insert (table.end(), {
        { "BuAbout", Kind::aboutButton, {} },
        { "CoMidiKeyboard", Kind::keyboard, {} },
        // Bound crosswise to their names: setup documents place and caption
        // these two knobs accordingly. The keyboard applies each shift to the
        // range its parameter names.
        { "SlPlayRangeShift", Kind::integerKnob, "ksRangeShift", " st", linear },
        { "SlKeySwitchRangeShift", Kind::integerKnob, "plRangeShift", " st", linear },
        { "BuMonoMode", Kind::toggle, "monoMode" },
        { "BuDfd", Kind::toggle, "dfd" },
        { "CbSoundSet", Kind::soundSetList, "soundSet" },
        { "patchList", Kind::patchList, {} },
        { "SlGain", Kind::decibelKnob, "gain", "", fineLow },
        { "SlPan", Kind::percentKnob, "pan", "", linear },
        { "SlTune", Kind::realKnob, "tune", " st", linear },
        { "SlTuneSt", Kind::integerKnob, "tuneSt", " st", linear },
        { "SlVelSens", Kind::realKnob, "veloSens", "", linear },
        { "CbPressureMode", Kind::choiceList, "pressureMode" },
        { "CbPressureController", Kind::choiceList, "pressureController" },
    });

    for (int n = 0; n < Limits::numLayers; ++n)
        table.push_back ({ "SlLayer" + std::to_string (n) + "Gain", Kind::decibelKnob,
                           "layer" + juce::String (n) + "GainDb", "", fineLow });

    table.insert (table.end(), {
        { "SlEnvOffset", Kind::realKnob, "offsetT", " s", fineLow },
        { "SlEnvAttack", Kind::realKnob, "attackT", " s", fineLow },
        { "SlEnvHold", Kind::realKnob, "holdT", " s", fineLow },
        { "SlEnvDecay", Kind::realKnob, "decayT", " s", fineLow },
        { "SlEnvSustain", Kind::decibelKnob, "sustainDb", "", fineLow },
        { "SlEnvRelease", Kind::realKnob, "releaseT", " s", fineLow },
        { "CbLegatoMode", Kind::choiceList, "legatoMode" },
        { "SlLegatoRelease", Kind::realKnob, "legatoReleaseT", " s", fineLow },
        { "SlLegatoOffset", Kind::realKnob, "legatoOffsetT", " s", fineLow },
        { "SlLegatoAttack", Kind::realKnob, "legatoAttackT", " s", fineLow },
        { "CbPitchWheelMode", Kind::choiceList, "pitchWheelMode" },
        { "SlPitchWheelRange", Kind::integerKnob, "pitchWheelRange", " st", linear },
        { "SlPitchWheelRelease", Kind::realKnob, "pitchWheelRetriggerReleaseT", " s", fineLow },
        { "SlPitchWheelOffset", Kind::realKnob, "pitchWheelRetriggerOffsetT", " s", fineLow },
        { "SlPitchWheelAttack", Kind::realKnob, "pitchWheelRetriggerAttackT", " s", fineLow },
        // Offsets either way from none, which sits at the middle of the knob:
        // whole cents, and decibels as the gain knobs show them.
        { "cutoffKnob", Kind::realKnob, "cutoff", " ct", linear, 0 },
        { "resonanceKnob", Kind::realKnob, "resonance", " dB", linear, 2 },
    });

    for (int k = 0; k < Limits::numKeyGroups; ++k)
    {
        const auto element = "Kg" + std::to_string (k);
        const auto parameter = "kg" + juce::String (k);
        table.insert (table.end(), {
            { "Bu" + element + "Mono", Kind::toggle, parameter + "Mono" },
            { "Sl" + element + "GainDb", Kind::decibelKnob, parameter + "GainDb", "", fineLow },
            { "Sl" + element + "Pan", Kind::percentKnob, parameter + "Pan", "", linear },
            { "Sl" + element + "TuneSt", Kind::integerKnob, parameter + "TuneSt", " st", linear },
            { "Sl" + element + "Tune", Kind::realKnob, parameter + "Tune", " st", linear },
            { "Sl" + element + "Bevel", Kind::realKnob, parameter + "Bevel", "", linear },
        });
    }

    return table;
}
} // namespace

const std::vector<EditorElement>& editorElements()
{
    // Initialised once even if two threads call together, and never changed afterwards, so callers
    // may keep the reference.
    static const auto table = makeTable();
    return table;
}

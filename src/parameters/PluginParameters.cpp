#include "parameters/PluginParameters.h"

#include "Decibels.h"
#include "definition/InstrumentSchema.h"

namespace
{
// The names hosts and the editor show for MIDI controllers 0 to 127. The
// spellings are part of the saved projects' look and stay as they are.
const char* const controllerNameTable[] = {
    "000-Bank Select",
    "001-Modulation Wheel",
    "002-Breath Contoller",
    "003-Undefined",
    "004-Foot Controller",
    "005-Portamento Time",
    "006-Data Entry MSB",
    "007-Main Volume",
    "008-Balance",
    "009-Undefined",
    "010-Pan",
    "011-0Ch",
    "012-Effect Control 1",
    "013-Effect Control 2",
    "014-Undefined",
    "015-Undefined",
    "016-General Purpose",
    "017-General Purpose",
    "018-General Purpose",
    "019-General Purpose",
    "020-Undefined",
    "021-Undefined",
    "022-Undefined",
    "023-Undefined",
    "024-Undefined",
    "025-Undefined",
    "026-Undefined",
    "027-Undefined",
    "028-Undefined",
    "029-Undefined",
    "030-Undefined",
    "031-Undefined",
    "032-LSB for Controller 000",
    "033-LSB for Controller 001",
    "034-LSB for Controller 002",
    "035-LSB for Controller 003",
    "036-LSB for Controller 004",
    "037-LSB for Controller 005",
    "038-LSB for Controller 006",
    "039-LSB for Controller 007",
    "040-LSB for Controller 008",
    "041-LSB for Controller 009",
    "042-LSB for Controller 010",
    "043-LSB for Controller 011",
    "044-LSB for Controller 012",
    "045-LSB for Controller 013",
    "046-LSB for Controller 014",
    "047-LSB for Controller 015",
    "048-LSB for Controller 016",
    "049-LSB for Controller 017",
    "050-LSB for Controller 018",
    "051-LSB for Controller 019",
    "052-LSB for Controller 020",
    "053-LSB for Controller 021",
    "054-LSB for Controller 022",
    "055-LSB for Controller 023",
    "056-LSB for Controller 024",
    "057-LSB for Controller 025",
    "058-LSB for Controller 026",
    "059-LSB for Controller 027",
    "060-LSB for Controller 028",
    "061-LSB for Controller 029",
    "062-LSB for Controller 030",
    "063-LSB for Controller 031",
    "064-Damper Pedat (Sustain)",
    "065-Portamento",
    "066-Sostenuto",
    "067-Soft Pedal",
    "068-Legato Footswitch",
    "069-Hold 2",
    "070-Sound Controller 1",
    "071-Sound Controller 2",
    "072-Sound Controller 3",
    "073-Sound Controller 4",
    "074-Sound Controller 5",
    "075-Sound Controller 6",
    "076-Sound Controller 7",
    "077-Sound Controller 8",
    "078-Sound Controller 9",
    "079-Sound Controller 10",
    "080-General Purpose",
    "081-General Purpose",
    "082-General Purpose",
    "083-General Purpose",
    "084-Portamento Control",
    "085-Undefined",
    "086-Undefined",
    "087-Undefined",
    "088-Undefined",
    "089-Undefined",
    "090-Undefined",
    "091-Effects 1 Depth",
    "092-Effects 2 Depth",
    "093-Effects 3 Depth",
    "094-Effects 4 Depth",
    "095-Effects 5 Depth",
    "096-Data Increment",
    "097-Data Decrement",
    "098-Non-Registered Parameter Number LSB",
    "099-Non-Registered Parameter Number MSB",
    "100-Registered Parameter Number LSB",
    "101-Registered Parameter Number MSB",
    "102-Undefined",
    "103-Undefined",
    "104-Undefined",
    "105-Undefined",
    "106-Undefined",
    "107-Undefined",
    "108-Undefined",
    "109-Undefined",
    "110-Undefined",
    "111-Undefined",
    "112-Undefined",
    "113-Undefined",
    "114-Undefined",
    "115-Undefined",
    "116-Undefined",
    "117-Undefined",
    "118-Undefined",
    "119-Undefined",
    "120-Undefined",
    "121-Reset All Controllers",
    "122-Local Control",
    "123-All Notes Off",
    "124-Omni Off",
    "125-Omni On",
    "126-Mono On (Poly Off)",
    "127-Poly On (Mono Off)",
};

// The table's length is deduced from its entries, so a dropped line, an extra one or a missing
// comma that joins two names stops the build. The order of the names is not checked.
static_assert (sizeof (controllerNameTable) / sizeof (controllerNameTable[0]) == 128,
               "one name per MIDI controller");

// Four octaves either way take a cutoff in the middle of the audible range
// to either end of it; 40 dB either way takes a flat filter to a sharp peak,
// or a peaked one flat.
constexpr float maxCutoffShiftCents = 4800.0f;
constexpr float maxResonanceOffsetDb = 40.0f;

// The 1 is JUCE's version hint, which influences parameter ordering in Audio Units. A parameter
// added in a later release should carry a higher hint, so it cannot go through this helper
// unchanged.
juce::ParameterID idOf (const juce::String& id)
{
    return { id, 1 };
}
} // namespace

juce::StringArray PluginParameters::controllerNames()
{
    // The count has to be given because the table has no closing null pointer, which the
    // StringArray constructor without a count relies on to find the end.
    return juce::StringArray (controllerNameTable, 128);
}

void PluginParameters::createIn (juce::AudioProcessor& owner)
{
    // Every parameter is registered as soon as it exists, so that the host
    // index is the creation order below and nothing leaks if a later
    // allocation fails.
    auto addFloat = [&owner] (const juce::String& id, const juce::String& name,
                              float minimum, float maximum, float defaultValue)
    {
        // A continuous range: JUCE 7's (minimum, maximum, default) constructor
        // would snap to steps of 0.01, losing dB-converted gains, the layer
        // gain maximum and the 5 ms default times.
        auto* p = new juce::AudioParameterFloat (idOf (id), name,
                                                 juce::NormalisableRange<float> (minimum, maximum),
                                                 defaultValue);
        owner.addParameter (p);
        return p;
    };
    auto addInt = [&owner] (const juce::String& id, const juce::String& name,
                            int minimum, int maximum, int defaultValue)
    {
        auto* p = new juce::AudioParameterInt (idOf (id), name, minimum, maximum, defaultValue);
        owner.addParameter (p);
        return p;
    };
    auto addBool = [&owner] (const juce::String& id, const juce::String& name, bool defaultValue)
    {
        auto* p = new juce::AudioParameterBool (idOf (id), name, defaultValue);
        owner.addParameter (p);
        return p;
    };
    auto addChoice = [&owner] (const juce::String& id, const juce::String& name,
                               const juce::StringArray& choices, int defaultIndex)
    {
        auto* p = new juce::AudioParameterChoice (idOf (id), name, choices, defaultIndex);
        owner.addParameter (p);
        return p;
    };

    // Parameters that hold a document attribute take its range from the
    // attribute's record; gains hold factors, so their ranges are the
    // records' levels converted.
    using SetupXml::Attribute;
    auto addHeld = [&addFloat] (const juce::String& id, const juce::String& name, const Attribute& a, float defaultValue)
    {
        return addFloat (id, name, (float) *a.low, (float) *a.high, defaultValue);
    };
    auto addHeldInt = [&addInt] (const juce::String& id, const juce::String& name, const Attribute& a, int defaultValue)
    {
        return addInt (id, name, (int) *a.low, (int) *a.high, defaultValue);
    };

    const auto& setup = InstrumentSchema::setup;
    const auto& envelope = InstrumentSchema::envelope;
    const auto& keyGroup = InstrumentSchema::keyGroup;
    const auto& layer = InstrumentSchema::layer["gainDb"];
    const auto maxGain = decibelsToGain ((float) *setup["gainDb"].high);

    gain = addFloat ("gain", "Gain", 0.0f, maxGain, 1.0f);
    pan = addHeld ("pan", "Pan", setup["pan"], 0.0f);
    tuneSt = addHeldInt ("tuneSt", "TuneSt", setup["tuneSt"], 0);
    tune = addHeld ("tune", "Tune", setup["tune"], 0.0f);
    veloSens = addHeld ("veloSens", "VeloSens", setup["veloSens"], 1.0f);
    bevel = addHeld ("bevel", "Bevel", keyGroup["bevel"], 0.0f);
    offsetT = addHeld ("offsetT", "Offset", envelope["offsetTime"], 0.0f);
    attackT = addHeld ("attackT", "Attack", envelope["attackTime"], 0.0f);
    holdT = addHeld ("holdT", "Hold", envelope["holdTime"], 0.0f);
    decayT = addHeld ("decayT", "Decay", envelope["decayTime"], 0.0f);
    sustainLevel = addFloat ("sustainDb", "Sustain", 0.0f, decibelsToGain ((float) *envelope["sustainDb"].high), 1.0f);
    releaseT = addHeld ("releaseT", "Release", envelope["releaseTime"], 0.1f);

    for (int n = 0; n < numLayers; ++n)
    {
        const auto id = "layer" + juce::String (n) + "GainDb";
        layerGain[(size_t) n] = addFloat (id, id, decibelsToGain ((float) *layer.low), decibelsToGain ((float) *layer.high), 1.0f);
    }

    for (int k = 0; k < numKeyGroups; ++k)
    {
        const auto prefix = "kg" + juce::String (k);
        kgMono.push_back (addBool (prefix + "Mono", prefix + "Mono", false));
        kgGain.push_back (addFloat (prefix + "GainDb", prefix + "GainDb", 0.0f, decibelsToGain ((float) *keyGroup["gainDb"].high), 1.0f));
        kgPan.push_back (addHeld (prefix + "Pan", prefix + "Pan", keyGroup["pan"], 0.0f));
        kgTuneSt.push_back (addHeldInt (prefix + "TuneSt", prefix + "TuneSt", keyGroup["tuneSt"], 0));
        kgTune.push_back (addHeld (prefix + "Tune", prefix + "Tune", keyGroup["tuneCt"], 0.0f));
        kgBevel.push_back (addHeld (prefix + "Bevel", prefix + "Bevel", keyGroup["bevel"], 0.0f));
    }

    // The choice lists name the instrument model's enumeration values in
    // order, so a patch change can store a mode directly as the index.
    pressureMode = addChoice ("pressureMode", "PressureMode",
                              { "Velocity", "Pressure Abs", "Pressure Rel" }, 0);
    pressureController = addChoice ("pressureController", "pressureController", controllerNames(), 1);
    pitchWheelMode = addChoice ("pitchWheelMode", "PitchWheelMode",
                                { "Off", "Continuous", "Semitones", "St Retrigger" }, 0);
    const auto& wheel = InstrumentSchema::pitchwheel;
    const auto& legato = InstrumentSchema::legato;
    pitchWheelRange = addHeldInt ("pitchWheelRange", "PitchWheelRange", wheel["rangeSt"], 12);
    pitchWheelRetriggerReleaseT = addHeld ("pitchWheelRetriggerReleaseT", "PitchWheelRetriggerReleaseT", wheel["releaseTime"], 0.005f);
    pitchWheelRetriggerOffsetT = addHeld ("pitchWheelRetriggerOffsetT", "PitchWheelRetriggerOffsetT", wheel["offsetTime"], 0.0f);
    pitchWheelRetriggerAttackT = addHeld ("pitchWheelRetriggerAttackT", "PitchWheelRetriggerAttackT", wheel["attackTime"], 0.005f);
    legatoMode = addChoice ("legatoMode", "LegatoMode", { "Off", "Simple" }, 0);
    legatoReleaseT = addHeld ("legatoReleaseT", "LegatoReleaseT", legato["releaseTime"], 0.005f);
    legatoOffsetT = addHeld ("legatoOffsetT", "LegatoOffsetT", legato["offsetTime"], 0.0f);
    legatoAttackT = addHeld ("legatoAttackT", "LegatoAttackT", legato["attackTime"], 0.005f);
    ksRangeShift = addInt ("ksRangeShift", "KeyswitchRangeShift", -127, 127, 0);
    plRangeShift = addInt ("plRangeShift", "PlayRangeShift", -127, 127, 0);
    monoMode = addBool ("monoMode", "MonoMode", false);
    soundSet = addInt ("soundSet", "SoundSet", 0, 127, 0);
    dfd = addBool ("dfd", "DFD", false);
    // The document holds the streaming sizes to their minimums only; the
    // parameters, which only show them, stop at an upper end of their own.
    const auto& dfdSizes = InstrumentSchema::dfd;
    dfdPreloadFrames = addInt ("dfdPreloadFrames", "DFDPreloadFrames", (int) *dfdSizes["preloadFrames"].low, 88200, 44100);
    dfdLoadFrames = addInt ("dfdLoadFrames", "DFDLoadFrames", (int) *dfdSizes["loadFrames"].low, 44100, 22050);
    dfdLoadAtFramesLeft = addInt ("dfdLoadAtFramesLeft", "DFDLoadAtFramesLeft", (int) *dfdSizes["loadAtFramesLeft"].low, 44100, 11025);

    // Created last, so every parameter before them keeps the host index that
    // hosts' automation and saved projects know it by.
    cutoff = addFloat ("cutoff", "Cutoff", -maxCutoffShiftCents, maxCutoffShiftCents, 0.0f);
    resonance = addFloat ("resonance", "Resonance", -maxResonanceOffsetDb, maxResonanceOffsetDb, 0.0f);
}

#include "definition/InstrumentSchema.h"

#include "Limits.h"

// Defined children first: each table points at the tables of its children.
// Every record gives the default a missing attribute reads as; a range is
// given where the plug-in holds the value to it (through the host parameter
// the value is written into, or where the engine takes it up).
namespace InstrumentSchema
{
using namespace SetupXml;

namespace
{
// The gains the host parameters hold, as levels.
constexpr double maxGainDb = 24.0;
constexpr double minLayerGainDb = -60.0;
constexpr double maxLayerGainDb = 12.0;
constexpr double maxSeconds = Limits::maxEnvelopeSeconds;
constexpr int maxSemitones = 24;
// The cutoff a filter is held to: from below the lowest note a bass plays up
// to the top of hearing, which every rate from 44.1 kHz up passes.
constexpr double minCutoffHz = 10.0;
constexpr double maxCutoffHz = 20000.0;
using Limits::maxCutoffCents;
constexpr double maxKeyTrackCents = 1200.0;
using Limits::maxResonanceDb;
using Limits::maxPitchCents;
using Limits::maxLfoHz;
using Limits::maxLfoLevelDb;

std::vector<const char*> loopModes() { return { "none", "continuous", "sustain" }; }
std::vector<const char*> curves() { return { "linear", "exponential" }; }
} // namespace

// A patch's envelope, and a sound's own where a pool sound or a placement
// gives one.
const Element envelope { "AHDSREnvelope", {
    real ("offsetTime", 0.0, "s").within (0.0, maxSeconds),
    real ("attackTime", 0.0, "s").within (0.0, maxSeconds),
    real ("holdTime", 0.0, "s").within (0.0, maxSeconds),
    real ("decayTime", 0.0, "s").within (0.0, maxSeconds),
    real ("sustainDb", 0.0, "dB").atMost (0.0),
    real ("releaseTime", 0.0, "s").within (0.0, maxSeconds),
    keyword ("attackCurve", curves()),
    keyword ("decayCurve", curves()),
    keyword ("releaseCurve", curves()),
} };

// A sound's filter, and its patch's for the sounds that give none.
const Element filter { "Filter", {
    keyword ("type", { "lowpass", "highpass", "bandpass", "notch" }),
    // Anything but 4 plays as 2 (reported by the reader).
    integer ("poles", 2),
    real ("cutoff", maxCutoffHz, "Hz").within (minCutoffHz, maxCutoffHz),
    real ("resonance", 0.0, "dB").within (0.0, maxResonanceDb),
    real ("keyTrack", 0.0, "cents per key").within (-maxKeyTrackCents, maxKeyTrackCents),
    key ("keyCenter", 60),
    real ("velocityTrack", 0.0, "cents").within (-maxCutoffCents, maxCutoffCents),
    real ("attack", 0.0, "s").within (0.0, maxSeconds),
    real ("hold", 0.0, "s").within (0.0, maxSeconds),
    real ("decay", 0.0, "s").within (0.0, maxSeconds),
    real ("sustain", 100.0, "percent").within (0.0, 100.0),
    real ("release", 0.0, "s").within (0.0, maxSeconds),
    keyword ("attackCurve", curves()),
    keyword ("decayCurve", curves()),
    keyword ("releaseCurve", curves()),
    real ("depth", 0.0, "cents").within (-maxCutoffCents, maxCutoffCents),
} };

// A sound's vibrato and its second LFO, and their patch's.
const Element vibrato { "Vibrato", {
    real ("rate", 5.0, "Hz").within (0.0, maxLfoHz),
    real ("depth", 0.0, "cents").within (0.0, maxPitchCents),
    real ("delay", 0.0, "s").within (0.0, maxSeconds),
    real ("fade", 0.0, "s").within (0.0, maxSeconds),
} };

const Element lfo { "Lfo", {
    real ("rate", 5.0, "Hz").within (0.0, maxLfoHz),
    real ("delay", 0.0, "s").within (0.0, maxSeconds),
    real ("fade", 0.0, "s").within (0.0, maxSeconds),
    real ("toPitch", 0.0, "cents").within (-maxPitchCents, maxPitchCents),
    real ("toCutoff", 0.0, "cents").within (-maxCutoffCents, maxCutoffCents),
    real ("toLevel", 0.0, "dB").within (-maxLfoLevelDb, maxLfoLevelDb),
} };

const Element sample { "Sample", {
    text ("name"),
    keyword ("loopMode", loopModes()),
    integer ("loopStart", 0, "frame"),
    integer ("loopEnd", 0, "frame"),
    integer ("loopCrossfade", 0, "frames"),
} };

const Element soundElement { "SoundElement", {
    text ("sample"),
    velocity ("velocityRangeFrom", 0.0),
    velocity ("velocityRangeTo", 0.0),
    velocity ("xFadeVelocityTo", 0.0),
    real ("gainDb", 0.0, "dB"),
    keyword ("roundRobinType", { "OFF", "CYCLE", "RANDOM" }),
    keyword ("loopMode", loopModes()),
    integer ("loopStart", 0, "frame"),
    integer ("loopEnd", 0, "frame"),
    integer ("loopCrossfade", 0, "frames"),
}, { &sample } };

const Element poolSound { "Sound", {
    text ("name"),
    boolean ("xFade", false),
    integer ("velLayers", 0).atLeast (0),
}, { &soundElement, &envelope, &filter, &vibrato, &lfo } };

const Element pool { "Sounds", {}, { &poolSound } };

const Element setup { "Setup", {
    integer ("numVoices", 8, "voices").within (0, Limits::maxVoices),
    real ("gainDb", 0.0, "dB").atMost (maxGainDb),
    real ("pan", 0.0).within (-1.0, 1.0),
    integer ("tuneSt", 0, "semitones").within (-maxSemitones, maxSemitones),
    real ("tune", 0.0, "semitones").within (-0.5, 0.5),
    real ("veloSens", 0.75).within (0.0, 2.0),
    text ("velocityCurve", "linear"),
    boolean ("monophonic", false),
} };

const Element layer { "Layer", {
    integer ("nr", 0),
    real ("gainDb", 0.0, "dB").within (minLayerGainDb, maxLayerGainDb),
} };

const Element layers { "Layers", {}, { &layer } };

const Element pressure { "Pressure", {
    keyword ("mode", { "VELOCITY", "PRESSUREABS", "VELOCITYPRESSUREABS" }),
    integer ("controller", 0).within (0, 127),
} };

const Element controllers { "Controllers", {
    real ("modWheelToVibrato", 50.0, "cents").within (0.0, maxPitchCents),
    boolean ("volume", true),
    boolean ("expression", true),
    boolean ("pan", true),
    integer ("cutoffCC", -1).within (-1, 127),
    real ("cutoffCCDepth", 0.0, "cents").within (-maxCutoffCents, maxCutoffCents),
} };

const Element pitchwheel { "Pitchwheel", {
    keyword ("mode", { "OFF", "PITCHWHEEL_OFF", "CONTINUOUS", "SEMITONES", "SEMITONES_RETRIGGER" }),
    integer ("rangeSt", 12, "semitones").within (0, maxSemitones),
    real ("releaseTime", 0.0, "s").within (0.0, maxSeconds),
    real ("offsetTime", 0.0, "s").within (0.0, maxSeconds),
    real ("attackTime", 0.0, "s").within (0.0, maxSeconds),
} };

const Element legato { "Legato", {
    keyword ("mode", { "OFF", "LEGATO_OFF", "SIMPLE" }),
    real ("releaseTime", 0.0, "s").within (0.0, maxSeconds),
    real ("offsetTime", 0.0, "s").within (0.0, maxSeconds),
    real ("attackTime", 0.0, "s").within (0.0, maxSeconds),
} };

const Element dfd { "Dfd", {
    boolean ("dfd", false),
    integer ("numRingBuffers", 0).atLeast (0),
    integer ("preloadFrames", 44100, "frames").atLeast (Limits::minPreloadFrames),
    integer ("loadFrames", 22050, "frames").atLeast (Limits::minLoadFrames),
    integer ("loadAtFramesLeft", 11025, "frames").atLeast (Limits::minLoadAtFramesLeft),
} };

const Element keyswitch { "Keyswitch", {
    keyword ("type", { "SOUNDSET", "SIMPLELEGATO" }),
    text ("name"),
    integer ("key", -1),
    boolean ("permanent", false),
    integer ("parameter", -1),
} };

const Element keyswitches { "Keyswitches", {
    key ("rangeFromKey", -1),
    key ("rangeToKey", -1),
}, { &keyswitch } };

const Element keyGroup { "KeyGroup", {
    text ("name"),
    boolean ("mono", false),
    key ("rangeFromKey", 0),
    key ("rangeToKey", 127),
    real ("gainDb", 0.0, "dB").atMost (maxGainDb),
    real ("pan", 0.0).within (-1.0, 1.0),
    integer ("tuneSt", 0, "semitones").within (-maxSemitones, maxSemitones),
    // Semitones, unlike a placement's tuneCt.
    real ("tuneCt", 0.0, "semitones").within (-0.5, 0.5),
    real ("bevel", 0.0).within (-1.0, 1.0),
} };

const Element keyGroups { "KeyGroups", {}, { &keyGroup } };

const Element placement { "Sound", {
    text ("name"),
    key ("noteRangeFrom", -1),
    key ("noteRangeTo", -1),
    key ("centerNote", -1),
    real ("gainDb", 0.0, "dB"),
    integer ("tuneSt", 0, "semitones"),
    real ("tuneCt", 0.0, "cents"),
    real ("pan", 0.0),
    integer ("layer", 0),
    integer ("soundSet", 0),
    boolean ("oneShot", false),
    keyword ("trigger", { "attack", "release" }),
    real ("releaseDecayDb", 0.0, "dB per second"),
    text ("velocityCurve"),
    text ("chokeGroup"),
    text ("chokedBy"),
    real ("chokeTime", 0.005, "s").within (0.0, Limits::maxChokeSeconds),
}, { &envelope, &filter, &vibrato, &lfo } };

const Element placements { "Sounds", {}, { &placement } };

const Element patch { "Patch", {
    text ("name"),
    integer ("displaceSemiTones", 0, "semitones"),
    key ("rangeFromKey", 0),
    key ("rangeToKey", 127),
}, { &setup, &layers, &pressure, &pitchwheel, &legato, &dfd, &envelope, &filter, &vibrato, &lfo, &controllers,
      &keyswitches, &keyGroups, &placements } };

const Element patches { "Patches", {}, { &patch } };

bool setsHowASoundPlays (const juce::XmlElement& child)
{
    for (const auto* table : { &envelope, &filter, &vibrato, &lfo })
        if (hasName (child, table->name))
            return true;

    return false;
}

// The last list names sections that are known here but have no table, as this half doesn't read
// them.
const Element root { "Instrument", {}, { &pool, &patches }, { "Infos", "UI" } };
} // namespace InstrumentSchema

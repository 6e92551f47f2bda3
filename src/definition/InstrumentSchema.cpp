/*
 * Holds the tables that tell the reader which elements, attributes and keywords the instrument
 * half of the setup document has. Each table gives an element's name, then its attributes with
 * their types, then pointers to the tables of its children, so the whole forms a tree under root.
 * Configurator passes these same objects when it asks for a section or a list of children. Default
 * values are not kept here but in the calls that read each attribute.
 */
#include "definition/InstrumentSchema.h"

// Defined children first: each table points at the tables of its children.
namespace InstrumentSchema
{
using SetupXml::Element;
using T = SetupXml::Type;

// The loop attributes appear here and in soundElement with the same names because one function,
// readLoop, reads them from either. A change to one table belongs in the other as well.
const Element sample { "Sample", {
    { "name", T::text },
    { "loopMode", T::keyword, { "none", "continuous", "sustain" } },
    { "loopStart", T::integer },
    { "loopEnd", T::integer },
    { "loopCrossfade", T::integer },
} };

// A keyword list starts with the value any other text reads as.
const Element soundElement { "SoundElement", {
    { "sample", T::text },
    { "velocityRangeFrom", T::velocity },
    { "velocityRangeTo", T::velocity },
    { "xFadeVelocityTo", T::velocity },
    { "gainDb", T::real },
    { "roundRobinType", T::keyword, { "OFF", "CYCLE", "RANDOM" } },
    { "loopMode", T::keyword, { "none", "continuous", "sustain" } },
    { "loopStart", T::integer },
    { "loopEnd", T::integer },
    { "loopCrossfade", T::integer },
}, { &sample } };

// Shares the name "Sound" with placement below; the parent decides which table applies. Under the
// root a sound is defined, inside a patch it is placed.
const Element poolSound { "Sound", {
    { "name", T::text },
    { "xFade", T::boolean },
    { "velLayers", T::integer },
}, { &soundElement } };

const Element pool { "Sounds", {}, { &poolSound } };

const Element setup { "Setup", {
    { "numVoices", T::integer },
    { "gainDb", T::real },
    { "pan", T::real },
    { "tuneSt", T::integer },
    { "tune", T::real },
    { "veloSens", T::real },
    { "monophonic", T::boolean },
} };

// The type says only that "nr" is a whole number; its upper limit is checked in readLayers.
const Element layer { "Layer", {
    { "nr", T::integer },
    { "gainDb", T::real },
} };

const Element layers { "Layers", {}, { &layer } };

const Element pressure { "Pressure", {
    { "mode", T::keyword, { "VELOCITY", "PRESSUREABS", "VELOCITYPRESSUREABS" } },
    { "controller", T::integer },
} };

// "OFF" and "PITCHWHEEL_OFF" mean the same to the reader. Legato has a matching pair.
const Element pitchwheel { "Pitchwheel", {
    { "mode", T::keyword, { "OFF", "PITCHWHEEL_OFF", "CONTINUOUS", "SEMITONES", "SEMITONES_RETRIGGER" } },
    { "rangeSt", T::integer },
    { "releaseTime", T::real },
    { "offsetTime", T::real },
    { "attackTime", T::real },
} };

const Element legato { "Legato", {
    { "mode", T::keyword, { "OFF", "LEGATO_OFF", "SIMPLE" } },
    { "releaseTime", T::real },
    { "offsetTime", T::real },
    { "attackTime", T::real },
} };

const Element dfd { "Dfd", {
    { "dfd", T::boolean },
    { "numRingBuffers", T::integer },
    { "preloadFrames", T::integer },
    { "loadFrames", T::integer },
    { "loadAtFramesLeft", T::integer },
} };

const Element envelope { "AHDSREnvelope", {
    { "offsetTime", T::real },
    { "attackTime", T::real },
    { "holdTime", T::real },
    { "decayTime", T::real },
    { "sustainDb", T::real },
    { "releaseTime", T::real },
} };

// "key" is a plain integer, not a key like the range in keyswitches, because it counts from the
// start of that range.
const Element keyswitch { "Keyswitch", {
    { "type", T::keyword, { "SOUNDSET", "SIMPLELEGATO" } },
    { "name", T::text },
    { "key", T::integer },
    { "permanent", T::boolean },
    { "parameter", T::integer },
} };

const Element keyswitches { "Keyswitches", {
    { "rangeFromKey", T::key },
    { "rangeToKey", T::key },
}, { &keyswitch } };

const Element keyGroup { "KeyGroup", {
    { "name", T::text },
    { "mono", T::boolean },
    { "rangeFromKey", T::key },
    { "rangeToKey", T::key },
    { "gainDb", T::real },
    { "pan", T::real },
    { "tuneSt", T::integer },
    { "tuneCt", T::real },
    { "bevel", T::real },
} };

const Element keyGroups { "KeyGroups", {}, { &keyGroup } };

const Element placement { "Sound", {
    { "name", T::text },
    { "noteRangeFrom", T::key },
    { "noteRangeTo", T::key },
    { "centerNote", T::key },
    { "gainDb", T::real },
    { "tuneSt", T::integer },
    { "tuneCt", T::real },
    { "pan", T::real },
    { "layer", T::integer },
    { "soundSet", T::integer },
    { "oneShot", T::boolean },
    { "trigger", T::keyword, { "attack", "release" } },
    { "releaseDecayDb", T::real },
} };

const Element placements { "Sounds", {}, { &placement } };

const Element patch { "Patch", {
    { "name", T::text },
    { "displaceSemiTones", T::integer },
    { "rangeFromKey", T::key },
    { "rangeToKey", T::key },
}, { &setup, &layers, &pressure, &pitchwheel, &legato, &dfd, &envelope, &keyswitches, &keyGroups, &placements } };

const Element patches { "Patches", {}, { &patch } };

// The last list names sections that are known here but have no table, as this half doesn't read
// them.
const Element root { "Instrument", {}, { &pool, &patches }, { "Infos", "UI" } };
} // namespace InstrumentSchema

#pragma once

// The generators of SoundFont 2: the numbers a zone's generator records carry,
// their names (used in the import report, so that a reader can look them up in
// any SoundFont editor) and the values an instrument zone has when it does not
// set them.
namespace SoundFontGenerators
{
enum Number : int
{
    startAddrsOffset = 0,
    endAddrsOffset = 1,
    startloopAddrsOffset = 2,
    endloopAddrsOffset = 3,
    startAddrsCoarseOffset = 4,
    modLfoToPitch = 5,
    vibLfoToPitch = 6,
    modEnvToPitch = 7,
    initialFilterFc = 8,
    initialFilterQ = 9,
    modLfoToFilterFc = 10,
    modEnvToFilterFc = 11,
    endAddrsCoarseOffset = 12,
    modLfoToVolume = 13,
    chorusEffectsSend = 15,
    reverbEffectsSend = 16,
    pan = 17,
    delayModLFO = 21,
    freqModLFO = 22,
    delayVibLFO = 23,
    freqVibLFO = 24,
    delayModEnv = 25,
    attackModEnv = 26,
    holdModEnv = 27,
    decayModEnv = 28,
    sustainModEnv = 29,
    releaseModEnv = 30,
    keynumToModEnvHold = 31,
    keynumToModEnvDecay = 32,
    delayVolEnv = 33,
    attackVolEnv = 34,
    holdVolEnv = 35,
    decayVolEnv = 36,
    sustainVolEnv = 37,
    releaseVolEnv = 38,
    keynumToVolEnvHold = 39,
    keynumToVolEnvDecay = 40,
    instrument = 41,
    keyRange = 43,
    velRange = 44,
    startloopAddrsCoarseOffset = 45,
    keynum = 46,
    velocity = 47,
    initialAttenuation = 48,
    endloopAddrsCoarseOffset = 50,
    coarseTune = 51,
    fineTune = 52,
    sampleID = 53,
    sampleModes = 54,
    scaleTuning = 56,
    exclusiveClass = 57,
    overridingRootKey = 58,
    count = 61   // numbers from here on are not defined; zones holding them are read, the records reported
};

inline const char* name (int number)
{
    static const char* const names[count] = {
        "startAddrsOffset", "endAddrsOffset", "startloopAddrsOffset", "endloopAddrsOffset",
        "startAddrsCoarseOffset", "modLfoToPitch", "vibLfoToPitch", "modEnvToPitch", "initialFilterFc",
        "initialFilterQ", "modLfoToFilterFc", "modEnvToFilterFc", "endAddrsCoarseOffset", "modLfoToVolume",
        "unused1", "chorusEffectsSend", "reverbEffectsSend", "pan", "unused2", "unused3", "unused4",
        "delayModLFO", "freqModLFO", "delayVibLFO", "freqVibLFO", "delayModEnv", "attackModEnv",
        "holdModEnv", "decayModEnv", "sustainModEnv", "releaseModEnv", "keynumToModEnvHold",
        "keynumToModEnvDecay", "delayVolEnv", "attackVolEnv", "holdVolEnv", "decayVolEnv", "sustainVolEnv",
        "releaseVolEnv", "keynumToVolEnvHold", "keynumToVolEnvDecay", "instrument", "reserved1", "keyRange",
        "velRange", "startloopAddrsCoarseOffset", "keynum", "velocity", "initialAttenuation", "reserved2",
        "endloopAddrsCoarseOffset", "coarseTune", "fineTune", "sampleID", "sampleModes", "reserved3",
        "scaleTuning", "exclusiveClass", "overridingRootKey", "unused5", "endOper"
    };
    return number >= 0 && number < count ? names[number] : "undefined";
}

// The value of a generator an instrument zone leaves out. Preset zones add to
// these, so there every generator's neutral value is 0 (ranges aside).
inline int instrumentDefault (int number)
{
    switch (number)
    {
        case initialFilterFc: return 13500;
        case delayModLFO: case delayVibLFO:
        case delayModEnv: case attackModEnv: case holdModEnv: case decayModEnv: case releaseModEnv:
        case delayVolEnv: case attackVolEnv: case holdVolEnv: case decayVolEnv: case releaseVolEnv:
            return -12000;
        case keyRange: case velRange: return 127 << 8;   // low byte 0, high byte 127
        case keynum: case velocity: case overridingRootKey: return -1;
        case scaleTuning: return 100;
        default: return 0;
    }
}

// Generators that only an instrument zone may set; in a preset zone SoundFont 2
// has them ignored.
inline bool instrumentOnly (int number)
{
    switch (number)
    {
        case startAddrsOffset: case endAddrsOffset: case startloopAddrsOffset: case endloopAddrsOffset:
        case startAddrsCoarseOffset: case endAddrsCoarseOffset: case startloopAddrsCoarseOffset:
        case endloopAddrsCoarseOffset: case keynum: case velocity: case sampleModes: case exclusiveClass:
        case overridingRootKey: case sampleID:
            return true;
        default:
            return false;
    }
}

// Generators whose values this import carries over. The rest (the effects
// sends, the volume and modulation envelopes' delays, the modulation envelope
// to pitch, fixed key and velocity) have nothing to map onto and are reported.
inline bool mapped (int number)
{
    switch (number)
    {
        case delayVolEnv: case delayModEnv: case modEnvToPitch: case chorusEffectsSend: case reverbEffectsSend:
        case keynum: case velocity:
            return false;
        default:
            return number >= 0 && number < count;
    }
}
}

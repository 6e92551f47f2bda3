#include "definition/PatchDefinition.h"

#include <stdexcept>
#include <utility>

// Every layer starts at 0 dB, which leaves the level unchanged, and the vector has its full size
// from the start, so a layer's gain can be assigned by index without growing it.
PatchDefinition::PatchDefinition()
    : layerGainDb ((size_t) numLayerGains, 0.0f)
{
}

void PatchDefinition::setName (std::string newName)
{
    name = std::move (newName);
}

void PatchDefinition::addSoundDefinition (const SoundDefinition& sound)
{
    soundDefinitions.push_back (sound);
}

int PatchDefinition::getNrOfSoundDefinitions() const
{
    return (int) soundDefinitions.size();
}

// A bad index throws std::out_of_range at either end, where PatchBank's lookup by index returns
// null. Callers need no null test but must stay below getNrOfSoundDefinitions().
SoundDefinition* PatchDefinition::getSoundDefinitionAt (int index)
{
    // Negative indices must throw too, not wrap into a huge unsigned index.
    if (index < 0)
        throw std::out_of_range ("PatchDefinition::getSoundDefinitionAt: negative index");

    return &soundDefinitions.at ((size_t) index);
}

const SoundDefinition* PatchDefinition::getSoundDefinitionAt (int index) const
{
    return const_cast<PatchDefinition*> (this)->getSoundDefinitionAt (index);
}

void PatchDefinition::addKeyswitchDefinition (const KeyswitchDefinition& keyswitch)
{
    keyswitchDefinitions.push_back (keyswitch);

    // Only sound set keyswitches add a name, so the two lists don't share indices. After SOUNDSET,
    // SIMPLELEGATO, SOUNDSET there are three definitions but two names, and the third definition
    // has name index 1.
    if (keyswitch.type == KeyswitchDefinition::SOUNDSET)
        soundSetNames.add (juce::String (keyswitch.name));
}

void PatchDefinition::addKeyswitchDefinition (std::string keyswitchName, int key, bool permanent,
                                              KeyswitchDefinition::KEYSWITCHTYPE type, int parameter)
{
    KeyswitchDefinition keyswitch;
    keyswitch.name = std::move (keyswitchName);
    keyswitch.key = key;
    keyswitch.type = type;
    keyswitch.parameter = parameter;
    keyswitch.permanent = permanent;
    // Goes through the other overload so that soundSetNames is kept up here too.
    addKeyswitchDefinition (keyswitch);
}

void PatchDefinition::setEnvelopeDefinition (float offsetTime, float attackTime, float holdTime,
                                             float decayTime, float sustainDb, float releaseTime)
{
    envelopeDefinition.offsetTime = offsetTime;
    envelopeDefinition.attackTime = attackTime;
    envelopeDefinition.holdTime = holdTime;
    envelopeDefinition.decayTime = decayTime;
    envelopeDefinition.sustainDb = sustainDb;
    envelopeDefinition.releaseTime = releaseTime;
}

// Gives access to the patch's own envelope, not a copy: writing through the pointer changes the
// patch.
AHDSREnvelopeDefinition* PatchDefinition::getEnvelopeDefinition()
{
    return &envelopeDefinition;
}

const AHDSREnvelopeDefinition* PatchDefinition::getEnvelopeDefinition() const
{
    return &envelopeDefinition;
}

void PatchDefinition::setPitchWheelDefinition (PITCHWHEELMODE mode, int range, float releaseTime,
                                               float offsetTime, float attackTime)
{
    pitchWheelMode = mode;
    pitchWheelRange = range;
    pitchWheelReleaseTime = releaseTime;
    pitchWheelOffsetTime = offsetTime;
    pitchWheelAttackTime = attackTime;
}

void PatchDefinition::setLegatoDefinition (LEGATOMODE mode, float releaseTime, float offsetTime,
                                           float attackTime)
{
    legatoMode = mode;
    legatoReleaseTime = releaseTime;
    legatoOffsetTime = offsetTime;
    legatoAttackTime = attackTime;
}

void PatchDefinition::setDfd (bool useDfd, int ringBuffers, int framesToPreload, int framesPerLoad,
                              int loadMargin)
{
    dfd = useDfd;
    numRingBuffers = ringBuffers;
    preloadFrames = framesToPreload;
    loadFrames = framesPerLoad;
    loadAtFramesLeft = loadMargin;
}

void PatchDefinition::addKeyGroup (std::string groupName, bool mono, int rangeFromKey, int rangeToKey,
                                   float groupGainDb, float groupPan, int groupTuneSt, float groupFineTuneSemitones,
                                   float bevel)
{
    KeyGroupDefinition group;
    group.name = std::move (groupName);
    group.mono = mono;
    group.rangeFromKey = rangeFromKey;
    group.rangeToKey = rangeToKey;
    group.gainDb = groupGainDb;
    group.pan = groupPan;
    group.tuneSt = groupTuneSt;
    group.fineTuneSemitones = groupFineTuneSemitones;
    group.bevel = bevel;
    keyGroups.push_back (std::move (group));
}

float PatchDefinition::getLayerGainDb (int layer) const
{
    // Placements store their layer number unchecked, so one outside the table can arrive here; it
    // gets 0 dB and plays at its own level.
    if (layer < 0 || layer >= (int) layerGainDb.size())
        return 0.0f;

    return layerGainDb[(size_t) layer];
}

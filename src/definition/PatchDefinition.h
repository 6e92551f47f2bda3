#pragma once

#include "Limits.h"
#include "definition/SoundDefinition.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// The instrument model: patches, their keyswitches, key groups and envelope,
// the sounds they place, and (through PatchBank.h, included at the end) the
// bank holding patches and the sound pool. Including this header gives all of it.
//
// Threads: the model takes no locks. It is written only while the setup is
// loaded, on the loading thread; afterwards it is only read (patch selection,
// the sampler under the synthesiser's lock, the editor).

struct KeyswitchDefinition
{
    enum KEYSWITCHTYPE
    {
        SOUNDSET = 0,
        SIMPLELEGATO = 1
    };

    std::string name;
    int key = -1;              // position inside the patch's keyswitch range, 0 = first key
    KEYSWITCHTYPE type = SOUNDSET;
    int parameter = -1;        // the sound set a SOUNDSET keyswitch selects
    bool permanent = false;
};

struct KeyGroupDefinition
{
    std::string name;
    bool mono = false;
    int rangeFromKey = 0;
    int rangeToKey = 127;
    float gainDb = 0.0f;
    float pan = 0.0f;
    int tuneSt = 0;
    float fineTuneSemitones = 0.0f;   // the document's tuneCt, which on a key group counts semitones
    float bevel = 0.0f;
};

// One patch, seen by the host as a program. It owns copies of the pool sounds
// it places, so changing them never touches the pool or another patch.
class PatchDefinition
{
public:
    enum PITCHWHEELMODE
    {
        PITCHWHEEL_OFF = 0,
        CONTINUOUS = 1,
        SEMITONES = 2,
        SEMITONES_RETRIGGER = 3
    };

    enum LEGATOMODE
    {
        LEGATO_OFF = 0,
        SIMPLE = 1
    };

    enum PRESSUREMODE
    {
        VELOCITY = 0,
        PRESSUREABS = 1,
        VELOCITYPRESSUREABS = 2
    };

    // layerGainDb always holds exactly this many entries.
    static constexpr int numLayerGains = Limits::numLayers;

    PatchDefinition();
    PatchDefinition (const PatchDefinition&) = default;
    PatchDefinition& operator= (const PatchDefinition&) = default;
    ~PatchDefinition() = default;

    void setName (std::string newName);

    void addSoundDefinition (const SoundDefinition& sound);
    int getNrOfSoundDefinitions() const;
    // Throws std::out_of_range for an index outside the sounds; callers
    // iterate up to getNrOfSoundDefinitions().
    SoundDefinition* getSoundDefinitionAt (int index);
    const SoundDefinition* getSoundDefinitionAt (int index) const;

    void addKeyswitchDefinition (const KeyswitchDefinition& keyswitch);
    void addKeyswitchDefinition (std::string keyswitchName, int key, bool permanent,
                                 KeyswitchDefinition::KEYSWITCHTYPE type, int parameter);

    void setEnvelopeDefinition (float offsetTime, float attackTime, float holdTime,
                                float decayTime, float sustainDb, float releaseTime);
    AHDSREnvelopeDefinition* getEnvelopeDefinition();
    const AHDSREnvelopeDefinition* getEnvelopeDefinition() const;

    void setPitchWheelDefinition (PITCHWHEELMODE mode, int range, float releaseTime,
                                  float offsetTime, float attackTime);
    void setLegatoDefinition (LEGATOMODE mode, float releaseTime, float offsetTime, float attackTime);
    void setDfd (bool useDfd, int ringBuffers, int framesToPreload, int framesPerLoad, int loadMargin);

    void addKeyGroup (std::string groupName, bool mono, int rangeFromKey, int rangeToKey,
                      float groupGainDb, float groupPan, int groupTuneSt, float groupFineTuneSemitones, float bevel);

    // 0 dB for a layer outside 0 to 3, so a stray layer number leaves the sound unscaled.
    float getLayerGainDb (int layer) const;

    int numVoices = 0;
    std::string name;
    std::vector<SoundDefinition> soundDefinitions;
    AHDSREnvelopeDefinition envelopeDefinition;
    float gainDb = 0.0f;
    float pan = 0.0f;
    float tune = 0.0f;
    int tuneSt = 0;
    float veloSens = 1.0f;
    std::vector<float> layerGainDb;
    int keyswitchRangeFrom = -1;
    int keyswitchRangeTo = -1;
    int playRangeFrom = 0;
    int playRangeTo = 127;
    std::vector<KeyswitchDefinition> keyswitchDefinitions;
    int pressureMode = VELOCITY;   // a PRESSUREMODE
    int pressureController = 1;
    PITCHWHEELMODE pitchWheelMode = PITCHWHEEL_OFF;
    int pitchWheelRange = 12;
    float pitchWheelReleaseTime = 0.0f;
    float pitchWheelOffsetTime = 0.0f;
    float pitchWheelAttackTime = 0.0f;
    // The law from velocity to level of the placements that name none.
    VelocityCurve velocityCurve;
    // The names of the patch's choke groups; a placement's chokeGroup and
    // chokedBy are indices into them.
    std::vector<std::string> chokeGroupNames;
    // The filter and LFOs of the placements that give none of their own, and
    // the controllers the patch follows.
    ModulationDefinition modulation;
    ControllersDefinition controllers;
    LEGATOMODE legatoMode = LEGATO_OFF;
    float legatoReleaseTime = 0.0f;
    float legatoOffsetTime = 0.0f;
    float legatoAttackTime = 0.0f;
    bool monophonic = false;
    bool dfd = false;
    int preloadFrames = 0;
    int numRingBuffers = 0;
    int loadFrames = 0;
    int loadAtFramesLeft = 0;
    std::vector<KeyGroupDefinition> keyGroups;
    juce::StringArray soundSetNames;   // names of the SOUNDSET keyswitches, in the order added
};

#include "definition/PatchBank.h"

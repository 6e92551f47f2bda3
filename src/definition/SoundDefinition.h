#pragma once

#include <string>
#include <vector>

// One velocity layer of a sound: the samples it may play and the velocities it
// answers to. A plain record; -1 in the velocity fields means "not set".
struct SoundElementDefinition
{
    enum ROUNDROBINTYPE
    {
        OFF = 0,
        CYCLE = 1,
        RANDOM = 2
    };

    std::vector<std::string> sampleNames;
    float velocityRangeFrom = -1.0f;
    float velocityRangeTo = -1.0f;
    float xFadeVelocityTo = -1.0f;
    float gainDb = 0.0f;
    int roundRobinType = OFF;   // a ROUNDROBINTYPE, kept as int like the other stored modes
};

// A sound of the pool, or a patch's own placed copy of one. Pool sounds carry
// only the name, xFade and the layers; the placement fields stay at their
// defaults (range -1 to -1, so the sound plays no key) until a patch places a
// copy. Plain value type: written while loading, read-only afterwards.
class SoundDefinition
{
public:
    SoundDefinition() = default;

    void set (std::string name, bool xFade);
    void set (int noteRangeFrom, int noteRangeTo, int centerNote, float gainDb, int tuneSt,
              float tuneCt, float pan, int layer, int soundSet, bool oneShot);
    void addSoundElementDefinition (const SoundElementDefinition& element);

    std::vector<SoundElementDefinition> soundElementDefinitions;
    std::string name;
    int noteRangeFrom = -1;
    int noteRangeTo = -1;
    int centerNote = -1;
    bool xFade = false;
    float gainDb = 0.0f;
    float tuneCt = 0.0f;   // cents
    int tuneSt = 0;
    float pan = 0.0f;
    int soundSet = 0;
    int layer = 0;
    bool oneShot = false;
};

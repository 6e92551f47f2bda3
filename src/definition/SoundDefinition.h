#pragma once

#include "Limits.h"
#include "definition/Articulation.h"
#include "definition/Modulation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A loop of one sample as a sound plays it: frames loopStart to loopEnd (the last
// frame of the loop, as WAV "smpl" chunks count) repeat while the mode says so.
// Checked against the sample's length only when the sample is known; a loop that
// does not fit plays as none.
struct SampleLoop
{
    enum MODE
    {
        NONE = 0,
        CONTINUOUS = 1,   // repeats until the voice ends, through the release
        SUSTAIN = 2       // repeats while the note is held, then plays on to the end
    };

    int mode = NONE;       // a MODE, kept as int like the other stored modes
    int start = 0;
    int end = 0;           // inclusive
    int crossfade = 0;     // frames before the end mixed with those before the start

    bool isOn() const noexcept { return mode != NONE; }
    // 0 <= start < end < length.
    bool fits (int length) const noexcept { return 0 <= start && start < end && end < length; }
};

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
    std::vector<SampleLoop> sampleLoops;   // one per sample name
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
              float fineTuneCents, float pan, int layer, int soundSet, bool oneShot);
    void addSoundElementDefinition (const SoundElementDefinition& element);

    std::vector<SoundElementDefinition> soundElementDefinitions;
    std::string name;
    int noteRangeFrom = -1;
    int noteRangeTo = -1;
    int centerNote = -1;
    bool xFade = false;
    float gainDb = 0.0f;
    float fineTuneCents = 0.0f;   // the document's tuneCt
    int tuneSt = 0;
    float pan = 0.0f;
    int soundSet = 0;
    int layer = 0;
    bool oneShot = false;
    // A release placement sounds when a key in its range is let go, at the note's
    // velocity, quieter by releaseDecayDb for every second the note was held.
    bool releaseTrigger = false;
    float releaseDecayDb = 0.0f;
    // The sound's own envelope (a placement's, or else its pool sound's);
    // without one it plays with its patch's.
    std::optional<AHDSREnvelopeDefinition> envelope;
    // Placed: the curve it plays by, its own or its patch's.
    VelocityCurve velocityCurve;
    // The sound's own filter and LFOs (a pool sound's; placed: the
    // placement's over its pool sound's over its patch's).
    ModulationDefinition modulation;
    // Placed: the patch's choke group it belongs to (-1 for none), and one
    // bit per group whose notes cut its notes besides its own group's.
    // Each note of a member cuts the notes of the group's other members
    // (and of the placements it chokes one way) with a fade of their
    // chokeTime seconds.
    int chokeGroup = -1;
    std::uint64_t chokedBy = 0;
    float chokeTime = 0.005f;

    // Whether a note of a placement of the given choke group cuts this one's.
    bool isChokedBy (int group) const noexcept
    {
        return group >= 0 && (group == chokeGroup || (group < Limits::maxChokeGroups && ((chokedBy >> group) & 1u) != 0));
    }

    // Some element plays a sample with a loop.
    bool hasLoops() const;
};

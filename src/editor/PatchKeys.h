#pragma once

#include "definition/PatchDefinition.h"

#include <vector>

// What each key of the keyboard does in a patch, as the sampler decides it: a
// key inside the (shifted) keyswitch range switches, and sounds nothing; any
// other key plays what its place under the play-range shift holds in the
// sound set in force, which may be nothing. Release placements count: they
// sound when the key is let go.
//
// A copy of what it needs from the patch, so it outlives the patch. Any thread.
class PatchKeys
{
public:
    enum class Role
    {
        silent,              // plays nothing
        sounding,            // plays a sound of the sound set in force
        keyswitch,           // a keyswitch sits on it
        selectedKeyswitch    // the keyswitch of the sound set in force
    };

    // A patch that plays nothing: every key is silent.
    PatchKeys() = default;
    explicit PatchKeys (const PatchDefinition& patch);

    Role roleOf (int key, int soundSet, int playRangeShift, int keyswitchRangeShift) const noexcept;
    // Whether the key plays in any sound set, or switches.
    bool isInUse (int key, int playRangeShift, int keyswitchRangeShift) const noexcept;

private:
    struct Placement
    {
        int from, to, soundSet;
    };

    struct Switch
    {
        int position;        // inside the keyswitch range, 0 = its first key
        int soundSet;        // -1: it switches legato, not a sound set
    };

    // -1 when the key lies outside the shifted keyswitch range, else its
    // position inside it.
    juce::int64 keyswitchPosition (int key, int keyswitchRangeShift) const noexcept;
    const Switch* switchAt (juce::int64 position) const noexcept;
    static int placeOf (int key, int playRangeShift) noexcept;

    std::vector<Placement> placements;
    std::vector<Switch> switches;
    int keyswitchRangeFrom = -1;
    int keyswitchRangeTo = -1;
};

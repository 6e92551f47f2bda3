#include "editor/PatchKeys.h"

PatchKeys::PatchKeys (const PatchDefinition& patch)
    : keyswitchRangeFrom (patch.keyswitchRangeFrom), keyswitchRangeTo (patch.keyswitchRangeTo)
{
    for (const auto& sound : patch.soundDefinitions)
        if (sound.noteRangeFrom <= sound.noteRangeTo)
            placements.push_back ({ sound.noteRangeFrom, sound.noteRangeTo, sound.soundSet });

    // A sound-set keyswitch selects its set as the sound-set parameter holds it.
    for (const auto& keyswitch : patch.keyswitchDefinitions)
        switches.push_back ({ keyswitch.key, keyswitch.type == KeyswitchDefinition::SOUNDSET
                                                 ? juce::jlimit (0, 127, keyswitch.parameter) : -1 });
}

// In 64 bits: ranges and shifts come from the document and the host.
juce::int64 PatchKeys::keyswitchPosition (int key, int keyswitchRangeShift) const noexcept
{
    const auto low = (juce::int64) keyswitchRangeFrom + keyswitchRangeShift;
    const auto high = (juce::int64) keyswitchRangeTo + keyswitchRangeShift;
    return low <= key && key <= high ? key - low : -1;
}

// The first keyswitch on a position is the one the sampler finds.
const PatchKeys::Switch* PatchKeys::switchAt (juce::int64 position) const noexcept
{
    for (const auto& s : switches)
        if (s.position == position)
            return &s;
    return nullptr;
}

int PatchKeys::placeOf (int key, int playRangeShift) noexcept
{
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) 127, (juce::int64) key - playRangeShift);
}

PatchKeys::Role PatchKeys::roleOf (int key, int soundSet, int playRangeShift, int keyswitchRangeShift) const noexcept
{
    if (const auto position = keyswitchPosition (key, keyswitchRangeShift); position >= 0)
    {
        const auto* s = switchAt (position);
        if (s == nullptr)
            return Role::silent;
        return s->soundSet >= 0 && s->soundSet == soundSet ? Role::selectedKeyswitch : Role::keyswitch;
    }

    const int place = placeOf (key, playRangeShift);

    for (const auto& p : placements)
        if (p.soundSet == soundSet && p.from <= place && place <= p.to)
            return Role::sounding;

    return Role::silent;
}

bool PatchKeys::isInUse (int key, int playRangeShift, int keyswitchRangeShift) const noexcept
{
    if (const auto position = keyswitchPosition (key, keyswitchRangeShift); position >= 0)
        return switchAt (position) != nullptr;

    const int place = placeOf (key, playRangeShift);

    for (const auto& p : placements)
        if (p.from <= place && place <= p.to)
            return true;

    return false;
}

#include "definition/PatchBank.h"

#include <algorithm>

void PatchBank::clear()
{
    patchDefinitions.clear();
    soundDefinitions.clear();
}

void PatchBank::addPatchDefinition (const PatchDefinition& patch)
{
    patchDefinitions.push_back (patch);
}

PatchDefinition* PatchBank::getPatchDefinitionAt (int index)
{
    if (index < 0 || index >= getNrOfPatchDefinitions())
        return nullptr;

    return &patchDefinitions[(size_t) index];
}

// Forwarding through the cast relies on the non-const overload changing nothing.
const PatchDefinition* PatchBank::getPatchDefinitionAt (int index) const
{
    return const_cast<PatchBank*> (this)->getPatchDefinitionAt (index);
}

// A linear search, so of several patches with one name the lowest index is returned.
int PatchBank::getPatchDefinitionNdx (const std::string& name) const
{
    for (size_t i = 0; i < patchDefinitions.size(); ++i)
        if (patchDefinitions[i].name == name)
            return (int) i;

    return -1;
}

int PatchBank::getNrOfPatchDefinitions() const
{
    return (int) patchDefinitions.size();
}

void PatchBank::addSoundDefinition (const SoundDefinition& sound)
{
    soundDefinitions.emplace (sound.name, sound);
}

SoundDefinition* PatchBank::getSoundDefinitionAt (const std::string& name)
{
    // find, unlike operator[], doesn't insert an empty sound for an unknown name.
    auto found = soundDefinitions.find (name);
    return found != soundDefinitions.end() ? &found->second : nullptr;
}

const SoundDefinition* PatchBank::getSoundDefinitionAt (const std::string& name) const
{
    return const_cast<PatchBank*> (this)->getSoundDefinitionAt (name);
}

bool PatchBank::hasAnyFilter() const
{
    const auto filtered = [] (const SoundDefinition& sound) { return sound.modulation.filter.has_value(); };

    for (const auto& [name, sound] : soundDefinitions)
        if (filtered (sound))
            return true;

    return std::any_of (patchDefinitions.begin(), patchDefinitions.end(), [&filtered] (const PatchDefinition& patch)
    {
        return patch.modulation.filter.has_value()
               || std::any_of (patch.soundDefinitions.begin(), patch.soundDefinitions.end(), filtered);
    });
}

#pragma once

#include "definition/PatchDefinition.h"

#include <map>
#include <string>
#include <vector>

// The patches (a patch's index is its program number) and the pool of sounds
// they place. Filled once while loading; cleared before the setup is read
// again. Pointers it hands out stay valid until clear(); patch pointers also
// until the next addPatchDefinition(). Holders must drop them before either.
class PatchBank
{
public:
    void clear();

    void addPatchDefinition (const PatchDefinition& patch);
    PatchDefinition* getPatchDefinitionAt (int index);
    const PatchDefinition* getPatchDefinitionAt (int index) const;
    int getPatchDefinitionNdx (const std::string& name) const;
    int getNrOfPatchDefinitions() const;

    // The first sound pooled under a name wins; later ones are ignored.
    void addSoundDefinition (const SoundDefinition& sound);
    SoundDefinition* getSoundDefinitionAt (const std::string& name);
    const SoundDefinition* getSoundDefinitionAt (const std::string& name) const;

    // Some pool sound, patch or placement gives a filter: the player's cutoff
    // and resonance offsets then have something to move.
    bool hasAnyFilter() const;

    std::vector<PatchDefinition> patchDefinitions;
    std::map<std::string, SoundDefinition> soundDefinitions;
};

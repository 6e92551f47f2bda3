#include "definition/SoundDefinition.h"

#include <utility>

void SoundDefinition::set (std::string newName, bool newXFade)
{
    name = std::move (newName);
    xFade = newXFade;
}

void SoundDefinition::set (int newNoteRangeFrom, int newNoteRangeTo, int newCenterNote, float newGainDb,
                           int newTuneSt, float newFineTuneCents, float newPan, int newLayer, int newSoundSet,
                           bool newOneShot)
{
    noteRangeFrom = newNoteRangeFrom;
    noteRangeTo = newNoteRangeTo;
    centerNote = newCenterNote;
    gainDb = newGainDb;
    tuneSt = newTuneSt;
    fineTuneCents = newFineTuneCents;
    pan = newPan;
    layer = newLayer;
    soundSet = newSoundSet;
    oneShot = newOneShot;
}

// Appends a copy, so later changes to the caller's element don't reach the sound.
void SoundDefinition::addSoundElementDefinition (const SoundElementDefinition& element)
{
    soundElementDefinitions.push_back (element);
}

bool SoundDefinition::hasLoops() const
{
    // Only the mode counts: a CONTINUOUS loop from 0 to 0 gives true, though fits() rejects it.
    for (const auto& element : soundElementDefinitions)
        for (const auto& loop : element.sampleLoops)
            if (loop.isOn())
                return true;

    return false;
}

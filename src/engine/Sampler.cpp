#include "engine/Sampler.h"

#include "definition/PatchDefinition.h"

#include <algorithm>

namespace
{
// Key groups beyond this many have no parameters and so take no notes.
constexpr int maxKeyGroups = 12;
} // namespace

Sampler::Sampler (PluginParameters* parametersToUse)
    : parameters (parametersToUse)
{
    keyGroupOfNote.fill (-1);
}

Sampler::~Sampler() = default;

void Sampler::setPatchDefinition (PatchDefinition* patch)
{
    lastPressureValue = 0;
    previousPressureValue = 0;
    lastPitchWheelValue = 8192;
    semitoneOffset = 0;
    previousSemitoneOffset = 0;
    currentSoundSet = 0;
    keyGroupOfNote.fill (-1);

    patchDefinition = patch;
    if (patch == nullptr)
        return;

    const int groups = std::min ((int) patch->keyGroups.size(), maxKeyGroups);
    for (int i = 0; i < groups; ++i)
    {
        const auto& group = patch->keyGroups[(size_t) i];
        if (group.rangeFromKey > group.rangeToKey)
            continue;

        const int from = std::max (group.rangeFromKey, 0);
        const int to = std::min (group.rangeToKey, 127);
        for (int note = from; note <= to; ++note)
            keyGroupOfNote[(size_t) note] = i;
    }
}

int Sampler::killAllNotes (int)
{
    if (patchDefinition == nullptr)
        return 0;

    const juce::ScopedLock sl (lock);
    for (int i = voices.size(); --i >= 0;)
        stopVoice (voices.getUnchecked (i), 1.0f, false);

    return voices.size();
}

int Sampler::getKeyGroupOfNote (int note) const noexcept
{
    if (note < 0 || note > 127)
        return -1;
    return keyGroupOfNote[(size_t) note];
}

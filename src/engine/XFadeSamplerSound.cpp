#include "engine/XFadeSamplerSound.h"

#include "container/SampleBin.h"
#include "definition/SoundDefinition.h"

#include <algorithm>

SampleBinSample* XFadeSamplerSoundElement::chooseSample (juce::Random& random) noexcept
{
    const int n = (int) samples.size();

    if (n == 0)
        return nullptr;

    switch (roundRobinType)
    {
        case SoundElementDefinition::CYCLE:
        {
            int index = roundRobinIndex + 1;

            // >= rather than ==: the index never exceeds n - 1 from here, but a
            // stale value must not walk off the list.
            if (index >= n || index < 0)
                index = 0;

            roundRobinIndex = index;
            return samples[(size_t) index];
        }

        case SoundElementDefinition::RANDOM:
            roundRobinIndex = random.nextInt (n);
            return samples[(size_t) roundRobinIndex];

        default:
            // OFF, and any type a newer document might carry: the first sample.
            return samples.front();
    }
}

XFadeSamplerSound::XFadeSamplerSound (const SoundDefinition* soundDefinition, SampleBin* sampleBin,
                                      std::string& missingSamples)
    : definition (soundDefinition)
{
    if (definition == nullptr)
        return;

    const auto& elementDefinitions = definition->soundElementDefinitions;
    const size_t numElements = elementDefinitions.size();
    elements.reserve (numElements);

    for (size_t e = 0; e < numElements; ++e)
    {
        const auto& elementDefinition = elementDefinitions[e];
        const auto& names = elementDefinition.sampleNames;

        // Without round robin only the first name can ever play, so the others
        // are neither loaded nor reported as missing.
        const size_t numToResolve = elementDefinition.roundRobinType == SoundElementDefinition::OFF
                                      ? std::min<size_t> (1, names.size())
                                      : names.size();

        XFadeSamplerSoundElement element;
        element.roundRobinType = elementDefinition.roundRobinType;
        element.samples.reserve (numToResolve);

        for (size_t i = 0; i < numToResolve; ++i)
        {
            SampleBinSample* sample = sampleBin != nullptr ? sampleBin->getSample (names[i]) : nullptr;

            if (sample == nullptr)
            {
                allSamplesLoaded = false;
                missingSamples += names[i];
                missingSamples += "\n";
                continue;
            }

            sampleBin->loadAudioData (sample);
            element.samples.push_back (sample);
        }

        elements.push_back (std::move (element));
    }
}

XFadeSamplerSound::~XFadeSamplerSound() = default;

bool XFadeSamplerSound::appliesToNote (int midiNoteNumber)
{
    return definition != nullptr
        && definition->noteRangeFrom <= midiNoteNumber
        && midiNoteNumber <= definition->noteRangeTo;
}

bool XFadeSamplerSound::appliesToChannel (int)
{
    return true;
}

bool XFadeSamplerSound::appliesTo (int soundSet, int midiNoteNumber)
{
    return appliesToNote (midiNoteNumber) && definition->soundSet == soundSet;
}

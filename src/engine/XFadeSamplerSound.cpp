#include "engine/XFadeSamplerSound.h"

#include "Decibels.h"
#include "engine/VelocityToGainMapper.h"

#include "container/SampleBin.h"
#include "definition/InstrumentSchema.h"
#include "definition/SoundDefinition.h"
#include "parameters/PluginParameters.h"

#include <algorithm>

namespace
{
// A value of the patch's envelope as the host parameter holding it took it.
float held (float value, const char* attribute)
{
    const auto& record = InstrumentSchema::envelope[attribute];
    return std::clamp (value, (float) record.low.value_or (value), (float) record.high.value_or (value));
}

// A sound's own value, moved in the proportion the host's parameter moved
// the patch's; where the patch gives 0 there is no proportion, and the
// parameter's value adds on.
float scaled (float own, float patchValue, float parameter) noexcept
{
    if (patchValue > 0.0f)
        return own * (parameter / patchValue);

    return own + parameter;
}
} // namespace

SampleBinSample* XFadeSamplerSoundElement::chooseSample (juce::Random& random) noexcept
{
    const int take = chooseTake (random);
    return take >= 0 ? samples[(size_t) take] : nullptr;
}

int XFadeSamplerSoundElement::chooseTake (juce::Random& random) noexcept
{
    const int n = (int) samples.size();

    if (n == 0)
        return -1;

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
            return index;
        }

        case SoundElementDefinition::RANDOM:
            roundRobinIndex = random.nextInt (n);
            return roundRobinIndex;

        default:
            // OFF, and any type a newer document might carry: the first sample.
            return 0;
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
        element.loops.reserve (numToResolve);
        // One-shot and release notes play their samples through.
        const bool loopsPlay = ! definition->oneShot && ! definition->releaseTrigger;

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

            SampleLoop loop;

            if (loopsPlay && i < elementDefinition.sampleLoops.size() && elementDefinition.sampleLoops[i].fits (sample->lengthInSamples))
                loop = elementDefinition.sampleLoops[i];

            // The loop's frames are read over and over: they stay in memory, and
            // only what follows the loop streams.
            sampleBin->loadAudioData (sample, loop.isOn() ? loop.end + 1 : 0);
            element.samples.push_back (sample);
            element.loops.push_back (loop);
        }

        elements.push_back (std::move (element));
    }
}

XFadeSamplerSound::~XFadeSamplerSound() = default;

bool XFadeSamplerSound::appliesToNote (int midiNoteNumber) const noexcept
{
    return definition != nullptr
        && definition->noteRangeFrom <= midiNoteNumber
        && midiNoteNumber <= definition->noteRangeTo;
}

bool XFadeSamplerSound::appliesToChannel (int) const noexcept
{
    return true;
}

bool XFadeSamplerSound::triggersOnRelease() const noexcept
{
    return definition != nullptr && definition->releaseTrigger;
}

bool XFadeSamplerSound::appliesTo (int soundSet, int midiNoteNumber) const noexcept
{
    return appliesToNote (midiNoteNumber) && definition->soundSet == soundSet;
}

bool XFadeSamplerSound::soundsAtVelocity (float velocity) const noexcept
{
    if (definition == nullptr)
        return false;

    const size_t numLayers = std::min (elements.size(), definition->soundElementDefinitions.size());

    for (size_t e = 0; e < numLayers; ++e)
    {
        const auto& layer = definition->soundElementDefinitions[e];
        const float weight = VelocityToGainMapper::layerWeight (definition->xFade, velocity, velocity,
                                                                layer.velocityRangeFrom, layer.velocityRangeTo,
                                                                layer.xFadeVelocityTo);
        if (weight > 0.0f && decibelsToGain (layer.gainDb) > 0.0f)
            return true;
    }

    return false;
}

void XFadeSamplerSound::setPatchEnvelope (const AHDSREnvelopeDefinition& envelope) noexcept
{
    patchEnvelope = envelope;
    patchEnvelope.offsetTime = held (envelope.offsetTime, "offsetTime");
    patchEnvelope.attackTime = held (envelope.attackTime, "attackTime");
    patchEnvelope.holdTime = held (envelope.holdTime, "holdTime");
    patchEnvelope.decayTime = held (envelope.decayTime, "decayTime");
    patchEnvelope.releaseTime = held (envelope.releaseTime, "releaseTime");
    patchSustainLevel = decibelsToGain (held (envelope.sustainDb, "sustainDb"));
}

EnvelopeSettings XFadeSamplerSound::envelopeFor (const PluginParameters& parameters) const noexcept
{
    EnvelopeSettings settings;
    settings.offsetTime = parameters.offsetT->get();
    settings.attackTime = parameters.attackT->get();
    settings.holdTime = parameters.holdT->get();
    settings.decayTime = parameters.decayT->get();
    settings.sustainLevel = parameters.sustainLevel->get();
    settings.releaseTime = parameters.releaseT->get();

    const bool own = definition != nullptr && definition->envelope.has_value();
    const auto& curves = own ? *definition->envelope : patchEnvelope;
    settings.exponentialAttack = curves.attackCurve == AHDSREnvelopeDefinition::EXPONENTIAL;
    settings.exponentialDecay = curves.decayCurve == AHDSREnvelopeDefinition::EXPONENTIAL;
    settings.exponentialRelease = curves.releaseCurve == AHDSREnvelopeDefinition::EXPONENTIAL;

    if (! own)
        return settings;

    const auto& envelope = *definition->envelope;
    settings.offsetTime = std::max (0.0f, scaled (envelope.offsetTime, patchEnvelope.offsetTime, settings.offsetTime));
    settings.attackTime = std::max (0.0f, scaled (envelope.attackTime, patchEnvelope.attackTime, settings.attackTime));
    settings.holdTime = std::max (0.0f, scaled (envelope.holdTime, patchEnvelope.holdTime, settings.holdTime));
    settings.decayTime = std::max (0.0f, scaled (envelope.decayTime, patchEnvelope.decayTime, settings.decayTime));
    settings.releaseTime = std::max (0.0f, scaled (envelope.releaseTime, patchEnvelope.releaseTime, settings.releaseTime));

    // Levels move by the factor the parameter moved the patch's sustain; a
    // silent patch sustain gives no factor, and the sound keeps its own.
    const float ownSustain = decibelsToGain (std::min (envelope.sustainDb, 0.0f));
    settings.sustainLevel = patchSustainLevel > 0.0f ? std::min (1.0f, ownSustain * (settings.sustainLevel / patchSustainLevel))
                                                     : ownSustain;
    return settings;
}

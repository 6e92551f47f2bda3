#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

#include "definition/SoundDefinition.h"
#include "engine/Envelope.h"

class SampleBin;
struct PluginParameters;
struct SampleBinSample;

// One velocity layer of a sampler sound: the samples it resolved in the bin, the
// loop each plays with, and the round-robin state that every voice playing the
// sound shares.
struct XFadeSamplerSoundElement
{
    std::vector<SampleBinSample*> samples;
    std::vector<SampleLoop> loops;   // one per sample; a loop that does not fit it plays as none
    int roundRobinType = 0;    // SoundElementDefinition::ROUNDROBINTYPE
    int roundRobinIndex = -1;  // sample chosen for the latest note; -1 before the first

    // Picks the take for a new note and advances the round robin: its index in
    // samples, or -1 when the element resolved no sample. Random choices draw
    // from the given generator, the sampler's, so that instances never share a
    // sequence and a render can repeat one by seeding it.
    // Audio thread only (note start); no allocation.
    int chooseTake (juce::Random& random) noexcept;
    // The sample of chooseTake, or null.
    SampleBinSample* chooseSample (juce::Random& random) noexcept;
};

// The synthesiser sound for one SoundDefinition of the current patch. Building it
// resolves and loads the samples of every element; afterwards it only answers
// which notes it plays and hands voices their samples.
//
// Threads: constructed and destroyed on the thread that sets the patch (the
// message thread), while the sampler holds no sounds. appliesTo, appliesToNote,
// soundsAtVelocity and chooseSample run on the audio thread only; the
// round-robin state has no lock because nothing else touches it.
class XFadeSamplerSound : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<XFadeSamplerSound>;

    // definition and bin are not owned and must outlive the sound. Every sample
    // name the bin does not hold is appended to missingSamples with a "\n" and
    // leaves allSamplesLoaded false. Throws std::bad_alloc when memory runs out.
    XFadeSamplerSound (const SoundDefinition* definition, SampleBin* sampleBin, std::string& missingSamples);
    ~XFadeSamplerSound() override;

    bool appliesToNote (int midiNoteNumber) const noexcept;
    bool appliesToChannel (int midiChannel) const noexcept;

    // The sampler's question for a note-on or retrigger: the note lies in the
    // sound's range and the sound belongs to the given sound set.
    bool appliesTo (int soundSet, int midiNoteNumber) const noexcept;

    // Whether a note of this velocity (0..1) sounds in some layer while the
    // layer weights follow velocity alone: a layer whose range, cross-fade
    // included, leaves the velocity out, or whose gain is nothing, is silent.
    bool soundsAtVelocity (float velocity) const noexcept;

    // Sounds when a key is let go rather than struck.
    bool triggersOnRelease() const noexcept;

    // The envelope of the patch the sound is placed in, which its notes play
    // with unless the sound has one of its own. Message thread, before the
    // sound plays; without it the patch's envelope counts as all linear and 0.
    void setPatchEnvelope (const AHDSREnvelopeDefinition& patchEnvelope) noexcept;

    // The envelope a note starts with. The host's envelope parameters hold
    // the patch's envelope; a sound's own envelope moves in the same
    // proportion as they move away from the patch's values (twice the
    // patch's release doubles the sound's), or by the same amount where the
    // patch's value is 0. Audio thread; no allocation.
    EnvelopeSettings envelopeFor (const PluginParameters& parameters) const noexcept;

    std::vector<XFadeSamplerSoundElement> elements;
    const SoundDefinition* definition;
    bool allSamplesLoaded = true;

private:
    // The patch's envelope as its host parameters were set from it.
    AHDSREnvelopeDefinition patchEnvelope;
    float patchSustainLevel = 1.0f;

public:

    JUCE_DECLARE_NON_COPYABLE (XFadeSamplerSound)
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

struct PluginParameters;
class PatchDefinition;

// The note logic and voice pool of the instrument, on top of JUCE's
// synthesiser.
//
// Threads: renderNextBlock runs on the audio thread and holds the
// synthesiser lock for the whole block. setPatchDefinition and killAllNotes
// are called from the message thread by the processor, which holds the same
// lock around them so they never interleave with a block.
class Sampler : public juce::Synthesiser
{
public:
    explicit Sampler (PluginParameters* parameters);
    ~Sampler() override;

    // Attaches a patch, or detaches with nullptr. Either way the pitch-wheel,
    // pressure and sound-set state starts afresh.
    void setPatchDefinition (PatchDefinition* patch);
    PatchDefinition* getPatchDefinition() const noexcept { return patchDefinition; }

    // Stops every voice at once, without tail. Returns the number of voices
    // stopped; 0 when no patch is attached. The argument is not used.
    int killAllNotes (int unused);

    // The synthesiser's own re-entrant lock, held by renderNextBlock for a
    // whole block. The processor takes it around detaching and attaching a
    // patch so that no block sees a half-changed sampler.
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    // Key group that owns a played note, or -1 (also for notes outside 0..127).
    int getKeyGroupOfNote (int note) const noexcept;

private:
    PluginParameters* parameters;
    int currentSoundSet = 0;
    std::array<int, 128> keyGroupOfNote;
    PatchDefinition* patchDefinition = nullptr;
    int lastPressureValue = 0;
    int previousPressureValue = 0;
    int lastPitchWheelValue = 8192;
    int semitoneOffset = 0;
    int previousSemitoneOffset = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sampler)
};

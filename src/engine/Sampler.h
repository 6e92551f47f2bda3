#pragma once

#include "Limits.h"

#include "engine/KeyswitchReport.h"
#include "engine/PitchWheel.h"
#include "engine/XFadeSamplerVoice.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <cstdint>
#include <vector>

struct PluginParameters;
struct KeyGroupDefinition;
struct KeyswitchDefinition;
class PatchDefinition;
class SampleLoader;
class XFadeSamplerSound;

// The note logic of the instrument on top of JUCE's synthesiser: keyswitches
// that change the sound set or the legato mode, play-range and keyswitch-range
// shifts, key groups with their own mono switch and sound values, global mono
// with legato, replacement of a re-struck note within its layer, three
// pitch-wheel behaviours, one controller used as pressure, and release
// sounds, started when a key is let go (or the sustain pedal that held it).
//
// The sampler reads the parameters and writes none: what a keyswitch changes
// for the host (sound set, legato mode) it records in a KeyswitchReport, plays
// by it for the rest of the block, and the processor takes it afterwards.
//
// Threads: the MIDI handlers run on the audio thread inside renderNextBlock,
// which holds the synthesiser lock for the whole block; none of them
// allocates, locks anything else or logs. takeKeyswitchReport runs on the
// audio thread after the block. setPatchDefinition and killAllNotes are
// called from the message thread by the processor, which holds the same lock
// around them so they never interleave with a block.
class Sampler : public juce::Synthesiser
{
public:
    // One held note taken down by a semitone wheel step, to be started again
    // from the values it was started with.
    struct RetriggerNoteEntry
    {
        int note = -1;                 // the key the voice was started with
        float velocity = 0.0f;
        XFadeSamplerSound* sound = nullptr;
        VoiceStart start;
    };

    explicit Sampler (PluginParameters* parameters);
    ~Sampler() override;

    void noteOn (int midiChannel, int midiNoteNumber, float velocity) noexcept override;
    void noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff) noexcept override;
    void handlePitchWheel (int midiChannel, int wheelValue) noexcept override;
    void handleController (int midiChannel, int controllerNumber, int controllerValue) noexcept override;
    void handleSustainPedal (int midiChannel, bool isDown) override;
    void allNotesOff (int midiChannel, bool allowTailOff) override;

protected:
    // The framework's stealing order (oldest note of the same key first, then
    // the oldest released, the oldest without a finger on it, the oldest
    // unprotected; the lowest and highest held notes last), without the
    // framework's habit of freeing and regrowing its scratch list on every
    // call, which would allocate on the audio thread.
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel,
                                              int midiNoteNumber) const override;

    // Renders the typed voices, reading the parameters they share once.
    void renderVoices (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples) override;
    using juce::Synthesiser::renderVoices;

public:
    // The sampler plays only its own voices and sounds; these take the
    // framework's places, so that the audio thread finds them typed.
    // Message thread, under the lock like the framework's own.
    XFadeSamplerVoice* addVoice (XFadeSamplerVoice* newVoice);
    void clearVoices();
    XFadeSamplerSound* addSound (XFadeSamplerSound* newSound);
    void clearSounds();

    // The loader the voices queue their streamed loads to, woken once after
    // each run of the voices rather than once for every load. Without one,
    // every queued load wakes it itself. Message thread, before rendering.
    void setSampleLoader (SampleLoader* loaderToWake) noexcept { sampleLoader = loaderToWake; }

    // Attaches a patch, or detaches with nullptr. Either way the pitch-wheel,
    // pressure and sound-set state starts afresh, and a keyswitch change not
    // yet taken is dropped: it belonged to the patch that is gone.
    void setPatchDefinition (PatchDefinition* patch);
    PatchDefinition* getPatchDefinition() const noexcept { return patchDefinition; }

    // Stops every voice at once, without tail, and returns how many voices the
    // sampler has (idle ones are stopped too); 0, stopping nothing, when no
    // patch is attached. The argument is not used.
    int killAllNotes (int unused);

    // Restarts the held notes of a channel at their key plus the current
    // semitone offset, with the retrigger release, offset and attack times.
    void retriggerAllNotes (int midiChannel) noexcept;

    // The synthesiser's own re-entrant lock, held by renderNextBlock for a
    // whole block. The processor takes it around detaching and attaching a
    // patch so that no block sees a half-changed sampler.
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    // Key group that owns a played note, or -1 (also for notes outside 0..127).
    int getKeyGroupOfNote (int note) const noexcept;

    // Seeds the generator random round robin draws from. Each sampler owns one,
    // seeded from the system's entropy at construction, so instances draw
    // independent sequences; an offline render seeds it to repeat itself.
    // Message thread; takes the lock.
    void setRandomSeed (juce::int64 seed);

    // What keyswitches changed since the last call, for the processor to
    // write into the parameters after the block; from then on the sampler
    // follows the parameters again. Audio thread; takes the lock, which the
    // block has just released.
    KeyswitchReport takeKeyswitchReport() noexcept;

    // Voices holding a note, counted under one lock rather than one per voice
    // (the framework's getVoice takes the lock each time).
    int countSoundingVoices() const noexcept;
    // The same without taking it, for inspection.
    const KeyswitchReport& getKeyswitchReport() const noexcept { return keyswitchReport; }

    int getCurrentSoundSet() const noexcept { return currentSoundSet; }
    int getSemitoneOffset() const noexcept { return semitoneOffset; }

    // Whole semitones of a wheel value (0..16383, centre 8192) for a wheel
    // range, truncated toward zero; and the wheel value that bends a voice by
    // a whole number of semitones. A range of 0 gives 0 and the centre.
    static int semitoneOffsetOfWheel (int wheelValue, int range) noexcept;
    static int wheelValueOfSemitoneOffset (int semitones, int range) noexcept;

private:
    PluginParameters* parameters;
    SampleLoader* sampleLoader = nullptr;
    // Shared by the voices (addVoice hands it over); drawn from on the audio
    // thread only.
    juce::Random random;
    int currentSoundSet = 0;
    // Keyswitch changes not yet taken; they stand in for the parameters they
    // will be written to.
    KeyswitchReport keyswitchReport;
    std::array<int, Limits::numMidiNotes> keyGroupOfNote;
    PatchDefinition* patchDefinition = nullptr;
    int lastPressureValue = 0;
    int previousPressureValue = 0;
    int lastPitchWheelValue = PitchWheel::centre;

    // What a key's release sounds need of the note that struck it.
    struct StruckKey
    {
        float velocity = 0.0f;             // 0: no note to release
        int channel = 0;
        int soundSet = 0;                  // the set the note was struck in
        juce::int64 struckAt = 0;          // in samples rendered
        bool waitsForPedal = false;        // let go while the sustain pedal held it
    };

    std::array<StruckKey, Limits::numMidiNotes> struckKeys {};
    std::array<bool, 17> sustainPedalDown {};   // by MIDI channel, 1 to 16
    juce::int64 samplesRendered = 0;
    int semitoneOffset = 0;
    int previousSemitoneOffset = 0;
    // Reserved for the most voices a patch can have, so a retrigger on the
    // audio thread never grows it.
    std::vector<RetriggerNoteEntry> retriggerNotes;
    // Scratch of findVoiceToSteal, reserved like retriggerNotes.
    mutable std::vector<juce::SynthesiserVoice*> stealCandidates;
    // The framework's voices and sounds, typed, in the same order.
    std::vector<XFadeSamplerVoice*> samplerVoices;
    std::vector<VoiceLookahead> voiceLookahead;   // each voice's, in the same order
    std::vector<XFadeSamplerSound*> samplerSounds;

    // First key of the shifted keyswitch range, or nothing when the note lies
    // outside it.
    bool isInKeyswitchRange (int note, int& rangeLow) const noexcept;
    const KeyswitchDefinition* findKeyswitch (int key) const noexcept;
    int playNoteOf (int note) const noexcept;
    void keyswitchDown (const KeyswitchDefinition& keyswitch) noexcept;
    void keyswitchUp (const KeyswitchDefinition& keyswitch) noexcept;
    XFadeSamplerSound* findSoundFor (int midiChannel, int note) const noexcept;
    void applyCrossFade (XFadeSamplerVoice& voice, float velocity) const noexcept;
    int pitchWheelMode() const noexcept;
    int pressureMode() const noexcept;
    bool legatoIsSimple() const noexcept;
    // The sound set and legato mode in force: a keyswitch's pending change,
    // else the parameter.
    int soundSetInForce() const noexcept;
    int legatoModeInForce() const noexcept;

    // The steps of a note-on. Each release returns the number of voices it
    // took down, which decides whether the new note starts legato.
    int releaseChannel (int midiChannel) noexcept;
    int releaseKeyGroup (int midiChannel, const KeyGroupDefinition* keyGroup, bool legato) noexcept;
    int releaseSameLayer (int midiChannel, int playNote, int layer) noexcept;
    VoiceStart noteStartFor (int playNote, int keyGroupIndex) const noexcept;
    // The voice that started, or null.
    XFadeSamplerVoice* startSound (XFadeSamplerSound& sound, int midiChannel, int playNote, float velocity,
                                   const VoiceStart& start) noexcept;
    // A key let go: its release sounds start now, or with the sustain pedal's release.
    void keyLetGo (int midiChannel, int playNote) noexcept;
    void startReleaseSounds (int playNote) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sampler)
};

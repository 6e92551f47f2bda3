#pragma once

#include "Limits.h"

#include "engine/ChannelControllers.h"
#include "engine/KeyswitchReport.h"
#include "engine/LoadedPatch.h"
#include "engine/PitchWheel.h"
#include "engine/XFadeSamplerSound.h"
#include "engine/XFadeSamplerVoice.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct PluginParameters;
struct KeyGroupDefinition;
struct KeyswitchDefinition;
class PatchDefinition;
class SampleLoader;

// The note logic of the instrument: keyswitches that change the sound set or
// the legato mode, play-range and keyswitch-range shifts, key groups with
// their own mono switch and sound values, global mono with legato,
// replacement of a re-struck note within its layer, three pitch-wheel
// behaviours, one controller used as pressure, the sustain and sostenuto
// pedals, and release sounds, started when a key is let go (or the sustain
// pedal that held it). It owns its voices and holds its sounds, walks each
// block's MIDI itself and renders between the events, so every event takes
// effect at its own frame, however close the events lie.
//
// The sampler reads the parameters and writes none: what a keyswitch changes
// for the host (sound set, legato mode) it records in a KeyswitchReport, plays
// by it for the rest of the block, and the processor takes it afterwards.
//
// A patch reaches it whole, built off the audio thread (a LoadedPatch), and is
// published with one pointer swap: the next block takes it up, and the notes
// of the patch before it end with a short fade. The audio thread hands the
// patch it let go back through a queue, and the message thread frees it.
//
// Threads: renderNextBlock and the MIDI handlers run on the audio thread;
// none of them allocates, locks, waits or logs. takeKeyswitchReport and
// takeProgramChange run on the audio thread after the block. publish and
// collectRetired run off the audio thread while blocks render; they, the
// rate and dropPatches change or walk the published patches and come one at
// a time (the processor makes its patch changes one at a time under a lock of
// its own, which the audio thread never takes). The rest (voices, sounds and
// a patch set directly, the seed) is for the message thread while no block
// renders: construction, prepareToPlay, tests.
class Sampler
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
    ~Sampler();

    // Renders numSamples frames from startSample on, taking each event of
    // midiData at its own frame; events at or past the block's end take
    // effect after it. A patch published since the last block plays from the
    // block's first frame.
    void renderNextBlock (juce::AudioBuffer<float>& outputAudio, const juce::MidiBuffer& midiData,
                          int startSample, int numSamples) noexcept;
    // One event of a block, from its raw bytes.
    void handleMidiEvent (const juce::uint8* data, int size) noexcept;

    void noteOn (int midiChannel, int midiNoteNumber, float velocity) noexcept;
    void noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff) noexcept;
    void handlePitchWheel (int midiChannel, int wheelValue) noexcept;
    void handleController (int midiChannel, int controllerNumber, int controllerValue) noexcept;
    void handleSustainPedal (int midiChannel, bool isDown) noexcept;
    void handleSostenutoPedal (int midiChannel, bool isDown) noexcept;
    void allNotesOff (int midiChannel, bool allowTailOff) noexcept;

    // Ends all notes and takes the new rate, for every patch's voices too, and
    // makes room for blocks of up to maxBlockSize frames.
    void prepareToPlay (double newRate, int maxBlockSize);
    void setCurrentPlaybackSampleRate (double newRate);
    double getSampleRate() const noexcept { return sampleRate; }

    // Hands a patch to the audio thread: the next block plays it. A patch
    // published before it that no block has taken up yet is dropped. Frees
    // what the audio thread has let go. Any thread but the audio thread, one
    // at a time with the other calls that change the published patches.
    void publish (std::unique_ptr<LoadedPatch> patch);
    // Frees the patches the audio thread has let go. As publish.
    void collectRetired();
    // Frees every published patch and plays the voices set directly again.
    // Message thread, while no block renders.
    void dropPatches();
    // Patches published and not yet freed (the one playing among them).
    int getNumPublishedPatches();
    // The loader of the patch playing, or null. Audio thread, or while no block renders.
    SampleLoader* getPlayingLoader() const noexcept { return playing->loader; }

    // Streamed reads in the next blocks must wait for their frames (an
    // offline render), in the patch playing and in those taken up later.
    // Audio thread, before the block.
    void setNonRealtime (bool isNonRealtime) noexcept;

    // A MIDI program change the last block received (its number), or -1;
    // taking it clears it. Audio thread, after the block.
    int takeProgramChange() noexcept { return std::exchange (programChange, -1); }

    // Voices and sounds set directly, which the sampler plays until a patch
    // is published (tests, tools), and those of the patch playing. Message
    // thread, while no block renders.
    XFadeSamplerVoice* addVoice (std::unique_ptr<XFadeSamplerVoice> newVoice);
    void clearVoices();
    int getNumVoices() const noexcept { return (int) playing->voices.size(); }
    XFadeSamplerVoice* getVoice (int index) const noexcept;
    XFadeSamplerSound* addSound (XFadeSamplerSound::Ptr newSound);
    void clearSounds();
    int getNumSounds() const noexcept { return (int) playing->sounds.size(); }
    XFadeSamplerSound* getSound (int index) const noexcept;

    // Whether a note may take a sounding voice when none is free (on by default).
    void setNoteStealingEnabled (bool shouldSteal) noexcept { stealingEnabled = shouldSteal; }

    // The loader the voices set directly queue their streamed loads to, woken
    // once after each run of the voices rather than once for every load.
    // Without one, every queued load wakes it itself.
    void setSampleLoader (SampleLoader* loaderToWake) noexcept { direct.loader = loaderToWake; }

    // Attaches a patch to the voices and sounds set directly, or detaches
    // with nullptr. Either way the pitch-wheel, pressure and sound-set state
    // starts afresh, and a keyswitch change not yet taken is dropped: it
    // belonged to the patch that is gone.
    void setPatchDefinition (const PatchDefinition* patch);
    // The patch the notes play by, or none.
    const PatchDefinition* getPatchDefinition() const noexcept { return playing->definition; }

    // Stops every voice at once, without tail, and returns how many voices the
    // sampler has (idle ones are stopped too); 0, stopping nothing, when no
    // patch is attached. The argument is not used.
    int killAllNotes (int unused);

    // Restarts the held notes of a channel at their key plus the current
    // semitone offset, with the retrigger release, offset and attack times.
    void retriggerAllNotes (int midiChannel) noexcept;

    // Key group that owns a played note, or -1 (also for notes outside 0..127).
    int getKeyGroupOfNote (int note) const noexcept;

    // Seeds the generator random round robin draws from. Each sampler owns one,
    // seeded from the system's entropy at construction, so instances draw
    // independent sequences; an offline render seeds it to repeat itself.
    void setRandomSeed (juce::int64 seed);

    // What keyswitches changed since the last call, for the processor to
    // write into the parameters after the block; from then on the sampler
    // follows the parameters again. Audio thread.
    KeyswitchReport takeKeyswitchReport() noexcept;

    // Voices of the patch playing that hold a note. Audio thread, or while no
    // block renders.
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
    double sampleRate = 0.0;
    bool stealingEnabled = true;
    bool nonRealtime = false;
    int programChange = -1;
    // Counts note starts, so stealing can find the oldest note.
    std::uint32_t noteStarts = 0;

    // The voices and sounds set directly, and what the audio thread plays:
    // those, or the patch published last that a block took up.
    SamplerPatch direct;
    SamplerPatch* playing = &direct;
    // The patch before it while its notes fade out, for fadeRemaining more
    // samples of fadeLength.
    SamplerPatch* fading = nullptr;
    int fadeRemaining = 0;
    int fadeLength = 1;
    juce::AudioBuffer<float> fadeScratch;

    // Published patches, owned off the audio thread; the one published last
    // waits in pending until a block takes it up. Patches the audio thread
    // let go come back through the retired queue.
    std::vector<std::unique_ptr<LoadedPatch>> published;
    std::atomic<SamplerPatch*> pending { nullptr };
    static constexpr int retiredCapacity = 16;
    std::array<SamplerPatch*, retiredCapacity> retiredSlots {};
    juce::AbstractFifo retiredQueue { retiredCapacity };
    // Shared by the voices (addVoice hands it over); drawn from on the audio
    // thread only.
    juce::Random random;
    int currentSoundSet = 0;
    // Keyswitch changes not yet taken; they stand in for the parameters they
    // will be written to.
    KeyswitchReport keyswitchReport;
    std::array<int, Limits::numMidiNotes> keyGroupOfNote;
    int lastPressureValue = 0;
    int previousPressureValue = 0;
    int lastPitchWheelValue = PitchWheel::centre;
    // The channels' volume, expression, pan, wheel and cutoff controller.
    ChannelControllers controllers;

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
    std::array<bool, 17> sustainPedalDown {};   // by MIDI channel, 1 to 16 (0 unused)
    juce::int64 samplesRendered = 0;
    int semitoneOffset = 0;
    int previousSemitoneOffset = 0;
    // Reserved for the most voices a patch can have, so a retrigger on the
    // audio thread never grows it.
    std::vector<RetriggerNoteEntry> retriggerNotes;
    // Scratch of findVoiceToSteal, reserved like retriggerNotes.
    mutable std::vector<XFadeSamplerVoice*> stealCandidates;

    // First key of the shifted keyswitch range, or nothing when the note lies
    // outside it.
    bool isInKeyswitchRange (int note, int& rangeLow) const noexcept;
    const KeyswitchDefinition* findKeyswitch (int key) const noexcept;
    int playNoteOf (int note) const noexcept;
    void keyswitchDown (const KeyswitchDefinition& keyswitch) noexcept;
    void keyswitchUp (const KeyswitchDefinition& keyswitch) noexcept;
    XFadeSamplerSound* findSoundFor (int midiChannel, int note) const noexcept;
    bool isSustainPedalDown (int midiChannel) const noexcept;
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
    int releaseSameLayer (int midiChannel, int playNote, int layer, std::uint32_t startsBefore) noexcept;
    // Whether a voice started before the start of that order number.
    bool startedBefore (const XFadeSamplerVoice& voice, std::uint32_t startsBefore) const noexcept;
    // Lets go of the voices of a key on a channel, except those a pedal holds.
    void releaseKey (int midiChannel, int key, float velocity, bool allowTailOff) noexcept;
    VoiceStart noteStartFor (int playNote, int keyGroupIndex) const noexcept;
    // Cuts the notes on the channel, started before startsBefore, that a
    // note of the sound's choke group cuts.
    void chokeFor (const XFadeSamplerSound& sound, int midiChannel, std::uint32_t startsBefore) noexcept;
    // The voice that started, or null; first cuts what the sound's choke
    // group cuts of the notes started before startsBefore.
    XFadeSamplerVoice* startSound (XFadeSamplerSound& sound, int midiChannel, int playNote, float velocity,
                                   const VoiceStart& start, std::uint32_t startsBefore) noexcept;
    XFadeSamplerVoice* findFreeVoice (int midiNoteNumber, bool stealing) const noexcept;
    // The oldest note of the same key first, then the oldest released, the
    // oldest without a finger on it, the oldest unprotected; the lowest and
    // highest held notes last.
    XFadeSamplerVoice* findVoiceToSteal (int midiNoteNumber) const noexcept;
    // What sets a new voice's layer weights in the pressure mode in force.
    float crossFadeInputFor (float velocity) const noexcept;
    // A controller the voices follow through the channel's values.
    void followController (int midiChannel, int controllerNumber, int controllerValue) noexcept;
    // Sends a wheel value to every voice of a channel.
    void pitchWheelToChannel (int midiChannel, int wheelValue) noexcept;
    // Renders a patch's voices over part of the block.
    void renderVoices (SamplerPatch& patch, juce::AudioBuffer<float>& outputAudio, int startSample,
                       int numSamples) noexcept;
    // Renders the playing patch's voices, with the loader's wake-ups held.
    void renderPlaying (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples) noexcept;
    // Takes up a published patch; the one playing starts to fade.
    void adoptPublishedPatch() noexcept;
    void renderFadingPatch (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples) noexcept;
    // Stops a patch's voices at once and hands it to the message thread.
    void retire (SamplerPatch& patch) noexcept;
    // The note state of a patch starts afresh.
    void resetNoteState() noexcept;
    // Frees a published patch.
    void forget (const SamplerPatch* patch);
    // A key let go: its release sounds start now, or with the sustain pedal's release.
    void keyLetGo (int midiChannel, int playNote) noexcept;
    void startReleaseSounds (int playNote) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sampler)
};

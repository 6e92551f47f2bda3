#pragma once

#include "ContainerWriter.h"
#include "ParameterHost.h"
#include "WrittenBin.h"
#include "definition/PatchDefinition.h"
#include "engine/SampleLoader.h"
#include "engine/Sampler.h"
#include "engine/XFadeSamplerSound.h"
#include "engine/XFadeSamplerVoice.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The sound engine without the processor: real parameters, a container
// written in code, and a Sampler with its voices and sounds. The envelope
// starts flat (full level from the first sample, no release) and velocity
// does not scale the level, so outputs show the engine's own maths.
//
// Voice tests add sounds with addSound and drive a voice with play; sampler
// tests fill `patch`, call build and send MIDI to `sampler`.
struct EngineRig
{
    explicit EngineRig (std::vector<ContainerWriter::Sample> samples, double outputRate = 48000.0, int numVoices = 1);
    ~EngineRig();

    // A sound on a definition the rig keeps; it takes no part in note-ons
    // unless it also belongs to the attached patch.
    XFadeSamplerSound* addSound (const SoundDefinition& definition);

    // Streaming from the container: long samples keep only their first
    // preloadFrames in memory and voices stream the rest through numRings rings.
    // Call before sounds are made, as a patch change does.
    void stream (int numRings, int preloadFrames, int loadFrames, int loadAtFramesLeft);
    // Runs the loader on a thread of its own, as the processor does.
    void startLoader();
    // Returns once no load is queued or running: real time at a pace the
    // loader keeps up with. Loads whose wake-up the sampler holds back are
    // woken for first, or, with heldLoads leftHeld, left queued: they wait
    // for a later block, as in real time, and the loads before them are done.
    enum class HeldLoads { woken, leftHeld };
    void waitForLoads (HeldLoads heldLoads = HeldLoads::woken);

    // Makes the sounds of `patch` and attaches it.
    void build();

    // A note start as the sampler makes it: the start values (the played
    // note as pitch note, then the caller's changes), start, cross-fade.
    void play (XFadeSamplerSound* sound, int note, float velocity,
               const std::function<void (VoiceStart&)>& prepare = {}, int voiceIndex = 0);

    // One block from one voice, into a buffer pre-filled with fill.
    juce::AudioBuffer<float> renderVoice (int numSamples, int numChannels = 2, float fill = 0.0f, int voiceIndex = 0);

    // One block from the sampler, without MIDI.
    juce::AudioBuffer<float> render (int numSamples);

    // What the processor does after each block: writes what the keyswitches
    // changed into the parameters.
    void publishKeyswitches();

    // Samples rendered through the sampler until no voice is active (capped).
    int samplesUntilSilent (int cap = 96000);

    XFadeSamplerVoice& voice (int index = 0);

    // Voices holding a note: (key, releasing) for each, in voice order.
    std::vector<std::pair<int, bool>> notes();
    // Voices holding a note that is not releasing, and the one on a key.
    std::vector<XFadeSamplerVoice*> sounding();
    XFadeSamplerVoice* soundingOn (int key);

    WrittenBin written;
    ParameterHost host;
    PluginParameters& p = host.parameters;
    PatchDefinition patch;
    SampleLoader loader;
    Sampler sampler { &p };
    std::uint32_t notesPlayed = 0;   // start orders of play
    std::vector<std::unique_ptr<SoundDefinition>> definitions;
    std::string missing;
    std::unique_ptr<juce::ThreadPool> loaderPool;
};

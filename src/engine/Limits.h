#pragma once

// Capacities and fixed sizes of the instrument, named once so that every
// unit sizes its tables and checks its ranges from the same numbers.
namespace Limits
{
    // Key groups a patch can define; each has its own set of parameters.
    constexpr int numKeyGroups = 12;

    // Layers with their own gain parameter; sounds on other layers have none.
    constexpr int numLayers = 4;

    // MIDI note numbers 0 to 127.
    constexpr int numMidiNotes = 128;

    // Voices a patch gets at most, whatever its setup document asks for. Far
    // beyond what a block can render in time, yet small enough that the voice
    // memory and the per-note search over the voices stay modest.
    constexpr int maxVoices = 512;

    // Attack, hold and decay; the sustain is the level the decay leaves.
    constexpr int numEnvelopeStages = 3;

    // Velocity layers one voice plays at once. Play data for this many are
    // reserved when a voice is made, so starting a note never allocates; a sound
    // with more layers plays its first ones only. One layer per MIDI velocity
    // step is already more than any velocity can tell apart.
    constexpr int maxSoundElements = 128;

    // A voice mixes its layers into scratch of this many samples before the
    // envelope and gains are applied; longer blocks are rendered in pieces.
    constexpr int voiceRenderChunk = 256;

    // Ceiling of the combined gains a voice applies (+120 dB). Gains from a setup
    // document are unbounded; without a ceiling their products overflow to
    // infinity and the output turns into infinities and NaNs.
    constexpr float maxVoiceGain = 1.0e6f;
}

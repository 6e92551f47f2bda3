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
}

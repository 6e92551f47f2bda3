#pragma once

struct PluginParameters;

// What the keyswitches of a block changed that hosts and the editor show as
// parameters: the sound set and the legato mode, each -1 while no keyswitch
// changed it. The sampler fills it while it handles the block's notes and
// plays by it until the processor takes it after the block and writes the
// parameters, so that no host notification starts inside the note handling.
//
// Threads: filled, taken and written on the audio thread. A fixed pair of
// values: recording a change never allocates.
struct KeyswitchReport
{
    int soundSet = -1;
    int legatoMode = -1;   // PatchDefinition::LEGATOMODE

    bool isEmpty() const noexcept   { return soundSet < 0 && legatoMode < 0; }

    // Writes the changed values, leaving the others alone. A parameter that
    // already holds its value notifies no one, as a keyswitch's own write did.
    void writeTo (PluginParameters& parameters) const;
};

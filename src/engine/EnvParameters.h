#pragma once

#include <vector>

// The stage list of one voice's envelope and its sample start offset.
// Filled at every note start on the audio thread; the lists are reserved for
// the attack, hold and decay stages at construction, so a note start only
// overwrites them in place and never allocates.
struct EnvParameters
{
    EnvParameters();

    // Gives stage 'stage' the duration 'time' (seconds) and target 'level'.
    // Stages beyond the current end are added, with any gap filled by stages
    // of time 0 and level 1 so that the new one lands at its index.
    // Throws std::out_of_range for a negative stage.
    void setParameter (int stage, float time, float level);

    // Where each sample starts reading, in seconds; not a delay.
    float offsetTime = 0.0f;

    // Level at note start. The initial value sits just at the silence
    // threshold; every note start sets it to 0.
    float startLevel = 6.3e-8f;

    std::vector<float> times;
    std::vector<float> levels;
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The demo's sustained pad: a few slightly detuned sawtooth-like voices with a slow
// swell and a gentle vibrato, rendered from fixed seeds so every build makes the same
// samples. "bright" keeps more upper harmonics (the loud velocity layer); "variant"
// changes the detuning and phases (the round-robin takes).
class PadTone
{
public:
    static juce::AudioBuffer<float> render (int midiNote, bool bright, int variant, double sampleRate, double seconds);
};

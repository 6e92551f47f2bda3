#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The piece that plays the demo's Organ patch: chords held for seconds on samples
// one second long, so that only their loops carry them, a few short notes whose
// key-up sounds come out loudest, and a last chord.
//
// tests/demo/check-demo listens at two moments it knows from here: 2.5 s to 3.8 s
// into the first chord, when every unlooped sample has ended (the lowest key
// plays its sample an octave down, two seconds long), and 16.2 s to 16.4 s,
// after the last chord's release at 16 s, when only the key-up sounds remain.
class OrganSong
{
public:
    static juce::MidiFile make();
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The short piece that plays the demo's first patch: eight bars of drums under a pad
// progression and a closing chord. It walks through what the patch can do: the kit's
// velocity layers (ghost notes and accents) and pans (a tom fill from right to left),
// the jazz snare and then the rock one, the hi-hat choke (an open hat cut by the next
// closed one), the pad's cross-faded layers and round robins, a pitch-wheel bend and
// long pad notes that stream from disk.
class DemoSong
{
public:
    static juce::MidiFile make();
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The events of a standard MIDI file as one sequence: all tracks merged, each event
// stamped with its time in seconds through the file's tempo map (or its SMPTE time
// base). Only channel messages are kept; meta events have no sound.
class MidiFileEvents
{
public:
    static bool load (const juce::File& file, juce::MidiMessageSequence& events, juce::String& error);
};

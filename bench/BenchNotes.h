#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>

// What the voice benchmarks share: how held notes are spread so that none
// replaces another, and time per unit of work.
namespace BenchNotes
{
    // Voice i plays its own key on its own channel.
    inline int channelOf (int i) { return 1 + i % 16; }
    inline int noteOf (int i)    { return 36 + (i / 16) % 64; }

    // Note-ons for the first numVoices voices, at the start of a block: all of
    // them, or those on one channel.
    inline juce::MidiBuffer strike (int numVoices, float velocity = 0.75f, int onlyChannel = 0)
    {
        juce::MidiBuffer midi;
        for (int i = 0; i < numVoices; ++i)
            if (onlyChannel == 0 || channelOf (i) == onlyChannel)
                midi.addEvent (juce::MidiMessage::noteOn (channelOf (i), noteOf (i), velocity), 0);
        return midi;
    }

    // Their note-offs.
    inline juce::MidiBuffer letGo (int numVoices)
    {
        juce::MidiBuffer midi;
        for (int i = 0; i < numVoices; ++i)
            midi.addEvent (juce::MidiMessage::noteOff (channelOf (i), noteOf (i)), 0);
        return midi;
    }

    inline double nsPer (std::chrono::steady_clock::duration time, double count)
    {
        return count > 0.0 ? (double) std::chrono::duration_cast<std::chrono::nanoseconds> (time).count() / count : 0.0;
    }
}

#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The one name of each key, as the system prints and reads it: key 60 (middle
// C) is "C4", so key 0 is "C-1" and key 127 is "G9". Black keys print with a
// sharp ("F#3"); a flat ("Eb2") reads as well.
//
// Stateless; any thread.
class KeyName
{
public:
    // "C4" for 60; a number outside 0 to 127 prints as the number alone, since
    // no key has that name.
    static juce::String of (int key);

    // "60 (C4)": a key number as a message quotes it, named where it is a key.
    static juce::String numbered (int key);

    // The key a note name names: a letter A to G (either case), then "#" or
    // "b" any number of times, then the octave (-1 for the lowest). The number
    // may lie outside 0 to 127 ("G#9" is 128), for the caller to refuse; text
    // that is no note name gives nothing. White space around it is ignored.
    static std::optional<int> parse (const juce::String& text);

    static constexpr int lowestKey = 0;
    static constexpr int highestKey = 127;
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The demo organ: one second of a drawbar-like tone per root, short on purpose so
// that only its sustain loop can hold a chord, and the key-up noise its release
// placement plays.
//
// The tone is a sum of partials of one base frequency chosen so that its period
// is a whole number of frames (the nearest to the note's sub-octave, a fraction
// of a cent off); a loop that is a whole number of those periods long then
// repeats the tone exactly. A faint wind noise runs through the whole sample and
// does not repeat, which the loop's cross-fade smooths over. The attack settles
// well before the cross-fade region ahead of the loop start, and the frames after
// the loop end fade out, so a released note plays on into a natural decay.
class OrganTone
{
public:
    struct Loop
    {
        int start = 0;
        int end = 0;         // the loop's last frame
        int crossfade = 0;
    };

    static juce::AudioBuffer<float> render (int midiNote, double sampleRate, double seconds, Loop& loop);

    // A key coming up: a click, a low thump of the key bed and a breath of air.
    static juce::AudioBuffer<float> keyUp (double sampleRate);
};

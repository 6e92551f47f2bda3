/*
 * Opens and parses the file, turns its ticks into seconds, then copies the channel messages of all
 * tracks into one sorted sequence. The caller's sequence is emptied first, so a failed load leaves
 * it empty with the reason in error.
 */
#include "MidiFileEvents.h"

bool MidiFileEvents::load (const juce::File& file, juce::MidiMessageSequence& events, juce::String& error)
{
    events.clear();
    juce::FileInputStream in (file);

    if (! in.openedOk() || ! file.existsAsFile())
    {
        error = file.getFullPathName() + ": cannot be read";
        return false;
    }

    juce::MidiFile midi;
    int fileType = 0;

    // The true argument lets JUCE pair note-ons with note-offs, adding one where a key is struck
    // again before its release.
    if (! midi.readFrom (in, true, &fileType) || midi.getNumTracks() == 0)
    {
        error = file.getFullPathName() + ": not a standard MIDI file";
        return false;
    }

    // Tempo changes in any track (usually the first) apply to every track.
    midi.convertTimestampTicksToSeconds();

    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto* track = midi.getTrack (t);

        for (const auto* holder : *track)
        {
            const auto& m = holder->message;

            // getChannel() is 0 for messages without a channel, so system messages such as clock
            // are dropped here too.
            if (! m.isMetaEvent() && ! m.isSysEx() && m.getChannel() > 0)
                events.addEvent (m);
        }
    }

    events.sort();
    return true;
}

#include "DemoSong.h"

namespace
{
    // Keys of the demo's first patch: the kit's, as vh-import places them
    // (Hydrogen's instrument n on key 36 + n; demo/Vormak_Halvic.xml lists them).
    enum Key
    {
        kick = 36, stick = 37, snare = 38, drySnare = 39, rockSnare = 40, lowTom = 41,
        closedHat = 42, midTom = 43, pedalHat = 44, highTom = 45, openHat = 46, crash = 49
    };

    constexpr int ticksPerBeat = 480;
    constexpr int ticksPerBar = 4 * ticksPerBeat;
    constexpr int channel = 1;

    struct Track
    {
        juce::MidiMessageSequence events;

        void note (int key, int tick, int velocity, int lengthTicks = ticksPerBeat / 4)
        {
            events.addEvent (juce::MidiMessage::noteOn (channel, key, (juce::uint8) velocity), tick);
            events.addEvent (juce::MidiMessage::noteOff (channel, key), tick + lengthTicks);
        }
    };

    void drumBar (Track& t, int bar, bool rock)
    {
        const int start = bar * ticksPerBar;
        const int eighth = ticksPerBeat / 2;

        // Kick on one and three, with a push into three in every other bar.
        t.note (kick, start, 112);
        t.note (kick, start + 2 * ticksPerBeat, 100);
        if (bar % 2 == 1)
            t.note (kick, start + 2 * ticksPerBeat - eighth, 70);

        // Backbeat with ghost notes, so the soft and loud layers both sound.
        const int backbeat = rock ? rockSnare : snare;
        t.note (backbeat, start + ticksPerBeat, rock ? 118 : 96);
        t.note (backbeat, start + 3 * ticksPerBeat, rock ? 124 : 104);
        t.note (backbeat, start + 3 * ticksPerBeat + 3 * eighth / 2, 34);
        t.note (stick, start + 2 * ticksPerBeat + eighth, 40);

        // Eighth-note hats with accents; the open hat on the last off-beat is choked by
        // the next bar's first closed hat.
        for (int i = 0; i < 7; ++i)
            t.note (closedHat, start + i * eighth, i % 2 == 0 ? 92 : 58);
        t.note (openHat, start + 7 * eighth, 88, eighth);

        if (bar >= 6)
        {
            // The dry snare doubles the backbeat in the last two bars.
            t.note (drySnare, start + ticksPerBeat, 90 + 6 * (bar - 6));
            t.note (drySnare, start + 3 * ticksPerBeat, 110);
        }

        if (bar == 3 || bar == 7)
        {
            // A tom fill over the last beat, from the high tom down to the low
            // one: the kit's pans move it from the middle out to the right.
            const int fill = start + 3 * ticksPerBeat;
            const int sixteenth = ticksPerBeat / 4;
            t.note (highTom, fill, 96);
            t.note (midTom, fill + sixteenth, 80);
            t.note (lowTom, fill + 2 * sixteenth, 104);
            t.note (lowTom, fill + 3 * sixteenth, 116);
        }
    }

    void chord (Track& t, int tick, std::initializer_list<int> keys, int velocity, int lengthTicks)
    {
        for (auto k : keys)
            t.note (k, tick, velocity, lengthTicks);
    }
}

juce::MidiFile DemoSong::make()
{
    juce::MidiMessageSequence tempo;
    tempo.addEvent (juce::MidiMessage::textMetaEvent (3, "Vormak_Halvic demo"), 0);
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (60000000 / 96), 0);
    tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0);

    Track drums, pad;

    // Jazz snare for four bars, then the rock snare.
    drums.note (crash, 0, 100);

    for (int bar = 0; bar < 8; ++bar)
    {
        if (bar == 4)
            drums.note (crash, bar * ticksPerBar, 118);

        drumBar (drums, bar, bar >= 4);
    }

    // Closing hit and cymbal.
    drums.note (kick, 8 * ticksPerBar, 120);
    drums.note (crash, 8 * ticksPerBar, 124);
    drums.note (pedalHat, 8 * ticksPerBar + ticksPerBeat, 60);

    // A - F - C - G twice, soft the first time and louder the second, so the pad's
    // two layers cross-fade; then a long A minor chord.
    const std::initializer_list<int> chords[] = { { 57, 60, 64, 69 }, { 57, 60, 65, 69 },
                                                  { 55, 60, 64, 67 }, { 55, 59, 62, 67 } };

    for (int bar = 0; bar < 8; ++bar)
        chord (pad, bar * ticksPerBar, chords[bar % 4], bar < 4 ? 48 + 6 * bar : 84 + 8 * (bar - 4), ticksPerBar - 20);

    chord (pad, 8 * ticksPerBar, { 57, 60, 64, 69, 76 }, 100, 2 * ticksPerBar);

    // While the last chord holds and the cymbal has faded, bend it up a whole tone
    // and back down.
    for (int i = 0; i <= 32; ++i)
    {
        const int tick = 9 * ticksPerBar + i * ticksPerBeat / 8;
        const int up = i <= 16 ? i : 32 - i;
        pad.events.addEvent (juce::MidiMessage::pitchWheel (channel, 8192 + up * 8191 / 16), tick);
    }

    // End of every track one bar after the last chord ends.
    const double end = 11.0 * ticksPerBar;
    for (auto* seq : { &tempo, &drums.events, &pad.events })
    {
        seq->addEvent (juce::MidiMessage::endOfTrack(), end);
        seq->updateMatchedPairs();
        seq->sort();
    }

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerBeat);
    file.addTrack (tempo);
    file.addTrack (drums.events);
    file.addTrack (pad.events);
    return file;
}

#include "OrganSong.h"

namespace
{
    // One beat a second, so that ticks read as seconds.
    constexpr int ticksPerSecond = 480;
    constexpr int channel = 1;

    int ticks (double seconds) { return (int) std::lround (seconds * ticksPerSecond); }

    void chord (juce::MidiMessageSequence& seq, double from, double to, std::initializer_list<int> keys, int velocity)
    {
        for (auto k : keys)
        {
            seq.addEvent (juce::MidiMessage::noteOn (channel, k, (juce::uint8) velocity), ticks (from));
            seq.addEvent (juce::MidiMessage::noteOff (channel, k), ticks (to));
        }
    }
}

juce::MidiFile OrganSong::make()
{
    juce::MidiMessageSequence tempo, organ;
    tempo.addEvent (juce::MidiMessage::textMetaEvent (3, "Vormak_Halvic organ"), 0);
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 0);
    tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0);

    // Each chord lets go a moment before the next, as an organist's hands do.
    chord (organ, 0.0, 3.97, { 36, 48, 55, 60, 64 }, 90);
    chord (organ, 4.0, 6.97, { 45, 52, 57, 60, 64 }, 90);
    chord (organ, 7.0, 9.97, { 41, 53, 57, 60, 65 }, 90);
    chord (organ, 10.0, 11.47, { 43, 55, 59, 62, 67 }, 90);

    // Short notes: held briefly, their key-up sounds lose nothing to the hold.
    const int run[] = { 72, 71, 67, 64 };
    for (int i = 0; i < 4; ++i)
        chord (organ, 11.5 + 0.25 * i, 11.58 + 0.25 * i, { run[i] }, 100);

    chord (organ, 12.5, 16.0, { 36, 48, 55, 60, 64, 72 }, 96);

    for (auto* seq : { &tempo, &organ })
    {
        seq->addEvent (juce::MidiMessage::endOfTrack(), ticks (17.0));
        seq->updateMatchedPairs();
        seq->sort();
    }

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerSecond);
    file.addTrack (tempo);
    file.addTrack (organ);
    return file;
}

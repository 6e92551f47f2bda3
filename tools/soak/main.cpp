// vh-soak-midi: writes a long, dense, random but reproducible MIDI file for the
// soak run: overlapping notes over the whole keyboard with random velocities and
// lengths, chords, bursts, sustained notes, pitch-wheel moves and controllers.
// The same seed and length always give the same file.

#include "CommandLine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <iostream>
#include <random>

namespace
{
    const char* const usage = "usage: vh-soak-midi --seconds N [--seed S] [--density NOTES_PER_SECOND] -o OUT.mid\n";

    constexpr int ticksPerQuarter = 960;   // at the default 120 bpm: 1920 ticks a second

    juce::MidiMessageSequence generate (double seconds, unsigned int seed, double density)
    {
        std::mt19937 random (seed);
        const auto uniform = [&random] (double low, double high)
        { return std::uniform_real_distribution<double> (low, high) (random); };
        const auto pick = [&random] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };

        juce::MidiMessageSequence events;
        const auto ticks = [] (double s) { return s * 2.0 * ticksPerQuarter; };

        for (double t = 0.0; t < seconds;)
        {
            // Mostly single notes, sometimes chords of up to eight, now and then a
            // long note that outlives many others.
            const int chord = pick (0, 9) == 0 ? pick (3, 8) : 1;
            const double length = pick (0, 19) == 0 ? uniform (4.0, 12.0) : uniform (0.02, 2.5);

            for (int n = 0; n < chord; ++n)
            {
                const int key = pick (21, 108);
                const auto velocity = (juce::uint8) pick (1, 127);
                const double end = juce::jmin (seconds, t + length * uniform (0.8, 1.2));
                events.addEvent (juce::MidiMessage::noteOn (1, key, velocity), ticks (t));
                events.addEvent (juce::MidiMessage::noteOff (1, key), ticks (end));
            }

            if (pick (0, 29) == 0)
                events.addEvent (juce::MidiMessage::pitchWheel (1, pick (0, 16383)), ticks (t));
            if (pick (0, 29) == 0)
                events.addEvent (juce::MidiMessage::controllerEvent (1, pick (1, 11), pick (0, 127)), ticks (t));

            // Bursts: a quarter of the gaps are very short.
            t += pick (0, 3) == 0 ? uniform (0.0, 0.005) : uniform (0.0, 2.0 / density);
        }

        events.addEvent (juce::MidiMessage::allNotesOff (1), ticks (seconds));
        events.updateMatchedPairs();
        return events;
    }
}

int main (int argc, char** argv)
{
    const CommandLine cl (CommandLine::fromMain (argc, argv), { "--seconds", "--seed", "--density", "-o" }, { "--help", "-h" });

    if (! cl.isValid() || cl.has ("--help") || cl.has ("-h") || ! cl.has ("--seconds") || ! cl.has ("-o"))
    {
        std::cerr << (cl.isValid() ? juce::String() : "vh-soak-midi: " + cl.getError() + "\n") << usage;
        return cl.has ("--help") || cl.has ("-h") ? 0 : 2;
    }

    double seconds = 0.0, density = 30.0;
    int seed = 1;
    if (! cl.getDouble ("--seconds", seconds) || seconds <= 0.0 || seconds > 24.0 * 3600.0
        || ! cl.getInt ("--seed", seed) || ! cl.getDouble ("--density", density) || density <= 0.0 || density > 1000.0)
    {
        std::cerr << "vh-soak-midi: --seconds from 0 to 86400, --density from 0 to 1000, --seed a whole number\n" << usage;
        return 2;
    }

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    file.addTrack (generate (seconds, (unsigned int) seed, density));

    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (cl.get ("-o"));
    out.deleteFile();
    juce::FileOutputStream stream (out);
    if (! stream.openedOk() || ! file.writeTo (stream))
    {
        std::cerr << "vh-soak-midi: " << out.getFullPathName() << ": cannot be written\n";
        return 1;
    }

    std::cout << out.getFullPathName() << ": " << file.getTrack (0)->getNumEvents() << " events over "
              << seconds << " s\n";
    return 0;
}

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class CorvaneAudioProcessor;

// Plays a sequence of timed MIDI events through the real processor, block by block in
// the framework's non-real-time mode, each event at its own sample position, then lets
// the sound ring out for the tail. The random round-robin generator is seeded with a
// fixed value first, so the same input always renders the same samples.
class OfflineRenderer
{
public:
    struct Settings
    {
        double sampleRate = 48000.0;
        int blockSize = 512;
        double tailSeconds = 2.0;
    };

    struct Stats
    {
        juce::int64 numFrames = 0;
        float peak = 0.0f;          // largest magnitude over both channels
        double rms = 0.0;           // over both channels
        int maxVoices = 0;          // most voices sounding at the end of any block
        double secondsTaken = 0.0;  // wall-clock time of the render
        juce::int64 nonFinite = 0;  // samples that are not numbers or infinite, both channels
    };

    // The seed of the processor's generator that random round robin draws from.
    static constexpr juce::int64 randomSeed = 1;

    // Receives each finished block and the number of its frames that belong to the
    // render; false stops the render.
    using Sink = std::function<bool (const juce::AudioBuffer<float>& block, int numFrames)>;

    // events carry their time in seconds. False when the sink refused a block.
    static bool render (CorvaneAudioProcessor& processor, const juce::MidiMessageSequence& events,
                        const Settings& settings, const Sink& sink, Stats& stats);

    static juce::String toDecibelText (double gain);
};

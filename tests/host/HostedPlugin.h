#pragma once

#include "MessagePump.h"

#include "TempFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// The built plug-in as a host meets it: a bundle copied into a fresh folder with
// a container beside it (or, for LV2, inside the bundle), found and instantiated
// through JUCE's own VST3 or LV2 hosting.
struct HostedFormat
{
    const char* label;
    const char* bundlePath;
    bool isVst3 = true;
    bool containerInBundle = false;   // LV2: inside the bundle instead of beside it
};

void PrintTo (const HostedFormat& f, std::ostream* os);

// The two hosted formats with the container where users put it.
const std::vector<HostedFormat>& hostedFormats();

class HostedInstall
{
public:
    // Writes the container into the folder the plug-in searches, or nothing.
    using ContainerMaker = std::function<void (const juce::File& dataFolder)>;

    HostedInstall (const HostedFormat& format, const ContainerMaker& makeContainer);

    // A new instance each call, all from the one installed bundle.
    std::unique_ptr<juce::AudioPluginInstance> instantiate (double sampleRate = 48000.0, int blockSize = 512);

    const juce::PluginDescription& getDescription() const noexcept { return description; }
    const juce::File& getDataFolder() const noexcept { return dataFolder; }

private:
    TempFolder folder;
    juce::File dataFolder;
    std::unique_ptr<juce::AudioPluginFormat> pluginFormat;
    juce::PluginDescription description;
    bool found = false;
};

// A note or other message at a sample position from the start of a render.
struct TimedMidi
{
    juce::int64 position;
    juce::MidiMessage message;
};

// Renders totalFrames of stereo output in the framework's non-real-time mode, in
// blocks whose sizes cycle through blockSizes (zero-length blocks included), each
// event at its own position. Returns both channels, left then right.
std::vector<float> renderOffline (juce::AudioPluginInstance& plugin, double sampleRate,
                                  const std::vector<int>& blockSizes,
                                  const std::vector<TimedMidi>& events, juce::int64 totalFrames);

// A few overlapping notes over a second at the given rate, spaced widely enough
// that the synthesiser never moves one to another's position.
std::vector<TimedMidi> chordPhrase (double sampleRate);

bool allFinite (const std::vector<float>& samples);
bool allFinite (const juce::AudioBuffer<float>& buffer);
float peakOf (const std::vector<float>& samples);


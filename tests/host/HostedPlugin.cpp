#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>

void PrintTo (const HostedFormat& f, std::ostream* os) { *os << f.label << " bundle"; }

const std::vector<HostedFormat>& hostedFormats()
{
    // The order matters: the streaming test takes entry 0 as the VST3 format.
    static const std::vector<HostedFormat> formats {
        { "VST3", VH_VST3_BUNDLE, true, false },
        { "LV2", VH_LV2_BUNDLE, false, true },
    };
    return formats;
}

HostedInstall::HostedInstall (const HostedFormat& format, const ContainerMaker& makeContainer)
{
    // Resolves a symbolic link first, so the real bundle is copied and the copy carries the
    // target's file name.
    const auto built = juce::File (format.bundlePath).getLinkedTarget();
    const auto installed = folder.getChildFile (built.getFileName());
    EXPECT_TRUE (built.copyDirectoryTo (installed)) << built.getFullPathName();

    // The container is written before the scan below, so it is already in place whenever the
    // plug-in's code first runs.
    dataFolder = format.containerInBundle ? installed : folder.getFolder();
    if (makeContainer)
        makeContainer (dataFolder);

    juce::OwnedArray<juce::PluginDescription> descriptions;

    if (format.isVst3)
    {
        pluginFormat = std::make_unique<juce::VST3PluginFormat>();
        pluginFormat->findAllTypesForFile (descriptions, installed.getFullPathName());
    }
    else
    {
        pluginFormat = std::make_unique<juce::LV2PluginFormat>();
        pluginFormat->searchPathsForPlugins (juce::FileSearchPath (folder.getFolder().getFullPathName()), true, false);
        // An LV2 plug-in is identified by its URI, not its path, so the folder has to be searched
        // before the URI can be looked up.
        pluginFormat->findAllTypesForFile (descriptions, VH_LV2_URI);
    }

    found = ! descriptions.isEmpty();
    EXPECT_TRUE (found) << "no plug-in found in " << installed.getFullPathName();
    if (found)
        description = *descriptions[0];
}

std::unique_ptr<juce::AudioPluginInstance> HostedInstall::instantiate (double sampleRate, int blockSize)
{
    if (! found)
        return nullptr;

    juce::String error;
    auto instance = pluginFormat->createInstanceFromDescription (description, sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

std::vector<float> renderOffline (juce::AudioPluginInstance& plugin, double sampleRate,
                                  const std::vector<int>& blockSizes,
                                  const std::vector<TimedMidi>& events, juce::int64 totalFrames)
{
    // blockSizes must not be empty and needs at least one positive size, or the position below
    // never advances.
    const int largest = juce::jmax (1, *std::max_element (blockSizes.begin(), blockSizes.end()));

    plugin.setNonRealtime (true);
    plugin.setPlayConfigDetails (0, 2, sampleRate, largest);
    plugin.prepareToPlay (sampleRate, largest);

    std::vector<float> left, right;
    left.reserve ((size_t) totalFrames);
    right.reserve ((size_t) totalFrames);

    juce::AudioBuffer<float> storage (2, largest);
    juce::MidiBuffer midi;
    size_t nextEvent = 0, nextSize = 0;

    for (juce::int64 position = 0; position < totalFrames;)
    {
        // The last block is cut to what remains: 24000 frames in blocks of 512 give 46 full blocks
        // and one of 448.
        const int frames = (int) juce::jmin ((juce::int64) blockSizes[nextSize], totalFrames - position);
        nextSize = (nextSize + 1) % blockSizes.size();

        midi.clear();
        // Events must be sorted by position, since nextEvent only moves forward. With blocks of
        // 512, an event at 600 waits for the second block and lands at offset 88. Events at or
        // past totalFrames are never sent.
        while (nextEvent < events.size() && events[nextEvent].position < position + frames)
        {
            midi.addEvent (events[nextEvent].message, (int) (events[nextEvent].position - position));
            ++nextEvent;
        }

        // A block that wraps the storage, as hosts hand out; a zero-length one
        // carries no events (they wait for a block that holds their position).
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, frames);
        plugin.processBlock (block, midi);

        left.insert (left.end(), block.getReadPointer (0), block.getReadPointer (0) + frames);
        right.insert (right.end(), block.getReadPointer (1), block.getReadPointer (1) + frames);
        position += frames;
    }

    plugin.releaseResources();
    // Frame i of the right channel ends up at index totalFrames + i.
    left.insert (left.end(), right.begin(), right.end());
    return left;
}

std::vector<TimedMidi> chordPhrase (double sampleRate)
{
    // Rounds to the nearest frame, so a product that falls just below a whole number does not land
    // one frame early.
    const auto at = [sampleRate] (double seconds) { return (juce::int64) std::llround (seconds * sampleRate); };

    // Listed in time order, as renderOffline needs. The wheel returns to its centre, 8192, and
    // every key is released by 0.7 seconds.
    return {
        { at (0.0), juce::MidiMessage::noteOn (1, 60, 0.9f) },
        { at (0.05), juce::MidiMessage::noteOn (1, 64, 0.5f) },
        { at (0.11), juce::MidiMessage::noteOn (1, 67, 0.7f) },
        { at (0.2), juce::MidiMessage::pitchWheel (1, 10000) },
        { at (0.3), juce::MidiMessage::noteOff (1, 60) },
        { at (0.37), juce::MidiMessage::noteOn (1, 48, 1.0f) },
        { at (0.45), juce::MidiMessage::pitchWheel (1, 8192) },
        { at (0.5), juce::MidiMessage::noteOff (1, 64) },
        { at (0.62), juce::MidiMessage::noteOff (1, 67) },
        { at (0.7), juce::MidiMessage::noteOff (1, 48) },
    };
}

bool allFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float s) { return std::isfinite (s); });
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

float peakOf (const std::vector<float>& samples)
{
    // A NaN never compares greater, so it leaves the peak unchanged; use allFinite to detect one.
    // An empty vector gives 0.
    float peak = 0.0f;
    for (auto s : samples)
        peak = juce::jmax (peak, std::abs (s));
    return peak;
}

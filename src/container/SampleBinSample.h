#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

// One sample record of the container: where its big-endian frames lie, and what has
// been decoded from them for the current patch.
//
// Threads: the record's fields are written on the message thread while no block is
// rendered; voices read them on the audio thread, loader jobs read through reader.
struct SampleBinSample
{
    std::string name;
    int sampleRate = 0;
    int bitsPerSample = 0;
    int lengthInSamples = 0;
    int dataOffset = 0;
    int numChannels = 1;
    std::unique_ptr<juce::AudioBuffer<float>> buffer;
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader;
    bool streamed = false;
};

#pragma once

#include "container/MemoryMappedBinReader.h"
#include "container/SampleFrames.h"

#include <memory>
#include <string>

// One sample record of the container: where its big-endian frames lie, and what has
// been decoded from them for the current patch, in the sample's FrameFormat.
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
    std::unique_ptr<SampleFrames> buffer;
    std::unique_ptr<MemoryMappedBinReader> reader;
    bool streamed = false;

    FrameFormat getFrameFormat() const noexcept   { return frameFormatFor (bitsPerSample); }
};

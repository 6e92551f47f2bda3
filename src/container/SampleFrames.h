#pragma once

#include "container/FrameFormat.h"

#include <juce_core/juce_core.h>

#include <cstdint>

// A sample's frames in memory, one block per channel, in the sample's FrameFormat.
//
// Threads: filled on the message thread; read by voices on the audio thread.
class SampleFrames
{
public:
    // Cleared frames.
    SampleFrames (FrameFormat format, int numChannels, int numFrames);

    FrameFormat getFormat() const noexcept      { return format; }
    int getNumChannels() const noexcept         { return numChannels; }
    int getNumSamples() const noexcept          { return numFrames; }
    std::size_t getSizeInBytes() const noexcept { return (std::size_t) numChannels * (std::size_t) numFrames * (std::size_t) bytesPerFrame (format); }

    const void* getReadPointer (int channel) const noexcept   { return data.get() + channelOffset (channel); }
    void* getWritePointer (int channel) noexcept              { return data.get() + channelOffset (channel); }

    // One frame as the voices hear it.
    float getSample (int channel, int frame) const noexcept;

    void clear() noexcept;

private:
    std::size_t channelOffset (int channel) const noexcept
    {
        return (std::size_t) channel * (std::size_t) numFrames * (std::size_t) bytesPerFrame (format);
    }

    FrameFormat format;
    int numChannels, numFrames;
    juce::HeapBlock<char, true> data;

    JUCE_DECLARE_NON_COPYABLE (SampleFrames)
};

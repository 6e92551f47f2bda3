#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// One ring of streamed sample frames, lent by the SampleBin's pool to a voice for the
// length of a note.
//
// Threads: isFree and the two requested flags belong to the audio thread (lending,
// returning and scheduling refills). The loaded flags are written by the loader thread
// once a half is filled and read by the audio thread, hence atomics: a release store
// after filling makes the frames visible to an acquire load before that half is read.
struct DFDRingBuffer
{
    explicit DFDRingBuffer (int numFrames)
        : buffer (1, numFrames),
          left (buffer.getWritePointer (0)),
          right (nullptr)
    {
        // A voice may read a half before its first load lands; silence is the only
        // harmless thing to find there.
        buffer.clear();
    }

    bool isFree = true;
    juce::AudioBuffer<float> buffer;
    float* left;
    float* right;
    bool firstHalfRequested = false;
    bool secondHalfRequested = false;
    std::atomic<bool> firstHalfLoaded { false };
    std::atomic<bool> secondHalfLoaded { false };

    JUCE_DECLARE_NON_COPYABLE (DFDRingBuffer)
};

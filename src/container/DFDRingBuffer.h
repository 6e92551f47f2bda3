#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

struct SampleBinSample;

// One ring of streamed sample frames, lent by the RingBufferPool to a voice for the
// length of a note. Past the frames a streamed sample holds in memory (P of them), its
// frames are cut into blocks of L, the ring's half length: block b holds the frames
// from P + b * L on and lives in half b mod 2 while it is needed.
//
// Each half carries its own load: what to read, and the state of the read. A voice
// fills in the load and hands the half to the loader thread; the loader copies the
// frames and then publishes the block it holds.
//
// Threads: isFree and requestedBlock belong to the audio thread (lending, returning,
// scheduling). A load's fields are written by the thread that moves the half from idle
// to queued, and read by the thread that moves it to loading; the state's release and
// acquire order those accesses. loadedBlock is published with a release store once the
// frames are in, and read with an acquire load before them, so a voice reads a half
// only after its frames are visible, and never one that holds another block.
struct DFDRingBuffer
{
    struct Half
    {
        enum State { idle, queued, loading };

        int requestedBlock = -1;
        SampleBinSample* sample = nullptr;
        int block = -1;
        juce::int64 sourceStart = 0;
        std::atomic<int> state { idle };
        std::atomic<int> loadedBlock { -1 };
    };

    explicit DFDRingBuffer (int numFrames)
        : buffer (1, numFrames),
          left (buffer.getWritePointer (0)),
          right (nullptr)
    {
        // Touch every page now, on the message thread, rather than on the loader's
        // first fill.
        buffer.clear();
    }

    int getHalfLength() const noexcept { return buffer.getNumSamples() / 2; }

    // A load is queued or running for one of the halves. Such a ring is not lent
    // again, so no load can write into a ring that serves another note.
    bool hasLoadInFlight() const noexcept
    {
        return halves[0].state.load (std::memory_order_acquire) != Half::idle
            || halves[1].state.load (std::memory_order_acquire) != Half::idle;
    }

    // Forgets what the halves held. Audio thread, only with no load in flight.
    void forgetBlocks() noexcept
    {
        for (auto& half : halves)
        {
            half.requestedBlock = -1;
            half.loadedBlock.store (-1, std::memory_order_relaxed);
        }
    }

    bool isFree = true;
    juce::AudioBuffer<float> buffer;
    float* left;
    float* right;
    std::array<Half, 2> halves;

    JUCE_DECLARE_NON_COPYABLE (DFDRingBuffer)
};

#pragma once

#include "container/FrameFormat.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

struct SampleBinSample;

// One ring of streamed sample frames, of one channel or two (each channel a block of
// its own), lent by the RingBufferPool to a voice for the length of a note. Past the
// frames a streamed sample holds in memory (P of them), its frames are cut into blocks
// of L, the ring's half length: block b holds the frames from P + b * L on and lives
// in half b mod 2 while it is needed.
//
// Each half carries its own load: what to read, for which note, and the state of the
// read. A voice fills in the load and hands the half to the loader thread; the loader
// copies the frames and then publishes the block it holds, tagged with the note.
//
// A ring counts the notes it serves. A load queued for an earlier note may still be
// running when the ring is lent again: it stops at its next piece and publishes nothing
// the new note could take for its own, and the new note loads that half once it is
// idle. So a ring is never held back for a stale load, and a voice reads a half only
// when it holds its own note's block.
//
// Threads: isFree, requestedBlock and the note count's writes belong to the audio
// thread (lending, returning, scheduling). A load's fields are written by the thread
// that moves the half from idle to queued, and read by the thread that moves it to
// loading; the state's release and acquire order those accesses. The loaded tag is
// published with a release store once the frames are in, and read with an acquire load
// before them, so a voice reads a half only after its frames are visible.
struct DFDRingBuffer
{
    struct Half
    {
        enum State { idle, queued, loading };

        int requestedBlock = -1;
        SampleBinSample* sample = nullptr;
        int block = -1;
        std::uint32_t note = 0;
        juce::int64 sourceStart = 0;
        std::atomic<int> state { idle };
        std::atomic<std::uint64_t> loaded { nothingLoaded };
    };

    // The frames of one channel of a half in the format of the sample it streams: in a
    // float ring a 16-bit sample fills only the first half of each channel's bytes, so
    // its refills and reads move half the memory. Channel 1 exists in a ring of two
    // channels only.
    const void* halfFrames (FrameFormat frames, int half, int channel = 0) const noexcept
    {
        const int offset = half * getHalfLength();
        return frames == FrameFormat::int16 ? static_cast<const void*> ((channel == 0 ? left16 : right16) + offset)
                                            : static_cast<const void*> ((channel == 0 ? left : right) + offset);
    }

    // A tag no note's block has: block numbers are never negative.
    static constexpr std::uint64_t nothingLoaded = ~(std::uint64_t) 0;

    static constexpr std::uint64_t tagOf (std::uint32_t note, int block) noexcept
    {
        return ((std::uint64_t) note << 32) | (std::uint32_t) block;
    }

    // A ring of numFrames frames of one or two channels in a format: a 16-bit ring
    // streams only samples held as 16-bit frames, a float ring any sample (its 16-bit
    // frames fill the first half of each channel's bytes); a ring of two channels
    // streams mono samples through its first. Throws std::bad_alloc when memory runs
    // out.
    DFDRingBuffer (int frames, FrameFormat frameFormat, int channels = 1)
        : numFrames (juce::jmax (0, frames)),
          numChannels (juce::jlimit (1, 2, channels)),
          format (frameFormat)
    {
        const auto channelBytes = (size_t) numFrames * (size_t) bytesPerFrame (format);

        // Every page is touched now, on the message thread, rather than on the
        // loader's first fill.
        storage.malloc (channelBytes * (size_t) numChannels + 1);
        std::memset (storage.get(), 0, channelBytes * (size_t) numChannels);
        left16 = reinterpret_cast<std::int16_t*> (storage.get());
        left = format == FrameFormat::float32 ? reinterpret_cast<float*> (storage.get()) : nullptr;

        if (numChannels > 1)
        {
            right16 = reinterpret_cast<std::int16_t*> (storage.get() + channelBytes);
            right = format == FrameFormat::float32 ? reinterpret_cast<float*> (storage.get() + channelBytes) : nullptr;
        }
    }

    int getNumFrames() const noexcept   { return numFrames; }
    int getHalfLength() const noexcept  { return numFrames / 2; }
    int getNumChannels() const noexcept { return numChannels; }
    FrameFormat getFormat() const noexcept { return format; }

    // The ring can stream frames of this format and number of channels.
    bool holdsFormat (FrameFormat frames, int channels = 1) const noexcept
    {
        return (format == FrameFormat::float32 || frames == FrameFormat::int16) && channels <= numChannels;
    }

    // The note the ring serves now. Audio thread, or a load checking that its note
    // still owns the ring.
    std::uint32_t currentNote() const noexcept { return note.load (std::memory_order_acquire); }

    // The half holds this block of the ring's current note. Audio thread.
    bool holds (int half, int block) const noexcept
    {
        return halves[(size_t) half].loaded.load (std::memory_order_acquire) == tagOf (currentNote(), block);
    }

    // Publishes the block a half's load has copied in. Thread of the load.
    void publish (Half& half) noexcept
    {
        half.loaded.store (tagOf (half.note, half.block), std::memory_order_release);
    }

    // A load is queued or running for one of the halves.
    bool hasLoadInFlight() const noexcept
    {
        return halves[0].state.load (std::memory_order_acquire) != Half::idle
            || halves[1].state.load (std::memory_order_acquire) != Half::idle;
    }

    // Starts serving a new note: whatever the halves hold, or a load still brings in,
    // belongs to the one before. Loads still queued for it are called off. Audio thread.
    void beginNote() noexcept
    {
        retireNote();
        isFree = false;

        for (auto& half : halves)
        {
            auto expected = (int) Half::queued;
            half.state.compare_exchange_strong (expected, Half::idle, std::memory_order_acq_rel);
        }
    }

    // The note is over: a load of it still running stops at its next piece. Audio thread.
    void endNote() noexcept
    {
        retireNote();
        isFree = true;
    }

    // Forgets what the halves held. Message thread, with no load in flight.
    void forgetBlocks() noexcept
    {
        for (auto& half : halves)
        {
            half.requestedBlock = -1;
            half.loaded.store (nothingLoaded, std::memory_order_relaxed);
        }
    }

    bool isFree = true;
    std::array<Half, 2> halves;
    float* left = nullptr;             // a float ring's frames
    float* right = nullptr;            // its second channel's, in a ring of two
    std::int16_t* left16 = nullptr;    // the same memory, for samples held as 16-bit frames
    std::int16_t* right16 = nullptr;

private:
    // No block the halves hold or will be given now belongs to the note that follows.
    void retireNote() noexcept
    {
        note.fetch_add (1, std::memory_order_acq_rel);

        for (auto& half : halves)
            half.requestedBlock = -1;
    }

    int numFrames;
    int numChannels;
    FrameFormat format;
    juce::HeapBlock<char, true> storage;
    std::atomic<std::uint32_t> note { 0 };

    JUCE_DECLARE_NON_COPYABLE (DFDRingBuffer)
};

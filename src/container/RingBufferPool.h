#pragma once

#include "container/DFDRingBuffer.h"
#include "container/DfdSettings.h"

#include <memory>
#include <vector>

// The direct-from-disk settings of the current patch and the rings that voices borrow
// to stream long samples: the pool holds the patch's number of rings, each two refills
// long, and lends a ring to a voice for the length of a note.
//
// Threads: setup and createRingBuffers run on the message thread, while no block is
// rendered, no load is in flight and no ring is lent. lend and takeBack run on the
// audio thread: no allocation, no locks. The loader thread never comes here; it only
// writes into the ring a voice handed it.
class RingBufferPool
{
public:
    RingBufferPool() = default;

    // Stores the settings with their minimums and ceilings and keeps numRingBuffers
    // rings in the pool, in a format and with a number of channels that hold every
    // sample's frames. Throws std::bad_alloc for a pool beyond
    // Limits::maxRingBufferBytes. Switching streaming off leaves the pool as it is.
    void setup (bool enabled, int numRingBuffers, int preloadFrames, int loadFrames, int loadAtFramesLeft,
                FrameFormat ringFormat = FrameFormat::float32, int ringChannels = 1);
    void createRingBuffers();

    // A free ring of the current length that streams frames of this format and
    // number of channels, whatever its last note's loads are doing; null when none
    // is free.
    DFDRingBuffer* lend (FrameFormat frames, int channels = 1) noexcept;
    void takeBack (DFDRingBuffer* ringBuffer) noexcept;

    const DfdSettings& getSettings() const noexcept         { return settings; }
    const std::vector<std::unique_ptr<DFDRingBuffer>>& getRingBuffers() const noexcept { return ringBuffers; }

private:
    int ringFrames() const noexcept                         { return 2 * settings.loadFrames; }
    bool isCurrent (const DFDRingBuffer& ring) const noexcept
    {
        return ring.getNumFrames() == ringFrames() && ring.getFormat() == format && ring.getNumChannels() == channels;
    }

    std::vector<std::unique_ptr<DFDRingBuffer>> ringBuffers;
    DfdSettings settings;
    FrameFormat format = FrameFormat::float32;
    int channels = 1;

    JUCE_DECLARE_NON_COPYABLE (RingBufferPool)
};

#include "container/RingBufferPool.h"

#include "Limits.h"

void RingBufferPool::setup (bool enabled, int numBuffers, int preload, int load, int loadAtLeft, FrameFormat ringFormat,
                            int ringChannels)
{
    if (enabled)
    {
        format = ringFormat;
        channels = juce::jlimit (1, 2, ringChannels);
        settings.enabled = true;
        settings.preloadFrames = juce::jmax (preload, Limits::minPreloadFrames);
        settings.loadFrames = juce::jlimit (Limits::minLoadFrames, Limits::maxLoadFrames, load);
        settings.numRingBuffers = juce::jlimit (0, Limits::maxRingBuffers, numBuffers);
        settings.loadAtFramesLeft = juce::jmax (loadAtLeft, Limits::minLoadAtFramesLeft);
        createRingBuffers();
    }
    else
    {
        settings = {};
    }
}

void RingBufferPool::createRingBuffers()
{
    const auto wanted = (size_t) settings.numRingBuffers;

    // A document can ask for any number and size of rings; beyond the ceiling the
    // allocations would run the machine out of memory page by page instead of
    // failing where it can be reported.
    if ((double) wanted * (double) ringFrames() * bytesPerFrame (format) * channels > (double) Limits::maxRingBufferBytes)
        throw std::bad_alloc();

    // The pool keeps only rings of the current length and format, so switching
    // programs back and forth reuses rings instead of adding to them. The caller has
    // stopped every load and every voice, so no ring dropped here is still a load's
    // target.
    std::vector<std::unique_ptr<DFDRingBuffer>> kept;
    kept.reserve (wanted);

    for (auto& ring : ringBuffers)
    {
        if (kept.size() < wanted && isCurrent (*ring))
        {
            ring->isFree = true;
            ring->forgetBlocks();
            kept.push_back (std::move (ring));
        }
    }

    ringBuffers.clear();

    while (kept.size() < wanted)
        kept.push_back (std::make_unique<DFDRingBuffer> (ringFrames(), format, channels));

    ringBuffers = std::move (kept);
}

DFDRingBuffer* RingBufferPool::lend (FrameFormat frames, int frameChannels) noexcept
{
    // A ring of another length would be read and filled with the wrong geometry. One
    // with a load of its last note still in flight serves as well (that load never
    // publishes for the new note), but it gives its first refill later, so a quiet
    // ring goes first.
    DFDRingBuffer* busy = nullptr;

    for (auto& r : ringBuffers)
    {
        if (! r->isFree || r->getNumFrames() != ringFrames() || ! r->holdsFormat (frames, frameChannels))
            continue;

        if (! r->hasLoadInFlight())
        {
            r->beginNote();
            return r.get();
        }

        if (busy == nullptr)
            busy = r.get();
    }

    if (busy != nullptr)
        busy->beginNote();

    return busy;
}

void RingBufferPool::takeBack (DFDRingBuffer* r) noexcept
{
    // Its contents are another note's audio: nothing it holds may be read again.
    if (r != nullptr)
        r->endNote();
}

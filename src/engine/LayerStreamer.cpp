#include "engine/LayerStreamer.h"

#include "engine/SampleLoader.h"

#include <cmath>

bool LayerStreamer::queuesLoads() const noexcept
{
    return loader != nullptr && ! loader->isNonRealtime();
}

bool LayerStreamer::loadsOnTheSpot() const noexcept
{
    return loader != nullptr && loader->isNonRealtime();
}

void LayerStreamer::addLateReads (int count) noexcept
{
    if (count > 0 && loader != nullptr)
        loader->addLateReads (count);
}

void LayerStreamer::scheduleEntryLoads (ElementPlayData& entry, int n, int loadAtFramesLeft, bool offline) noexcept
{
    const auto frame = (juce::int64) entry.origin + (juce::int64) entry.position;
    // The last frame the next n samples read.
    const auto readAhead = 1 + (n > 1 ? (juce::int64) std::ceil ((double) (n - 1) * longestStep (entry)) + 1 : 0);
    const auto reachOfBlock = frame + readAhead;
    auto& settled = entry.settledLoads;

    settled = {};
    auto& ring = *entry.ringBuffer;
    const auto memoryFrames = (juce::int64) entry.memoryFrames;
    const auto halfLength = (juce::int64) ring.getHalfLength();
    const auto lastFrame = (juce::int64) entry.length - 1;
    // In real time a load lead of A frames beyond the block, so a refill
    // lands before the reader needs it.
    const auto lead = offline ? (juce::int64) 0 : juce::jlimit ((juce::int64) 0, halfLength, (juce::int64) loadAtFramesLeft);
    const auto reach = std::min (reachOfBlock + lead, lastFrame);

    // Blocks from the one being read to the next one: the block after that
    // shares a half with the one being read.
    const auto firstBlock = frame < memoryFrames ? (juce::int64) 0 : (frame - memoryFrames) / halfLength;
    const auto lastBlock = reach < memoryFrames ? firstBlock - 1
                                                : std::min ((reach - memoryFrames) / halfLength, firstBlock + 1);
    const auto blockStart = [&] (juce::int64 block) { return memoryFrames + block * halfLength; };
    bool allAskedFor = true;

    for (auto block = firstBlock; block <= lastBlock; ++block)
    {
        const int half = (int) (block & 1);
        // A half that may be written is no longer read without a look.
        const auto mayWrite = [&]
        {
            if (entry.loadedHalf.frames == ring.halfFrames (entry.format, half))
                entry.loadedHalf = {};
        };

        if (offline)
        {
            mayWrite();
            loader->loadNow (ring, half, *entry.sample, (int) block, blockStart (block));
        }
        else if (ring.halves[(size_t) half].requestedBlock != (int) block)
        {
            mayWrite();
            // Output samples before the reader gets there, at today's pitch.
            const double untilRead = entry.increment > 0.0f ? ((double) blockStart (block) - entry.frame()) / (double) entry.increment
                                                            : 0.0;

            if (loader->queueLoad (ring, half, *entry.sample, (int) block, blockStart (block), untilRead))
                ring.halves[(size_t) half].requestedBlock = (int) block;
            else
                allAskedFor = false;
        }
    }

    // Until the reader enters the next block, or the reach (lead and all)
    // enters a block not yet asked for, another call would ask for the same.
    if (! offline && allAskedFor)
    {
        const auto untilFrame = std::min (blockStart (firstBlock + 1), lastFrame + 1);
        const auto frameBelow = lastBlock == firstBlock + 1 ? untilFrame
                                                            : std::min (untilFrame, blockStart (lastBlock + 1) - lead - readAhead);
        settled.fromFrame = firstBlock == 0 ? 0 : (int) blockStart (firstBlock);
        settled.frameBelow = (int) std::max (frameBelow, (juce::int64) settled.fromFrame);
        settled.increment = entry.increment;
        settled.samples = n;
    }
}

int LayerStreamer::offlineChunkLimit (const std::vector<ElementPlayData>& entries, int limit) noexcept
{
    for (const auto& entry : entries)
    {
        if (entry.ringBuffer == nullptr || ! entry.active)
            continue;

        // n samples read up to ceil((n - 1) * step) + 2 frames from the
        // first; at most a half's length of them stays within two blocks.
        const double span = (double) entry.ringBuffer->getHalfLength() - 2.0;
        const double step = longestStep (entry);
        const double samples = step > 0.0 ? span / step : (double) limit;
        limit = std::min (limit, std::max (1, (int) std::min (samples, (double) limit)));
    }

    return limit;
}

#pragma once

#include "ExactCompare.h"
#include "container/DFDRingBuffer.h"
#include "engine/ElementPlayData.h"
#include "engine/SampleLoader.h"

#include <algorithm>
#include <atomic>
#include <vector>

// Where a voice's layers find their frames, and how their rings are kept
// ahead of the reader. A streamed layer holds its first frames in memory and
// streams the rest, block by block, through the two halves of a lent ring
// (see DFDRingBuffer). The streamer answers which frames a position can read
// and from where, and has the blocks a render will reach loaded: queued to
// the loader thread in real time, read on the spot offline (the host's
// non-real-time mode), where no frame may arrive late.
//
// Threads: audio thread only, from the voice's note start and rendering.
// Nothing here allocates, locks or throws; offline, scheduleLoads reads the
// mapped container itself through the loader, or waits for a load the loader
// thread is already running.
class LayerStreamer
{
public:
    // Frames of an entry that can be read as data[j - first] for first <= j < end,
    // or, when data is null, frames up to end that play as silence: past the
    // in-memory frames without a ring, or in a ring half whose block has not
    // loaded (late).
    struct FrameWindow
    {
        const void* left = nullptr;     // frames in the entry's FrameFormat
        const void* right = nullptr;
        int first = 0;
        int end = 0;
        bool late = false;
    };

    // Not owned; outlives the streamer. Without a loader nothing is loaded:
    // streamed layers play their in-memory frames and silence after them.
    explicit LayerStreamer (SampleLoader* loaderToUse) noexcept : loader (loaderToUse) {}

    // Looked up once per window by the voice's inner loop, so kept inline.
    // While the entry loops, a window ends before the loop's cross-faded
    // frames, and those frames and the wrap are windows of no frames: the
    // voice fetches them one by one.
    static FrameWindow windowAt (const ElementPlayData& entry, int frame) noexcept;
    // One frame of an entry, as it plays: while it loops, the frame after the
    // loop's end is the loop's start and cross-faded frames are mixed. From
    // memory or its ring; silence where neither has it.
    static void fetchFrame (const ElementPlayData& entry, int frame, float& left, float& right, bool& late) noexcept;

    // Loads are queued to the loader thread (real time), or made on the spot
    // before the frames are read (offline). Neither without a loader.
    bool queuesLoads() const noexcept;
    bool loadsOnTheSpot() const noexcept;

    // For every entry with a ring from firstEntry to lastEntry: queues the
    // blocks that the next n samples and a lead of loadAtFramesLeft frames
    // will reach (real time), or loads the blocks they read before they are
    // read (offline).
    // Inline, since most blocks of a held note find every entry's loads settled.
    void scheduleLoads (std::vector<ElementPlayData>& entries, int firstEntry, int lastEntry, int n,
                        int loadAtFramesLeft) noexcept;

    // Samples an offline chunk may have so that every streamed entry reads
    // from at most two consecutive blocks, which its ring holds at once.
    static int offlineChunkLimit (const std::vector<ElementPlayData>& entries, int limit) noexcept;

    // The farthest one output sample can move an entry's read position. The
    // voice steps it by position += increment in float, and every sum is
    // rounded to a float: up to half an ulp beyond the increment, and where
    // frames are read (below the length) an ulp is at most length * 2^-23.
    // Over a chunk those roundings add up, by two frames and more for a
    // sample of a few seconds, so the frames a chunk reaches are counted in
    // these steps and not in increments.
    static double longestStep (const ElementPlayData& entry) noexcept
    {
        return entry.increment > 0.0f ? (double) entry.increment + (double) entry.length * 0x1p-24 : 0.0;
    }

    // Counts output samples that read a half that had not loaded in time.
    void addLateReads (int count) noexcept;

private:
    // scheduleLoads for one entry whose loads have not settled.
    void scheduleEntryLoads (ElementPlayData& entry, int n, int loadAtFramesLeft, bool offline) noexcept;
    // The frames as stored, whatever the loop.
    static FrameWindow storedWindowAt (const ElementPlayData& entry, int frame) noexcept;
    static void fetchStoredFrame (const ElementPlayData& entry, int frame, float& left, float& right, bool& late) noexcept;

    SampleLoader* loader;
};

inline void LayerStreamer::scheduleLoads (std::vector<ElementPlayData>& entries, int firstEntry, int lastEntry, int n,
                                          int loadAtFramesLeft) noexcept
{
    if (loader == nullptr)
        return;

    const bool offline = loader->isNonRealtime();
    const int last = std::min (lastEntry, (int) entries.size() - 1);

    for (int k = std::max (0, firstEntry); k <= last; ++k)
    {
        auto& entry = entries[(size_t) k];

        if (entry.ringBuffer == nullptr || ! entry.active || entry.sample == nullptr)
            continue;

        // Most blocks of a held note ask for nothing new: the ring, which the
        // loader writes to, is then not touched at all.
        const auto& settled = entry.settledLoads;
        const auto frame = (juce::int64) entry.origin + (juce::int64) entry.position;

        if (! offline && frame >= settled.fromFrame && frame < settled.frameBelow && n == settled.samples
            && exactlyEquals (entry.increment, settled.increment))
            continue;

        scheduleEntryLoads (entry, n, loadAtFramesLeft, offline);
    }
}

inline LayerStreamer::FrameWindow LayerStreamer::windowAt (const ElementPlayData& entry, int frame) noexcept
{
    if (! entry.looping)
        return storedWindowAt (entry, frame);

    if (frame >= entry.loopFadeStart)
    {
        FrameWindow window;
        window.first = window.end = frame;
        return window;
    }

    auto window = storedWindowAt (entry, frame);
    window.end = std::min (window.end, entry.loopFadeStart);
    return window;
}

inline LayerStreamer::FrameWindow LayerStreamer::storedWindowAt (const ElementPlayData& entry, int frame) noexcept
{
    FrameWindow window;

    if (frame < entry.memoryFrames)
    {
        window.left = entry.left;
        window.right = entry.right;
        window.end = std::min (entry.length, entry.memoryFrames);
        return window;
    }

    if (entry.ringBuffer == nullptr)
    {
        window.end = entry.length;
        return window;
    }

    if (const auto& loaded = entry.loadedHalf; frame >= loaded.first && frame < loaded.end)
    {
        window.left = loaded.frames;
        window.right = loaded.right;
        window.first = loaded.first;
        window.end = loaded.end;
        return window;
    }

    const auto& ring = *entry.ringBuffer;
    const int halfLength = ring.getHalfLength();
    const int block = (frame - entry.memoryFrames) / halfLength;
    const int half = block & 1;
    window.first = entry.memoryFrames + block * halfLength;
    window.end = (int) std::min ((juce::int64) entry.length, (juce::int64) window.first + halfLength);

    if (ring.holds (half, block))
    {
        // A stereo entry was lent a ring of two channels.
        window.left = ring.halfFrames (entry.format, half);
        window.right = entry.right != nullptr ? ring.halfFrames (entry.format, half, 1) : nullptr;
        entry.loadedHalf = { window.left, window.first, window.end, window.right };
    }
    else
    {
        window.late = true;
    }

    return window;
}

inline void LayerStreamer::fetchFrame (const ElementPlayData& entry, int frame, float& left, float& right, bool& late) noexcept
{
    if (entry.looping)
    {
        if (frame > entry.loopEnd)
            frame = entry.loopStart + (frame - entry.loopEnd - 1);

        if (frame >= entry.loopFadeStart)
        {
            float beforeLeft, beforeRight;
            fetchStoredFrame (entry, frame, left, right, late);
            fetchStoredFrame (entry, frame - (int) entry.loopLength, beforeLeft, beforeRight, late);
            const float w = entry.crossfadeWeight (frame);
            left = left * (1.0f - w) + beforeLeft * w;
            right = right * (1.0f - w) + beforeRight * w;
            return;
        }
    }

    fetchStoredFrame (entry, frame, left, right, late);
}

inline void LayerStreamer::fetchStoredFrame (const ElementPlayData& entry, int frame, float& left, float& right, bool& late) noexcept
{
    const auto window = storedWindowAt (entry, frame);
    late = late || window.late;

    if (window.left == nullptr)
    {
        left = right = 0.0f;
        return;
    }

    const auto at = [&] (const void* frames)
    {
        const int i = frame - window.first;
        return entry.format == FrameFormat::int16 ? frameValue (static_cast<const std::int16_t*> (frames)[i])
                                                  : static_cast<const float*> (frames)[i];
    };

    left = at (window.left);
    right = window.right != nullptr ? at (window.right) : left;
}

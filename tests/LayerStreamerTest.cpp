#include "WrittenBin.h"
#include "container/DFDRingBuffer.h"
#include "engine/ElementPlayData.h"
#include "engine/LayerStreamer.h"
#include "engine/SampleLoader.h"
#include "Limits.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A streamed layer of 1000 frames, the first 100 in memory, streaming through
// a ring of two 64-frame halves: block b covers frames 100 + 64 b onwards and
// lives in half b mod 2.
struct StreamedLayer
{
    // Memory frame i holds the value i, so a fetched value names the frame it came from. The entry
    // points into this object's own vector and ring, so a copied StreamedLayer would still point
    // at the original's.
    StreamedLayer()
    {
        for (int i = 0; i < 100; ++i)
            memory[(size_t) i] = (float) i;

        entry.length = 1000;
        entry.memoryFrames = 100;
        entry.left = memory.data();
        entry.ringBuffer = &ring;
        entry.active = true;
        entry.increment = 1.0f;
    }

    // Marks a half as holding the given block for the current note, then writes 1000 plus the
    // layer's frame number into it. Block 1 in half 1 starts at frame 100 + 64 = 164, so its first
    // sample is 1164 and cannot be mistaken for a memory frame.
    void holdBlock (int half, int block)
    {
        auto& h = ring.halves[(size_t) half];
        h.block = block;
        h.note = ring.currentNote();
        ring.publish (h);
        for (int i = 0; i < ring.getHalfLength(); ++i)
            ring.left[half * ring.getHalfLength() + i] = 1000.0f + (float) (100 + block * 64 + i);
    }

    std::vector<float> memory = std::vector<float> (100);
    DFDRingBuffer ring { 128, FrameFormat::float32 };
    ElementPlayData entry;
};
} // namespace

TEST (LayerStreamer, WindowsCoverMemoryThenOneRingHalfAtATime)
{
    struct Case
    {
        const char* what;
        int frame;
        bool withRing;
        int length;
        int first, end;
        int fromHalf;   // -1: memory, -2: no data
        bool late;
    };
    const Case cases[] = {
        { "in memory", 50, true, 1000, 0, 100, -1, false },
        { "memory ends at a shorter length", 50, true, 80, 0, 80, -1, false },
        { "past memory without a ring: silence to the end", 100, false, 1000, 0, 1000, -2, false },
        { "first block, loaded", 100, true, 1000, 100, 164, 0, false },
        { "second block in the other half", 170, true, 1000, 164, 228, 1, false },
        { "third block where the first still sits: late", 240, true, 1000, 228, 292, -2, true },
        { "last block ends at the length", 110, true, 120, 100, 120, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StreamedLayer layer;
        layer.entry.length = c.length;
        if (! c.withRing)
            layer.entry.ringBuffer = nullptr;
        // Blocks 0 and 1 fill both halves. Frame 240 lies in block (240 - 100) / 64 = 2, which
        // belongs in half 0, and that still holds block 0, so the window is late and has no data.
        layer.holdBlock (0, 0);
        layer.holdBlock (1, 1);

        const auto window = LayerStreamer::windowAt (layer.entry, c.frame);
        EXPECT_EQ (window.first, c.first);
        EXPECT_EQ (window.end, c.end);
        EXPECT_EQ (window.late, c.late);

        // The window's data pointer stands for its first frame, not for the frame asked for: frame
        // 170 gives the start of half 1, which is frame 164.
        if (c.fromHalf == -1)
            EXPECT_EQ (window.left, layer.memory.data());
        else if (c.fromHalf == -2)
            EXPECT_EQ (window.left, nullptr);
        else
            EXPECT_EQ (window.left, layer.ring.left + c.fromHalf * 64);
    }
}

TEST (LayerStreamer, FetchReadsEitherSideOfTheMemoryEdgeAndSilenceWhenLate)
{
    StreamedLayer layer;
    layer.holdBlock (0, 0);

    // Starting at -1 makes an output that was left unwritten differ from both the expected samples
    // and silence.
    float left = -1.0f, right = -1.0f;
    bool late = false;
    LayerStreamer::fetchFrame (layer.entry, 99, left, right, late);
    EXPECT_EQ (left, 99.0f);
    EXPECT_EQ (right, 99.0f) << "a mono layer plays its left channel on both sides";
    LayerStreamer::fetchFrame (layer.entry, 100, left, right, late);
    EXPECT_EQ (left, 1100.0f);
    EXPECT_FALSE (late);

    // Block 1 has not arrived in half 1.
    LayerStreamer::fetchFrame (layer.entry, 164, left, right, late);
    EXPECT_EQ (left, 0.0f);
    EXPECT_EQ (right, 0.0f);
    EXPECT_TRUE (late);
}

TEST (LayerStreamer, OfflineChunksStayWithinTwoBlocksOfEveryStreamedLayer)
{
    DFDRingBuffer ring (128, FrameFormat::float32);   // halves of 64: at most 62 samples at unit speed
    const auto layerWith = [&ring] (float increment, bool active, bool streamed)
    {
        ElementPlayData entry;
        entry.increment = increment;
        entry.active = active;
        entry.ringBuffer = streamed ? &ring : nullptr;
        return entry;
    };

    struct Case
    {
        const char* what;
        std::vector<std::pair<float, bool>> streamed;   // increment, active
        int expected;
    };
    const Case cases[] = {
        { "nothing streamed", {}, Limits::voiceRenderChunk },
        { "unit speed", { { 1.0f, true } }, 62 },
        { "double speed", { { 2.0f, true } }, 31 },
        { "the fastest layer decides", { { 1.0f, true }, { 4.0f, true } }, 15 },
        { "a finished layer does not count", { { 1.0f, true }, { 4.0f, false } }, 62 },
        { "a standing layer does not limit", { { 0.0f, true } }, Limits::voiceRenderChunk },
        { "far too fast still renders a sample", { { 1000.0f, true } }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts with an active layer that plays from memory, which must not lower the
        // limit. The streamed ones divide 62 by their speed, rounded down: 62 / 4 gives 15, and 62
        // / 1000 gives 0, which is raised to 1 so that rendering still advances.
        std::vector<ElementPlayData> entries { layerWith (1.0f, true, false) };   // in memory only
        for (const auto& [increment, active] : c.streamed)
            entries.push_back (layerWith (increment, active, true));

        EXPECT_EQ (LayerStreamer::offlineChunkLimit (entries, Limits::voiceRenderChunk), c.expected);
    }
}

TEST (LayerStreamer, OfflineLoadsReachTheFramesTheRoundedFloatPositionsRead)
{
    // The voice steps its position in float, each sum rounded to a float: six
    // seconds into a sample an ulp is 1/64 of a frame, and 250 steps that each
    // round up by almost half of it carry the position past the increments'
    // exact sum by more than a frame. Streamed as the demo's pad is: 32768
    // frames in memory, blocks of 16384.
    constexpr int frames = 280000;
    WrittenBin written (ContainerWriter().addSamples ({ ContainerWriter::makeSample ("long", std::vector<float> (frames, 0.25f), 16) }));
    ASSERT_TRUE (written.opened);
    written.bin.setupDfd (true, 1, 32768, 16384, 8192);
    auto* sample = written.bin.getSample ("long");
    written.bin.loadAudioData (sample);
    ASSERT_TRUE (sample->streamed);

    struct Case
    {
        const char* what;
        float position;
        float increment;
        int samples;
    };
    const Case cases[] = {
        // The note of the ten-hour soak that read two frames late: the exact
        // sum ends at 163837.78, the float chain at 163839.17, whose right
        // neighbour is the first frame of the block from 163840 on.
        { "the pad note the long soak played late", 163597.953125f, 0.963146448f, 250 },
        // A binade up, where an ulp is 1/32: each step rounds up by all but
        // 2^-18 of half of it, four frames over a chunk.
        { "every step rounding up by almost half an ulp", 278264.125f, 1.0f + 0x1p-6f + 0x1p-18f, 256 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SampleLoader loader;
        loader.setNonRealtime (true);
        LayerStreamer streamer (&loader);
        DFDRingBuffer ring (2 * 16384, sample->getFrameFormat());

        std::vector<ElementPlayData> entries (1);
        auto& entry = entries[0];
        entry.left = sample->buffer->getReadPointer (0);
        entry.format = sample->buffer->getFormat();
        entry.memoryFrames = sample->buffer->getNumSamples();
        entry.length = frames;
        entry.sample = sample;
        entry.ringBuffer = &ring;
        entry.active = true;
        entry.position = c.position;
        entry.increment = c.increment;

        ASSERT_EQ (LayerStreamer::offlineChunkLimit (entries, c.samples), c.samples);
        streamer.scheduleLoads (entries, 0, 0, c.samples, 8192);

        // The frames the voice's samples interpolate between, as it steps.
        float position = c.position;
        for (int s = 1; s < c.samples; ++s)
            position += c.increment;
        const int lastRead = (int) position + 1;

        int firstLate = -1;
        for (int frame = (int) c.position; frame <= lastRead && firstLate < 0; ++frame)
            firstLate = LayerStreamer::windowAt (entry, frame).late ? frame : -1;

        EXPECT_EQ (firstLate, -1) << "the chunk reads up to frame " << lastRead;
    }
}

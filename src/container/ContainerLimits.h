#pragma once

// Capacities and minimums of the sample container and its readers, named once.
namespace ContainerLimits
{
    // Stream reads convert through a stack chunk of this size. 5760 = 480 * 3 * 4 is a
    // multiple of every frame size (1, 2, 3 and 4 bytes), so a chunk always holds whole
    // frames and no read needs the heap.
    constexpr int readChunkBytes = 5760;

    // Whole-sample loads decode this many frames at a time, so the framework's
    // integer-to-float pass runs over data still in the CPU cache (32 KiB of frames).
    constexpr int decodePieceFrames = 8192;

    // Direct-from-disk frame counts below these would make refills so small that the
    // loader thread could not keep up with a playing voice.
    constexpr int minPreloadFrames = 1024;
    constexpr int minLoadFrames = 1024;
    constexpr int minLoadAtFramesLeft = 512;

    // Smallest possible sample record: name length, rate, length, bit depth, offset.
    constexpr int minSampleRecordBytes = 5 * 4;
}

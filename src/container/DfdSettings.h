#pragma once

// Direct-from-disk settings of the current patch, with the pool's minimums and
// ceilings applied. While streaming is off they hold their "unset" values.
//
// Threads: written on the message thread while no block is rendered; read from any
// thread after that.
struct DfdSettings
{
    bool enabled = false;
    int preloadFrames = -1;
    int loadFrames = 0;
    int numRingBuffers = 0;
    int loadAtFramesLeft = 0;
};

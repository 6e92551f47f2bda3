#pragma once

#include "container/FrameFormat.h"
#include "engine/VoiceKernels.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

struct DFDRingBuffer;
struct SampleBinSample;

// Playback state of one velocity layer for the note a voice is playing.
struct alignas (64) ElementPlayData
{
    // What every block of a held note reads comes first, in one cache line:
    // with hundreds of voices, each block begins by bringing it in for each.
    float position = 0.0f;          // read position in frames, fractional
    int length = 0;                 // frames of the whole sample, also when it streams
    float increment = 0.0f;         // frames advanced per output sample
    float currentGain = 1.0f;       // cross-fade weight x velocity gain x elementGain
    const void* left = nullptr;     // channel 0 of the sample's in-memory frames
    const void* right = nullptr;    // channel 1, or null: left stands in
    int memoryFrames = 0;           // frames that may be read through left and right
    FrameFormat format = FrameFormat::float32;   // of the frames in memory and in the ring
    bool active = false;            // false once the position has passed the end
    bool looping = false;           // see the loop below
    VoiceKernels::Stride stride;    // kept from run to run while it holds

    float elementGain = 1.0f;       // the layer's own gain
    float velocityRangeFrom = 0.0f;
    float velocityRangeTo = 0.0f;
    float xFadeVelocityTo = 0.0f;
    SampleBinSample* sample = nullptr;
    DFDRingBuffer* ringBuffer = nullptr;   // lent for a streamed sample, or none
    float baseIncrement = 0.0f;     // the increment before the note's vibrato and LFO move it

    // Left by real-time load scheduling when every block it asked for was
    // queued: while blocks of the same samples at the same increment start
    // from a frame in [fromFrame, frameBelow), the same blocks would be asked
    // for again, so the ring need not be looked at. The defaults hold nothing.
    struct SettledLoads
    {
        int fromFrame = 0;
        int frameBelow = 0;
        float increment = 0.0f;
        int samples = 0;
    } settledLoads;
    // The ring half the reader was last found in, loaded: the entry's frames
    // [first, end) at frames. Nothing writes to that half until load scheduling
    // asks for another block in it, which forgets it first, so the frames
    // within it are read without looking at the ring again. Kept by the reads,
    // which take the entry as it is.
    struct LoadedHalf
    {
        const void* frames = nullptr;
        int first = 0;
        int end = 0;
        const void* right = nullptr;   // the second channel's, for a stereo entry
    };
    mutable LoadedHalf loadedHalf;
    // The loop, while the entry plays one: frames loopStart to loopEnd repeat,
    // with the frame at loopStart following the one at loopEnd. The last
    // loopCrossfade frames of the loop play mixed with the frames before its
    // start (see crossfadedFrame). looping (above) says whether it does.
    bool loopsUntilRelease = false; // a sustain loop: the release ends it
    int loopStart = 0;
    int loopEnd = 0;                // the loop's last frame
    int loopCrossfade = 0;          // at most loopStart and the loop's length
    int loopFadeStart = 0;          // loopEnd + 1 - loopCrossfade: the first cross-faded frame
    float loopWrapAt = 0.0f;        // loopEnd + 1: a position reaching it moves back by the loop's length
    float loopLength = 0.0f;

    // A position at or past loopWrapAt moved back into the loop. A step longer
    // than the loop lands where the loop's repeats would have taken it; a
    // position that is not finite restarts the loop.
    float wrappedIntoLoop (float past) const noexcept
    {
        float wrapped = past - loopLength;

        if (! (wrapped < loopWrapAt))
        {
            const auto start = (float) loopStart;
            wrapped = start + std::fmod (wrapped - start, loopLength);

            if (! (wrapped < loopWrapAt && wrapped >= start))
                wrapped = start;
        }

        return wrapped;
    }

    // The weight of the frame before the loop at a cross-faded frame j:
    // (j - loopFadeStart + 1) / loopCrossfade, so that the loop's last frame is
    // the one before its start and the wrap is seamless.
    float crossfadeWeight (int frame) const noexcept
    {
        return (float) (frame - loopFadeStart + 1) / (float) loopCrossfade;
    }
};

// The stride's last field the blocks read is its ceiling.
static_assert (offsetof (ElementPlayData, stride) + offsetof (VoiceKernels::Stride, inverseStep) <= 64,
               "what every block reads lies in the first cache line");

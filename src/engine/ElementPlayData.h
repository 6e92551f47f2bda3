#pragma once

#include "container/FrameFormat.h"
#include "engine/VoiceKernels.h"

#include <algorithm>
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
    float position = 0.0f;          // read position in frames after origin, fractional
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
    // The frame the position counts from. A float's steps widen with its
    // size, and the voice moves the position by position += increment, each
    // sum rounded: counted from the sample's start, a position seconds in
    // would move by the increment rounded to a coarse step, playing the note
    // sharp or flat by many cents. Counted from a frame near it, the steps
    // stay fine.
    int origin = 0;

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
    float loopLength = 0.0f;

    // The read position as a frame of the sample.
    double frame() const noexcept { return (double) origin + (double) position; }

    // Positions stay in [countsFrom, rebaseAt), one binade of floats, where
    // their steps are 2^-13 frames, so a run of the vector mixers never
    // meets a binade's edge but at a rebase: one crossing that moves the
    // origin on by whole frames, exactly.
    static constexpr float countsFrom = 1024.0f;
    static constexpr float rebaseAt = 2048.0f;

    // Counts the position from countsFrom frames before its whole frame.
    // Exact for positions of whole frames (note starts) and of steps no
    // finer than 2^-13 frames.
    void countFromNear() noexcept
    {
        const float whole = std::floor (position);
        const float fraction = position - whole;
        origin += (int) whole - (int) countsFrom;
        position = countsFrom + fraction;
    }

    // The position, counted from the origin, at which the entry ends or,
    // while it loops, wraps.
    float endFromOrigin() const noexcept
    {
        return looping ? (float) (loopEnd + 1 - origin) : (float) (length - origin);
    }

    // The whole frames a rebase moves the origin on by from a position that
    // has reached rebaseAt: those past countsFrom. Exact: the fraction is kept.
    static int framesToRebase (float reached) noexcept { return (int) reached - (int) countsFrom; }

    // Moves the origin on, once the position has reached rebaseAt.
    void rebase() noexcept
    {
        if (position >= rebaseAt && position < 0x1p24f)
        {
            const int whole = framesToRebase (position);
            position -= (float) whole;
            origin += whole;
        }
    }

    // A position past the loop's end moved back into the loop: its whole
    // frames by whole loop lengths, its fraction kept. A step longer than the
    // loop lands where the loop's repeats would have taken it; a position
    // that is not finite restarts the loop.
    void wrapIntoLoop() noexcept
    {
        if (! std::isfinite (position) || position < 0.0f)
        {
            origin = loopStart - (int) countsFrom;
            position = countsFrom;
            return;
        }

        const float whole = std::floor (position);
        const float fraction = position - whole;
        const auto frames = (long long) loopEnd - loopStart + 1;
        auto at = (long long) origin + (long long) whole - frames;

        if (at > loopEnd)
            at = loopStart + (at - loopStart) % frames;

        origin = (int) std::max ((long long) loopStart, at) - (int) countsFrom;
        position = countsFrom + fraction;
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

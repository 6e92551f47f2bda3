#pragma once

#include "container/FrameFormat.h"
#include "engine/VoiceKernels.h"

struct DFDRingBuffer;
struct SampleBinSample;

// Playback state of one velocity layer for the note a voice is playing.
struct ElementPlayData
{
    float position = 0.0f;          // read position in frames, fractional
    int length = 0;                 // frames of the whole sample, also when it streams
    float increment = 0.0f;         // frames advanced per output sample
    float elementGain = 1.0f;       // the layer's own gain
    float currentGain = 1.0f;       // cross-fade weight x velocity gain x elementGain
    const void* left = nullptr;     // channel 0 of the sample's in-memory frames
    const void* right = nullptr;    // channel 1, or null: left stands in
    FrameFormat format = FrameFormat::float32;   // of the frames in memory and in the ring
    bool active = false;            // false once the position has passed the end
    float velocityRangeFrom = 0.0f;
    float velocityRangeTo = 0.0f;
    float xFadeVelocityTo = 0.0f;
    SampleBinSample* sample = nullptr;
    DFDRingBuffer* ringBuffer = nullptr;   // lent for a streamed sample, or none
    int memoryFrames = 0;           // frames that may be read through left and right
    VoiceKernels::Stride stride;    // kept from run to run while it holds
};

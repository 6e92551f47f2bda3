#pragma once

#include "container/DfdSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

class ContainerFile;
struct SampleBinSample;
class SampleFrames;

// The decoded frames of the current patch's samples: each record's buffer holds the
// whole sample, or only its preload when direct-from-disk streams it, with a mapped
// reader for the rest. Every buffer is released again when the patch changes.
//
// Threads: load and releaseAll run on the message thread while no block is rendered;
// they decode through the container's shared stream. silenceNonFinite is safe on any
// thread, the loader's included: it neither allocates nor locks.
class DecodedSampleCache
{
public:
    explicit DecodedSampleCache (ContainerFile& container);

    // Decodes a sample whole, or only its first frames plus a mapped reader when
    // streaming is on and the sample is long enough to stream, in the sample's
    // FrameFormat. The first frames are the preload, or framesInMemory when that is
    // more. A sample already loaded is left as it is unless it streams and holds
    // fewer than framesInMemory frames: it is loaded again, holding more. Throws
    // std::bad_alloc when memory runs out.
    void load (SampleBinSample* sample, const DfdSettings& streaming, int framesInMemory = 0);

    // Releases every decoded buffer and reader. The caller makes sure no loader job is
    // still queued or running on a reader or buffer released here.
    void releaseAll();

    // Float frames are played as they are stored, so a NaN or infinity in a
    // container would reach the host's mix; they decode as silence instead.
    static void silenceNonFinite (float* frames, int count) noexcept;

private:
    static bool decodeFloat (juce::AudioFormatReader& reader, SampleFrames& frames);
    static bool decodeInt16 (juce::AudioFormatReader& reader, SampleFrames& frames);

    ContainerFile& container;

    JUCE_DECLARE_NON_COPYABLE (DecodedSampleCache)
};

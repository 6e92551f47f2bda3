// A container file as an instrument maker might ship it, damaged in any way:
// the directory in either layout of its sample table, the pictures and every
// sample, mono or stereo, decoded through both readers, whole and streamed
// from the mapping.

#include "FuzzSupport.h"
#include "TempFolder.h"
#include "container/SampleBin.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static TempFolder folder;
    const auto file = folder.getChildFile ("Vormak_Halvic.bin");
    file.replaceWithData (data, size);

    SampleBin bin;
    if (! bin.open (file.getFullPathName().toStdString()))
        return 0;

    bin.read();

    // Streamed: the first frames in memory, the rest read through the mapped
    // reader, also past the end of the sample.
    bin.setupDfd (true, 2, 1024, 1024, 512);
    for (auto& sample : bin.getSamples())
    {
        bin.loadAudioData (&sample);

        if (sample.reader != nullptr)
        {
            // Both channels of a stereo sample, as floats and as the loader reads
            // 16-bit frames into a ring.
            const auto start = (juce::int64) sample.lengthInSamples - 100;
            juce::AudioBuffer<float> frames (2, 256);
            sample.reader->read (&frames, 0, 256, start, true, true);
            FuzzSupport::requireFinite (frames);

            std::int16_t left[256], right[256];
            sample.reader->readInt16 (left, right, start, 256);
        }
    }

    // Whole.
    bin.resetAudioBuffers();
    bin.setupDfd (false, 0, 0, 0, 0);
    for (auto& sample : bin.getSamples())
    {
        bin.loadAudioData (&sample);
        if (sample.buffer != nullptr)
            FuzzSupport::requireFinite (*sample.buffer);
    }

    return 0;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialiseFramework();
    return 0;
}

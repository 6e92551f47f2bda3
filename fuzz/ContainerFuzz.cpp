// A container file as an instrument maker might ship it, damaged in any way:
// the directory, the pictures and every sample decoded through both readers,
// whole and streamed from the mapping.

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
            juce::AudioBuffer<float> frames (1, 256);
            sample.reader->read (&frames, 0, 256, (juce::int64) sample.lengthInSamples - 100, true, false);
            FuzzSupport::requireFinite (frames);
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

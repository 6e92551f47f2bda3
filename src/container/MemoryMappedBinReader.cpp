#include "container/MemoryMappedBinReader.h"

#include "container/BinAudioFormatReader.h"

#include <algorithm>
#include <cstring>

MemoryMappedBinReader::MemoryMappedBinReader (const juce::File& f, const juce::AudioFormatReader& details,
                                              juce::int64 dataStart, juce::int64 dataBytes, int frameBytes)
    : juce::MemoryMappedAudioFormatReader (f, details, dataStart, dataBytes, frameBytes)
{
}

MemoryMappedBinReader::~MemoryMappedBinReader() = default;

// All or nothing: with frames 0 to 999 mapped, a request for 200 frames from 900 is refused, not
// shortened.
bool MemoryMappedBinReader::isMapped (juce::int64 start, juce::int64 numSamples) const noexcept
{
    // mappedSection only covers frames whose bytes lie wholly inside the mapping, which
    // the framework clips to the end of the file: a record that points past the file
    // can never be decoded from whatever lies beyond it.
    return map != nullptr && bytesPerFrame > 0
        && mappedSection.contains (juce::Range<juce::int64> (start, start + numSamples));
}

bool MemoryMappedBinReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                         juce::int64 startSampleInFile, int numSamples)
{
    // Takes numSamples by reference. With 1000 frames in the sample, 200 asked from 900 are all
    // zeroed in dest and numSamples drops to 100; from 1200 it becomes -200, so the read ends
    // below as silence and still succeeds.
    clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    if (! isMapped (startSampleInFile, numSamples))
        return false;

    // For floating-point data the int destinations receive the float's bits, not a converted
    // integer.
    BinAudioFormatReader::copySampleData<juce::AudioData::BigEndian> (bitsPerSample, usesFloatingPointData,
                                                                      destSamples, startOffsetInDestBuffer, numDestChannels,
                                                                      sampleToPointer (startSampleInFile),
                                                                      (int) numChannels, numSamples);
    return true;
}

void MemoryMappedBinReader::getSample (juce::int64 sampleIndex, float* result) const noexcept
{
    const auto channels = (int) numChannels;

    if (! isMapped (sampleIndex, 1) || ! BinAudioFormatReader::isDecodableBitDepth ((int) bitsPerSample))
    {
        for (int i = 0; i < channels; ++i)
            result[i] = 0.0f;

        return;
    }

    // Same scaling as the framework's reading path, so a frame has one value whichever
    // way it is fetched.
    int frame[64] = {};
    // Each channel gets a one-int destination inside frame, so decoding one frame lays its
    // channels side by side. Channels past the 64th have no slot and come out as 0.
    int* dest[64] = {};
    const auto usable = juce::jmin (channels, 64);

    for (int i = 0; i < usable; ++i)
        dest[i] = frame + i;

    BinAudioFormatReader::copySampleData<juce::AudioData::BigEndian> (bitsPerSample, usesFloatingPointData,
                                                                      dest, 0, usable,
                                                                      sampleToPointer (sampleIndex), channels, 1);

    for (int i = 0; i < channels; ++i)
    {
        // Float data is already a float's bits, so it is copied, not cast. Integers are
        // left-justified in 32 bits, and 0x7fffffff rounds to 2147483648 as a float: a 16-bit
        // 16384 arrives as 1073741824 and gives 0.5, as frameValue does.
        if (i >= usable)
            result[i] = 0.0f;
        else if (usesFloatingPointData)
            std::memcpy (result + i, frame + i, sizeof (float));
        else
            result[i] = (float) frame[i] * (1.0f / (float) 0x7fffffff);
    }
}

bool MemoryMappedBinReader::readInt16 (std::int16_t* left, std::int16_t* right, juce::int64 startSampleInFile,
                                       int numSamples) const noexcept
{
    if (numSamples <= 0)
        return true;

    const bool stereo = numChannels == 2;

    if ((bitsPerSample != 8 && bitsPerSample != 16) || numChannels < 1 || numChannels > 2 || (stereo && right == nullptr))
        return false;

    // The frames of [start, end) that the sample has; all of them may lie before
    // its start or past its end.
    const auto end = startSampleInFile + numSamples;
    const auto first = juce::jlimit (startSampleInFile, end, (juce::int64) 0);
    const auto last = juce::jlimit (first, end, lengthInSamples);

    if (last > first && ! isMapped (first, last - first))
        return false;

    const auto before = (size_t) (first - startSampleInFile);
    const auto inside = (int) (last - first);

    for (auto* dest : { left, stereo ? right : nullptr })
    {
        if (dest != nullptr)
        {
            std::fill (dest, dest + before, (std::int16_t) 0);
            std::fill (dest + (last - startSampleInFile), dest + numSamples, (std::int16_t) 0);
        }
    }

    if (inside > 0)
    {
        if (stereo)
            BinAudioFormatReader::convertStereoBigEndianToInt16 (bitsPerSample, left + before, right + before,
                                                                 sampleToPointer (first), inside);
        else
            BinAudioFormatReader::convertMonoBigEndianToInt16 (bitsPerSample, left + before, sampleToPointer (first), inside);
    }

    return true;
}

void MemoryMappedBinReader::readMaxLevels (juce::int64 startSampleInFile, juce::int64 numSamples,
                                           juce::Range<float>* results, int numChannelsToRead)
{
    const auto start = juce::jlimit ((juce::int64) 0, lengthInSamples, startSampleInFile);
    // Counts from the unclamped start, so a request from -50 for 200 frames ends at 150, not 200.
    const auto end = juce::jlimit (start, lengthInSamples, startSampleInFile + juce::jmax ((juce::int64) 0, numSamples));
    const auto count = end - start;

    if (count <= 0 || ! isMapped (start, count))
    {
        for (int i = 0; i < numChannelsToRead; ++i)
            results[i] = juce::Range<float>();

        return;
    }

    // The sample type is a template argument, so the width is chosen once here and not for each
    // frame; 32 bits alone does not tell floats from integers.
    switch (bitsPerSample)
    {
        case 8:  scanMinAndMax<juce::AudioData::Int8>  (start, count, results, numChannelsToRead); break;
        case 16: scanMinAndMax<juce::AudioData::Int16> (start, count, results, numChannelsToRead); break;
        case 24: scanMinAndMax<juce::AudioData::Int24> (start, count, results, numChannelsToRead); break;
        case 32:
            if (usesFloatingPointData)
                scanMinAndMax<juce::AudioData::Float32> (start, count, results, numChannelsToRead);
            else
                scanMinAndMax<juce::AudioData::Int32> (start, count, results, numChannelsToRead);
            break;

        default:
            for (int i = 0; i < numChannelsToRead; ++i)
                results[i] = juce::Range<float>();
            break;
    }
}

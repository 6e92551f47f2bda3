#include "container/BinAudioFormatReader.h"

#include "container/ContainerLimits.h"
#include "container/SampleBin.h"

#include <cstring>

BinAudioFormatReader::BinAudioFormatReader (SampleBinSample* s, juce::InputStream* in)
    : juce::AudioFormatReader (nullptr, "BIN file"),
      sample (s),
      stream (in)
{
    if (sample != nullptr)
    {
        sampleRate = (double) sample->sampleRate;
        bitsPerSample = (unsigned int) juce::jmax (0, sample->bitsPerSample);
        lengthInSamples = (juce::int64) sample->lengthInSamples;
        numChannels = (unsigned int) juce::jmax (0, sample->numChannels);
        usesFloatingPointData = sample->bitsPerSample == 32;
    }
}

BinAudioFormatReader::~BinAudioFormatReader() = default;

bool BinAudioFormatReader::isDecodableBitDepth (int bits) noexcept
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

void BinAudioFormatReader::clearChannels (int* const* destSamples, int numDestChannels,
                                          int startOffsetInDestBuffer, int numSamples) noexcept
{
    for (int i = 0; i < numDestChannels; ++i)
        if (destSamples[i] != nullptr)
            juce::zeromem (destSamples[i] + startOffsetInDestBuffer, sizeof (int) * (size_t) numSamples);
}

bool BinAudioFormatReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                        juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer,
                                       startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    const int bytesPerFrame = (int) bitsPerSample / 8 * (int) numChannels;

    // Without a stream or a depth the converters know there is nothing to decode, and
    // the caller still gets defined (silent) frames.
    if (stream == nullptr || sample == nullptr || bytesPerFrame <= 0 || ! isDecodableBitDepth ((int) bitsPerSample))
    {
        clearChannels (destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);
        return true;
    }

    char chunk[ContainerLimits::readChunkBytes];
    const int framesPerChunk = ContainerLimits::readChunkBytes / bytesPerFrame;

    juce::int64 filePos = (juce::int64) sample->dataOffset + startSampleInFile * bytesPerFrame;
    stream->setPosition (juce::jmax ((juce::int64) 0, filePos));

    while (numSamples > 0)
    {
        const int frames = juce::jmin (framesPerChunk, numSamples);
        const int bytesWanted = frames * bytesPerFrame;
        int bytesDone = 0;

        // Bytes before the start of the file do not exist; they decode as silence.
        if (filePos < 0)
        {
            bytesDone = (int) juce::jmin ((juce::int64) bytesWanted, -filePos);
            std::memset (chunk, 0, (size_t) bytesDone);
        }

        if (bytesDone < bytesWanted)
        {
            const int got = stream->read (chunk + bytesDone, bytesWanted - bytesDone);
            bytesDone += juce::jmax (0, got);
        }

        if (bytesDone < bytesWanted)
            std::memset (chunk + bytesDone, 0, (size_t) (bytesWanted - bytesDone));

        copySampleData<juce::AudioData::BigEndian> (bitsPerSample, usesFloatingPointData,
                                                    destSamples, startOffsetInDestBuffer, numDestChannels,
                                                    chunk, (int) numChannels, frames);

        startOffsetInDestBuffer += frames;
        numSamples -= frames;
        filePos += bytesWanted;
    }

    return true;
}

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

struct SampleBinSample;

// Decodes one sample record from the container's shared stream.
//
// Threads: message thread only, during patch loading; the stream is shared with every
// other in-memory load and is neither owned nor locked here.
class BinAudioFormatReader : public juce::AudioFormatReader
{
public:
    BinAudioFormatReader (SampleBinSample* sample, juce::InputStream* stream);
    ~BinAudioFormatReader() override;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    // Converts frames of interleaved container data into left-justified 32-bit integers
    // (or floats for 32-bit data). Destination channels without a source channel are
    // zeroed; a bit depth the container cannot hold leaves silence, never stale memory.
    template <typename Endianness>
    static void copySampleData (unsigned int bitsPerSample, bool usesFloatingPointData,
                                int* const* destSamples, int startOffsetInDestBuffer, int numDestChannels,
                                const void* sourceData, int numChannels, int numSamples) noexcept
    {
        using namespace juce;

        switch (bitsPerSample)
        {
            case 8:  ReadHelper<AudioData::Int32, AudioData::Int8, Endianness>::read (destSamples, startOffsetInDestBuffer, numDestChannels, sourceData, numChannels, numSamples); break;
            case 16: ReadHelper<AudioData::Int32, AudioData::Int16, Endianness>::read (destSamples, startOffsetInDestBuffer, numDestChannels, sourceData, numChannels, numSamples); break;
            case 24: ReadHelper<AudioData::Int32, AudioData::Int24, Endianness>::read (destSamples, startOffsetInDestBuffer, numDestChannels, sourceData, numChannels, numSamples); break;
            case 32:
                if (usesFloatingPointData)
                    ReadHelper<AudioData::Float32, AudioData::Float32, Endianness>::read (destSamples, startOffsetInDestBuffer, numDestChannels, sourceData, numChannels, numSamples);
                else
                    ReadHelper<AudioData::Int32, AudioData::Int32, Endianness>::read (destSamples, startOffsetInDestBuffer, numDestChannels, sourceData, numChannels, numSamples);
                break;

            default:
                clearChannels (destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);
                break;
        }
    }

    // True for the bit depths copySampleData can convert.
    static bool isDecodableBitDepth (int bitsPerSample) noexcept;

    static void clearChannels (int* const* destSamples, int numDestChannels,
                               int startOffsetInDestBuffer, int numSamples) noexcept;

private:
    SampleBinSample* const sample;
    juce::InputStream* const stream;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BinAudioFormatReader)
};

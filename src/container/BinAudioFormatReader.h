#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

#include <type_traits>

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

        // Container samples are mono and big-endian; their conversion is the hot part
        // of loading a patch, so it gets a plain loop the compiler can keep tight
        // (bit-identical to the framework's converters, which handle everything else).
        if constexpr (std::is_same_v<Endianness, AudioData::BigEndian>)
        {
            if (numChannels == 1 && numDestChannels > 0 && destSamples[0] != nullptr
                && convertMonoBigEndian (bitsPerSample, destSamples[0] + startOffsetInDestBuffer, sourceData, numSamples))
            {
                clearChannels (destSamples + 1, numDestChannels - 1, startOffsetInDestBuffer, numSamples);
                return;
            }
        }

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

    // Left-justifies mono big-endian frames (8, 16, 24 bits) or copies their 32 bits
    // (float or integer) in native order; false for any other depth.
    static bool convertMonoBigEndian (unsigned int bitsPerSample, int* dest, const void* source, int numSamples) noexcept;

    // Mono big-endian 8- or 16-bit frames as native 16-bit integers (8-bit values scaled
    // up by 256); false for any other depth.
    static bool convertMonoBigEndianToInt16 (unsigned int bitsPerSample, std::int16_t* dest, const void* source,
                                             int numSamples) noexcept;
    // The same for interleaved stereo frames, each channel into its own destination.
    static bool convertStereoBigEndianToInt16 (unsigned int bitsPerSample, std::int16_t* left, std::int16_t* right,
                                               const void* source, int numSamples) noexcept;

    static void clearChannels (int* const* destSamples, int numDestChannels,
                               int startOffsetInDestBuffer, int numSamples) noexcept;

private:
    SampleBinSample* const sample;
    juce::InputStream* const stream;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BinAudioFormatReader)
};

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

// Decodes one sample straight from a memory mapping of the container, for
// direct-from-disk playback.
//
// Threads: created and mapped on the message thread; readSamples then runs on the
// loader thread. The mapping is only read, so no lock is needed, but one reader must
// not be used by two threads at once.
class MemoryMappedBinReader : public juce::MemoryMappedAudioFormatReader
{
public:
    MemoryMappedBinReader (const juce::File& file, const juce::AudioFormatReader& details,
                           juce::int64 dataStart, juce::int64 dataBytes, int frameBytes);
    ~MemoryMappedBinReader() override;

    void readMaxLevels (juce::int64 startSampleInFile, juce::int64 numSamples,
                        juce::Range<float>* results, int numChannelsToRead) override;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    void getSample (juce::int64 sampleIndex, float* result) const noexcept override;

    // Frames of 8- or 16-bit data as 16-bit integers straight from the mapping (8-bit
    // values scaled up by 256), the form voices read them in; frames outside the
    // sample are zeros. A stereo sample's channels go to left and right, a mono
    // sample's to left alone. False, leaving the destinations as they are, for other
    // widths, a stereo sample without right, or frames the mapping does not hold.
    bool readInt16 (std::int16_t* left, std::int16_t* right, juce::int64 startSampleInFile, int numSamples) const noexcept;
    bool readInt16 (std::int16_t* dest, juce::int64 startSampleInFile, int numSamples) const noexcept
    {
        return readInt16 (dest, nullptr, startSampleInFile, numSamples);
    }

    using juce::AudioFormatReader::readMaxLevels;

private:
    template <typename SampleType>
    void scanMinAndMax (juce::int64 startSampleInFile, juce::int64 numSamples,
                        juce::Range<float>* results, int numChannelsToRead) const noexcept
    {
        for (int i = 0; i < numChannelsToRead; ++i)
            results[i] = i < (int) numChannels
                           ? scanMinAndMaxInterleaved<SampleType, juce::AudioData::BigEndian> (i, startSampleInFile, numSamples)
                           : juce::Range<float>();
    }

    bool isMapped (juce::int64 startSampleInFile, juce::int64 numSamples) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MemoryMappedBinReader)
};

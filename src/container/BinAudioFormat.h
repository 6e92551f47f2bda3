#pragma once

#include "container/MemoryMappedBinReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

struct SampleBinSample;

// The container's sample encoding seen through the framework's audio-format interface,
// made on the spot for one sample record so that the framework's reading code does the
// format conversion and channel handling.
//
// Threads: message thread, for the duration of one load.
class BinAudioFormat : public juce::AudioFormat
{
public:
    explicit BinAudioFormat (SampleBinSample* sample);
    ~BinAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;

    // The stream is never taken over: it is the container's shared stream.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
    MemoryMappedBinReader* createMemoryMappedReader (const juce::File& file) override;

    // Containers are written by the packing tool, never by the plug-in. JUCE 8
    // replaced the framework's writer hook with one taking writer options.
#if JUCE_MAJOR_VERSION >= 8
    std::unique_ptr<juce::AudioFormatWriter> createWriterFor (std::unique_ptr<juce::OutputStream>& streamToWriteTo,
                                                              const juce::AudioFormatWriterOptions& options) override;
#else
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;
#endif

    using juce::AudioFormat::createMemoryMappedReader;
    using juce::AudioFormat::createWriterFor;

private:
    SampleBinSample* sample;

    JUCE_DECLARE_NON_COPYABLE (BinAudioFormat)
};

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <unordered_map>

// Opens a writer of `format` on `stream`, the same on both framework versions
// we build with: JUCE 8 deprecates the raw-pointer form JUCE 7 has and takes
// the settings as AudioFormatWriterOptions, which JUCE 7 does not have. On
// success the writer owns the stream and `stream` is empty; on failure the
// caller keeps it, as in both versions. `metadata` holds the format's own
// metadata keys (a WAV file's "smpl" loops, an AIFF file's markers).
template <typename Stream>
std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (juce::AudioFormat& format, std::unique_ptr<Stream>& stream,
                                                            double sampleRate, int numChannels, int bitsPerSample,
                                                            int qualityOptionIndex = 0,
                                                            const juce::StringPairArray& metadata = {})
{
#if JUCE_MAJOR_VERSION >= 8
    std::unordered_map<juce::String, juce::String> metadataValues;
    for (int i = 0; i < metadata.size(); ++i)
        metadataValues[metadata.getAllKeys()[i]] = metadata.getAllValues()[i];

    std::unique_ptr<juce::OutputStream> out (std::move (stream));
    auto writer = format.createWriterFor (out, juce::AudioFormatWriterOptions{}
                                                   .withSampleRate (sampleRate)
                                                   .withNumChannels (numChannels)
                                                   .withBitsPerSample (bitsPerSample)
                                                   .withQualityOptionIndex (qualityOptionIndex)
                                                   .withMetadataValues (metadataValues));
    stream.reset (static_cast<Stream*> (out.release()));
    return writer;
#else
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels,
                                                                             bitsPerSample, metadata, qualityOptionIndex));
    if (writer != nullptr)
        stream.release();

    return writer;
#endif
}

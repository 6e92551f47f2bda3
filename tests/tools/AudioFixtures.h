#pragma once

#include "container/AudioWriterCompat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Source audio files for the tools' tests, written through the framework's own
// writers, and read back through its readers as the truth to compare against.
namespace AudioFixtures
{
    // numChannels channels of a deterministic signal that uses the whole range of the
    // depth (noise on a sine), so that every bit of a frame matters.
    inline juce::AudioBuffer<float> signal (int numChannels, int numFrames, int seed = 1)
    {
        juce::AudioBuffer<float> buffer (numChannels, numFrames);
        juce::Random random (seed);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numFrames; ++i)
                buffer.setSample (ch, i, 0.6f * std::sin (0.01f * (float) (i * (ch + 1)))
                                           + 0.39f * (random.nextFloat() * 2.0f - 1.0f));
        return buffer;
    }

    // `metadata` takes the format's own keys, such as a WAV file's "Loop0Start".
    inline bool write (const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& data,
                       int bitsPerSample, double sampleRate = 44100.0, int quality = 0,
                       const juce::StringPairArray& metadata = {})
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        auto stream = file.createOutputStream();

        if (stream == nullptr)
            return false;

        auto writer = createAudioWriter (format, stream, sampleRate, data.getNumChannels(), bitsPerSample, quality, metadata);

        if (writer == nullptr)
            return false;

        return writer->writeFromAudioSampleBuffer (data, 0, data.getNumSamples());
    }

    // Every channel of a file as the framework decodes it.
    inline juce::AudioBuffer<float> read (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        std::vector<float*> channels;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            channels.push_back (buffer.getWritePointer (ch));

        reader->read (channels.data(), (int) channels.size(), 0, buffer.getNumSamples());
        return buffer;
    }
}

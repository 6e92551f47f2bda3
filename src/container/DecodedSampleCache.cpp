#include "container/DecodedSampleCache.h"

#include "container/ContainerFile.h"
#include "Limits.h"

#include <cmath>

DecodedSampleCache::DecodedSampleCache (ContainerFile& c) : container (c) {}

void DecodedSampleCache::load (SampleBinSample* sample, const DfdSettings& streaming, int framesInMemory)
{
    if (sample == nullptr)
        return;

    if (sample->buffer != nullptr)
    {
        if (! sample->streamed || sample->buffer->getNumSamples() >= framesInMemory)
            return;

        // Another sound loops further into it than the first one to load it.
        sample->buffer.reset();
        sample->reader.reset();
        sample->streamed = false;
    }

    const int length = juce::jmax (0, sample->lengthInSamples);
    const int preload = juce::jmax (streaming.preloadFrames, framesInMemory);
    int frames = length;

    if (streaming.enabled && streaming.preloadFrames > 0
        && (juce::int64) length > (juce::int64) preload + 2 * (juce::int64) streaming.loadFrames)
    {
        // A sample the file cannot map whole is held whole instead.
        sample->reader = container.mapWholeSample (*sample);
        sample->streamed = sample->reader != nullptr;

        if (sample->streamed)
            frames = preload;
    }

    sample->buffer = std::make_unique<SampleFrames> (sample->getFrameFormat(), sample->numChannels, frames);

    const auto reader = container.createReader (*sample);

    // Voices play every frame of the buffer, so whatever cannot be decoded stays silent
    // rather than uninitialised.
    if (reader == nullptr)
        return;

    const bool decoded = sample->buffer->getFormat() == FrameFormat::int16 ? decodeInt16 (*reader, *sample->buffer)
                                                                           : decodeFloat (*reader, *sample->buffer);
    if (! decoded)
        sample->buffer->clear();
}

bool DecodedSampleCache::decodeFloat (juce::AudioFormatReader& reader, SampleFrames& frames)
{
    const int numChannels = frames.getNumChannels();
    const int numFrames = frames.getNumSamples();
    float* channels[2] = { static_cast<float*> (frames.getWritePointer (0)),
                           numChannels > 1 ? static_cast<float*> (frames.getWritePointer (1)) : nullptr };
    const int used = juce::jmin (numChannels, 2);

    // The framework converts to float in a second pass over what it just decoded; in
    // cache-sized pieces that pass finds its data still in cache instead of going
    // back to memory for the whole sample.
    for (int start = 0; start < numFrames; start += Limits::decodePieceFrames)
    {
        const int count = juce::jmin (Limits::decodePieceFrames, numFrames - start);
        float* piece[2] = { channels[0] + start, channels[1] != nullptr ? channels[1] + start : nullptr };

        if (! reader.read (piece, used, start, count))
            return false;
    }

    if (reader.usesFloatingPointData)
        for (int c = 0; c < used; ++c)
            silenceNonFinite (channels[c], numFrames);

    return true;
}

bool DecodedSampleCache::decodeInt16 (juce::AudioFormatReader& reader, SampleFrames& frames)
{
    const int numChannels = juce::jmin (frames.getNumChannels(), 2);
    const int numFrames = frames.getNumSamples();

    // The framework decodes to left-justified 32-bit integers; their top 16 bits are
    // the frame (8-bit data come out scaled up by 256, as the voices expect).
    juce::HeapBlock<int, true> wide ((size_t) numChannels * (size_t) Limits::decodePieceFrames);

    for (int start = 0; start < numFrames; start += Limits::decodePieceFrames)
    {
        const int count = juce::jmin (Limits::decodePieceFrames, numFrames - start);
        int* piece[2] = { wide.get(), numChannels > 1 ? wide.get() + Limits::decodePieceFrames : nullptr };

        if (! reader.read (piece, numChannels, start, count, false))
            return false;

        for (int c = 0; c < numChannels; ++c)
        {
            auto* out = static_cast<std::int16_t*> (frames.getWritePointer (c)) + start;
            for (int i = 0; i < count; ++i)
                out[i] = (std::int16_t) (piece[c][i] >> 16);
        }
    }

    return true;
}

void DecodedSampleCache::releaseAll()
{
    for (auto& s : container.getSamples())
    {
        s.buffer.reset();
        s.reader.reset();
        s.streamed = false;
    }
}

void DecodedSampleCache::silenceNonFinite (float* frames, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        if (! std::isfinite (frames[i]))
            frames[i] = 0.0f;
}

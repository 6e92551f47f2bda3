#include "container/DecodedSampleCache.h"

#include "container/ContainerFile.h"
#include "Limits.h"

#include <cmath>

DecodedSampleCache::DecodedSampleCache (ContainerFile& c) : container (c) {}

void DecodedSampleCache::load (SampleBinSample* sample, const DfdSettings& streaming)
{
    if (sample == nullptr || sample->buffer != nullptr)
        return;

    const int length = juce::jmax (0, sample->lengthInSamples);
    int frames = length;

    if (streaming.enabled && streaming.preloadFrames > 0
        && (juce::int64) length > (juce::int64) streaming.preloadFrames + 2 * (juce::int64) streaming.loadFrames)
    {
        // A sample the file cannot map whole is held whole instead.
        sample->reader = container.mapWholeSample (*sample);
        sample->streamed = sample->reader != nullptr;

        if (sample->streamed)
            frames = streaming.preloadFrames;
    }

    sample->buffer = std::make_unique<juce::AudioBuffer<float>> (juce::jmax (1, sample->numChannels), frames);

    const auto reader = container.createReader (*sample);

    // Voices play every frame of the buffer, so whatever cannot be decoded stays silent
    // rather than uninitialised.
    if (reader == nullptr)
    {
        sample->buffer->clear();
        return;
    }

    // The framework converts to float in a second pass over what it just decoded; in
    // cache-sized pieces that pass finds its data still in cache instead of going
    // back to memory for the whole sample.
    for (int start = 0; start < frames; start += Limits::decodePieceFrames)
    {
        const int count = juce::jmin (Limits::decodePieceFrames, frames - start);

        if (! reader->read (sample->buffer.get(), start, count, start, true, sample->numChannels == 2))
        {
            sample->buffer->clear();
            return;
        }
    }

    if (reader->usesFloatingPointData)
        for (int c = 0; c < sample->buffer->getNumChannels(); ++c)
            silenceNonFinite (sample->buffer->getWritePointer (c), frames);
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

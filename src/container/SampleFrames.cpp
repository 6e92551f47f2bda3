#include "container/SampleFrames.h"

SampleFrames::SampleFrames (FrameFormat f, int channels, int frames)
    : format (f), numChannels (juce::jmax (1, channels)), numFrames (juce::jmax (0, frames))
{
    // Zeroed pages stay untouched until written, so whatever is never decoded is silence.
    data.calloc (juce::jmax ((std::size_t) 1, getSizeInBytes()));
}

float SampleFrames::getSample (int channel, int frame) const noexcept
{
    if (format == FrameFormat::int16)
        return frameValue (static_cast<const std::int16_t*> (getReadPointer (channel))[frame]);

    return static_cast<const float*> (getReadPointer (channel))[frame];
}

void SampleFrames::clear() noexcept
{
    std::memset (data.get(), 0, getSizeInBytes());
}

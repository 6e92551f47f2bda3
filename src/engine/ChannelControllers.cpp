#include "engine/ChannelControllers.h"

#include <algorithm>
#include <cmath>

namespace
{
// Long enough that a jump from silence to full level does not click, short
// enough to follow a hand on a fader.
constexpr double glideSeconds = 0.005;

// Made before any audio runs, so reading it takes no guard.
const ChannelControllers::Segment restingSegment = ChannelControllers().segmentOf (0);
}

ChannelControllers::ChannelControllers() noexcept
{
    reset (0);
}

void ChannelControllers::setSampleRate (double sampleRate) noexcept
{
    glideFrames = std::max (1, (int) std::lround ((sampleRate > 0.0 ? sampleRate : 44100.0) * glideSeconds));
}

void ChannelControllers::glideTo (Glide& glide, float target) noexcept
{
    if (glide.framesLeft > 0)
        --gliding;

    glide.target = target;
    glide.framesLeft = glide.value == target ? 0 : glideFrames;
    glide.step = (target - glide.value) / (float) glideFrames;

    if (glide.framesLeft > 0)
        ++gliding;
}

void ChannelControllers::set (int channel, Value value, int controllerValue) noexcept
{
    if (channel < 1 || channel > 16 || value < 0 || value >= numValues)
        return;

    const auto v = (float) std::clamp (controllerValue, 0, 127);
    // The centre is 64, which lies nearer the top: each side is scaled on
    // its own so both ends reach full pan.
    const float target = value == pan ? std::clamp ((v - 64.0f) / (v < 64.0f ? 64.0f : 63.0f), -1.0f, 1.0f) : v / 127.0f;
    glideTo (glides[(size_t) channel][(size_t) value], target);
}

void ChannelControllers::reset (int channel) noexcept
{
    for (int c = 1; c <= 16; ++c)
    {
        if (channel != 0 && c != channel)
            continue;

        for (int v = 0; v < numValues; ++v)
        {
            if (channel == 0)
            {
                // Straight to rest, as at the start.
                auto& glide = glides[(size_t) c][(size_t) v];
                gliding -= glide.framesLeft > 0 ? 1 : 0;
                glide = { restingValue ((Value) v), restingValue ((Value) v), 0.0f, 0 };
            }
            else
            {
                glideTo (glides[(size_t) c][(size_t) v], restingValue ((Value) v));
            }
        }
    }

    for (int c = 0; c <= 16; ++c)
        for (int v = 0; v < numValues; ++v)
        {
            auto& segment = segments[(size_t) c];
            segment.from[(size_t) v] = c == 0 ? restingValue ((Value) v) : glides[(size_t) c][(size_t) v].value;
            segment.to[(size_t) v] = segment.from[(size_t) v];
        }

    gliding = std::max (gliding, 0);
}

void ChannelControllers::beginSegment (int n) noexcept
{
    segmentFrames = n;

    if (gliding == 0)
        return;

    for (size_t c = 1; c <= 16; ++c)
        for (size_t v = 0; v < numValues; ++v)
        {
            const auto& glide = glides[c][v];
            segments[c].to[v] = glide.framesLeft <= 0 ? glide.value
                              : (n >= glide.framesLeft ? glide.target : glide.value + glide.step * (float) n);
        }
}

void ChannelControllers::endSegment() noexcept
{
    if (gliding == 0)
        return;

    for (size_t c = 1; c <= 16; ++c)
        for (size_t v = 0; v < numValues; ++v)
        {
            auto& glide = glides[c][v];

            if (glide.framesLeft > 0)
            {
                glide.framesLeft -= segmentFrames;
                glide.value = glide.framesLeft > 0 ? segments[c].to[v] : glide.target;

                if (glide.framesLeft <= 0)
                {
                    glide.framesLeft = 0;
                    --gliding;
                }
            }

            segments[c].from[v] = segments[c].to[v] = glide.value;
        }
}

const ChannelControllers::Segment& ChannelControllers::atRest() noexcept
{
    return restingSegment;
}

const ChannelControllers::Segment& ChannelControllers::segmentOf (int channel) const noexcept
{
    return segments[(size_t) (channel >= 1 && channel <= 16 ? channel : 0)];
}

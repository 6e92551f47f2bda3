#include "engine/VelocityToGainMapper.h"

#include <cmath>

float VelocityToGainMapper::velocityToGain (float sensitivity, float value) noexcept
{
    if (sensitivity <= 1.0f)
        return (1.0f - sensitivity) + value * sensitivity;

    return (float) std::pow ((double) value, (double) sensitivity);
}

float VelocityToGainMapper::bevelToGain (int rangeFrom, int rangeTo, int note, float bevel) noexcept
{
    // A group of one key has no span to tilt across; its single key keeps
    // full level rather than taking either end's attenuation.
    if (rangeTo == rangeFrom)
        return 1.0f;

    // Key ranges come from the setup document, so the differences are taken
    // wide enough that no pair of ints can overflow them.
    const float d = (float) ((long long) note - rangeFrom) / (float) ((long long) rangeTo - rangeFrom);

    if (bevel < 0.0f)
        return 1.0f + (1.0f - d) * bevel;

    if (bevel > 0.0f)
        return 1.0f - d * bevel;

    return 1.0f;
}

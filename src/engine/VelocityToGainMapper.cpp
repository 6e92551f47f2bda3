#include "engine/VelocityToGainMapper.h"

#include "definition/Articulation.h"

#include <cmath>

float VelocityToGainMapper::velocityToGain (float sensitivity, float value) noexcept
{
    if (sensitivity <= 1.0f)
        return (1.0f - sensitivity) + value * sensitivity;

    return (float) std::pow ((double) value, (double) sensitivity);
}

float VelocityToGainMapper::curveToGain (const VelocityCurve& curve, float value) noexcept
{
    if (curve.kind == VelocityCurve::SQUARE)
        return value * value;

    const auto& points = curve.points;

    if (points.empty())
        return value;
    if (value <= points.front().first)
        return points.front().second;

    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto& [x0, y0] = points[i - 1];
        const auto& [x1, y1] = points[i];

        if (value <= x1)
            return y0 + (y1 - y0) * ((value - x0) / (x1 - x0));
    }

    return points.back().second;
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

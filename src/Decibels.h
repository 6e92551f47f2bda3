#pragma once

#include <cfloat>
#include <cmath>

// Levels at or below this are treated as silence rather than as a very small
// gain, so a patch can switch a sound or layer off by writing -100 dB.
constexpr float silenceDecibels = -100.0f;

// Converts a level in decibels to a linear gain factor. Computed in single
// precision because stored gains and the parameters that hold them are floats,
// and the processor and the voices must agree on the very same value.
// Setup documents are outside input: a non-number gives silence and a level
// beyond the float range saturates instead of becoming infinite.
// Any thread; no allocation.
inline float decibelsToGain (float dB) noexcept
{
    if (! (dB > silenceDecibels))
        return 0.0f;

    const float gain = ::powf (10.0f, dB * 0.05f);
    return gain <= FLT_MAX ? gain : FLT_MAX;
}

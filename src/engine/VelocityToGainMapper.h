#pragma once

struct VelocityCurve;

// The gain laws applied per note: how strongly velocity (or pressure) scales
// the level, and the level tilt across the keys of a key group.
// Stateless; callable from any thread, used on the audio thread.
class VelocityToGainMapper
{
public:
    VelocityToGainMapper() = delete;

    // value is a velocity or pressure in 0..1, sensitivity the "veloSens"
    // parameter (0..2). Up to 1 the law blends linearly from "velocity has no
    // effect" to "gain equals velocity"; above 1 it becomes a power curve.
    static float velocityToGain (float sensitivity, float value) noexcept;

    // The level of a curve other than the linear one at value (0..1): the
    // square of it, or the straight lines between the curve's points.
    static float curveToGain (const VelocityCurve& curve, float value) noexcept;

    // Linear tilt across rangeFrom..rangeTo: a negative bevel attenuates the
    // low end by |bevel|, a positive one the high end by bevel.
    static float bevelToGain (int rangeFrom, int rangeTo, int note, float bevel) noexcept;

    // The weight of a velocity layer spanning (from, to], faded out up to
    // xFadeTo. With cross-fading the weight follows x, a velocity or
    // pressure in 0..1; without, the layer is on or off by the note's
    // velocity alone. Lower bounds are exclusive, so neighbouring layers that
    // share a bound never both sound.
    static float layerWeight (bool crossFade, float x, float noteVelocity, float from, float to, float xFadeTo) noexcept
    {
        if (crossFade)
        {
            if (x > from && x <= to)
                return (x - from) / (to - from);
            if (x > to && x <= xFadeTo)
                return 1.0f - (x - to) / (xFadeTo - to);
            return 0.0f;
        }

        return noteVelocity > from && noteVelocity <= to ? 1.0f : 0.0f;
    }
};

#pragma once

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

    // Linear tilt across rangeFrom..rangeTo: a negative bevel attenuates the
    // low end by |bevel|, a positive one the high end by bevel.
    static float bevelToGain (int rangeFrom, int rangeTo, int note, float bevel) noexcept;
};

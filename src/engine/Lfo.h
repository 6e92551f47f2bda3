#pragma once

#include "definition/Modulation.h"

#include <cmath>

// A triangle LFO that starts with its note: silent for its delay, then
// rising from 0 at phase 0 and growing to full depth over its fade. It is
// read at a note time rather than stepped, so a voice that reads it only now
// and then pays nothing in between, and a value never drifts from its time.
class TriangleLfo
{
public:
    void start (const LfoTiming& timing, double sampleRate) noexcept
    {
        const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
        cyclesPerFrame = std::isfinite (timing.rate) && timing.rate > 0.0f ? (double) timing.rate / rate : 0.0;
        delayFrames = std::isfinite (timing.delay) && timing.delay > 0.0f ? (double) timing.delay * rate : 0.0;
        fadeFrames = std::isfinite (timing.fade) && timing.fade > 0.0f ? (double) timing.fade * rate : 0.0;
    }

    // The wave at a note time in frames, -1 to 1, scaled by the fade.
    float valueAt (double frame) const noexcept
    {
        const double t = frame - delayFrames;

        if (t <= 0.0)
            return 0.0f;

        const double cycles = t * cyclesPerFrame;
        const double phase = cycles - std::floor (cycles);
        const double wave = phase < 0.25 ? 4.0 * phase : (phase < 0.75 ? 2.0 - 4.0 * phase : 4.0 * phase - 4.0);
        const double fade = fadeFrames > 0.0 && t < fadeFrames ? t / fadeFrames : 1.0;
        return (float) (wave * fade);
    }

private:
    double cyclesPerFrame = 0.0;
    double delayFrames = 0.0;
    double fadeFrames = 0.0;
};

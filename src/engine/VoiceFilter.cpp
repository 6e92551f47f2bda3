#include "engine/VoiceFilter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// Samples over which the coefficients hold before the next step.
constexpr int stepSamples = 8;
// State this small is a decaying tail far below hearing: flushed to 0 so it
// never turns denormal.
constexpr float tinyState = 1.0e-15f;

inline float flushed (float x) noexcept
{
    return std::isfinite (x) && std::abs (x) > tinyState ? x : 0.0f;
}
} // namespace

void VoiceFilter::prepare (VoiceFilterShape newShape, double sampleRate) noexcept
{
    shape = newShape;
    rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    reset();
}

void VoiceFilter::reset() noexcept
{
    started = false;

    for (auto& channel : states)
        for (auto& section : channel)
            section = {};
}

VoiceFilter::Coefficients VoiceFilter::coefficientsFor (float cutoffHz, float resonanceDb) const noexcept
{
    const double top = 0.49 * rate;
    const double cutoff = std::isfinite (cutoffHz) ? std::clamp ((double) cutoffHz, 1.0, top) : top;
    const double resonance = std::isfinite (resonanceDb) ? std::clamp ((double) resonanceDb, 0.0, (double) maxResonanceDb) : 0.0;
    const double q = std::pow (10.0, resonance / 20.0) / std::sqrt (2.0);
    return { (float) std::tan (3.14159265358979323846 * cutoff / rate), (float) (1.0 / q) };
}

template <int sections, VoiceFilterShape::Type type>
void VoiceFilter::run (float* left, float* right, int n, Coefficients from, Coefficients to) noexcept
{
    // g moves evenly in pitch: by a ratio per step.
    const int steps = (n + stepSamples - 1) / stepSamples;
    const float gRatio = from.g > 0.0f && to.g > 0.0f ? std::pow (to.g / from.g, 1.0f / (float) steps) : 1.0f;
    const float kStep = (to.k - from.k) / (float) steps;
    float* const channels[2] = { left, right };

    for (int c = 0; c < (right != nullptr ? 2 : 1); ++c)
    {
        float* const x = channels[c];
        // The state lives in registers for the whole block.
        std::array<float, (size_t) sections> ic1 {}, ic2 {};

        for (int s = 0; s < sections; ++s)
            ic1[(size_t) s] = states[c][s].ic1, ic2[(size_t) s] = states[c][s].ic2;

        float g = from.g, k = from.k;

        for (int first = 0; first < n; first += stepSamples)
        {
            g *= gRatio;
            k += kStep;

            if (first + stepSamples >= n)
                g = to.g, k = to.k;

            const float a1 = 1.0f / (1.0f + g * (g + k));
            const float a2 = g * a1;
            const float a3 = g * a2;
            const int end = std::min (n, first + stepSamples);

            for (int i = first; i < end; ++i)
            {
                float v = x[i];

                for (int s = 0; s < sections; ++s)
                {
                    const float v3 = v - ic2[(size_t) s];
                    const float v1 = a1 * ic1[(size_t) s] + a2 * v3;
                    const float v2 = ic2[(size_t) s] + a2 * ic1[(size_t) s] + a3 * v3;
                    ic1[(size_t) s] = 2.0f * v1 - ic1[(size_t) s];
                    ic2[(size_t) s] = 2.0f * v2 - ic2[(size_t) s];

                    if constexpr (type == VoiceFilterShape::Type::lowpass)
                        v = v2;
                    else if constexpr (type == VoiceFilterShape::Type::highpass)
                        v = v - k * v1 - v2;
                    else if constexpr (type == VoiceFilterShape::Type::bandpass)
                        v = k * v1;
                    else
                        v = v - k * v1;
                }

                x[i] = v;
            }
        }

        for (int s = 0; s < sections; ++s)
            states[c][s] = { flushed (ic1[(size_t) s]), flushed (ic2[(size_t) s]) };
    }
}

void VoiceFilter::process (float* left, float* right, int n, float cutoffHz, float resonanceDb) noexcept
{
    if (left == nullptr || n <= 0)
        return;

    const auto to = coefficientsFor (cutoffHz, resonanceDb);
    const auto from = started ? last : to;
    started = true;
    last = to;

    using Type = VoiceFilterShape::Type;
    const bool four = shape.poles == 4;

    switch (shape.type)
    {
        case Type::lowpass:  four ? run<2, Type::lowpass> (left, right, n, from, to) : run<1, Type::lowpass> (left, right, n, from, to); break;
        case Type::highpass: four ? run<2, Type::highpass> (left, right, n, from, to) : run<1, Type::highpass> (left, right, n, from, to); break;
        case Type::bandpass: four ? run<2, Type::bandpass> (left, right, n, from, to) : run<1, Type::bandpass> (left, right, n, from, to); break;
        case Type::notch:    four ? run<2, Type::notch> (left, right, n, from, to) : run<1, Type::notch> (left, right, n, from, to); break;
    }

    // A state that went beyond the numbers (an input of infinities) starts
    // afresh rather than ringing on as garbage.
    for (int s = 0; s < n; ++s)
        if (! std::isfinite (left[s]) || (right != nullptr && ! std::isfinite (right[s])))
        {
            reset();
            std::fill_n (left, n, 0.0f);
            if (right != nullptr)
                std::fill_n (right, n, 0.0f);
            break;
        }
}

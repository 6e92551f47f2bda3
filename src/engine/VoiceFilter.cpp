#include "engine/VoiceFilter.h"

#include <algorithm>
#include <cmath>

void VoiceFilter::prepare (VoiceFilterShape newShape, double sampleRate) noexcept
{
    shape = newShape;
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    reset();
}

void VoiceFilter::reset() noexcept
{
    lastCutoff = -1.0f;
    for (auto& c : sections)
        for (auto& s : c)
            s = {};
}

void VoiceFilter::process (float* left, float* right, int n, float cutoffHz, float resonanceDb) noexcept
{
    if (! std::isfinite (cutoffHz)) cutoffHz = 20000.0f;
    if (! std::isfinite (resonanceDb)) resonanceDb = 0.0f;
    const float top = (float) (0.49 * rate);
    cutoffHz = std::clamp (cutoffHz, 5.0f, top);
    resonanceDb = std::clamp (resonanceDb, 0.0f, 40.0f);
    const float from = lastCutoff < 0.0f ? cutoffHz : lastCutoff;
    const float q = std::pow (10.0f, resonanceDb / 20.0f) / std::sqrt (2.0f);
    const float k = 1.0f / q;
    const int sectionsUsed = shape.poles == 4 ? 2 : 1;

    for (int ch = 0; ch < 2; ++ch)
    {
        float* x = ch == 0 ? left : right;
        if (x == nullptr)
            continue;

        for (int i = 0; i < n; ++i)
        {
            const float fc = from * std::pow (cutoffHz / from, (float) (i + 1) / (float) n);
            const float g = (float) std::tan (3.14159265358979 * fc / rate);
            const float a1 = 1.0f / (1.0f + g * (g + k));
            const float a2 = g * a1;
            const float a3 = g * a2;
            float v = x[i];

            for (int s = 0; s < sectionsUsed; ++s)
            {
                auto& st = sections[ch][s];
                const float v3 = v - st.ic2;
                const float v1 = a1 * st.ic1 + a2 * v3;
                const float v2 = st.ic2 + a2 * st.ic1 + a3 * v3;
                st.ic1 = 2.0f * v1 - st.ic1;
                st.ic2 = 2.0f * v2 - st.ic2;
                switch (shape.type)
                {
                    case VoiceFilterShape::Type::lowpass:  v = v2; break;
                    case VoiceFilterShape::Type::highpass: v = v - k * v1 - v2; break;
                    case VoiceFilterShape::Type::bandpass: v = k * v1; break;
                    case VoiceFilterShape::Type::notch:    v = v - k * v1; break;
                }
            }

            x[i] = std::isfinite (v) ? v : 0.0f;
        }

        for (auto& st : sections[ch])
        {
            if (! std::isfinite (st.ic1) || std::abs (st.ic1) < 1e-20f) st.ic1 = 0.0f;
            if (! std::isfinite (st.ic2) || std::abs (st.ic2) < 1e-20f) st.ic2 = 0.0f;
        }
    }

    lastCutoff = cutoffHz;
    lastResonance = resonanceDb;
}

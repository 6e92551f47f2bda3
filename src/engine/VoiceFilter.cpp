#include "engine/VoiceFilter.h"

#include <algorithm>
#include <cmath>

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
 #define VH_FILTER_AVX2 1
 #include <immintrin.h>
#endif

namespace
{
using Matrices = VoiceFilter::Matrices;
using State = VoiceFilter::State;
constexpr int lanes = VoiceFilter::lanes;
// The longest stretch a moving cutoff holds one setting for.
constexpr int maxStep = 32;
// State this small is a decaying tail far below hearing: flushed to 0 so it
// never turns denormal.
constexpr float tinyState = 1.0e-15f;

// The samples a block of eight does not fill, one by one.
inline void runSingles (const Matrices& m, float* x, State& state, int n) noexcept
{
    float s0 = state[0], s1 = state[1];

    for (int i = 0; i < n; ++i)
    {
        const float input = x[i];
        x[i] = m.d * input + m.c[0] * s0 + m.c[1] * s1;
        const float next0 = m.b[0] * input + m.a[0][0] * s0 + m.a[0][1] * s1;
        s1 = m.b[1] * input + m.a[1][0] * s0 + m.a[1][1] * s1;
        s0 = next0;
    }

    state[0] = s0;
    state[1] = s1;
}

// One block of eight through one section, in place.
inline void blockPortable (const Matrices& m, float* block, State& state) noexcept
{
    float y[(size_t) lanes], z0 = 0.0f, z1 = 0.0f;

    for (size_t j = 0; j < (size_t) lanes; ++j)
        y[j] = m.fromState[0][j] * state[0] + m.fromState[1][j] * state[1];

    for (size_t k = 0; k < (size_t) lanes; ++k)
    {
        const float input = block[k];
        for (size_t j = k; j < (size_t) lanes; ++j)
            y[j] += m.fromInput[k][j] * input;
        z0 += m.stateFromInput[k][0] * input;
        z1 += m.stateFromInput[k][1] * input;
    }

    for (size_t j = 0; j < (size_t) lanes; ++j)
        block[j] = y[j];

    const float s0 = state[0], s1 = state[1];
    state[0] = z0 + m.stateFromState[0][0] * s0 + m.stateFromState[1][0] * s1;
    state[1] = z1 + m.stateFromState[0][1] * s0 + m.stateFromState[1][1] * s1;
}

// Each block through every section in turn, then the rest sample by sample,
// a section at a time.
void runPortable (const Matrices& m, float* x, State* states, int sections, int n) noexcept
{
    int i = 0;

    for (; i + lanes <= n; i += lanes)
        for (int section = 0; section < sections; ++section)
            blockPortable (m, x + i, states[section]);

    for (int section = 0; section < sections; ++section)
        runSingles (m, x + i, states[section], n - i);
}

#if VH_FILTER_AVX2
// The eight outputs of a block in one vector, the state in another: each
// input and each state value is broadcast and multiplied into both. The
// inputs' share comes first: it does not wait for the state. With two
// sections the block goes through the second as soon as it leaves the first.
template <int Sections>
__attribute__ ((target ("avx2,fma"), always_inline)) inline void runSectionsAvx2 (const Matrices& m, float* x, State* states,
                                                                                   int n) noexcept
{
    __m128 s[(size_t) Sections];
    for (size_t section = 0; section < (size_t) Sections; ++section)
        s[section] = _mm_loadu_ps (states[section].data());

    __m256 fromInput[(size_t) lanes];
    __m128 stateFromInput[(size_t) lanes];

    for (size_t k = 0; k < (size_t) lanes; ++k)
    {
        fromInput[k] = _mm256_loadu_ps (m.fromInput[k].data());
        stateFromInput[k] = _mm_loadu_ps (m.stateFromInput[k].data());
    }

    const __m256 fromState0 = _mm256_loadu_ps (m.fromState[0].data()), fromState1 = _mm256_loadu_ps (m.fromState[1].data());
    const __m128 stateFromState0 = _mm_loadu_ps (m.stateFromState[0].data());
    const __m128 stateFromState1 = _mm_loadu_ps (m.stateFromState[1].data());
    int i = 0;

    for (; i + lanes <= n; i += lanes)
    {
        float* const block = x + i;

        for (size_t section = 0; section < (size_t) Sections; ++section)
        {
            const __m256 first = _mm256_broadcast_ss (block);
            __m256 y = _mm256_mul_ps (fromInput[0], first);
            __m128 z = _mm_mul_ps (stateFromInput[0], _mm256_castps256_ps128 (first));

            for (size_t k = 1; k < (size_t) lanes; ++k)
            {
                const __m256 input = _mm256_broadcast_ss (block + k);
                y = _mm256_fmadd_ps (fromInput[k], input, y);
                z = _mm_fmadd_ps (stateFromInput[k], _mm256_castps256_ps128 (input), z);
            }

            const __m128 state = s[section];
            const __m128 s0 = _mm_shuffle_ps (state, state, 0x00), s1 = _mm_shuffle_ps (state, state, 0x55);
            y = _mm256_fmadd_ps (fromState0, _mm256_set_m128 (s0, s0), y);
            y = _mm256_fmadd_ps (fromState1, _mm256_set_m128 (s1, s1), y);
            s[section] = _mm_fmadd_ps (stateFromState1, s1, _mm_fmadd_ps (stateFromState0, s0, z));
            _mm256_storeu_ps (block, y);
        }
    }

    for (size_t section = 0; section < (size_t) Sections; ++section)
    {
        _mm_storeu_ps (states[section].data(), s[section]);
        runSingles (m, x + i, states[section], n - i);
    }
}

__attribute__ ((target ("avx2,fma"))) void runAvx2 (const Matrices& m, float* x, State* states, int sections, int n) noexcept
{
    if (sections == 2)
        runSectionsAvx2<2> (m, x, states, n);
    else
        runSectionsAvx2<1> (m, x, states, n);
}
#endif

using Runner = void (*) (const Matrices&, float*, State*, int, int) noexcept;

Runner chooseRunner() noexcept
{
#if VH_FILTER_AVX2
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        return runAvx2;
#endif
    return runPortable;
}

const Runner runner = chooseRunner();

inline float flushed (float x) noexcept
{
    return std::abs (x) > tinyState ? x : 0.0f;
}
} // namespace

void VoiceFilter::prepare (VoiceFilterShape newShape, double sampleRate) noexcept
{
    shape = newShape;
    shape.poles = shape.poles == 4 ? 4 : 2;
    rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    made = {};
    reset();
}

void VoiceFilter::reset() noexcept
{
    last = {};

    for (auto& channel : states)
        for (auto& state : channel)
            state.fill (0.0f);
}

VoiceFilter::Setting VoiceFilter::settingFor (float cutoffHz, float resonanceDb) noexcept
{
    const auto top = (float) (0.49 * rate);
    const float cutoff = std::isfinite (cutoffHz) ? std::clamp (cutoffHz, 1.0f, top) : top;
    const float resonance = std::isfinite (resonanceDb) ? std::clamp (resonanceDb, 0.0f, maxResonanceDb) : 0.0f;

    if (resonance != kResonanceDb)
    {
        kResonanceDb = resonance;
        k = (float) (std::sqrt (2.0) / std::pow (10.0, (double) resonance / 20.0));   // 1 / Q
    }

    return { std::tan (3.14159265f * (float) ((double) cutoff / rate)), k };
}

void VoiceFilter::make (Setting setting) noexcept
{
    made = setting;
    auto& m = matrices;
    const float g = setting.g, kk = setting.k;

    // The trapezoidal integrators' states ic1, ic2 after one sample, and the
    // mode's mix of the band and low outputs:
    // band = a1 ic1 - a2 ic2 + a2 x, low = a2 ic1 + (1 - a3) ic2 + a3 x.
    const float a1 = 1.0f / (1.0f + g * (g + kk));
    const float a2 = g * a1;
    const float a3 = g * a2;
    m.a = { { { 2.0f * a1 - 1.0f, -2.0f * a2 }, { 2.0f * a2, 1.0f - 2.0f * a3 } } };
    m.b = { 2.0f * a2, 2.0f * a3 };

    switch (shape.type)
    {
        case VoiceFilterShape::Type::lowpass:  m.c = { a2, 1.0f - a3 }; m.d = a3; break;
        case VoiceFilterShape::Type::bandpass: m.c = { kk * a1, -kk * a2 }; m.d = kk * a2; break;
        // x - k band - low
        case VoiceFilterShape::Type::highpass: m.c = { -kk * a1 - a2, kk * a2 - (1.0f - a3) }; m.d = 1.0f - kk * a2 - a3; break;
        // x - k band
        case VoiceFilterShape::Type::notch:    m.c = { -kk * a1, kk * a2 }; m.d = 1.0f - kk * a2; break;
    }

    // Outputs from the state: the rows c, c a, c a^2, ... The impulse
    // response d, c b, c a b, ..., and the state each input leaves: a^7 b
    // for the first, b for the last.
    float row0 = m.c[0], row1 = m.c[1], column0 = m.b[0], column1 = m.b[1];
    float impulse[(size_t) lanes];
    impulse[0] = m.d;

    for (size_t j = 0; j < (size_t) lanes; ++j)
    {
        m.fromState[0][j] = row0;
        m.fromState[1][j] = row1;
        m.stateFromInput[(size_t) lanes - 1 - j] = { column0, column1, 0.0f, 0.0f };

        if (j + 1 < (size_t) lanes)
            impulse[j + 1] = m.c[0] * column0 + m.c[1] * column1;

        const float nextRow0 = row0 * m.a[0][0] + row1 * m.a[1][0], nextRow1 = row0 * m.a[0][1] + row1 * m.a[1][1];
        const float nextColumn0 = m.a[0][0] * column0 + m.a[0][1] * column1;
        const float nextColumn1 = m.a[1][0] * column0 + m.a[1][1] * column1;
        row0 = nextRow0, row1 = nextRow1, column0 = nextColumn0, column1 = nextColumn1;
    }

    for (size_t i = 0; i < (size_t) lanes; ++i)
        for (size_t j = 0; j < (size_t) lanes; ++j)
            m.fromInput[i][j] = j >= i ? impulse[j - i] : 0.0f;

    // a^8, by squaring three times.
    auto p = m.a;
    for (int squaring = 0; squaring < 3; ++squaring)
        p = { { { p[0][0] * p[0][0] + p[0][1] * p[1][0], p[0][0] * p[0][1] + p[0][1] * p[1][1] },
                { p[1][0] * p[0][0] + p[1][1] * p[1][0], p[1][0] * p[0][1] + p[1][1] * p[1][1] } } };

    m.stateFromState[0] = { p[0][0], p[1][0], 0.0f, 0.0f };
    m.stateFromState[1] = { p[0][1], p[1][1], 0.0f, 0.0f };
}

void VoiceFilter::process (float* left, float* right, int n, float cutoffHz, float resonanceDb) noexcept
{
    if (left == nullptr || n <= 0)
        return;

    // A setting asked for again, as a steady filter does block after block,
    // costs no tangent; nor does one within a hair of the setting playing
    // (a slow sweep, an envelope's sustain approached): it plays on until
    // the cutoff has moved by more than no ear can tell.
    const bool same = last.g >= 0.0f && cutoffHz == lastCutoffHz && resonanceDb == lastResonanceDb;
    const bool near = ! same && last.g >= 0.0f && std::abs (cutoffHz - settingCutoffHz) <= holdCutoffRatio * settingCutoffHz
                      && std::abs (resonanceDb - settingResonanceDb) <= holdResonanceDb;
    const Setting to = same || near ? last : settingFor (cutoffHz, resonanceDb);

    if (! (same || near))
    {
        settingCutoffHz = cutoffHz;
        settingResonanceDb = resonanceDb;
    }

    lastCutoffHz = cutoffHz;
    lastResonanceDb = resonanceDb;
    const Setting from = last.g < 0.0f ? to : last;
    last = to;
    const bool moves = ! (from.g == to.g && from.k == to.k);

    // A moving cutoff in steps of at most maxStep samples, each at its end's
    // setting, g moving by an even ratio (evenly in pitch for most of the band).
    const int steps = moves ? (n + maxStep - 1) / maxStep : 1;
    const float gRatio = steps > 1 && from.g > 0.0f ? std::pow (to.g / from.g, 1.0f / (float) steps) : 1.0f;
    const float kStep = steps > 1 ? (to.k - from.k) / (float) steps : 0.0f;
    const int sections = shape.poles == 4 ? 2 : 1;
    Setting setting = from;

    for (int step = 0, done = 0; step < steps; ++step)
    {
        const int length = step + 1 == steps ? n - done : std::min (maxStep, n - done);
        setting = step + 1 == steps ? to : Setting { setting.g * gRatio, setting.k + kStep };

        if (! (setting.g == made.g && setting.k == made.k))
            make (setting);

        runner (matrices, left + done, states[0].data(), sections, length);

        if (right != nullptr)
            runner (matrices, right + done, states[1].data(), sections, length);

        done += length;
    }

    for (int c = 0; c < (right != nullptr ? 2 : 1); ++c)
    {
        bool finite = true;

        for (auto& state : states[(size_t) c])
            for (auto& value : state)
            {
                finite = finite && std::isfinite (value);
                value = flushed (value);
            }

        // A state gone beyond the numbers (an input of infinities) starts
        // afresh, and the block it spoilt is silence.
        if (! finite)
        {
            for (auto& state : states[(size_t) c])
                state.fill (0.0f);

            std::fill_n (c == 0 ? left : right, n, 0.0f);
        }
    }
}

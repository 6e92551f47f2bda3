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
using State = std::array<float, VoiceFilter::maxOrder>;
constexpr int lanes = VoiceFilter::lanes;
// The longest stretch a moving cutoff holds one setting for.
constexpr int maxStep = 32;
// State this small is a decaying tail far below hearing: flushed to 0 so it
// never turns denormal.
constexpr float tinyState = 1.0e-15f;

// Eight samples at a time, then the rest one by one, for a state of Order values.
template <int Order>
inline __attribute__ ((always_inline)) void runBlocks (const Matrices& m, float* x, State& state, int n) noexcept
{
    std::array<float, (size_t) Order> s;
    for (int r = 0; r < Order; ++r)
        s[(size_t) r] = state[(size_t) r];

    int i = 0;

    for (; i + lanes <= n; i += lanes)
    {
        float* const block = x + i;
        std::array<float, (size_t) lanes> y;
        std::array<float, (size_t) Order> z;

        for (int j = 0; j < lanes; ++j)
            y[(size_t) j] = 0.0f;
        for (int r = 0; r < Order; ++r)
            z[(size_t) r] = 0.0f;

        for (int k = 0; k < lanes; ++k)
        {
            const float input = block[k];
            for (int j = 0; j < lanes; ++j)
                y[(size_t) j] += m.fromInput[(size_t) k][(size_t) j] * input;
            for (int r = 0; r < Order; ++r)
                z[(size_t) r] += m.stateFromInput[(size_t) k][(size_t) r] * input;
        }

        for (int c = 0; c < Order; ++c)
        {
            for (int j = 0; j < lanes; ++j)
                y[(size_t) j] += m.fromState[(size_t) c][(size_t) j] * s[(size_t) c];
            for (int r = 0; r < Order; ++r)
                z[(size_t) r] += m.stateFromState[(size_t) c][(size_t) r] * s[(size_t) c];
        }

        for (int j = 0; j < lanes; ++j)
            block[j] = y[(size_t) j];
        for (int r = 0; r < Order; ++r)
            s[(size_t) r] = z[(size_t) r];
    }

    for (; i < n; ++i)
    {
        const float input = x[i];
        float y = m.d * input;
        std::array<float, (size_t) Order> z;

        for (int r = 0; r < Order; ++r)
        {
            y += m.c[(size_t) r] * s[(size_t) r];
            z[(size_t) r] = m.b[(size_t) r] * input;
            for (int c = 0; c < Order; ++c)
                z[(size_t) r] += m.a[(size_t) r][(size_t) c] * s[(size_t) c];
        }

        x[i] = y;
        for (int r = 0; r < Order; ++r)
            s[(size_t) r] = z[(size_t) r];
    }

    for (int r = 0; r < Order; ++r)
        state[(size_t) r] = s[(size_t) r];
}

void runPortable (const Matrices& m, float* x, State& state, int n) noexcept
{
    if (m.order == 4)
        runBlocks<4> (m, x, state, n);
    else
        runBlocks<2> (m, x, state, n);
}

#if VH_FILTER_AVX2
// The eight outputs of a block in one vector, the state in another: each
// input and each state value is broadcast and multiplied into both.
template <int Order>
__attribute__ ((target ("avx2,fma"), always_inline)) inline void runBlocksAvx2 (const Matrices& m, float* x, State& state,
                                                                                 int n) noexcept
{
    __m128 s = _mm_loadu_ps (state.data());
    __m256 fromInput[(size_t) lanes], fromState[(size_t) Order];
    __m128 stateFromInput[(size_t) lanes], stateFromState[(size_t) Order];

    for (int k = 0; k < lanes; ++k)
    {
        fromInput[k] = _mm256_loadu_ps (m.fromInput[(size_t) k].data());
        stateFromInput[k] = _mm_loadu_ps (m.stateFromInput[(size_t) k].data());
    }

    for (int c = 0; c < Order; ++c)
    {
        fromState[c] = _mm256_loadu_ps (m.fromState[(size_t) c].data());
        stateFromState[c] = _mm_loadu_ps (m.stateFromState[(size_t) c].data());
    }

    int i = 0;

    for (; i + lanes <= n; i += lanes)
    {
        float* const block = x + i;
        // The inputs' share first: it does not wait for the state.
        const __m256 first = _mm256_broadcast_ss (block);
        __m256 y = _mm256_mul_ps (fromInput[0], first);
        __m128 z = _mm_mul_ps (stateFromInput[0], _mm256_castps256_ps128 (first));

        for (int k = 1; k < lanes; ++k)
        {
            const __m256 input = _mm256_broadcast_ss (block + k);
            y = _mm256_fmadd_ps (fromInput[k], input, y);
            z = _mm_fmadd_ps (stateFromInput[k], _mm256_castps256_ps128 (input), z);
        }

        const __m128 s0 = _mm_shuffle_ps (s, s, 0x00), s1 = _mm_shuffle_ps (s, s, 0x55);
        y = _mm256_fmadd_ps (fromState[0], _mm256_set_m128 (s0, s0), y);
        y = _mm256_fmadd_ps (fromState[1], _mm256_set_m128 (s1, s1), y);
        z = _mm_fmadd_ps (stateFromState[0], s0, z);
        z = _mm_fmadd_ps (stateFromState[1], s1, z);

        if constexpr (Order == 4)
        {
            const __m128 s2 = _mm_shuffle_ps (s, s, 0xaa), s3 = _mm_shuffle_ps (s, s, 0xff);
            y = _mm256_fmadd_ps (fromState[2], _mm256_set_m128 (s2, s2), y);
            y = _mm256_fmadd_ps (fromState[3], _mm256_set_m128 (s3, s3), y);
            z = _mm_fmadd_ps (stateFromState[2], s2, z);
            z = _mm_fmadd_ps (stateFromState[3], s3, z);
        }

        _mm256_storeu_ps (block, y);
        s = z;
    }

    _mm_storeu_ps (state.data(), s);

    if (i < n)
        runBlocks<Order> (m, x + i, state, n - i);
}

__attribute__ ((target ("avx2,fma"))) void runAvx2 (const Matrices& m, float* x, State& state, int n) noexcept
{
    if (m.order == 4)
        runBlocksAvx2<4> (m, x, state, n);
    else
        runBlocksAvx2<2> (m, x, state, n);
}
#endif

using Runner = void (*) (const Matrices&, float*, State&, int) noexcept;

Runner chooseRunner() noexcept
{
#if VH_FILTER_AVX2
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        return runAvx2;
#endif
    return runPortable;
}

const Runner runner = chooseRunner();

// The eight-sample matrices from the one-sample system, for a state of Order values.
template <int Order>
void buildBlocks (Matrices& m) noexcept
{
    constexpr auto n = (size_t) Order;
    float a[n][n];
    for (size_t r = 0; r < n; ++r)
        for (size_t c = 0; c < n; ++c)
            a[r][c] = m.a[r][c];

    // Outputs from the state: the rows c, c a, c a^2, ... The impulse
    // response d, c b, c a b, ..., and the state each input leaves: a^7 b
    // for the first, b for the last.
    float row[n], column[n], impulse[(size_t) lanes];
    for (size_t r = 0; r < n; ++r)
        row[r] = m.c[r], column[r] = m.b[r];
    impulse[0] = m.d;

    for (size_t j = 0; j < (size_t) lanes; ++j)
    {
        float response = 0.0f, nextRow[n], nextColumn[n];

        for (size_t r = 0; r < n; ++r)
        {
            m.fromState[r][j] = row[r];
            m.stateFromInput[(size_t) lanes - 1 - j][r] = column[r];
            response += m.c[r] * column[r];
            nextRow[r] = nextColumn[r] = 0.0f;
        }

        if (j + 1 < (size_t) lanes)
            impulse[j + 1] = response;

        for (size_t r = 0; r < n; ++r)
            for (size_t c = 0; c < n; ++c)
            {
                nextRow[c] += row[r] * a[r][c];
                nextColumn[r] += a[r][c] * column[c];
            }

        for (size_t r = 0; r < n; ++r)
            row[r] = nextRow[r], column[r] = nextColumn[r];
    }

    for (size_t k = 0; k < (size_t) lanes; ++k)
        for (size_t j = 0; j < (size_t) lanes; ++j)
            m.fromInput[k][j] = j >= k ? impulse[j - k] : 0.0f;

    // a^8, by squaring three times.
    for (int squaring = 0; squaring < 3; ++squaring)
    {
        float square[n][n] = {};
        for (size_t r = 0; r < n; ++r)
            for (size_t k = 0; k < n; ++k)
                for (size_t c = 0; c < n; ++c)
                    square[r][c] += a[r][k] * a[k][c];
        for (size_t r = 0; r < n; ++r)
            for (size_t c = 0; c < n; ++c)
                a[r][c] = square[r][c];
    }

    for (size_t c = 0; c < n; ++c)
        for (size_t r = 0; r < n; ++r)
            m.stateFromState[c][r] = a[r][c];
}

// The one-sample system of a 2-pole section: the trapezoidal integrators'
// states ic1, ic2 and the mode's mix of the band and low outputs.
void sectionOf (VoiceFilterShape::Type type, float g, float k, float a[2][2], float b[2], float c[2], float& d) noexcept
{
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    const float a3 = g * a2;
    a[0][0] = 2.0f * a1 - 1.0f;  a[0][1] = -2.0f * a2;
    a[1][0] = 2.0f * a2;         a[1][1] = 1.0f - 2.0f * a3;
    b[0] = 2.0f * a2;
    b[1] = 2.0f * a3;

    // band = a1 ic1 - a2 ic2 + a2 x, low = a2 ic1 + (1 - a3) ic2 + a3 x
    switch (type)
    {
        case VoiceFilterShape::Type::lowpass:
            c[0] = a2; c[1] = 1.0f - a3; d = a3; break;
        case VoiceFilterShape::Type::bandpass:
            c[0] = k * a1; c[1] = -k * a2; d = k * a2; break;
        case VoiceFilterShape::Type::highpass:   // x - k band - low
            c[0] = -k * a1 - a2; c[1] = k * a2 - (1.0f - a3); d = 1.0f - k * a2 - a3; break;
        case VoiceFilterShape::Type::notch:      // x - k band
            c[0] = -k * a1; c[1] = k * a2; d = 1.0f - k * a2; break;
    }
}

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

    for (auto& state : states)
        state.fill (0.0f);
}

VoiceFilter::Setting VoiceFilter::settingFor (float cutoffHz, float resonanceDb) const noexcept
{
    const double top = 0.49 * rate;
    const double cutoff = std::isfinite (cutoffHz) ? std::clamp ((double) cutoffHz, 1.0, top) : top;
    const double resonance = std::isfinite (resonanceDb) ? std::clamp ((double) resonanceDb, 0.0, (double) maxResonanceDb) : 0.0;
    const double q = std::pow (10.0, resonance / 20.0) / std::sqrt (2.0);
    return { (float) std::tan (3.14159265358979323846 * cutoff / rate), (float) (1.0 / q) };
}

void VoiceFilter::make (Setting setting) noexcept
{
    made = setting;
    auto& m = matrices;
    const int order = shape.poles;
    m.order = order;

    float a1[2][2], b1[2], c1[2], d1 = 0.0f;
    sectionOf (shape.type, setting.g, setting.k, a1, b1, c1, d1);

    for (auto& row : m.a)
        row.fill (0.0f);

    if (order == 2)
    {
        for (int r = 0; r < 2; ++r)
        {
            for (int c = 0; c < 2; ++c)
                m.a[(size_t) r][(size_t) c] = a1[r][c];
            m.b[(size_t) r] = b1[r];
            m.c[(size_t) r] = c1[r];
        }
        m.d = d1;
    }
    else
    {
        // Two sections in series: the second takes the first's output,
        // c1 state1 + d1 x, as its input.
        for (int r = 0; r < 2; ++r)
        {
            for (int c = 0; c < 2; ++c)
            {
                m.a[(size_t) r][(size_t) c] = a1[r][c];
                m.a[(size_t) r + 2][(size_t) c + 2] = a1[r][c];
                m.a[(size_t) r + 2][(size_t) c] = b1[r] * c1[c];
            }
            m.b[(size_t) r] = b1[r];
            m.b[(size_t) r + 2] = b1[r] * d1;
            m.c[(size_t) r] = d1 * c1[r];
            m.c[(size_t) r + 2] = c1[r];
        }
        m.d = d1 * d1;
    }

    if (order == 4)
        buildBlocks<4> (m);
    else
        buildBlocks<2> (m);
}

void VoiceFilter::process (float* left, float* right, int n, float cutoffHz, float resonanceDb) noexcept
{
    if (left == nullptr || n <= 0)
        return;

    const Setting to = settingFor (cutoffHz, resonanceDb);
    const Setting from = last.g < 0.0f ? to : last;
    last = to;
    const bool moves = ! (from.g == to.g && from.k == to.k);

    // A moving cutoff in steps of at most maxStep samples, each at its end's
    // setting, g moving by an even ratio (evenly in pitch for most of the band).
    const int steps = moves ? (n + maxStep - 1) / maxStep : 1;
    const float gRatio = moves && from.g > 0.0f ? std::pow (to.g / from.g, 1.0f / (float) steps) : 1.0f;
    const float kStep = moves ? (to.k - from.k) / (float) steps : 0.0f;
    Setting setting = from;

    for (int step = 0, done = 0; step < steps; ++step)
    {
        const int length = step + 1 == steps ? n - done : std::min (maxStep, n - done);
        setting = step + 1 == steps ? to : Setting { setting.g * gRatio, setting.k + kStep };

        if (! (setting.g == made.g && setting.k == made.k))
            make (setting);

        runner (matrices, left + done, states[0], length);

        if (right != nullptr)
            runner (matrices, right + done, states[1], length);

        done += length;
    }

    for (int c = 0; c < (right != nullptr ? 2 : 1); ++c)
    {
        bool finite = true;
        for (auto& value : states[(size_t) c])
        {
            finite = finite && std::isfinite (value);
            value = flushed (value);
        }

        // A state gone beyond the numbers (an input of infinities) starts
        // afresh, and the block it spoilt is silence.
        if (! finite)
        {
            states[(size_t) c].fill (0.0f);
            std::fill_n (c == 0 ? left : right, n, 0.0f);
        }
    }
}

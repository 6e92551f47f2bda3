#include "engine/VoiceKernels.h"

#include "container/FrameFormat.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) && defined(__SSE2__)
 #define VH_KERNELS_X86 1
 #include <immintrin.h>
#elif defined(__ARM_NEON) || defined(__aarch64__)
 #define VH_KERNELS_NEON 1
 #include <arm_neon.h>
#endif

// Run-time choice of AVX2 needs per-function targets (GCC and Clang).
#if VH_KERNELS_X86 && (defined(__GNUC__) || defined(__clang__))
 #define VH_KERNELS_AVX2 1
 #define VH_TARGET_AVX2 __attribute__ ((target ("avx2")))
 // A mixer the voice calls takes the loops of its runs in whole: as calls of
 // their own they would take their sink through memory on every run.
 #define VH_MIXER_AVX2 __attribute__ ((target ("avx2"), flatten))
#endif

namespace
{
// The voice's own arithmetic for one sample, for the samples a vector does not fill.
template <typename Frame>
inline float interpolated (const Frame* frames, int first, float position, float gain) noexcept
{
    // The cast truncates, which equals rounding down because positions are not negative. frames[0]
    // holds frame number first, so absolute positions are shifted by it. With position 10.25 and
    // first 8 the result is (frames[2] * 0.75 + frames[3] * 0.25) * gain; the frame after the
    // position must therefore be readable as well.
    const int i = (int) position;
    const float f = position - (float) i;
    return (frameValue (frames[i - first]) * (1.0f - f) + frameValue (frames[i - first + 1]) * f) * gain;
}

// Where the mixers put the values they compute: added into the voice's scratch
// sums (for one channel, left and right are the same sum), or straight into
// the output with the steps of the output stage, as the sums would have
// reached it there: a sum cleared to 0, or the sums of the layers mixed
// before (overSums), plus the value.
struct Sums
{
    float* left;
    float* right;

    // Touches left alone. When left and right are the same sum, the mono mixers have to come
    // through here, as the two-value form would add to that sum twice.
    void add (int k, float value) const noexcept            { left[k] += value; }
    void add (int k, float l, float r) const noexcept       { left[k] += l; right[k] += r; }
};

// The choice between empty and existing sums is a template parameter, so the test for null sums is
// made once per call and not per sample. With overSums false the sum pointers are never read and
// may be null.
template <bool overSums>
struct ToOutput
{
    VoiceKernels::Output out;

    // Returns a real 0 to be added instead of leaving the addition out: 0.0f + -0.0f gives +0.0f,
    // just as adding into a cleared sum would.
    static float below (const float* sums, int k) noexcept
    {
        if constexpr (overSums)
            return sums[k];
        else
            return 0.0f;
    }

    void add (int k, float l, float r) const noexcept
    {
        // The grouping is part of the result: sum first, then level, then the side's gain, as in
        // addStereoScalar. Multiplying level and gain together beforehand could round differently,
        // and the direct path would no longer match the path through the sums.
        out.left[k] += ((below (out.sumLeft, k) + l) * out.level) * out.gainLeft;
        out.right[k] += ((below (out.sumRight, k) + r) * out.level) * out.gainRight;
    }

    // A mono value goes to both sides, each with its own gain and its own earlier sum.
    void add (int k, float value) const noexcept   { add (k, value, value); }
};

// Samples from..count-1 one by one; right may be left, standing in for both.
template <bool stereo, typename Frame, typename Sink>
inline void mixTail (const Frame* left, const Frame* right, int first, float p0, float step, int from, int count,
                     float gain, Sink sink) noexcept
{
    // k counts from the start of the block, not from the start of the tail, so sink indices and
    // positions carry on where the vectors stopped. If from has already reached count, nothing is
    // mixed.
    for (int k = from; k < count; ++k)
    {
        // Computed afresh from p0 for each sample instead of being accumulated, so the tail does
        // not depend on how the samples before it were mixed.
        const float position = p0 + (float) k * step;
        const float l = interpolated (left, first, position, gain);

        // Equal pointers mean both sides play the same frames, so the interpolation is done once
        // and its value used twice.
        if constexpr (stereo)
            sink.add (k, l, right == left ? l : interpolated (right, first, position, gain));
        else
            sink.add (k, l);
    }
}

// Output stage for sums that are already complete. It serves the scalar table directly and
// finishes the last few samples for the vector versions, which copy its order of operations. It
// adds to the output, so whatever is already there is kept.
inline void addStereoScalar (const float* sumLeft, const float* sumRight, float* outLeft, float* outRight,
                      int n, float level, float gainLeft, float gainRight) noexcept
{
    for (int s = 0; s < n; ++s)
    {
        outLeft[s] += (sumLeft[s] * level) * gainLeft;
        outRight[s] += (sumRight[s] * level) * gainRight;
    }
}

// Folds two sums into one output channel: each side gets its own gain first, then the two are
// averaged. Sums of 0.8 and 0.4 with level 0.5 and gains 1 and 0.5 give 0.4 and 0.1, so 0.25 is
// added to the output.
inline void addFoldedScalar (const float* sumLeft, const float* sumRight, float* out,
                      int n, float level, float gainLeft, float gainRight) noexcept
{
    for (int s = 0; s < n; ++s)
        out[s] += ((sumLeft[s] * level) * gainLeft + (sumRight[s] * level) * gainRight) * 0.5f;
}

#if VH_KERNELS_X86
//==============================================================================
// SSE2: every x86-64 processor has it. No gather instruction, so the frames are
// fetched one by one from the truncated positions.

struct Sse2Frames
{
    __m128 a, b;   // frames i and i + 1 of four samples
};

// offset is 0 for the frames at the positions and 1 for their right-hand neighbours. _mm_setr_ps
// puts its first argument in the lowest lane, which keeps the lanes in sample order.
inline __m128 fourFrames (const float* frames, const int* at, int offset) noexcept
{
    return _mm_setr_ps (frames[at[0] + offset], frames[at[1] + offset], frames[at[2] + offset], frames[at[3] + offset]);
}

// Converted four at a time, to the same floats as frameValue.
inline __m128 fourFrames (const std::int16_t* frames, const int* at, int offset) noexcept
{
    const __m128i x = _mm_setr_epi32 (frames[at[0] + offset], frames[at[1] + offset], frames[at[2] + offset], frames[at[3] + offset]);
    // The factor is a power of two and a 16-bit integer fits a float exactly, so this product does
    // not round: 16384 becomes 0.5 and -32768 becomes -1.
    return _mm_mul_ps (_mm_cvtepi32_ps (x), _mm_set1_ps (1.0f / 32768.0f));
}

template <typename Frame>
inline Sse2Frames fetchSse2 (const Frame* frames, __m128i index) noexcept
{
    // The alignment is required: _mm_store_si128 faults on an address that is not a multiple of
    // 16.
    alignas (16) int at[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (at), index);
    return { fourFrames (frames, at, 0), fourFrames (frames, at, 1) };
}

// Keeps the form of interpolated, a * (1 - f) + b * f and then the gain. The shorter a + (b - a) *
// f would save a multiplication but round differently, and the vector samples would then differ
// from those of mixTail.
inline __m128 interpolateSse2 (Sse2Frames x, __m128 f, __m128 gain) noexcept
{
    const __m128 rest = _mm_sub_ps (_mm_set1_ps (1.0f), f);
    return _mm_mul_ps (_mm_add_ps (_mm_mul_ps (x.a, rest), _mm_mul_ps (x.b, f)), gain);
}

// A sink offers two sets of calls: put for a whole vector starting at sample s, and the inherited
// add for the single samples of mixTail. The loads and stores are the unaligned kind, so the
// buffers may start at any float.
struct Sse2Sums : Sums
{
    void put (int s, __m128 l) const noexcept
    {
        _mm_storeu_ps (left + s, _mm_add_ps (_mm_loadu_ps (left + s), l));
    }

    void put (int s, __m128 l, __m128 r) const noexcept
    {
        put (s, l);
        _mm_storeu_ps (right + s, _mm_add_ps (_mm_loadu_ps (right + s), r));
    }
};

// A mono layer among stereo ones: its one channel into both sides' sums.
struct Sse2BothSums : Sse2Sums
{
    void add (int k, float value) const noexcept   { Sums::add (k, value, value); }
    void put (int s, __m128 value) const noexcept  { Sse2Sums::put (s, value, value); }
};

template <bool overSums>
struct Sse2ToOutput : ToOutput<overSums>
{
    // Vector counterpart of ToOutput::below, which it hides within this struct. The inherited add
    // still uses the scalar one.
    static __m128 below (const float* sums, int s) noexcept
    {
        if constexpr (overSums)
            return _mm_loadu_ps (sums + s);
        else
            return _mm_setzero_ps();
    }

    void put (int s, __m128 l, __m128 r) const noexcept
    {
        // this-> is needed because the base class depends on a template parameter, so a bare out
        // would not be looked up there.
        const auto& to = this->out;
        const __m128 level = _mm_set1_ps (to.level);
        _mm_storeu_ps (to.left + s, _mm_add_ps (_mm_loadu_ps (to.left + s),
                                                _mm_mul_ps (_mm_mul_ps (_mm_add_ps (below (to.sumLeft, s), l), level),
                                                            _mm_set1_ps (to.gainLeft))));
        _mm_storeu_ps (to.right + s, _mm_add_ps (_mm_loadu_ps (to.right + s),
                                                 _mm_mul_ps (_mm_mul_ps (_mm_add_ps (below (to.sumRight, s), r), level),
                                                             _mm_set1_ps (to.gainRight))));
    }

    void put (int s, __m128 value) const noexcept   { put (s, value, value); }
};

template <bool stereo, typename Frame, typename Sink>
void mixSse2 (const Frame* left, const Frame* right, int first, float p0, float step, int count, float gain,
              Sink sink) noexcept
{
    const __m128 g = _mm_set1_ps (gain), fourSteps = _mm_set1_ps (4.0f * step);
    const __m128i firstFrame = _mm_set1_epi32 (first);
    // Every position of a run is exact, so adding four steps is too.
    __m128 position = _mm_add_ps (_mm_set1_ps (p0), _mm_mul_ps (_mm_setr_ps (0.0f, 1.0f, 2.0f, 3.0f), _mm_set1_ps (step)));
    int s = 0;

    for (; s + 4 <= count; s += 4, position = _mm_add_ps (position, fourSteps))
    {
        const __m128i i = _mm_cvttps_epi32 (position);
        const __m128 f = _mm_sub_ps (position, _mm_cvtepi32_ps (i));
        const __m128i index = _mm_sub_epi32 (i, firstFrame);
        const __m128 l = interpolateSse2 (fetchSse2 (left, index), f, g);

        if constexpr (stereo)
            sink.put (s, l, interpolateSse2 (fetchSse2 (right, index), f, g));
        else
            sink.put (s, l);
    }

    mixTail<stereo> (left, right, first, p0, step, s, count, gain, sink);
}

// The unnamed int is the number of available frames, which only the AVX2 loads need. Here a sample
// reads just its own frame and the next, but the parameter stays so that the function fits the
// same table slot.
template <typename Frame>
void mixMonoSse2 (const Frame* frames, int first, int, float p0, float step, int count, float gain, float* sum) noexcept
{
    mixSse2<false> (frames, frames, first, p0, step, count, gain, Sse2Sums { { sum, sum } });
}

template <typename Frame>
void mixStereoSse2 (const Frame* left, const Frame* right, int first, int, float p0, float step, int count,
                    float gain, float* sumLeft, float* sumRight) noexcept
{
    // Decided once, not per vector: whether the right frames are the left ones.
    if (left == right)
        mixSse2<false> (left, left, first, p0, step, count, gain, Sse2BothSums { { { sumLeft, sumRight } } });
    else
        mixSse2<true> (left, right, first, p0, step, count, gain, Sse2Sums { { sumLeft, sumRight } });
}

template <typename Frame>
void mixMonoToOutputSse2 (const Frame* frames, int first, int, float p0, float step, int count, float gain,
                          const VoiceKernels::Output& out) noexcept
{
    // sumLeft alone decides between the two forms. When it is set, sumRight is read too, even for
    // a mono source, so the caller must supply both or leave sumLeft null.
    if (out.sumLeft == nullptr)
        mixSse2<false> (frames, frames, first, p0, step, count, gain, Sse2ToOutput<false> { { out } });
    else
        mixSse2<false> (frames, frames, first, p0, step, count, gain, Sse2ToOutput<true> { { out } });
}

template <typename Frame>
void mixStereoToOutputSse2 (const Frame* left, const Frame* right, int first, int available, float p0, float step, int count,
                            float gain, const VoiceKernels::Output& out) noexcept
{
    if (left == right)
        mixMonoToOutputSse2 (left, first, available, p0, step, count, gain, out);
    else if (out.sumLeft == nullptr)
        mixSse2<true> (left, right, first, p0, step, count, gain, Sse2ToOutput<false> { { out } });
    else
        mixSse2<true> (left, right, first, p0, step, count, gain, Sse2ToOutput<true> { { out } });
}

// Whole vectors first, then the scalar version with all four pointers moved on by s and the count
// reduced by it. For n = 7, one vector covers samples 0 to 3 and the scalar loop does the other
// three.
void addStereoSse2 (const float* sumLeft, const float* sumRight, float* outLeft, float* outRight,
                    int n, float level, float gainLeft, float gainRight) noexcept
{
    const __m128 l = _mm_set1_ps (level), gl = _mm_set1_ps (gainLeft), gr = _mm_set1_ps (gainRight);
    int s = 0;

    for (; s + 4 <= n; s += 4)
    {
        const __m128 a = _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (sumLeft + s), l), gl);
        const __m128 b = _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (sumRight + s), l), gr);
        _mm_storeu_ps (outLeft + s, _mm_add_ps (_mm_loadu_ps (outLeft + s), a));
        _mm_storeu_ps (outRight + s, _mm_add_ps (_mm_loadu_ps (outRight + s), b));
    }

    addStereoScalar (sumLeft + s, sumRight + s, outLeft + s, outRight + s, n - s, level, gainLeft, gainRight);
}

void addFoldedSse2 (const float* sumLeft, const float* sumRight, float* out,
                    int n, float level, float gainLeft, float gainRight) noexcept
{
    const __m128 l = _mm_set1_ps (level), gl = _mm_set1_ps (gainLeft), gr = _mm_set1_ps (gainRight);
    int s = 0;

    for (; s + 4 <= n; s += 4)
    {
        const __m128 a = _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (sumLeft + s), l), gl);
        const __m128 b = _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (sumRight + s), l), gr);
        // The halving comes after the two sides are added, and before the sum meets the output, as
        // in addFoldedScalar.
        _mm_storeu_ps (out + s, _mm_add_ps (_mm_loadu_ps (out + s), _mm_mul_ps (_mm_add_ps (a, b), _mm_set1_ps (0.5f))));
    }

    addFoldedScalar (sumLeft + s, sumRight + s, out + s, n - s, level, gainLeft, gainRight);
}
#endif

#if VH_KERNELS_AVX2
//==============================================================================
// AVX2: eight samples at a time. Only this target is enabled, not FMA, so
// products and sums round exactly as in the per-sample loop.
//
// Eight positions less than a frame apart span at most eight neighbouring
// frames, less than two apart at most fifteen: those are loaded as whole
// vectors and shuffled into place, which costs far less than a gather. Wider
// steps, and the last vectors before the end of the frames, gather.

enum class Fetch { near, wide, gather };

// 16-bit frames can be interpolated as the integers they hold, with their
// scale of 1/32768 moved into the gain: scaling by a power of two commutes
// with every rounding of the interpolation while no value is subnormal, so
// the floats come out bit-equal to interpolating frameValue's, for one
// multiplication less per frame (see integersExact). "raw" marks that way.
template <bool raw>
VH_TARGET_AVX2 inline __m256 scaledFrames (__m256i frames) noexcept
{
    if constexpr (raw)
        return _mm256_cvtepi32_ps (frames);
    else
        return _mm256_mul_ps (_mm256_cvtepi32_ps (frames), _mm256_set1_ps (1.0f / 32768.0f));
}

template <bool raw>
VH_TARGET_AVX2 inline __m256 eightFrames (const float* at) noexcept
{
    return _mm256_loadu_ps (at);
}

// Converted eight at a time, to the same floats as frameValue (or their integers).
template <bool raw>
VH_TARGET_AVX2 inline __m256 eightFrames (const std::int16_t* at) noexcept
{
    return scaledFrames<raw> (_mm256_cvtepi16_epi32 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (at))));
}

template <bool raw>
VH_TARGET_AVX2 inline void gatherFrames (const float* frames, __m256i index, __m256& a, __m256& b) noexcept
{
    a = _mm256_i32gather_ps (frames, index, 4);
    b = _mm256_i32gather_ps (frames + 1, index, 4);
}

// One 32-bit gather brings both neighbours of a 16-bit frame: frame i in the low
// half, frame i + 1 in the high half, and nothing outside the two.
template <bool raw>
VH_TARGET_AVX2 inline void gatherFrames (const std::int16_t* frames, __m256i index, __m256& a, __m256& b) noexcept
{
    const __m256i pair = _mm256_i32gather_epi32 (reinterpret_cast<const int*> (frames), index, 2);
    a = scaledFrames<raw> (_mm256_srai_epi32 (_mm256_slli_epi32 (pair, 16), 16));
    b = scaledFrames<raw> (_mm256_srai_epi32 (pair, 16));
}

// Whether a run of 16-bit frames may go the raw way: its gain moves 2^-15 into
// itself exactly (0, or far from the subnormals), and no interpolation weight of
// it is subnormal once scaled (every position 0 or far above the smallest
// floats; positions only rise).
inline bool integersExact (float p0, float step, float gain) noexcept
{
    constexpr float tiny = 0x1p-96f;
    return (gain == 0.0f || std::abs (gain) >= tiny) && (p0 >= tiny || (p0 == 0.0f && (step == 0.0f || step >= tiny)));
}

// The lowest frame a vector of read positions takes (its first lane's: positions
// rise), counted from the frames' first, and each lane's frame counted from it.
// The lowest is never negative, so it widens to an address without a sign
// extension, and the lanes' offsets come from the vector itself rather than
// from the integer taken out of it: two steps fewer in every vector.
struct NearFrames
{
    std::size_t lowest;
    __m256i offset;
};

VH_TARGET_AVX2 inline NearFrames nearFramesOf (__m256i index) noexcept
{
    const __m128i firstLane = _mm256_castsi256_si128 (index);
    return { (std::size_t) (unsigned) _mm_cvtsi128_si32 (firstLane),
             _mm256_sub_epi32 (index, _mm256_broadcastd_epi32 (firstLane)) };
}

VH_TARGET_AVX2 inline __m256 interpolated (__m256 a, __m256 b, __m256 f, __m256 gain) noexcept
{
    const __m256 rest = _mm256_sub_ps (_mm256_set1_ps (1.0f), f);
    return _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (a, rest), _mm256_mul_ps (b, f)), gain);
}

// Frames i and i + 1 of each lane from whole vectors loaded at the lowest frame
// `at`, shuffled into place by the lanes' offsets from it.
template <Fetch fetch, bool raw, typename Frame>
VH_TARGET_AVX2 inline __m256 interpolateFrom (const Frame* at, __m256i offset, __m256 f, __m256 gain) noexcept
{
    __m256 a = _mm256_permutevar8x32_ps (eightFrames<raw> (at), offset);
    __m256 b = _mm256_permutevar8x32_ps (eightFrames<raw> (at + 1), offset);

    if constexpr (fetch == Fetch::wide)
    {
        // Offsets 8 to 15 take the next eight frames: the shuffle uses the
        // offset's low three bits only.
        const __m256 upper = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (offset, _mm256_set1_epi32 (7)));
        a = _mm256_blendv_ps (a, _mm256_permutevar8x32_ps (eightFrames<raw> (at + 8), offset), upper);
        b = _mm256_blendv_ps (b, _mm256_permutevar8x32_ps (eightFrames<raw> (at + 9), offset), upper);
    }

    return interpolated (a, b, f, gain);
}

template <bool raw, typename Frame>
VH_TARGET_AVX2 inline __m256 interpolateGathered (const Frame* frames, __m256i index, __m256 f, __m256 gain) noexcept
{
    __m256 a, b;
    gatherFrames<raw> (frames, index, a, b);
    return interpolated (a, b, f, gain);
}

// Where the right channel's frames lie from the left's: the right's loads of a
// vector take the left's address plus this distance, one step, instead of an
// address of their own made from the lowest frame again.
template <typename Frame>
struct ChannelDistance
{
    std::uintptr_t bytes;

    ChannelDistance (const Frame* left, const Frame* right) noexcept
        : bytes (reinterpret_cast<std::uintptr_t> (right) - reinterpret_cast<std::uintptr_t> (left)) {}

    const Frame* rightOf (const Frame* left) const noexcept
    {
        return reinterpret_cast<const Frame*> (reinterpret_cast<std::uintptr_t> (left) + bytes);
    }
};

// Frames a vector fetch reads from its lowest frame on.
template <Fetch fetch>
constexpr int framesRead = fetch == Fetch::near ? 9 : fetch == Fetch::wide ? 17 : 0;

// Eight-lane form of the same sink; put covers samples s to s + 7, while the inherited add
// finishes the tail. put needs the AVX2 mark itself, as a member function does not take it from
// its caller.
struct Avx2Sums : Sums
{
    VH_TARGET_AVX2 void put (int s, __m256 l) const noexcept
    {
        _mm256_storeu_ps (left + s, _mm256_add_ps (_mm256_loadu_ps (left + s), l));
    }

    VH_TARGET_AVX2 void put (int s, __m256 l, __m256 r) const noexcept
    {
        put (s, l);
        _mm256_storeu_ps (right + s, _mm256_add_ps (_mm256_loadu_ps (right + s), r));
    }
};

// A mono layer among stereo ones: its one channel into both sides' sums.
struct Avx2BothSums : Avx2Sums
{
    void add (int k, float value) const noexcept                  { Sums::add (k, value, value); }
    VH_TARGET_AVX2 void put (int s, __m256 value) const noexcept  { Avx2Sums::put (s, value, value); }
};

// A steady level of exactly 1 leaves every value as it is (x * 1 is x, bit for
// bit), so that product is left out: it is one of the few a stereo layer adds.
template <bool overSums, bool unitLevel = false>
struct Avx2ToOutput : ToOutput<overSums>
{
    VH_TARGET_AVX2 static __m256 below (const float* sums, int s) noexcept
    {
        if constexpr (overSums)
            return _mm256_loadu_ps (sums + s);
        else
            return _mm256_setzero_ps();
    }

    VH_TARGET_AVX2 static __m256 levelled (__m256 x, __m256 level) noexcept
    {
        if constexpr (unitLevel)
            return x;
        else
            return _mm256_mul_ps (x, level);
    }

    VH_TARGET_AVX2 void put (int s, __m256 l, __m256 r) const noexcept
    {
        const auto& to = this->out;
        const __m256 level = _mm256_set1_ps (to.level);
        _mm256_storeu_ps (to.left + s, _mm256_add_ps (_mm256_loadu_ps (to.left + s),
                                                      _mm256_mul_ps (levelled (_mm256_add_ps (below (to.sumLeft, s), l), level),
                                                                     _mm256_set1_ps (to.gainLeft))));
        _mm256_storeu_ps (to.right + s, _mm256_add_ps (_mm256_loadu_ps (to.right + s),
                                                       _mm256_mul_ps (levelled (_mm256_add_ps (below (to.sumRight, s), r), level),
                                                                      _mm256_set1_ps (to.gainRight))));
    }

    VH_TARGET_AVX2 void put (int s, __m256 value) const noexcept   { put (s, value, value); }
};

// Samples from `from` on, eight at a time, while the fetch can reach their
// frames (checked before each vector, unless every one is known to);
// returns the first sample not mixed.
template <Fetch fetch, bool stereo, bool raw, bool checked = true, typename Frame, typename Sink>
VH_TARGET_AVX2 int mixAvx2 (const Frame* left, const Frame* right, int first, int available, float p0, float step,
                            int from, int count, float gain, Sink sink) noexcept
{
    // Exact: integersExact holds for the raw way.
    const __m256 g = _mm256_set1_ps (raw ? gain * (1.0f / 32768.0f) : gain), eightSteps = _mm256_set1_ps (8.0f * step);
    const __m256i firstFrame = _mm256_set1_epi32 (first);
    const ChannelDistance<Frame> toRight (left, right);
    // Every position of a run is exact, so adding eight steps is too.
    __m256 position = _mm256_add_ps (_mm256_set1_ps (p0),
                                     _mm256_mul_ps (_mm256_add_ps (_mm256_set1_ps ((float) from),
                                                                   _mm256_setr_ps (0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f)),
                                                    _mm256_set1_ps (step)));
    int s = from;

    for (; s + 8 <= count; s += 8, position = _mm256_add_ps (position, eightSteps))
    {
        const __m256i i = _mm256_cvttps_epi32 (position);

        if constexpr (checked && fetch != Fetch::gather)
            if ((int) position[0] - first + framesRead<fetch> > available)
                break;

        const __m256 f = _mm256_sub_ps (position, _mm256_cvtepi32_ps (i));
        const __m256i index = _mm256_sub_epi32 (i, firstFrame);

        if constexpr (fetch == Fetch::gather)
        {
            const __m256 l = interpolateGathered<raw> (left, index, f, g);

            if constexpr (stereo)
                sink.put (s, l, interpolateGathered<raw> (right, index, f, g));
            else
                sink.put (s, l);
        }
        else
        {
            const auto lanes = nearFramesOf (index);
            const Frame* const at = left + lanes.lowest;
            const __m256 l = interpolateFrom<fetch, raw> (at, lanes.offset, f, g);

            if constexpr (stereo)
                sink.put (s, l, interpolateFrom<fetch, raw> (toRight.rightOf (at), lanes.offset, f, g));
            else
                sink.put (s, l);
        }
    }

    return s;
}

template <bool stereo, bool raw, typename Frame, typename Sink>
#if defined(__GNUC__) || defined(__clang__)
__attribute__ ((noinline))
#endif
VH_TARGET_AVX2 void mixEveryWayAvx2 (const Frame* left, const Frame* right, int first, int available, float p0, float step,
                                     int count, float gain, Sink sink) noexcept
{
    int s = 0;

    if (step < 1.0f)
        s = mixAvx2<Fetch::near, stereo, raw> (left, right, first, available, p0, step, 0, count, gain, sink);
    else if (step < 2.0f)
        s = mixAvx2<Fetch::wide, stereo, raw> (left, right, first, available, p0, step, 0, count, gain, sink);

    // Whatever the loads could not reach (or every vector, for wide steps),
    // then the samples short of a vector.
    if (s + 8 <= count)
        s = mixAvx2<Fetch::gather, stereo, raw> (left, right, first, available, p0, step, s, count, gain, sink);

    mixTail<stereo> (left, right, first, p0, step, s, count, gain, sink);
}

// What most blocks of a held note are: steps below two frames, whole
// vectors, every load inside the frames. Positions rise from vector to
// vector, so when the last one's frames lie inside, every one's do, and the
// vectors need no check of their own. Kept apart from the other ways, so
// that a short block pays for no more than it uses.
template <bool stereo, bool raw, typename Frame, typename Sink>
VH_TARGET_AVX2 inline void mixRunAvx2 (const Frame* left, const Frame* right, int first, int available, float p0, float step,
                                       int count, float gain, Sink sink) noexcept
{
    if (count > 0 && count % 8 == 0)
    {
        // The lowest frame the last vector reads, counted from the window's first.
        const int lastVector = (int) (p0 + (float) (count - 8) * step) - first;

        if (step < 1.0f && lastVector + framesRead<Fetch::near> <= available)
            return (void) mixAvx2<Fetch::near, stereo, raw, false> (left, right, first, available, p0, step, 0, count, gain, sink);

        if (step < 2.0f && lastVector + framesRead<Fetch::wide> <= available)
            return (void) mixAvx2<Fetch::wide, stereo, raw, false> (left, right, first, available, p0, step, 0, count, gain, sink);
    }

    mixEveryWayAvx2<stereo, raw> (left, right, first, available, p0, step, count, gain, sink);
}

// The frames of a 16-bit run that reads fewer frames than it has samples (its
// steps below one frame) are converted to floats once, into the stack, and
// mixed from there: each of them is read by two vectors or more, and
// converting it every time costs more than the interpolation, the more so for
// the two channels of a stereo layer. A run reading more frames than that
// converts fewer of them as it goes. The floats are frameValue's, so the run
// mixes bit-equal to the frames.
constexpr int convertedFrames = 2 * 256 + 24;   // a run of up to 256 samples, and the loads past its last frame

// Both channels of a stereo layer in one pass: the steps of the pass are taken
// once for the two.
template <bool stereo>
VH_TARGET_AVX2 inline void convertFrames (const std::int16_t* left, const std::int16_t* right, int count,
                                          float* leftOut, float* rightOut) noexcept
{
    int i = 0;

    for (; i + 8 <= count; i += 8)
    {
        _mm256_store_ps (leftOut + i, eightFrames<false> (left + i));

        if constexpr (stereo)
            _mm256_store_ps (rightOut + i, eightFrames<false> (right + i));
    }

    // The last frames short of a vector: the vector ending at the last frame
    // converts some of them again, to the same floats, for far fewer steps
    // than one by one.
    if (i < count && count >= 8)
    {
        _mm256_storeu_ps (leftOut + count - 8, eightFrames<false> (left + count - 8));

        if constexpr (stereo)
            _mm256_storeu_ps (rightOut + count - 8, eightFrames<false> (right + count - 8));
    }
    else
    {
        for (; i < count; ++i)
        {
            leftOut[i] = frameValue (left[i]);

            if constexpr (stereo)
                rightOut[i] = frameValue (right[i]);
        }
    }
}

template <bool stereo, typename Frame, typename Sink>
VH_TARGET_AVX2 inline void mixAnyAvx2 (const Frame* left, const Frame* right, int first, int available, float p0, float step,
                                       int count, float gain, Sink sink) noexcept
{
    if constexpr (std::is_same_v<Frame, std::int16_t>)
    {
        if (count >= 8 && step < 2.0f)
        {
            // From the run's first frame to the last its vectors may load.
            const int from = (int) p0 - first;
            const int to = std::min (available, (int) (p0 + (float) (count - 1) * step) - first + 18);

            if (to - from < count && to - from <= convertedFrames)
            {
                alignas (32) float leftFrames[convertedFrames];
                alignas (32) float rightFrames[stereo ? convertedFrames : 1];
                convertFrames<stereo> (left + from, right + from, to - from, leftFrames, rightFrames);

                return mixRunAvx2<stereo, false> (leftFrames, stereo ? rightFrames : leftFrames, first + from, to - from,
                                                  p0, step, count, gain, sink);
            }
        }

        if (integersExact (p0, step, gain))
            return mixRunAvx2<stereo, true> (left, right, first, available, p0, step, count, gain, sink);
    }

    mixRunAvx2<stereo, false> (left, right, first, available, p0, step, count, gain, sink);
}

template <typename Frame>
VH_MIXER_AVX2 void mixMonoAvx2 (const Frame* frames, int first, int available, float p0, float step, int count,
                                 float gain, float* sum) noexcept
{
    mixAnyAvx2<false> (frames, frames, first, available, p0, step, count, gain, Avx2Sums { { sum, sum } });
}

template <typename Frame>
VH_MIXER_AVX2 void mixStereoAvx2 (const Frame* left, const Frame* right, int first, int available, float p0,
                                   float step, int count, float gain, float* sumLeft, float* sumRight) noexcept
{
    // Decided once, not per vector: whether the right frames are the left ones.
    if (left == right)
        mixAnyAvx2<false> (left, left, first, available, p0, step, count, gain, Avx2BothSums { { { sumLeft, sumRight } } });
    else
        mixAnyAvx2<true> (left, right, first, available, p0, step, count, gain, Avx2Sums { { sumLeft, sumRight } });
}

template <bool stereo, typename Frame>
VH_MIXER_AVX2 void mixToOutputAvx2 (const Frame* left, const Frame* right, int first, int available, float p0, float step,
                                     int count, float gain, const VoiceKernels::Output& out) noexcept
{
    const bool unitLevel = out.level == 1.0f;

    if (out.sumLeft == nullptr)
    {
        if (unitLevel)
            mixAnyAvx2<stereo> (left, right, first, available, p0, step, count, gain, Avx2ToOutput<false, true> { { out } });
        else
            mixAnyAvx2<stereo> (left, right, first, available, p0, step, count, gain, Avx2ToOutput<false> { { out } });
    }
    else
    {
        if (unitLevel)
            mixAnyAvx2<stereo> (left, right, first, available, p0, step, count, gain, Avx2ToOutput<true, true> { { out } });
        else
            mixAnyAvx2<stereo> (left, right, first, available, p0, step, count, gain, Avx2ToOutput<true> { { out } });
    }
}

template <typename Frame>
VH_TARGET_AVX2 void mixMonoToOutputAvx2 (const Frame* frames, int first, int available, float p0, float step, int count,
                                         float gain, const VoiceKernels::Output& out) noexcept
{
    mixToOutputAvx2<false> (frames, frames, first, available, p0, step, count, gain, out);
}

template <typename Frame>
VH_TARGET_AVX2 void mixStereoToOutputAvx2 (const Frame* left, const Frame* right, int first, int available, float p0,
                                           float step, int count, float gain, const VoiceKernels::Output& out) noexcept
{
    if (left == right)
        mixToOutputAvx2<false> (left, left, first, available, p0, step, count, gain, out);
    else
        mixToOutputAvx2<true> (left, right, first, available, p0, step, count, gain, out);
}

VH_TARGET_AVX2 void addStereoAvx2 (const float* sumLeft, const float* sumRight, float* outLeft, float* outRight,
                                   int n, float level, float gainLeft, float gainRight) noexcept
{
    const __m256 l = _mm256_set1_ps (level), gl = _mm256_set1_ps (gainLeft), gr = _mm256_set1_ps (gainRight);
    int s = 0;

    for (; s + 8 <= n; s += 8)
    {
        const __m256 a = _mm256_mul_ps (_mm256_mul_ps (_mm256_loadu_ps (sumLeft + s), l), gl);
        const __m256 b = _mm256_mul_ps (_mm256_mul_ps (_mm256_loadu_ps (sumRight + s), l), gr);
        _mm256_storeu_ps (outLeft + s, _mm256_add_ps (_mm256_loadu_ps (outLeft + s), a));
        _mm256_storeu_ps (outRight + s, _mm256_add_ps (_mm256_loadu_ps (outRight + s), b));
    }

    // At most seven samples are left here. The helper is compiled for the baseline and keeps the
    // same order of operations, so the join does not show in the values.
    addStereoScalar (sumLeft + s, sumRight + s, outLeft + s, outRight + s, n - s, level, gainLeft, gainRight);
}

VH_TARGET_AVX2 void addFoldedAvx2 (const float* sumLeft, const float* sumRight, float* out,
                                   int n, float level, float gainLeft, float gainRight) noexcept
{
    const __m256 l = _mm256_set1_ps (level), gl = _mm256_set1_ps (gainLeft), gr = _mm256_set1_ps (gainRight);
    int s = 0;

    for (; s + 8 <= n; s += 8)
    {
        const __m256 a = _mm256_mul_ps (_mm256_mul_ps (_mm256_loadu_ps (sumLeft + s), l), gl);
        const __m256 b = _mm256_mul_ps (_mm256_mul_ps (_mm256_loadu_ps (sumRight + s), l), gr);
        _mm256_storeu_ps (out + s, _mm256_add_ps (_mm256_loadu_ps (out + s),
                                                  _mm256_mul_ps (_mm256_add_ps (a, b), _mm256_set1_ps (0.5f))));
    }

    addFoldedScalar (sumLeft + s, sumRight + s, out + s, n - s, level, gainLeft, gainRight);
}
#endif

#if VH_KERNELS_NEON
//==============================================================================
// NEON: four samples at a time, frames fetched lane by lane.

template <typename Frame>
inline float32x4_t interpolateNeon (const Frame* frames, int32x4_t index, float32x4_t f, float32x4_t gain) noexcept
{
    // vst1q_s32 writes the lanes in order, so at[0] belongs to the earliest of the four samples.
    alignas (16) int at[4];
    vst1q_s32 (at, index);
    // frameValue handles both frame types, so one template serves float and 16-bit frames without
    // separate fetch functions.
    const float a[4] = { frameValue (frames[at[0]]), frameValue (frames[at[1]]), frameValue (frames[at[2]]), frameValue (frames[at[3]]) };
    const float b[4] = { frameValue (frames[at[0] + 1]), frameValue (frames[at[1] + 1]), frameValue (frames[at[2] + 1]), frameValue (frames[at[3] + 1]) };
    const float32x4_t rest = vsubq_f32 (vdupq_n_f32 (1.0f), f);
    // Written as separate products and a sum, in the order used by interpolated, instead of with a
    // fused multiply-add intrinsic, which would round once where the scalar form rounds twice.
    return vmulq_f32 (vaddq_f32 (vmulq_f32 (vld1q_f32 (a), rest), vmulq_f32 (vld1q_f32 (b), f)), gain);
}

// put adds four samples starting at s, and add, from Sums, takes the rest. For one channel left
// and right are the same pointer, and the one-value put updates it once.
struct NeonSums : Sums
{
    void put (int s, float32x4_t l) const noexcept
    {
        vst1q_f32 (left + s, vaddq_f32 (vld1q_f32 (left + s), l));
    }

    void put (int s, float32x4_t l, float32x4_t r) const noexcept
    {
        put (s, l);
        vst1q_f32 (right + s, vaddq_f32 (vld1q_f32 (right + s), r));
    }
};

template <bool overSums>
struct NeonToOutput : ToOutput<overSums>
{
    static float32x4_t below (const float* sums, int s) noexcept
    {
        if constexpr (overSums)
            return vld1q_f32 (sums + s);
        else
            return vdupq_n_f32 (0.0f);
    }

    // Same grouping as ToOutput::add: earlier sum plus value, times level, times the side's gain,
    // then added to the output.
    void put (int s, float32x4_t l, float32x4_t r) const noexcept
    {
        const auto& to = this->out;
        const float32x4_t level = vdupq_n_f32 (to.level);
        vst1q_f32 (to.left + s, vaddq_f32 (vld1q_f32 (to.left + s),
                                           vmulq_f32 (vmulq_f32 (vaddq_f32 (below (to.sumLeft, s), l), level),
                                                      vdupq_n_f32 (to.gainLeft))));
        vst1q_f32 (to.right + s, vaddq_f32 (vld1q_f32 (to.right + s),
                                            vmulq_f32 (vmulq_f32 (vaddq_f32 (below (to.sumRight, s), r), level),
                                                       vdupq_n_f32 (to.gainRight))));
    }

    void put (int s, float32x4_t value) const noexcept   { put (s, value, value); }
};

template <bool stereo, typename Frame, typename Sink>
void mixNeon (const Frame* left, const Frame* right, int first, float p0, float step, int count, float gain,
              Sink sink) noexcept
{
    const float32x4_t g = vdupq_n_f32 (gain), fourSteps = vdupq_n_f32 (4.0f * step);
    const int32x4_t firstFrame = vdupq_n_s32 (first);
    const float lanes[4] = { 0.0f, 1.0f, 2.0f, 3.0f };
    // Every position of a run is exact, so adding four steps is too.
    float32x4_t position = vaddq_f32 (vdupq_n_f32 (p0), vmulq_f32 (vld1q_f32 (lanes), vdupq_n_f32 (step)));
    int s = 0;

    for (; s + 4 <= count; s += 4, position = vaddq_f32 (position, fourSteps))
    {
        // This conversion truncates toward zero, like the cast in the scalar code, so f stays in
        // the range from 0 up to but not including 1.
        const int32x4_t i = vcvtq_s32_f32 (position);
        const float32x4_t f = vsubq_f32 (position, vcvtq_f32_s32 (i));
        const int32x4_t index = vsubq_s32 (i, firstFrame);
        const float32x4_t l = interpolateNeon (left, index, f, g);

        if constexpr (stereo)
            sink.put (s, l, right == left ? l : interpolateNeon (right, index, f, g));
        else
            sink.put (s, l);
    }

    // Receives the original p0 with s as the starting sample, not the advanced vector position.
    mixTail<stereo> (left, right, first, p0, step, s, count, gain, sink);
}

template <typename Frame>
void mixMonoNeon (const Frame* frames, int first, int, float p0, float step, int count, float gain, float* sum) noexcept
{
    mixNeon<false> (frames, frames, first, p0, step, count, gain, NeonSums { { sum, sum } });
}

template <typename Frame>
void mixStereoNeon (const Frame* left, const Frame* right, int first, int, float p0, float step, int count,
                    float gain, float* sumLeft, float* sumRight) noexcept
{
    mixNeon<true> (left, right, first, p0, step, count, gain, NeonSums { { sumLeft, sumRight } });
}

template <typename Frame>
void mixMonoToOutputNeon (const Frame* frames, int first, int, float p0, float step, int count, float gain,
                          const VoiceKernels::Output& out) noexcept
{
    // As with the other instruction sets, sumLeft being null means that no layers were summed
    // before; otherwise both sums are read and carried into the output together with this one.
    if (out.sumLeft == nullptr)
        mixNeon<false> (frames, frames, first, p0, step, count, gain, NeonToOutput<false> { { out } });
    else
        mixNeon<false> (frames, frames, first, p0, step, count, gain, NeonToOutput<true> { { out } });
}

template <typename Frame>
void mixStereoToOutputNeon (const Frame* left, const Frame* right, int first, int, float p0, float step, int count,
                            float gain, const VoiceKernels::Output& out) noexcept
{
    if (out.sumLeft == nullptr)
        mixNeon<true> (left, right, first, p0, step, count, gain, NeonToOutput<false> { { out } });
    else
        mixNeon<true> (left, right, first, p0, step, count, gain, NeonToOutput<true> { { out } });
}

void addStereoNeon (const float* sumLeft, const float* sumRight, float* outLeft, float* outRight,
                    int n, float level, float gainLeft, float gainRight) noexcept
{
    const float32x4_t l = vdupq_n_f32 (level), gl = vdupq_n_f32 (gainLeft), gr = vdupq_n_f32 (gainRight);
    int s = 0;

    for (; s + 4 <= n; s += 4)
    {
        const float32x4_t a = vmulq_f32 (vmulq_f32 (vld1q_f32 (sumLeft + s), l), gl);
        const float32x4_t b = vmulq_f32 (vmulq_f32 (vld1q_f32 (sumRight + s), l), gr);
        vst1q_f32 (outLeft + s, vaddq_f32 (vld1q_f32 (outLeft + s), a));
        vst1q_f32 (outRight + s, vaddq_f32 (vld1q_f32 (outRight + s), b));
    }

    // Finishes the zero to three samples left over; n itself may be below 4, in which case the
    // helper does everything.
    addStereoScalar (sumLeft + s, sumRight + s, outLeft + s, outRight + s, n - s, level, gainLeft, gainRight);
}

void addFoldedNeon (const float* sumLeft, const float* sumRight, float* out,
                    int n, float level, float gainLeft, float gainRight) noexcept
{
    const float32x4_t l = vdupq_n_f32 (level), gl = vdupq_n_f32 (gainLeft), gr = vdupq_n_f32 (gainRight);
    int s = 0;

    for (; s + 4 <= n; s += 4)
    {
        const float32x4_t a = vmulq_f32 (vmulq_f32 (vld1q_f32 (sumLeft + s), l), gl);
        const float32x4_t b = vmulq_f32 (vmulq_f32 (vld1q_f32 (sumRight + s), l), gr);
        vst1q_f32 (out + s, vaddq_f32 (vld1q_f32 (out + s), vmulq_f32 (vaddq_f32 (a, b), vdupq_n_f32 (0.5f))));
    }

    addFoldedScalar (sumLeft + s, sumRight + s, out + s, n - s, level, gainLeft, gainRight);
}
#endif

//==============================================================================
const VoiceKernels::Mixers scalarMixers { {}, {}, addStereoScalar, addFoldedScalar };

#if VH_KERNELS_X86
// The order of the four entries follows the fields of FrameMixers: mono, stereo, then the two that
// write straight to the output. One template yields the tables for both frame types.
template <typename Frame>
constexpr VoiceKernels::FrameMixers<Frame> sse2MixersOf { mixMonoSse2<Frame>, mixStereoSse2<Frame>,
                                                          mixMonoToOutputSse2<Frame>, mixStereoToOutputSse2<Frame> };
const VoiceKernels::Mixers sse2Mixers { sse2MixersOf<float>, sse2MixersOf<std::int16_t>, addStereoSse2, addFoldedSse2 };
#endif
#if VH_KERNELS_AVX2
template <typename Frame>
constexpr VoiceKernels::FrameMixers<Frame> avx2MixersOf { mixMonoAvx2<Frame>, mixStereoAvx2<Frame>,
                                                          mixMonoToOutputAvx2<Frame>, mixStereoToOutputAvx2<Frame> };
// This table exists in every build that can compile AVX2, whatever processor the program later
// runs on. Finding it therefore does not mean that its functions may be called.
const VoiceKernels::Mixers avx2Mixers { avx2MixersOf<float>, avx2MixersOf<std::int16_t>, addStereoAvx2, addFoldedAvx2 };
#endif
#if VH_KERNELS_NEON
template <typename Frame>
constexpr VoiceKernels::FrameMixers<Frame> neonMixersOf { mixMonoNeon<Frame>, mixStereoNeon<Frame>,
                                                          mixMonoToOutputNeon<Frame>, mixStereoToOutputNeon<Frame> };
const VoiceKernels::Mixers neonMixers { neonMixersOf<float>, neonMixersOf<std::int16_t>, addStereoNeon, addFoldedNeon };
#endif

// Answers only whether a set was built in, with null for one that was not; whether the processor
// can run it is left to isAvailable. The scalar table names just the two output-stage functions
// and leaves its frame mixers at {}.
const VoiceKernels::Mixers* mixersFor (VoiceKernels::InstructionSet set) noexcept
{
    using Set = VoiceKernels::InstructionSet;

    if (set == Set::scalar)
        return &scalarMixers;
   #if VH_KERNELS_X86
    if (set == Set::sse2)
        return &sse2Mixers;
   #endif
   #if VH_KERNELS_AVX2
    if (set == Set::avx2)
        return &avx2Mixers;
   #endif
   #if VH_KERNELS_NEON
    if (set == Set::neon)
        return &neonMixers;
   #endif

    return nullptr;
}

// The baseline of the build until the processor has been asked; never null.
std::atomic<const VoiceKernels::Mixers*> selected {
   #if VH_KERNELS_X86
    &sse2Mixers
   #elif VH_KERNELS_NEON
    &neonMixers
   #else
    &scalarMixers
   #endif
};

// Moves to the widest set once, when the program starts.
[[maybe_unused]] const bool chosenAtStart = VoiceKernels::select (VoiceKernels::best());
} // namespace

const VoiceKernels::Mixers& VoiceKernels::current() noexcept
{
    // Relaxed order is enough because the pointer leads to constant tables that are not written
    // when the selection changes. The tables last as long as the program, so a caller may keep the
    // reference through a block; it then stays with one set even if select runs meanwhile.
    return *selected.load (std::memory_order_relaxed);
}

// Plans from scratch in one call. The stride depends only on the increment and on the power-of-two
// range around the position, so a caller that keeps a Stride can use runFrom alone while it still
// holds.
VoiceKernels::Run VoiceKernels::planRun (float position, float increment, double limit, int maxCount) noexcept
{
    return runFrom (planStride (position, increment), position, limit, maxCount);
}

VoiceKernels::Stride VoiceKernels::planStride (float position, float increment) noexcept
{
    // Floats between two powers of two are evenly spaced. A position there is a multiple of that
    // spacing, so adding the increment and rounding moves it by the increment rounded to the
    // spacing, the same amount each time. That amount is the step, and it makes p0 + k * step
    // equal to k repeated additions.
    Stride stride;
    stride.increment = increment;

    // Positions must be normal, the increment finite and not negative (the
    // voice never makes a negative one). The stride then holds nowhere.
    if (! (position >= FLT_MIN) || ! (position <= FLT_MAX) || ! (increment >= 0.0f) || ! (increment <= FLT_MAX))
        return stride;

    // position = 1.m * 2^(e - 127): floats in its binade are multiples of
    // 2^(e - 150), and the binade ends at 2^(e - 126). Both are built from their
    // bits, exactly, as doubles.
    std::uint32_t bits;
    // Copying the bytes is the defined way to read a float's bits; a pointer cast would break the
    // aliasing rules.
    std::memcpy (&bits, &position, sizeof (bits));
    // The tests above admit only normal values, so this biased exponent lies in 1 to 254. The
    // powers asked for below then run from -149 to 128, well within the normal range of a double.
    const auto exponent = (int) ((bits >> 23) & 0xffu);
    const auto powerOfTwo = [] (int power)
    {
        // Sets the exponent field of a double and leaves sign and mantissa 0, which is exactly
        // 2^power.
        const auto pattern = (std::uint64_t) (power + 1023) << 52;
        double value;
        std::memcpy (&value, &pattern, sizeof (value));
        return value;
    };
    // For position 5.3 the biased exponent is 129: top is 2^3 = 8, the spacing 2^-21, and low 4.
    const double top = powerOfTwo (exponent - 126);
    const double ulp = powerOfTwo (exponent - 150);
    stride.low = (float) (top * 0.5);
    stride.top = (float) top;

    // Exact in double: the increment scaled by a power of two. An increment
    // of half the binade or more leaves it at once.
    const double steps = (double) increment / ulp;

    // 8388608 is 2^23, the number of float spacings between low and top. The bound also keeps the
    // conversion to long long below in range.
    if (! (steps < 8388608.0))
        return stride;

    const auto whole = (double) (long long) steps;
    const double remainder = steps - whole;

    // A remainder of exactly one half is a tie, which float addition rounds to the even neighbour.
    // The distance moved then depends on the position: 1.5 spacings added to 10 give 12, and added
    // to 11 also give 12. No single step describes both, so none is set.
    if (exactlyEquals (remainder, 0.5))
        return stride;

    // Rounds to the nearest spacing, as the addition does. At position 5.3 an increment of 0.1f is
    // about 209715.2 spacings, so the step is 209715 of them, roughly 0.0999999. An increment
    // under half a spacing gives step 0: the addition leaves the position where it is.
    const double step = (remainder > 0.5 ? whole + 1.0 : whole) * ulp;

    // Each step's exact sum must round within this binade, well clear of the
    // next one, where the spacing doubles: every position of a run after the
    // first stays two ulps below the top.
    stride.ceiling = top - 2.0 * ulp;
    stride.step = (float) step;   // exact: a multiple of the ulp below half the binade
    // Kept so that runFrom can multiply instead of divide; 0 stands in when the step is 0 and has
    // no reciprocal.
    stride.inverseStep = step > 0.0 ? 1.0 / step : 0.0;
    return stride;
}

VoiceKernels::Run VoiceKernels::runFrom (const Stride& stride, float position, double limit, int maxCount) noexcept
{
    Run run;

    // A stride made for another increment, or one that does not cover this position, must not be
    // used, as its step would be wrong here. The ceiling test turns away strides for which
    // planStride returned before setting one.
    if (maxCount <= 0 || ! stride.holds (position, stride.increment) || stride.ceiling < 0.0)
        return run;

    const double p0 = position;
    const double step = stride.step;
    // Asks about the position reached after k steps. For k = count that is the one following the
    // last mixed sample, so the voice also ends the run on a position that is exact and below
    // limit. As the step is not negative, a k that fits implies that every smaller one does.
    const auto fits = [&] (long long k)
    {
        const double p = p0 + (double) k * step;
        return p < limit && p <= stride.ceiling;
    };

    auto count = (long long) maxCount;

    // Mostly the whole block fits; otherwise the estimate lies within a step
    // or so of the longest run, and the check takes back what the rounded
    // reciprocal may add.
    if (fits (count))
    {
        run.count = (int) count;
        run.step = stride.step;
        return run;
    }

    // Not even one step fits, so the Run goes back as it was created and this stretch cannot be
    // mixed as a run.
    if (! fits (1))
        return run;

    // With step 0 all values of k give the same answer, so that case has already returned above,
    // one way or the other.
    if (step > 0.0)
    {
        // Recovers the spacing from top: 8 * 2^-24 is 2^-21, the value planStride used.
        const double ulp = (double) stride.top * 0x1p-24;
        // Positions are multiples of the spacing, so p <= ceiling says the same as p < ceiling +
        // ulp. That turns both conditions into a single strict bound.
        const double bound = std::min (limit, stride.ceiling + ulp);   // p < bound keeps both conditions
        // With p0 5, step 0.25 and limit 6 the estimate is (6 - 5) * 4 = 4. Four steps land on 6,
        // which is not below limit, so the loop below settles on 3, ending at 5.75.
        count = std::min (count, (long long) ((bound - p0) * stride.inverseStep));
    }

    // Stops at 1 without testing it again, since fits (1) has been established above.
    while (count > 1 && ! fits (count))
        --count;

    run.count = (int) count;
    run.step = stride.step;
    return run;
}

// Prefers AVX2 if the build has it and the processor reports it, and otherwise returns the
// baseline the build assumes anyway, for which no question to the processor is needed.
VoiceKernels::InstructionSet VoiceKernels::best() noexcept
{
   #if VH_KERNELS_AVX2
    if (__builtin_cpu_supports ("avx2"))
        return InstructionSet::avx2;
   #endif
   #if VH_KERNELS_X86
    return InstructionSet::sse2;
   #elif VH_KERNELS_NEON
    return InstructionSet::neon;
   #else
    return InstructionSet::scalar;
   #endif
}

// Two separate conditions: the table must be built in and the processor must be able to run it.
// Only AVX2 needs the second test, because the other sets are part of what the build already
// requires.
bool VoiceKernels::isAvailable (InstructionSet set) noexcept
{
    if (mixersFor (set) == nullptr)
        return false;

   #if VH_KERNELS_AVX2
    if (set == InstructionSet::avx2)
        return __builtin_cpu_supports ("avx2");
   #endif

    return true;
}

bool VoiceKernels::select (InstructionSet set) noexcept
{
    // A refused set leaves the current selection untouched; asking for neon in an x86 build
    // returns false and nothing changes.
    if (! isAvailable (set))
        return false;

    // Takes effect with the next call of current. A thread that has already fetched its table
    // finishes with that one.
    selected.store (mixersFor (set), std::memory_order_relaxed);
    return true;
}

VoiceKernels::InstructionSet VoiceKernels::currentSet() noexcept
{
    // Works backwards from the table's address, so no second variable has to be kept in step with
    // selected. Sets that were not built give null here and cannot match, because selected is
    // never null.
    for (auto set : { InstructionSet::scalar, InstructionSet::sse2, InstructionSet::avx2, InstructionSet::neon })
        if (mixersFor (set) == selected.load (std::memory_order_relaxed))
            return set;

    return InstructionSet::scalar;
}

// Returns string literals, so the caller neither frees nor copies them. A value outside the
// enumeration is named "scalar" too.
const char* VoiceKernels::nameOf (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::sse2: return "sse2";
        case InstructionSet::avx2: return "avx2";
        case InstructionSet::neon: return "neon";
        case InstructionSet::scalar:
        default:                   return "scalar";
    }
}

#pragma once

#include "ExactCompare.h"

#include <cstdint>
#include <type_traits>

#if defined(_MSC_VER) && ! defined(__clang__) && (defined(_M_X64) || defined(_M_IX86))
 #include <xmmintrin.h>
#endif

// The voice's inner loop over many output samples at once: read positions,
// two neighbouring frames each, linear interpolation, a gain, accumulated into
// the voice's scratch sums.
//
// The voice advances a read position by `position += increment` in float, one
// sample after another, and that chain of rounded additions is what the output
// follows. A run of samples can be computed side by side only where the chain
// is reproduced exactly: within one binade [2^e, 2^(e+1)) every float is a
// multiple of ulp = 2^(e-23), and adding the increment rounds to the nearest
// multiple, so each step adds the same amount, round(increment / ulp) * ulp,
// unless the increment's remainder is exactly half an ulp (a tie, rounded to
// even, which alternates). planRun finds such runs; inside one, position k is
// p0 + k * step with no rounding at all, in float as in the chain.
//
// The widest instruction set the processor has is chosen at run time: AVX2
// where present, SSE2 on every x86-64, NEON on ARM. Nothing is required at
// build time beyond the baseline. The per-sample loop of the voice stays the
// reference and handles what no run covers (window edges, binade crossings).
//
// Threads: planRun and the mixers are pure functions, safe on any thread.
// select() is for tests and benchmarks, called while no voice renders.
class VoiceKernels
{
public:
    enum class InstructionSet { scalar, sse2, avx2, neon };

    // A run of samples whose positions are position + k * step for k = 0..count,
    // each equal to the voice's chain of float additions. The position after
    // the run (k = count) is also below the limit.
    struct Run
    {
        int count = 0;
        float step = 0.0f;
    };

    // The longest run, up to maxCount samples, starting at `position` whose
    // positions all stay below `limit`. count 0 where none can be proven.
    static Run planRun (float position, float increment, double limit, int maxCount) noexcept;

    // Asks for the cache lines of `bytes` from `at` on to be brought in ahead of use.
    static void prefetch (const void* at, int bytes) noexcept
    {
        for (int offset = 0; offset < bytes; offset += 64)
        {
#if defined(__GNUC__) || defined(__clang__)
            __builtin_prefetch (static_cast<const char*> (at) + offset);
#elif defined(_M_X64) || defined(_M_IX86)
            _mm_prefetch (static_cast<const char*> (at) + offset, _MM_HINT_T0);
#endif
        }
    }

    // planRun in two halves, so that a voice can keep the first from block to
    // block: the step an increment takes within the binade of a position, and
    // how far a run goes from a position of that binade.
    struct Stride
    {
        float increment = -1.0f;   // the increment it was made for
        float low = 0.0f;          // the binade [low, top) it holds in
        float top = 0.0f;
        float step = 0.0f;
        double ceiling = -1.0;     // the highest position a run may reach; -1: no run
        double inverseStep = 0.0;

        bool holds (float position, float forIncrement) const noexcept
        {
            return exactlyEquals (forIncrement, increment) && position >= low && position < top;
        }
    };

    static Stride planStride (float position, float increment) noexcept;
    static Run runFrom (const Stride& stride, float position, double limit, int maxCount) noexcept;

    // For k in 0..count-1, with p = p0 + k * step, i = (int) p, f = p - i:
    //   sum[k] += (frames[i - first] * (1 - f) + frames[i - first + 1] * f) * gain
    // in the same float operations as the voice's per-sample loop, so the sums
    // are bit-equal. frames[0 .. available - 1] may be read (whole vectors of
    // neighbouring frames are loaded where they fit); the run must read inside.
    // Frames are floats, or 16-bit integers read as frameValue converts them.
    template <typename Frame>
    using MixMonoOf = void (*) (const Frame* frames, int first, int available, float p0, float step, int count,
                                float gain, float* sum);
    // The same for two channels (right may equal left).
    template <typename Frame>
    using MixStereoOf = void (*) (const Frame* left, const Frame* right, int first, int available, float p0,
                                  float step, int count, float gain, float* sumLeft, float* sumRight);

    // A note's last layer mixed straight into a stereo output, skipping the
    // output stage, for a note at a steady level: with v[k] the value the
    // mixers above add (for each channel) and s[k] the sums of the layers
    // mixed before it (0 without them),
    //   left[k] += ((sLeft[k] + v[k]) * level) * gainLeft, right[k] += ((sRight[k] + vRight[k]) * level) * gainRight
    // which are the float operations of adding v to the sums and passing them
    // through the output stage, so the output is bit-equal.
    struct Output
    {
        float* left;
        float* right;
        float level;
        float gainLeft;
        float gainRight;
        const float* sumLeft = nullptr;    // null: no layer before
        const float* sumRight = nullptr;   // may be sumLeft
    };

    template <typename Frame>
    using MixMonoToOutputOf = void (*) (const Frame* frames, int first, int available, float p0, float step, int count,
                                        float gain, const Output& out);
    template <typename Frame>
    using MixStereoToOutputOf = void (*) (const Frame* left, const Frame* right, int first, int available, float p0,
                                          float step, int count, float gain, const Output& out);

    // The output stage: for s in 0..n-1
    //   outLeft[s] += (sumLeft[s] * level) * gainLeft, outRight[s] += (sumRight[s] * level) * gainRight
    // or, folded down to one channel,
    //   out[s] += ((sumLeft[s] * level) * gainLeft + (sumRight[s] * level) * gainRight) * 0.5
    // The sums may be the same array; the outputs must not overlap them.
    using AddStereo = void (*) (const float* sumLeft, const float* sumRight, float* outLeft, float* outRight,
                                int n, float level, float gainLeft, float gainRight);
    using AddFolded = void (*) (const float* sumLeft, const float* sumRight, float* out,
                                int n, float level, float gainLeft, float gainRight);

    // The mixers for one kind of frame; all null: the voice's per-sample loop alone.
    template <typename Frame>
    struct FrameMixers
    {
        MixMonoOf<Frame> mono = nullptr;
        MixStereoOf<Frame> stereo = nullptr;
        MixMonoToOutputOf<Frame> monoToOutput = nullptr;
        MixStereoToOutputOf<Frame> stereoToOutput = nullptr;
    };

    struct Mixers
    {
        FrameMixers<float> floats;
        FrameMixers<std::int16_t> int16s;
        AddStereo addStereo = nullptr;   // never null
        AddFolded addFolded = nullptr;   // never null

        template <typename Frame>
        const FrameMixers<Frame>& of() const noexcept
        {
            if constexpr (std::is_same_v<Frame, float>) return floats; else return int16s;
        }
    };

    // The mixers the voices use now.
    static const Mixers& current() noexcept;
    static InstructionSet currentSet() noexcept;

    // The widest set this processor runs.
    static InstructionSet best() noexcept;
    static bool isAvailable (InstructionSet set) noexcept;

    // Switches every voice to another set (scalar = the per-sample loop alone),
    // e.g. to compare outputs or costs. Returns false, changing nothing, for a
    // set this build or processor cannot run.
    static bool select (InstructionSet set) noexcept;

    static const char* nameOf (InstructionSet set) noexcept;
};

#pragma once

// The 14-bit pitch wheel: 0..16383 with its centre at 8192. It has 8192 steps
// below the centre and only 8191 above, so each half is scaled by its own
// length for both ends to reach a full bend.
namespace PitchWheel
{
    constexpr int centre = 8192;
    constexpr int stepsBelow = 8192;
    constexpr int stepsAbove = 8191;

    // The wheel's displacement as a fraction in -1..1.
    template <typename Real>
    Real fraction (int wheelValue) noexcept
    {
        const auto d = (Real) (wheelValue - centre);
        return d < (Real) 0 ? d / (Real) stepsBelow : d / (Real) stepsAbove;
    }

    // Steps of the half that a bend in this direction uses.
    template <typename Real>
    Real stepsToward (bool upward) noexcept
    {
        return upward ? (Real) stepsAbove : (Real) stepsBelow;
    }
}

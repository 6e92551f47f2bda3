#pragma once

// True when a and b are the very same value. For the places that mean it: a
// sentinel that is stored and compared but never computed, a value cached
// and checked for change, a setting a result was computed for. Saying so
// here keeps -Wfloat-equal (in JUCE 8's recommended warnings) useful
// everywhere else. Any thread; no allocation.
template <typename T>
constexpr bool exactlyEquals (T a, T b) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wfloat-equal"
#endif
    return a == b;
#if defined(__GNUC__) || defined(__clang__)
 #pragma GCC diagnostic pop
#endif
}

#pragma once

#include <cstddef>

#ifndef VH_SANITIZED_BUILD
 #define VH_SANITIZED_BUILD 0
#endif

// Counts heap allocations made on the thread that created the counter, for as
// long as the counter lives: the proof that a real-time path does not allocate.
//
// It sees every malloc, calloc, realloc and aligned allocation of the process
// (operator new and JUCE's HeapBlock both end there), but only counts those on
// its own thread, so background threads of the framework do not disturb a test.
// Counters may nest; each counts from its own start.
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter() noexcept;

    long long count() const noexcept;

    // False in sanitiser builds, whose own allocator replaces the counting one.
    static constexpr bool available = ! VH_SANITIZED_BUILD;

private:
    long long startCount;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;
};

// Makes every allocation on the constructing thread larger than a threshold
// fail, as long as the object lives: exhausted memory on demand, for testing
// what a failed allocation leaves behind. (operator new then throws
// std::bad_alloc, as do JUCE's buffers.) Does nothing in sanitiser builds.
class AllocationFailureInjector
{
public:
    explicit AllocationFailureInjector (size_t failAboveBytes) noexcept;
    ~AllocationFailureInjector() noexcept;

private:
    size_t previousLimit;

    AllocationFailureInjector (const AllocationFailureInjector&) = delete;
    AllocationFailureInjector& operator= (const AllocationFailureInjector&) = delete;
};

#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>

// The allocation functions of the C library are replaced for the whole test
// executable (the dynamic linker lets the executable's definitions take
// precedence); each forwards to glibc's own implementation after counting.
// Plain zero-initialised thread-locals cost nothing to reach and never
// allocate themselves, so they are safe to touch from inside malloc.

namespace
{
thread_local int countingDepth = 0;
thread_local long long allocationsOnThisThread = 0;
// 0 = no injected failures.
thread_local size_t failAllocationsAbove = 0;

inline void noteAllocation() noexcept
{
    if (countingDepth > 0)
        ++allocationsOnThisThread;
}

inline bool mustFail (size_t size) noexcept
{
    return failAllocationsAbove != 0 && size > failAllocationsAbove;
}
}

// Sanitiser builds bring allocators of their own that must see every call;
// there the counter exists but counts nothing (see AllocationCounter::available).
#if ! VH_SANITIZED_BUILD
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

void* malloc (size_t size) noexcept
{
    noteAllocation();
    if (mustFail (size))
        return nullptr;
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size) noexcept
{
    noteAllocation();
    if (size != 0 && mustFail (count > (size_t) -1 / size ? (size_t) -1 : count * size))
        return nullptr;
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size) noexcept
{
    noteAllocation();
    if (mustFail (size))
        return nullptr;
    return __libc_realloc (pointer, size);
}

void* memalign (size_t alignment, size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size) noexcept
{
    noteAllocation();

    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    void* pointer = __libc_memalign (alignment, size);

    if (pointer == nullptr)
        return ENOMEM;

    *result = pointer;
    return 0;
}
}
#endif

AllocationCounter::AllocationCounter() noexcept
    : startCount (allocationsOnThisThread)
{
    ++countingDepth;
}

AllocationCounter::~AllocationCounter() noexcept
{
    --countingDepth;
}

long long AllocationCounter::count() const noexcept
{
    return allocationsOnThisThread - startCount;
}

AllocationFailureInjector::AllocationFailureInjector (size_t failAboveBytes) noexcept
    : previousLimit (failAllocationsAbove)
{
    failAllocationsAbove = failAboveBytes;
}

AllocationFailureInjector::~AllocationFailureInjector() noexcept
{
    failAllocationsAbove = previousLimit;
}

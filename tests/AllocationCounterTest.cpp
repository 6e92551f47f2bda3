/*
 * Checks that a counter sees the new and malloc calls of its own thread and none from a concurrent
 * one. Two atomic flags order the threads, so the other thread allocates while the counter is
 * already running.
 */
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

TEST (AllocationCounter, CountsNewAndMallocOnItsOwnThreadOnly)
{
    if (! AllocationCounter::available)
        GTEST_SKIP() << "allocations are not counted in sanitiser builds";

    std::atomic<bool> go { false }, done { false };
    std::thread other ([&]
    {
        while (! go.load())
            std::this_thread::yield();

        auto v = std::make_unique<std::vector<int>> (1000);
        done = v->size() == 1000;
    });

    {
        AllocationCounter counter;
        go = true;

        while (! done.load())
            std::this_thread::yield();

        EXPECT_EQ (counter.count(), 0) << "another thread's allocations are not counted";

        // Through a volatile pointer, so the compiler cannot drop the pairs.
        [[maybe_unused]] void* volatile escape = nullptr;
        auto* viaNew = new int (5);
        escape = viaNew;
        delete viaNew;
        void* viaMalloc = std::malloc (16);
        escape = viaMalloc;
        std::free (viaMalloc);
        // One for the new and one for the malloc; the matching delete and free add nothing.
        EXPECT_EQ (counter.count(), 2);

        AllocationCounter inner;
        std::vector<float> grown (100);
        escape = grown.data();
        // The inner counter starts from zero, while the outer one goes on from 2 to 3.
        EXPECT_EQ (inner.count(), 1);
        EXPECT_EQ (counter.count(), 3);
    }

    other.join();
}

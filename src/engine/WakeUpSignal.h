#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// A counting semaphore that the audio thread can post: posting takes no lock and
// allocates nothing (the system's own semaphore: POSIX on Linux, dispatch on
// macOS, a kernel semaphore on Windows). The waiting thread sleeps until a post.
//
// Threads: post from any thread; wait from one thread at a time.
class WakeUpSignal
{
public:
    WakeUpSignal();
    ~WakeUpSignal();

    void post() noexcept;
    // Returns after a post; every post lets one wait return.
    void wait() noexcept;

private:
    struct Native;
    std::unique_ptr<Native> native;

    JUCE_DECLARE_NON_COPYABLE (WakeUpSignal)
};

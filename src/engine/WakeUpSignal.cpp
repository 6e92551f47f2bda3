/*
 * Puts a thread to sleep on one system semaphore, chosen per platform behind Native; the count
 * starts at 0 and remembers posts, so two posts before any wait let two waits return at once.
 */
#include "engine/WakeUpSignal.h"

#if JUCE_MAC || JUCE_IOS
 #include <dispatch/dispatch.h>

struct WakeUpSignal::Native
{
    dispatch_semaphore_t semaphore = dispatch_semaphore_create (0);
    ~Native() { dispatch_release (semaphore); }
};

void WakeUpSignal::post() noexcept { dispatch_semaphore_signal (native->semaphore); }
void WakeUpSignal::wait() noexcept { dispatch_semaphore_wait (native->semaphore, DISPATCH_TIME_FOREVER); }

#elif JUCE_WINDOWS
 #include <windows.h>

struct WakeUpSignal::Native
{
    // Starts at 0, with the largest count a LONG holds; a release beyond that fails and leaves the
    // count as it was.
    HANDLE semaphore = CreateSemaphoreW (nullptr, 0, 0x7fffffff, nullptr);
    ~Native() { CloseHandle (semaphore); }
};

void WakeUpSignal::post() noexcept { ReleaseSemaphore (native->semaphore, 1, nullptr); }
void WakeUpSignal::wait() noexcept { WaitForSingleObject (native->semaphore, INFINITE); }

#else
 #include <cerrno>
 #include <semaphore.h>

struct WakeUpSignal::Native
{
    sem_t semaphore;
    // The first 0 shares it among this process's threads only.
    Native() { sem_init (&semaphore, 0, 0); }
    ~Native() { sem_destroy (&semaphore); }
};

void WakeUpSignal::post() noexcept { sem_post (&native->semaphore); }

void WakeUpSignal::wait() noexcept
{
    // A signal delivered to the thread interrupts the wait without a post.
    while (sem_wait (&native->semaphore) != 0 && errno == EINTR) {}
}
#endif

WakeUpSignal::WakeUpSignal() : native (std::make_unique<Native>()) {}
// Defaulted here because unique_ptr needs the complete Native to delete it.
WakeUpSignal::~WakeUpSignal() = default;

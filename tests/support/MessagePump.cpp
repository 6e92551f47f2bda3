#include "MessagePump.h"

#include <juce_events/juce_events.h>

// The framework's own step of its message loop on this platform, which JUCE 8
// moved into its detail namespace.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
using juce::detail::dispatchNextMessageOnSystemQueue;
#else
namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
using juce::dispatchNextMessageOnSystemQueue;
#endif

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
    {
        if (! dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

void drainMessages()
{
    for (int i = 0; i < 10000 && dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

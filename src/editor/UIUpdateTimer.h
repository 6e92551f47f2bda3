#pragma once

#include "editor/TimerUpdateableComponent.h"

#include <juce_events/juce_events.h>

#include <vector>

// Polls the registered components, in registration order, so that controls
// follow parameter changes made elsewhere (host automation, patch changes,
// keyswitches, restored state). Components register while they are visible,
// so hidden controls cost nothing. The timer does not own them; each one
// unregisters before it dies, and the timer outlives them all.
//
// Threads: message thread only.
class UIUpdateTimer : public juce::Timer
{
public:
    UIUpdateTimer() = default;
    ~UIUpdateTimer() override;

    void timerCallback() override;

    // Registering twice keeps one entry, so a component is polled once per tick.
    void registerComponent (TimerUpdateableComponent* component);
    void unregisterComponent (TimerUpdateableComponent* component);
    // Registers a component that becomes visible and unregisters a hidden one.
    void followVisibility (TimerUpdateableComponent* component, bool visible);

    bool isRegistered (const TimerUpdateableComponent* component) const;
    int getNumRegistered() const noexcept { return (int) components.size(); }

private:
    std::vector<TimerUpdateableComponent*> components;

    JUCE_DECLARE_NON_COPYABLE (UIUpdateTimer)
};

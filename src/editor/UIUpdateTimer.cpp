/*
 * Keeps a list of raw component pointers and refreshes each entry on a tick, while visibility
 * changes add and remove entries.
 */
#include "editor/UIUpdateTimer.h"

#include <algorithm>

UIUpdateTimer::~UIUpdateTimer()
{
    stopTimer();
}

void UIUpdateTimer::timerCallback()
{
    // By index: a refresh may hide a component, which takes it off the list.
    for (size_t i = 0; i < components.size(); ++i)
        components[i]->updateComponent();
}

void UIUpdateTimer::registerComponent (TimerUpdateableComponent* component)
{
    // Null is kept out here because timerCallback dereferences entries without a check.
    if (component != nullptr && ! isRegistered (component))
        components.push_back (component);
}

void UIUpdateTimer::unregisterComponent (TimerUpdateableComponent* component)
{
    // Does nothing for a component not on the list, so one already hidden can unregister again
    // when it is destroyed.
    components.erase (std::remove (components.begin(), components.end(), component), components.end());
}

void UIUpdateTimer::followVisibility (TimerUpdateableComponent* component, bool visible)
{
    if (visible)
        registerComponent (component);
    else
        unregisterComponent (component);
}

bool UIUpdateTimer::isRegistered (const TimerUpdateableComponent* component) const
{
    return std::find (components.begin(), components.end(), component) != components.end();
}

/*
 * Passes a component's visibility on to its timer and leaves the timer's list on destruction.
 */
#include "editor/TimerUpdateableComponent.h"

#include "editor/UIUpdateTimer.h"

TimerUpdateableComponent::~TimerUpdateableComponent()
{
    if (timer != nullptr)
        timer->unregisterComponent (this);
}

void TimerUpdateableComponent::followVisibility (bool visible)
{
    if (timer != nullptr)
        timer->followVisibility (this, visible);
}

#include "FuzzSupport.h"

#include <juce_events/juce_events.h>

namespace
{
struct FirstOfItsKind : juce::DeletedAtShutdown {};
} // namespace

void FuzzSupport::initialiseFramework()
{
    // The framework keeps the objects it deletes at shut-down in a list it
    // makes when the first of them is made: made after the initialiser below
    // (by the first timer a processor starts), the list would be destroyed
    // before it at exit, and the initialiser's shut-down would free it again.
    // One such object made and deleted here makes the list first.
    delete new FirstOfItsKind();

    // Lives for the whole run: the processors of a target are made once and
    // reused across inputs, and the framework must outlive them.
    static juce::ScopedJuceInitialiser_GUI framework;
}

#include "FuzzSupport.h"

#include <juce_events/juce_events.h>

void FuzzSupport::initialiseFramework()
{
    // Lives for the whole run: the processors of a target are made once and
    // reused across inputs, and the framework must outlive them.
    static juce::ScopedJuceInitialiser_GUI framework;
}

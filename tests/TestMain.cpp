#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE's message manager, image cache and processors expect the framework to
// be initialised, as it is inside a host; one initialiser covers the whole run.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

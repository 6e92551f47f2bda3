/*
 * Constructs the processor directly and checks its name and MIDI input.
 */
#include <gtest/gtest.h>
#include "plugin/PluginProcessor.h"

TEST (PluginSmoke, ReportsNameAndMidi)
{
    CorvaneAudioProcessor p;
    EXPECT_EQ (p.getName(), "Vormak_Halvic");
    EXPECT_TRUE (p.acceptsMidi());
}

#pragma once

#include "plugin/PluginProcessor.h"

#include <memory>

// A small instrument written into a temporary folder once per run, with every
// kind of note logic the setup document offers: keyswitches for sound sets and
// legato, a mono key group, pressure, the three pitch-wheel modes, streamed
// samples, and filters, LFOs and controllers at the ends of their ranges. Programs: 0 streams with a retriggering wheel, 1 is polyphonic with a
// continuous wheel, 2 is monophonic with semitone steps.
namespace FuzzInstrument
{
    CorvaneAudioProcessor& processor();
}

// Saved state from a host project, in any shape: restored into the fixture
// instrument, saved again and played.

#include "FuzzInstrument.h"
#include "FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = FuzzInstrument::processor();
    processor.setStateInformation (data, (int) size);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 42, 0.5f), 10);
    processor.processBlock (buffer, midi);
    FuzzSupport::requireFinite (buffer);

    // Whatever was restored, the notes end.
    processor.getSampler().killAllNotes (0);
    return 0;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzInstrument::processor();
    return 0;
}

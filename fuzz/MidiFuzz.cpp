// A MIDI stream from anywhere, played into the fixture instrument: notes,
// keyswitches, the pitch wheel, controllers and program changes, in blocks of
// any size, real time or offline. The output must stay finite.

#include "FuzzInstrument.h"
#include "FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = FuzzInstrument::processor();
    FuzzSupport::ByteReader in (data, size);

    processor.setCurrentProgram (in.next() % 3);
    processor.setNonRealtime ((in.next() & 1) != 0);

    juce::AudioBuffer<float> buffer (2, 512);

    for (int block = 0; block < 64 && ! in.empty(); ++block)
    {
        const int numSamples = 1 + in.next() * 2;
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, numSamples);
        juce::MidiBuffer midi;

        for (int events = in.next() % 16; events > 0; --events)
        {
            const int kind = in.next() % 7;
            const int channel = 1 + in.next() % 16;
            const int a = in.next() % 128;
            const int b = in.next() % 128;
            const int position = in.next() % numSamples;

            switch (kind)
            {
                case 0: midi.addEvent (juce::MidiMessage::noteOn (channel, a, (juce::uint8) b), position); break;
                case 1: midi.addEvent (juce::MidiMessage::noteOff (channel, a), position); break;
                case 2: midi.addEvent (juce::MidiMessage::pitchWheel (channel, a * 128 + b), position); break;
                case 3: midi.addEvent (juce::MidiMessage::controllerEvent (channel, a, b), position); break;
                case 4: midi.addEvent (juce::MidiMessage::allNotesOff (channel), position); break;
                case 5: midi.addEvent (juce::MidiMessage::programChange (channel, a % 4), position); break;
                default: processor.setCurrentProgram (a % 3); break;
            }
        }

        processor.processBlock (view, midi);
        FuzzSupport::requireFinite (view);
    }

    processor.getSampler().killAllNotes (0);
    return 0;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzInstrument::processor();
    return 0;
}

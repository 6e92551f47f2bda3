/*
 * Drives a processor from a second thread while a test acts on it from its own, sharing only
 * atomic flags and a block count between the two.
 */
#include "AudioThread.h"

#include <cmath>

// The thread is the last member, so the atomics are initialised before run can touch them.
AudioThread::AudioThread (juce::AudioProcessor& processor, int blockSize)
    : thread ([this, &processor, blockSize] { run (processor, blockSize); })
{
}

AudioThread::~AudioThread()
{
    stop();
}

void AudioThread::stop()
{
    stopping = true;

    if (thread.joinable())
        thread.join();
}

void AudioThread::waitForBlocks (int count) const
{
    // Counts from the moment of the call; a stop ends the wait early.
    const int target = rendered + count;

    while (rendered < target && ! stopping)
        std::this_thread::yield();
}

void AudioThread::run (juce::AudioProcessor& processor, int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    int note = 40;

    while (! stopping)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.9f), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, note - 5), blockSize * 2 / 5);
        // With 256 frames the three events fall at 0, 102 and 204.
        midi.addEvent (juce::MidiMessage::pitchWheel (1, (note * 397) % 16384), blockSize * 4 / 5);
        note = note < 84 ? note + 1 : 40;

        processor.processBlock (buffer, midi);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    nonFinite = true;

        if (buffer.getMagnitude (0, buffer.getNumSamples()) > 0.0f)
            anySound = true;

        ++rendered;
    }
}

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

// A real-time audio thread for the tests where threads meet: from construction
// until stop (or destruction) it renders blocks into a prepared processor, each
// with a note struck on a key rising from 40 to 84, the key five below let go
// and the pitch wheel moved; it counts the blocks and notes output that is not
// finite, and whether anything sounded.
class AudioThread
{
public:
    explicit AudioThread (juce::AudioProcessor& processor, int blockSize = 256);
    ~AudioThread();

    void stop();

    // Returns once the thread has rendered `count` more blocks.
    void waitForBlocks (int count) const;

    int blocks() const noexcept          { return rendered.load(); }
    bool hadNonFinite() const noexcept   { return nonFinite.load(); }
    bool sounded() const noexcept        { return anySound.load(); }

private:
    void run (juce::AudioProcessor& processor, int blockSize);

    std::atomic<bool> stopping { false };
    std::atomic<int> rendered { 0 };
    std::atomic<bool> nonFinite { false };
    std::atomic<bool> anySound { false };
    std::thread thread;
};

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cmath>
#include <cstdlib>

// What every fuzz target shares: the framework initialised once for the whole
// run, as a host does, and a hard stop on output that is not a number.
namespace FuzzSupport
{
    void initialiseFramework();

    // Stops the run with a crash the fuzzer records when any sample is NaN or
    // infinite. Frames: an audio buffer, or a sample's frames as held in memory.
    template <typename Frames>
    void requireFinite (const Frames& frames)
    {
        for (int c = 0; c < frames.getNumChannels(); ++c)
            for (int i = 0; i < frames.getNumSamples(); ++i)
                if (! std::isfinite (frames.getSample (c, i)))
                    std::abort();
    }

    // Reads input bytes one at a time, with 0 once they run out.
    class ByteReader
    {
    public:
        ByteReader (const uint8_t* bytes, size_t count) : data (bytes), size (count) {}
        bool empty() const noexcept { return position >= size; }
        uint8_t next() noexcept { return position < size ? data[position++] : 0; }

    private:
        const uint8_t* data;
        size_t size;
        size_t position = 0;
    };
}

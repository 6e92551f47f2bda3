/*
 * Feeds a list of timed events to the processor in blocks of one size, hands each block to the
 * sink and gathers level, voice and timing figures on the way. The length is fixed beforehand from
 * the last event and the tail; the processor is prepared, then seeded, and releases its resources
 * at the end, also when the sink stops the render. The events must be in time order, because a
 * single index walks them once.
 */
#include "OfflineRenderer.h"

#include "plugin/PluginProcessor.h"

#include <cmath>

bool OfflineRenderer::render (CorvaneAudioProcessor& processor, const juce::MidiMessageSequence& events,
                              const Settings& settings, const Sink& sink, Stats& stats)
{
    stats = {};
    const auto rate = settings.sampleRate;
    const int blockSize = settings.blockSize;

    // Starting at -1 leaves just the tail for an empty sequence. At 48000 Hz an event at 1.5 s
    // falls on frame 72000, so with a tail of 2 s the total is 72000 + 1 + 96000 = 168001 frames.
    juce::int64 lastEvent = -1;
    for (const auto* e : events)
        lastEvent = juce::jmax (lastEvent, (juce::int64) std::llround (e->message.getTimeStamp() * rate));

    const auto total = lastEvent + 1 + (juce::int64) std::llround (settings.tailSeconds * rate);

    processor.setNonRealtime (true);
    processor.setPlayConfigDetails (0, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    processor.seedRandom (randomSeed);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int nextEvent = 0;
    double sumOfSquares = 0.0;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    bool complete = true;

    for (juce::int64 position = 0; position < total; position += blockSize)
    {
        // The processor is given a full block even at the end, but only these frames count: 168001
        // frames in blocks of 512 leave 65 for the last one.
        const int frames = (int) juce::jmin ((juce::int64) blockSize, total - position);
        midi.clear();

        // Every event whose sample position falls into this block, at its offset.
        while (nextEvent < events.getNumEvents())
        {
            const auto& m = events.getEventPointer (nextEvent)->message;
            const auto at = (juce::int64) std::llround (m.getTimeStamp() * rate);

            if (at >= position + blockSize)
                break;

            // An event stamped before time zero is moved to the first frame, as an offset must not
            // be negative.
            midi.addEvent (m, (int) juce::jmax ((juce::int64) 0, at - position));
            ++nextEvent;
        }

        // Voices start only on events, so the count can reach a new high only
        // after a block that had some; counting every voice after every block
        // cost a twentieth of a render at small blocks.
        const bool voicesMayHaveStarted = ! midi.isEmpty();
        block.clear();
        processor.processBlock (block, midi);

        if (voicesMayHaveStarted)
            stats.maxVoices = juce::jmax (stats.maxVoices, processor.getSampler().countSoundingVoices());

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            const auto* data = block.getReadPointer (ch);

            for (int i = 0; i < frames; ++i)
            {
                if (! std::isfinite (data[i]))
                {
                    ++stats.nonFinite;
                    continue;
                }

                stats.peak = juce::jmax (stats.peak, std::abs (data[i]));
                sumOfSquares += (double) data[i] * (double) data[i];
            }
        }

        stats.numFrames += frames;

        if (! sink (block, frames))
        {
            complete = false;
            break;
        }
    }

    stats.secondsTaken = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    // The sum runs over two channels, hence twice the frames. Samples that are not finite add
    // nothing to the sum but still count in the divisor.
    stats.rms = stats.numFrames > 0 ? std::sqrt (sumOfSquares / (2.0 * (double) stats.numFrames)) : 0.0;
    processor.releaseResources();
    return complete;
}

// Half of full scale, 0.5, gives "-6.0 dBFS"; zero is caught first because its logarithm is not
// finite.
juce::String OfflineRenderer::toDecibelText (double gain)
{
    if (gain <= 0.0)
        return "-inf dBFS";

    return juce::String (20.0 * std::log10 (gain), 1) + " dBFS";
}

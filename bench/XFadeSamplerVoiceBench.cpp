// Rendering cost of the sampler voice against JUCE's own SamplerVoice on the
// same sample data, in the same run: N voices held at 48 kHz, 512-sample
// blocks, one layer or two cross-faded layers. Reported per voice and output
// sample, with the ratio to the JUCE voice as the figure that matters.

#include "ContainerWriter.h"
#include "ParameterHost.h"
#include "WrittenBin.h"
#include "definition/SoundDefinition.h"
#include "engine/XFadeSamplerSound.h"
#include "engine/XFadeSamplerVoice.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Output runs at 48 kHz while the samples are at 44.1 kHz, so even a note at its root pitch moves
// through the sample at 0.91875 frames per output sample and the voices have to interpolate.
constexpr double outputRate = 48000.0;
constexpr int blockSize = 512;
constexpr int sampleRate = 44100;
// The length has to outlast one stretch between restarts. 400 blocks of 512 are 204800 output
// samples; the highest note started below is 71, 11 semitones above the root 60, which reads about
// 1.89 * 0.919 = 1.73 frames per output sample, some 355000 of the 441000 frames. Check this sum
// again before changing the notes, the rates or the restart interval.
constexpr int sampleFrames = 10 * sampleRate;
// Notes are restarted (outside the timed part) before any sample runs out.
constexpr int blocksBetweenRestarts = 400;

std::vector<float> sine()
{
    std::vector<float> v ((size_t) sampleFrames);

    for (int i = 0; i < sampleFrames; ++i)
        v[(size_t) i] = 0.5f * std::sin ((float) i * 0.0313f);

    return v;
}

// startVoice is protected in juce::Synthesiser. Making it public lets OurEngine::restart put a
// note on a chosen voice instead of leaving the choice to noteOn.
struct StartingSynth : juce::Synthesiser
{
    using juce::Synthesiser::startVoice;
};

struct OurEngine
{
    OurEngine (int numVoices, int numLayers)
        : written (ContainerWriter().addSamples ({ ContainerWriter::makeSample ("a", sine(), 32, sampleRate),
                                                   ContainerWriter::makeSample ("b", sine(), 32, sampleRate) }))
    {
        auto& p = host.parameters;
        *p.releaseT = 0.0f;

        definition.noteRangeFrom = 0;
        definition.noteRangeTo = 127;
        definition.centerNote = 60;
        definition.xFade = numLayers > 1;

        // With two layers the ranges are 0 to 0.5 with a cross-fade up to 1, and 0.5 to 1. The
        // velocity 0.75 used by restart lies in the first layer's cross-fade zone and in the
        // second layer's own range.
        for (int l = 0; l < numLayers; ++l)
        {
            SoundElementDefinition e;
            e.sampleNames = { l == 0 ? "a" : "b" };
            e.velocityRangeFrom = (float) l / (float) numLayers;
            e.velocityRangeTo = (float) (l + 1) / (float) numLayers;
            e.xFadeVelocityTo = (float) (l + 2) / (float) numLayers;
            definition.soundElementDefinitions.push_back (e);
        }

        std::string missing;
        sound = new XFadeSamplerSound (&definition, &written.bin, missing);
        synth.addSound (sound);

        for (int i = 0; i < numVoices; ++i)
            voices.push_back (static_cast<XFadeSamplerVoice*> (synth.addVoice (new XFadeSamplerVoice (&p, &written.bin, nullptr))));

        synth.setCurrentPlaybackSampleRate (outputRate);
    }

    // Voice i gets its note directly, so the load is the same after each restart: voice 30, for
    // example, plays note 48 + 6 = 54 on channel 15.
    void restart()
    {
        for (size_t i = 0; i < voices.size(); ++i)
        {
            auto* v = voices[i];
            const int note = 48 + (int) (i % 24);
            v->clear();
            v->pitchNote = note;
            synth.startVoice (v, sound, 1 + (int) (i % 16), note, 0.75f);
            v->calcXFade (0.75f);
        }
    }

    // Members are destroyed in reverse order, so the synth goes first, with the sound and voices
    // it owns, before the container, parameters and definition whose addresses they were given.
    // Keep synth declared after those three.
    WrittenBin written;
    ParameterHost host;
    SoundDefinition definition;
    StartingSynth synth;
    XFadeSamplerSound* sound = nullptr;
    std::vector<XFadeSamplerVoice*> voices;
};

struct JuceEngine
{
    explicit JuceEngine (int numVoices)
    {
        // The same frames, handed over through an in-memory WAV file.
        const auto frames = sine();
        juce::AudioBuffer<float> buffer (1, sampleFrames);
        buffer.copyFrom (0, 0, frames.data(), sampleFrames);

        // The writer has its own scope because its destructor completes the WAV header and flushes
        // the stream into the block; the reader below needs the finished data.
        juce::MemoryBlock wav;
        {
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (new juce::MemoryOutputStream (wav, false), sampleRate, 1, 32, {}, 0));
            writer->writeFromAudioSampleBuffer (buffer, 0, sampleFrames);
        }

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (
            format.createReaderFor (new juce::MemoryInputStream (wav, false), true));
        juce::BigInteger allNotes;
        allNotes.setRange (0, 128, true);
        // SamplerSound copies the frames into its own buffer, so the reader and the WAV block may
        // go at the end of the constructor. The 20 s limit is above the sample's 10 s, so nothing
        // is cut off.
        synth.addSound (new juce::SamplerSound ("a", *reader, allNotes, 60, 0.0, 0.0, 20.0));

        for (int i = 0; i < numVoices; ++i)
            synth.addVoice (new juce::SamplerVoice());

        synth.setCurrentPlaybackSampleRate (outputRate);
    }

    // Stopping without a tail frees the voices at once, so noteOn finds a free one each time.
    // Channel and note pairs stay distinct for up to 16 * 24 = 384 voices; a repeated pair would
    // make noteOn stop the earlier note.
    void restart()
    {
        synth.allNotesOff (0, false);

        for (int i = 0; i < synth.getNumVoices(); ++i)
            synth.noteOn (1 + i % 16, 48 + (i / 16) % 24, 0.75f);
    }

    StartingSynth synth;
};

void renderVoices (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);
    const int numLayers = (int) state.range (1);

    OurEngine ours (numVoices, numLayers);
    JuceEngine theirs (numVoices);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer noMidi;

    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime {}, theirsTime {};
    long long blocks = 0;

    for (auto _ : state)
    {
        if (blocks % blocksBetweenRestarts == 0)
        {
            ours.restart();
            theirs.restart();
        }

        // Both synths add to what the buffer holds, so it is cleared before the pair is timed.
        buffer.clear();
        auto t0 = Clock::now();
        ours.synth.renderNextBlock (buffer, noMidi, 0, blockSize);
        auto t1 = Clock::now();
        theirs.synth.renderNextBlock (buffer, noMidi, 0, blockSize);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        oursTime += t1 - t0;
        theirsTime += t2 - t1;
        ++blocks;
    }

    // Layers are not counted: 1000 blocks with 64 voices give 32768000 voice samples for one layer
    // or two. The JUCE voice plays a single layer in both cases, so the two-layer ratio includes
    // the cost of the second layer.
    const double voiceSamples = (double) blocks * blockSize * numVoices;
    const double oursNs = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (oursTime).count() / voiceSamples;
    const double theirsNs = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (theirsTime).count() / voiceSamples;

    state.counters["ns_per_voice_sample"] = oursNs;
    state.counters["juce_ns_per_voice_sample"] = theirsNs;
    state.counters["ratio_to_juce"] = theirsNs > 0.0 ? oursNs / theirsNs : 0.0;
}
} // namespace

// Six combinations run. The time the library reports covers both engines and the restarts; the
// separate costs are in the counters.
BENCHMARK (renderVoices)
    ->ArgNames ({ "voices", "layers" })
    ->ArgsProduct ({ { 16, 64, 256 }, { 1, 2 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();

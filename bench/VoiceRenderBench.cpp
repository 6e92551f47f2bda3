// The whole note path as the plug-in runs it: MIDI into the Sampler, which
// starts its voices through its own note logic and renders them, against
// JUCE's Synthesiser with juce::SamplerVoice and juce::SamplerSound on the
// same sample data, fed the same MIDI, in the same run.
//
// renderHeldNotes: N notes held at 48 kHz in 512-sample blocks, one layer or
// two cross-faded layers; ns per voice and output sample, the ratio to JUCE,
// and the ratio to our own voice forced onto its per-sample loop.
// twoLayers: two cross-faded layers against one (goal: at most 1.6x).
// smallBlocks: the same held notes in 32-sample blocks against 512-sample
// blocks, per voice and output sample. No goal of its own: meeting one would
// mean rendering in internal blocks, which moves MIDI events or adds latency;
// the peer benchmark holds the lead over FluidSynth at 32, 128 and 512.
// loopedVoices: the same held notes, each sample with a loop of half a second
// and a 64-frame cross-fade, against the unlooped ones (goal: at most 1.1x).
// Every note wraps at least once before it is struck again.
// exponentialDecay: the same held notes decaying evenly in decibels against
// decaying in a straight line (goal: at most 1.05x), each a 20 s decay that
// lasts through the notes' 4.3 s.
// stereoVoices: the same held notes on a stereo sample against a mono one
// (goal: at most 1.3x) and against the two mono voices its halves, split
// and placed hard left and right on two layers, take for each note (goal: at
// most 0.65x); float frames, and 16-bit frames.
// filteredVoices: the same held notes in 256-sample blocks through a 2-pole
// lowpass (goal: at most 1.6x the unfiltered ones) and through a 4-pole
// lowpass that its envelope sweeps, with vibrato (goal: at most 2.2x).
// churnNotes: every block ends the oldest notes and strikes new ones with all
// voices busy, so each note-on steals; ns per note event (with the few
// samples rendered between them) and the ratio.

#include "EngineRig.h"
#include "BenchNotes.h"
#include "container/AudioWriterCompat.h"
#include "engine/VoiceKernels.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using BenchNotes::nsPer;
using BenchNotes::channelOf;
using BenchNotes::noteOf;
constexpr double outputRate = 48000.0;
constexpr int blockSize = 512;
constexpr int sampleRate = 44100;
constexpr int sampleFrames = 10 * sampleRate;
// Held notes are struck again before any sample runs out (about 4.3 s).
constexpr int blocksBetweenRestarts = 400;

std::vector<float> sine (float phase = 0.0f)
{
    std::vector<float> v ((size_t) sampleFrames);
    for (int i = 0; i < sampleFrames; ++i)
        v[(size_t) i] = 0.5f * std::sin ((float) i * 0.0313f + phase);
    return v;
}

// What each note plays: a mono sample, a stereo one, or a stereo one's halves
// as two mono samples, placed hard left and right on two layers (two voices).
enum class Channels { mono, stereo, halves };

// How the notes' level moves while they are held.
enum class Shape { flat, linearDecay, exponentialDecay };

// What the notes' tone goes through: nothing, a 2-pole lowpass at a fixed
// cutoff, or a 4-pole lowpass swept by its envelope, with vibrato.
enum class Tone { plain, twoPole, fourPoleSwept };

// The samples of an engine, at one depth: "a" and "b" mono, or "s" stereo, or its
// halves "s.L" and "s.R".
std::vector<ContainerWriter::Sample> benchSamples (Channels channels, int bits)
{
    const auto left = sine(), right = sine (1.0f);

    switch (channels)
    {
        case Channels::stereo: return { ContainerWriter::makeStereoSample ("s", left, right, bits, sampleRate) };
        case Channels::halves: return { ContainerWriter::makeSample ("s.L", left, bits, sampleRate),
                                        ContainerWriter::makeSample ("s.R", right, bits, sampleRate) };
        case Channels::mono:   break;
    }

    return { ContainerWriter::makeSample ("a", left, bits, sampleRate), ContainerWriter::makeSample ("b", left, bits, sampleRate) };
}

// The engine rig with one sound of one or more cross-faded layers over every key
// (for halves, two sounds of one layer each).
struct OurEngine : EngineRig
{
    OurEngine (int numVoices, int numLayers, bool looped = false, Channels channels = Channels::mono, int bits = 32,
               Shape shape = Shape::flat, Tone tone = Tone::plain)
        : EngineRig (benchSamples (channels, bits), outputRate, channels == Channels::halves ? 2 * numVoices : numVoices)
    {
        *p.veloSens = 1.0f;

        const auto addSound = [&] (const std::vector<std::string>& layerSamples, float pan, int layer)
        {
            SoundDefinition sound;
            sound.set ("bench", numLayers > 1);
            sound.set (0, 127, 60, 0.0f, 0, 0.0f, pan, layer, 0, false);
            for (int l = 0; l < numLayers; ++l)
            {
                SoundElementDefinition e;
                e.sampleNames = { layerSamples[(size_t) std::min (l, (int) layerSamples.size() - 1)] };
                e.velocityRangeFrom = (float) l / (float) numLayers;
                e.velocityRangeTo = (float) (l + 1) / (float) numLayers;
                e.xFadeVelocityTo = (float) (l + 2) / (float) numLayers;
                if (looped)
                    e.sampleLoops = { { SampleLoop::CONTINUOUS, sampleRate / 4, 3 * sampleRate / 4 - 1, 64 } };
                sound.addSoundElementDefinition (e);
            }

            if (tone != Tone::plain)
            {
                FilterDefinition filter;
                filter.cutoff = 2000.0f;
                filter.resonanceDb = 6.0f;

                if (tone == Tone::fourPoleSwept)
                {
                    // The sweep lasts through the notes' 4.3 s, so the cutoff moves in every block.
                    filter.poles = 4;
                    filter.depth = 2400.0f;
                    filter.attack = 5.0f;
                    sound.modulation.vibrato = VibratoDefinition();
                    sound.modulation.vibrato->depth = 20.0f;
                }

                sound.modulation.filter = filter;
            }

            patch.addSoundDefinition (sound);
        };

        switch (channels)
        {
            case Channels::mono:    addSound ({ "a", "b" }, 0.0f, 0); break;
            case Channels::stereo:  addSound ({ "s" }, 0.0f, 0); break;
            case Channels::halves:  addSound ({ "s.L" }, -1.0f, 0); addSound ({ "s.R" }, 1.0f, 1); break;
        }

        if (shape != Shape::flat)
        {
            *p.decayT = 20.0f;
            *p.sustainLevel = 0.0f;
            patch.envelopeDefinition.decayTime = 20.0f;
            patch.envelopeDefinition.sustainDb = -200.0f;
            patch.envelopeDefinition.decayCurve = shape == Shape::exponentialDecay ? AHDSREnvelopeDefinition::EXPONENTIAL
                                                                                   : AHDSREnvelopeDefinition::LINEAR;
        }

        build();
    }
};

struct JuceEngine
{
    explicit JuceEngine (int numVoices)
    {
        // The same frames, handed over through an in-memory WAV file.
        const auto frames = sine();
        juce::AudioBuffer<float> buffer (1, sampleFrames);
        buffer.copyFrom (0, 0, frames.data(), sampleFrames);

        juce::MemoryBlock wav;
        juce::WavAudioFormat format;
        {
            auto stream = std::make_unique<juce::MemoryOutputStream> (wav, false);
            auto writer = createAudioWriter (format, stream, sampleRate, 1, 32);
            writer->writeFromAudioSampleBuffer (buffer, 0, sampleFrames);
        }

        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (wav, false), true));
        juce::BigInteger allNotes;
        allNotes.setRange (0, 128, true);
        synth.addSound (new juce::SamplerSound ("a", *reader, allNotes, 60, 0.0, 0.0, 20.0));

        for (int i = 0; i < numVoices; ++i)
            synth.addVoice (new juce::SamplerVoice());
        synth.setCurrentPlaybackSampleRate (outputRate);
    }

    juce::Synthesiser synth;
};

void report (benchmark::State& state, const char* unit, double ours, double theirs)
{
    state.counters[std::string ("ns_per_") + unit] = ours;
    state.counters[std::string ("juce_ns_per_") + unit] = theirs;
    state.counters["ratio_to_juce"] = theirs > 0.0 ? ours / theirs : 0.0;
}

// Held notes on one engine, struck again now and then, rendered in blocks of
// a given size; each call renders one 512-sample stretch and returns its time.
struct HeldNotes
{
    HeldNotes (int numVoices, int numLayers, int framesPerBlock = blockSize, bool looped = false,
               Channels channels = Channels::mono, int bits = 32, Shape shape = Shape::flat, Tone tone = Tone::plain)
        : engine (numVoices, numLayers, looped, channels, bits, shape, tone), block (framesPerBlock), buffer (2, framesPerBlock),
          restart (BenchNotes::strike (numVoices))
    {
    }

    std::chrono::steady_clock::duration renderStretch()
    {
        const auto t0 = std::chrono::steady_clock::now();

        for (int done = 0; done < blockSize; done += block)
        {
            const auto& midi = samples % (blocksBetweenRestarts * blockSize) == 0 ? restart : none;
            buffer.clear();
            engine.sampler.renderNextBlock (buffer, midi, 0, block);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            samples += block;
        }

        return std::chrono::steady_clock::now() - t0;
    }

    OurEngine engine;
    int block;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer restart, none;
    long long samples = 0;
};

// Runs the voices on their per-sample loop while it lives.
struct PerSampleVoices
{
    PerSampleVoices() : previous (VoiceKernels::currentSet()) { VoiceKernels::select (VoiceKernels::InstructionSet::scalar); }
    ~PerSampleVoices() { VoiceKernels::select (previous); }
    VoiceKernels::InstructionSet previous;
};

void renderHeldNotes (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);
    const int numLayers = (int) state.range (1);

    OurEngine ours (numVoices, numLayers);
    HeldNotes perSample (numVoices, numLayers);
    JuceEngine theirs (numVoices);
    juce::AudioBuffer<float> buffer (2, blockSize);

    // Restart blocks strike every note again; both engines replace the old
    // note of a key with the new one. The other blocks carry no MIDI.
    const juce::MidiBuffer restart = BenchNotes::strike (numVoices), none;

    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime {}, theirsTime {}, perSampleTime {};
    long long blocks = 0;

    for (auto _ : state)
    {
        const auto& midi = blocks % blocksBetweenRestarts == 0 ? restart : none;
        buffer.clear();
        const auto t0 = Clock::now();
        ours.sampler.renderNextBlock (buffer, midi, 0, blockSize);
        const auto t1 = Clock::now();
        theirs.synth.renderNextBlock (buffer, midi, 0, blockSize);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        {
            const PerSampleVoices scalar;
            perSampleTime += perSample.renderStretch();
        }

        oursTime += t1 - t0;
        theirsTime += t2 - t1;
        ++blocks;
    }

    const double voiceSamples = (double) blocks * blockSize * numVoices;
    report (state, "voice_sample", nsPer (oursTime, voiceSamples), nsPer (theirsTime, voiceSamples));
    const double perSampleNs = nsPer (perSampleTime, voiceSamples);
    state.counters["per_sample_loop_ns_per_voice_sample"] = perSampleNs;
    state.counters["ratio_to_per_sample_loop"] = perSampleNs > 0.0 ? nsPer (oursTime, voiceSamples) / perSampleNs : 0.0;
    state.counters["kernels"] = (double) VoiceKernels::currentSet();
    state.SetLabel (VoiceKernels::nameOf (VoiceKernels::currentSet()));
}

// Two engines rendered in turn, stretch by stretch, and the ratio of their times.
void compareHeldNotes (benchmark::State& state, HeldNotes& a, HeldNotes& b, const char* ratioName)
{
    std::chrono::steady_clock::duration aTime {}, bTime {};
    long long stretches = 0;

    for (auto _ : state)
    {
        aTime += a.renderStretch();
        bTime += b.renderStretch();
        ++stretches;
    }

    const double voiceSamples = (double) stretches * blockSize * (double) state.range (0);
    const double aNs = nsPer (aTime, voiceSamples), bNs = nsPer (bTime, voiceSamples);
    state.counters["ns_per_voice_sample"] = aNs;
    state.counters["baseline_ns_per_voice_sample"] = bNs;
    state.counters[ratioName] = bNs > 0.0 ? aNs / bNs : 0.0;
}

void twoLayers (benchmark::State& state)
{
    HeldNotes two ((int) state.range (0), 2), one ((int) state.range (0), 1);
    compareHeldNotes (state, two, one, "ratio_two_layers_to_one");
}

void smallBlocks (benchmark::State& state)
{
    HeldNotes small ((int) state.range (0), 1, 32), large ((int) state.range (0), 1, 512);
    compareHeldNotes (state, small, large, "ratio_32_to_512_blocks");
}

void loopedVoices (benchmark::State& state)
{
    HeldNotes looped ((int) state.range (0), 1, blockSize, true), plain ((int) state.range (0), 1);
    compareHeldNotes (state, looped, plain, "ratio_looped_to_unlooped");
}

void exponentialDecay (benchmark::State& state)
{
    HeldNotes exponential ((int) state.range (0), 1, blockSize, false, Channels::mono, 32, Shape::exponentialDecay);
    HeldNotes linear ((int) state.range (0), 1, blockSize, false, Channels::mono, 32, Shape::linearDecay);
    compareHeldNotes (state, exponential, linear, "ratio_exponential_to_linear_decay");
}

void filteredVoices (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);
    constexpr int filterBlock = 256;
    HeldNotes twoPole (numVoices, 1, filterBlock, false, Channels::mono, 32, Shape::flat, Tone::twoPole);
    HeldNotes swept (numVoices, 1, filterBlock, false, Channels::mono, 32, Shape::flat, Tone::fourPoleSwept);
    HeldNotes plain (numVoices, 1, filterBlock);
    std::chrono::steady_clock::duration twoPoleTime {}, sweptTime {}, plainTime {};
    long long stretches = 0;

    for (auto _ : state)
    {
        twoPoleTime += twoPole.renderStretch();
        sweptTime += swept.renderStretch();
        plainTime += plain.renderStretch();
        ++stretches;
    }

    const double voiceSamples = (double) stretches * blockSize * numVoices;
    const double twoPoleNs = nsPer (twoPoleTime, voiceSamples), sweptNs = nsPer (sweptTime, voiceSamples),
                 plainNs = nsPer (plainTime, voiceSamples);
    state.counters["two_pole_ns_per_voice_sample"] = twoPoleNs;
    state.counters["swept_four_pole_vibrato_ns_per_voice_sample"] = sweptNs;
    state.counters["plain_ns_per_voice_sample"] = plainNs;
    state.counters["ratio_two_pole_to_plain"] = plainNs > 0.0 ? twoPoleNs / plainNs : 0.0;
    state.counters["ratio_swept_four_pole_vibrato_to_plain"] = plainNs > 0.0 ? sweptNs / plainNs : 0.0;
}

void stereoVoices (benchmark::State& state)
{
    const int numNotes = (int) state.range (0);
    const int bits = (int) state.range (1);
    HeldNotes stereo (numNotes, 1, blockSize, false, Channels::stereo, bits), mono (numNotes, 1, blockSize, false, Channels::mono, bits),
        halves (numNotes, 1, blockSize, false, Channels::halves, bits);
    std::chrono::steady_clock::duration stereoTime {}, monoTime {}, halvesTime {};
    long long stretches = 0;

    for (auto _ : state)
    {
        stereoTime += stereo.renderStretch();
        monoTime += mono.renderStretch();
        halvesTime += halves.renderStretch();
        ++stretches;
    }

    // Per note and output sample: a note of the halves is two voices.
    const double noteSamples = (double) stretches * blockSize * numNotes;
    const double stereoNs = nsPer (stereoTime, noteSamples), monoNs = nsPer (monoTime, noteSamples),
                 halvesNs = nsPer (halvesTime, noteSamples);
    state.counters["stereo_ns_per_note_sample"] = stereoNs;
    state.counters["mono_ns_per_note_sample"] = monoNs;
    state.counters["halves_ns_per_note_sample"] = halvesNs;
    state.counters["ratio_stereo_to_mono"] = monoNs > 0.0 ? stereoNs / monoNs : 0.0;
    state.counters["ratio_stereo_to_halves"] = halvesNs > 0.0 ? stereoNs / halvesNs : 0.0;
    state.SetLabel (VoiceKernels::nameOf (VoiceKernels::currentSet()));
}

void churnNotes (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);
    constexpr int notesPerBlock = 8;

    OurEngine ours (numVoices, 1);
    JuceEngine theirs (numVoices);
    // Short blocks, so that the time is mostly note handling, not rendering.
    constexpr int churnBlock = 8;
    juce::AudioBuffer<float> buffer (2, churnBlock);

    // Twice as many keys as voices: once all are busy, each strike steals.
    const int numKeys = 2 * numVoices;
    int nextKey = 0;

    using Clock = std::chrono::steady_clock;
    Clock::duration oursTime {}, theirsTime {};
    long long events = 0;
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        midi.clear();
        for (int n = 0; n < notesPerBlock; ++n)
        {
            const int key = nextKey;
            nextKey = (nextKey + 1) % numKeys;
            midi.addEvent (juce::MidiMessage::noteOn (channelOf (key), noteOf (key), 0.75f), 0);
            // The key struck numVoices / 2 strikes ago is let go.
            const int old = (key + numKeys - numVoices / 2) % numKeys;
            midi.addEvent (juce::MidiMessage::noteOff (channelOf (old), noteOf (old)), 0);
        }
        buffer.clear();

        const auto t0 = Clock::now();
        ours.sampler.renderNextBlock (buffer, midi, 0, churnBlock);
        const auto t1 = Clock::now();
        theirs.synth.renderNextBlock (buffer, midi, 0, churnBlock);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        oursTime += t1 - t0;
        theirsTime += t2 - t1;
        events += 2 * notesPerBlock;
    }

    report (state, "note_event", nsPer (oursTime, (double) events), nsPer (theirsTime, (double) events));
}
} // namespace

BENCHMARK (renderHeldNotes)
    ->ArgNames ({ "voices", "layers" })
    ->ArgsProduct ({ { 16, 64, 256 }, { 1, 2 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (twoLayers)->ArgNames ({ "voices" })->Arg (16)->Arg (64)->Arg (256)->Unit (benchmark::kMicrosecond);
BENCHMARK (smallBlocks)->ArgNames ({ "voices" })->Arg (16)->Arg (64)->Arg (256)->Unit (benchmark::kMicrosecond);
BENCHMARK (loopedVoices)->ArgNames ({ "voices" })->Arg (16)->Arg (64)->Arg (256)->Unit (benchmark::kMicrosecond);
BENCHMARK (exponentialDecay)->ArgNames ({ "voices" })->Arg (16)->Arg (64)->Arg (256)->Unit (benchmark::kMicrosecond);

BENCHMARK (filteredVoices)->ArgNames ({ "voices" })->Arg (16)->Arg (64)->Arg (256)->Unit (benchmark::kMicrosecond);

BENCHMARK (stereoVoices)
    ->ArgNames ({ "notes", "bits" })
    ->ArgsProduct ({ { 16, 64, 256 }, { 32, 16 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (churnNotes)
    ->ArgNames ({ "voices" })
    ->Args ({ 16 })
    ->Args ({ 64 })
    ->Args ({ 256 })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();

// Direct-from-disk voices: a patch of long 16-bit samples (20 s each, the width most
// libraries ship) with the default frame counts (44100 frames in memory, rings of two 22050-frame loads,
// refills queued 11025 frames ahead), N voices in 256-frame blocks at 48 kHz,
// with the loader thread running.
//
// streamedCost: audio-thread time per voice and output sample, streamed against
// the same patch held whole in the same run (goal: at most 1.2x). The loads the
// loader has been woken for are waited for between blocks, outside the timing;
// those whose wake-up the sampler holds back wait for a later block, as in real
// time, where the block that wakes the loader pays for it. The sixteen channels are
// struck in turn, so that every voice reads frames of its own, as notes struck
// at different moments do, and the loader keeps off the rendering core, as a
// host's real-time audio thread would have it.
// realTimePace: blocks rendered at the pace of real time for three seconds;
// late reads (output samples that met a half not yet loaded; goal 0), the
// slowest block against its real-time budget, and the audio memory the streamed
// patch keeps (decoded frames and rings) against the same patch held whole and
// against its budget of preload + rings (goal: at most 1.1x).
// With looped=1 every sample has a sustain loop of a second starting 2 s in: the
// loop stays in memory, the notes are let go half-way, and their tails stream
// from wherever each loop was (goal: 0 late reads at 64 voices).
// loaderIdle: the processor time the loader thread takes while a streamed patch
// is loaded and nothing plays, as a share of the wall-clock time.

#include "EngineRig.h"
#include "BenchNotes.h"

#include <benchmark/benchmark.h>

#if defined(__linux__)
 #include <sched.h>
#endif

#include <chrono>
#include <cstdint>
#include <ctime>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using BenchNotes::nsPer;
constexpr double outputRate = 48000.0;
constexpr int blockSize = 256;
constexpr int sampleRate = 44100;
constexpr int sampleFrames = 20 * sampleRate;
constexpr int numSamples = 8;
constexpr int preloadFrames = 44100;
constexpr int loadFrames = 22050;
constexpr int loadAtFramesLeft = 11025;
// Notes are struck again before any sample runs out (about 17 s).
constexpr int blocksBetweenRestarts = 3200;

const std::vector<ContainerWriter::Sample>& longSamples()
{
    static const auto samples = []
    {
        std::vector<ContainerWriter::Sample> result;
        for (int s = 0; s < numSamples; ++s)
        {
            std::vector<float> v ((size_t) sampleFrames);
            for (int i = 0; i < sampleFrames; ++i)
                v[(size_t) i] = 0.5f * std::sin ((float) i * (0.01f + 0.003f * (float) s));
            result.push_back (ContainerWriter::makeSample ("long" + std::to_string (s), v, 16, sampleRate));
        }
        return result;
    }();
    return samples;
}


// Bytes of audio a patch keeps in memory: the samples' decoded frames and the
// ring-buffer pool.
double patchAudioBytes (const SampleBin& bin)
{
    double bytes = 0.0;
    for (auto& sample : bin.getSamples())
        if (sample.buffer != nullptr)
            bytes += (double) sample.buffer->getSizeInBytes();
    for (auto& ring : bin.getRingBuffers())
        bytes += (double) ring->getNumFrames() * bytesPerFrame (ring->getFormat());
    return bytes;
}

struct LongPatchEngine : EngineRig
{
    LongPatchEngine (bool streamed, int numVoices, bool looped = false)
        : EngineRig (longSamples(), outputRate, numVoices), strike (BenchNotes::strike (numVoices)),
          letGo (BenchNotes::letGo (numVoices))
    {
        *p.veloSens = 0.0f;

        // Released notes sound on, so that their tails are read.
        if (looped)
            *p.releaseT = 10.0f;

        if (streamed)
        {
            stream (numVoices, preloadFrames, loadFrames, loadAtFramesLeft);
            startLoader();
        }

        // Eight keys a sample across the keyboard.
        for (int s = 0; s < 8; ++s)
        {
            SoundDefinition sound;
            sound.set (36 + 8 * s, 43 + 8 * s, 40 + 8 * s, 0.0f, 0, 0.0f, 0.0f, 0, 0, false);
            SoundElementDefinition element;
            element.sampleNames = { "long" + std::to_string (s % numSamples) };
            element.velocityRangeFrom = 0.0f;
            element.velocityRangeTo = 1.0f;
            if (looped)
                element.sampleLoops = { { SampleLoop::SUSTAIN, 2 * sampleRate, 3 * sampleRate - 1, 256 } };
            sound.addSoundElementDefinition (element);
            patch.addSoundDefinition (sound);
        }

        build();
    }

    juce::MidiBuffer strike, letGo, none;
};

// A host renders on a real-time thread, which the loader never preempts. The
// benchmark renders on an ordinary one, and a loader woken onto its core would
// run inside a timed block, of either patch. So, on Linux with two cores or
// more, threads started while a RenderingCore exists (the loader) get every
// core but the first, the first is the calling thread's once it claims it, and
// the calling thread's cores are restored afterwards.
class RenderingCore
{
public:
    RenderingCore()
    {
#if defined(__linux__)
        split = sched_getaffinity (0, sizeof (saved), &saved) == 0 && CPU_COUNT (&saved) >= 2;

        if (split)
        {
            auto others = saved;
            CPU_CLR (first(), &others);
            sched_setaffinity (0, sizeof (others), &others);
        }
#endif
    }

    void claim()
    {
#if defined(__linux__)
        if (split)
        {
            cpu_set_t one;
            CPU_ZERO (&one);
            CPU_SET (first(), &one);
            sched_setaffinity (0, sizeof (one), &one);
        }
#endif
    }

    ~RenderingCore()
    {
#if defined(__linux__)
        if (split)
            sched_setaffinity (0, sizeof (saved), &saved);
#endif
    }

private:
#if defined(__linux__)
    std::size_t first() const
    {
        std::size_t cpu = 0;
        while (! CPU_ISSET (cpu, &saved))
            ++cpu;
        return cpu;
    }

    cpu_set_t saved {};
    bool split = false;
#endif
};

void streamedCost (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);
    RenderingCore renderingCore;
    LongPatchEngine streamed (true, numVoices), whole (false, numVoices);
    renderingCore.claim();
    juce::AudioBuffer<float> buffer (2, blockSize);

    // Each channel's notes are struck again every blocksBetweenRestarts blocks,
    // the channels evenly spread over that time. Struck together, the sixteen
    // voices on a key would read the same frames at the same moment: held
    // whole they would share every cache line, which sixteen rings cannot.
    constexpr int blocksBetweenChannels = blocksBetweenRestarts / 16;
    std::vector<juce::MidiBuffer> channelStrikes;
    for (int channel = 1; channel <= 16; ++channel)
        channelStrikes.push_back (BenchNotes::strike (numVoices, 0.75f, channel));

    const auto strikesAt = [&] (long long block) -> const juce::MidiBuffer&
    {
        const auto sinceRestart = block % blocksBetweenRestarts;
        return sinceRestart % blocksBetweenChannels == 0 ? channelStrikes[(size_t) (sinceRestart / blocksBetweenChannels)]
                                                          : streamed.none;
    };

    // Untimed until every channel sounds.
    long long blocks = 0;
    for (; blocks < blocksBetweenRestarts; ++blocks)
    {
        streamed.sampler.renderNextBlock (buffer, strikesAt (blocks), 0, blockSize);
        whole.sampler.renderNextBlock (buffer, strikesAt (blocks), 0, blockSize);
        streamed.waitForLoads (EngineRig::HeldLoads::leftHeld);
    }

    using Clock = std::chrono::steady_clock;
    Clock::duration streamedTime {}, wholeTime {};
    long long timedBlocks = 0;

    for (auto _ : state)
    {
        const auto& midi = strikesAt (blocks);
        buffer.clear();
        const auto t0 = Clock::now();
        streamed.sampler.renderNextBlock (buffer, midi, 0, blockSize);
        const auto t1 = Clock::now();
        whole.sampler.renderNextBlock (buffer, midi, 0, blockSize);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        state.PauseTiming();
        streamed.waitForLoads (EngineRig::HeldLoads::leftHeld);
        state.ResumeTiming();

        streamedTime += t1 - t0;
        wholeTime += t2 - t1;
        ++blocks;
        ++timedBlocks;
    }

    const double voiceSamples = (double) timedBlocks * blockSize * numVoices;
    const double ours = nsPer (streamedTime, voiceSamples);
    const double held = nsPer (wholeTime, voiceSamples);
    state.counters["streamed_ns_per_voice_sample"] = ours;
    state.counters["whole_ns_per_voice_sample"] = held;
    state.counters["ratio_to_whole"] = held > 0.0 ? ours / held : 0.0;
    state.counters["late_reads"] = (double) streamed.loader.getLateReads();
}

void realTimePace (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);
    const bool looped = state.range (1) != 0;
    longSamples();

    auto streamed = std::make_unique<LongPatchEngine> (true, numVoices, looped);
    const double streamedBytes = patchAudioBytes (streamed->written.bin);
    const double wholeBytes = patchAudioBytes (LongPatchEngine (false, numVoices).written.bin);

    // 16-bit frames in memory (the preload, or every frame up to a loop's end)
    // and in the rings.
    const double framesInMemory = looped ? 3.0 * sampleRate : (double) preloadFrames;
    const double budget = ((double) numSamples * framesInMemory + (double) numVoices * 2.0 * loadFrames) * sizeof (std::int16_t);

    using Clock = std::chrono::steady_clock;
    const auto blockDuration = std::chrono::duration<double> (blockSize / outputRate);
    // Looped notes wrap a few times before they are let go half-way.
    const int blocks = (int) ((looped ? 8.0 : 3.0) * outputRate / blockSize);
    double slowest = 0.0;
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        const auto start = Clock::now();
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            const auto t0 = Clock::now();
            const auto& midi = b == 0 ? streamed->strike : (looped && b == blocks / 2 ? streamed->letGo : streamed->none);
            streamed->sampler.renderNextBlock (buffer, midi, 0, blockSize);
            slowest = std::max (slowest, std::chrono::duration<double> (Clock::now() - t0).count());
            std::this_thread::sleep_until (start + std::chrono::duration_cast<Clock::duration> (blockDuration * (b + 1)));
        }
    }

    state.counters["late_reads"] = (double) streamed->loader.getLateReads();
    state.counters["slowest_block_of_budget"] = slowest / blockDuration.count();
    state.counters["streamed_MiB"] = streamedBytes / (1024.0 * 1024.0);
    state.counters["whole_MiB"] = wholeBytes / (1024.0 * 1024.0);
    state.counters["streamed_of_budget"] = streamedBytes / budget;
    state.counters["streamed_of_whole"] = wholeBytes > 0.0 ? streamedBytes / wholeBytes : 0.0;
}
void loaderIdle (benchmark::State& state)
{
    SampleLoader loader;
    loader.prepare (64);
    juce::ThreadPool pool (1);
    pool.addJob (&loader, false);

    // Only the loader runs while this thread sleeps, so the process's time is
    // the loader's.
    double cpuSeconds = 0.0, wallSeconds = 0.0;

    for (auto _ : state)
    {
        const auto cpu0 = std::clock();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::seconds (2));
        cpuSeconds += (double) (std::clock() - cpu0) / CLOCKS_PER_SEC;
        wallSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - wall0).count();
    }

    pool.removeAllJobs (true, -1);
    state.counters["loader_cpu_percent"] = wallSeconds > 0.0 ? 100.0 * cpuSeconds / wallSeconds : 0.0;
}
} // namespace

BENCHMARK (loaderIdle)
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

BENCHMARK (streamedCost)
    ->ArgNames ({ "voices" })
    ->MinTime (3.0)
    ->Args ({ 64 })
    ->Args ({ 256 })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (realTimePace)
    ->ArgNames ({ "voices", "looped" })
    ->Args ({ 64, 0 })
    ->Args ({ 256, 0 })
    ->Args ({ 64, 1 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();

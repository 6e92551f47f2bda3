// The time from a program request to the first sound of the new patch, on the
// demo instrument (build/demo, or the data folder VH_DEMO_DATA names; made by
// make demo): the request is made as a host's audio thread makes it, the
// message thread builds the patch while blocks of the old one render, and the
// clock stops at the end of the first block in which a note of the new patch
// sounds. Every patch of the instrument is changed to in turn.
//
// requestToSound: that time per change (goal: under 200 ms), with the time the
// same block takes to render once the patch plays ("steady_block_ms") as the
// baseline measured in the same run.

#include <juce_audio_processors/juce_audio_processors.h>

#include "MessagePump.h"
#include "plugin/ErrorReporter.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{
constexpr double outputRate = 48000.0;
constexpr int blockSize = 256;

struct SilentReporter : ErrorReporter
{
    void report (const juce::String&, const juce::String&) override {}
};

juce::File demoFolder()
{
    if (const char* folder = std::getenv ("VH_DEMO_DATA"))
        return juce::File::getCurrentWorkingDirectory().getChildFile (folder);
    return juce::File::getCurrentWorkingDirectory().getChildFile ("build/demo");
}

// Renders one block with a chord struck at its start; true when it sounded.
bool renderChord (CorvaneAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    for (int key = 36; key < 84; key += 3)
        midi.addEvent (juce::MidiMessage::noteOn (1, key, 1.0f), 0);
    midi.addEvent (juce::MidiMessage::allNotesOff (1), blockSize - 1);
    processor.processBlock (buffer, midi);
    return buffer.getMagnitude (0, blockSize) > 0.0f;
}

void requestToSound (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = demoFolder();

    if (! folder.getChildFile ("Vormak_Halvic.bin").existsAsFile())
    {
        state.SkipWithError ("no demo instrument: run make demo first, or set VH_DEMO_DATA");
        return;
    }

    CorvaneAudioProcessor processor (folder, std::make_unique<SilentReporter>());
    processor.prepareToPlay (outputRate, blockSize);
    processor.setNonRealtime (false);
    juce::AudioBuffer<float> buffer (2, blockSize);
    const int numPrograms = processor.getNumPrograms();

    if (numPrograms < 2)
    {
        state.SkipWithError ("the instrument has fewer than two patches to change between");
        return;
    }
    int program = 0;
    double steadyBlockSeconds = 0.0;
    int steadyBlocks = 0;

    for (auto _ : state)
    {
        program = (program + 1) % numPrograms;
        const auto patchBefore = processor.getSampler().getPatchDefinition();
        const auto start = std::chrono::steady_clock::now();

        // As a host's audio thread asks: only a request; the message loop
        // makes the change between blocks.
        std::thread ([&] { processor.setCurrentProgram (program); }).join();

        bool sounded = false;
        while (! sounded)
        {
            pumpMessages (1);
            sounded = renderChord (processor, buffer) && processor.getSampler().getPatchDefinition() != patchBefore;
        }

        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());

        // The baseline: the same blocks once the patch plays.
        const auto steadyStart = std::chrono::steady_clock::now();
        renderChord (processor, buffer);
        steadyBlockSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - steadyStart).count();
        ++steadyBlocks;
    }

    if (steadyBlocks > 0)
        state.counters["steady_block_ms"] = 1000.0 * steadyBlockSeconds / steadyBlocks;
    state.counters["programs"] = numPrograms;
}
} // namespace

BENCHMARK (requestToSound)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (12);

BENCHMARK_MAIN();

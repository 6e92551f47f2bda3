#include "AllocationCounter.h"
#include "ContainerWriter.h"
#include "MessagePump.h"
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr double outputRate = 48000.0;
constexpr int blockSize = 256;
constexpr int numNotes = 32;

// Two streamed patches of the same long sample, each with room for the notes
// and a ring for each.
juce::String streamedPatch (const char* name)
{
    return juce::String ("<Patch name=\"") + name + "\"><Setup numVoices=\"40\" veloSens=\"0\"/>"
           "<AHDSREnvelope attackTime=\"0\" sustainDb=\"0\" releaseTime=\"0\"/>"
           "<Dfd dfd=\"true\" numRingBuffers=\"40\" preloadFrames=\"2048\" loadFrames=\"4096\" loadAtFramesLeft=\"2048\"/>"
           "<Sounds><Sound name=\"Long\" noteRangeFrom=\"0\" noteRangeTo=\"127\" centerNote=\"60\"/></Sounds></Patch>";
}

const juce::String document =
    "<Instrument><Sounds><Sound name=\"Long\"><SoundElement sample=\"long\" velocityRangeFrom=\"0\" velocityRangeTo=\"1\"/>"
    "</Sound></Sounds><Patches>" + streamedPatch ("A") + streamedPatch ("B") + "</Patches></Instrument>";

std::vector<float> longSine()
{
    std::vector<float> frames (44100 * 4);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = 0.25f * std::sin ((float) i * 0.05f);
    return frames;
}

// How a program change reaches the processor.
enum class Requested { fromMessageThread, fromAudioThread, byMidi };

// An audio thread at real-time pace that keeps 32 streamed notes sounding in
// whatever patch plays, counts the allocations of its blocks and times them,
// and notes when the patch it plays changes.
struct PacedAudioThread
{
    explicit PacedAudioThread (CorvaneAudioProcessor& p) : processor (p)
    {
        thread = std::thread ([this] { run(); });
    }

    ~PacedAudioThread()
    {
        stopping = true;
        thread.join();
    }

    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        const auto blockDuration = std::chrono::duration<double> (blockSize / outputRate);
        const PatchDefinition* playing = nullptr;

        while (! stopping)
        {
            const auto start = std::chrono::steady_clock::now();
            midi.clear();

            // A new patch gets notes of its own; the old patch's fade away.
            const auto* now = processor.getSampler().getPatchDefinition();
            if (now != playing)
            {
                playing = now;
                for (int n = 0; n < numNotes; ++n)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 40 + n, 1.0f), n);
                patchChanges.fetch_add (1);
            }

            if (const int program = midiProgramChange.exchange (-1); program >= 0)
                midi.addEvent (juce::MidiMessage::programChange (1, program), 100);

            const int program = hostProgramChange.exchange (-1);

            {
                AllocationCounter counter;
                if (program >= 0)
                {
                    processor.setCurrentProgram (program);
                    // Only asked for: the patch playing is still the one before.
                    changedAtOnce = changedAtOnce || processor.getSampler().getPatchDefinition() != playing;
                }

                processor.processBlock (buffer, midi);

                if (blocks.load() >= warmUpBlocks)
                    allocations += counter.count();
            }

            const auto took = std::chrono::steady_clock::now() - start;
            if (blocks.load() >= warmUpBlocks)
                slowestBlock = std::max (slowestBlock.load(), std::chrono::duration<double> (took).count());

            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (0, i)))
                    nonFinite = true;

            blocks.fetch_add (1);
            std::this_thread::sleep_until (start + blockDuration);
        }
    }

    void waitForBlocks (int count) const
    {
        const int target = blocks.load() + count;
        while (blocks.load() < target)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    static constexpr int warmUpBlocks = 40;

    CorvaneAudioProcessor& processor;
    std::atomic<bool> stopping { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> patchChanges { 0 };
    std::atomic<int> hostProgramChange { -1 };
    std::atomic<int> midiProgramChange { -1 };
    std::atomic<long long> allocations { 0 };
    std::atomic<double> slowestBlock { 0.0 };
    std::atomic<bool> nonFinite { false };
    std::atomic<bool> changedAtOnce { false };
    std::thread thread;
};
} // namespace

TEST (PatchChange, FromAnyThreadTheNewPatchSoundsSoonAndNoBlockWaitsOrAllocates)
{
    ProcessorFixture fixture;
    fixture.writeBin (ContainerWriter().addSetupXml (document).addSamples (
        { ContainerWriter::makeSample ("long", longSine(), 24, 44100) }));
    auto processor = fixture.makeProcessor();
    processor->prepareToPlay (outputRate, blockSize);
    ASSERT_TRUE (fixture.reports.empty());

    PacedAudioThread audio (*processor);
    audio.waitForBlocks (PacedAudioThread::warmUpBlocks + 10);

    int program = 0;
    for (auto requested : { Requested::fromMessageThread, Requested::fromAudioThread, Requested::byMidi,
                            Requested::fromMessageThread, Requested::fromAudioThread, Requested::byMidi })
    {
        program = 1 - program;
        const int changesBefore = audio.patchChanges.load();
        const auto requestedAt = std::chrono::steady_clock::now();

        if (requested == Requested::fromMessageThread)
            processor->setCurrentProgram (program);
        else if (requested == Requested::fromAudioThread)
            audio.hostProgramChange = program;
        else
            audio.midiProgramChange = program;

        // The message loop runs, as in a host, until the audio thread plays the new patch.
        while (audio.patchChanges.load() == changesBefore
               && std::chrono::steady_clock::now() - requestedAt < std::chrono::seconds (5))
            pumpMessages (2);

        const auto latency = std::chrono::duration<double> (std::chrono::steady_clock::now() - requestedAt).count();
        ASSERT_GT (audio.patchChanges.load(), changesBefore) << "the change never reached the audio thread";
        EXPECT_LT (latency, 0.2) << "request " << (int) requested;
        EXPECT_EQ (processor->getCurrentProgram(), program);
        EXPECT_EQ (processor->getCurrentPatch()->name, program == 0 ? "A" : "B");

        audio.waitForBlocks (20);
    }

    audio.stopping = true;
    audio.thread.join();
    audio.thread = std::thread ([] {});

    EXPECT_FALSE (audio.changedAtOnce) << "a change asked for on the audio thread is made off it";
    EXPECT_FALSE (audio.nonFinite);
    EXPECT_TRUE (fixture.reports.empty());
    if (AllocationCounter::available)
    {
        EXPECT_EQ (audio.allocations.load(), 0);
    }
    // No block waits for a patch to be built: each takes a fraction of its
    // own duration (generously, for loaded and instrumented machines).
    EXPECT_LT (audio.slowestBlock.load(), 0.05);
    EXPECT_EQ (processor->getStreamingCounts().lateReads.load(), 0u);
}

TEST (PatchChange, AnOfflineRenderCompletesARequestedChangeBeforeItsNextBlock)
{
    ProcessorFixture fixture;
    fixture.writeBin (ContainerWriter().addSetupXml (document).addSamples (
        { ContainerWriter::makeSample ("long", longSine(), 24, 44100) }));
    auto processor = fixture.makeProcessor();
    processor->prepareToPlay (outputRate, blockSize);
    processor->setNonRealtime (true);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::programChange (1, 1), 10);
    processor->processBlock (buffer, midi);
    EXPECT_EQ (processor->getSampler().getPatchDefinition()->name, "A") << "the block it arrived in plays on";

    midi.clear();
    processor->processBlock (buffer, midi);
    EXPECT_EQ (processor->getSampler().getPatchDefinition()->name, "B");
    EXPECT_EQ (processor->getCurrentProgram(), 1);

    // A program number beyond the bank leaves no patch, as the host's would.
    midi.addEvent (juce::MidiMessage::programChange (1, 9), 0);
    processor->processBlock (buffer, midi);
    processor->processBlock (buffer, midi);
    EXPECT_EQ (processor->getSampler().getPatchDefinition(), nullptr);
}

// Hosts destroy plug-ins on threads of their own, and a program asked for on
// the audio thread may be being built on the message thread just then.
TEST (PatchChange, AProcessorDestroyedOnAnotherThreadWaitsForAChangeInProgress)
{
    ProcessorFixture fixture;
    fixture.writeBin (ContainerWriter().addSetupXml (document).addSamples (
        { ContainerWriter::makeSample ("long", longSine(), 24, 44100) }));
    auto processor = fixture.makeProcessor();
    processor->prepareToPlay (outputRate, blockSize);

    // The change is on its way when the host lets go: the listener holds the
    // message thread inside it for a while.
    struct SlowListener : CorvaneAudioProcessor::Listener
    {
        void patchChanged() override
        {
            inChange = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        std::atomic<bool> inChange { false };
    } listener;
    processor->addListener (&listener);

    std::thread ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::programChange (1, 1), 0);
        processor->processBlock (buffer, midi);
    }).join();

    std::atomic<bool> destroyed { false };
    std::thread host ([&] {
        while (! listener.inChange)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        processor.reset();
        destroyed = true;
    });

    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! destroyed && std::chrono::steady_clock::now() < giveUpAt)
        pumpMessages (2);
    host.join();

    EXPECT_TRUE (destroyed);
    EXPECT_TRUE (fixture.reports.empty());
}

#include "AllocationCounter.h"
#include "EngineRig.h"
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The smallest streaming frame counts: P = 1024 in memory, rings of two
// blocks of L = 1024, refills queued A = 512 frames ahead.
constexpr int preload = 1024;
constexpr int load = 1024;
constexpr int lead = 512;
constexpr int longFrames = 20000;   // about eighteen blocks past the preload

// A 24-bit signal with no two neighbouring frames alike, so any frame read
// from the wrong place shows.
std::vector<float> longSignal (int frames, float phase = 0.0f)
{
    std::vector<float> values ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        values[(size_t) i] = 0.5f * std::sin (0.05f * (float) i + phase) + 0.25f * std::sin (0.0007f * (float) i);
    return values;
}

SoundDefinition soundOf (std::vector<std::string> sampleNames)
{
    SoundDefinition sound;
    sound.set (0, 127, 60, 0.0f, 0, 0.0f, 0.0f, 0, 0, false);
    for (auto& name : sampleNames)
    {
        SoundElementDefinition element;
        element.sampleNames = { name };
        element.velocityRangeFrom = 0.0f;
        element.velocityRangeTo = 1.0f;
        sound.addSoundElementDefinition (element);
    }
    return sound;
}

// An engine on one long sample at 44.1 kHz played at 48 kHz, so reads fall
// between frames and across every block boundary; streamed or held whole.
struct LongSampleRig : EngineRig
{
    LongSampleRig (bool streamed, int numVoices = 1, int numRings = 4)
        : EngineRig ({ ContainerWriter::makeSample ("long", longSignal (longFrames), 24, 44100),
                       ContainerWriter::makeSample ("other", longSignal (longFrames, 1.0f), 16, 44100),
                       ContainerWriter::makeSample ("short", std::vector<float> (2000, 0.125f), 24, 44100) },
                     48000.0, numVoices)
    {
        if (streamed)
            stream (numRings, preload, load, lead);
    }

    // Sampler notes: one sound on every key playing the given samples.
    void buildPatch (std::vector<std::string> sampleNames = { "long" })
    {
        patch.addSoundDefinition (soundOf (std::move (sampleNames)));
        build();
    }

    // Every block of a run of notes through the sampler, in blocks of a size.
    std::vector<float> renderNotes (const std::vector<int>& notes, int blockSize, int totalSamples)
    {
        std::vector<float> left, right;
        for (int n : notes)
            sampler.noteOn (1, n, 0.8f);

        for (int done = 0; done < totalSamples; done += blockSize)
        {
            const auto block = render (std::min (blockSize, totalSamples - done));
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                left.push_back (block.getSample (0, i));
                right.push_back (block.getSample (1, i));
            }
        }

        left.insert (left.end(), right.begin(), right.end());
        return left;
    }

    int ringsLent() const
    {
        int lent = 0;
        for (auto& ring : written.bin.getRingBuffers())
            lent += ring->isFree ? 0 : 1;
        return lent;
    }
};
} // namespace

TEST (Streaming, ANoteAcrossManyRefillsThroughTheLoaderThreadEqualsTheNoteHeldWhole)
{
    LongSampleRig whole (false), streamed (true);
    ASSERT_TRUE (streamed.written.bin.getSample ("long") != nullptr);
    auto* wholeSound = whole.addSound (soundOf ({ "long" }));
    auto* streamedSound = streamed.addSound (soundOf ({ "long" }));
    ASSERT_TRUE (streamed.written.bin.getSample ("long")->streamed);
    EXPECT_EQ (streamed.written.bin.getSample ("long")->buffer->getNumSamples(), preload);

    streamed.startLoader();
    whole.play (wholeSound, 60, 1.0f);
    streamed.play (streamedSound, 60, 1.0f);
    EXPECT_EQ (streamed.ringsLent(), 1);

    // Real time at a pace the loader keeps up with: each block's refills land
    // before the next block.
    for (int block = 0; block * 256 < longFrames * 48000 / 44100 + 512; ++block)
    {
        const auto expected = whole.renderVoice (256);
        const auto actual = streamed.renderVoice (256);
        streamed.waitForLoads();

        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (actual.getSample (0, i), expected.getSample (0, i)) << "block " << block << ", sample " << i;
    }

    EXPECT_FALSE (streamed.voice().isVoiceActive()) << "the note ran to the sample's end";
    EXPECT_EQ (streamed.loader.getLateReads(), 0u);
    EXPECT_GE (streamed.loader.getCompletedLoads(), (std::uint64_t) ((longFrames - preload) / load));
    EXPECT_EQ (streamed.ringsLent(), 0) << "the ring goes back when the note ends";
}

TEST (Streaming, OfflineRendersEqualTheNotesHeldWholeWhateverTheBlockSize)
{
    // Six voices at pitches up to two octaves above the centre, which read
    // several blocks' worth per chunk; no loader thread at all.
    const std::vector<int> notes { 36, 55, 60, 67, 72, 84 };
    constexpr int total = 12000;

    LongSampleRig whole (false, 6);
    whole.buildPatch();
    const auto expected = whole.renderNotes (notes, 256, total);

    for (int blockSize : { 1, 7, 64, 256, 1000 })
    {
        LongSampleRig streamed (true, 6, 6);
        streamed.loader.setNonRealtime (true);
        streamed.buildPatch();
        EXPECT_EQ (streamed.renderNotes (notes, blockSize, total), expected) << "blocks of " << blockSize;
        EXPECT_EQ (streamed.loader.getLateReads(), 0u);
    }
}

// A stereo sample plays each of its channels on its own side exactly as a mono sample
// of that channel plays there, with the sound's pan as a balance: held whole,
// streamed through the loader thread, or streamed offline in blocks of any size; at
// 24 bits (float frames) and 16 (16-bit frames); through a sustain loop held in memory
// and, after the release, on to the end through the ring's two channels.
TEST (Streaming, AStereoSamplePlaysEachChannelAsItsMonoSampleWouldHeldWholeOrStreamed)
{
    constexpr int releaseAt = 4 * 256;
    const auto left = longSignal (longFrames), right = longSignal (longFrames, 1.0f);

    const auto soundOfSample = [] (const std::string& name)
    {
        auto sound = soundOf ({ name });
        sound.soundElementDefinitions[0].sampleLoops = { { SampleLoop::SUSTAIN, 300, 800, 40 } };
        sound.pan = 0.5f;
        return sound;
    };

    // Blocks of a voice until it ends, both output channels one after the other.
    const auto renderNote = [] (EngineRig& rig, XFadeSamplerSound* sound, int voice, int blockSize, bool waitForLoads)
    {
        std::vector<float> out[2];
        rig.play (sound, 64, 1.0f, {}, voice);

        for (int done = 0; rig.voice (voice).isVoiceActive() && done < 2 * longFrames;)
        {
            if (done == releaseAt)
                rig.voice (voice).stopNote (0.0f, true);

            // The key goes up at the same sample whatever the blocks.
            const int n = done < releaseAt ? std::min (blockSize, releaseAt - done) : blockSize;
            const auto block = rig.renderVoice (n, 2, 0.0f, voice);

            if (waitForLoads)
                rig.waitForLoads();

            for (int c = 0; c < 2; ++c)
                out[c].insert (out[c].end(), block.getReadPointer (c), block.getReadPointer (c) + n);

            done += n;
        }

        // Up to its last sound: blocks of other sizes end elsewhere after it.
        const auto sounding = [] (std::vector<float> v)
        {
            v.erase (std::find_if (v.rbegin(), v.rend(), [] (float x) { return x != 0.0f; }).base(), v.end());
            return v;
        };

        return std::pair { sounding (out[0]), sounding (out[1]) };
    };

    for (int bits : { 24, 16 })
    {
        SCOPED_TRACE (bits);
        const std::vector<ContainerWriter::Sample> samples { ContainerWriter::makeSample ("left", left, bits, 44100),
                                                             ContainerWriter::makeSample ("right", right, bits, 44100),
                                                             ContainerWriter::makeStereoSample ("both", left, right, bits, 44100) };
        EngineRig mono (samples, 48000.0, 2);
        *mono.p.releaseT = 1.0f;
        const auto expectedLeft = renderNote (mono, mono.addSound (soundOfSample ("left")), 0, 256, false).first;
        const auto expectedRight = renderNote (mono, mono.addSound (soundOfSample ("right")), 1, 256, false).second;
        ASSERT_GT (expectedLeft.size(), (size_t) longFrames * 3 / 4) << "the note plays the sample to its end";
        ASSERT_NE (expectedLeft, expectedRight);

        struct Mode { const char* what; bool streamed, offline; int blockSize; };

        for (const auto& mode : { Mode { "held whole", false, false, 256 }, Mode { "streamed in real time", true, false, 256 },
                                  Mode { "streamed offline", true, true, 7 }, Mode { "streamed offline", true, true, 1000 } })
        {
            SCOPED_TRACE (juce::String (mode.what) + ", blocks of " + juce::String (mode.blockSize));
            EngineRig rig (samples, 48000.0);
            *rig.p.releaseT = 1.0f;

            if (mode.streamed)
                rig.stream (2, preload, load, lead);

            rig.loader.setNonRealtime (mode.offline);

            if (mode.streamed && ! mode.offline)
                rig.startLoader();

            auto* sound = rig.addSound (soundOfSample ("both"));
            ASSERT_EQ (rig.written.bin.getSample ("both")->streamed, mode.streamed);
            const auto [outLeft, outRight] = renderNote (rig, sound, 0, mode.blockSize, mode.streamed && ! mode.offline);

            EXPECT_TRUE (outLeft == expectedLeft);
            EXPECT_TRUE (outRight == expectedRight);
            EXPECT_EQ (rig.loader.getLateReads(), 0u);
        }
    }
}

// Through the sampler in real time, loads queued while voices render wait for
// their wake-up until half the time before their frames are read has passed,
// and go together: the loader is woken far less often than it loads, and every
// frame is still there when it is read.
TEST (Streaming, TheSamplerWakesTheLoaderForSeveralLoadsAtOnceAndEveryFrameArrivesInTime)
{
    std::vector<int> notes;
    for (int n = 36; n < 84; n += 3)
        notes.push_back (n);

    const int voices = (int) notes.size();
    constexpr int total = 64 * 190;

    LongSampleRig whole (false, voices);
    whole.buildPatch();
    const auto expected = whole.renderNotes (notes, 64, total);

    LongSampleRig streamed (true, voices, voices);
    streamed.buildPatch();
    streamed.startLoader();
    std::vector<float> left, right;

    for (int n : notes)
        streamed.sampler.noteOn (1, n, 0.8f);

    for (int done = 0; done < total; done += 64)
    {
        const auto block = streamed.render (64);
        // The loads the loader was woken for land before the next block.
        streamed.waitForLoads (EngineRig::HeldLoads::leftHeld);
        left.insert (left.end(), block.getReadPointer (0), block.getReadPointer (0) + 64);
        right.insert (right.end(), block.getReadPointer (1), block.getReadPointer (1) + 64);
    }

    left.insert (left.end(), right.begin(), right.end());
    EXPECT_EQ (left, expected);
    EXPECT_EQ (streamed.loader.getLateReads(), 0u);
    EXPECT_GE (streamed.loader.getCompletedLoads(), 150u);
    // Waking once for each block that queues a load would be about every
    // one and a half loads.
    EXPECT_LT (2 * streamed.loader.getWakeUps(), streamed.loader.getCompletedLoads())
        << streamed.loader.getWakeUps() << " wake-ups";
}

TEST (Streaming, FourRingsServeFourNotesAndAFifthPlaysWithoutItsStreamedLayer)
{
    LongSampleRig rig (true, 6, 4);
    rig.buildPatch ({ "long", "short" });

    for (int note = 60; note < 65; ++note)
        rig.sampler.noteOn (1, note, 0.8f);

    EXPECT_EQ (rig.ringsLent(), 4);
    auto* fifth = rig.soundingOn (64);
    ASSERT_NE (fifth, nullptr);
    ASSERT_EQ (fifth->getElementPlayData().size(), 1u) << "only the layer held in memory";
    EXPECT_EQ (fifth->getElementPlayData()[0].sample, rig.written.bin.getSample ("short"));

    // A note that ends without a tail gives its ring back for the next one.
    rig.soundingOn (60)->stopNote (0.0f, false);
    EXPECT_EQ (rig.ringsLent(), 3);
    rig.sampler.noteOn (1, 70, 0.8f);
    EXPECT_EQ (rig.ringsLent(), 4);
    EXPECT_EQ (rig.soundingOn (70)->getElementPlayData().size(), 2u);
}

TEST (Streaming, AStolenVoiceGivesItsRingToTheNoteThatStealsIt)
{
    LongSampleRig rig (true, 2, 2);
    rig.buildPatch();
    rig.sampler.noteOn (1, 60, 0.8f);
    rig.sampler.noteOn (1, 62, 0.8f);
    ASSERT_EQ (rig.ringsLent(), 2);

    rig.sampler.noteOn (1, 64, 0.8f);
    EXPECT_EQ (rig.ringsLent(), 2);
    ASSERT_NE (rig.soundingOn (64), nullptr);
    ASSERT_EQ (rig.soundingOn (64)->getElementPlayData().size(), 1u);
    EXPECT_NE (rig.soundingOn (64)->getElementPlayData()[0].ringBuffer, nullptr);
}

// Where the loader and the audio thread meet: refills kept in flight by a slow
// loader while new notes steal voices, so rings come back with loads running
// and are lent again. No ring may serve two notes, and the output stays finite.
TEST (Streaming, StolenVoicesWithTheLoaderBusyNeverShareARing)
{
    LongSampleRig rig (true, 3, 3);
    rig.buildPatch();
    rig.startLoader();
    rig.loader.setPieceDelayForTesting (1);

    for (int block = 0; block < 400; ++block)
    {
        if (block % 4 == 0)
            rig.sampler.noteOn (1, 48 + (block / 4) % 24, 0.8f);

        const auto out = rig.render (64);
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << "block " << block;

        std::vector<const DFDRingBuffer*> held;
        for (int v = 0; v < 3; ++v)
            for (const auto& entry : rig.voice (v).getElementPlayData())
                if (rig.voice (v).isVoiceActive() && entry.ringBuffer != nullptr && entry.active)
                    held.push_back (entry.ringBuffer);

        std::sort (held.begin(), held.end());
        ASSERT_EQ (std::adjacent_find (held.begin(), held.end()), held.end()) << "block " << block;
    }

    rig.loader.setPieceDelayForTesting (0);
    rig.waitForLoads();
}

// A pool of exactly one ring per voice, a loader slowed down so that refills stay
// in flight, and notes struck faster than they load, stealing voices: rings come
// back with their last note's loads queued or running and are lent again at once.
// Every note keeps its streamed layer, and whatever half a voice may read holds
// its own note's frames, never a block the ring's last note asked for. Low keys
// play one sample and high keys another, held at another width (24 and 16 bits),
// so a block of the wrong note shows.
TEST (Streaming, NotesThatStealVoicesFromABusyLoaderKeepTheirStreamedLayerAndReadOnlyTheirOwnFrames)
{
    constexpr int voices = 3;
    LongSampleRig rig (true, voices, voices);
    auto low = soundOf ({ "long" }), high = soundOf ({ "other" });
    low.set (0, 63, 60, 0.0f, 0, 0.0f, 0.0f, 0, 0, false);
    high.set (64, 127, 72, 0.0f, 0, 0.0f, 0.0f, 0, 0, false);
    rig.patch.addSoundDefinition (low);
    rig.patch.addSoundDefinition (high);
    rig.build();
    rig.startLoader();
    rig.loader.setPieceDelayForTesting (1);

    juce::AudioBuffer<float> expected (1, load);
    int halvesChecked = 0;

    for (int block = 0; block < 300; ++block)
    {
        if (block % 3 == 0)
        {
            const int key = (block / 3) % 2 == 0 ? 48 + (block / 6) % 12 : 72 + (block / 6) % 12;
            rig.sampler.noteOn (1, key, 0.8f);
            auto* voice = rig.soundingOn (key);
            ASSERT_NE (voice, nullptr) << "block " << block;
            ASSERT_EQ (voice->getElementPlayData().size(), 1u) << "block " << block;
            ASSERT_NE (voice->getElementPlayData()[0].ringBuffer, nullptr) << "the streamed layer is left out, block " << block;
        }

        rig.render (64);
        // About the pace of a load, so that some land and some are still in
        // flight when their note is stolen.
        juce::Thread::sleep (1);

        for (int v = 0; v < voices; ++v)
        {
            if (! rig.voice (v).isVoiceActive())
                continue;

            for (const auto& entry : rig.voice (v).getElementPlayData())
            {
                if (entry.ringBuffer == nullptr)
                    continue;

                const auto& ring = *entry.ringBuffer;
                const int halfLength = ring.getHalfLength();

                for (int b = 0; b * halfLength < longFrames; ++b)
                {
                    const int half = b & 1;
                    if (! ring.holds (half, b))
                        continue;

                    ASSERT_TRUE (entry.sample->reader->read (&expected, 0, halfLength,
                                                             entry.memoryFrames + (juce::int64) b * halfLength, true, false));
                    const auto* frames = ring.halfFrames (entry.format, half);
                    for (int i = 0; i < halfLength; ++i)
                        ASSERT_EQ (entry.format == FrameFormat::int16 ? frameValue (static_cast<const std::int16_t*> (frames)[i])
                                                                      : static_cast<const float*> (frames)[i],
                                   expected.getSample (0, i))
                            << "block " << block << ", voice " << v << ", ring block " << b << ", frame " << i;
                    ++halvesChecked;
                }
            }
        }
    }

    EXPECT_GT (halvesChecked, 0);
    rig.loader.setPieceDelayForTesting (0);
    rig.waitForLoads();
}

TEST (Streaming, AHalfThatHasNotLoadedPlaysSilenceNotTheRingsOldContents)
{
    // No loader thread: nothing ever loads in real time.
    LongSampleRig rig (true);
    auto* sound = rig.addSound (soundOf ({ "long" }));

    // What a returned ring holds is another note's audio.
    for (auto& ring : rig.written.bin.getRingBuffers())
        juce::FloatVectorOperations::fill (ring->left, 7.0f, ring->getNumFrames());

    rig.play (sound, 60, 1.0f);
    const auto out = rig.renderVoice (4096);
    const int firstUnloaded = (int) std::ceil ((double) (preload - 1) / (44100.0 / 48000.0));

    EXPECT_NE (out.getSample (0, firstUnloaded - 10), 0.0f) << "the preload plays";
    for (int i = firstUnloaded + 1; i < 4096; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;

    EXPECT_GT (rig.loader.getLateReads(), 4096u - (std::uint64_t) firstUnloaded - 10);
}

TEST (Streaming, ANoteStartingNearTheEndOfThePreloadAsksForItsFirstFillAtOnce)
{
    LongSampleRig rig (true);
    auto* sound = rig.addSound (soundOf ({ "long" }));
    const float startSeconds = (float) (preload - lead + 100) / 44100.0f;

    rig.play (sound, 60, 1.0f, [&] (VoiceStart& start) { start.offsetTimeOverride = startSeconds; });

    const auto* ring = rig.voice().getElementPlayData()[0].ringBuffer;
    ASSERT_NE (ring, nullptr);
    EXPECT_EQ (ring->halves[0].state.load(), DFDRingBuffer::Half::queued) << "before any block is rendered";
    EXPECT_EQ (ring->halves[0].requestedBlock, 0);
}

TEST (Streaming, SettingsThatNoLongerMatchTheContainerNeverReadPastItsBuffers)
{
    LongSampleRig rig (true);
    auto* sound = rig.addSound (soundOf ({ "long" }));
    rig.loader.setNonRealtime (true);

    // Streaming switched off after the container kept only the preload: the
    // note takes no ring and falls silent after the frames in memory.
    *rig.p.dfd = false;
    rig.play (sound, 60, 1.0f);
    EXPECT_EQ (rig.ringsLent(), 0);
    const auto off = rig.renderVoice (4096);
    EXPECT_EQ (off.getSample (0, 2000), 0.0f);

    // Larger frame counts than the container built: the voice goes by the
    // buffer it finds and the ring it holds, and still plays every frame.
    *rig.p.dfd = true;
    *rig.p.dfdPreloadFrames = 88200;
    *rig.p.dfdLoadFrames = 44100;
    LongSampleRig whole (false);
    auto* wholeSound = whole.addSound (soundOf ({ "long" }));
    whole.play (wholeSound, 60, 1.0f);
    rig.play (sound, 60, 1.0f);
    EXPECT_EQ (rig.ringsLent(), 1);

    for (int block = 0; block < 8; ++block)
    {
        const auto expected = whole.renderVoice (1024);
        const auto actual = rig.renderVoice (1024);
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (actual.getSample (0, i), expected.getSample (0, i)) << block << ", " << i;
    }
}

//==============================================================================
namespace
{
juce::String streamedPatch (const char* name, const char* dfd, int numRings = 8, int loadFrames = 1024)
{
    return juce::String ("<Patch name=\"") + name + "\"><Setup numVoices=\"8\" veloSens=\"0\"/>"
           "<AHDSREnvelope attackTime=\"0\" sustainDb=\"0\" releaseTime=\"0\"/>"
           "<Dfd dfd=\"" + dfd + "\" numRingBuffers=\"" + juce::String (numRings)
           + "\" preloadFrames=\"1024\" loadFrames=\"" + juce::String (loadFrames) + "\" loadAtFramesLeft=\"512\"/>"
           "<Sounds><Sound name=\"Long\" noteRangeFrom=\"0\" noteRangeTo=\"127\" centerNote=\"60\"/></Sounds></Patch>";
}

const juce::String streamingDocument =
    "<Instrument><Sounds><Sound name=\"Long\"><SoundElement sample=\"long\" velocityRangeFrom=\"0\" velocityRangeTo=\"1\"/>"
    "</Sound></Sounds><Patches>"
    + streamedPatch ("StreamedA", "true") + streamedPatch ("StreamedB", "true", 6) + streamedPatch ("Whole", "false")
    + streamedPatch ("NoRings", "true", 0) + streamedPatch ("HugePool", "true", 2000000000, 44100)
    + "</Patches></Instrument>";

enum StreamingProgram { streamedA, streamedB, wholeProgram, noRings, hugePool };

class ProcessorStreaming : public ::testing::Test
{
protected:
    ProcessorStreaming()
    {
        fixture.writeBin (ContainerWriter().addSetupXml (streamingDocument).addSamples (
            { ContainerWriter::makeSample ("long", longSignal (longFrames), 24, 44100) }));
        processor = fixture.makeProcessor();
        processor->prepareToPlay (48000.0, 256);
    }

    // One block without notes: a patch just published is taken up, and the
    // notes of the one before fade out.
    void renderSilence()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    std::vector<float> renderChord (int blocks)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, 256);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                for (int note : { 48, 60, 67 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 3);
            processor->processBlock (buffer, midi);
            for (int i = 0; i < 256; ++i)
                out.push_back (buffer.getSample (0, i));
        }
        return out;
    }

    ProcessorFixture fixture;
    std::unique_ptr<CorvaneAudioProcessor> processor;
};
} // namespace

TEST_F (ProcessorStreaming, AProgramChangeWithLoadsInFlightLeavesNoStaleAudio)
{
    ASSERT_TRUE (fixture.reports.empty());
    processor->setCurrentProgram (wholeProgram);
    processor->setNonRealtime (true);
    const auto expected = renderChord (80);

    // A slow loader with refills queued and running when the program changes:
    // the old patch's loader ends before its readers and rings go, and once
    // its notes have faded nothing of them reaches the new ones.
    processor->setCurrentProgram (streamedA);
    processor->setNonRealtime (false);
    renderSilence();
    processor->getSampler().getPlayingLoader()->setPieceDelayForTesting (20);
    renderChord (8);

    processor->setCurrentProgram (streamedB);
    processor->setNonRealtime (true);
    renderSilence();
    processor->getSampler().collectRetired();
    EXPECT_EQ (processor->getSampler().getNumPublishedPatches(), 1);
    EXPECT_EQ (renderChord (80), expected);

    processor->setCurrentProgram (streamedA);
    renderSilence();
    EXPECT_EQ (renderChord (80), expected);
    EXPECT_TRUE (fixture.reports.empty());
}

TEST_F (ProcessorStreaming, SwitchingProgramsKeepsThePoolFlat)
{
    for (int i = 0; i < 100; ++i)
    {
        processor->setCurrentProgram (i % 2 == 0 ? streamedA : streamedB);
        renderSilence();
    }

    processor->getSampler().collectRetired();
    EXPECT_EQ (processor->getSampler().getNumPublishedPatches(), 1);
    EXPECT_TRUE (fixture.reports.empty());
}

TEST_F (ProcessorStreaming, RenderingAStreamedPatchAllocatesNothingAfterAWarmUp)
{
    if (! AllocationCounter::available)
        GTEST_SKIP() << "allocations are not counted in sanitiser builds";

    processor->setCurrentProgram (streamedA);
    renderChord (40);

    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, 256);
    long long allocations = 0;
    for (int b = 0; b < 40; ++b)
    {
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        midi.addEvent (juce::MidiMessage::noteOn (1, 50 + b % 12, 1.0f), 0);
        AllocationCounter counter;
        processor->processBlock (buffer, midi);
        allocations += counter.count();
        juce::Thread::sleep (2);
    }
    EXPECT_EQ (allocations, 0);
}

TEST_F (ProcessorStreaming, WithoutRingsAStreamedLayerIsLeftOutOfItsNotes)
{
    processor->setCurrentProgram (noRings);
    ASSERT_TRUE (fixture.reports.empty());
    processor->setNonRealtime (true);

    for (float value : renderChord (20))
        ASSERT_EQ (value, 0.0f);
}

TEST_F (ProcessorStreaming, APoolBeyondTheCeilingIsReportedAsOutOfMemory)
{
    processor->setCurrentProgram (hugePool);
    ASSERT_EQ (fixture.reports.size(), 1u);
    EXPECT_EQ (fixture.reports[0], (ReportedError { "", "Out of memory" }));
    EXPECT_EQ (processor->getCurrentPatch(), nullptr);
}

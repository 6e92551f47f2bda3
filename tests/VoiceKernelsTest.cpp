#include "CaseNames.h"
#include "EngineRig.h"
#include "engine/VoiceKernels.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <type_traits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using Set = VoiceKernels::InstructionSet;

// The sets with vector mixers that this processor runs.
std::vector<Set> vectorSets()
{
    std::vector<Set> sets;
    for (auto set : { Set::sse2, Set::avx2, Set::neon })
        if (VoiceKernels::isAvailable (set))
            sets.push_back (set);
    return sets;
}

// Every voice uses the given set while this lives.
struct UseSet
{
    explicit UseSet (Set set) : previous (VoiceKernels::currentSet()) { EXPECT_TRUE (VoiceKernels::select (set)); }
    ~UseSet() { VoiceKernels::select (previous); }
    Set previous;
};

// The voice's chain: position += increment, one sample after another. Checks
// that the run's closed form gives every position of it, the one after the
// run included, and that all of them stay below the limit.
void expectRunFollowsTheChain (float position, float increment, double limit, VoiceKernels::Run run,
                               const std::string& what)
{
    float chained = position;

    for (int k = 0; k <= run.count; ++k)
    {
        ASSERT_EQ (position + (float) k * run.step, chained) << what << ", sample " << k << " of " << run.count;
        if (run.count > 0)
        {
            ASSERT_LT ((double) chained, limit) << what << ", sample " << k;
        }
        chained += increment;
    }
}

std::vector<float> noise (int frames, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> v ((size_t) frames);
    for (auto& x : v)
        x = value (random);
    return v;
}
} // namespace

// --- Planning runs ------------------------------------------------------------

struct RunCase
{
    const char* what;
    float position;
    float increment;
    double limit;
    int maxCount;
    int expectedCount;   // -1: any, as long as the run follows the chain
};

static void PrintTo (const RunCase& c, std::ostream* os) { *os << c.what; }

class VoiceKernelsRun : public ::testing::TestWithParam<RunCase> {};

TEST_P (VoiceKernelsRun, FollowsTheChainOfFloatAdditions)
{
    const auto& c = GetParam();
    const auto run = VoiceKernels::planRun (c.position, c.increment, c.limit, c.maxCount);

    if (c.expectedCount >= 0)
    {
        EXPECT_EQ (run.count, c.expectedCount);
    }

    EXPECT_LE (run.count, std::max (0, c.maxCount));
    expectRunFollowsTheChain (c.position, c.increment, c.limit, run, c.what);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, VoiceKernelsRun,
    ::testing::Values (
        // 0.91875 (44.1 kHz at 48 kHz) does not fit the ulp of [4096, 8192):
        // each step still adds one rounded amount.
        RunCase { "44.1 kHz at 48 kHz deep in a binade", 5000.3125f, 0.91875f, 1.0e9, 256, 256 },
        // 10.25 + 6 * 0.25 = 11.75 is the last position below 12.
        RunCase { "the limit is exclusive", 10.25f, 0.25f, 12.0, 256, 6 },
        // The top of [8, 16) is 16; positions stay two ulps below it.
        RunCase { "a run stops short of the next binade", 15.0f, 0.25f, 1.0e9, 256, 3 },
        RunCase { "at the top of a binade no run", 16.0f - 2.0f * std::ldexp (1.0f, -20), 0.25f, 1.0e9, 256, 0 },
        // ulp of [2^20, 2^21) is 1/8: 1/16 is exactly half of it and rounds to
        // even, alternating between standing and stepping.
        RunCase { "an increment of half an ulp is a tie", 1048576.0f, 0.0625f, 1.0e9, 256, 0 },
        RunCase { "an increment below half an ulp stands still", 1048576.0f, 0.05f, 1.0e9, 100, 100 },
        RunCase { "three quarters of an ulp steps one", 1048576.0f, 0.09375f, 1.0e9, 256, 256 },
        RunCase { "an increment of half the binade leaves it", 3.0f, 1.5f, 1.0e9, 256, 0 },
        RunCase { "a position of zero has no binade", 0.0f, 0.5f, 1.0e9, 256, 0 },
        RunCase { "a subnormal position", 1.0e-40f, 0.5f, 1.0e9, 256, 0 },
        RunCase { "a position at the limit", 100.0f, 0.5f, 100.0, 256, 0 },
        RunCase { "no samples asked for", 100.0f, 0.5f, 1.0e9, 0, 0 },
        RunCase { "a NaN increment", 100.0f, std::numeric_limits<float>::quiet_NaN(), 1.0e9, 256, 0 },
        RunCase { "an infinite increment", 100.0f, std::numeric_limits<float>::infinity(), 1.0e9, 256, 0 },
        RunCase { "a zero increment", 100.0f, 0.0f, 1.0e9, 50, 50 },
        RunCase { "two octaves up", 70000.0f, 3.675f, 1.0e9, 256, 256 },
        RunCase { "a long streamed sample past 2^23 frames", 9.0e6f, 0.91875f, 1.0e9, 256, 256 }),
    [] (const auto& testCase) { return CaseNames::name (testCase.param.what); });

TEST (VoiceKernels, RandomRunsFollowTheChainAndAreFoundAwayFromBinadeEdges)
{
    std::mt19937 random (20240611u);
    std::uniform_real_distribution<double> logPosition (-3.0, 22.0), logIncrement (-12.0, 4.0), span (0.0, 5000.0);
    int longRuns = 0;
    constexpr int trials = 20000;

    for (int t = 0; t < trials; ++t)
    {
        const auto position = (float) std::exp2 (logPosition (random));
        const auto increment = (float) std::exp2 (logIncrement (random));
        const double limit = std::floor ((double) position + span (random)) + 1.0;
        const auto run = VoiceKernels::planRun (position, increment, limit, 256);
        expectRunFollowsTheChain (position, increment, limit, run,
                                  "position " + std::to_string (position) + ", increment " + std::to_string (increment));

        if (HasFatalFailure())
            return;

        longRuns += run.count >= 64 ? 1 : 0;
    }

    // Most positions lie far from a binade's edge and their limit: without
    // runs there the vector mixers would never be used.
    EXPECT_GT (longRuns, trials / 2);
}

// --- Mixers ------------------------------------------------------------------

namespace
{
// Frames as a sample holds them: floats, or the 16-bit integers of a 16-bit
// sample, which the mixers convert as they read.
template <typename Frame>
std::vector<Frame> framesOf (const std::vector<float>& values)
{
    if constexpr (std::is_same_v<Frame, float>)
        return values;
    else
    {
        std::vector<Frame> frames;
        for (float v : values)
            frames.push_back ((Frame) std::lround (v * 32767.0f));
        return frames;
    }
}

template <typename Frame>
void expectMixersEqualTheVoicesArithmetic (Set set, float gain, float level)
{
    const auto allLeft = framesOf<Frame> (noise (4096, 1u)), allRight = framesOf<Frame> (noise (4096, 2u));
    constexpr int first = 1000;   // frames are numbered from the window's first
    const float p0 = (float) first + 1100.37f;

    const UseSet use (set);
    const auto& mixers = VoiceKernels::current();
    const auto mono = mixers.of<Frame>().mono;
    const auto stereo = mixers.of<Frame>().stereo;
    ASSERT_NE (mono, nullptr);
    ASSERT_NE (stereo, nullptr);
    ASSERT_NE (mixers.of<Frame>().monoToOutput, nullptr);
    ASSERT_NE (mixers.of<Frame>().stereoToOutput, nullptr);

    // Steps below one frame, below two, and wider fetch their frames in
    // different ways.
    for (float increment : { 0.91875f, 0.5f, 0.013f, 1.0f, 1.7f, 3.3f })
    {
        for (int count : { 0, 1, 3, 4, 5, 8, 9, 15, 16, 17, 250 })
        {
            const auto run = VoiceKernels::planRun (p0, increment, (double) (first + 4095), count);
            ASSERT_EQ (run.count, count);

            // A window holding just the frames the run reads, and one with
            // room to spare: whole-vector loads must stay inside either.
            const int lastFrame = count > 0 ? (int) (p0 + (float) (count - 1) * run.step) + 1 : first + 1100;

            for (int available : { lastFrame - first + 1, 4096 })
            {
                const std::vector<Frame> left (allLeft.begin(), allLeft.begin() + available);
                const std::vector<Frame> right (allRight.begin(), allRight.begin() + available);
                const auto reference = [&] (const std::vector<Frame>& frames, float position)
                {
                    const int i = (int) position;
                    const float f = position - (float) i;
                    return (frameValue (frames[(size_t) (i - first)]) * (1.0f - f)
                            + frameValue (frames[(size_t) (i - first + 1)]) * f) * gain;
                };

                std::vector<float> sum (256, 0.25f), sumL (256, 0.5f), sumR (256, -0.5f);
                auto expectedMono = sum, expectedL = sumL, expectedR = sumR, same = sum, sameRight = sum;
                mono (left.data(), first, available, p0, run.step, run.count, gain, sum.data());
                stereo (left.data(), right.data(), first, available, p0, run.step, run.count, gain, sumL.data(), sumR.data());
                // One channel standing in for both, as for a mono layer in a stereo mix.
                stereo (left.data(), left.data(), first, available, p0, run.step, run.count, gain,
                        same.data(), sameRight.data());

                // Straight into an output: as sums cleared to 0 passed through the output stage.
                const auto output = noise (256, 6u);
                std::vector<float> cleared (256, 0.0f), clearedL = cleared, clearedR = cleared;
                mono (left.data(), first, available, p0, run.step, run.count, gain, cleared.data());
                stereo (left.data(), right.data(), first, available, p0, run.step, run.count, gain, clearedL.data(), clearedR.data());
                auto monoOutL = output, monoOutR = output, stereoOutL = output, stereoOutR = output;
                auto expectedMonoOutL = output, expectedMonoOutR = output, expectedStereoOutL = output, expectedStereoOutR = output;
                mixers.addStereo (cleared.data(), cleared.data(), expectedMonoOutL.data(), expectedMonoOutR.data(), count, level, 1.5f, -0.25f);
                mixers.addStereo (clearedL.data(), clearedR.data(), expectedStereoOutL.data(), expectedStereoOutR.data(), count, level, 1.5f, -0.25f);
                mixers.of<Frame>().monoToOutput (left.data(), first, available, p0, run.step, run.count, gain,
                                                 { monoOutL.data(), monoOutR.data(), level, 1.5f, -0.25f });
                mixers.of<Frame>().stereoToOutput (left.data(), right.data(), first, available, p0, run.step, run.count, gain,
                                                   { stereoOutL.data(), stereoOutR.data(), level, 1.5f, -0.25f });

                // Over the sums of layers mixed before: as adding to them and
                // passing them through the output stage.
                const auto belowL = noise (256, 7u), belowR = noise (256, 8u);
                auto monoSumL = belowL, monoSumR = belowR, stereoSumL = belowL, stereoSumR = belowR;
                mono (left.data(), first, available, p0, run.step, run.count, gain, monoSumL.data());
                mono (left.data(), first, available, p0, run.step, run.count, gain, monoSumR.data());
                stereo (left.data(), right.data(), first, available, p0, run.step, run.count, gain, stereoSumL.data(), stereoSumR.data());
                auto monoOverL = output, monoOverR = output, stereoOverL = output, stereoOverR = output;
                auto expectedMonoOverL = output, expectedMonoOverR = output, expectedStereoOverL = output, expectedStereoOverR = output;
                mixers.addStereo (monoSumL.data(), monoSumR.data(), expectedMonoOverL.data(), expectedMonoOverR.data(), count, level, 1.5f, -0.25f);
                mixers.addStereo (stereoSumL.data(), stereoSumR.data(), expectedStereoOverL.data(), expectedStereoOverR.data(), count, level, 1.5f, -0.25f);
                mixers.of<Frame>().monoToOutput (left.data(), first, available, p0, run.step, run.count, gain,
                                                 { monoOverL.data(), monoOverR.data(), level, 1.5f, -0.25f, belowL.data(), belowR.data() });
                mixers.of<Frame>().stereoToOutput (left.data(), right.data(), first, available, p0, run.step, run.count, gain,
                                                   { stereoOverL.data(), stereoOverR.data(), level, 1.5f, -0.25f, belowL.data(), belowR.data() });

                // Sums from 0 show the values whole, however small the gain.
                auto expectedCleared = std::vector<float> (256, 0.0f), expectedClearedR = expectedCleared;
                float position = p0;
                for (int k = 0; k < count; ++k, position += increment)
                {
                    expectedMono[(size_t) k] += reference (left, position);
                    expectedL[(size_t) k] += reference (left, position);
                    expectedR[(size_t) k] += reference (right, position);
                    expectedCleared[(size_t) k] += reference (left, position);
                    expectedClearedR[(size_t) k] += reference (right, position);
                }

                const auto context = std::string (VoiceKernels::nameOf (set)) + (sizeof (Frame) == 2 ? ", 16-bit" : ", float")
                                   + ", gain " + std::to_string (gain) + ", level " + std::to_string (level)
                                   + ", increment " + std::to_string (increment)
                                   + ", " + std::to_string (count) + " samples, " + std::to_string (available) + " frames";
                EXPECT_EQ (sum, expectedMono) << context;
                EXPECT_EQ (cleared, expectedCleared) << context << ", from 0";
                EXPECT_EQ (clearedL, expectedCleared) << context << ", from 0";
                EXPECT_EQ (clearedR, expectedClearedR) << context << ", from 0";
                EXPECT_EQ (sumL, expectedL) << context;
                EXPECT_EQ (sumR, expectedR) << context;
                EXPECT_EQ (same, expectedMono) << context << ", one channel for both";
                EXPECT_EQ (sameRight, expectedMono) << context << ", one channel for both";
                EXPECT_EQ (monoOutL, expectedMonoOutL) << context << ", into the output";
                EXPECT_EQ (monoOutR, expectedMonoOutR) << context << ", into the output";
                EXPECT_EQ (stereoOutL, expectedStereoOutL) << context << ", into the output";
                EXPECT_EQ (stereoOutR, expectedStereoOutR) << context << ", into the output";
                EXPECT_EQ (monoOverL, expectedMonoOverL) << context << ", into the output over sums";
                EXPECT_EQ (monoOverR, expectedMonoOverR) << context << ", into the output over sums";
                EXPECT_EQ (stereoOverL, expectedStereoOverL) << context << ", into the output over sums";
                EXPECT_EQ (stereoOverR, expectedStereoOverR) << context << ", into the output over sums";
            }
        }
    }
}
} // namespace

TEST (VoiceKernels, VectorMixersEqualTheVoicesArithmeticBitForBit)
{
    // A level of exactly 1, whose product the mixers may leave out, and a gain so
    // small that 16-bit frames must be scaled as frameValue scales them.
    for (const auto& [gain, level] : { std::pair { 0.7f, 0.8f }, std::pair { 0.7f, 1.0f }, std::pair { 3.0e-35f, 0.8f } })
    {
        for (auto set : vectorSets())
        {
            expectMixersEqualTheVoicesArithmetic<float> (set, gain, level);
            expectMixersEqualTheVoicesArithmetic<std::int16_t> (set, gain, level);
        }
    }
}

TEST (VoiceKernels, OutputStagesEqualThePlainLoops)
{
    const auto a = noise (300, 3u), b = noise (300, 4u), out = noise (300, 5u);

    for (auto set : vectorSets())
    {
        for (int n : { 0, 1, 3, 4, 7, 8, 13, 256, 300 })
        {
            std::vector<float> expectedL = out, expectedR = b, expectedMono = out;
            {
                const UseSet use (Set::scalar);
                VoiceKernels::current().addStereo (a.data(), b.data(), expectedL.data(), expectedR.data(), n, 0.8f, 1.5f, 0.25f);
                VoiceKernels::current().addFolded (a.data(), b.data(), expectedMono.data(), n, 0.8f, 1.5f, 0.25f);
            }

            std::vector<float> l = out, r = b, mono = out;
            const UseSet use (set);
            VoiceKernels::current().addStereo (a.data(), b.data(), l.data(), r.data(), n, 0.8f, 1.5f, 0.25f);
            VoiceKernels::current().addFolded (a.data(), b.data(), mono.data(), n, 0.8f, 1.5f, 0.25f);

            const auto context = std::string (VoiceKernels::nameOf (set)) + ", " + std::to_string (n) + " samples";
            EXPECT_EQ (l, expectedL) << context;
            EXPECT_EQ (r, expectedR) << context;
            EXPECT_EQ (mono, expectedMono) << context;
        }
    }
}

TEST (VoiceKernels, TheBestSetIsTheOneInUseAndScalarCanBeForced)
{
    EXPECT_EQ (VoiceKernels::currentSet(), VoiceKernels::best());
    EXPECT_TRUE (VoiceKernels::isAvailable (Set::scalar));

    {
        const UseSet use (Set::scalar);
        EXPECT_EQ (VoiceKernels::current().floats.mono, nullptr);
        EXPECT_NE (VoiceKernels::current().addStereo, nullptr);
    }

    EXPECT_EQ (VoiceKernels::currentSet(), VoiceKernels::best());
}

// --- The voice: vectorised against per-sample -----------------------------------

namespace
{
// A signal with no two neighbouring frames alike, at 44.1 kHz, so every
// interpolation weight and every frame read shows.
std::vector<float> signal (int frames, float rate)
{
    std::vector<float> v ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        v[(size_t) i] = 0.6f * std::sin (rate * (float) i) + 0.3f * std::sin (0.37f * rate * (float) i + 1.0f);
    return v;
}

constexpr int sampleFrames = 40000;
constexpr int totalSamples = 44000;

enum class Scenario { heldNotes, wheel, crossFade, streamed, sustainLoop, streamedLoop, shortLoop };

bool loops (Scenario s) { return s == Scenario::sustainLoop || s == Scenario::streamedLoop || s == Scenario::shortLoop; }

struct Timed
{
    int at;   // the first block starting here or later carries it
    juce::MidiMessage message;
};

// Four notes from a start offset at different pitches: the high one ends on
// its sample's end, the low one is released with a short fade, one is struck
// late.
std::vector<Timed> eventsOf (Scenario scenario)
{
    std::vector<Timed> events {
        { 0, juce::MidiMessage::noteOn (1, 60, 0.75f) },
        { 0, juce::MidiMessage::noteOn (2, 79, 0.75f) },
        { 0, juce::MidiMessage::noteOn (3, 41, 0.75f) },
        { 9000, juce::MidiMessage::noteOn (4, 66, 0.75f) },
        { 30000, juce::MidiMessage::noteOff (3, 41) },
    };

    // Looped notes outlast their samples; the wheel carries them across wraps.
    if (scenario == Scenario::wheel || loops (scenario))
        for (auto [at, value] : { std::pair { 3000, 16383 }, { 7001, 0 }, { 12000, 5000 }, { 20000, 8192 }, { 25000, 9999 } })
            for (int channel = 1; channel <= 4; ++channel)
                events.push_back ({ at, juce::MidiMessage::pitchWheel (channel, value) });

    return events;
}

// How the scenario's samples are stored: 24-bit data are held as floats, 16-bit
// data as 16-bit frames; floats of 16-bit values carry exactly what 16-bit data
// hold, in float storage.
enum class Storage { int24, int16, floatOf16Bit };

std::vector<float> samplesFor (Storage storage, float rate)
{
    auto values = signal (sampleFrames, rate);
    if (storage == Storage::floatOf16Bit)
        for (auto& v : values)
            v = (float) std::lround (v * 32768.0f) / 32768.0f;
    return values;
}

int bitsFor (Storage storage)
{
    return storage == Storage::int24 ? 24 : storage == Storage::int16 ? 16 : 32;
}

std::vector<float> renderScenario (Scenario scenario, int blockSize, Storage storage = Storage::int24)
{
    EngineRig rig ({ ContainerWriter::makeSample ("a", samplesFor (storage, 0.031f), bitsFor (storage), 44100),
                     ContainerWriter::makeSample ("b", samplesFor (storage, 0.047f), bitsFor (storage), 44100) },
                   48000.0, 8);
    *rig.p.releaseT = 0.05f;
    *rig.p.offsetT = 0.01f;
    *rig.p.pitchWheelMode = (int) PatchDefinition::CONTINUOUS;
    *rig.p.pitchWheelRange = 7;

    if (scenario == Scenario::streamed || scenario == Scenario::streamedLoop)
    {
        rig.stream (8, 1024, 1024, 512);
        rig.loader.setNonRealtime (true);
    }

    const bool twoLayers = scenario == Scenario::crossFade;
    SoundDefinition sound;
    sound.set ("sound", twoLayers);
    sound.set (0, 127, 60, 0.0f, 0, 0.0f, 0.0f, 0, 0, false);
    for (int l = 0; l < (twoLayers ? 2 : 1); ++l)
    {
        SoundElementDefinition element;
        element.sampleNames = { l == 0 ? "a" : "b" };
        element.velocityRangeFrom = twoLayers ? 0.5f * (float) l : 0.0f;
        element.velocityRangeTo = twoLayers ? 0.5f * (float) (l + 1) : 1.0f;
        element.xFadeVelocityTo = twoLayers ? 0.5f * (float) (l + 2) : 1.0f;

        // A long sustain loop the released note leaves for its tail, or a
        // loop shorter than a block, wrapping many times in each.
        if (scenario == Scenario::shortLoop)
            element.sampleLoops = { { SampleLoop::CONTINUOUS, 1000, 1099, 30 } };
        else if (loops (scenario))
            element.sampleLoops = { { SampleLoop::SUSTAIN, 5000, 11999, 700 } };

        sound.addSoundElementDefinition (element);
    }
    rig.patch.addSoundDefinition (sound);
    rig.build();

    const auto events = eventsOf (scenario);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<bool> sent (events.size(), false);

    for (int done = 0; done < totalSamples; done += blockSize)
    {
        const int n = std::min (blockSize, totalSamples - done);
        juce::MidiBuffer midi;
        for (size_t e = 0; e < events.size(); ++e)
            if (! sent[e] && events[e].at <= done)
            {
                midi.addEvent (events[e].message, 0);
                sent[e] = true;
            }

        buffer.clear();
        rig.sampler.renderNextBlock (buffer, midi, 0, n);
        for (int c = 0; c < 2; ++c)
            out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + n);
    }

    return out;
}

struct VoiceCase
{
    Scenario scenario;
    int blockSize;
    Storage storage;
};

const char* nameOf (Scenario s)
{
    switch (s)
    {
        case Scenario::heldNotes: return "held notes";
        case Scenario::wheel:     return "pitch wheel";
        case Scenario::crossFade: return "two cross faded layers";
        case Scenario::streamed:  return "streamed";
        case Scenario::sustainLoop:  return "sustain loop";
        case Scenario::streamedLoop: return "streamed sustain loop";
        case Scenario::shortLoop:    return "short loop";
    }
    return "";
}

const char* nameOf (Storage s)
{
    return s == Storage::int24 ? "24-bit" : s == Storage::int16 ? "16-bit" : "floats of 16-bit values";
}

static void PrintTo (const VoiceCase& c, std::ostream* os)
{
    *os << nameOf (c.scenario) << ", blocks of " << c.blockSize << ", " << nameOf (c.storage);
}
} // namespace

class VectorisedVoice : public ::testing::TestWithParam<VoiceCase> {};

TEST_P (VectorisedVoice, EqualsThePerSampleVoice)
{
    const auto& c = GetParam();
    std::vector<float> reference;
    {
        const UseSet use (Set::scalar);
        reference = renderScenario (c.scenario, c.blockSize, c.storage);
    }

    // A silent reference would let anything pass.
    float peak = 0.0f;
    for (float v : reference)
        peak = std::max (peak, std::abs (v));
    ASSERT_GT (peak, 0.5f);

    for (auto set : vectorSets())
    {
        const UseSet use (set);
        const auto out = renderScenario (c.scenario, c.blockSize, c.storage);
        ASSERT_EQ (out.size(), reference.size());

        size_t worst = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (std::abs (out[i] - reference[i]) > std::abs (out[worst] - reference[worst]))
                worst = i;

        EXPECT_LE (std::abs (out[worst] - reference[worst]), 1.0e-6f)
            << VoiceKernels::nameOf (set) << ": sample " << worst % (size_t) totalSamples
            << (worst >= (size_t) totalSamples ? " right" : " left");
    }
}

std::vector<VoiceCase> voiceCases()
{
    std::vector<VoiceCase> cases;
    for (auto storage : { Storage::int24, Storage::int16 })
        for (auto scenario : { Scenario::heldNotes, Scenario::wheel, Scenario::crossFade, Scenario::streamed,
                               Scenario::sustainLoop, Scenario::streamedLoop, Scenario::shortLoop })
            for (int blockSize : { 1, 7, 32, 256, 1000 })
                cases.push_back ({ scenario, blockSize, storage });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, VectorisedVoice, ::testing::ValuesIn (voiceCases()),
    [] (const auto& testCase)
    {
        return CaseNames::name (std::string (nameOf (testCase.param.scenario)) + " blocks of " + std::to_string (testCase.param.blockSize)
                                + " " + nameOf (testCase.param.storage));
    });

// 16-bit samples are held as 16-bit frames and converted as they are read; the
// same values held as floats, as every sample was before, play bit for bit the
// same, in memory and streamed, with every instruction set.
TEST (VectorisedVoice, SixteenBitFramesPlayExactlyAsTheSameValuesHeldAsFloats)
{
    for (auto set : [] { auto sets = vectorSets(); sets.push_back (Set::scalar); return sets; }())
    {
        const UseSet use (set);
        for (auto scenario : { Scenario::heldNotes, Scenario::wheel, Scenario::crossFade, Scenario::streamed })
            for (int blockSize : { 7, 256 })
                EXPECT_EQ (renderScenario (scenario, blockSize, Storage::int16), renderScenario (scenario, blockSize, Storage::floatOf16Bit))
                    << VoiceKernels::nameOf (set) << ", " << nameOf (scenario) << ", blocks of " << blockSize;
    }
}

// Offline the loader reads each block before it is played, so a streamed
// looped note (its loop in memory, its tail streamed) plays exactly as the
// same note held in memory.
TEST (VectorisedVoice, AStreamedLoopPlaysOfflineExactlyAsTheLoopHeldInMemory)
{
    for (int blockSize : { 7, 256 })
        EXPECT_EQ (renderScenario (Scenario::streamedLoop, blockSize), renderScenario (Scenario::sustainLoop, blockSize))
            << "blocks of " << blockSize;
}

#include <gtest/gtest.h>

#include "CaseNames.h"
#include "engine/Envelope.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Leaves oneShot and offsetTime at their defaults; tests that need them set them on the result.
EnvelopeSettings settings (float attack, float hold, float decay, float sustain, float release = 0.0f)
{
    EnvelopeSettings s;
    s.attackTime = attack;
    s.holdTime = hold;
    s.decayTime = decay;
    s.sustainLevel = sustain;
    s.releaseTime = release;
    return s;
}

// Gains of the samples the envelope lets through, until it ends the note or
// maxSamples have been produced.
struct Trace
{
    std::vector<float> gains;
    // Stays false when the sample limit is reached first, which is how a test tells a sustaining
    // note from a finished one.
    bool ended = false;
};

Trace run (Envelope& env, int maxSamples)
{
    Trace t;

    for (int i = 0; i < maxSamples; ++i)
    {
        float gain = 0.0f;

        // The gain of the call that returns false is not recorded, so the size of the list is the
        // number of samples the note wrote.
        if (! env.advance (gain))
        {
            t.ended = true;
            break;
        }

        t.gains.push_back (gain);
    }

    return t;
}

// --- Stage timing ---------------------------------------------------------

// Sample numbers are 1-based: the first sample after start() is sample 1.
struct TimingCase
{
    float sampleRate, attack, hold, decay, sustain;
    // The first sample on which getStage reports the new stage. That sample is the switch itself
    // and comes on top of the stage's own steps: after 251 attack steps holdStart is 252, the 126
    // hold steps fill samples 253 to 378, and decayStart is 379.
    int holdStart, decayStart, sustainStart;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// TimingCase.
void PrintTo (const TimingCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, attack " << c.attack << " s, hold " << c.hold << " s, decay " << c.decay
        << " s, sustain " << c.sustain << " -> hold from sample " << c.holdStart << ", decay from " << c.decayStart
        << ", sustain from " << c.sustainStart;
}

class EnvelopeTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P (EnvelopeTiming, StagesSwitchOnExactSamples)
{
    const auto c = GetParam();
    Envelope env;
    env.start (settings (c.attack, c.hold, c.decay, c.sustain), c.sampleRate);

    float previous = 0.0f;

    // Goes ten samples past the last switch, so that the sustain is seen to hold and not just to
    // be reached.
    for (int n = 1; n <= c.sustainStart + 10; ++n)
    {
        // -1 fails the attack check below, so an advance that returns true without writing a gain
        // is noticed.
        float gain = -1.0f;
        ASSERT_TRUE (env.advance (gain)) << "sample " << n;

        const int expectedStage = n < c.holdStart ? 0 : n < c.decayStart ? 1 : n < c.sustainStart ? 2 : 3;
        ASSERT_EQ (env.getStage(), expectedStage) << "sample " << n;

        if (expectedStage == 0)
        {
            EXPECT_GT (gain, previous) << "attack must rise on every sample, sample " << n;
        }

        // Each stage starts from the exact target of the one before.
        if (n == c.holdStart || n == c.decayStart)
        {
            EXPECT_EQ (gain, 1.0f) << "sample " << n;
        }

        if (n >= c.sustainStart)
        {
            // Not an exact match: the sustain keeps the value the decay steps arrived at, rounding
            // included, while the hold and the decay begin on exactly 1.
            EXPECT_NEAR (gain, c.sustain, 1.0e-4f) << "sample " << n;
        }

        EXPECT_EQ (env.isSustaining(), n >= c.sustainStart) << "sample " << n;
        previous = gain;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, EnvelopeTiming, ::testing::Values (
    // 0.25 s at 1 kHz is 250 samples, +1: the attack moves on 251 samples,
    // the hold (126) and decay (501) likewise.
    TimingCase { 1000.0f, 0.25f, 0.125f, 0.5f, 0.5f, 252, 379, 881 },
    // 0.01 s at 44.1 kHz: the attack rises on 442 samples, a hold of 0 s
    // still takes one, the decay another 442.
    TimingCase { 44100.0f, 0.01f, 0.0f, 0.01f, 0.25f, 443, 445, 888 },
    // All stages zero: one step each.
    TimingCase { 48000.0f, 0.0f, 0.0f, 0.0f, 0.25f, 2, 4, 6 }),
    [] (const auto& testCase)
    {
        const auto& c = testCase.param;
        return CaseNames::name (CaseNames::text (c.sampleRate) + " Hz attack " + CaseNames::text (c.attack)
                                + " hold " + CaseNames::text (c.hold) + " decay " + CaseNames::text (c.decay));
    });

// A zero attack still takes one step, and that step covers the whole way from 0 to 1, so there is
// no silent first sample.
TEST (Envelope, ZeroStagesAndFullSustainGiveUnityFromFirstSample)
{
    Envelope env;
    env.start (settings (0.0f, 0.0f, 0.0f, 1.0f), 44100.0f);

    const auto t = run (env, 1000);
    ASSERT_FALSE (t.ended);

    for (size_t i = 0; i < t.gains.size(); ++i)
        ASSERT_EQ (t.gains[i], 1.0f) << "sample " << i + 1;
}

TEST (Envelope, AttackOf10msAt44100RisesOn442SamplesThenSnapsToOne)
{
    Envelope env;
    env.start (settings (0.01f, 1.0f, 0.0f, 1.0f), 44100.0f);

    // 443 samples are the 442 attack steps plus the switch to the hold. Index 441 is the last
    // step, where summed rounding may miss 1 slightly; index 442 is the switch, which must be
    // exactly 1.
    const auto t = run (env, 443);
    ASSERT_EQ (t.gains.size(), 443u);
    EXPECT_NEAR (t.gains[0], 1.0f / 442.0f, 1.0e-7f);
    EXPECT_NEAR (t.gains[441], 1.0f, 1.0e-5f);
    EXPECT_EQ (t.gains[442], 1.0f);
    EXPECT_EQ (env.getStage(), 1);
}

// A decay to 0 ends the note by itself once the sustain is reached at or
// below the silence threshold; a long decay's rounding residue keeps it alive.
TEST (Envelope, ShortDecayToZeroEndsOnFirstSustainingSample)
{
    Envelope env;
    env.start (settings (0.0f, 0.0f, 0.01f, 0.0f), 44100.0f);

    // attack 1 step, switch, hold 1 step, switch, 442 decay steps, switch.
    const auto t = run (env, 1000);
    EXPECT_TRUE (t.ended);
    // 1 + 1 + 1 + 1 + 442 + 1 = 447: the switch into the sustain still writes a gain, and the end
    // shows on call 448.
    EXPECT_EQ (t.gains.size(), 447u);
    EXPECT_LE (t.gains.back(), 6.3e-8f);
}

TEST (Envelope, LongDecayToZeroSustainsAtRoundingResidue)
{
    Envelope env;
    env.start (settings (0.0f, 0.0f, 1.0f, 0.0f), 44100.0f);

    // Long enough to pass the decay: its 44101 steps follow four samples of attack and hold, so
    // the sustain begins on sample 44106.
    const auto t = run (env, 50000);
    ASSERT_FALSE (t.ended);
    EXPECT_TRUE (env.isSustaining());
    EXPECT_GT (t.gains.back(), 6.3e-8f);
    EXPECT_LT (t.gains.back(), 0.001f);
}

// --- Release ----------------------------------------------------------------

// At 1024 Hz, 0.125 s is exactly 128 samples, so the factor falls in exact
// steps of 1/128 and reaches 0 on the 128th sample, which is not written.
constexpr float releaseRate = 1024.0f;

// Release sample k + 1 carries the frozen level times 1 - k / numSamples. The first is therefore
// still at full level, and with 128 samples the last one written, number 127, is at 2/128 of it. A
// failed ASSERT leaves this helper alone; the calling test goes on.
void expectLinearRelease (const Trace& t, float frozenLevel, int numSamples)
{
    ASSERT_TRUE (t.ended);
    ASSERT_EQ ((int) t.gains.size(), numSamples - 1);

    for (int k = 0; k < numSamples - 1; ++k)
        ASSERT_NEAR (t.gains[(size_t) k], frozenLevel * (1.0f - (float) k / (float) numSamples), 1.0e-6f)
            << "release sample " << k + 1;
}

struct ReleaseCase
{
    const char* name;
    float attack, hold, decay, sustain;
    // Has to land inside the stage under test. In MidDecay the zero attack and hold use samples 1
    // to 4, 1025 decay steps follow at 1024 Hz, and sample 600 is well within them.
    int samplesBeforeRelease;
};

void PrintTo (const ReleaseCase& c, std::ostream* os)
{
    *os << c.name << ": released after " << c.samplesBeforeRelease << " samples";
}

class EnvelopeReleaseFrom : public ::testing::TestWithParam<ReleaseCase> {};

// Whatever stage is running, the release freezes the level it had reached and
// fades that level linearly to 0.
TEST_P (EnvelopeReleaseFrom, FadesFrozenLevel)
{
    const auto c = GetParam();
    Envelope env;
    env.start (settings (c.attack, c.hold, c.decay, c.sustain, 0.125f), releaseRate);

    const auto before = run (env, c.samplesBeforeRelease);
    ASSERT_FALSE (before.ended);
    const float frozen = env.getLevel();
    EXPECT_EQ (frozen, before.gains.back());

    env.startRelease (releaseRate);
    EXPECT_TRUE (env.isReleasing());

    expectLinearRelease (run (env, 1000), frozen, 128);
    // The fade is a factor of its own, so the frozen level does not move while the gains fall.
    EXPECT_EQ (env.getLevel(), frozen);
}

INSTANTIATE_TEST_SUITE_P (Stages, EnvelopeReleaseFrom, ::testing::Values (
    ReleaseCase { "MidAttack", 1.0f, 0.0f, 0.0f, 1.0f, 500 },
    ReleaseCase { "MidHold", 0.0f, 1.0f, 0.0f, 1.0f, 100 },
    ReleaseCase { "MidDecay", 0.0f, 0.0f, 1.0f, 0.2f, 600 },
    ReleaseCase { "Sustain", 0.0f, 0.0f, 0.0f, 0.7f, 100 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (Envelope, ReleaseRightAfterStartIsSilentAndEnds)
{
    Envelope env;
    env.start (settings (0.5f, 0.0f, 0.0f, 1.0f, 0.125f), releaseRate);
    env.startRelease (releaseRate);

    // No sample was pulled before the release, so the frozen level is the 0 from which the attack
    // starts. The release must still run out and end the note.
    const auto t = run (env, 1000);
    EXPECT_TRUE (t.ended);
    for (float g : t.gains)
        ASSERT_EQ (g, 0.0f);
}

TEST (Envelope, ZeroReleaseEndsOnFirstSampleAfterStop)
{
    Envelope env;
    env.start (settings (0.0f, 0.0f, 0.0f, 1.0f, 0.0f), 44100.0f);
    run (env, 10);

    env.startRelease (44100.0f);
    float gain = 0.0f;
    EXPECT_FALSE (env.advance (gain));
}

TEST (Envelope, SecondTailOffContinuesFromCurrentReleaseLevel)
{
    Envelope env;
    env.start (settings (0.0f, 0.0f, 0.0f, 1.0f, 0.125f), releaseRate);
    run (env, 10);

    env.startRelease (releaseRate);
    // 64 of the 128 release samples take the factor from 1 to 0.5.
    run (env, 64);
    EXPECT_FLOAT_EQ (env.getReleaseLevel(), 0.5f);

    // 32 samples for the full range: from 0.5 that is 16 more.
    env.releaseTimeOverride = 0.03125f;
    // Must keep the factor at 0.5 and change just its step, to 1/32. The 16th step reaches 0 and
    // is not written, which leaves 15 gains, from 0.5 down to 2/32.
    env.startRelease (releaseRate);

    const auto t = run (env, 1000);
    ASSERT_TRUE (t.ended);
    ASSERT_EQ (t.gains.size(), 15u);
    EXPECT_FLOAT_EQ (t.gains.front(), 0.5f);
    EXPECT_FLOAT_EQ (t.gains.back(), 0.5f - 14.0f / 32.0f);
}

TEST (Envelope, ReleaseOverrideReplacesReleaseTimeOnceThenResets)
{
    Envelope env;
    env.start (settings (0.0f, 0.0f, 0.0f, 1.0f, 0.125f), releaseRate);
    run (env, 10);

    // Set after start, because start clears a release override. 0.0625 s at 1024 Hz is 64 samples
    // instead of 128.
    env.releaseTimeOverride = 0.0625f;
    env.startRelease (releaseRate);
    EXPECT_EQ (env.releaseTimeOverride, -1.0f);
    expectLinearRelease (run (env, 1000), 1.0f, 64);

    // The next note's tail-off uses its own release time again.
    env.start (settings (0.0f, 0.0f, 0.0f, 1.0f, 0.125f), releaseRate);
    run (env, 10);
    env.startRelease (releaseRate);
    expectLinearRelease (run (env, 1000), 1.0f, 128);
}

TEST (Envelope, OverrideSetBeforeStartIsClearedByStart)
{
    Envelope env;
    env.releaseTimeOverride = 0.0625f;
    env.start (settings (0.0f, 0.0f, 0.0f, 1.0f, 0.125f), releaseRate);
    EXPECT_EQ (env.releaseTimeOverride, -1.0f);
}

TEST (Envelope, OneShotWithoutOverrideKeepsItsLevelAfterStop)
{
    auto s = settings (0.0f, 0.0f, 0.0f, 0.8f, 0.125f);
    s.oneShot = true;
    Envelope env;
    env.start (s, releaseRate);
    // The 0.125 s from the settings is not taken over for a one-shot; the envelope reports -1
    // instead, and startRelease then enters the release without fading.
    EXPECT_EQ (env.getReleaseTime(), -1.0f);
    run (env, 10);

    env.startRelease (releaseRate);
    EXPECT_TRUE (env.isReleasing());

    // A release of 0.125 s would have ended on sample 128, so a run this long rules it out.
    const auto t = run (env, 100000);
    ASSERT_FALSE (t.ended);
    for (float g : t.gains)
        ASSERT_FLOAT_EQ (g, 0.8f);
}

TEST (Envelope, OneShotFollowsReleaseOverride)
{
    auto s = settings (0.0f, 0.0f, 0.0f, 1.0f, 0.125f);
    s.oneShot = true;
    Envelope env;
    env.start (s, releaseRate);
    run (env, 10);

    env.releaseTimeOverride = 0.0625f;
    env.startRelease (releaseRate);
    expectLinearRelease (run (env, 1000), 1.0f, 64);
}

// --- Attack override ----------------------------------------------------------

struct AttackOverrideCase
{
    float attackParameter, attackOverride;
    int holdStart;                 // 1-based sample on which the hold begins
    // A used attack override is left at 0, whereas a used release override goes back to -1.
    float overrideAfterStart;
};

void PrintTo (const AttackOverrideCase& c, std::ostream* os)
{
    *os << "attack " << c.attackParameter << " s, ";

    if (c.attackOverride < 0.0f)
        *os << "no override";
    else
        *os << "override " << c.attackOverride << " s";

    *os << " -> hold from sample " << c.holdStart << ", override left at " << c.overrideAfterStart;
}

class EnvelopeAttackOverride : public ::testing::TestWithParam<AttackOverrideCase> {};

// The attack lasts the longer of the parameter and the override; a used
// override becomes 0, an ignored one stays set.
TEST_P (EnvelopeAttackOverride, AttackLastsTheLongerOfBoth)
{
    const auto c = GetParam();
    Envelope env;
    env.attackTimeOverride = c.attackOverride;
    env.start (settings (c.attackParameter, 1.0f, 0.0f, 1.0f), 1000.0f);
    EXPECT_EQ (env.attackTimeOverride, c.overrideAfterStart);

    // Stops on the last attack sample, then takes one more. For 0.25 s at 1 kHz that is 251
    // samples in stage 0 and the switch on sample 252.
    run (env, c.holdStart - 1);
    EXPECT_EQ (env.getStage(), 0);
    run (env, 1);
    EXPECT_EQ (env.getStage(), 1);
}

// The row with equal times shows that a tie counts as using the override, since 0 is left behind.
// In the third row the parameter wins with 501 steps, and the 0.25 s stays set.
INSTANTIATE_TEST_SUITE_P (Table, EnvelopeAttackOverride, ::testing::Values (
    AttackOverrideCase { 0.0f, 0.25f, 252, 0.0f },
    AttackOverrideCase { 0.25f, 0.25f, 252, 0.0f },
    AttackOverrideCase { 0.5f, 0.25f, 502, 0.25f },
    AttackOverrideCase { 0.25f, -1.0f, 252, -1.0f }),
    [] (const auto& testCase)
    {
        const auto& c = testCase.param;
        return CaseNames::name ("attack " + CaseNames::text (c.attackParameter)
                                + (c.attackOverride < 0.0f ? std::string (" no override")
                                                           : " override " + CaseNames::text (c.attackOverride)));
    });

TEST (Envelope, ClearOverridesForgetsBoth)
{
    Envelope env;
    env.attackTimeOverride = 0.5f;
    env.releaseTimeOverride = 0.5f;
    env.clearOverrides();
    EXPECT_EQ (env.attackTimeOverride, -1.0f);
    EXPECT_EQ (env.releaseTimeOverride, -1.0f);
}

// A voice's notes after its first reuse the stage lists in place.
TEST (Envelope, NoteStartsReuseTheStageLists)
{
    Envelope env;
    // Read before the first start, so that the first note is covered too: the lists need room for
    // three stages from construction on.
    const float* times = env.envParameters.times.data();
    const float* levels = env.envParameters.levels.data();

    for (int note = 0; note < 3; ++note)
    {
        // Set anew for each note, because start uses it up: 2 s is longer than the attack of 0.1
        // s.
        env.attackTimeOverride = 2.0f;
        env.start (settings (0.1f, 0.2f, 0.3f, 0.5f), 48000.0f);
    }

    EXPECT_EQ (env.envParameters.times.data(), times);
    EXPECT_EQ (env.envParameters.levels.data(), levels);
    EXPECT_EQ (env.envParameters.times.size(), 3u);
}

TEST (Envelope, StartTakesOffsetAndResetsStartLevel)
{
    auto s = settings (0.0f, 0.0f, 0.0f, 1.0f);
    s.offsetTime = 0.5f;
    Envelope env;
    env.start (s, 44100.0f);
    EXPECT_EQ (env.envParameters.offsetTime, 0.5f);
    EXPECT_EQ (env.envParameters.startLevel, 0.0f);
}

// --- Extreme values ---------------------------------------------------------

struct ExtremeCase
{
    const char* name;
    float sampleRate, attack, hold, decay, sustain, release;
};

void PrintTo (const ExtremeCase& c, std::ostream* os)
{
    *os << c.name << ": " << c.sampleRate << " Hz, attack " << c.attack << " s, hold " << c.hold << " s, decay "
        << c.decay << " s, sustain " << c.sustain << ", release " << c.release << " s";
}

class EnvelopeExtremes : public ::testing::TestWithParam<ExtremeCase> {};

// Whatever the times, levels and rate, no non-finite factor reaches the output.
TEST_P (EnvelopeExtremes, GainsStayFinite)
{
    const auto c = GetParam();
    Envelope env;
    env.start (settings (c.attack, c.hold, c.decay, c.sustain, c.release), c.sampleRate);

    // A failed ASSERT returns from this lambda alone, so the release is still checked after a bad
    // sample in the stages.
    auto expectFinite = [] (const Trace& t, const char* phase)
    {
        for (size_t i = 0; i < t.gains.size(); ++i)
            ASSERT_TRUE (std::isfinite (t.gains[i])) << phase << " sample " << i + 1;
    };

    expectFinite (run (env, 5000), "stages");
    // Called whether or not the note has already ended in its stages, so a release after the end
    // must give finite values as well.
    env.startRelease (c.sampleRate);
    expectFinite (run (env, 5000), "release");
    EXPECT_TRUE (std::isfinite (env.getReleaseLevel()));
}

// Also used by the block comparison further down, as both unnamed namespaces in this file are the
// same one.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float big = std::numeric_limits<float>::max();

// The rate matters as much as the times: an infinite rate multiplied by an attack of 0 s is NaN.
INSTANTIATE_TEST_SUITE_P (Table, EnvelopeExtremes, ::testing::Values (
    ExtremeCase { "HugeTimes", 44100.0f, 1.0e30f, 1.0e30f, 1.0e30f, 0.5f, 1.0e30f },
    ExtremeCase { "InfiniteTimes", 44100.0f, inf, inf, inf, 0.5f, inf },
    ExtremeCase { "NaNTimes", 44100.0f, nan, nan, nan, 0.5f, nan },
    ExtremeCase { "NaNSustain", 44100.0f, 0.0f, 0.0f, 0.001f, nan, 0.1f },
    ExtremeCase { "InfiniteSustain", 44100.0f, 0.0f, 0.0f, 0.001f, inf, 0.1f },
    ExtremeCase { "LargestSustain", 44100.0f, 0.0f, 0.0f, 0.001f, big, 0.1f },
    ExtremeCase { "ZeroRate", 0.0f, 0.1f, 0.1f, 0.1f, 0.5f, 0.1f },
    ExtremeCase { "InfiniteRate", inf, 0.0f, 0.1f, 0.1f, 0.5f, 0.1f },
    ExtremeCase { "NaNRate", nan, 0.1f, 0.1f, 0.1f, 0.5f, 0.1f }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
} // namespace

namespace
{
// What advancing by blocks gives, as run gives it sample by sample.
Trace runInBlocks (Envelope& env, int maxSamples, int blockSize)
{
    Trace t;
    std::vector<float> block ((size_t) blockSize);

    while ((int) t.gains.size() < maxSamples)
    {
        // The last block is cut to what is left, so the total matches run: 6000 samples in blocks
        // of 256 are 23 full blocks and one of 112.
        const int n = std::min (blockSize, maxSamples - (int) t.gains.size());
        const int written = env.advance (block.data(), n);
        t.gains.insert (t.gains.end(), block.begin(), block.begin() + written);

        // A short count is the end of the note. If the note ends right on a block boundary, that
        // block is still full and the end shows as a count of 0 on the next pass.
        if (written < n)
        {
            t.ended = true;
            break;
        }
    }

    return t;
}

// Stages that end between blocks and within them, a release that ends, and
// the extremes: every factor and the end fall on the same samples, bit for bit.
TEST (Envelope, AdvancingByBlocksGivesTheFactorsOfSingleSamples)
{
    const ExtremeCase cases[] = {
        { "Usual", 48000.0f, 0.01f, 0.01f, 0.3f, 0.7f, 0.2f },
        { "FractionalStages", 44100.0f, 0.00123f, 0.0007f, 0.0191f, 0.3f, 0.0113f },
        { "DecayToSilence", 44100.0f, 0.0f, 0.0f, 0.01f, 0.0f, 0.1f },
        { "NoStages", 44100.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f },
        { "HugeTimes", 44100.0f, 1.0e30f, 1.0e30f, 1.0e30f, 0.5f, 1.0e30f },
        { "NaNSustain", 44100.0f, 0.0f, 0.0f, 0.001f, nan, 0.1f },
        { "LargestSustain", 44100.0f, 0.0f, 0.0f, 0.001f, big, 0.1f },
        { "InfiniteRate", inf, 0.0f, 0.1f, 0.1f, 0.5f, 0.1f },
    };

    for (const auto& c : cases)
        for (int blockSize : { 1, 7, 32, 256 })
        {
            // Two envelopes with the same settings, because advancing changes the state and one
            // could not serve both ways.
            Envelope single, blocks;
            single.start (settings (c.attack, c.hold, c.decay, c.sustain, c.release), c.sampleRate);
            blocks.start (settings (c.attack, c.hold, c.decay, c.sustain, c.release), c.sampleRate);

            // The release goes on from wherever the first pass stopped. Usual is then still in its
            // decay of about 14400 samples, while DecayToSilence has already ended.
            for (const char* phase : { "stages", "release" })
            {
                if (phase[0] == 'r')
                {
                    single.startRelease (c.sampleRate);
                    blocks.startRelease (c.sampleRate);
                }

                const auto expected = run (single, 6000);
                const auto actual = runInBlocks (blocks, 6000, blockSize);
                // The vectors compare with ==, under which NaN differs from itself, so a NaN gain
                // fails here even if both sides produce it.
                EXPECT_EQ (actual.gains, expected.gains) << c.name << ", blocks of " << blockSize << ", " << phase;
                EXPECT_EQ (actual.ended, expected.ended) << c.name << ", blocks of " << blockSize << ", " << phase;
            }
        }
}
} // namespace

//==============================================================================
namespace
{
float decibels (float gain)
{
    return 20.0f * std::log10 (gain);
}

// The samples of a trace, from the first one, against a line falling (or
// rising) by slope dB a sample from startDb, while the line lies between the
// given bounds; returns the largest difference.
float largestDifferenceFromLine (const std::vector<float>& gains, size_t first, float startDb, float slope,
                                 float lowestDb, float highestDb)
{
    float largest = 0.0f;

    for (size_t i = first; i < gains.size(); ++i)
    {
        const float line = startDb + slope * (float) (i - first);
        if (line < lowestDb || line > highestDb)
            continue;
        largest = std::max (largest, std::abs (decibels (gains[i]) - line));
    }

    return largest;
}
} // namespace

// Exponential stages move evenly in decibels, 100 dB in their time: a decay
// and a release of 0.5 s fall 200 dB a second down to the floor, an attack of
// 0.25 s rises 400 dB a second to full level. Block by block as sample by sample.
TEST (Envelope, ExponentialStagesMoveEvenlyInDecibels)
{
    constexpr float rate = 48000.0f;

    for (int blockSize : { 1, 7, 512 })
    {
        SCOPED_TRACE (blockSize);

        // The decay starts on the third sample, after one each of attack and hold.
        Envelope decay;
        auto s = settings (0.0f, 0.0f, 0.5f, 1.0e-7f);
        s.exponentialDecay = true;
        decay.start (s, rate);
        const auto decaying = runInBlocks (decay, 48000, blockSize);
        EXPECT_LT (largestDifferenceFromLine (decaying.gains, 2, 0.0f, -200.0f / rate, -90.0f, 0.0f), 0.5f);
        EXPECT_TRUE (decaying.ended) << "a sustain below the floor ends the note";

        Envelope release;
        s = settings (0.0f, 0.0f, 0.0f, 0.5f, 0.5f);
        s.exponentialRelease = true;
        release.start (s, rate);
        runInBlocks (release, 10, blockSize);
        release.startRelease (rate);
        const auto releasing = runInBlocks (release, 48000, blockSize);
        EXPECT_LT (largestDifferenceFromLine (releasing.gains, 0, decibels (0.5f), -200.0f / rate, -90.0f, 0.0f), 0.5f);
        EXPECT_TRUE (releasing.ended);
        EXPECT_NEAR ((double) releasing.gains.size(), 24000.0 * (100.0 + decibels (0.5f)) / 100.0, 3.0)
            << "it ends 100 dB below full level";

        Envelope attack;
        s = settings (0.25f, 0.0f, 0.0f, 1.0f);
        s.exponentialAttack = true;
        attack.start (s, rate);
        const auto rising = runInBlocks (attack, 12010, blockSize);
        EXPECT_LT (largestDifferenceFromLine (rising.gains, 0, -100.0f, 400.0f / rate, -90.0f, 0.0f), 0.5f);
        EXPECT_NEAR (rising.gains[11999], 1.0f, 3.0e-3f);
        EXPECT_EQ (rising.gains.back(), 1.0f) << "the stage ends on full level itself";
    }
}

// The release override keeps to a straight line: a choke or a legato fade is a
// fade of its own length, whatever the release's curve.
TEST (Envelope, AReleaseOverrideFadesInAStraightLineWhateverTheReleaseCurve)
{
    Envelope env;
    auto s = settings (0.0f, 0.0f, 0.0f, 1.0f, 2.0f);
    s.exponentialRelease = true;
    env.start (s, 1000.0f);
    run (env, 5);
    env.releaseTimeOverride = 0.01f;
    env.startRelease (1000.0f);
    const auto t = run (env, 100);
    ASSERT_EQ (t.gains.size(), 9u);
    for (size_t i = 0; i < t.gains.size(); ++i)
        EXPECT_NEAR (t.gains[i], 1.0f - 0.1f * (float) i, 1.0e-6f);
}

/*
 * Checks that EnvParameters keeps a stage's time and level at the same index of two parallel
 * lists, how it fills gaps, and when those lists must stay at the same address.
 */
#include <gtest/gtest.h>

#include "engine/EnvParameters.h"

#include <stdexcept>
#include <vector>

namespace
{
TEST (EnvParameters, StageBeyondEndIsPaddedWithFlatFullLevelStages)
{
    EnvParameters p;
    // On empty lists, stage 2 first needs entries 0 and 1, which get time 0 and level 1.
    p.setParameter (2, 0.5f, 0.3f);

    EXPECT_EQ (p.times, (std::vector<float> { 0.0f, 0.0f, 0.5f }));
    EXPECT_EQ (p.levels, (std::vector<float> { 1.0f, 1.0f, 0.3f }));
}

TEST (EnvParameters, ExistingStageIsOverwrittenInPlace)
{
    EnvParameters p;
    p.setParameter (0, 0.1f, 1.0f);
    p.setParameter (1, 0.2f, 1.0f);
    p.setParameter (2, 0.3f, 0.5f);
    // Taken after the three stages exist, so that growth during setup does not count.
    const float* timesBefore = p.times.data();
    const float* levelsBefore = p.levels.data();

    p.setParameter (1, 2.0f, 0.25f);

    EXPECT_EQ (p.times, (std::vector<float> { 0.1f, 2.0f, 0.3f }));
    EXPECT_EQ (p.levels, (std::vector<float> { 1.0f, 0.25f, 0.5f }));
    EXPECT_EQ (p.times.data(), timesBefore);
    EXPECT_EQ (p.levels.data(), levelsBefore);
}

// The three stages a voice uses fit without reallocating, so even a voice's
// first note does not allocate on the audio thread.
TEST (EnvParameters, ThreeStagesFitTheInitialCapacity)
{
    EnvParameters p;
    const float* timesBefore = p.times.data();
    const float* levelsBefore = p.levels.data();

    for (int stage = 0; stage < 3; ++stage)
        p.setParameter (stage, 1.0f, 1.0f);

    EXPECT_EQ (p.times.data(), timesBefore);
    EXPECT_EQ (p.levels.data(), levelsBefore);
}

TEST (EnvParameters, NegativeStageThrowsOutOfRange)
{
    EnvParameters p;
    EXPECT_THROW (p.setParameter (-1, 0.0f, 1.0f), std::out_of_range);
    // The throw must come before the padding, or the lists would be left changed.
    EXPECT_TRUE (p.times.empty());
}
} // namespace

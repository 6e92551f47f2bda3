#include <gtest/gtest.h>

#include "CaseNames.h"
#include "Decibels.h"

#include <cmath>
#include <limits>

namespace
{
struct DecibelCase { float dB, expected; };

void PrintTo (const DecibelCase& c, std::ostream* os) { *os << c.dB << " dB -> " << c.expected; }

class DecibelsToGain : public ::testing::TestWithParam<DecibelCase> {};

TEST_P (DecibelsToGain, MatchesTable)
{
    const auto c = GetParam();
    // Single-precision powers may differ from the exact value by an ulp or so.
    EXPECT_NEAR (decibelsToGain (c.dB), c.expected, c.expected * 1.0e-6f) << c.dB << " dB";
}

INSTANTIATE_TEST_SUITE_P (Table, DecibelsToGain, ::testing::Values (
    DecibelCase { 0.0f, 1.0f },
    DecibelCase { -6.0f, 0.50118723f },
    DecibelCase { 6.0f, 1.9952623f },
    DecibelCase { -20.0f, 0.1f },
    // The bounds of the gain parameters are these conversions.
    DecibelCase { 24.0f, 15.848933f },
    DecibelCase { 12.0f, 3.9810719f },
    DecibelCase { -60.0f, 0.001f },
    DecibelCase { -99.9f, 1.011579e-5f }),
    [] (const auto& testCase) { return CaseNames::name (CaseNames::text (testCase.param.dB) + " dB"); });

TEST (DecibelsToGain, AtOrBelowFloorIsExactSilence)
{
    for (float dB : { -100.0f, -100.0001f, -120.0f, -1.0e30f, -std::numeric_limits<float>::infinity() })
        EXPECT_EQ (decibelsToGain (dB), 0.0f) << dB << " dB";
}

// Levels from a setup document must never turn into a non-finite gain.
TEST (DecibelsToGain, NonNumbersAndHugeLevelsStayFinite)
{
    EXPECT_EQ (decibelsToGain (std::numeric_limits<float>::quiet_NaN()), 0.0f);

    for (float dB : { 1000.0f, 1.0e30f, std::numeric_limits<float>::infinity() })
    {
        const float gain = decibelsToGain (dB);
        EXPECT_TRUE (std::isfinite (gain)) << dB << " dB";
        EXPECT_GT (gain, 1.0e30f) << dB << " dB";
    }
}
} // namespace

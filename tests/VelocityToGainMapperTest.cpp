#include <gtest/gtest.h>

#include "CaseNames.h"
#include "engine/VelocityToGainMapper.h"

#include <climits>
#include <cmath>

namespace
{
struct VelocityCase { float sensitivity, value, expected; };

void PrintTo (const VelocityCase& c, std::ostream* os)
{
    *os << "sensitivity " << c.sensitivity << ", velocity " << c.value << " -> " << c.expected;
}

class VelocityToGainLaw : public ::testing::TestWithParam<VelocityCase> {};

TEST_P (VelocityToGainLaw, MatchesTable)
{
    const auto c = GetParam();
    EXPECT_FLOAT_EQ (VelocityToGainMapper::velocityToGain (c.sensitivity, c.value), c.expected)
        << "sensitivity " << c.sensitivity << ", value " << c.value;
}

INSTANTIATE_TEST_SUITE_P (Table, VelocityToGainLaw, ::testing::Values (
    // Sensitivity 0: velocity has no effect at all.
    VelocityCase { 0.0f, 0.0f, 1.0f },
    VelocityCase { 0.0f, 0.37f, 1.0f },
    VelocityCase { 0.0f, 1.0f, 1.0f },
    // Sensitivity 1: the gain is the velocity.
    VelocityCase { 1.0f, 0.0f, 0.0f },
    VelocityCase { 1.0f, 0.5f, 0.5f },
    VelocityCase { 1.0f, 1.0f, 1.0f },
    // In between: linear blend of the two.
    VelocityCase { 0.5f, 0.2f, 0.6f },
    VelocityCase { 0.5f, 0.0f, 0.5f },
    // Above 1: power curve, still 0 and 1 at the ends.
    VelocityCase { 2.0f, 0.5f, 0.25f },
    VelocityCase { 1.5f, 0.25f, 0.125f },
    VelocityCase { 2.0f, 0.0f, 0.0f },
    VelocityCase { 2.0f, 1.0f, 1.0f }),
    [] (const auto& testCase)
    {
        return CaseNames::name ("sensitivity " + CaseNames::text (testCase.param.sensitivity)
                                + " velocity " + CaseNames::text (testCase.param.value));
    });

struct BevelCase { int from, to, note; float bevel, expected; };

void PrintTo (const BevelCase& c, std::ostream* os)
{
    *os << "keys " << c.from << ".." << c.to << ", note " << c.note << ", bevel " << c.bevel << " -> " << c.expected;
}

class BevelToGainLaw : public ::testing::TestWithParam<BevelCase> {};

TEST_P (BevelToGainLaw, MatchesTable)
{
    const auto c = GetParam();
    EXPECT_FLOAT_EQ (VelocityToGainMapper::bevelToGain (c.from, c.to, c.note, c.bevel), c.expected)
        << c.from << ".." << c.to << " note " << c.note << " bevel " << c.bevel;
}

INSTANTIATE_TEST_SUITE_P (Table, BevelToGainLaw, ::testing::Values (
    // Negative bevel attenuates the low end, the high end keeps 1.
    BevelCase { 36, 48, 36, -0.5f, 0.5f },
    BevelCase { 36, 48, 42, -0.5f, 0.75f },
    BevelCase { 36, 48, 48, -0.5f, 1.0f },
    BevelCase { 36, 48, 36, -1.0f, 0.0f },
    // Positive bevel attenuates the high end, the low end keeps 1.
    BevelCase { 36, 48, 36, 0.5f, 1.0f },
    BevelCase { 36, 48, 42, 0.5f, 0.75f },
    BevelCase { 36, 48, 48, 0.5f, 0.5f },
    BevelCase { 36, 48, 48, 1.0f, 0.0f },
    // No bevel, no tilt.
    BevelCase { 36, 48, 40, 0.0f, 1.0f }),
    [] (const auto& testCase)
    {
        const auto& c = testCase.param;
        return CaseNames::name ("keys " + std::to_string (c.from) + ".." + std::to_string (c.to) + " note "
                                + std::to_string (c.note) + " bevel " + CaseNames::text (c.bevel));
    });

// A key group of one key has no span to tilt across: its key keeps full
// level whatever the bevel, instead of dividing by zero.
TEST (BevelToGain, OneKeyGroupKeepsFullLevel)
{
    for (float bevel : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
        EXPECT_EQ (VelocityToGainMapper::bevelToGain (60, 60, 60, bevel), 1.0f) << "bevel " << bevel;
}

// Key ranges come from the setup document; the widest possible range must
// not overflow while the span is measured.
TEST (BevelToGain, ExtremeRangesGiveFiniteGain)
{
    const float gain = VelocityToGainMapper::bevelToGain (INT_MIN, INT_MAX, 60, 0.5f);
    EXPECT_TRUE (std::isfinite (gain));
    EXPECT_NEAR (gain, 0.75f, 1e-6f);
}
} // namespace

#include "definition/Articulation.h"

TEST (VelocityCurve, CurvesGiveTheLevelsOfTheirDefinition)
{
    struct Case
    {
        const char* text;
        float velocity, level;
    };
    const Case cases[] = {
        { "square", 0.5f, 0.25f },
        { "square", 1.0f, 1.0f },
        { "0:0 64:0.2 127:1", 32.0f / 127.0f, 0.1f },
        { "0:0 64:0.2 127:1", 64.0f / 127.0f, 0.2f },
        { "0:0,64:0.2,127:1", 1.0f, 1.0f },
        // Flat beyond the first and the last point.
        { "20:0.1 100:0.9", 0.0f, 0.1f },
        { "20:0.1 100:0.9", 1.0f, 0.9f },
        { "64:0.5", 0.9f, 0.5f },
    };

    for (const auto& c : cases)
    {
        std::string problem;
        const auto curve = VelocityCurve::parse (c.text, problem);
        EXPECT_TRUE (problem.empty()) << c.text << ": " << problem;
        EXPECT_NEAR (VelocityToGainMapper::curveToGain (curve, c.velocity), c.level, 1.0e-6f) << c.text << " at " << c.velocity;
    }
}

TEST (VelocityCurve, TextThatIsNoCurveIsTheLinearOneAndSaysWhy)
{
    const std::pair<const char*, const char*> cases[] = {
        { "loud", "not a velocity:level point" },
        { "0:0 64", "\"64\" is not a velocity:level point" },
        { "0:0 200:1", "above 127" },
        { "64:0.5 32:1", "does not lie above the point before it" },
        { "0:-1", "not a velocity:level point" },
    };

    for (const auto& [text, why] : cases)
    {
        std::string problem;
        EXPECT_EQ (VelocityCurve::parse (text, problem).kind, VelocityCurve::LINEAR) << text;
        EXPECT_NE (problem.find (why), std::string::npos) << text << ": " << problem;
        EXPECT_NE (problem.find ("\"linear\", \"square\""), std::string::npos) << "says what is expected";
    }

    std::string problem;
    EXPECT_EQ (VelocityCurve::parse ("linear", problem).kind, VelocityCurve::LINEAR);
    EXPECT_TRUE (problem.empty());
}

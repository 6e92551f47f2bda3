#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// How a note is shaped, in the terms of the setup document: the envelope (a
// patch's, or a sound's own) and the law from velocity to level. Plain value
// types, written while loading and only read afterwards.

class AHDSREnvelopeDefinition
{
public:
    // How a stage moves: in a straight line in level, or evenly in decibels
    // (a decay or release of time T falls 100 dB in T; an attack of time T
    // rises from 100 dB down to full level in T).
    enum CURVE
    {
        LINEAR = 0,
        EXPONENTIAL = 1
    };

    AHDSREnvelopeDefinition() = default;
    AHDSREnvelopeDefinition (const AHDSREnvelopeDefinition&) = default;
    AHDSREnvelopeDefinition& operator= (const AHDSREnvelopeDefinition&) = default;
    virtual ~AHDSREnvelopeDefinition() = default;

    float offsetTime = 0.0f;
    float attackTime = 0.0f;
    float holdTime = 0.0f;
    float decayTime = 0.0f;
    float sustainDb = 0.0f;
    float releaseTime = 0.0f;
    int attackCurve = LINEAR;    // a CURVE, kept as int like the other stored modes
    int decayCurve = LINEAR;
    int releaseCurve = LINEAR;
};

// The level a note's velocity gives it.
struct VelocityCurve
{
    enum KIND
    {
        LINEAR = 0,   // the patch's velocity sensitivity decides
        SQUARE = 1,   // (velocity / 127) squared
        POINTS = 2    // straight lines between the points, flat beyond the first and last
    };

    int kind = LINEAR;   // a KIND
    // For POINTS: velocities as fractions of full velocity (0..1), rising,
    // each with its level as a gain factor.
    std::vector<std::pair<float, float>> points;

    // Reads "linear", "square" or points such as "0:0 64:0.3 127:1" (MIDI
    // velocities with levels; blanks or commas between the points). Text that
    // is none of these gives the linear curve and says why in problem.
    static VelocityCurve parse (const std::string& text, std::string& problem);
};

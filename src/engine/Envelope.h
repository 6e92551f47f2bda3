#pragma once

#include "ExactCompare.h"
#include "engine/EnvParameters.h"

#include <cmath>

// Values the voice reads from the parameters at note start and hands to the
// envelope. Times in seconds, sustainLevel a linear factor.
struct EnvelopeSettings
{
    float offsetTime = 0.0f;
    float attackTime = 0.0f;
    float holdTime = 0.0f;
    float decayTime = 0.0f;
    float sustainLevel = 1.0f;
    float releaseTime = 0.1f;
    bool oneShot = false;
    // Stages that move evenly in decibels rather than in a straight line.
    bool exponentialAttack = false;
    bool exponentialDecay = false;
    bool exponentialRelease = false;
};

// The attack-hold-decay-sustain-release envelope of one voice.
// Attack, hold and decay are segments towards their target levels, each a
// straight line in level or, where its curve says so, an even rise or fall
// in decibels; the level then stays where the decay left it. A release
// freezes that level and multiplies it by a factor falling linearly from 1 to
// 0, or evenly in decibels until the note is below the audible floor. A
// straight line steps by adding its increment, an even fall in decibels by
// multiplying by its ratio: one operation a sample either way, so both cost
// the same, and a straight line comes out as it always has.
// Audio thread only: start, startRelease and advance are called from the
// voice's startNote, stopNote and renderNextBlock; none allocates or locks.
class Envelope
{
    // The running state first, where a voice keeps it beside its own most
    // read members.
    float envLevel = 0.0f;
    float envSamplesLeft = -1.0f;   // -1 = no stage running (sustaining)
    bool releasing = false;
    bool oneShot = false;
    int envNumStages = 0;
    int envStage = 0;
    float envTarget = 0.0f;
    float envIncrement = 0.0f;
    float envRatio = 1.0f;
    float releaseLevel = 0.0f;
    float releaseIncrement = 0.0f;
    float releaseRatio = 1.0f;
    float releaseEnd = 0.0f;    // the release factor at or below which the note has ended
    float sampleRate = 44100.0f;
    float releaseTime = 0.0f;   // -1 for a one-shot sound
    bool exponentialAttack = false;
    bool exponentialDecay = false;
    bool exponentialRelease = false;
    bool landsOnTarget = false;   // the running stage moves in decibels

public:
    // Levels at or below this (compared in double) count as silence: a
    // sustain this low ends the note.
    static constexpr double silenceLevel = 6.3e-8;
    // Where a stage that moves in decibels starts from or ends at: 100 dB
    // below full level, under anything a listener hears.
    static constexpr float audibleFloor = 1.0e-5f;

    // Builds the stage list from the settings and starts the attack.
    // sampleRate is the voice's output rate, taken as float.
    // Uses and consumes attackTimeOverride; resets releaseTimeOverride.
    void start (const EnvelopeSettings& settings, float sampleRate) noexcept;

    // Enters the release from whatever stage is running. A one-shot note
    // without a release override keeps its level until its samples end.
    // A second call during a release goes on from the current release level.
    void startRelease (float sampleRate) noexcept;

    // Moves the envelope on by one output sample and gives the factor for
    // that sample. Returns false when the note has ended: the sample must not
    // be written and the voice must stop.
    inline bool advance (float& gain) noexcept;
    // advance for up to n samples, each factor into gains: returns the samples
    // written, fewer than n when the note ended after them. The same factors,
    // with the running state kept out of memory for the length of a stage.
    inline int advance (float* gains, int n) noexcept;

    // Forgets the overrides, as a voice does before every note.
    void clearOverrides() noexcept;

    bool isReleasing() const noexcept          { return releasing; }
    bool isSustaining() const noexcept         { return ! releasing && exactlyEquals (envSamplesLeft, -1.0f); }
    // A sustain above silence stays as it is for as long as the key is held:
    // advancing would give this level, sample after sample.
    bool holdsSteadyLevel() const noexcept
    {
        return isSustaining() && (double) envLevel > silenceLevel && std::isfinite (envLevel);
    }
    int getStage() const noexcept              { return envStage; }
    float getLevel() const noexcept            { return envLevel; }
    float getReleaseLevel() const noexcept     { return releaseLevel; }
    float getReleaseTime() const noexcept      { return releaseTime; }

    // Stage list and start offset; the voice reads offsetTime for the start
    // position of its samples after start().
    EnvParameters envParameters;

    // Seconds, -1 = none. Written by the Sampler (through the voice) before a
    // start or a tail-off. The attack override lengthens the attack to at
    // least its value; the release override replaces the release time, also
    // for one-shot sounds.
    float attackTimeOverride = -1.0f;
    float releaseTimeOverride = -1.0f;

private:
    void enterStage (int stage) noexcept;
};

inline bool Envelope::advance (float& gain) noexcept
{
    if (releasing)
    {
        gain = envLevel * releaseLevel;
        releaseLevel = exactlyEquals (releaseRatio, 1.0f) ? releaseLevel + releaseIncrement : releaseLevel * releaseRatio;

        if (! std::isfinite (releaseLevel))
        {
            releaseLevel = 0.0f;
            return false;
        }

        return releaseLevel > releaseEnd;
    }

    if (envSamplesLeft > 0.0f)
    {
        envLevel = exactlyEquals (envRatio, 1.0f) ? envLevel + envIncrement : envLevel * envRatio;
        envSamplesLeft -= 1.0f;
    }
    else if (exactlyEquals (envSamplesLeft, -1.0f))
    {
        if ((double) envLevel <= silenceLevel)
            return false;
    }
    else
    {
        envIncrement = 0.0f;
        envRatio = 1.0f;
        envSamplesLeft = -1.0f;
        ++envStage;

        // The next stage starts from the exact target of the one that ended,
        // so rounding in a long segment does not carry into the next.
        if (envStage < envNumStages)
        {
            envLevel = envTarget;
            enterStage (envStage);
        }
        else if (landsOnTarget)
        {
            // The last stage moved in decibels: its sustain is its target
            // itself, silence for one below the floor.
            envLevel = envTarget;
        }
    }

    if (! std::isfinite (envLevel))
        envLevel = 0.0f;

    gain = envLevel;
    return true;
}

inline int Envelope::advance (float* gains, int n) noexcept
{
    int s = 0;

    while (s < n)
    {
        if (releasing)
        {
            const float level = envLevel;
            float factor = releaseLevel;
            const float step = releaseIncrement;
            const float ratio = releaseRatio;
            const float end = releaseEnd;
            const bool straight = exactlyEquals (ratio, 1.0f);

            // The sample on which the release ends is not written.
            const auto releaseRun = [&] (auto next)
            {
                for (; s < n; ++s)
                {
                    const float gain = level * factor;
                    factor = next (factor);

                    if (! (std::isfinite (factor) && factor > end))
                    {
                        releaseLevel = std::isfinite (factor) ? factor : 0.0f;
                        return s;
                    }

                    gains[s] = gain;
                }

                releaseLevel = factor;
                return s;
            };

            return straight ? releaseRun ([step] (float f) { return f + step; })
                            : releaseRun ([ratio] (float f) { return f * ratio; });
        }

        if (envSamplesLeft > 0.0f)
        {
            const int from = s;
            float level = envLevel;
            float left = envSamplesLeft;
            const float step = envIncrement;
            const float ratio = envRatio;

            if (exactlyEquals (ratio, 1.0f))
            {
                for (; s < n && left > 0.0f; ++s)
                {
                    level += step;
                    left -= 1.0f;
                    gains[s] = level;
                }
            }
            else
            {
                for (; s < n && left > 0.0f; ++s)
                {
                    level *= ratio;
                    left -= 1.0f;
                    gains[s] = level;
                }
            }

            // A level that is not finite stays so: one that ends the run finite
            // was finite all along. Otherwise the run is made again sample by
            // sample, which sets every level that is not finite to silence.
            if (std::isfinite (level))
            {
                envLevel = level;
                envSamplesLeft = left;
            }
            else
            {
                for (s = from; s < n && envSamplesLeft > 0.0f; ++s)
                    advance (gains[s]);
            }

            continue;
        }

        // A stage's end, or a sustain: one sample at a time.
        if (! advance (gains[s]))
            return s;

        ++s;
    }

    return s;
}


#include "engine/Envelope.h"

#include <algorithm>
#include <cmath>

void Envelope::start (const EnvelopeSettings& settings, float newSampleRate) noexcept
{
    sampleRate = newSampleRate;

    envParameters.offsetTime = settings.offsetTime;
    envParameters.startLevel = 0.0f;

    // Stages 0 to 2 fit the capacity reserved by EnvParameters, so these
    // overwrite or append without allocating and cannot throw.
    envParameters.setParameter (0, settings.attackTime, 1.0f);
    envParameters.setParameter (1, settings.holdTime, 1.0f);
    envParameters.setParameter (2, settings.decayTime, settings.sustainLevel);

    oneShot = settings.oneShot;
    releaseTime = oneShot ? -1.0f : settings.releaseTime;
    exponentialAttack = settings.exponentialAttack;
    exponentialDecay = settings.exponentialDecay;
    exponentialRelease = settings.exponentialRelease;

    releasing = false;
    releaseLevel = 1.0f;
    releaseRatio = 1.0f;
    releaseEnd = 0.0f;

    // A legato or retriggered note attacks at least as slowly as the
    // override asks; a shorter override leaves the patch's attack alone.
    const float attackTime = envParameters.times.empty() ? 0.0f : envParameters.times.front();

    if (attackTimeOverride >= 0.0f && attackTimeOverride >= attackTime)
    {
        envParameters.setParameter (0, attackTimeOverride, 1.0f);
        attackTimeOverride = 0.0f;
    }

    releaseTimeOverride = -1.0f;

    // Both lists are the same length unless someone wrote them directly;
    // never step past the shorter one.
    envNumStages = (int) std::min (envParameters.times.size(), envParameters.levels.size());
    envStage = 0;
    envLevel = envTarget = envParameters.startLevel;
    envIncrement = 0.0f;
    envRatio = 1.0f;
    envSamplesLeft = -1.0f;

    if (envStage < envNumStages)
        enterStage (envStage);
}

void Envelope::enterStage (int stage) noexcept
{
    envTarget = envParameters.levels[(size_t) stage];
    // One sample more than the duration, so a stage of 0 s still moves the
    // level onto its target in one step.
    envSamplesLeft = sampleRate * envParameters.times[(size_t) stage] + 1.0f;
    envIncrement = (envTarget - envLevel) / envSamplesLeft;
    envRatio = 1.0f;
    landsOnTarget = false;

    const bool rising = envTarget > envLevel;
    const bool inDecibels = (stage == 0 && exponentialAttack && rising) || (stage == 2 && exponentialDecay && ! rising);

    if (! inDecibels || ! (envTarget != envLevel))
        return;

    // Evenly in decibels between the two levels, neither below the floor: an
    // attack of time T rises 100 dB in T, a decay of time T falls 100 dB in T
    // and so reaches a sustain 20 dB down in T / 5. The stage's last step
    // lands on the target itself, as a straight line's does.
    const double from = std::max ((double) envLevel, (double) audibleFloor);
    const double to = std::max ((double) envTarget, (double) audibleFloor);
    const double decibels = std::abs (20.0 * std::log10 (to / from));
    const double steps = std::floor (std::max (0.0, (double) sampleRate * (double) envParameters.times[(size_t) stage] * decibels / 100.0)) + 1.0;

    landsOnTarget = true;
    envLevel = (float) from;
    envSamplesLeft = (float) steps;
    envIncrement = 0.0f;
    envRatio = (float) std::pow (to / from, 1.0 / steps);

    // A sustain below the floor is silence: the decay ends the note there.
    if (envTarget < audibleFloor)
        envTarget = 0.0f;
}

void Envelope::startRelease (float newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    releaseRatio = 1.0f;
    releaseEnd = 0.0f;

    float numSamples;

    if (releaseTimeOverride >= 0.0f)
    {
        numSamples = std::trunc (releaseTimeOverride * sampleRate);
    }
    else if (oneShot)
    {
        // One-shot sounds play to the end of their samples.
        releaseIncrement = 0.0f;
        releasing = true;
        releaseTimeOverride = -1.0f;
        return;
    }
    else
    {
        numSamples = std::trunc (releaseTime * sampleRate);

        if (exponentialRelease)
        {
            // 100 dB in the release time, from wherever the note is, until
            // it lies below the floor.
            releaseIncrement = 0.0f;
            // Below 1 however long the release, or the note would never end.
            releaseRatio = numSamples > 0.0f ? std::min ((float) std::pow ((double) audibleFloor, 1.0 / (double) numSamples),
                                                         std::nextafter (1.0f, 0.0f))
                                             : 0.0f;
            releaseEnd = envLevel > 0.0f ? audibleFloor / envLevel : 1.0f;
            releasing = true;
            releaseTimeOverride = -1.0f;
            return;
        }
    }

    // Truncated as a float so that huge times cannot overflow an integer.
    releaseIncrement = numSamples > 0.0f ? (float) (-1.0 / (double) numSamples) : -1.0f;
    releasing = true;
    releaseTimeOverride = -1.0f;
}

void Envelope::clearOverrides() noexcept
{
    attackTimeOverride = -1.0f;
    releaseTimeOverride = -1.0f;
}

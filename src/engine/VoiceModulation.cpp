#include "engine/VoiceModulation.h"

#include "definition/Articulation.h"

#include <algorithm>
#include <cmath>

namespace
{
// Cutoffs are added up in cents above the frequency of key 0.
constexpr double keyZeroHz = 8.17579891564;

float centsOf (float hz) noexcept
{
    return (float) (1200.0 * std::log2 (std::max ((double) hz, 1.0) / keyZeroHz));
}

float hzOf (float cents) noexcept
{
    return (float) (keyZeroHz * std::exp2 ((double) cents / 1200.0));
}

VoiceFilterShape shapeOf (const FilterDefinition& filter) noexcept
{
    VoiceFilterShape shape;
    shape.poles = filter.poles == 4 ? 4 : 2;

    switch (filter.type)
    {
        case FilterDefinition::HIGHPASS: shape.type = VoiceFilterShape::Type::highpass; break;
        case FilterDefinition::BANDPASS: shape.type = VoiceFilterShape::Type::bandpass; break;
        case FilterDefinition::NOTCH:    shape.type = VoiceFilterShape::Type::notch; break;
        default:                         shape.type = VoiceFilterShape::Type::lowpass; break;
    }

    return shape;
}

float finiteOr (float value, float otherwise) noexcept
{
    return std::isfinite (value) ? value : otherwise;
}
} // namespace

void VoiceModulation::start (const ModulationDefinition& definition, const ControllersDefinition* controllers, int key,
                             float velocity, double rate) noexcept
{
    sampleRate = (float) (rate > 0.0 ? rate : 44100.0);
    frame = 0.0;
    lastLevel = 1.0f;

    const auto* filterDefinition = definition.filter ? &*definition.filter : nullptr;
    const auto* vibratoDefinition = definition.vibrato ? &*definition.vibrato : nullptr;
    const auto* lfoDefinition = definition.lfo ? &*definition.lfo : nullptr;

    vibrato.start (vibratoDefinition != nullptr ? (const LfoTiming&) *vibratoDefinition : LfoTiming {}, sampleRate);
    vibratoDepth = vibratoDefinition != nullptr ? finiteOr (vibratoDefinition->depth, 0.0f) : 0.0f;
    // The wheel deepens the vibrato of a sound that has one (a Vibrato of
    // no depth gives one the wheel alone moves).
    wheelVibrato = controllers != nullptr && vibratoDefinition != nullptr
                 ? std::max (0.0f, finiteOr (controllers->modWheelToVibrato, 0.0f)) : 0.0f;

    if (lfoDefinition != nullptr)
    {
        lfo.start (*lfoDefinition, sampleRate);
        lfoToPitch = finiteOr (lfoDefinition->toPitch, 0.0f);
        lfoToCutoff = finiteOr (lfoDefinition->toCutoff, 0.0f);
        lfoToLevel = finiteOr (lfoDefinition->toLevel, 0.0f);
    }
    else
    {
        lfoToPitch = lfoToCutoff = lfoToLevel = 0.0f;
    }

    pitchMoves = vibratoDepth != 0.0f || lfoToPitch != 0.0f;
    levelMoves = lfoToLevel != 0.0f;
    filtered = filterDefinition != nullptr;
    followsCutoffController = false;

    if (! filtered)
    {
        filterMoves = false;
        return;
    }

    const auto& f = *filterDefinition;
    baseCutoffCents = centsOf (finiteOr (f.cutoff, 20000.0f))
                    + finiteOr (f.keyTrack, 0.0f) * (float) (key - f.keyCenter)
                    + finiteOr (f.velocityTrack, 0.0f) * std::clamp (velocity, 0.0f, 1.0f);
    resonanceDb = finiteOr (f.resonanceDb, 0.0f);
    envelopeDepth = finiteOr (f.depth, 0.0f);

    if (controllers != nullptr && controllers->cutoffCC >= 0 && controllers->cutoffCCDepth != 0.0f)
    {
        followsCutoffController = true;
        cutoffControllerDepth = finiteOr (controllers->cutoffCCDepth, 0.0f);
    }

    EnvelopeSettings settings;
    settings.attackTime = std::max (0.0f, finiteOr (f.attack, 0.0f));
    settings.holdTime = std::max (0.0f, finiteOr (f.hold, 0.0f));
    settings.decayTime = std::max (0.0f, finiteOr (f.decay, 0.0f));
    settings.sustainLevel = std::clamp (finiteOr (f.sustain, 1.0f), 0.0f, 1.0f);
    settings.releaseTime = std::max (0.0f, finiteOr (f.release, 0.0f));
    settings.exponentialAttack = f.attackCurve == AHDSREnvelopeDefinition::EXPONENTIAL;
    settings.exponentialDecay = f.decayCurve == AHDSREnvelopeDefinition::EXPONENTIAL;
    settings.exponentialRelease = f.releaseCurve == AHDSREnvelopeDefinition::EXPONENTIAL;
    filterEnvelope.clearOverrides();
    filterEnvelope.start (settings, sampleRate);
    envelopeLevel = 0.0f;

    filterMoves = envelopeDepth != 0.0f || lfoToCutoff != 0.0f || followsCutoffController;
    steadyCutoffHz = 0.0f;
    voiceFilter.prepare (shapeOf (f), rate);
}

void VoiceModulation::release() noexcept
{
    if (filtered && envelopeDepth != 0.0f)
        filterEnvelope.startRelease (sampleRate);
}

float VoiceModulation::envelopeLevelAfter (int n) noexcept
{
    if (envelopeDepth == 0.0f)
        return 0.0f;

    // The level of the envelope's last frame; one that has ended rests at 0.
    n = std::clamp (n, 1, (int) envelopeScratch.size());
    const int written = filterEnvelope.advance (envelopeScratch.data(), n);
    envelopeLevel = written == n ? envelopeScratch[(size_t) n - 1] : 0.0f;
    return envelopeLevel;
}

float VoiceModulation::pitchCentsAt (double at, float wheel) const noexcept
{
    float cents = 0.0f;
    const float depth = vibratoDepth + wheel * wheelVibrato;

    if (depth != 0.0f)
        cents += depth * vibrato.valueAt (at);

    if (lfoToPitch != 0.0f)
        cents += lfoToPitch * lfo.valueAt (at);

    return cents;
}

ModulationStep VoiceModulation::step (int n, const ChannelControllers::Segment& controls, const FilterShift& shift) noexcept
{
    ModulationStep values;
    const double middle = frame + 0.5 * (double) n;
    const double end = frame + (double) n;

    // Pitch is held over the frames: taken at their middle, it is right on average.
    values.pitchCents = pitchCentsAt (middle, 0.5f * (controls.from[ChannelControllers::modWheel]
                                                      + controls.to[ChannelControllers::modWheel]));

    if (levelMoves)
    {
        values.levelFrom = lastLevel;
        lastLevel = std::pow (10.0f, lfoToLevel * lfo.valueAt (end) / 20.0f);
        values.levelTo = lastLevel;
    }

    if (filtered && ! filterMoves)
    {
        // A cutoff nothing moves is worked out again only when the host's
        // shift changes.
        if (! (shift.cutoffCents == steadyShift.cutoffCents && shift.resonanceDb == steadyShift.resonanceDb && steadyCutoffHz > 0.0f))
        {
            steadyShift = shift;
            steadyCutoffHz = hzOf (std::clamp (baseCutoffCents + shift.cutoffCents, 0.0f, 20000.0f));
        }

        values.cutoffHz = steadyCutoffHz;
        values.resonanceDb = resonanceDb + shift.resonanceDb;
    }
    else if (filtered)
    {
        float cents = baseCutoffCents + shift.cutoffCents + envelopeDepth * envelopeLevelAfter (n);

        if (lfoToCutoff != 0.0f)
            cents += lfoToCutoff * lfo.valueAt (end);

        if (followsCutoffController)
            cents += cutoffControllerDepth * controls.to[ChannelControllers::cutoff];

        values.cutoffHz = hzOf (std::clamp (cents, 0.0f, 20000.0f));
        values.resonanceDb = resonanceDb + shift.resonanceDb;
    }

    frame = end;
    return values;
}

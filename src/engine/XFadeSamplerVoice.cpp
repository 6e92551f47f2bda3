#include "engine/XFadeSamplerVoice.h"

#include "ExactCompare.h"
#include "container/SampleBin.h"
#include "definition/PatchDefinition.h"
#include "Decibels.h"
#include "engine/PitchWheel.h"
#include "engine/VelocityToGainMapper.h"
#include "engine/VoiceKernels.h"
#include "engine/XFadeSamplerSound.h"
#include "parameters/PluginParameters.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// Gains from a setup document are unbounded; a NaN becomes silence and
// anything beyond the ceiling is held at it, so products stay finite.
inline float boundedGain (float gain) noexcept
{
    if (std::isnan (gain))
        return 0.0f;

    return std::clamp (gain, -Limits::maxVoiceGain, Limits::maxVoiceGain);
}

// Linear balance: the centre keeps both sides at full level, a side at full
// pan goes to silence.
inline float balanceLeft (float pan) noexcept    { return pan > 0.0f ? 1.0f - pan : 1.0f; }
inline float balanceRight (float pan) noexcept   { return pan < 0.0f ? 1.0f + pan : 1.0f; }

// A vector run shorter than this costs more to plan than it saves.
constexpr int minVectorRun = 8;
// Samples stepped one by one after a run could not be planned (the first
// frames, where binades are short, or a tie) before planning again.
constexpr int perSampleStretch = 16;

// The longest run of the vector mixers from a position on, up to maxCount
// samples, that reads no frame past lastLeftFrame + 1. The entry keeps its
// stride from block to block while the position stays in its binade.
VoiceKernels::Run vectorRunFrom (ElementPlayData& entry, float position, double lastLeftFrame, int maxCount) noexcept
{
    if (! entry.stride.holds (position, entry.increment))
        entry.stride = VoiceKernels::planStride (position, entry.increment);

    return VoiceKernels::runFrom (entry.stride, position, lastLeftFrame, maxCount);
}

// The frames a block like the one just played reads next, from a frame on,
// as far as the window just read holds them.
template <typename Frame>
forcedinline NextFrames framesAt (int i, const LayerStreamer::FrameWindow& window, int n, float increment) noexcept
{
    if (window.left == nullptr || i < window.first || i >= window.end)
        return {};

    const auto* const right = static_cast<const Frame*> (window.right);
    const int frames = std::min (window.end - i, (int) ((float) n * increment) + 2);
    return { static_cast<const Frame*> (window.left) + (i - window.first),
             right != nullptr ? right + (i - window.first) : nullptr,
             frames * (int) sizeof (Frame) };
}
}

XFadeSamplerVoice::XFadeSamplerVoice (PluginParameters* params, SampleBin* bin, SampleLoader* sampleLoader)
    : parameters (params), sampleBin (bin), streamer (sampleLoader)
{
    elementPlayData.reserve ((size_t) Limits::maxSoundElements);
}

XFadeSamplerVoice::~XFadeSamplerVoice() = default;

int XFadeSamplerVoice::getLayerNumber() const noexcept
{
    if (currentSound == nullptr || currentSound->definition == nullptr)
        return -1;

    return currentSound->definition->layer;
}

void XFadeSamplerVoice::prepare (const VoiceStart& nextStart) noexcept
{
    start = nextStart;
    releaseTimeOverride = -1.0f;
    tailOffAccepted = false;
    soundGain = 1.0f;
    layer = -1;
    numElements = 0;
    numActiveElements = 0;
    noteVelocity = 0.0f;
    pressureCaught = false;
    firstActiveElement = 0;
    lastActiveElement = 0;
    forgetOutputGains();
}

float XFadeSamplerVoice::currentTuning() const noexcept
{
    const auto* definition = currentSound != nullptr ? currentSound->definition : nullptr;
    const int soundSemitones = definition != nullptr ? definition->tuneSt : 0;
    const float soundCents = definition != nullptr ? definition->fineTuneCents : 0.0f;

    // Added left to right in float, so equal settings give bit-equal pitches
    // however the sum is reached. A placement's whole semitones sit next to
    // its cents; at 0 they leave the sum bit-equal to one without them.
    return (float) parameters->tuneSt->get() + (float) soundSemitones + soundCents / 100.0f + parameters->tune->get()
         + (float) start.keyGroupValues.tuneSt + start.keyGroupValues.tune;
}

float XFadeSamplerVoice::pitchIncrement (const SampleBinSample& sample, float bend, float tuning) const noexcept
{
    // Wide difference: both notes may come from a setup document.
    const auto noteDifference = (float) ((long long) start.pitchNote - (long long) currentSound->definition->centerNote);
    const float x = (noteDifference + bend + tuning) / 12.0f;
    const double ratio = std::exp2 ((double) x);
    const double outputRate = (double) (float) getSampleRate();
    const auto increment = (float) ((double) sample.sampleRate * ratio / outputRate);

    // A NaN would freeze the read position on garbage; a standing position is
    // the harmless reading of a pitch that cannot be computed. Infinity is
    // fine: the entry passes its end at once.
    return increment >= 0.0f ? increment : 0.0f;
}

VoiceBlockParameters VoiceBlockParameters::read (const PluginParameters& parameters) noexcept
{
    VoiceBlockParameters block;
    block.gain = parameters.gain->get();
    block.pan = parameters.pan->get();

    for (size_t l = 0; l < block.layerGains.size(); ++l)
        block.layerGains[l] = parameters.layerGain[l]->get();

    // Parameter sets made without them (tests) leave every filter as written.
    if (parameters.cutoff != nullptr && parameters.resonance != nullptr)
        block.filterShift = { parameters.cutoff->get(), parameters.resonance->get() };

    return block;
}

float XFadeSamplerVoice::layerGain (const VoiceBlockParameters& block) const noexcept
{
    // Only four layers have a gain parameter; a sound placed on any other
    // layer plays at unity rather than borrowing a neighbour's gain.
    if (layer < 0 || layer >= Limits::numLayers)
        return 1.0f;

    return block.layerGains[(size_t) layer];
}

void XFadeSamplerVoice::setLookahead (VoiceLookahead* slot) noexcept
{
    lookahead = slot;
    setCurrentSound (currentSound);
}

void XFadeSamplerVoice::setCurrentSound (XFadeSamplerSound* sound) noexcept
{
    currentSound = sound;

    if (lookahead != nullptr)
        lookahead->sounding = sound != nullptr;
}

void XFadeSamplerVoice::clearCurrentNote() noexcept
{
    key = -1;
    channel = 0;
}

void XFadeSamplerVoice::startNote (const NoteStart& note) noexcept
{
    if (currentSound != nullptr)
        stopNote (0.0f, false);

    prepare (note.values);
    key = note.key;
    channel = note.channel;
    order = note.order;
    keyDown = true;
    sostenutoPedalDown = false;
    sustainPedalDown = note.sustainPedalDown;
    beginNote (note.sound, note.velocity);

    if (note.crossFadeInput >= 0.0f)
        calcXFade (note.crossFadeInput);
}

void XFadeSamplerVoice::beginNote (XFadeSamplerSound* sound, float velocity) noexcept
{
    setCurrentSound (sound);

    if (currentSound == nullptr || currentSound->definition == nullptr)
    {
        setCurrentSound (nullptr);
        layer = -1;
        clearCurrentNote();
        return;
    }

    const SoundDefinition& definition = *currentSound->definition;

    layer = definition.layer;
    noteVelocity = velocity;
    pressureCaught = false;

    // A reused voice may still hold the previous note's ring buffers.
    giveBackRingBuffers();
    elementPlayData.clear();
    numStreamingEntries = 0;
    numElements = (int) currentSound->elements.size();

    EnvelopeSettings settings = currentSound->envelopeFor (*parameters);
    settings.oneShot = definition.oneShot;

    const float tuning = currentTuning();
    const float offsetTime = start.offsetTimeOverride >= 0.0f ? start.offsetTimeOverride : settings.offsetTime;
    const size_t numDefinitions = definition.soundElementDefinitions.size();

    for (size_t e = 0; e < currentSound->elements.size() && e < numDefinitions; ++e)
    {
        // The play data never grow here: that would allocate on the audio thread.
        if (elementPlayData.size() >= elementPlayData.capacity())
            break;

        auto& element = currentSound->elements[e];
        const int take = element.chooseTake (*random);
        SampleBinSample* sample = take >= 0 ? element.samples[(size_t) take] : nullptr;

        // Without a rate the sample has no pitch to play at.
        if (sample == nullptr || sample->sampleRate <= 0)
            continue;

        const SoundElementDefinition& elementDefinition = definition.soundElementDefinitions[e];

        ElementPlayData entry;
        entry.increment = pitchIncrement (*sample, 0.0f, tuning);
        entry.baseIncrement = entry.increment;
        // Whole frames; a start past the end simply ends the entry on its first sample.
        entry.position = std::max (0.0f, std::trunc (offsetTime * (float) sample->sampleRate));
        entry.countFromNear();
        entry.length = std::max (0, sample->lengthInSamples);
        entry.elementGain = decibelsToGain (elementDefinition.gainDb);
        entry.currentGain = 1.0f;

        if (const auto* buffer = sample->buffer.get(); buffer != nullptr && buffer->getNumChannels() > 0)
        {
            entry.left = buffer->getReadPointer (0);
            entry.right = buffer->getNumChannels() > 1 ? buffer->getReadPointer (1) : nullptr;
            entry.format = buffer->getFormat();
            entry.memoryFrames = buffer->getNumSamples();
        }

        entry.active = true;
        entry.velocityRangeFrom = elementDefinition.velocityRangeFrom;
        entry.velocityRangeTo = elementDefinition.velocityRangeTo;
        entry.xFadeVelocityTo = elementDefinition.xFadeVelocityTo;
        entry.sample = sample;
        entry.ringBuffer = nullptr;

        if ((size_t) take < element.loops.size())
            startLoop (entry, element.loops[(size_t) take]);

        // A streamed layer plays only with a ring to stream through; without one
        // the note goes on without it. A loop's frames stay in memory, so a layer
        // that loops to its end never reads from a ring.
        const bool loopsToTheEnd = entry.looping && ! entry.loopsUntilRelease;

        if (start.streaming.enabled && sample->streamed && entry.memoryFrames > 0 && ! loopsToTheEnd)
        {
            entry.ringBuffer = sampleBin != nullptr ? sampleBin->requestRingBuffer (entry.format, entry.right != nullptr ? 2 : 1)
                                                    : nullptr;

            if (entry.ringBuffer == nullptr)
                continue;

            ++numStreamingEntries;
        }

        elementPlayData.push_back (entry);
    }

    numActiveElements = (int) elementPlayData.size();
    stereoEntries = std::any_of (elementPlayData.begin(), elementPlayData.end(),
                                 [] (const ElementPlayData& entry) { return entry.right != nullptr; });

    soundPanLeft = balanceLeft (definition.pan);
    soundPanRight = balanceRight (definition.pan);

    envelope.attackTimeOverride = start.attackTimeOverride;
    envelope.releaseTimeOverride = releaseTimeOverride;
    envelope.start (settings, (float) getSampleRate());
    start.attackTimeOverride = envelope.attackTimeOverride;
    releaseTimeOverride = -1.0f;
    start.offsetTimeOverride = -1.0f;
    releasing = false;

    soundGain = decibelsToGain (definition.gainDb - start.releaseAttenuationDb);
    forgetOutputGains();

    // Only a note with a filter or an LFO takes the modulated path; any
    // other renders as it always has.
    appliedModulationCents = 0.0f;
    modulated = definition.modulation.any();

    if (modulated)
        modulation.start (definition.modulation, start.controllers, start.pitchNote, velocity, getSampleRate());
    else
        modulation.stop();

    // A note that starts at or past the point where the first refill is due
    // asks for it now rather than a block later.
    if (numStreamingEntries > 0 && streamer.queuesLoads())
        scheduleLoads (0);
}

void XFadeSamplerVoice::startLoop (ElementPlayData& entry, const SampleLoop& loop) noexcept
{
    entry.looping = loop.isOn() && loop.fits (entry.length);

    if (! entry.looping)
        return;

    entry.loopsUntilRelease = loop.mode == SampleLoop::SUSTAIN;
    entry.loopStart = loop.start;
    entry.loopEnd = loop.end;
    const int loopFrames = loop.end - loop.start + 1;
    entry.loopCrossfade = std::clamp (loop.crossfade, 0, std::min (loop.start, loopFrames));
    entry.loopFadeStart = loop.end + 1 - entry.loopCrossfade;
    entry.loopLength = (float) loopFrames;

    // A start offset past the loop's end begins inside the loop.
    if (entry.frame() > (double) entry.loopEnd)
        entry.wrapIntoLoop();
}

void XFadeSamplerVoice::stopNote (float, bool allowTailOff) noexcept
{
    // Key and pedal releases pass a note its key's release started.
    if (allowTailOff && start.releaseTrigger && ! tailOffAccepted)
        return;

    tailOffAccepted = false;

    if (allowTailOff)
    {
        envelope.releaseTimeOverride = releaseTimeOverride;
        envelope.startRelease ((float) getSampleRate());
        releasing = true;

        if (modulated)
            modulation.release();

        // A sustain loop lets go with the key: the sample plays on from where it is.
        for (auto& entry : elementPlayData)
            if (entry.loopsUntilRelease)
                entry.looping = false;
    }
    else
    {
        setCurrentSound (nullptr);
        layer = -1;
        clearCurrentNote();
        giveBackRingBuffers();
        modulated = false;
        modulation.stop();
    }

    releaseTimeOverride = -1.0f;
}

void XFadeSamplerVoice::choke (float seconds) noexcept
{
    letGo();
    setReleaseTimeOverride (seconds);
    stopNote (1.0f, true);
}

void XFadeSamplerVoice::giveBackRingBuffers() noexcept
{
    for (auto& entry : elementPlayData)
    {
        if (entry.ringBuffer != nullptr)
        {
            if (sampleBin != nullptr)
                sampleBin->returnRingBuffer (entry.ringBuffer);

            entry.ringBuffer = nullptr;
        }
    }

    numStreamingEntries = 0;
}

void XFadeSamplerVoice::pitchWheelMoved (int newPitchWheelValue) noexcept
{
    if (currentSound == nullptr || currentSound->definition == nullptr)
        return;

    const float bend = (float) parameters->pitchWheelRange->get() * PitchWheel::fraction<float> (newPitchWheelValue);
    const float tuning = currentTuning();

    for (auto& entry : elementPlayData)
        if (entry.sample != nullptr)
            entry.baseIncrement = pitchIncrement (*entry.sample, bend, tuning);

    retune (appliedModulationCents);
}

void XFadeSamplerVoice::retune (float modulationCents) noexcept
{
    appliedModulationCents = modulationCents;
    // Without modulation every entry plays at its own increment exactly.
    const auto ratio = (float) std::exp2 ((double) modulationCents / 1200.0);

    for (auto& entry : elementPlayData)
        entry.increment = modulationCents != 0.0f ? entry.baseIncrement * ratio : entry.baseIncrement;
}

void XFadeSamplerVoice::calcXFade (float x) noexcept
{
    firstActiveElement = lastActiveElement = -1;
    const auto* definition = currentSound != nullptr ? currentSound->definition : nullptr;

    if (definition != nullptr && definition->velocityCurve.kind != VelocityCurve::LINEAR)
        velocityGain = VelocityToGainMapper::curveToGain (definition->velocityCurve, x);
    else
        velocityGain = VelocityToGainMapper::velocityToGain (parameters->veloSens->get(), x);

    const bool xFade = definition != nullptr && definition->xFade;
    const int numEntries = (int) elementPlayData.size();

    for (int k = 0; k < numEntries; ++k)
    {
        auto& entry = elementPlayData[(size_t) k];
        const float weight = VelocityToGainMapper::layerWeight (xFade, x, noteVelocity, entry.velocityRangeFrom,
                                                                entry.velocityRangeTo, entry.xFadeVelocityTo);

        entry.currentGain = boundedGain ((weight * velocityGain) * entry.elementGain);

        if (entry.currentGain > 0.0f)
        {
            if (firstActiveElement == -1 || firstActiveElement > k)
                firstActiveElement = k;

            if (lastActiveElement < k)
                lastActiveElement = k;
        }
    }

    // Pressure can raise a silent layer later, so every layer keeps moving.
    if (parameters->pressureMode->getIndex() != PatchDefinition::VELOCITY)
    {
        firstActiveElement = 0;
        lastActiveElement = numEntries - 1;
    }
}

void XFadeSamplerVoice::pressureCatchUp (float pressure) noexcept
{
    if (! pressureCaught && pressure < noteVelocity)
        return;

    pressureCaught = true;
    calcXFade (pressure);
}

void XFadeSamplerVoice::pressureCatchDown (float pressure) noexcept
{
    if (! pressureCaught && pressure > noteVelocity)
        return;

    pressureCaught = true;
    calcXFade (pressure);
}

template <bool stereo>
int XFadeSamplerVoice::renderElementAnyFormat (ElementPlayData& entry, float* sumL, float* sumR, int n, int& lateReads,
                                               NextFrames& next) noexcept
{
    return entry.format == FrameFormat::int16 ? renderElement<stereo, std::int16_t> (entry, sumL, sumR, n, lateReads, next)
                                              : renderElement<stereo, float> (entry, sumL, sumR, n, lateReads, next);
}

template <bool stereo, typename Frame>
int XFadeSamplerVoice::renderElement (ElementPlayData& entry, float* sumL, float* sumR, int n, int& lateReads,
                                      NextFrames& next) noexcept
{
    // Positions count from the entry's origin, which moves up to the
    // position's whole frame on the sample whose step first takes it to
    // rebaseAt, so that the float steps stay fine however far into the sample
    // the note is. That sample is the same whatever the blocks and windows:
    // every step is checked against the limit, vector runs end before it.
    int origin = entry.origin;
    const int length = entry.length;
    // Past endLimit the entry ends, or, while it loops, wraps; past the limit
    // it ends, wraps or moves its origin: one comparison per sample. Both
    // count from the origin, as does the length.
    auto endLimit = entry.endFromOrigin();
    auto limit = std::min (endLimit, ElementPlayData::rebaseAt);
    const float increment = entry.increment;
    const float gain = entry.currentGain;
    float position = entry.position;
    // A wrap moves the origin back into the loop, a rebase up to the position.
    const auto moved = [&]
    {
        position = entry.position;
        origin = entry.origin;
        endLimit = entry.endFromOrigin();
        limit = std::min (endLimit, ElementPlayData::rebaseAt);
    };
    const auto wrap = [&]
    {
        entry.position = position;
        entry.wrapIntoLoop();
        moved();
    };
    const auto rebase = [&]
    {
        entry.position = position;
        entry.rebase();
        moved();
    };
    const auto& mixers = VoiceKernels::current().of<Frame>();
    const auto mixMono = mixers.mono;
    const auto mixStereo = mixers.stereo;

    // Also catches a start offset past the end. Inside the loop the position is
    // then always below the length, so truncating it to int is safe.
    if (! (position < (float) (length - origin)))
    {
        entry.active = false;
        return 0;
    }

    int s = 0;
    LayerStreamer::FrameWindow lastRead;

    while (s < n)
    {
        // Frames i and i + 1 both lie in one window for most samples: memory, or
        // one ring half. Runs inside a window stay plain loops.
        const auto window = LayerStreamer::windowAt (entry, origin + (int) position);
        const int first = window.first - origin;
        const int end = std::min (window.end - origin, (int) ElementPlayData::rebaseAt);

        if (window.left != nullptr)
        {
            lastRead = window;
            const auto* const left = static_cast<const Frame*> (window.left);
            const auto* const right = static_cast<const Frame*> (window.right != nullptr ? window.right : window.left);
            // The highest position whose two frames both lie in the window.
            const auto lastLeftFrame = (double) (end - 1);
            int perSampleUntil = s;

            for (; s < n; ++s)
            {
                // Runs whose positions are proven equal to the chain of additions
                // go to the vector mixers; the per-sample steps below cover the
                // window's edge, binade crossings and whatever cannot be proven.
                if (mixMono != nullptr && s >= perSampleUntil)
                {
                    const auto run = vectorRunFrom (entry, position, lastLeftFrame, n - s);

                    if (run.count >= minVectorRun)
                    {
                        if constexpr (stereo)
                            mixStereo (left, right, first, end - first, position, run.step, run.count, gain, sumL + s, sumR + s);
                        else
                            mixMono (left, first, end - first, position, run.step, run.count, gain, sumL + s);

                        // Exact, as every position of the run.
                        position += (float) run.count * run.step;
                        s += run.count;

                        if (s == n)
                            break;
                    }

                    perSampleUntil = s + perSampleStretch;
                }

                const auto i = (int) position;

                if (i + 1 >= end)
                    break;

                const float f = position - (float) i;
                sumL[s] += (frameValue (left[i - first]) * (1.0f - f) + frameValue (left[i - first + 1]) * f) * gain;

                if constexpr (stereo)
                    sumR[s] += (frameValue (right[i - first]) * (1.0f - f) + frameValue (right[i - first + 1]) * f) * gain;

                position += increment;

                if (position >= limit)
                {
                    // The moved origin or the wrapped position may lie outside this window.
                    if (position < endLimit || entry.looping)
                    {
                        position < endLimit ? rebase() : wrap();
                        ++s;
                        break;
                    }

                    entry.position = position;
                    entry.active = false;
                    return s;
                }
            }
        }
        else
        {
            for (; s < n; ++s)
            {
                if ((int) position + 1 >= end)
                    break;

                lateReads += window.late ? 1 : 0;
                position += increment;

                if (position >= limit)
                {
                    // The moved origin or the wrapped position may lie outside this window.
                    if (position < endLimit || entry.looping)
                    {
                        position < endLimit ? rebase() : wrap();
                        ++s;
                        break;
                    }

                    entry.position = position;
                    entry.active = false;
                    return s;
                }
            }
        }

        if (s == n)
            break;

        // One sample whose two frames lie in different windows, or whose left
        // frame is the sample's last, which is never the left point of an
        // interpolation.
        const auto i = (int) position;
        const float f = position - (float) i;

        if (i + 1 < length - origin || entry.looping)
        {
            float l0, l1, r0, r1;
            bool late = false;
            LayerStreamer::fetchFrame (entry, origin + i, l0, r0, late);
            LayerStreamer::fetchFrame (entry, origin + i + 1, l1, r1, late);
            lateReads += late ? 1 : 0;
            sumL[s] += (l0 * (1.0f - f) + l1 * f) * gain;

            if constexpr (stereo)
                sumR[s] += (r0 * (1.0f - f) + r1 * f) * gain;
        }

        position += increment;

        if (position >= limit)
        {
            if (position < endLimit)
            {
                rebase();
            }
            else if (! entry.looping)
            {
                entry.position = position;
                entry.active = false;
                return s;
            }
            else
            {
                wrap();
            }
        }

        ++s;
    }

    entry.position = position;

    if (next.left == nullptr)
        next = framesAt<Frame> (origin + (int) position, lastRead, n, increment);

    return -1;
}

// Inlined: the path of most blocks, where each call costs its share.
forcedinline bool XFadeSamplerVoice::mixStraightIntoOutput (const VoiceKernels::Output& out, int n, NextFrames& next) noexcept
{
    const auto& mixers = VoiceKernels::current();
    const int last = std::min (lastActiveElement, (int) elementPlayData.size() - 1);

    // The per-sample set mixes into the sums alone.
    if (mixers.floats.monoToOutput == nullptr || firstActiveElement > last || ! envelope.holdsSteadyLevel())
        return false;

    auto& lastEntry = elementPlayData[(size_t) last];

    return lastEntry.format == FrameFormat::int16 ? mixLastLayerIntoOutput (mixers.int16s, lastEntry, last, out, n, next)
                                                  : mixLastLayerIntoOutput (mixers.floats, lastEntry, last, out, n, next);
}

template <typename Frame>
forcedinline bool XFadeSamplerVoice::mixLastLayerIntoOutput (const VoiceKernels::FrameMixers<Frame>& mixers,
                                                             ElementPlayData& entry, int last, const VoiceKernels::Output& out,
                                                             int n, NextFrames& next) noexcept
{
    const float position = entry.position;
    const int origin = entry.origin;

    if (! entry.active || ! (position < (float) (entry.length - origin)))
        return false;

    const auto window = LayerStreamer::windowAt (entry, origin + (int) position);

    if (window.left == nullptr)
        return false;

    // The run stays in the position's binade.
    const auto run = vectorRunFrom (entry, position, (double) (window.end - origin - 1), n);

    if (run.count != n)
        return mixLastLayerAcrossRebase (mixers, entry, last, out, n, next, window, run);

    VoiceKernels::Output overSums;
    const auto& into = outputOverEarlierLayers (last, out, overSums, n, next);
    mixWindowIntoOutput (mixers, window, entry.currentGain, origin, position, run.step, n, into);
    // Exact, as every position of the run.
    entry.position = position + (float) n * run.step;
    noteNextFrames<Frame> (entry, window, n, next);
    return true;
}

// Where the chain of steps reaches rebaseAt inside the block (every thousand
// frames or so), the block is three runs: up to the sample before, the one
// sample at the last position below it, and the rest from the rebased
// position, so that long notes stay on the fast path. Everything is planned
// before anything is mixed: what cannot be planned goes the general way.
template <typename Frame>
#if defined(__GNUC__) || defined(__clang__)
__attribute__ ((noinline))
#endif
bool XFadeSamplerVoice::mixLastLayerAcrossRebase (const VoiceKernels::FrameMixers<Frame>& mixers, ElementPlayData& entry,
                                                  int last, const VoiceKernels::Output& out, int n, NextFrames& next,
                                                  const LayerStreamer::FrameWindow& window, VoiceKernels::Run run) noexcept
{
    const float position = entry.position;
    const int origin = entry.origin;
    const int before = run.count;

    if (before == 0)
        return false;

    const float lastBelow = position + (float) before * run.step;
    const float crossed = lastBelow + entry.increment;

    if (! (crossed >= ElementPlayData::rebaseAt && crossed < entry.endFromOrigin() && crossed < 0x1p24f))
        return false;

    const int whole = ElementPlayData::framesToRebase (crossed);
    const float rebased = crossed - (float) whole;
    const int rebasedOrigin = origin + whole;
    const int rest = n - before - 1;
    VoiceKernels::Run after;

    if (rest > 0)
    {
        after = vectorRunFrom (entry, rebased, (double) (window.end - rebasedOrigin - 1), rest);

        if (after.count != rest)
            return false;
    }

    VoiceKernels::Output overSums;
    const auto& into = outputOverEarlierLayers (last, out, overSums, n, next);

    // The output and the sums from a sample of the block on.
    const auto fromSample = [&into] (int at)
    {
        auto o = into;
        const auto moved = [at] (auto* p) { return p != nullptr ? p + at : p; };
        o.left = moved (o.left);
        o.right = moved (o.right);
        o.sumLeft = moved (o.sumLeft);
        o.sumRight = moved (o.sumRight);
        return o;
    };

    const float gain = entry.currentGain;
    mixWindowIntoOutput (mixers, window, gain, origin, position, run.step, before, into);
    mixWindowIntoOutput (mixers, window, gain, origin, lastBelow, run.step, 1, fromSample (before));

    if (rest > 0)
        mixWindowIntoOutput (mixers, window, gain, rebasedOrigin, rebased, after.step, rest, fromSample (before + 1));

    entry.origin = rebasedOrigin;
    entry.position = rebased + (float) rest * after.step;
    noteNextFrames<Frame> (entry, window, n, next);
    return true;
}

// The layers before the last go into the scratch sums, which the last is
// mixed over. One of them ending here ends nothing: the last goes on.
// The record is taken by reference and copied only then: a copy made at
// once would read it, wider, right behind the stores that filled it.
forcedinline const VoiceKernels::Output& XFadeSamplerVoice::outputOverEarlierLayers (int last, const VoiceKernels::Output& out,
                                                                                     VoiceKernels::Output& overSums, int n,
                                                                                     NextFrames& next) noexcept
{
    next = {};

    if (firstActiveElement >= last)
        return out;

    mixLayersIntoSums (firstActiveElement, last - 1, n, next);
    overSums = out;
    overSums.sumLeft = sumLeft.data();
    overSums.sumRight = stereoEntries ? sumRight.data() : sumLeft.data();
    return overSums;
}

// A run of the window's frames into the output, its positions and the
// frames' indices counted from `origin`.
template <typename Frame>
forcedinline void XFadeSamplerVoice::mixWindowIntoOutput (const VoiceKernels::FrameMixers<Frame>& mixers,
                                                          const LayerStreamer::FrameWindow& window, float gain, int origin,
                                                          float p0, float step, int count, const VoiceKernels::Output& into) noexcept
{
    const auto* const left = static_cast<const Frame*> (window.left);
    const int available = window.end - window.first;

    if (window.right != nullptr)
        mixers.stereoToOutput (left, static_cast<const Frame*> (window.right), window.first - origin, available, p0, step,
                               count, gain, into);
    else
        mixers.monoToOutput (left, window.first - origin, available, p0, step, count, gain, into);
}

template <typename Frame>
forcedinline void XFadeSamplerVoice::noteNextFrames (const ElementPlayData& entry, const LayerStreamer::FrameWindow& window,
                                                     int n, NextFrames& next) noexcept
{
    if (next.left == nullptr)
        next = framesAt<Frame> (entry.origin + (int) entry.position, window, n, entry.increment);

    if (entry.ringBuffer != nullptr)
        next.state = &entry.settledLoads;
}

int XFadeSamplerVoice::nextChunk (int numSamples, int most) noexcept
{
    int n = std::min (numSamples, most);

    if (numStreamingEntries > 0)
    {
        if (streamer.loadsOnTheSpot())
            n = std::min (n, LayerStreamer::offlineChunkLimit (elementPlayData, Limits::voiceRenderChunk));

        scheduleLoads (n);
    }

    return n;
}

void XFadeSamplerVoice::scheduleLoads (int n) noexcept
{
    streamer.scheduleLoads (elementPlayData, firstActiveElement, lastActiveElement, n, start.streaming.loadAtFramesLeft);
}

bool XFadeSamplerVoice::anyVisitedEntryActive() const noexcept
{
    const int last = std::min (lastActiveElement, (int) elementPlayData.size() - 1);

    for (int k = std::max (0, firstActiveElement); k <= last; ++k)
        if (elementPlayData[(size_t) k].active)
            return true;

    return false;
}

int XFadeSamplerVoice::mixLayers (int n, NextFrames& next) noexcept
{
    next = {};
    const int lastEnd = mixLayersIntoSums (firstActiveElement, std::min (lastActiveElement, (int) elementPlayData.size() - 1),
                                           n, next);

    // The note ends with the sample on which the last layer it plays ran
    // out; that sample is still written. Layers outside the visited range
    // never advance, so they must not keep the voice alive.
    return lastEnd >= 0 && ! anyVisitedEntryActive() ? lastEnd : -1;
}

int XFadeSamplerVoice::mixLayersIntoSums (int from, int to, int n, NextFrames& next) noexcept
{
    std::fill_n (sumLeft.data(), n, 0.0f);

    if (stereoEntries)
        std::fill_n (sumRight.data(), n, 0.0f);

    int lastEnd = -1;
    int lateReads = 0;

    for (int k = from; k <= to; ++k)
    {
        auto& entry = elementPlayData[(size_t) k];

        if (! entry.active)
            continue;

        const int end = stereoEntries ? renderElementAnyFormat<true> (entry, sumLeft.data(), sumRight.data(), n, lateReads, next)
                                      : renderElementAnyFormat<false> (entry, sumLeft.data(), nullptr, n, lateReads, next);

        if (end >= 0)
        {
            --numActiveElements;
            lastEnd = std::max (lastEnd, end);
        }
    }

    streamer.addLateReads (lateReads);
    return lastEnd;
}

void XFadeSamplerVoice::applyEnvelope (int n, EnvelopeRun& run) noexcept
{
    run = {};
    run.written = n;

    if (envelope.holdsSteadyLevel())
    {
        run.steadyLevel = envelope.getLevel();
        return;
    }

    // Applying the stepped envelope in place first leaves a plain loop for
    // the output that the compiler can vectorise.
    float* const sumL = sumLeft.data();
    float* const sumR = sumRight.data();
    std::array<float, Limits::voiceRenderChunk> levels;
    run.written = envelope.advance (levels.data(), std::min (n, (int) levels.size()));
    run.ended = run.written < n;

    for (int s = 0; s < run.written; ++s)
        sumL[s] *= levels[(size_t) s];

    if (stereoEntries)
        for (int s = 0; s < run.written; ++s)
            sumR[s] *= levels[(size_t) s];
}

void XFadeSamplerVoice::addToOutput (float* outLeft, float* outRight, int n, float level,
                                     float gainLeft, float gainRight) const noexcept
{
    const float* const sumL = sumLeft.data();
    // Mono layers were mixed once, into the left sums, for both sides.
    const float* const sumR = stereoEntries ? sumRight.data() : sumLeft.data();

    const auto& mixers = VoiceKernels::current();

    if (outRight != nullptr)
        mixers.addStereo (sumL, sumR, outLeft, outRight, n, level, gainLeft, gainRight);
    else
        mixers.addFolded (sumL, sumR, outLeft, n, level, gainLeft, gainRight);
}

const XFadeSamplerVoice::OutputGains& XFadeSamplerVoice::outputGainsFor (const VoiceBlockParameters& block,
                                                                          float controllerLevel,
                                                                          float controllerPan) noexcept
{
    const float layerGainNow = layerGain (block);

    if (exactlyEquals (block.gain, outputGains.blockGain) && exactlyEquals (layerGainNow, outputGains.layerGain)
        && exactlyEquals (block.pan, outputGains.blockPan) && exactlyEquals (controllerLevel, outputGains.controllerLevel)
        && exactlyEquals (controllerPan, outputGains.controllerPan))
        return outputGains;

    const auto [left, right] = controlledGains (block, controllerLevel, controllerPan);
    outputGains = { block.gain, layerGainNow, block.pan, controllerLevel, controllerPan, left, right };
    return outputGains;
}

std::pair<float, float> XFadeSamplerVoice::controlledGains (const VoiceBlockParameters& block, float controllerLevel,
                                                           float controllerPan) const noexcept
{
    // At rest (level 1, pan 0) the controllers leave every product as it was
    // without them.
    const auto& keyGroup = start.keyGroupValues;
    const float master = (((block.gain * layerGain (block)) * keyGroup.gain) * keyGroup.bevelGain) * controllerLevel;
    const float pan = std::clamp ((block.pan + keyGroup.pan) + controllerPan, -1.0f, 1.0f);
    return { boundedGain (((soundGain * soundPanLeft) * master) * balanceLeft (pan)),
             boundedGain (((soundGain * soundPanRight) * master) * balanceRight (pan)) };
}

float XFadeSamplerVoice::controllerLevel (const ChannelControllers::Segment& controls, bool atEnd) const noexcept
{
    const auto* followed = start.controllers;

    if (followed == nullptr)
        return 1.0f;

    // As General MIDI players do: each of volume and expression by the square
    // of its value.
    const auto& values = atEnd ? controls.to : controls.from;
    const float volume = followed->volume ? values[ChannelControllers::volume] : 1.0f;
    const float expression = followed->expression ? values[ChannelControllers::expression] : 1.0f;
    return (volume * volume) * (expression * expression);
}

float XFadeSamplerVoice::controllerPan (const ChannelControllers::Segment& controls, bool atEnd) const noexcept
{
    const auto* followed = start.controllers;
    return followed != nullptr && followed->pan ? (atEnd ? controls.to : controls.from)[ChannelControllers::pan] : 0.0f;
}

void XFadeSamplerVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept
{
    renderBlock (outputBuffer, startSample, numSamples, VoiceBlockParameters::read (*parameters));
}

void XFadeSamplerVoice::renderBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples,
                                     const VoiceBlockParameters& block) noexcept
{
    if (currentSound == nullptr)
        return;

    if (firstActiveElement < 0)
    {
        // No layer has a gain above 0. Without pressure nothing can change that,
        // so a released note has nothing left to fade and frees its voice
        // instead of holding it until it is stolen; so does a note a release
        // started, which nothing else would end.
        if (releasing || start.releaseTrigger)
            stopNote (0.0f, false);

        return;
    }

    const int numChannels = outputBuffer.getNumChannels();

    if (numChannels < 1 || numSamples <= 0)
        return;

    float* outLeft = outputBuffer.getWritePointer (0, startSample);
    float* outRight = numChannels > 1 ? outputBuffer.getWritePointer (1, startSample) : nullptr;

    const auto& controls = start.controls != nullptr ? *start.controls : ChannelControllers::atRest();
    const ControllerEnds ends { controllerLevel (controls, false), controllerLevel (controls, true),
                                controllerPan (controls, false), controllerPan (controls, true) };

    if ((modulated && modulation.needsSteps (controls)) || ! ends.steady())
    {
        renderModulated (outLeft, outRight, numSamples, block, controls, ends);
        return;
    }

    // The wheel came to rest: the pitch returns to the note's own.
    if (appliedModulationCents != 0.0f)
        retune (0.0f);

    // Gains and pan are read once per block.
    const auto& gains = outputGainsFor (block, ends.levelFrom, ends.panFrom);
    const float gainLeft = gains.left;
    const float gainRight = gains.right;
    // Written where the sampler reads it: a copy made at the end would wait
    // for the stores that filled it.
    NextFrames unseen;
    NextFrames& next = lookahead != nullptr ? lookahead->next : unseen;

    while (numSamples > 0)
    {
        const int n = nextChunk (numSamples, Limits::voiceRenderChunk);

        if (outRight == nullptr
            || ! mixStraightIntoOutput ({ outLeft, outRight, envelope.getLevel(), gainLeft, gainRight }, n, next))
        {
            const int endSample = mixLayers (n, next);
            // Filled in place: a returned record came back through a store and a
            // wider load, which stalled every block.
            EnvelopeRun run;
            applyEnvelope (endSample >= 0 ? endSample + 1 : n, run);
            addToOutput (outLeft, outRight, run.written, run.steadyLevel, gainLeft, gainRight);

            if (run.ended || endSample >= 0)
            {
                stopNote (0.0f, false);
                return;
            }
        }

        outLeft += n;

        if (outRight != nullptr)
            outRight += n;

        numSamples -= n;
    }
}

void XFadeSamplerVoice::addToOutputGliding (float* outLeft, float* outRight, int n, float level, float fromLeft,
                                            float fromRight, float toLeft, float toRight) const noexcept
{
    const float* const sumL = sumLeft.data();
    const float* const sumR = stereoEntries ? sumRight.data() : sumLeft.data();
    const float stepLeft = (toLeft - fromLeft) / (float) n;
    const float stepRight = (toRight - fromRight) / (float) n;

    for (int s = 0; s < n; ++s)
    {
        const auto t = (float) (s + 1);
        const float gainLeft = fromLeft + stepLeft * t;
        const float gainRight = fromRight + stepRight * t;

        if (outRight != nullptr)
        {
            outLeft[s] += (sumL[s] * level) * gainLeft;
            outRight[s] += (sumR[s] * level) * gainRight;
        }
        else
        {
            outLeft[s] += ((sumL[s] * level) * gainLeft + (sumR[s] * level) * gainRight) * 0.5f;
        }
    }
}

void XFadeSamplerVoice::renderModulated (float* outLeft, float* outRight, int numSamples, const VoiceBlockParameters& block,
                                         const ChannelControllers::Segment& controls, const ControllerEnds& ends) noexcept
{
    // The controllers' gains at the block's ends; in between they move in a
    // straight line. Steady ones are the block's usual gains, made afresh
    // only when the parameters or the controllers change.
    const bool gliding = ! ends.steady();
    const auto& steady = outputGainsFor (block, ends.levelFrom, ends.panFrom);
    const auto [fromLeft, fromRight] = gliding ? controlledGains (block, ends.levelFrom, ends.panFrom)
                                               : std::pair { steady.left, steady.right };
    const auto [toLeft, toRight] = gliding ? controlledGains (block, ends.levelTo, ends.panTo)
                                           : std::pair { fromLeft, fromRight };
    const bool stepped = modulated && modulation.needsSteps (controls);
    const int most = modulated ? modulation.stepLength (controls) : Limits::voiceRenderChunk;
    const auto total = (float) numSamples;
    int done = 0;

    NextFrames unseen;
    NextFrames& next = lookahead != nullptr ? lookahead->next : unseen;

    while (numSamples > 0)
    {
        const int n = nextChunk (numSamples, most);

        ModulationStep values;

        if (stepped)
        {
            values = modulation.step (n, controls, block.filterShift);

            if (! exactlyEquals (values.pitchCents, appliedModulationCents))
                retune (values.pitchCents);
        }

        const int endSample = mixLayers (n, next);
        const int sounding = endSample >= 0 ? endSample + 1 : n;

        if (modulated && modulation.hasFilter())
            modulation.filter (sumLeft.data(), stereoEntries ? sumRight.data() : nullptr, sounding, values);

        EnvelopeRun run;
        applyEnvelope (sounding, run);

        if (! (exactlyEquals (values.levelFrom, 1.0f) && exactlyEquals (values.levelTo, 1.0f)))
        {
            const float step = (values.levelTo - values.levelFrom) / (float) n;

            for (int s = 0; s < run.written; ++s)
                sumLeft[(size_t) s] *= values.levelFrom + step * (float) (s + 1);

            if (stereoEntries)
                for (int s = 0; s < run.written; ++s)
                    sumRight[(size_t) s] *= values.levelFrom + step * (float) (s + 1);
        }

        if (gliding)
        {
            const float a = (float) done / total, b = (float) (done + n) / total;
            addToOutputGliding (outLeft, outRight, run.written, run.steadyLevel, fromLeft + (toLeft - fromLeft) * a,
                                fromRight + (toRight - fromRight) * a, fromLeft + (toLeft - fromLeft) * b,
                                fromRight + (toRight - fromRight) * b);
        }
        else
        {
            addToOutput (outLeft, outRight, run.written, run.steadyLevel, fromLeft, fromRight);
        }

        if (run.ended || endSample >= 0)
        {
            stopNote (0.0f, false);
            return;
        }

        outLeft += n;

        if (outRight != nullptr)
            outRight += n;

        done += n;
        numSamples -= n;
    }
}

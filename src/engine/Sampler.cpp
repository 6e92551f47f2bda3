#include "engine/Sampler.h"

#include "definition/PatchDefinition.h"
#include "Limits.h"
#include "engine/PitchWheel.h"
#include "engine/SampleLoader.h"
#include "engine/VelocityToGainMapper.h"
#include "engine/VoiceKernels.h"
#include "engine/XFadeSamplerSound.h"
#include "engine/XFadeSamplerVoice.h"
#include "parameters/PluginParameters.h"

#include <algorithm>

namespace
{
// Largest valid index into the per-note tables keyGroupOfNote and struckKeys; notes are clamped to
// it or checked against it before indexing.
constexpr int highestNote = Limits::numMidiNotes - 1;
} // namespace

Sampler::Sampler (PluginParameters* parametersToUse)
    : parameters (parametersToUse)
{
    keyGroupOfNote.fill (-1);
    retriggerNotes.reserve ((size_t) Limits::maxVoices);
    stealCandidates.reserve ((size_t) Limits::maxVoices);
    direct.lookahead.reserve ((size_t) Limits::maxVoices);
    fadeScratch.setSize (2, Limits::voiceRenderChunk);
}

Sampler::~Sampler()
{
    // Published patches stop their loaders as they go.
    dropPatches();
}

void Sampler::prepareToPlay (double newRate, int maxBlockSize)
{
    setCurrentPlaybackSampleRate (newRate);
    controllers.reset (0);
    fadeScratch.setSize (2, std::max (Limits::voiceRenderChunk, maxBlockSize));
}

void Sampler::setCurrentPlaybackSampleRate (double newRate)
{
    fadeLength = std::max (1, (int) (newRate * Limits::patchChangeFadeSeconds));
    controllers.setSampleRate (newRate);

    if (sampleRate == newRate)
        return;

    allNotesOff (0, false);
    sampleRate = newRate;

    for (auto& voice : direct.voices)
        voice->setCurrentPlaybackSampleRate (newRate);

    for (auto& patch : published)
        for (auto& voice : patch->voices)
            voice->setCurrentPlaybackSampleRate (newRate);
}

XFadeSamplerVoice* Sampler::addVoice (std::unique_ptr<XFadeSamplerVoice> newVoice)
{
    newVoice->setCurrentPlaybackSampleRate (sampleRate);
    newVoice->setRandomSource (random);
    direct.voices.push_back (std::move (newVoice));

    if (stealCandidates.capacity() < direct.voices.size())
        stealCandidates.reserve (direct.voices.size());

    // The lookaheads may have moved as they grew: every voice is told where its own lies.
    direct.linkLookaheads();
    return direct.voices.back().get();
}

void Sampler::clearVoices()
{
    direct.voices.clear();
    direct.lookahead.clear();
}

XFadeSamplerVoice* Sampler::getVoice (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) playing->voices.size()) ? playing->voices[(size_t) index].get() : nullptr;
}

XFadeSamplerSound* Sampler::addSound (XFadeSamplerSound::Ptr newSound)
{
    direct.sounds.push_back (std::move (newSound));
    return direct.sounds.back().get();
}

void Sampler::clearSounds()
{
    direct.sounds.clear();
}

XFadeSamplerSound* Sampler::getSound (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) playing->sounds.size()) ? playing->sounds[(size_t) index].get() : nullptr;
}

//==============================================================================
void Sampler::publish (std::unique_ptr<LoadedPatch> patch)
{
    collectRetired();

    for (auto& voice : patch->voices)
        voice->setRandomSource (random);

    if (stealCandidates.capacity() < patch->voices.size())
        stealCandidates.reserve (patch->voices.size());

    auto* next = patch.get();
    published.push_back (std::move (patch));

    // A patch no block has taken up yet never played: it goes at once.
    if (auto* unplayed = pending.exchange (next, std::memory_order_acq_rel))
        forget (unplayed);
}

void Sampler::collectRetired()
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    retiredQueue.prepareToRead (retiredQueue.getNumReady(), start1, size1, start2, size2);

    std::array<SamplerPatch*, retiredCapacity> taken {};
    int numTaken = 0;
    for (int i = 0; i < size1; ++i)
        taken[(size_t) numTaken++] = retiredSlots[(size_t) (start1 + i)];
    for (int i = 0; i < size2; ++i)
        taken[(size_t) numTaken++] = retiredSlots[(size_t) (start2 + i)];

    retiredQueue.finishedRead (size1 + size2);

    for (int i = 0; i < numTaken; ++i)
        forget (taken[(size_t) i]);
}

int Sampler::getNumPublishedPatches()
{
    return (int) published.size();
}

void Sampler::dropPatches()
{
    playing = &direct;
    fading = nullptr;
    pending.store (nullptr);
    retiredQueue.reset();
    published.clear();
    resetNoteState();
}

void Sampler::forget (const SamplerPatch* patch)
{
    // The voices set directly are not published; they stay.
    const auto it = std::find_if (published.begin(), published.end(),
                                  [patch] (const auto& p) { return p.get() == patch; });
    if (it != published.end())
        published.erase (it);
}

void Sampler::adoptPublishedPatch() noexcept
{
    if (pending.load (std::memory_order_relaxed) == nullptr)
        return;

    // Room to hand back both the patch fading now and the one playing; the
    // message thread frees them before long.
    if (retiredQueue.getFreeSpace() < 2)
        return;

    auto* next = pending.exchange (nullptr, std::memory_order_acq_rel);
    if (next == nullptr)
        return;

    if (fading != nullptr)
        retire (*fading);

    fading = nullptr;
    const bool anySounding = std::any_of (playing->lookahead.begin(), playing->lookahead.end(),
                                          [] (const VoiceLookahead& l) { return l.sounding; });

    if (anySounding)
    {
        fading = playing;
        fadeRemaining = fadeLength;
    }
    else
    {
        retire (*playing);
    }

    playing = next;
    resetNoteState();

    if (playing->loader != nullptr)
        playing->loader->setNonRealtime (nonRealtime);
}

void Sampler::setNonRealtime (bool isNonRealtime) noexcept
{
    nonRealtime = isNonRealtime;

    for (auto* patch : { playing, fading })
        if (patch != nullptr && patch->loader != nullptr)
            patch->loader->setNonRealtime (isNonRealtime);
}

void Sampler::retire (SamplerPatch& patch) noexcept
{
    for (auto& voice : patch.voices)
        if (voice->isVoiceActive() || voice->getCurrentSound() != nullptr)
            voice->stopNote (0.0f, false);

    if (&patch == &direct)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    retiredQueue.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 > 0)
        retiredSlots[(size_t) start1] = &patch;
    retiredQueue.finishedWrite (size1);
}

void Sampler::renderFadingPatch (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples) noexcept
{
    const int numChannels = std::min (outputAudio.getNumChannels(), fadeScratch.getNumChannels());
    int done = 0;

    while (done < numSamples && fadeRemaining > 0 && numChannels > 0)
    {
        const int n = std::min ({ numSamples - done, fadeRemaining, fadeScratch.getNumSamples() });
        juce::AudioBuffer<float> scratch (fadeScratch.getArrayOfWritePointers(), numChannels, n);
        scratch.clear();
        renderVoices (*fading, scratch, 0, n);

        // A straight line down to silence over the fade's length.
        const float step = 1.0f / (float) fadeLength;
        for (int c = 0; c < numChannels; ++c)
        {
            float* out = outputAudio.getWritePointer (c, startSample + done);
            const float* in = scratch.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                out[i] += in[i] * ((float) (fadeRemaining - i) * step);
        }

        fadeRemaining -= n;
        done += n;
    }

    if (fadeRemaining <= 0 || numChannels <= 0)
    {
        retire (*fading);
        fading = nullptr;
    }
}

void Sampler::resetNoteState() noexcept
{
    lastPressureValue = 0;
    previousPressureValue = 0;
    lastPitchWheelValue = PitchWheel::centre;
    semitoneOffset = 0;
    previousSemitoneOffset = 0;
    currentSoundSet = 0;
    keyswitchReport = {};
    keyGroupOfNote.fill (-1);
    struckKeys.fill ({});

    const auto* patch = playing->definition;
    if (patch == nullptr)
        return;

    // Key groups beyond those with parameters take no notes.
    const int groups = std::min ((int) patch->keyGroups.size(), Limits::numKeyGroups);
    for (int i = 0; i < groups; ++i)
    {
        const auto& group = patch->keyGroups[(size_t) i];
        if (group.rangeFromKey > group.rangeToKey)
            continue;

        const int from = std::max (group.rangeFromKey, 0);
        const int to = std::min (group.rangeToKey, highestNote);
        for (int note = from; note <= to; ++note)
            keyGroupOfNote[(size_t) note] = i;
    }
}

//==============================================================================
void Sampler::renderNextBlock (juce::AudioBuffer<float>& outputAudio, const juce::MidiBuffer& midiData,
                               int startSample, int numSamples) noexcept
{
    adoptPublishedPatch();
    const int end = startSample + std::max (0, numSamples);

    if (fading != nullptr)
        renderFadingPatch (outputAudio, startSample, end - startSample);

    int position = startSample;

    // Each stretch between two events is rendered whole, however short: an
    // event never moves to another frame.
    for (auto event = midiData.findNextSamplePosition (startSample); event != midiData.cend(); ++event)
    {
        const auto metadata = *event;
        const int at = std::min (metadata.samplePosition, end);

        if (at > position)
        {
            renderPlaying (outputAudio, position, at - position);
            position = at;
        }

        handleMidiEvent (metadata.data, metadata.numBytes);
    }

    if (end > position)
        renderPlaying (outputAudio, position, end - position);
}

void Sampler::handleMidiEvent (const juce::uint8* data, int size) noexcept
{
    // Read from the raw bytes: building a message object could allocate for
    // a long system-exclusive message.
    if (size < 2 || data[0] < 0x80 || data[0] >= 0xf0)
        return;

    const int channel = (data[0] & 0x0f) + 1;
    const int type = data[0] & 0xf0;

    // The patch is the processor's to change; bank selects are not followed.
    if (type == 0xc0)
    {
        programChange = data[1];
        return;
    }

    if (size < 3)
        return;

    const auto velocityOf = [] (juce::uint8 value) { return (float) value * (1.0f / 127.0f); };

    switch (type)
    {
        case 0x90:
            if (data[2] > 0)
                noteOn (channel, data[1], velocityOf (data[2]));
            else
                noteOff (channel, data[1], 0.0f, true);
            break;

        case 0x80:
            noteOff (channel, data[1], velocityOf (data[2]), true);
            break;

        case 0xb0:
            if (data[1] == 123 || data[1] == 120)   // all notes off, all sound off
                allNotesOff (channel, true);
            else
                handleController (channel, data[1], data[2]);
            break;

        case 0xe0:
            handlePitchWheel (channel, data[1] | (data[2] << 7));
            break;

        default:   // key and channel pressure: no voice follows them
            break;
    }
}

void Sampler::renderPlaying (juce::AudioBuffer<float>& outputAudio, int startSample, int numSamples) noexcept
{
    // With no channel to write to, time stands still for the voices too.
    if (outputAudio.getNumChannels() <= 0)
        return;

    // While a controller glides, in short segments, so that the voices'
    // ramps follow it.
    while (numSamples > 0)
    {
        const int n = controllers.segmentLength (numSamples);
        const SampleLoader::WakeUpsHeld wakeUpsHeld (playing->loader, samplesRendered, n);
        samplesRendered += n;
        controllers.beginSegment (n);
        renderVoices (*playing, outputAudio, startSample, n);
        controllers.endSegment();
        startSample += n;
        numSamples -= n;
    }
}

void Sampler::renderVoices (SamplerPatch& patch, juce::AudioBuffer<float>& outputAudio, int startSample,
                            int numSamples) noexcept
{
    const auto block = VoiceBlockParameters::read (*parameters);

    // Idle voices are passed by on their lookaheads, which lie side by side,
    // rather than on state spread over every voice object. While a voice
    // renders, the frames of the voice two places on are fetched: far enough
    // ahead to arrive in time, near enough not to be pushed out again by the
    // voices in between.
    constexpr size_t fetchAhead = 2;
    const size_t numVoices = patch.voices.size();

    for (size_t v = 0; v < numVoices; ++v)
    {
        if (v + fetchAhead < numVoices)
            if (const auto& ahead = patch.lookahead[v + fetchAhead]; ahead.sounding && ahead.next.left != nullptr)
            {
                VoiceKernels::prefetch (ahead.next.left, ahead.next.bytes);

                if (ahead.next.right != nullptr)
                    VoiceKernels::prefetch (ahead.next.right, ahead.next.bytes);

                if (ahead.next.state != nullptr)
                    VoiceKernels::prefetch (ahead.next.state, 1);
            }

        if (patch.lookahead[v].sounding)
            patch.voices[v]->renderBlock (outputAudio, startSample, numSamples, block);
    }
}

int Sampler::countSoundingVoices() const noexcept
{
    int sounding = 0;

    for (const auto& voice : playing->voices)
        sounding += voice->isVoiceActive() ? 1 : 0;

    return sounding;
}

//==============================================================================
void Sampler::setPatchDefinition (const PatchDefinition* patch)
{
    direct.definition = patch;
    resetNoteState();
}

void Sampler::setRandomSeed (juce::int64 seed)
{
    random.setSeed (seed);
}

int Sampler::killAllNotes (int)
{
    if (playing->definition == nullptr)
        return 0;

    for (auto v = playing->voices.rbegin(); v != playing->voices.rend(); ++v)
        (*v)->stopNote (1.0f, false);

    return (int) playing->voices.size();
}

XFadeSamplerVoice* Sampler::findFreeVoice (int midiNoteNumber, bool stealing) const noexcept
{
    for (const auto& voice : playing->voices)
        if (! voice->isVoiceActive())
            return voice.get();

    return stealing ? findVoiceToSteal (midiNoteNumber) : nullptr;
}

XFadeSamplerVoice* Sampler::findVoiceToSteal (int midiNoteNumber) const noexcept
{
    // The lowest and highest held notes are protected; released notes are not.
    XFadeSamplerVoice* low = nullptr;
    XFadeSamplerVoice* top = nullptr;
    stealCandidates.clear();

    for (const auto& voice : playing->voices)
    {
        if (stealCandidates.size() == stealCandidates.capacity())
            break;

        stealCandidates.push_back (voice.get());

        if (! voice->isPlayingButReleased())
        {
            const int note = voice->getCurrentlyPlayingNote();
            if (low == nullptr || note < low->getCurrentlyPlayingNote())
                low = voice.get();
            if (top == nullptr || note > top->getCurrentlyPlayingNote())
                top = voice.get();
        }
    }

    if (stealCandidates.empty())
        return nullptr;

    // Oldest first; every candidate is sounding, so start orders differ.
    std::sort (stealCandidates.begin(), stealCandidates.end(),
               [] (const XFadeSamplerVoice* a, const XFadeSamplerVoice* b) { return a->wasStartedBefore (*b); });

    // With a single held note there is nothing to protect above it.
    if (top == low)
        top = nullptr;

    const auto unprotected = [&] (const XFadeSamplerVoice* voice) { return voice != low && voice != top; };

    for (auto* voice : stealCandidates)
        if (voice->getCurrentlyPlayingNote() == midiNoteNumber)
            return voice;

    for (auto* voice : stealCandidates)
        if (unprotected (voice) && voice->isPlayingButReleased())
            return voice;

    for (auto* voice : stealCandidates)
        if (unprotected (voice) && ! voice->isKeyDown())
            return voice;

    for (auto* voice : stealCandidates)
        if (unprotected (voice))
            return voice;

    // Only protected notes are left: the bass note is kept.
    return top != nullptr ? top : low;
}

int Sampler::getKeyGroupOfNote (int note) const noexcept
{
    if (note < 0 || note > highestNote)
        return -1;
    return keyGroupOfNote[(size_t) note];
}

//==============================================================================
int Sampler::semitoneOffsetOfWheel (int wheelValue, int range) noexcept
{
    // The cast drops the fraction toward zero: with a range of 2, a wheel fraction of 0.6 gives
    // 1.2 and so 1, and -0.6 gives -1. A step is thus reached only when the wheel has travelled
    // the full semitone.
    return (int) ((double) range * PitchWheel::fraction<double> (wheelValue));
}

int Sampler::wheelValueOfSemitoneOffset (int semitones, int range) noexcept
{
    // Guards the division below; a range of 0 cannot bend, so the answer is the wheel at rest.
    if (range == 0)
        return PitchWheel::centre;

    // The number of wheel steps is asked for by direction, since the centre need not lie equally
    // far from both ends. One semitone of a range of 2 then lands half that span from the centre.
    const float span = PitchWheel::stepsToward<float> (semitones >= 0);
    return (int) ((float) semitones * span / (float) range + (float) PitchWheel::centre);
}

int Sampler::pitchWheelMode() const noexcept   { return parameters->pitchWheelMode->getIndex(); }
int Sampler::pressureMode() const noexcept     { return parameters->pressureMode->getIndex(); }

bool Sampler::legatoIsSimple() const noexcept
{
    return legatoModeInForce() == PatchDefinition::SIMPLE;
}

int Sampler::soundSetInForce() const noexcept
{
    // A negative entry means nothing is pending. Set 0 is a real value: after a momentary
    // keyswitch is let go, the pending 0 outranks the parameter until the report is taken.
    return keyswitchReport.soundSet >= 0 ? keyswitchReport.soundSet : parameters->soundSet->get();
}

int Sampler::legatoModeInForce() const noexcept
{
    return keyswitchReport.legatoMode >= 0 ? keyswitchReport.legatoMode : parameters->legatoMode->getIndex();
}

KeyswitchReport Sampler::takeKeyswitchReport() noexcept
{
    const auto report = keyswitchReport;
    keyswitchReport = {};
    return report;
}

//==============================================================================
bool Sampler::isInKeyswitchRange (int note, int& rangeLow) const noexcept
{
    const int shift = parameters->ksRangeShift->get();
    const int low = playing->definition->keyswitchRangeFrom + shift;
    const int high = playing->definition->keyswitchRangeTo + shift;
    rangeLow = low;
    return low <= note && note <= high;
}

const KeyswitchDefinition* Sampler::findKeyswitch (int key) const noexcept
{
    for (const auto& keyswitch : playing->definition->keyswitchDefinitions)
        if (keyswitch.key == key)
            return &keyswitch;
    return nullptr;
}

int Sampler::playNoteOf (int note) const noexcept
{
    // The clamp makes the result a valid table index, at the price of several keys sharing a note
    // at the edge: with a shift of 12, keys 0 to 12 all play note 0. noteOn and noteOff both map
    // through here, and voices are stored under the result.
    return juce::jlimit (0, highestNote, note - parameters->plRangeShift->get());
}

void Sampler::keyswitchDown (const KeyswitchDefinition& keyswitch) noexcept
{
    if (keyswitch.type == KeyswitchDefinition::SOUNDSET)
    {
        currentSoundSet = keyswitch.parameter;
        // A set outside the parameter's range is recorded as the parameter
        // will hold it, which is also the set the next note-on plays.
        const auto range = parameters->soundSet->getRange();
        keyswitchReport.soundSet = juce::jlimit (range.getStart(), range.getEnd(), keyswitch.parameter);
    }
    else if (keyswitch.type == KeyswitchDefinition::SIMPLELEGATO)
    {
        // A permanent key toggles. legatoIsSimple looks at the pending report first, so two
        // presses within one block switch the mode on and off again instead of reading the same
        // parameter value twice.
        if (keyswitch.permanent)
            keyswitchReport.legatoMode = legatoIsSimple() ? PatchDefinition::LEGATO_OFF : PatchDefinition::SIMPLE;
        else
            keyswitchReport.legatoMode = PatchDefinition::SIMPLE;
    }
}

void Sampler::keyswitchUp (const KeyswitchDefinition& keyswitch) noexcept
{
    // Only momentary keyswitches act on release. They go to set 0 or to legato off, not to what
    // was in force before the press: with set 3 playing, pressing a key for set 5 and letting go
    // leaves set 0.
    if (keyswitch.permanent)
        return;

    if (keyswitch.type == KeyswitchDefinition::SOUNDSET)
    {
        currentSoundSet = 0;
        keyswitchReport.soundSet = 0;
    }
    else if (keyswitch.type == KeyswitchDefinition::SIMPLELEGATO)
    {
        keyswitchReport.legatoMode = PatchDefinition::LEGATO_OFF;
    }
}

XFadeSamplerSound* Sampler::findSoundFor (int midiChannel, int note) const noexcept
{
    for (auto s = playing->sounds.rbegin(); s != playing->sounds.rend(); ++s)
        if ((*s)->appliesTo (currentSoundSet, note) && (*s)->appliesToChannel (midiChannel) && ! (*s)->triggersOnRelease())
            return s->get();
    return nullptr;
}

float Sampler::crossFadeInputFor (float velocity) const noexcept
{
    const int mode = pressureMode();
    if (mode == PatchDefinition::VELOCITY || mode == PatchDefinition::VELOCITYPRESSUREABS)
        return velocity;
    if (mode == PatchDefinition::PRESSUREABS)
        return (float) lastPressureValue / 127.0f;
    return -1.0f;
}

bool Sampler::isSustainPedalDown (int midiChannel) const noexcept
{
    return midiChannel >= 1 && midiChannel <= 16 && sustainPedalDown[(size_t) midiChannel];
}

void Sampler::pitchWheelToChannel (int midiChannel, int wheelValue) noexcept
{
    for (auto& voice : playing->voices)
        if (midiChannel <= 0 || voice->isPlayingChannel (midiChannel))
            voice->pitchWheelMoved (wheelValue);
}

//==============================================================================
void Sampler::noteOn (int midiChannel, int midiNoteNumber, float velocity) noexcept
{
    if (playing->definition == nullptr)
        return;

    currentSoundSet = soundSetInForce();

    // A keyswitch key changes the sound set or the legato mode and sounds
    // nothing, also when no keyswitch sits on it.
    int rangeLow = 0;
    if (isInKeyswitchRange (midiNoteNumber, rangeLow))
    {
        if (const auto* keyswitch = findKeyswitch (midiNoteNumber - rangeLow))
            keyswitchDown (*keyswitch);
        return;
    }

    const int playNote = playNoteOf (midiNoteNumber);
    const int kgIndex = keyGroupOfNote[(size_t) playNote];
    const bool monoMode = parameters->monoMode->get();
    const bool simpleLegato = legatoIsSimple();
    int stopped = 0;

    if (monoMode)
        stopped += releaseChannel (midiChannel);
    else if (kgIndex >= 0 && parameters->kgMono[(size_t) kgIndex]->get())
        stopped += releaseKeyGroup (midiChannel, &playing->definition->keyGroups[(size_t) kgIndex], simpleLegato);

    const VoiceStart noteStart = noteStartFor (playNote, kgIndex);

    if (velocity > 0.0f)
        struckKeys[(size_t) playNote] = { velocity, midiChannel, currentSoundSet, samplesRendered, false };

    // Voices this note-on starts come after every note before it: a re-struck
    // key ends only those, never a placement this same note-on started.
    const std::uint32_t startsBefore = noteStarts;

    for (auto s = playing->sounds.rbegin(); s != playing->sounds.rend(); ++s)
    {
        auto& sound = **s;
        if (! sound.appliesTo (currentSoundSet, playNote) || ! sound.appliesToChannel (midiChannel)
            || sound.triggersOnRelease())
            continue;

        if (! monoMode)
            stopped += releaseSameLayer (midiChannel, playNote, sound.definition->layer, startsBefore);

        VoiceStart start = noteStart;
        if (stopped > 0 && simpleLegato)
        {
            start.offsetTimeOverride = parameters->legatoOffsetT->get();
            start.attackTimeOverride = parameters->legatoAttackT->get();
        }

        startSound (sound, midiChannel, playNote, velocity, start, startsBefore);
    }
}

int Sampler::releaseChannel (int midiChannel) noexcept
{
    int stopped = 0;
    for (auto v = playing->voices.rbegin(); v != playing->voices.rend(); ++v)
    {
        // A release sound is no note to hand over from: it sounds on.
        if ((*v)->isPlayingChannel (midiChannel) && ! (*v)->getStart().releaseTrigger)
        {
            (*v)->stopNote (1.0f, true);
            ++stopped;
        }
    }
    return stopped;
}

int Sampler::releaseKeyGroup (int midiChannel, const KeyGroupDefinition* keyGroup, bool legato) noexcept
{
    int stopped = 0;
    for (auto v = playing->voices.rbegin(); v != playing->voices.rend(); ++v)
    {
        auto& voice = **v;
        if (! voice.isPlayingChannel (midiChannel) || voice.getStart().keyGroup != keyGroup)
            continue;

        // The group chokes release sounds too, but does not glide from them.
        if (voice.getStart().releaseTrigger)
        {
            voice.letGo();
            voice.stopNote (1.0f, true);
            continue;
        }

        if (legato)
            voice.setReleaseTimeOverride (parameters->legatoReleaseT->get());
        voice.stopNote (1.0f, true);
        ++stopped;
    }
    return stopped;
}

// A re-struck key replaces its earlier note of the same layer; other layers
// on the key keep sounding, and so do notes started after startsBefore.
int Sampler::releaseSameLayer (int midiChannel, int playNote, int layer, std::uint32_t startsBefore) noexcept
{
    int stopped = 0;
    for (auto v = playing->voices.rbegin(); v != playing->voices.rend(); ++v)
    {
        auto& voice = **v;
        if (voice.getCurrentlyPlayingNote() == playNote && voice.isPlayingChannel (midiChannel)
            && voice.isPlayingLayer (layer) && ! voice.getStart().releaseTrigger
            && startedBefore (voice, startsBefore))
        {
            voice.stopNote (1.0f, true);
            ++stopped;
        }
    }
    return stopped;
}

bool Sampler::startedBefore (const XFadeSamplerVoice& voice, std::uint32_t startsBefore) const noexcept
{
    // Start orders count on and may wrap: the distance back from the latest
    // start tells which came first.
    return noteStarts - voice.getStartOrder() >= noteStarts - startsBefore;
}

VoiceStart Sampler::noteStartFor (int playNote, int kgIndex) const noexcept
{
    VoiceStart start;

    if (kgIndex >= 0)
    {
        const auto k = (size_t) kgIndex;
        const auto& group = playing->definition->keyGroups[k];
        start.keyGroup = &group;
        start.keyGroupValues = { parameters->kgGain[k]->get(), parameters->kgPan[k]->get(),
                                 parameters->kgTuneSt[k]->get(), parameters->kgTune[k]->get(),
                                 VelocityToGainMapper::bevelToGain (group.rangeFromKey, group.rangeToKey, playNote,
                                                                    parameters->kgBevel[k]->get()) };
    }

    start.pitchNote = pitchWheelMode() == PatchDefinition::SEMITONES_RETRIGGER ? playNote + semitoneOffset : playNote;
    start.streaming = { parameters->dfd->get(), parameters->dfdPreloadFrames->get(),
                        parameters->dfdLoadFrames->get(), parameters->dfdLoadAtFramesLeft->get() };
    return start;
}

// Like a re-struck key, a choke ends only notes started before startsBefore,
// so the placements one key starts never cut each other.
void Sampler::chokeFor (const XFadeSamplerSound& sound, int midiChannel, std::uint32_t startsBefore) noexcept
{
    const int group = sound.definition != nullptr ? sound.definition->chokeGroup : -1;
    if (group < 0)
        return;

    for (auto& voice : playing->voices)
    {
        const auto* other = voice->getCurrentSound();

        if (voice->isVoiceActive() && voice->isPlayingChannel (midiChannel) && startedBefore (*voice, startsBefore)
            && other != nullptr && other != &sound && other->definition != nullptr && other->definition->isChokedBy (group))
            voice->choke (other->definition->chokeTime);
    }
}

XFadeSamplerVoice* Sampler::startSound (XFadeSamplerSound& sound, int midiChannel, int playNote, float velocity,
                                       const VoiceStart& start, std::uint32_t startsBefore) noexcept
{
    // A velocity of 0 is a note-off and never starts a note.
    if (! (velocity > 0.0f))
        return nullptr;

    // Where velocity alone sets the layer weights, a placement none of whose
    // layers sounds at this velocity would only hold (or steal) a voice.
    if (pressureMode() == PatchDefinition::VELOCITY && ! sound.soundsAtVelocity (velocity))
        return nullptr;

    chokeFor (sound, midiChannel, startsBefore);

    auto* voice = findFreeVoice (playNote, stealingEnabled);
    if (voice == nullptr)
        return nullptr;

    VoiceStart followed = start;
    followed.controllers = playing->definition != nullptr ? &playing->definition->controllers : nullptr;
    followed.controls = &controllers.segmentOf (midiChannel);
    voice->startNote ({ &sound, midiChannel, playNote, velocity, followed, ++noteStarts,
                        isSustainPedalDown (midiChannel), crossFadeInputFor (velocity) });

    const int wheelMode = pitchWheelMode();
    if (wheelMode == PatchDefinition::SEMITONES)
        pitchWheelToChannel (midiChannel, wheelValueOfSemitoneOffset (semitoneOffset, parameters->pitchWheelRange->get()));
    else if (wheelMode == PatchDefinition::CONTINUOUS)
        pitchWheelToChannel (midiChannel, lastPitchWheelValue);

    return voice;
}

void Sampler::noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff) noexcept
{
    if (playing->definition == nullptr)
        return;

    int rangeLow = 0;
    if (isInKeyswitchRange (midiNoteNumber, rangeLow))
    {
        if (const auto* keyswitch = findKeyswitch (midiNoteNumber - rangeLow))
            keyswitchUp (*keyswitch);

        releaseKey (midiChannel, midiNoteNumber, velocity, allowTailOff);
        return;
    }

    const int playNote = playNoteOf (midiNoteNumber);
    releaseKey (midiChannel, playNote, velocity, allowTailOff);
    keyLetGo (midiChannel, playNote);
}

void Sampler::releaseKey (int midiChannel, int key, float velocity, bool allowTailOff) noexcept
{
    for (auto& voice : playing->voices)
    {
        if (voice->getCurrentlyPlayingNote() != key || ! voice->isPlayingChannel (midiChannel))
            continue;

        const auto* sound = voice->getCurrentSound();
        if (sound == nullptr || ! sound->appliesToNote (key) || ! sound->appliesToChannel (midiChannel))
            continue;

        // A pedal holds the note on; its own release lets it go.
        voice->setKeyDown (false);
        if (! (voice->isSustainPedalDown() || voice->isSostenutoPedalDown()))
            voice->stopNote (velocity, allowTailOff);
    }
}

void Sampler::keyLetGo (int midiChannel, int playNote) noexcept
{
    auto& key = struckKeys[(size_t) playNote];

    if (! (key.velocity > 0.0f) || key.channel != midiChannel)
        return;

    if (isSustainPedalDown (midiChannel))
        key.waitsForPedal = true;
    else
        startReleaseSounds (playNote);
}

void Sampler::handleSustainPedal (int midiChannel, bool isDown) noexcept
{
    for (auto& voice : playing->voices)
    {
        if (! voice->isPlayingChannel (midiChannel))
            continue;

        if (isDown)
        {
            if (voice->isKeyDown())
                voice->setSustainPedalDown (true);
        }
        else
        {
            voice->setSustainPedalDown (false);
            if (! (voice->isKeyDown() || voice->isSostenutoPedalDown()))
                voice->stopNote (1.0f, true);
        }
    }

    if (midiChannel < 1 || midiChannel > 16)
        return;

    sustainPedalDown[(size_t) midiChannel] = isDown;

    if (isDown || playing->definition == nullptr)
        return;

    for (int note = 0; note <= highestNote; ++note)
        if (struckKeys[(size_t) note].waitsForPedal && struckKeys[(size_t) note].channel == midiChannel)
            startReleaseSounds (note);
}

void Sampler::handleSostenutoPedal (int midiChannel, bool isDown) noexcept
{
    // The pedal holds the notes sounding as it goes down, and only those.
    for (auto& voice : playing->voices)
    {
        if (! voice->isPlayingChannel (midiChannel))
            continue;

        if (isDown)
            voice->setSostenutoPedalDown (true);
        else if (voice->isSostenutoPedalDown())
            voice->stopNote (1.0f, true);
    }
}

void Sampler::startReleaseSounds (int playNote) noexcept
{
    const auto key = struckKeys[(size_t) playNote];
    struckKeys[(size_t) playNote] = {};

    const double rate = getSampleRate();
    const auto secondsHeld = rate > 0.0 ? (float) ((double) (samplesRendered - key.struckAt) / rate) : 0.0f;
    const int kgIndex = keyGroupOfNote[(size_t) playNote];

    const std::uint32_t startsBefore = noteStarts;

    for (auto s = playing->sounds.rbegin(); s != playing->sounds.rend(); ++s)
    {
        auto& sound = **s;
        if (! sound.triggersOnRelease() || ! sound.appliesTo (key.soundSet, playNote) || ! sound.appliesToChannel (key.channel))
            continue;

        VoiceStart start = noteStartFor (playNote, kgIndex);
        start.releaseTrigger = true;
        start.releaseAttenuationDb = sound.definition->releaseDecayDb * secondsHeld;

        // No finger holds it: stealing takes it before held notes.
        if (auto* voice = startSound (sound, key.channel, playNote, key.velocity, start, startsBefore))
            voice->setKeyDown (false);
    }
}

void Sampler::allNotesOff (int midiChannel, bool allowTailOff) noexcept
{
    for (auto& voice : playing->voices)
        if (midiChannel <= 0 || voice->isPlayingChannel (midiChannel))
        {
            if (voice->getStart().releaseTrigger)
                voice->letGo();

            voice->stopNote (1.0f, allowTailOff);
        }

    // Pedals are taken as up until they are pressed again.
    sustainPedalDown.fill (false);

    for (auto& key : struckKeys)
        if (midiChannel <= 0 || key.channel == midiChannel)
            key = {};
}

//==============================================================================
void Sampler::handlePitchWheel (int midiChannel, int wheelValue) noexcept
{
    if (playing->definition == nullptr)
        return;

    lastPitchWheelValue = wheelValue;

    switch (pitchWheelMode())
    {
        case PatchDefinition::CONTINUOUS:
            pitchWheelToChannel (midiChannel, wheelValue);
            break;

        case PatchDefinition::SEMITONES:
        {
            const int range = parameters->pitchWheelRange->get();
            semitoneOffset = semitoneOffsetOfWheel (wheelValue, range);
            if (semitoneOffset != previousSemitoneOffset)
                pitchWheelToChannel (midiChannel, wheelValueOfSemitoneOffset (semitoneOffset, range));
            previousSemitoneOffset = semitoneOffset;
            break;
        }

        case PatchDefinition::SEMITONES_RETRIGGER:
            semitoneOffset = semitoneOffsetOfWheel (wheelValue, parameters->pitchWheelRange->get());
            if (semitoneOffset != previousSemitoneOffset)
                retriggerAllNotes (midiChannel);
            previousSemitoneOffset = semitoneOffset;
            break;

        default:
            break;
    }
}

void Sampler::retriggerAllNotes (int midiChannel) noexcept
{
    retriggerNotes.clear();

    for (auto v = playing->voices.rbegin(); v != playing->voices.rend(); ++v)
    {
        auto& voice = **v;
        if (! voice.isPlayingChannel (midiChannel) || voice.getCurrentlyPlayingNote() < 0
            || voice.isPlayingButReleased() || voice.isReleasing() || voice.getCurrentSound() == nullptr)
            continue;

        // The list holds room for every voice a patch can have; a voice past
        // that (only possible when voices were added by hand) keeps sounding.
        if (retriggerNotes.size() == retriggerNotes.capacity())
            continue;

        retriggerNotes.push_back ({ voice.getCurrentlyPlayingNote(), voice.getNoteVelocity(),
                                    voice.getCurrentSound(), voice.getStart() });

        voice.setReleaseTimeOverride (parameters->pitchWheelRetriggerReleaseT->get());
        voice.stopNote (1.0f, true);
    }

    for (const auto& entry : retriggerNotes)
    {
        const int newNote = entry.note + semitoneOffset;

        // The note is restarted only where some sound of the current set
        // covers the shifted key; it then plays its own sound.
        if (findSoundFor (midiChannel, newNote) == nullptr)
            continue;

        auto* voice = findFreeVoice (newNote, true);
        if (voice == nullptr)
            continue;

        // The restarted note keeps its key group and its values, so that the
        // group's mono switch still finds it.
        VoiceStart start = entry.start;
        start.pitchNote = newNote;
        start.offsetTimeOverride = parameters->pitchWheelRetriggerOffsetT->get();
        start.attackTimeOverride = parameters->pitchWheelRetriggerAttackT->get();

        // The voice keeps the key it was started with, so its note-off finds it.
        voice->startNote ({ entry.sound, midiChannel, entry.note, entry.velocity, start, ++noteStarts,
                            isSustainPedalDown (midiChannel), crossFadeInputFor (entry.velocity) });
    }
}

//==============================================================================
void Sampler::followController (int midiChannel, int controllerNumber, int controllerValue) noexcept
{
    // Every value is kept, whether the patch follows it or not: the voices
    // ask the patch's switches, so a patch change finds the channel as the
    // player left it.
    switch (controllerNumber)
    {
        case 1:   controllers.set (midiChannel, ChannelControllers::modWheel, controllerValue); break;
        case 7:   controllers.set (midiChannel, ChannelControllers::volume, controllerValue); break;
        case 10:  controllers.set (midiChannel, ChannelControllers::pan, controllerValue); break;
        case 11:  controllers.set (midiChannel, ChannelControllers::expression, controllerValue); break;
        case 121: controllers.reset (midiChannel); break;
        default:  break;
    }

    if (controllerNumber == playing->definition->controllers.cutoffCC)
        controllers.set (midiChannel, ChannelControllers::cutoff, controllerValue);
}

void Sampler::handleController (int midiChannel, int controllerNumber, int controllerValue) noexcept
{
    if (playing->definition == nullptr)
        return;

    const int mode = pressureMode();
    if (controllerNumber != parameters->pressureController->getIndex() || mode == PatchDefinition::VELOCITY)
    {
        if (controllerNumber == 0x40)
            handleSustainPedal (midiChannel, controllerValue >= 64);
        else if (controllerNumber == 0x42)
            handleSostenutoPedal (midiChannel, controllerValue >= 64);
        else
            followController (midiChannel, controllerNumber, controllerValue);
        return;
    }

    lastPressureValue = controllerValue;
    const float x = (float) controllerValue / 127.0f;

    for (auto v = playing->voices.rbegin(); v != playing->voices.rend(); ++v)
    {
        auto& voice = **v;
        if (midiChannel > 0 && ! voice.isPlayingChannel (midiChannel))
            continue;

        if (mode == PatchDefinition::PRESSUREABS)
            voice.pressureMoved (x);
        else if (mode == PatchDefinition::VELOCITYPRESSUREABS)
        {
            if (lastPressureValue > previousPressureValue)
                voice.pressureCatchUp (x);
            else
                voice.pressureCatchDown (x);
        }
    }

    previousPressureValue = lastPressureValue;
}

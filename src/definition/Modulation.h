#pragma once

#include <optional>

// What moves a note's tone and pitch while it sounds, in the terms of the
// setup document: its filter, its two LFOs (vibrato and a free one) and the
// MIDI controllers a patch follows. A pool sound, its placement and the
// patch may each give a filter and LFOs; the nearest one wins, and none means
// none (no cost either). Plain value types, written while loading and only
// read afterwards.

// A filter per voice: its response, a cutoff that follows the key and the
// velocity, and an envelope of its own that moves the cutoff by depth cents.
struct FilterDefinition
{
    enum TYPE
    {
        LOWPASS = 0,
        HIGHPASS = 1,
        BANDPASS = 2,
        NOTCH = 3
    };

    int type = LOWPASS;          // a TYPE, kept as int like the other stored modes
    int poles = 2;               // 2 or 4
    float cutoff = 20000.0f;     // Hz
    float resonanceDb = 0.0f;    // the peak above the pass band; 0 = none (Butterworth)
    float keyTrack = 0.0f;       // cents of cutoff per key above keyCenter
    int keyCenter = 60;
    float velocityTrack = 0.0f;  // cents of cutoff at full velocity, none at velocity 0

    // The filter envelope: its level runs from 0 up to 1 in the attack, holds,
    // falls to sustain (a fraction of 1) and falls to 0 in the release, each
    // stage in a straight line or evenly in decibels, and moves the cutoff by
    // depth cents times its level.
    float attack = 0.0f;         // seconds
    float hold = 0.0f;
    float decay = 0.0f;
    float sustain = 1.0f;        // the document's percent, as a fraction
    float release = 0.0f;
    int attackCurve = 0;         // an AHDSREnvelopeDefinition::CURVE
    int decayCurve = 0;
    int releaseCurve = 0;
    float depth = 0.0f;          // cents at the envelope's full level

    bool hasEnvelope() const noexcept { return depth != 0.0f; }
};

// A triangle wave that starts with the note: silent for delay seconds, then
// growing to its full depth over fade seconds.
struct LfoTiming
{
    float rate = 5.0f;    // Hz
    float delay = 0.0f;   // seconds
    float fade = 0.0f;    // seconds
};

// The vibrato LFO: it moves the pitch by up to depth cents either way.
struct VibratoDefinition : LfoTiming
{
    float depth = 0.0f;   // cents
};

// The second LFO: one wave moving pitch, cutoff and level together.
struct LfoDefinition : LfoTiming
{
    float toPitch = 0.0f;    // cents either way
    float toCutoff = 0.0f;   // cents either way
    float toLevel = 0.0f;    // dB either way
};

// What a sound plays with beyond its samples and envelope: its filter and
// LFOs, each its own, or else its patch's, or none.
struct ModulationDefinition
{
    std::optional<FilterDefinition> filter;
    std::optional<VibratoDefinition> vibrato;
    std::optional<LfoDefinition> lfo;

    bool any() const noexcept { return filter.has_value() || vibrato.has_value() || lfo.has_value(); }

    // Each of this one's parts, or else the other's.
    ModulationDefinition over (const ModulationDefinition& other) const
    {
        return { filter ? filter : other.filter, vibrato ? vibrato : other.vibrato, lfo ? lfo : other.lfo };
    }
};

// The MIDI controllers a patch follows. Each can be switched off; a
// controller the patch's pressure element reads keeps that meaning alone.
struct ControllersDefinition
{
    float modWheelToVibrato = 50.0f;   // cents of vibrato depth added at full modulation wheel (CC 1)
    bool volume = true;                // CC 7: level by (value / 127) squared
    bool expression = true;            // CC 11: the same, on top of volume
    bool pan = true;                   // CC 10: balance, 64 = centre
    int cutoffCC = -1;                 // a controller that moves the filters' cutoff, -1 = none
    float cutoffCCDepth = 0.0f;        // cents at the controller's full value
};

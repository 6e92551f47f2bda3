#pragma once

#include "definition/Modulation.h"
#include "engine/ChannelControllers.h"
#include "engine/Envelope.h"
#include "engine/Lfo.h"
#include "engine/VoiceFilter.h"
#include "Limits.h"

#include <array>

// What a note's modulation asks of the frames a voice renders next: the
// pitch to play at (cents from the note's own), the level the second LFO
// gives over them (a factor at their first and after their last frame), and
// the filter's cutoff and resonance at their end.
struct ModulationStep
{
    float pitchCents = 0.0f;
    float levelFrom = 1.0f;
    float levelTo = 1.0f;
    float cutoffHz = 0.0f;
    float resonanceDb = 0.0f;
};

// The host's own shift of every filter: cents of cutoff and dB of resonance.
struct FilterShift
{
    float cutoffCents = 0.0f;
    float resonanceDb = 0.0f;
};

// The filter, its envelope and the two LFOs of one note, and what the
// controllers of its channel add to them. A note whose sound has none of
// them asks nothing of it: the voice then renders exactly as without.
//
// Audio thread only: start, release and the steps come from the voice's note
// start, release and rendering; none allocates or locks.
class VoiceModulation
{
public:
    // Frames a voice renders at most between two steps while the modulation
    // moves its pitch or level: short enough that both move smoothly. A
    // cutoff alone moves in longer steps, which the filter glides across.
    static constexpr int stepFrames = 32;
    static constexpr int cutoffStepFrames = 128;

    // Takes up a note's modulation. The definition and controllers outlive
    // the note (they belong to its patch); controllers may be null (none
    // followed). velocity is 0..1.
    void start (const ModulationDefinition& definition, const ControllersDefinition* controllers, int key,
                float velocity, double sampleRate) noexcept;
    // The note is let go: the filter envelope enters its release.
    void release() noexcept;
    // Forgets the note.
    void stop() noexcept   { filtered = pitchMoves = levelMoves = false; wheelVibrato = 0.0f; }

    bool hasFilter() const noexcept   { return filtered; }
    // Whether pitch or level move over the next frames (the wheel may add
    // vibrato now).
    bool movesPitchOrLevel (const ChannelControllers::Segment& controls) const noexcept
    {
        return pitchMoves || levelMoves
            || (wheelVibrato > 0.0f && (controls.from[ChannelControllers::modWheel] > 0.0f
                                        || controls.to[ChannelControllers::modWheel] > 0.0f));
    }
    // The most frames the next step may take.
    int stepLength (const ChannelControllers::Segment& controls) const noexcept
    {
        if (movesPitchOrLevel (controls))
            return stepFrames;

        return filterMoves ? cutoffStepFrames : Limits::voiceRenderChunk;
    }
    // Whether the next frames need steps at all: a filter, or something moving.
    bool needsSteps (const ChannelControllers::Segment& controls) const noexcept
    {
        return filtered || movesPitchOrLevel (controls);
    }

    // The values for the next n frames, moving the note's time on by n.
    ModulationStep step (int n, const ChannelControllers::Segment& controls, const FilterShift& shift) noexcept;

    // Filters the note's mixed frames in place (right null: one channel).
    void filter (float* left, float* right, int n, const ModulationStep& values) noexcept
    {
        voiceFilter.process (left, right, n, values.cutoffHz, values.resonanceDb);
    }

    // The vibrato's and the LFO's share of the pitch, in cents, at a note
    // time in frames, with the modulation wheel at a value (0..1).
    float pitchCentsAt (double frame, float wheel) const noexcept;

private:
    bool filtered = false;
    bool filterMoves = false;   // an envelope, the LFO or a controller moves the cutoff
    bool pitchMoves = false;
    bool levelMoves = false;
    double frame = 0.0;         // the note's time
    float sampleRate = 44100.0f;

    // Cutoff, before what moves it, in cents above 8.176 Hz (key 0).
    float baseCutoffCents = 0.0f;
    float resonanceDb = 0.0f;
    float envelopeDepth = 0.0f;
    float cutoffControllerDepth = 0.0f;
    bool followsCutoffController = false;
    Envelope filterEnvelope;
    float envelopeLevel = 0.0f;
    // The cutoff of a filter nothing moves, and the host's shift it was made with.
    float steadyCutoffHz = 0.0f;
    FilterShift steadyShift;

    TriangleLfo vibrato;
    float vibratoDepth = 0.0f;
    float wheelVibrato = 0.0f;   // cents at full wheel
    TriangleLfo lfo;
    float lfoToPitch = 0.0f;
    float lfoToCutoff = 0.0f;
    float lfoToLevel = 0.0f;
    float lastLevel = 1.0f;

    VoiceFilter voiceFilter;
    std::array<float, Limits::voiceRenderChunk> envelopeScratch {};

    float envelopeLevelAfter (int n) noexcept;
};

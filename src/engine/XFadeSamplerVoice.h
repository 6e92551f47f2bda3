#pragma once

#include "engine/ChannelControllers.h"
#include "engine/ElementPlayData.h"
#include "engine/Envelope.h"
#include "engine/LayerStreamer.h"
#include "engine/VoiceKernels.h"
#include "engine/VoiceModulation.h"
#include "Limits.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

class SampleBin;
class SampleLoader;
class XFadeSamplerSound;
struct DFDRingBuffer;
struct KeyGroupDefinition;
struct PluginParameters;
struct SampleBinSample;
struct SampleLoop;

// The key-group values a note plays with: a linear gain, a pan, whole and fine
// semitones and the bevel gain of the key's place in its group. A note outside
// every key group keeps these neutral values.
struct KeyGroupValues
{
    float gain = 1.0f;
    float pan = 0.0f;
    int tuneSt = 0;
    float tune = 0.0f;
    float bevelGain = 1.0f;
};

// Direct-from-disk settings a note takes at its start, so that a change of
// the parameters never alters a note already streaming.
struct StreamingSettings
{
    bool enabled = false;
    int preloadFrames = 0;
    int loadFrames = 0;
    int loadAtFramesLeft = 0;
};

// What the sampler decides about a note before a voice starts it. The voice
// takes it whole and keeps it, so a retrigger can start the note again from
// the same values.
struct VoiceStart
{
    const KeyGroupDefinition* keyGroup = nullptr;   // the note's key group, or none
    KeyGroupValues keyGroupValues;
    int pitchNote = -1;                  // the note the pitch is computed from
    float offsetTimeOverride = -1.0f;    // seconds; -1 = the offset parameter
    float attackTimeOverride = -1.0f;    // seconds the attack lasts at least; -1 = none
    StreamingSettings streaming;
    // A note a key's release started: neither keys nor pedals end it, only its
    // sample's end, its envelope, a choke (letGo) or a hard stop.
    bool releaseTrigger = false;
    float releaseAttenuationDb = 0.0f;   // taken from the sound's gain
    // The controllers the note's patch follows, and where its channel's
    // values over the frames being rendered lie; null for none (a voice
    // outside a sampler).
    const ControllersDefinition* controllers = nullptr;
    const ChannelControllers::Segment* controls = nullptr;
};

// The parameter values every voice reads once per block. The sampler reads
// them once for all of its voices, so a block of many voices does not chase
// the same parameter objects once per voice.
struct VoiceBlockParameters
{
    float gain = 1.0f;
    float pan = 0.0f;
    std::array<float, Limits::numLayers> layerGains {};
    FilterShift filterShift;

    static VoiceBlockParameters read (const PluginParameters& parameters) noexcept;
};

// Where the frames a voice's next block reads lie, for its first layer that
// has them in reach; null where none has.
struct NextFrames
{
    const void* left = nullptr;
    const void* right = nullptr;   // null for one channel
    int bytes = 0;                 // of each channel
    // A cache line of the voice's own state that its next block reads beyond
    // the usual ones (a streamed layer's load bookkeeping), or null.
    const void* state = nullptr;
};

// What a sampler reads of each of its voices as it passes them in turn, kept
// side by side in voice order so that the voice objects need not be touched
// for it: whether the voice holds a note, and its next frames, which are
// fetched while the voices before it render. With many voices each reading a
// little of its own sample per block, no hardware prefetcher follows them
// all, and each would otherwise wait for its frames at the start of every
// block.
struct VoiceLookahead
{
    NextFrames next;
    bool sounding = false;
};

// Everything a voice needs to start a note, decided by the sampler: the
// sound, the key and channel the note answers to, its velocity, the start
// values, its place in the order of note starts (stealing takes the oldest
// first), whether the channel's sustain pedal holds it, and what sets its
// layer weights (a velocity or pressure in 0..1, or below 0 for none).
struct NoteStart
{
    XFadeSamplerSound* sound = nullptr;
    int channel = 1;
    int key = -1;
    float velocity = 0.0f;
    VoiceStart values;
    std::uint32_t order = 0;
    bool sustainPedalDown = false;
    float crossFadeInput = -1.0f;
};

// The voice of the instrument: plays one note of an XFadeSamplerSound, every
// velocity layer at once, each from its own sample with linear interpolation,
// mixed by cross-fade weights, shaped by the envelope, gains and pan, and added
// into the output. It keeps the note's bookkeeping (key, channel, start order,
// key and pedal state) that the sampler's note logic asks about.
//
// Threads: constructed and destroyed on the thread that sets the patch. Every
// other operation runs on the audio thread (the sampler's MIDI handling and
// rendering) and is noexcept; none allocates, locks or touches files. (Offline,
// when the host does not render in real time, the voice's LayerStreamer reads
// the streamed frames it needs from the mapped container itself, so that none
// arrives late.) The play data are reserved for Limits::maxSoundElements layers
// at construction, so note starts only overwrite them.
class XFadeSamplerVoice
{
public:
    // None of the three is owned; they outlive the voice. Without a loader, streamed
    // samples play their in-memory frames and silence after them.
    XFadeSamplerVoice (PluginParameters* parameters, SampleBin* sampleBin, SampleLoader* loader);
    ~XFadeSamplerVoice();

    // Starts a note, ending at once whatever the voice still played.
    void startNote (const NoteStart& note) noexcept;
    // Ends the note with its release (allowTailOff) or at once.
    void stopNote (float velocity, bool allowTailOff) noexcept;
    void pitchWheelMoved (int newPitchWheelValue) noexcept;
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept;
    // The same with the block's parameter values already read.
    void renderBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples,
                      const VoiceBlockParameters& block) noexcept;

    void setCurrentPlaybackSampleRate (double newRate) noexcept   { sampleRate = newRate; }
    double getSampleRate() const noexcept                        { return sampleRate; }

    // The note's bookkeeping: the key it answers to (-1 while idle), its
    // channel, and what holds it.
    bool isVoiceActive() const noexcept                 { return key >= 0; }
    int getCurrentlyPlayingNote() const noexcept        { return key; }
    bool isPlayingChannel (int midiChannel) const noexcept   { return channel == midiChannel; }
    bool isKeyDown() const noexcept                     { return keyDown; }
    void setKeyDown (bool isDown) noexcept              { keyDown = isDown; }
    bool isSustainPedalDown() const noexcept            { return sustainPedalDown; }
    void setSustainPedalDown (bool isDown) noexcept     { sustainPedalDown = isDown; }
    bool isSostenutoPedalDown() const noexcept          { return sostenutoPedalDown; }
    void setSostenutoPedalDown (bool isDown) noexcept   { sostenutoPedalDown = isDown; }
    // Sounding with neither a finger nor a pedal on it.
    bool isPlayingButReleased() const noexcept
    {
        return isVoiceActive() && ! (keyDown || sostenutoPedalDown || sustainPedalDown);
    }
    bool wasStartedBefore (const XFadeSamplerVoice& other) const noexcept   { return order < other.order; }
    std::uint32_t getStartOrder() const noexcept        { return order; }

    // The generator random round robin draws from at note starts; the sampler
    // hands every voice its own. Not owned; a voice outside a sampler draws
    // from one of its own. Message thread, before the voice plays.
    void setRandomSource (juce::Random& generator) noexcept   { random = &generator; }

    // Where the voice keeps its lookahead up to date: whether it sounds, set
    // with its sound, and its next frames, after every block. Not owned;
    // outlives the voice's time in the sampler.
    void setLookahead (VoiceLookahead* slot) noexcept;

    bool isPlayingLayer (int layerNumber) const noexcept   { return layer == layerNumber; }
    // The current sound's layer, -1 without a sound.
    int getLayerNumber() const noexcept;

    // Seconds the next tail-off lasts instead of the release parameter; used
    // up by that tail-off. -1 = none.
    void setReleaseTimeOverride (float seconds) noexcept   { releaseTimeOverride = seconds; }
    float getReleaseTimeOverride() const noexcept          { return releaseTimeOverride; }

    // Sets the layer weights for a velocity or pressure x in 0..1. Without
    // cross-fading the layer is still chosen by the note velocity.
    void calcXFade (float x) noexcept;
    void pressureMoved (float pressure) noexcept   { calcXFade (pressure); }
    // Pressure takes over from the note velocity only once it has reached it,
    // from below (catch-up) or from above (catch-down).
    void pressureCatchUp (float pressure) noexcept;
    void pressureCatchDown (float pressure) noexcept;

    // What the sampler reads back, e.g. to restart a note after a semitone
    // wheel step. The start's overrides are used up once the note starts.
    const VoiceStart& getStart() const noexcept            { return start; }
    XFadeSamplerSound* getCurrentSound() const noexcept    { return currentSound; }
    float getNoteVelocity() const noexcept                 { return noteVelocity; }
    bool isReleasing() const noexcept                      { return releasing; }   // a tail-off has begun

    // The next tail-off ends a note its key's release started, too (a mono key
    // group chokes it, all notes off ends it).
    void letGo() noexcept                                  { tailOffAccepted = true; }
    // Cuts the note with a straight fade of the given length from the level
    // it has, whatever holds it: keys, pedals, a one-shot or a key's release.
    void choke (float seconds) noexcept;

    // Inspection, for tests and diagnostics.
    const std::vector<ElementPlayData>& getElementPlayData() const noexcept   { return elementPlayData; }
    int getNumActiveElements() const noexcept     { return numActiveElements; }
    int getFirstActiveElement() const noexcept    { return firstActiveElement; }
    int getLastActiveElement() const noexcept     { return lastActiveElement; }
    float getVelocityGain() const noexcept        { return velocityGain; }
    const Envelope& getEnvelope() const noexcept  { return envelope; }

private:
    // Takes the values of the next start whole, and resets the note
    // bookkeeping. The play data of the previous note stay, so that its ring
    // buffers can still be given back when the voice is reused.
    void prepare (const VoiceStart& start) noexcept;
    // Sets the note playing from the start values prepared.
    void beginNote (XFadeSamplerSound* sound, float velocity) noexcept;
    // The voice holds no note any more.
    void clearCurrentNote() noexcept;

    // Semitones from the tuning parameters, the sound's placement (whole
    // semitones and cents) and the key group.
    float currentTuning() const noexcept;
    float pitchIncrement (const SampleBinSample& sample, float bend, float tuning) const noexcept;
    float layerGain (const VoiceBlockParameters& block) const noexcept;

    // Mixes one entry into the scratch sums for n samples. Returns the index of
    // the sample on which the entry ran past its end, or -1 while it goes on.
    // Without stereo only the left sum is written: it serves both sides. Frame is
    // the type the entry's frames are held in (see FrameFormat).
    // Fills next, if it is still empty, with the frames the entry reads next;
    // the callers empty it first.
    template <bool stereo, typename Frame>
    static int renderElement (ElementPlayData& entry, float* sumLeft, float* sumRight, int n, int& lateReads,
                              NextFrames& next) noexcept;

    // The streaming stage of rendering, for the entries from the first to the
    // last visited one.
    template <bool stereo>
    static int renderElementAnyFormat (ElementPlayData& entry, float* sumLeft, float* sumRight, int n, int& lateReads,
                                       NextFrames& next) noexcept;

    // Sets up the loop an entry plays with, when it has one that fits its sample.
    static void startLoop (ElementPlayData& entry, const SampleLoop& loop) noexcept;

    // A note held at a steady level whose last visited layer's chunk is one
    // run of the vector mixers goes into a stereo output without the output
    // stage: the layers before the last into the scratch sums, the last
    // straight into the output over them. The same floats as the general
    // path, for far less work per block, which counts with many voices in
    // short blocks. Returns false, having mixed nothing, where that does not
    // hold.
    bool mixStraightIntoOutput (const VoiceKernels::Output& out, int n, NextFrames& next) noexcept;
    template <typename Frame>
    bool mixLastLayerIntoOutput (const VoiceKernels::FrameMixers<Frame>& mixers, ElementPlayData& entry, int last,
                                 const VoiceKernels::Output& out, int n, NextFrames& next) noexcept;
    template <typename Frame>
    bool mixLastLayerAcrossRebase (const VoiceKernels::FrameMixers<Frame>& mixers, ElementPlayData& entry, int last,
                                   const VoiceKernels::Output& out, int n, NextFrames& next,
                                   const LayerStreamer::FrameWindow& window, VoiceKernels::Run run) noexcept;
    const VoiceKernels::Output& outputOverEarlierLayers (int last, const VoiceKernels::Output& out,
                                                         VoiceKernels::Output& overSums, int n, NextFrames& next) noexcept;
    template <typename Frame>
    static void mixWindowIntoOutput (const VoiceKernels::FrameMixers<Frame>& mixers, const LayerStreamer::FrameWindow& window,
                                     float gain, int origin, float p0, float step, int count,
                                     const VoiceKernels::Output& into) noexcept;
    template <typename Frame>
    static void noteNextFrames (const ElementPlayData& entry, const LayerStreamer::FrameWindow& window, int n,
                                NextFrames& next) noexcept;

    void scheduleLoads (int n) noexcept;
    // The frames of the next chunk, at most `most`, with their streamed loads
    // asked for.
    int nextChunk (int numSamples, int most) noexcept;
    bool anyVisitedEntryActive() const noexcept;

    // The stages of rendering one chunk of at most Limits::voiceRenderChunk
    // samples. mixLayers sums the layers into the scratch and returns the
    // sample on which the note's last layer ended, or -1 while one goes on.
    int mixLayers (int n, NextFrames& next) noexcept;
    // The visited entries from..to into the cleared sums; returns the last
    // sample on which one of them ended, or -1.
    int mixLayersIntoSums (int from, int to, int n, NextFrames& next) noexcept;

    struct EnvelopeRun
    {
        int written = 0;            // samples that still sound
        bool ended = false;         // the envelope has finished the note
        float steadyLevel = 1.0f;   // level still to apply: a held sustain's, or 1
    };

    // Steps the envelope over the scratch, or leaves a held sustain's level for
    // the output stage.
    void applyEnvelope (int n, EnvelopeRun& run) noexcept;
    void addToOutput (float* outLeft, float* outRight, int n, float level,
                      float gainLeft, float gainRight) const noexcept;
    // The same with gains moving in a straight line from the first pair at
    // the first sample to the second after the last.
    void addToOutputGliding (float* outLeft, float* outRight, int n, float level, float fromLeft, float fromRight,
                             float toLeft, float toRight) const noexcept;

    // The output gains with a channel's controllers at a level factor and a
    // pan, made afresh.
    std::pair<float, float> controlledGains (const VoiceBlockParameters& block, float level, float pan) const noexcept;
    // The level factor and pan the channel's controllers give at the start
    // (from) or end of the frames being rendered.
    float controllerLevel (const ChannelControllers::Segment& controls, bool atEnd) const noexcept;
    float controllerPan (const ChannelControllers::Segment& controls, bool atEnd) const noexcept;
    // Sets every entry's increment: its own moved by the modulation's cents.
    void retune (float modulationCents) noexcept;
    // Renders a note whose modulation or controllers move over the block.
    // The controllers' level factors and pans at the block's first frame and after its last.
    struct ControllerEnds
    {
        float levelFrom, levelTo, panFrom, panTo;

        bool steady() const noexcept
        {
            return exactlyEquals (levelFrom, levelTo) && exactlyEquals (panFrom, panTo);
        }
    };

    void renderModulated (float* outLeft, float* outRight, int numSamples, const VoiceBlockParameters& block,
                          const ChannelControllers::Segment& controls, const ControllerEnds& ends) noexcept;
    void giveBackRingBuffers() noexcept;
    // The sound the voice plays, or none; the lookahead's sounding follows it.
    void setCurrentSound (XFadeSamplerSound* sound) noexcept;

    // The output gains of the last block and the parameter values they were
    // made from. The note's own factors change only as a note starts; while
    // the parameters stay put, as they mostly do, a block reuses the gains.
    struct OutputGains
    {
        float blockGain = std::numeric_limits<float>::quiet_NaN();   // NaN: none made yet
        float layerGain = 0.0f;
        float blockPan = 0.0f;
        float controllerLevel = 1.0f;
        float controllerPan = 0.0f;
        float left = 0.0f;
        float right = 0.0f;
    };

    // With the channel's controllers at a level factor and a pan.
    const OutputGains& outputGainsFor (const VoiceBlockParameters& block, float controllerLevel = 1.0f,
                                       float controllerPan = 0.0f) noexcept;
    void forgetOutputGains() noexcept   { outputGains.blockGain = std::numeric_limits<float>::quiet_NaN(); }

    // What every block of a held note reads comes first, in two cache lines
    // (the envelope's running state leads it): with hundreds of voices, each
    // block begins by bringing these in for every one.
    alignas (64) XFadeSamplerSound* currentSound = nullptr;
    VoiceLookahead* lookahead = nullptr;
    std::vector<ElementPlayData> elementPlayData;
    int firstActiveElement = 0;
    int lastActiveElement = 0;
    int numStreamingEntries = 0;  // entries holding a ring
    int layer = -1;
    bool stereoEntries = false;   // some entry has a right channel of its own
    bool releasing = false;
    OutputGains outputGains;
    Envelope envelope;

    PluginParameters* parameters;
    SampleBin* sampleBin;
    LayerStreamer streamer;
    juce::Random ownRandom;
    juce::Random* random = &ownRandom;

    VoiceStart start;
    double sampleRate = 44100.0;
    int key = -1;
    int channel = 0;
    std::uint32_t order = 0;
    bool keyDown = false;
    bool sustainPedalDown = false;
    bool sostenutoPedalDown = false;
    float releaseTimeOverride = -1.0f;
    float noteVelocity = 0.0f;
    bool tailOffAccepted = false;

    float velocityGain = 0.0f;
    float soundPanLeft = 0.0f;
    float soundPanRight = 0.0f;
    float soundGain = 1.0f;
    int numElements = 0;
    int numActiveElements = 0;
    bool pressureCaught = false;

    // The note's filter and LFOs; modulated while it has any.
    VoiceModulation modulation;
    bool modulated = false;
    float appliedModulationCents = 0.0f;

    std::array<float, Limits::voiceRenderChunk> sumLeft {};
    std::array<float, Limits::voiceRenderChunk> sumRight {};

    JUCE_DECLARE_NON_COPYABLE (XFadeSamplerVoice)
};

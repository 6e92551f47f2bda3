#pragma once

#include "engine/Envelope.h"
#include "Limits.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace juce { class ThreadPool; }
class SampleBin;
class XFadeSamplerSound;
struct DFDRingBuffer;
struct KeyGroupDefinition;
struct PluginParameters;
struct SampleBinSample;

// Playback state of one velocity layer for the note a voice is playing.
struct ElementPlayData
{
    float position = 0.0f;          // read position in frames, fractional
    int length = 0;                 // frames of the whole sample, also when it streams
    float increment = 0.0f;         // frames advanced per output sample
    float elementGain = 1.0f;       // the layer's own gain
    float currentGain = 1.0f;       // cross-fade weight x velocity gain x elementGain
    const float* left = nullptr;    // channel 0 of the sample's in-memory frames
    const float* right = nullptr;   // channel 1, or null: left stands in
    bool active = false;            // false once the position has passed the end
    float velocityRangeFrom = 0.0f;
    float velocityRangeTo = 0.0f;
    float xFadeVelocityTo = 0.0f;
    SampleBinSample* sample = nullptr;
    DFDRingBuffer* ringBuffer = nullptr;   // lent for a streamed sample; none yet
    int memoryFrames = 0;           // frames that may be read through left and right
};

// The voice of the instrument: plays one note of an XFadeSamplerSound, every
// velocity layer at once, each from its own sample with linear interpolation,
// mixed by cross-fade weights, shaped by the envelope, gains and pan, and added
// into the output.
//
// Threads: constructed and destroyed on the thread that sets the patch. Every
// other operation runs on the audio thread (the synthesiser's MIDI dispatch and
// rendering) and is noexcept; none allocates, locks or touches files. The play
// data are reserved for Limits::maxSoundElements layers at construction, so note
// starts only overwrite them.
//
// The sampler prepares a start in this order: setKeyGroup, clear, optionally
// setKeyGroupParams, writes to pitchNote and the override times, then starts
// the voice through the synthesiser, then calcXFade.
class XFadeSamplerVoice : public juce::SynthesiserVoice
{
public:
    // None of the three is owned; they outlive the voice.
    XFadeSamplerVoice (PluginParameters* parameters, SampleBin* sampleBin, juce::ThreadPool* loaderPool);
    ~XFadeSamplerVoice() override;

    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*,
                    int currentPitchWheelPosition) noexcept override;
    void stopNote (float velocity, bool allowTailOff) noexcept override;
    void pitchWheelMoved (int newPitchWheelValue) noexcept override;
    void controllerMoved (int controllerNumber, int newControllerValue) noexcept override;
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept override;
    using juce::SynthesiserVoice::renderNextBlock;

    // Resets the per-note values the sampler may set before a start (pitch note,
    // overrides, key-group values) and the note bookkeeping. Keeps keyGroup and
    // the play data of the previous note, whose ring buffers are still to be
    // given back when the voice is reused.
    void clear() noexcept;

    bool isPlayingLayer (int layerNumber) const noexcept   { return layer == layerNumber; }
    // The current sound's layer, -1 without a sound.
    int getLayerNumber() const noexcept;

    void setKeyGroup (const KeyGroupDefinition* group) noexcept   { keyGroup = group; }
    void setKeyGroupParams (float gain, float pan, int tuneSt, float tune, float bevelGain) noexcept;

    // Sets the layer weights for a velocity or pressure x in 0..1. Without
    // cross-fading the layer is still chosen by the note velocity.
    void calcXFade (float x) noexcept;
    void pressureMoved (float pressure) noexcept   { calcXFade (pressure); }
    // Pressure takes over from the note velocity only once it has reached it,
    // from below (catch-up) or from above (catch-down).
    void pressureCatchUp (float pressure) noexcept;
    void pressureCatchDown (float pressure) noexcept;

    // Written by the sampler before a start: the note the pitch is computed from.
    int pitchNote = -1;
    // Seconds, -1 = none. Offset and attack apply to the next start (the attack
    // lasts at least this long), release to the next tail-off.
    float offsetTimeOverride = -1.0f;
    float attackTimeOverride = -1.0f;
    float releaseTimeOverride = -1.0f;

    // Read by the sampler, e.g. to restart a note after a semitone wheel step.
    XFadeSamplerSound* currentSound = nullptr;
    int noteNumber = -1;
    float noteVelocity = 0.0f;
    bool releasing = false;   // a tail-off has begun for the current note
    const KeyGroupDefinition* keyGroup = nullptr;
    float keyGroupGain = 1.0f;
    float keyGroupPan = 0.0f;
    int keyGroupTuneSt = 0;
    float keyGroupTune = 0.0f;
    float keyGroupBevelGain = 1.0f;

    // Inspection, for tests and diagnostics.
    const std::vector<ElementPlayData>& getElementPlayData() const noexcept   { return elementPlayData; }
    int getNumActiveElements() const noexcept     { return numActiveElements; }
    int getFirstActiveElement() const noexcept    { return firstActiveElement; }
    int getLastActiveElement() const noexcept     { return lastActiveElement; }
    float getVelocityGain() const noexcept        { return velocityGain; }
    const Envelope& getEnvelope() const noexcept  { return envelope; }

private:
    // Semitones from the tuning parameters, the sound and the key group.
    float currentTuning() const noexcept;
    float pitchIncrement (const SampleBinSample& sample, float bend, float tuning) const noexcept;
    float layerGain() const noexcept;

    // Mixes one entry into the scratch sums for n samples. Returns the index of
    // the sample on which the entry ran past its end, or -1 while it goes on.
    // Without stereo only the left sum is written: it serves both sides.
    template <bool stereo>
    static int renderElement (ElementPlayData& entry, float* sumLeft, float* sumRight, int n) noexcept;
    // One frame of an entry, for a frame beyond the in-memory ones.
    static void fetchFrame (const ElementPlayData& entry, int frame, float& left, float& right) noexcept;
    bool anyVisitedEntryActive() const noexcept;
    void giveBackRingBuffers() noexcept;

    PluginParameters* parameters;
    SampleBin* sampleBin;
    juce::ThreadPool* loaderPool;

    float velocityGain = 0.0f;
    float soundPanLeft = 0.0f;
    float soundPanRight = 0.0f;
    float soundGain = 1.0f;
    int layer = -1;
    int numElements = 0;
    std::vector<ElementPlayData> elementPlayData;
    int numActiveElements = 0;
    Envelope envelope;
    bool pressureCaught = false;
    int firstActiveElement = 0;
    int lastActiveElement = 0;
    bool stereoEntries = false;   // some entry has a right channel of its own

    // Streaming settings copied at note start; the disk reads that use them
    // are not wired in yet, so streamed samples play their in-memory frames.
    bool dfdEnabled = false;
    int dfdPreloadFrames = 0;
    int dfdLoadFrames = 0;
    int dfdLoadAtFramesLeft = 0;

    std::array<float, Limits::voiceRenderChunk> sumLeft {};
    std::array<float, Limits::voiceRenderChunk> sumRight {};

    JUCE_DECLARE_NON_COPYABLE (XFadeSamplerVoice)
};

#pragma once

// Capacities, fixed sizes and minimums of the instrument, named once so that
// every unit sizes its tables and checks its ranges from the same numbers.
namespace Limits
{
    //==========================================================================
    // Sample container and its readers

    // Stream reads convert through a stack chunk of this size. 5760 = 480 * 3 * 4 is a
    // multiple of every frame size (1, 2, 3 and 4 bytes), so a chunk always holds whole
    // frames and no read needs the heap.
    constexpr int readChunkBytes = 5760;

    // Whole-sample loads decode this many frames at a time, so the framework's
    // integer-to-float pass runs over data still in the CPU cache (32 KiB of frames).
    constexpr int decodePieceFrames = 8192;

    // Direct-from-disk frame counts below these would make refills so small that the
    // loader thread could not keep up with a playing voice.
    constexpr int minPreloadFrames = 1024;
    constexpr int minLoadFrames = 1024;
    constexpr int minLoadAtFramesLeft = 512;

    // A ring holds two loads, and its frame count is an int: a larger load size from a
    // setup document would overflow it.
    constexpr int maxLoadFrames = 0x7fffffff / 2;

    // Memory the ring-buffer pool may take. 512 voices streaming four layers each with
    // the largest load size the parameters allow need about 0.7 GiB; a pool beyond
    // this is refused as out of memory.
    constexpr long long maxRingBufferBytes = 1LL << 30;

    // Smallest possible sample record: name length, rate, length, bit depth, offset
    // (and the channel count in the tables that carry one, see SampleTableLayout).
    constexpr int minSampleRecordBytes = 5 * 4;

    //==========================================================================
    // Instrument and sound engine

    // Key groups a patch can define; each has its own set of parameters.
    constexpr int numKeyGroups = 12;

    // Layers with their own gain parameter; sounds on other layers have none.
    constexpr int numLayers = 4;

    // MIDI note numbers 0 to 127.
    constexpr int numMidiNotes = 128;

    // Seconds over which the notes of a patch fade out when another patch
    // takes its place: long enough not to click, short enough that the change
    // sounds immediate.
    constexpr double patchChangeFadeSeconds = 0.005;

    // How often the message thread looks for a program asked for off it (by
    // the host's audio thread or a MIDI program change), and the longest an
    // offline render waits for the message thread to make such a change.
    constexpr int programRequestPollMilliseconds = 10;
    constexpr int offlineProgramChangeWaitMilliseconds = 10000;

    // Voices a patch gets at most, whatever its setup document asks for. Far
    // beyond what a block can render in time, yet small enough that the voice
    // memory and the per-note search over the voices stay modest.
    constexpr int maxVoices = 512;

    // Host parameters of the instrument: the patch's adjustable values, twelve
    // key groups' worth of them, the streaming settings, and the player's two
    // offsets over every filter.
    constexpr int numParameters = 109;

    // Attack, hold and decay; the sustain is the level the decay leaves.
    constexpr int numEnvelopeStages = 3;

    // Choke groups one patch may name: a placement keeps the groups that cut
    // it as one bit each. Far more than the open, closed and pedal hats,
    // cymbals and mutes a kit chokes.
    constexpr int maxChokeGroups = 64;

    // The longest fade a choke cuts a note with: a choke is a stop, not a release.
    constexpr double maxChokeSeconds = 1.0;

    // The longest time an envelope stage or a change of note takes.
    constexpr double maxEnvelopeSeconds = 20.0;

    // What may modulate a note. The most a filter is moved by one of its
    // sources: eight octaves, enough to sweep the whole audible band from
    // either end. An octave of vibrato or pitch either way; faster than 50 Hz
    // an LFO is heard as a tone of its own rather than as movement.
    constexpr double maxCutoffCents = 9600.0;
    constexpr double maxPitchCents = 1200.0;
    constexpr double maxLfoHz = 50.0;
    constexpr double maxLfoLevelDb = 24.0;
    // Beyond 40 dB (a Q of about 70) a resonant filter only whistles.
    constexpr double maxResonanceDb = 40.0;

    // Velocity layers one voice plays at once. Play data for this many are
    // reserved when a voice is made, so starting a note never allocates; a sound
    // with more layers plays its first ones only. One layer per MIDI velocity
    // step is already more than any velocity can tell apart.
    constexpr int maxSoundElements = 128;

    // Ring buffers a patch can ask for: one per layer of every voice, the most that
    // can stream at once.
    constexpr int maxRingBuffers = maxVoices * maxSoundElements;

    // A voice mixes its layers into scratch of this many samples before the
    // envelope and gains are applied; longer blocks are rendered in pieces.
    constexpr int voiceRenderChunk = 256;

    // Ceiling of the combined gains a voice applies (+120 dB). Gains from a setup
    // document are unbounded; without a ceiling their products overflow to
    // infinity and the output turns into infinities and NaNs.
    constexpr float maxVoiceGain = 1.0e6f;

    //==========================================================================
    // Editor

    // Window sizes a setup document may ask for. A width or height below the
    // minimum (a missing or garbled number reads as 0) leaves no room for any
    // control, so the window takes the document's default size instead; one
    // above the maximum is held to it, since no screen shows more and the
    // window's backing picture would otherwise take gigabytes.
    constexpr int minEditorSize = 100;
    constexpr int maxEditorSize = 4096;
    constexpr int defaultEditorWidth = 640;
    constexpr int defaultEditorHeight = 400;
    // The window of a configuration no "UI" section has filled yet (a document
    // without one, or one that did not load); instrument makers' documents
    // rely on both sizes.
    constexpr int unconfiguredEditorWidth = 600;
    constexpr int unconfiguredEditorHeight = 480;
    // The window the editor makes for a document without a "UI" section. The
    // host may resize it: below the minimum its ten knobs with their value
    // boxes no longer fit side by side, or the keyboard grows too flat to
    // play; above the maximum the controls stand lost in empty panels.
    constexpr int generatedEditorWidth = 820;
    constexpr int generatedEditorHeight = 480;
    constexpr int minGeneratedEditorWidth = 800;
    constexpr int minGeneratedEditorHeight = 440;
    constexpr int maxGeneratedEditorWidth = 2400;
    constexpr int maxGeneratedEditorHeight = 1400;
}

#pragma once

#include "definition/Modulation.h"
#include "definition/SoundDefinition.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What an importer makes of a library in another format: the instrument in the
// terms of the setup document, the audio files that become its samples, and an
// account of what was carried over and what was not. The importers only read
// their sources and fill this in; writing the setup document and packing the
// container is shared (see InstrumentWriter), so every format comes out the
// same way and is checked by the same checker.
//
// Names here are the setup document's: keys are MIDI note numbers, velocities
// fractions of full velocity (0 to 1), gains in dB, times in seconds.

// A source that cannot be imported: a damaged, truncated or hostile file, a
// missing sample. The message names the file and, where it helps, the line or
// byte offset ("kit.sfz:12: ...", "piano.sf2: byte 4096: ...").
struct ImportError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// One audio file the container takes as one sample, mono or stereo.
struct ImportedSampleFile
{
    std::string name;        // the sample's name in the container, "/" between folders, no extension
    juce::File file;         // WAV, AIFF, FLAC or Ogg Vorbis, as the framework reads them
    int numChannels = 1;     // 1 or 2
    juce::int64 numFrames = 0;
    double sampleRate = 0.0;
};

// One take of a layer: a sample name of the container and its loop.
struct ImportedTake
{
    std::string sample;
    SampleLoop loop;
};

// One velocity layer of a sound (a SoundElement).
struct ImportedLayer
{
    std::vector<ImportedTake> takes;    // several: a round robin
    int roundRobin = SoundElementDefinition::OFF;
    float velocityFrom = 0.0f;          // exclusive, as the engine chooses layers
    float velocityTo = 1.0f;            // inclusive
    float xFadeTo = -1.0f;              // cross-faded sounds: where this layer has faded out
    float gainDb = 0.0f;
};

// A sound of the pool.
struct ImportedSound
{
    std::string name;
    std::string origin;                 // a comment above it in the document: where it came from
    bool xFade = false;
    std::vector<ImportedLayer> layers;
};

// An amplitude envelope. Each stage is a straight line in level, or falls (or
// rises) evenly in decibels: an exponential decay or release of time T falls
// 100 dB in T.
struct ImportedEnvelope
{
    enum class Curve { linear, exponential };

    float offsetTime = 0.0f;
    float attackTime = 0.0f;
    float holdTime = 0.0f;
    float decayTime = 0.0f;
    float sustainDb = 0.0f;
    float releaseTime = 0.0f;
    Curve attackCurve = Curve::linear;
    Curve decayCurve = Curve::linear;
    Curve releaseCurve = Curve::linear;

    bool operator== (const ImportedEnvelope& o) const
    {
        return offsetTime == o.offsetTime && attackTime == o.attackTime && holdTime == o.holdTime && decayTime == o.decayTime
            && sustainDb == o.sustainDb && releaseTime == o.releaseTime && attackCurve == o.attackCurve
            && decayCurve == o.decayCurve && releaseCurve == o.releaseCurve;
    }
    bool operator!= (const ImportedEnvelope& o) const { return ! (*this == o); }
};

// How velocity becomes level, in the document's words: "" leaves the patch's
// (or the linear veloSens rule), "linear", "square" ((velocity / 127)^2, what
// SFZ and SoundFont 2 players use), or velocity:level points ("0:0 64:0.3 127:1").
using ImportedVelocityCurve = std::string;

// A sound placed in a patch. Two placements on one key sound together only on
// different layers: a key struck again replaces its note of the same layer.
struct ImportedPlacement
{
    std::string sound;
    int noteFrom = 0;
    int noteTo = 127;
    int centerNote = 60;
    float gainDb = 0.0f;
    int tuneSt = 0;
    float tuneCt = 0.0f;                // cents
    float pan = 0.0f;                   // -1 left to 1 right
    int layer = 0;
    int soundSet = 0;
    bool oneShot = false;
    bool releaseTrigger = false;
    float releaseDecayDb = 0.0f;

    // Its own articulation, where it differs from its patch's: without an
    // envelope it plays the patch's, and each part of the modulation it lacks
    // (filter, vibrato, LFO) is the patch's.
    std::optional<ImportedEnvelope> envelope;
    ImportedVelocityCurve velocityCurve;
    ModulationDefinition modulation;

    // Choke groups: a note of a member of chokeGroup cuts the sounding notes
    // of the group's other members, whatever their keys; chokedBy names groups
    // (blank between them) whose notes cut this one's, without being a member.
    // The cut fades over chokeTime seconds.
    std::string chokeGroup;
    std::string chokedBy;
    float chokeTime = 0.005f;
};

struct ImportedKeyGroup
{
    std::string name;
    bool mono = false;                  // a note of the group ends the group's other notes (a choke)
    int fromKey = 0;
    int toKey = 127;
};

// A key of the keyswitch range that selects a sound set.
struct ImportedKeyswitch
{
    std::string name;
    int key = 0;                        // position in the keyswitch range, 0 = its first key
    int soundSet = 0;
    bool permanent = true;              // stays selected after the key is let go
};

// A patch: one program of the host.
struct ImportedPatch
{
    std::string name;
    std::string origin;
    int numVoices = 64;
    float veloSens = 0.75f;             // the engine's default; 1 makes the level proportional to velocity
    ImportedVelocityCurve velocityCurve;
    // The patch's envelope, for the placements without one of their own.
    ImportedEnvelope envelope;
    // The patch's filter and LFOs, for the placements without their own, and
    // the MIDI controllers it follows (the engine's defaults when none).
    ModulationDefinition modulation;
    std::optional<ControllersDefinition> controllers;
    // One-shot notes ignore the release a mono key group gives them unless the
    // patch has simple legato (see the reference, "Key groups"): above 0, the
    // patch gets simple legato with this release time, so that a choke group
    // fades the notes it cuts over this time.
    float chokeReleaseTime = 0.0f;
    int keyswitchFromKey = -1;
    int keyswitchToKey = -1;
    std::vector<ImportedKeyswitch> keyswitches;
    std::vector<ImportedKeyGroup> keyGroups;
    std::vector<ImportedPlacement> placements;
};

// What was carried over, counted by kind, and every feature of the source that
// was not, with where it occurs and how much of the instrument it touches.
// Nothing unmapped may pass silently.
class ImportReport
{
public:
    // Counts what was imported: "sounds", "layers", "round robins", "keyswitches",
    // "key groups", "patches", "samples", "loops", "release samples", ...
    void imported (const std::string& what, int count = 1);
    // A feature the import cannot carry over ("opcode fil_type", "generator
    // modLfoToPitch", "modulators"), where it is written in the source
    // ("kit.sfz:12", "preset \"Piano\" zone 3") and how many of the source's
    // regions (zones, layers: see countIn) it affects there: an opcode in a
    // group header that 30 regions inherit affects 30. Each call is one place.
    void notMapped (const std::string& feature, const std::string& where, int affected = 1);
    // One more region (zone, layer) that a place already given affects: an
    // opcode of a group header met again in the next region it reaches.
    void alsoAffects (const std::string& feature, const std::string& where, int more = 1);
    // Anything else the reader should know ("3 regions share key 60 on one layer: ...").
    void note (const std::string& text);
    // What notMapped's counts count, in the source's own word: "region" and
    // "regions", "zone" and "zones", "layer" and "layers".
    void countIn (const std::string& one, const std::string& many);

    const std::map<std::string, int>& importedCounts() const noexcept { return counts; }
    const std::map<std::string, std::vector<std::string>>& unmapped() const noexcept { return missing; }
    // The regions (zones, layers) a feature affects, added up over its places.
    int affected (const std::string& feature) const;
    const std::vector<std::string>& notes() const noexcept { return remarks; }

    // The report written to import-report.txt: what was imported, then each
    // unmapped feature with every place it occurs and what it affects there.
    juce::String text() const;
    // The same for a terminal: each feature's counts and first few places,
    // then where the rest are listed (the report file, `reportFile`). The same
    // as text() when no feature has more places than it shows.
    juce::String summary (const juce::String& reportFile) const;

    // Places a summary lists per feature.
    static constexpr size_t placesSummarised = 5;

private:
    juce::String text (size_t placesListed, const juce::String& reportFile) const;
    juce::String count (int n) const;

    std::map<std::string, int> counts;
    std::map<std::string, std::vector<std::string>> missing;
    std::map<std::string, std::vector<int>> affectedAt;        // parallel to missing
    std::vector<std::string> remarks;
    std::string unitOne = "region or zone", unitMany = "regions or zones";
};

struct ImportedInstrument
{
    std::string name;                   // --name, or the source's own
    std::string origin;                 // the source file, for the document's first comment
    std::vector<std::string> about;     // the lines of the about text (name, author, licence, ...)
    std::vector<ImportedSampleFile> samples;
    std::vector<ImportedSound> sounds;
    std::vector<ImportedPatch> patches;
    ImportReport report;
};

// The facts an importer needs of an audio file: probed with the framework's
// readers. Throws ImportError, naming the file, when it cannot be read.
struct AudioFileFacts
{
    int numChannels = 0;
    juce::int64 numFrames = 0;
    double sampleRate = 0.0;
    juce::StringPairArray metadata;     // what the reader found (loops of WAV "smpl" chunks, AIFF markers)
};

AudioFileFacts probeAudioFile (const juce::File& file);

// A reader for the file: by its extension first, then by its content, since
// libraries name files freely (an AIFF file called "snare.wav" occurs). Null
// when no format reads it.
std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file, juce::AudioFormatManager& formats);

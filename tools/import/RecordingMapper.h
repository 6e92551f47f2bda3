#pragma once

#include "ImportedInstrument.h"
#include "RecordingName.h"

#include <optional>
#include <string>
#include <vector>

// One audio file of a folder of recordings, as read: its name's words and
// what the file itself says.
struct Recording
{
    std::string path;                   // below the folder, "/" between folders, with the extension
    juce::File file;
    RecordingName name;
    int numChannels = 1;
    juce::int64 numFrames = 0;
    double sampleRate = 0.0;
    std::optional<int> fileRoot;        // the root key of the file's "smpl" (WAV) or "INST" (AIFF) chunk
    SampleLoop loop;                    // the loop the file carries, if any
};

// Lays a folder of recordings out as instruments, by what their names (and
// files) say: one patch per instrument, one sound per root key, the files of
// a root sorted into velocity layers by their markers and into cycling takes.
//
// - The root is the file's own (its "smpl" or "INST" chunk) where it has one,
//   else the key its name gives.
// - Velocity markers of an instrument form its layers in their order. Layers
//   ("v1".."vN") and dynamics ("pp".."ff") split the velocities 1 to 127
//   evenly; MIDI velocities ("vel64", "60_127") split them at the marked
//   values, each layer reaching up to its value and the loudest up to 127,
//   except that numbers running 1, 2, ... N count layers as "vN" does. A root
//   lacking a layer leaves its velocities to the layer below (or, below its
//   lowest, the one above), so that every root answers every velocity.
// - Keys between the roots go to the nearest root (half-way to the one above),
//   the keys beyond the outer roots to them; Spread::up gives each root the
//   keys up to the next, down those down to the one before, none its own key.
//
// What the names do not tell is never guessed: a file whose name gives no key
// (and that carries none), a name that does not read, files claiming the same
// root, velocity and take, a file without a velocity marker among files of its
// root that have one, a marker of another kind than its instrument's others,
// and files of more than two channels are left out, each with the reason.
class RecordingMapper
{
public:
    enum class Spread { nearest, up, down, none };

    // The report's entry for the files left out, one place per file; a note
    // beside it says why each was.
    static constexpr const char* filesLeftOut = "files left out (the notes say why)";

    // Where one file lands.
    struct Placed
    {
        size_t recording;               // index into the recordings
        std::string instrument;
        int root = 60;
        int lowKey = 60, highKey = 60;
        int lowVelocity = 1, highVelocity = 127;
        int take = 1, takes = 1;
    };

    struct LeftOut
    {
        size_t recording;
        std::string why;
    };

    struct Mapping
    {
        std::vector<Placed> placed;     // by instrument, root, velocity, take
        std::vector<LeftOut> leftOut;   // in the recordings' order
    };

    // `folderName` names an instrument whose files give no words.
    static Mapping map (const std::vector<Recording>& recordings, Spread spread, const std::string& folderName);

    // The mapping as the import makes it: one patch per instrument, one sound
    // per root, the samples, and in the report what was imported and every
    // file left out.
    static void build (const Mapping& mapping, const std::vector<Recording>& recordings, ImportedInstrument& instrument);

    // One line per file: file, instrument, root, keys, velocities, take; the
    // files left out after them with the reason.
    static juce::String table (const Mapping& mapping, const std::vector<Recording>& recordings);
};

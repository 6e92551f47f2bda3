#pragma once

#include <optional>
#include <string>

// What the name of a recorded note says about it: the instrument, the key it
// was played on, its velocity layer and its take. The path below the folder is
// read, folders included ("Piano/pp/C3_rr2.wav"), split into words at "/", "_",
// "-", " " and ".":
//
// - a note name: a letter A to G, a sharp ("#" or "s") or a flat ("b"), an
//   octave from -1 up ("C3", "c#4", "Db2", "C-1"); key 60 is C4, and
//   octaveOffset octaves are added (1 for libraries that call key 60 C3);
// - without a note name, the first whole number 0 to 127 is the key;
// - a velocity marker: "v1".."vN" (layers in order), "ppp".."fff" (dynamics in
//   order), "vel64" or "velocity64" (a MIDI velocity), or a whole number right
//   after the note (a MIDI velocity, as in "60_127");
// - a take: "rr2", or a whole number after the velocity ("Cello-A#2-ff-2");
// - any other word of the file's name names the instrument ("Grand Piano");
//   a name without one takes the words of the innermost folder that has some
//   ("Piano/pp/C3.wav"), so that sorting files into folders keeps them one
//   instrument while folders of their own tell instruments apart.
//
// Letters are matched without regard to case. A name that says a thing twice
// (two notes, two velocities, more numbers than a note, a velocity and a take)
// is not read: `problem` says why, so that the file is reported, not guessed.
struct RecordingName
{
    enum class Velocity { none, layer, dynamic, value };

    std::string instrument;               // the words, joined by spaces; empty when there are none
    std::optional<int> key;               // MIDI note number
    Velocity velocityKind = Velocity::none;
    int velocity = 0;                     // the layer's number, the dynamic's rank (pppp 0 .. ffff 9), or the MIDI velocity
    std::string velocityText;             // as written: "v3", "ff", "vel64", "127"
    std::optional<int> take;
    std::string problem;                  // why the name cannot be read, or empty

    // The path below the folder, "/" between folders, without the extension.
    static RecordingName parse (const std::string& path, int octaveOffset = 0);

    // The key a note name gives ("C4" is 60, octaveOffset octaves added), or
    // none when the word is no note name or the key lies outside 0 to 127.
    static std::optional<int> keyOfNoteName (const std::string& word, int octaveOffset = 0);

    // A key as the files spell it: 60 is "C4", sharps for the black keys.
    static std::string keyName (int key);
};

#pragma once

#include "ImportedInstrument.h"

#include <set>
#include <string>
#include <vector>

// A stereo recording in a mono container: the packer stores its channels as the
// samples "name.L" and "name.R", and two sounds play them, placed hard left and
// hard right on two layers of their own (two placements on one key and one layer
// cannot sound together: a note on a layer replaces the layer's previous note).
// Every importer that meets stereo files uses these, so a stereo library keeps
// its image whatever its format.
namespace StereoPlacement
{
    // The instrument's samples that come from stereo files.
    std::set<std::string> stereoSamples (const std::vector<ImportedSampleFile>& samples);

    // Whether any take of the sound plays a stereo file.
    bool isStereo (const ImportedSound& sound, const std::set<std::string>& stereo);

    // The sound's left or right half: named "name.L" or "name.R", each take of a
    // stereo file replaced by the channel's sample. Takes of mono files stay as
    // they are: played hard left and hard right, a mono file sounds in the
    // centre at its full level, as a stereo player plays it.
    ImportedSound channel (const ImportedSound& sound, const std::set<std::string>& stereo, bool left);

    // The placements of a sound's two halves: `placement` names the sound
    // (without ".L"/".R") and sits on the left half's layer; the right half goes
    // one layer up. Its pan becomes a balance of the two sides, expressed
    // exactly as each side's gain (a balance control lowers one channel of a
    // stereo signal); a side turned fully off is left out.
    std::vector<ImportedPlacement> place (const ImportedPlacement& placement);

    // The level in dB of a linear amplitude factor; silence is held at this floor.
    constexpr float silenceDb = -144.0f;
    float gainToDb (double gain);
}

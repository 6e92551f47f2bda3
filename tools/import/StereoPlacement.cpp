/*
 * Splits stereo sounds into two mono halves and turns their pan into a gain for each side. The
 * names gathered by stereoSamples decide which sounds count as stereo and which takes channel
 * renames. Both channel and place add the ".L" and ".R" suffixes, so a placement finds its half
 * only while the two spell them alike.
 */
#include "StereoPlacement.h"

#include <algorithm>
#include <cmath>

std::set<std::string> StereoPlacement::stereoSamples (const std::vector<ImportedSampleFile>& samples)
{
    std::set<std::string> names;

    for (const auto& s : samples)
        if (s.numChannels == 2)
            names.insert (s.name);

    return names;
}

bool StereoPlacement::isStereo (const ImportedSound& sound, const std::set<std::string>& stereo)
{
    for (const auto& layer : sound.layers)
        for (const auto& take : layer.takes)
            if (stereo.count (take.sample) != 0)
                return true;

    return false;
}

ImportedSound StereoPlacement::channel (const ImportedSound& sound, const std::set<std::string>& stereo, bool left)
{
    auto half = sound;
    half.name += left ? ".L" : ".R";

    if (! half.origin.empty())
        half.origin += left ? " (left channel)" : " (right channel)";

    for (auto& layer : half.layers)
        for (auto& take : layer.takes)
            if (stereo.count (take.sample) != 0)
                take.sample += left ? ".L" : ".R";

    return half;
}

float StereoPlacement::gainToDb (double gain)
{
    return gain > 0.0 ? std::max (silenceDb, (float) (20.0 * std::log10 (gain))) : silenceDb;
}

std::vector<ImportedPlacement> StereoPlacement::place (const ImportedPlacement& placement)
{
    // A pan of 0.25 gives left 0.75 and right 1.0: the left half drops about 2.5 dB and the right
    // keeps its level.
    const double balance = std::clamp ((double) placement.pan, -1.0, 1.0);
    const double sideGain[] { 1.0 - std::max (0.0, balance), 1.0 + std::min (0.0, balance) };
    std::vector<ImportedPlacement> placements;

    for (int side = 0; side < 2; ++side)
    {
        // At pan 1.0 only the right half remains, still one layer up. One side always has gain
        // 1.0, so the result is never empty.
        if (sideGain[side] <= 0.0)
            continue;

        auto p = placement;
        p.sound += side == 0 ? ".L" : ".R";
        p.pan = side == 0 ? -1.0f : 1.0f;
        p.layer = placement.layer + side;
        p.gainDb = placement.gainDb + (sideGain[side] < 1.0 ? gainToDb (sideGain[side]) : 0.0f);
        placements.push_back (p);
    }

    return placements;
}

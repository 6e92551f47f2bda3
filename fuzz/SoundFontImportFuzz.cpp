// A SoundFont 2 file as anyone may hand to vh-import, damaged in any way: read,
// mapped and its samples written into a staging folder, or refused with an
// ImportError. Whatever comes out must hold together, since the shared writer
// takes it as it is: every placement names a pool sound, every take a written
// sample, every loop lies inside its sample.

#include "FuzzSupport.h"
#include "Importers.h"
#include "TempFolder.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>

namespace
{
void require (bool condition)
{
    if (! condition)
        std::abort();
}

void check (const ImportedInstrument& instrument)
{
    std::map<std::string, juce::int64> frames;
    for (const auto& sample : instrument.samples)
    {
        require (sample.numFrames > 0 && (sample.numChannels == 1 || sample.numChannels == 2) && sample.file.existsAsFile());
        require (frames.emplace (sample.name, sample.numFrames).second);
    }

    std::set<std::string> sounds;
    for (const auto& sound : instrument.sounds)
    {
        require (sounds.insert (sound.name).second);

        for (const auto& layer : sound.layers)
        {
            require (0.0f <= layer.velocityFrom && layer.velocityFrom < layer.velocityTo && layer.velocityTo <= 1.0f);

            for (const auto& take : layer.takes)
            {
                const auto found = frames.find (take.sample);
                require (found != frames.end());
                require (! take.loop.isOn() || take.loop.fits ((int) found->second));
            }
        }
    }

    for (const auto& patch : instrument.patches)
    {
        require (! patch.placements.empty() && patch.keyGroups.size() <= 12);

        for (const auto& placement : patch.placements)
            require (sounds.count (placement.sound) == 1 && 0 <= placement.noteFrom && placement.noteFrom <= placement.noteTo
                     && placement.noteTo <= 127 && -1.0f <= placement.pan && placement.pan <= 1.0f);
    }
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static TempFolder folder;
    const auto file = folder.getChildFile ("input.sf2");
    const auto staging = folder.getChildFile ("staging");

    // Writing no bytes removes the file; an empty file is an input like any other.
    file.replaceWithData (data, size);
    file.create();
    staging.deleteRecursively();
    staging.createDirectory();

    try
    {
        check (Importers::importSoundFont (file, staging));
    }
    catch (const ImportError&)
    {
    }

    staging.deleteRecursively();
    return 0;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::initialiseFramework();
    return 0;
}

// An .sfz text from an untrusted library, imported as vh-import imports it:
// it may name the two tiny samples written once beside it ("a.wav", mono; "s.wav",
// stereo with a loop) and #include itself. Any ImportError is a fine answer;
// a crash, a hang or an instrument that does not hold together is not.

#include "FuzzSupport.h"
#include "Importers.h"
#include "container/AudioWriterCompat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace
{
juce::File folder;

void writeWav (const juce::File& file, int channels, bool looped)
{
    juce::AudioBuffer<float> buffer (channels, 600);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.5f * std::sin (0.05f * (float) i * (float) (c + 1)));

    juce::StringPairArray metadata;
    if (looped)
    {
        metadata.set ("NumSampleLoops", "1");
        metadata.set ("Loop0Type", "0");
        metadata.set ("Loop0Start", "100");
        metadata.set ("Loop0End", "499");
    }

    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    auto writer = createAudioWriter (wav, stream, 44100.0, channels, 16, 0, metadata);
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        std::abort();
}

// What the document writer relies on: every take names a sample the import
// holds, every placement a sound it holds, and keys and velocities in range.
void requireConsistent (const ImportedInstrument& in)
{
    std::set<std::string> samples, sounds;

    for (const auto& s : in.samples)
    {
        samples.insert (s.name);

        if (! s.file.existsAsFile() || s.numFrames < 1 || s.numChannels < 1 || s.numChannels > 2)
            std::abort();
    }

    for (const auto& sound : in.sounds)
    {
        if (! sounds.insert (sound.name).second)
            std::abort();

        for (const auto& layer : sound.layers)
        {
            if (layer.takes.empty() || layer.velocityFrom < 0.0f || layer.velocityTo > 1.0f || layer.velocityFrom >= layer.velocityTo)
                std::abort();

            for (const auto& take : layer.takes)
                if (samples.count (take.sample) == 0)
                    std::abort();
        }
    }

    for (const auto& patch : in.patches)
    {
        for (const auto& p : patch.placements)
            if (sounds.count (p.sound) == 0 || p.noteFrom < 0 || p.noteTo > 127 || p.noteFrom > p.noteTo
                || p.centerNote < 0 || p.centerNote > 127 || p.layer < 0)
                std::abort();

        for (const auto& kg : patch.keyGroups)
            if (kg.fromKey < 0 || kg.toKey > 127 || kg.fromKey > kg.toKey)
                std::abort();

        if (patch.keyGroups.size() > 12)
            std::abort();
    }
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto sfz = folder.getChildFile ("in.sfz");
    sfz.replaceWithData (data, size);
    const auto staging = folder.getChildFile ("staging");
    staging.createDirectory();

    try
    {
        requireConsistent (Importers::importSfz (sfz, staging));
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
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vh-fuzz-sfz-" + juce::Uuid().toString());
    folder.createDirectory();
    writeWav (folder.getChildFile ("a.wav"), 1, false);
    writeWav (folder.getChildFile ("s.wav"), 2, true);
    return 0;
}

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <string>
#include <vector>

// One sample record of a container being packed: one audio file, mono or stereo, or
// one channel of it.
struct PackedSample
{
    std::string name;            // the record name: path below the folder, no extension
    juce::File file;
    int channel = 0;             // the file's channel a record of one channel holds
    int numChannels = 1;         // 2: both channels of a stereo file
    int sampleRate = 0;
    int bitsPerSample = 0;       // as stored in the container
    int numFrames = 0;
    int sourceBits = 0;
    bool sourceIsFloat = false;
};

// The audio files below a folder as container records. Every file the framework's
// basic formats read (WAV, AIFF, FLAC, Ogg Vorbis) becomes a record named by its path
// relative to the folder without the extension ("snare/hit_v1"). A mono or stereo file
// is one record of its channels; a file of more channels is refused unless its
// channels are split into records of their own (".1", ".2", ...), which splitting does
// for stereo files too (".L"/".R").
class SampleFolder
{
public:
    struct Scan
    {
        std::vector<PackedSample> samples;   // sorted by name
        // Without splitting, the channels of the multichannel files refused,
        // under the names splitting would give them, with their lengths: a
        // check of the document takes them as known, so that the one mistake
        // (the missing option) is not reported again at every name.
        std::map<std::string, int> unsplitChannels;
        juce::StringArray errors;
        juce::StringArray warnings;
    };

    static Scan scan (const juce::File& folder, bool splitChannels, juce::AudioFormatManager& formats);

    // Integer sources keep 8, 16 or 24 bits and 32-bit float stays float; any other
    // depth (32-bit integers, 64-bit floats, decoded Ogg) is stored as 24-bit.
    static int storedBitDepth (int sourceBits, bool sourceIsFloat);

    static juce::String channelSuffix (int channel, int numChannels);

    // An uncompressed file (WAV, AIFF) holds every frame its header claims; a
    // header claiming more (a truncated file, or one forged to claim gigabytes)
    // would be packed as that many frames of silence. Returns why the file is
    // refused, or an empty string.
    static juce::String claimsMoreThanItHolds (const juce::AudioFormatReader& reader, const juce::File& file);

    // Decodes the record's channels from its file and writes them encoded as stored,
    // a stereo record's interleaved. Integer sources kept at their depth are copied
    // bit for bit.
    static bool writeFrames (const PackedSample& sample, juce::AudioFormatManager& formats,
                             juce::OutputStream& out);
};

#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Writes Vormak_Halvic.bin containers: directory entries in the order they are added,
// and the big-endian sample data of the sample table laid out after the whole
// directory. The table is the "samples" entry while every sample is mono, so such
// containers are the bytes they always were, and the "samples.v2" entry once one has
// two channels (see SampleTableLayout). vh-pack and the tests' fixtures both write through it, so what the tests
// read back is what the tool writes. Besides well-formed entries it can write raw bytes
// anywhere in the directory, so damaged containers (bogus lengths, cut files) are as
// easy to make as good ones. Depends on juce_core only.
class ContainerWriter
{
public:
    // Data offsets are int32 in the sample table: no sample may start further into
    // the file than this.
    static constexpr juce::int64 maxDataOffset = 0x7fffffff;

    struct Sample
    {
        std::string name;
        int sampleRate = 44100;
        int bitsPerSample = 16;
        int numChannels = 1;      // 2: frames interleaved, left then right
        juce::MemoryBlock data;   // encoded frames, big-endian (see encode)

        // Frames produced while the container is written instead of held in `data`,
        // so that packing a large instrument never holds all its sample data in memory.
        // The callback must write exactly numFrames encoded frames.
        int numFrames = 0;
        std::function<bool (juce::OutputStream&)> writeFrames;

        // Written instead of the computed fields when set, for records that lie.
        std::optional<int> lengthOverride;
        std::optional<int> dataOffsetOverride;
    };

    // A named entry with an int32 byte count and the bytes; the payload of pictures,
    // setup text and any entry the reader skips.
    ContainerWriter& addEntry (const std::string& name, const void* data, size_t numBytes);
    ContainerWriter& addEntry (const std::string& name, const juce::MemoryBlock& payload);
    ContainerWriter& addSetupXml (const juce::String& text);

    // Bytes appended to the directory exactly as given.
    ContainerWriter& addRaw (const void* data, size_t numBytes);
    ContainerWriter& addRawInt (int value);        // int32 little-endian
    ContainerWriter& addRawName (const std::string& name);   // length, then the bytes

    // The sample table. Its records go where it is added; their data go after the
    // last directory entry, in record order.
    ContainerWriter& addSamples (std::vector<Sample> samples);

    // The layout the table of these samples is written in.
    static int layoutFor (const std::vector<Sample>& samples);

    juce::MemoryBlock build() const;
    bool writeTo (const juce::File& file) const;

    // Writes the whole container; false when the stream fails or a sample's frames
    // cannot be produced. progress, when given, hears (samples written, samples in all).
    using Progress = std::function<void (int done, int total)>;
    bool writeTo (juce::OutputStream& out, const Progress& progress = {}) const;

    // Size of the file build() or writeTo() produce, and the largest data offset in it,
    // so that a writer can refuse a container the format cannot address before writing.
    juce::int64 getTotalSize() const;
    juce::int64 getLargestDataOffset() const;

    // Big-endian frames at 8, 16 or 24 bits (integers, full scale 2^(bits-1)) or 32 bits
    // (float). Values outside -1..1 are clipped for integer depths.
    static juce::MemoryBlock encode (const float* values, int numFrames, int bitsPerSample);

    // Big-endian frames from left-justified 32-bit integers (the framework's integer
    // reading form): the top 8, 16 or 24 bits are kept, so integer sources pack exactly.
    static void encodeInts (const int* values, int numFrames, int bitsPerSample, void* dest);
    static Sample makeSample (const std::string& name, const std::vector<float>& values,
                              int bitsPerSample, int sampleRate = 44100);
    // A stereo sample of two channels of equal length.
    static Sample makeStereoSample (const std::string& name, const std::vector<float>& left,
                                    const std::vector<float>& right, int bitsPerSample, int sampleRate = 44100);

    // Frames of raw bytes as they should appear in the file, e.g. { 0x7f, 0xff }.
    static Sample makeRawSample (const std::string& name, std::initializer_list<unsigned char> bytes,
                                 int bitsPerSample, int sampleRate = 44100);

private:
    juce::int64 getDirectorySize() const;
    static juce::int64 dataBytes (const Sample& s);
    static juce::int64 tableBytes (const std::vector<Sample>& samples);

    struct Item
    {
        juce::MemoryBlock bytes;
        std::vector<Sample> samples;
        bool isSampleTable = false;
    };

    std::vector<Item> items;
};

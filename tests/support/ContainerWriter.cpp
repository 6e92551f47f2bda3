/*
 * Builds sample containers in memory and can write them to a file. The add calls chain and keep
 * what they are given as items in call order. build then goes over the items twice, first
 * measuring the directory and then writing it, while the audio of the sample tables gathers in a
 * second block that goes behind it. Integers in the directory are four bytes, lowest byte first,
 * but encode stores sample words highest byte first. Contents are not checked, so a caller can
 * also lay out containers that a reader has to reject.
 */
#include "ContainerWriter.h"

#include <cmath>
#include <cstring>

namespace
{
    void appendInt (juce::MemoryBlock& block, int value)
    {
        const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint32) value);
        block.append (&le, 4);
    }

    // The length counts bytes and no terminator follows: "ab" becomes 02 00 00 00 61 62.
    void appendName (juce::MemoryBlock& block, const std::string& name)
    {
        appendInt (block, (int) name.size());
        block.append (name.data(), name.size());
    }

    // Must agree with what build writes for one record: the name with its length, then four
    // integers. The name "a" gives 4 + 1 + 16 = 21 bytes.
    size_t recordBytes (const ContainerWriter::Sample& s)
    {
        return 4 + s.name.size() + 16;
    }
}

ContainerWriter& ContainerWriter::addEntry (const std::string& name, const void* data, size_t numBytes)
{
    Item item;
    appendName (item.bytes, name);
    appendInt (item.bytes, (int) numBytes);
    item.bytes.append (data, numBytes);
    items.push_back (std::move (item));
    return *this;
}

ContainerWriter& ContainerWriter::addEntry (const std::string& name, const juce::MemoryBlock& payload)
{
    return addEntry (name, payload.getData(), payload.getSize());
}

ContainerWriter& ContainerWriter::addSetupXml (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    return addEntry ("setup.xml", utf8.data(), utf8.size());
}

// The bytes join the directory as they are, with no name or size in front. build still counts
// them, so the sample offsets stay right.
ContainerWriter& ContainerWriter::addRaw (const void* data, size_t numBytes)
{
    Item item;
    item.bytes.append (data, numBytes);
    items.push_back (std::move (item));
    return *this;
}

ContainerWriter& ContainerWriter::addRawInt (int value)
{
    juce::MemoryBlock b;
    appendInt (b, value);
    return addRaw (b.getData(), b.getSize());
}

ContainerWriter& ContainerWriter::addRawName (const std::string& name)
{
    juce::MemoryBlock b;
    appendName (b, name);
    return addRaw (b.getData(), b.getSize());
}

// Samples are kept apart from bytes because their records hold offsets, which are known only once
// the whole directory can be measured.
ContainerWriter& ContainerWriter::addSamples (std::vector<Sample> samples)
{
    Item item;
    item.isSampleTable = true;
    item.samples = std::move (samples);
    items.push_back (std::move (item));
    return *this;
}

juce::MemoryBlock ContainerWriter::build() const
{
    // The directory's size fixes where sample data start, so measure it first.
    size_t directoryBytes = 0;

    for (const auto& item : items)
    {
        if (! item.isSampleTable)
        {
            directoryBytes += item.bytes.getSize();
            continue;
        }

        directoryBytes += 4 + 7 + 4;   // name length, "samples", record count

        for (const auto& s : item.samples)
            directoryBytes += recordBytes (s);
    }

    juce::MemoryBlock out;
    juce::MemoryBlock data;

    for (const auto& item : items)
    {
        if (! item.isSampleTable)
        {
            out.append (item.bytes.getData(), item.bytes.getSize());
            continue;
        }

        appendName (out, "samples");
        appendInt (out, (int) item.samples.size());

        for (const auto& s : item.samples)
        {
            // At least 1, so that a depth below 8 bits does not lead to a division by zero.
            const auto bytesPerFrame = (size_t) juce::jmax (1, s.bitsPerSample / 8);
            // Offsets count from the start of the container. With one table of two 8-byte samples
            // "a" and "b" and nothing else, the directory takes 15 + 21 + 21 = 57 bytes and the
            // offsets are 57 and 65.
            const auto offset = (int) (directoryBytes + data.getSize());

            appendName (out, s.name);
            appendInt (out, s.sampleRate);
            appendInt (out, s.lengthOverride.value_or ((int) (s.data.getSize() / bytesPerFrame)));
            appendInt (out, s.bitsPerSample);
            appendInt (out, s.dataOffsetOverride.value_or (offset));
            // The real bytes go in even when the record's length or offset is overridden, so one
            // false record does not move the data of the next.
            data.append (s.data.getData(), s.data.getSize());
        }
    }

    // The offsets already written rest on the first pass, so a field added to one pass alone would
    // make them all point to the wrong place.
    jassert (out.getSize() == directoryBytes);
    out.append (data.getData(), data.getSize());
    return out;
}

bool ContainerWriter::writeTo (const juce::File& file) const
{
    const auto bytes = build();
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

juce::MemoryBlock ContainerWriter::encode (const float* values, int numFrames, int bitsPerSample)
{
    juce::MemoryBlock out;

    // Other depths give an empty block.
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return out;

    const int bytesPerFrame = bitsPerSample / 8;
    out.setSize ((size_t) numFrames * (size_t) bytesPerFrame);
    auto* dest = static_cast<juce::uint8*> (out.getData());

    for (int i = 0; i < numFrames; ++i, dest += bytesPerFrame)
    {
        juce::uint32 word;

        if (bitsPerSample == 32)
        {
            // The float's own bits are stored, neither scaled nor clipped: 1.0f becomes 3f 80 00
            // 00.
            std::memcpy (&word, values + i, 4);
        }
        else
        {
            // At 16 bits full scale is 32768: 0.25 becomes 8192, stored as 20 00, and 1.0 is held
            // to 32767 because 32768 does not fit.
            const double fullScale = (double) (1 << (bitsPerSample - 1));
            const auto v = (juce::int64) std::lround ((double) values[i] * fullScale);
            word = (juce::uint32) juce::jlimit ((juce::int64) -fullScale, (juce::int64) fullScale - 1, v);
        }

        for (int b = 0; b < bytesPerFrame; ++b)
            dest[b] = (juce::uint8) (word >> (8 * (bytesPerFrame - 1 - b)));
    }

    return out;
}

ContainerWriter::Sample ContainerWriter::makeSample (const std::string& name, const std::vector<float>& values,
                                                     int bitsPerSample, int sampleRate)
{
    Sample s;
    s.name = name;
    s.sampleRate = sampleRate;
    s.bitsPerSample = bitsPerSample;
    s.data = encode (values.data(), (int) values.size(), bitsPerSample);
    return s;
}

ContainerWriter::Sample ContainerWriter::makeRawSample (const std::string& name, std::initializer_list<unsigned char> bytes,
                                                        int bitsPerSample, int sampleRate)
{
    Sample s;
    s.name = name;
    s.sampleRate = sampleRate;
    s.bitsPerSample = bitsPerSample;
    s.data.append (bytes.begin(), bytes.size());
    return s;
}

#include "ContainerWriter.h"

#include "container/SampleTableLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    // The low byte comes first on any host: 44100, or 0xAC44, is stored as 44 AC 00 00.
    void appendInt (juce::MemoryBlock& block, int value)
    {
        const auto le = juce::ByteOrder::swapIfBigEndian ((juce::uint32) value);
        block.append (&le, 4);
    }

    // The length counts bytes, not characters, and no terminator follows: "samples" becomes 07 00
    // 00 00 and seven bytes.
    void appendName (juce::MemoryBlock& block, const std::string& name)
    {
        appendInt (block, (int) name.size());
        block.append (name.data(), name.size());
    }

    size_t recordBytes (const ContainerWriter::Sample& s, int layout)
    {
        return 4 + s.name.size() + 16 + (layout >= SampleTableLayout::withChannels ? 4 : 0);
    }

    juce::int64 bytesPerFrame (const ContainerWriter::Sample& s)
    {
        return (juce::int64) juce::jmax (1, s.bitsPerSample / 8) * juce::jmax (1, s.numChannels);
    }
}

// The payload is copied, so the caller may release it afterwards. Its size is stored as an int32
// and must fit one.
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

// The size is that of the UTF-8 text, which can be larger than the number of characters.
ContainerWriter& ContainerWriter::addSetupXml (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    return addEntry ("setup.xml", utf8.data(), utf8.size());
}

// Raw bytes count towards the directory's size like any entry, so the sample offsets still point
// at the right data after them.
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

ContainerWriter& ContainerWriter::addSamples (std::vector<Sample> samples)
{
    Item item;
    item.isSampleTable = true;
    item.samples = std::move (samples);
    items.push_back (std::move (item));
    return *this;
}

juce::int64 ContainerWriter::dataBytes (const Sample& s)
{
    if (s.writeFrames)
        return (juce::int64) s.numFrames * bytesPerFrame (s);

    return (juce::int64) s.data.getSize();
}

int ContainerWriter::layoutFor (const std::vector<Sample>& samples)
{
    const bool allMono = std::all_of (samples.begin(), samples.end(), [] (const Sample& s) { return s.numChannels == 1; });
    return allMono ? SampleTableLayout::mono : SampleTableLayout::withChannels;
}

juce::int64 ContainerWriter::tableBytes (const std::vector<Sample>& samples)
{
    const int layout = layoutFor (samples);
    juce::int64 bytes = 4 + (juce::int64) SampleTableLayout::entryName (layout).size() + 4;   // name, record count

    if (layout != SampleTableLayout::mono)
        bytes += 4 + 4;   // the table's byte count, and the name length of 0 after it

    for (const auto& s : samples)
        bytes += (juce::int64) recordBytes (s, layout);

    return bytes;
}

juce::int64 ContainerWriter::getDirectorySize() const
{
    juce::int64 directoryBytes = 0;

    for (const auto& item : items)
        directoryBytes += item.isSampleTable ? tableBytes (item.samples) : (juce::int64) item.bytes.getSize();

    return directoryBytes;
}

juce::int64 ContainerWriter::getTotalSize() const
{
    auto total = getDirectorySize();

    for (const auto& item : items)
        for (const auto& s : item.samples)
            total += dataBytes (s);

    return total;
}

// With a directory of 100 bytes and samples of 3000 and 500 bytes, the offsets are 100 and 3100,
// and the result is 3100. Without samples it is 0.
juce::int64 ContainerWriter::getLargestDataOffset() const
{
    // Each sample starts where the previous one's data end.
    auto offset = getDirectorySize();
    juce::int64 largest = 0;

    for (const auto& item : items)
    {
        for (const auto& s : item.samples)
        {
            largest = juce::jmax (largest, offset);
            offset += dataBytes (s);
        }
    }

    return largest;
}

bool ContainerWriter::writeTo (juce::OutputStream& out, const Progress& progress) const
{
    // The directory's size fixes where sample data start.
    auto offset = getDirectorySize();
    int numSamples = 0;

    for (const auto& item : items)
        numSamples += (int) item.samples.size();

    juce::MemoryBlock directory;

    for (const auto& item : items)
    {
        if (! item.isSampleTable)
        {
            directory.append (item.bytes.getData(), item.bytes.getSize());
            continue;
        }

        const int layout = layoutFor (item.samples);
        appendName (directory, SampleTableLayout::entryName (layout));

        // Builds that know only the mono layout skip the entry by this count and
        // end their directory at the 0 after it.
        if (layout != SampleTableLayout::mono)
        {
            juce::int64 payload = 4;   // the record count

            for (const auto& s : item.samples)
                payload += (juce::int64) recordBytes (s, layout);

            appendInt (directory, (int) payload);
        }

        appendInt (directory, (int) item.samples.size());

        for (const auto& s : item.samples)
        {
            appendName (directory, s.name);
            appendInt (directory, s.sampleRate);
            appendInt (directory, s.lengthOverride.value_or ((int) (dataBytes (s) / bytesPerFrame (s))));
            appendInt (directory, s.bitsPerSample);
            appendInt (directory, s.dataOffsetOverride.value_or ((int) offset));

            if (layout != SampleTableLayout::mono)
                appendInt (directory, s.numChannels);

            offset += dataBytes (s);
        }

        if (layout != SampleTableLayout::mono)
            appendInt (directory, 0);
    }

    jassert ((juce::int64) directory.getSize() == getDirectorySize());

    if (! out.write (directory.getData(), directory.getSize()))
        return false;

    int done = 0;

    for (const auto& item : items)
    {
        for (const auto& s : item.samples)
        {
            if (s.writeFrames)
            {
                const auto before = out.getPosition();

                if (! s.writeFrames (out) || out.getPosition() - before != dataBytes (s))
                    return false;
            }
            else if (! out.write (s.data.getData(), s.data.getSize()))
            {
                return false;
            }

            if (progress)
                progress (++done, numSamples);
        }
    }

    out.flush();
    return true;
}

juce::MemoryBlock ContainerWriter::build() const
{
    juce::MemoryOutputStream out;
    const bool written = writeTo (out);
    jassert (written);
    // The assertion vanishes from release builds, which would leave the variable unused.
    juce::ignoreUnused (written);
    return out.getMemoryBlock();
}

bool ContainerWriter::writeTo (const juce::File& file) const
{
    // The whole file is held in memory here, including frames that come from callbacks; large
    // containers go through the stream version instead.
    const auto bytes = build();
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

void ContainerWriter::encodeInts (const int* values, int numFrames, int bitsPerSample, void* destBytes)
{
    jassert (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24);
    const int bytesPerFrame = bitsPerSample / 8;
    auto* dest = static_cast<juce::uint8*> (destBytes);

    for (int i = 0; i < numFrames; ++i, dest += bytesPerFrame)
    {
        const auto word = (juce::uint32) values[i];

        // The value sits in the top bits, so the shifts run down from 24: at 24 bits, 0x12345678
        // gives 12 34 56. The destination must hold numFrames times bytesPerFrame bytes.
        for (int b = 0; b < bytesPerFrame; ++b)
            dest[b] = (juce::uint8) (word >> (24 - 8 * b));
    }
}

juce::MemoryBlock ContainerWriter::encode (const float* values, int numFrames, int bitsPerSample)
{
    juce::MemoryBlock out;

    // An unsupported depth gives an empty block, not an error.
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
            // Copies the float's bit pattern without converting it, so 1.0 becomes 3F 80 00 00 and
            // values beyond full scale are kept.
            std::memcpy (&word, values + i, 4);
        }
        else
        {
            const double fullScale = (double) (1 << (bitsPerSample - 1));
            const auto v = (juce::int64) std::lround ((double) values[i] * fullScale);
            // At 16 bits full scale is 32768: 0.5 gives 16384, or 40 00, while 1.0 gives 32768 and
            // is limited to 32767, or 7F FF. -1.0 fits exactly as 80 00.
            word = (juce::uint32) juce::jlimit ((juce::int64) -fullScale, (juce::int64) fullScale - 1, v);
        }

        // Unlike in encodeInts, the value sits in the low bits, so at 16 bits the shifts are 8 and
        // then 0.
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

ContainerWriter::Sample ContainerWriter::makeStereoSample (const std::string& name, const std::vector<float>& left,
                                                           const std::vector<float>& right, int bitsPerSample, int sampleRate)
{
    jassert (left.size() == right.size());
    std::vector<float> interleaved (2 * std::min (left.size(), right.size()));

    for (size_t i = 0; i < interleaved.size() / 2; ++i)
    {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }

    auto s = makeSample (name, interleaved, bitsPerSample, sampleRate);
    s.numChannels = 2;
    return s;
}

// The depth does not alter the bytes; it only decides how many frames they count as, so four bytes
// at 16 bits are two frames.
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

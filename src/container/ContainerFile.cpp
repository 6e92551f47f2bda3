#include "container/ContainerFile.h"

#include "container/BinAudioFormat.h"
#include "container/SampleTableLayout.h"
#include "Limits.h"

namespace
{
    // A local path may be relative (tools, tests); the framework's File wants it absolute.
    juce::File fileForPath (const std::string& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
    }

    // Reads the container's directory without ever trusting a length it has not checked
    // against the bytes that remain, so a damaged file costs at most its own size.
    class DirectoryReader
    {
    public:
        explicit DirectoryReader (juce::InputStream& s)
            : stream (s), total (juce::jmax ((juce::int64) 0, s.getTotalLength()))
        {
        }

        // Reads no further than `end` (an entry's last byte + 1) within the file.
        DirectoryReader (juce::InputStream& s, juce::int64 end)
            : stream (s), total (juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, s.getTotalLength()), end))
        {
        }

        juce::int64 remaining() const { return juce::jmax ((juce::int64) 0, total - stream.getPosition()); }
        juce::int64 totalLength() const { return total; }

        // Past the end every integer is 0, which is how the directory ends.
        int readInt()
        {
            return remaining() >= 4 ? stream.readInt() : 0;
        }

        bool readBytes (juce::MemoryBlock& block, int numBytes)
        {
            if (numBytes < 0 || numBytes > remaining())
                return false;

            block.setSize ((size_t) numBytes);
            return numBytes == 0 || stream.read (block.getData(), numBytes) == numBytes;
        }

        bool skip (int numBytes)
        {
            if (numBytes < 0 || numBytes > remaining())
                return false;

            return stream.setPosition (stream.getPosition() + numBytes);
        }

    private:
        juce::InputStream& stream;
        const juce::int64 total;
    };

    std::string textUpToZero (const juce::MemoryBlock& block)
    {
        const auto* data = static_cast<const char*> (block.getData());
        const auto size = block.getSize();
        size_t length = 0;

        while (length < size && data[length] != 0)
            ++length;

        return std::string (data, length);
    }

    // The frames of a record whose bytes actually lie in the file. A record may claim
    // up to 2^31 frames; buffers are sized from this instead, so no damaged length can
    // demand more memory than the file could ever fill.
    int framesInFile (juce::int64 fileLength, int dataOffset, int bitsPerSample, int numChannels, int lengthInSamples)
    {
        if (dataOffset < 0 || lengthInSamples <= 0)
            return 0;

        const juce::int64 bytesPerFrame = juce::jmax ((juce::int64) 1, (juce::int64) bitsPerSample / 8) * juce::jmax (1, numChannels);
        const juce::int64 available = juce::jmax ((juce::int64) 0, fileLength - dataOffset) / bytesPerFrame;
        return (int) juce::jmin ((juce::int64) lengthInSamples, available);
    }

    // Appends the records of a sample table to samples; false, appending nothing, for
    // a table that is damaged.
    bool readSampleTable (DirectoryReader& in, int layout, juce::int64 fileLength, std::vector<SampleBinSample>& samples)
    {
        const int count = in.readInt();

        if (count <= 0)
            return true;

        const bool withChannels = layout >= SampleTableLayout::withChannels;
        const int minRecordBytes = Limits::minSampleRecordBytes + (withChannels ? 4 : 0);
        const int fieldBytes = minRecordBytes - 4;   // all but the name's length

        // A count the rest of the file cannot hold is damage, not a table.
        if (count > in.remaining() / minRecordBytes)
            return false;

        std::vector<SampleBinSample> table;
        table.reserve ((size_t) count);
        juce::MemoryBlock nameBytes;

        for (int i = 0; i < count; ++i)
        {
            const int nameLength = in.readInt();

            if (nameLength < 0 || nameLength > in.remaining() - fieldBytes || ! in.readBytes (nameBytes, nameLength))
                return false;

            SampleBinSample s;
            s.name.assign (static_cast<const char*> (nameBytes.getData()), nameBytes.getSize());
            s.sampleRate = in.readInt();
            s.lengthInSamples = in.readInt();
            s.bitsPerSample = in.readInt();
            s.dataOffset = in.readInt();
            s.numChannels = withChannels ? in.readInt() : 1;

            // A channel count the voices cannot play is damage: nothing else tells how
            // the frames are laid out.
            if (s.numChannels < 1 || s.numChannels > SampleTableLayout::maxChannels)
                return false;

            s.lengthInSamples = framesInFile (fileLength, s.dataOffset, s.bitsPerSample, s.numChannels, s.lengthInSamples);
            table.push_back (std::move (s));
        }

        samples.insert (samples.end(), std::make_move_iterator (table.begin()), std::make_move_iterator (table.end()));
        return true;
    }
}

bool ContainerFile::open (const std::string& path)
{
    binPath = path;

    if (path.empty())
        return false;

    binFile = std::make_unique<juce::File> (fileForPath (path));
    binStream = std::make_unique<juce::FileInputStream> (*binFile);

    // A folder opens on some systems but holds no bytes to read.
    return binStream->openedOk() && binFile->existsAsFile();
}

void ContainerFile::openSampleTableOf (const ContainerFile& original)
{
    ready = open (original.binPath) && original.ready;
    samples.clear();
    samples.reserve (original.samples.size());

    for (const auto& from : original.samples)
    {
        SampleBinSample& to = samples.emplace_back();
        to.name = from.name;
        to.sampleRate = from.sampleRate;
        to.bitsPerSample = from.bitsPerSample;
        to.lengthInSamples = from.lengthInSamples;
        to.dataOffset = from.dataOffset;
        to.numChannels = from.numChannels;
    }
}

void ContainerFile::read()
{
    ready = false;
    refusal.clear();

    if (binStream == nullptr || binStream->failedToOpen())
        return;

    DirectoryReader in (*binStream);
    int nameLength = in.readInt();
    juce::MemoryBlock bytes;

    while (nameLength > 0)
    {
        if (binStream->isExhausted() || ! in.readBytes (bytes, nameLength))
            return;

        const auto name = textUpToZero (bytes);
        const int layout = SampleTableLayout::layoutOf (name);

        if (layout == SampleTableLayout::mono)
        {
            ready = readSampleTable (in, layout, binStream->getTotalLength(), samples);
            return;
        }

        if (layout > SampleTableLayout::latestKnown)
        {
            refusal = "it was made for a later version of the plug-in (its sample table has layout "
                      + std::to_string (layout) + "; this version reads layouts 1 to "
                      + std::to_string (SampleTableLayout::latestKnown) + ")";
            return;
        }

        const int payloadSize = in.readInt();

        if (layout != 0)
        {
            // The table's byte count, which older builds skip it by, bounds it.
            if (payloadSize < 0 || payloadSize > in.remaining())
                return;

            DirectoryReader table (*binStream, binStream->getPosition() + payloadSize);
            ready = readSampleTable (table, layout, binStream->getTotalLength(), samples);
            return;
        }

        if (payloadSize > 0)
        {
            const bool isPicture = name.find (".png") != std::string::npos;
            const bool keepBytes = isPicture || name == "setup.xml";

            if (! (keepBytes ? in.readBytes (bytes, payloadSize) : in.skip (payloadSize)))
                return;

            // Decoded without the image cache: the cache knows memory images by the
            // address of their bytes, and a later entry read into reused memory would
            // get the earlier picture back.
            if (name == "background.png")
                background = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
            else if (isPicture)
                images[name.substr (0, name.find (".png"))] = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
            else if (name == "setup.xml")
                setupXml = textUpToZero (bytes);
        }

        nameLength = in.readInt();
    }
}

SampleBinSample* ContainerFile::getSample (const std::string& name)
{
    for (auto& s : samples)
        if (s.name == name)
            return &s;

    return nullptr;
}

juce::Image* ContainerFile::getImage (const std::string& name)
{
    const auto it = images.find (name);
    return it != images.end() ? &it->second : nullptr;
}

bool ContainerFile::loadBackgroundFromFile (const std::string& path)
{
    if (path.empty())
        return false;

    const auto file = fileForPath (path);

    if (! file.existsAsFile())
        return false;

    // Not through the image cache: it knows files by their path and hands back the
    // picture still held from the last load, so reloading an edited background would
    // show the old one.
    background = juce::ImageFileFormat::loadFrom (file);
    return true;
}

bool ContainerFile::loadSetupXMLFromFile (const std::string& path)
{
    if (path.empty())
        return false;

    const auto file = fileForPath (path);

    // A folder opens as a stream and has a size, but reads as no text at all; taking
    // that would report success and wipe the container's setup text.
    if (! file.existsAsFile())
        return false;

    juce::FileInputStream in (file);

    if (! in.openedOk() || in.getTotalLength() <= 0)
        return false;

    setupXml = in.readEntireStreamAsString().toStdString();
    return true;
}

std::unique_ptr<juce::AudioFormatReader> ContainerFile::createReader (SampleBinSample& sample)
{
    return std::unique_ptr<juce::AudioFormatReader> (BinAudioFormat (&sample).createReaderFor (binStream.get(), false));
}

std::unique_ptr<MemoryMappedBinReader> ContainerFile::mapWholeSample (SampleBinSample& sample)
{
    if (binFile == nullptr)
        return nullptr;

    std::unique_ptr<MemoryMappedBinReader> reader (BinAudioFormat (&sample).createMemoryMappedReader (*binFile));

    if (reader == nullptr || ! reader->mapEntireFile()
        || reader->getMappedSection() != juce::Range<juce::int64> (0, sample.lengthInSamples))
        return nullptr;

    return reader;
}

#include "SampleFolder.h"

#include "ContainerWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace
{
    // Walks up from the file to the scanned folder, so a dot name at either level hides it:
    // ".cache/a.wav" as well as "kick/.a.wav". The scanned folder's own name is not tested.
    bool isHidden (const juce::File& file, const juce::File& folder)
    {
        for (auto f = file; f != folder && f.getFullPathName().isNotEmpty(); f = f.getParentDirectory())
            if (f.getFileName().startsWithChar ('.'))
                return true;

        return false;
    }

    // Backslashes become slashes so that a record has the same name on every platform:
    // "snare\hit_v1.wav" gives "snare/hit_v1".
    juce::String recordName (const juce::File& file, const juce::File& folder)
    {
        const auto relative = file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
        return relative.dropLastCharacters (file.getFileExtension().length());
    }
}

int SampleFolder::storedBitDepth (int sourceBits, bool sourceIsFloat)
{
    if (sourceIsFloat)
        return sourceBits == 32 ? 32 : 24;

    // Odd integer depths such as 12 or 20 bits go up to 24, which holds them without loss.
    return (sourceBits == 8 || sourceBits == 16 || sourceBits == 24) ? sourceBits : 24;
}

juce::String SampleFolder::channelSuffix (int channel, int numChannels)
{
    if (numChannels == 2)
        return channel == 0 ? ".L" : ".R";

    // Channels count from 0 but suffixes from 1, so the first of six channels gets ".1".
    return "." + juce::String (channel + 1);
}

SampleFolder::Scan SampleFolder::scan (const juce::File& folder, bool splitChannels, juce::AudioFormatManager& formats)
{
    Scan result;

    if (! folder.isDirectory())
    {
        result.errors.add (folder.getFullPathName() + ": not a folder");
        return result;
    }

    auto files = folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles);
    std::sort (files.begin(), files.end(), [&] (const juce::File& a, const juce::File& b)
               { return recordName (a, folder) < recordName (b, folder); });

    std::map<std::string, juce::File> seen;
    juce::StringArray multichannel;

    for (const auto& file : files)
    {
        if (isHidden (file, folder))
            continue;

        const auto path = file.getFullPathName();

        if (formats.findFormatForFileExtension (file.getFileExtension()) == nullptr)
        {
            result.warnings.add (path + ": not an audio file, skipped");
            continue;
        }

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
        {
            result.errors.add (path + ": unreadable or unsupported audio file");
            continue;
        }

        const auto numChannels = (int) reader->numChannels;
        const auto rate = (int) std::lround (reader->sampleRate);

        if (numChannels < 1 || rate <= 0 || reader->lengthInSamples < 0)
        {
            result.errors.add (path + ": the audio file reports no channels or no sample rate");
            continue;
        }

        if (reader->lengthInSamples > std::numeric_limits<int>::max())
        {
            result.errors.add (path + ": longer than a container record can hold ("
                               + juce::String (std::numeric_limits<int>::max()) + " frames)");
            continue;
        }

        if (const auto why = claimsMoreThanItHolds (*reader, file); why.isNotEmpty())
        {
            result.errors.add (path + ": " + why);
            continue;
        }

        const auto baseName = recordName (file, folder);

        if (numChannels > 2 && ! splitChannels)
        {
            multichannel.add (path + ": has " + juce::String (numChannels) + " channels");

            for (int channel = 0; channel < numChannels; ++channel)
                result.unsplitChannels[(baseName + channelSuffix (channel, numChannels)).toStdString()] = (int) reader->lengthInSamples;

            continue;
        }

        const bool split = numChannels > 1 && splitChannels;

        for (int channel = 0; channel < (split ? numChannels : 1); ++channel)
        {
            PackedSample s;
            s.name = (split ? baseName + channelSuffix (channel, numChannels) : baseName).toStdString();
            s.file = file;
            s.channel = channel;
            s.numChannels = split ? 1 : numChannels;
            s.sampleRate = rate;
            s.numFrames = (int) reader->lengthInSamples;
            s.sourceBits = (int) reader->bitsPerSample;
            s.sourceIsFloat = reader->usesFloatingPointData;
            s.bitsPerSample = storedBitDepth (s.sourceBits, s.sourceIsFloat);

            if (const auto it = seen.find (s.name); it != seen.end())
            {
                result.errors.add (path + ": gives the sample name \"" + juce::String (s.name)
                                   + "\", which " + it->second.getFullPathName() + " gives too");
                continue;
            }

            seen.emplace (s.name, file);
            result.samples.push_back (std::move (s));
        }
    }

    // One error for them all, naming the option: a library of stereo files
    // is one mistake, not one per file.
    if (multichannel.size() == 1)
        result.errors.add (multichannel[0] + "; a sample holds one or two (use --split-channels to pack each channel as a sample of its own)");
    else if (multichannel.size() > 1)
        result.errors.add (juce::String (multichannel.size()) + " files have more than two channels; a sample holds one or two "
                           "(use --split-channels to pack each channel as a sample of its own, \"name.1\", \"name.2\", ...):\n  "
                           + multichannel.joinIntoString ("\n  "));

    std::sort (result.samples.begin(), result.samples.end(),
               [] (const PackedSample& a, const PackedSample& b) { return a.name < b.name; });
    return result;
}

bool SampleFolder::writeFrames (const PackedSample& sample, juce::AudioFormatManager& formats, juce::OutputStream& out)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (sample.file));

    if (reader == nullptr || (int) reader->numChannels < sample.channel + sample.numChannels)
        return false;

    constexpr int chunk = 8192;
    const int numChannels = (int) reader->numChannels;
    const int recordChannels = sample.numChannels;
    // Values of a stereo record interleaved, left then right: its frames as stored.
    const int values = chunk * recordChannels;
    const int bytesPerFrame = sample.bitsPerSample / 8 * recordChannels;

    std::vector<int> frames ((size_t) values), channelFrames ((size_t) chunk * (size_t) recordChannels);
    std::vector<float> floats ((size_t) values);
    std::vector<int*> destinations ((size_t) numChannels, nullptr);

    for (int c = 0; c < recordChannels; ++c)
        destinations[(size_t) (sample.channel + c)] = (recordChannels == 1 ? frames.data() : channelFrames.data() + (size_t) c * chunk);

    juce::HeapBlock<juce::uint8> bytes ((size_t) chunk * (size_t) bytesPerFrame);

    for (juce::int64 start = 0; start < sample.numFrames; start += chunk)
    {
        const int frameCount = (int) juce::jmin ((juce::int64) chunk, (juce::int64) sample.numFrames - start);
        const int n = frameCount * recordChannels;

        if (! reader->read (destinations.data(), numChannels, start, frameCount, false))
            return false;

        if (recordChannels > 1)
            for (int i = 0; i < frameCount; ++i)
                for (int c = 0; c < recordChannels; ++c)
                    frames[(size_t) (i * recordChannels + c)] = channelFrames[(size_t) c * chunk + (size_t) i];

        if (! sample.sourceIsFloat && sample.bitsPerSample != 32)
        {
            // Left-justified integers: keep the top bits, exactly.
            ContainerWriter::encodeInts (frames.data(), n, sample.bitsPerSample, bytes.get());
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                if (sample.sourceIsFloat)
                    std::memcpy (&floats[(size_t) i], &frames[(size_t) i], 4);
                else
                    floats[(size_t) i] = (float) ((double) frames[(size_t) i] / 2147483648.0);
            }

            const auto encoded = ContainerWriter::encode (floats.data(), n, sample.bitsPerSample);
            std::memcpy (bytes.get(), encoded.getData(), encoded.getSize());
        }

        if (! out.write (bytes.get(), (size_t) frameCount * (size_t) bytesPerFrame))
            return false;
    }

    return true;
}

juce::String SampleFolder::claimsMoreThanItHolds (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto format = reader.getFormatName();

    // The size comparison makes sense only for uncompressed audio: an intact FLAC or Ogg file
    // normally decodes to more bytes than it occupies.
    if (! (format.startsWithIgnoreCase ("WAV") || format.startsWithIgnoreCase ("AIFF")) || reader.bitsPerSample <= 0)
        return {};

    // Worked out in double so a huge claimed length cannot overflow. 96000 stereo frames at 16
    // bits claim 96000 * 2 * 2 = 384000 bytes, so a file of 200000 bytes is refused.
    const auto claimed = (double) reader.lengthInSamples * reader.numChannels * (reader.bitsPerSample / 8.0);

    if (claimed <= (double) file.getSize())
        return {};

    return "its header claims " + juce::String (reader.lengthInSamples) + " frames (" + juce::String ((juce::int64) claimed)
           + " bytes) but the file holds " + juce::String (file.getSize()) + " bytes: truncated or damaged";
}

#include "SampleFolderListing.h"

#include "FlacMetadata.h"
#include "SampleFolder.h"
#include "SourceLoop.h"

#include <map>

namespace
{
    // The metadata of each source file, read once for all its channels.
    class MetadataCache
    {
    public:
        explicit MetadataCache (juce::AudioFormatManager& f) : formats (f) {}

        const juce::StringPairArray& of (const juce::File& file)
        {
            const auto key = file.getFullPathName();

            if (const auto it = cache.find (key); it != cache.end())
                return it->second;

            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            auto metadata = reader != nullptr ? reader->metadataValues : juce::StringPairArray();

            // The framework's FLAC reader reports no loop: the file's own blocks hold it.
            if (reader != nullptr && reader->getFormatName().containsIgnoreCase ("flac"))
                metadata.addArray (FlacMetadata::read (file));

            return cache[key] = metadata;
        }

    private:
        juce::AudioFormatManager& formats;
        std::map<juce::String, juce::StringPairArray> cache;
    };
}

SampleFolderListing::Outcome SampleFolderListing::describe (const juce::File& folder, bool splitChannels)
{
    Outcome outcome;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    auto scan = SampleFolder::scan (folder, splitChannels, formats);
    outcome.errors = std::move (scan.errors);
    outcome.warnings = std::move (scan.warnings);

    if (! folder.isDirectory())
        return outcome;

    auto& text = outcome.text;
    text << folder.getFullPathName() << "\n\n";
    text << "Samples (" << juce::String ((int) scan.samples.size()) << "):\n";
    text << juce::String::formatted ("  %-40s %8s %8s %5s %10s %9s  %s\n", "name", "channels", "rate", "bits", "frames",
                                     "seconds", "loop");

    MetadataCache metadata (formats);

    for (const auto& s : scan.samples)
    {
        const double seconds = s.sampleRate > 0 ? (double) s.numFrames / s.sampleRate : 0.0;
        const auto found = SourceLoop::fromMetadata (metadata.of (s.file), s.numFrames);

        text << "  " << juce::String (s.name).paddedRight (' ', 40)
             << juce::String::formatted (" %8d %8d %5d %10d %9.3f", s.numChannels, s.sampleRate, s.bitsPerSample, s.numFrames, seconds);

        if (found.loop.has_value())
            text << "  " << found.loop->attributes();

        text << "\n";

        for (const auto& remark : found.remarks)
            text << "      (" << remark << ")\n";
    }

    return outcome;
}

#include "ImportedInstrument.h"

#include "FlacMetadata.h"
#include "SampleFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

void ImportReport::imported (const std::string& what, int count)
{
    counts[what] += count;
}

void ImportReport::notMapped (const std::string& feature, const std::string& where)
{
    missing[feature].push_back (where);
}

void ImportReport::note (const std::string& text)
{
    remarks.push_back (text);
}

juce::String ImportReport::text() const
{
    // Places beyond this many per feature are counted, not listed.
    constexpr size_t placesListed = 5;
    juce::String out;
    out << "Imported:\n";

    for (const auto& [what, count] : counts)
        out << "  " << what << ": " << count << "\n";

    if (missing.empty())
    {
        out << "Not mapped: nothing\n";
    }
    else
    {
        out << "Not mapped:\n";

        for (const auto& [feature, places] : missing)
        {
            out << "  " << feature << " (" << (int) places.size() << "x): ";

            for (size_t i = 0; i < places.size() && i < placesListed; ++i)
                out << (i > 0 ? ", " : "") << places[i];

            if (places.size() > placesListed)
                out << ", and " << (int) (places.size() - placesListed) << " more";

            out << "\n";
        }
    }

    for (const auto& remark : remarks)
        out << "Note: " << remark << "\n";

    return out;
}

std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file, juce::AudioFormatManager& formats)
{
    if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (file) })
        return reader;

    for (auto* format : formats)
        if (auto in = file.createInputStream())
            if (std::unique_ptr<juce::AudioFormatReader> reader { format->createReaderFor (in.release(), true) })
                return reader;

    return nullptr;
}

AudioFileFacts probeAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto reader = openAudioFile (file, formats);

    if (reader == nullptr)
        throw ImportError (file.getFullPathName().toStdString() + ": not an audio file this importer reads (WAV, AIFF, FLAC, Ogg Vorbis)");

    if (const auto why = SampleFolder::claimsMoreThanItHolds (*reader, file); why.isNotEmpty())
        throw ImportError (file.getFullPathName().toStdString() + ": " + why.toStdString());

    AudioFileFacts facts;
    facts.numChannels = (int) reader->numChannels;
    facts.numFrames = reader->lengthInSamples;
    facts.sampleRate = reader->sampleRate;
    facts.metadata = reader->metadataValues;

    // The framework's FLAC reader reports no loop or root note: read them from the file's own blocks.
    if (reader->getFormatName().containsIgnoreCase ("flac"))
        facts.metadata.addArray (FlacMetadata::read (file));
    return facts;
}

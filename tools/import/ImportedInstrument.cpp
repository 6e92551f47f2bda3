#include "ImportedInstrument.h"

#include "FlacMetadata.h"
#include "SampleFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <limits>

void ImportReport::imported (const std::string& what, int count)
{
    counts[what] += count;
}

void ImportReport::notMapped (const std::string& feature, const std::string& where, int affected)
{
    missing[feature].push_back (where);
    affectedAt[feature].push_back (std::max (0, affected));
}

void ImportReport::alsoAffects (const std::string& feature, const std::string& where, int more)
{
    auto& places = missing[feature];
    auto& affected = affectedAt[feature];

    // The place given last is the one met again, mostly.
    for (size_t i = places.size(); i-- > 0;)
    {
        if (places[i] == where)
        {
            affected[i] += std::max (0, more);
            return;
        }
    }

    places.push_back (where);
    affected.push_back (std::max (0, more));
}

void ImportReport::note (const std::string& text)
{
    remarks.push_back (text);
}

void ImportReport::countIn (const std::string& one, const std::string& many)
{
    unitOne = one;
    unitMany = many;
}

int ImportReport::affected (const std::string& feature) const
{
    const auto it = affectedAt.find (feature);
    int total = 0;

    if (it != affectedAt.end())
        for (const auto n : it->second)
            total += n;

    return total;
}

juce::String ImportReport::count (int n) const
{
    return juce::String (n) + " " + (n == 1 ? unitOne : unitMany);
}

juce::String ImportReport::text() const
{
    return text (std::numeric_limits<size_t>::max(), {});
}

juce::String ImportReport::summary (const juce::String& reportFile) const
{
    return text (placesSummarised, reportFile);
}

// One line a feature: "feature (Nx): place, place, ..." where each place
// affects one region, "feature (Nx, M regions): place (30 regions), place, ..."
// where some affect more (or none), so a list of thousands stays one line a
// feature and a search for the feature finds all of it.
juce::String ImportReport::text (size_t placesListed, const juce::String& reportFile) const
{
    juce::String out;
    out << "Imported:\n";

    for (const auto& [what, n] : counts)
        out << "  " << what << ": " << n << "\n";

    bool cut = false;

    if (missing.empty())
    {
        out << "Not mapped: nothing\n";
    }
    else
    {
        out << "Not mapped (how often, where, and the " << unitMany << " affected where a place affects other than one):\n";

        for (const auto& [feature, places] : missing)
        {
            const auto& affects = affectedAt.at (feature);
            const bool onePerPlace = std::all_of (affects.begin(), affects.end(), [] (int n) { return n == 1; });
            out << "  " << feature << " (" << (int) places.size() << "x";

            if (! onePerPlace)
                out << ", " << count (affected (feature));

            out << "): ";

            for (size_t i = 0; i < places.size() && i < placesListed; ++i)
            {
                out << (i > 0 ? ", " : "") << places[i];

                if (! onePerPlace && affects[i] != 1)
                    out << " (" << count (affects[i]) << ")";
            }

            if (places.size() > placesListed)
            {
                out << ", and " << (int) (places.size() - placesListed) << " more";
                cut = true;
            }

            out << "\n";
        }
    }

    for (const auto& remark : remarks)
        out << "Note: " << remark << "\n";

    if (cut)
        out << "Every place is listed in " << reportFile << "\n";

    return out;
}

std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file, juce::AudioFormatManager& formats)
{
    if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (file) })
        return reader;

    // Each format gets a fresh stream: the reader owns it on success, and the true flag has it
    // deleted on failure, so a stream cannot serve a second try.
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

// A folder of recordings: every audio file below it, at any depth, read for
// what its name and its own chunks say, then laid out by RecordingMapper.

#include "Importers.h"

#include "SourceLoop.h"

#include <algorithm>

namespace
{
    // Far more than any instrument's recordings; a folder holding more is
    // likely the wrong folder (a home folder, a whole sample collection).
    constexpr int maxRecordings = 20000;

    bool isHidden (const juce::File& file, const juce::File& folder)
    {
        for (auto f = file; f != folder && f.getFullPathName().isNotEmpty(); f = f.getParentDirectory())
            if (f.getFileName().startsWithChar ('.'))
                return true;

        return false;
    }

    // The root key a WAV file's "smpl" or "inst" chunk, or an AIFF file's
    // "INST" chunk, gives; the framework reports either as MidiUnityNote.
    std::optional<int> fileRootOf (const juce::StringPairArray& metadata)
    {
        if (! metadata.containsKey ("MidiUnityNote"))
            return std::nullopt;

        const int key = metadata["MidiUnityNote"].getIntValue();
        return key >= 0 && key <= 127 ? std::optional<int> (key) : std::nullopt;
    }

    SampleLoop loopOf (const SourceLoop::Found& found)
    {
        SampleLoop loop;

        if (found.loop.has_value())
        {
            loop.mode = found.loop->mode == "sustain" ? SampleLoop::SUSTAIN : SampleLoop::CONTINUOUS;
            loop.start = found.loop->start;
            loop.end = found.loop->end;
        }

        return loop;
    }
}

Importers::RecordingImport Importers::importRecordings (const juce::File& folder, const RecordingOptions& options)
{
    const auto folderPath = folder.getFullPathName().toStdString();

    if (! folder.isDirectory())
        throw ImportError (folderPath + ": not a folder");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    RecordingImport result;
    auto& instrument = result.instrument;
    auto& report = instrument.report;
    instrument.origin = folderPath;

    auto files = folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles);
    std::vector<std::pair<std::string, juce::File>> audio;

    for (const auto& file : files)
    {
        if (isHidden (file, folder))
            continue;

        const auto path = file.getRelativePathFrom (folder).replaceCharacter ('\\', '/').toStdString();

        if (formats.findFormatForFileExtension (file.getFileExtension()) == nullptr)
        {
            report.notMapped ("files that are not audio (skipped)", path);
            continue;
        }

        audio.emplace_back (path, file);
    }

    if ((int) audio.size() > maxRecordings)
        throw ImportError (folderPath + ": holds " + std::to_string (audio.size()) + " audio files, more than the "
                           + std::to_string (maxRecordings) + " a folder of recordings may hold");

    std::sort (audio.begin(), audio.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Recording> recordings;

    for (const auto& [path, file] : audio)
    {
        const auto facts = probeAudioFile (file);

        Recording r;
        r.path = path;
        r.file = file;
        r.name = RecordingName::parse (juce::String (path).upToLastOccurrenceOf (".", false, false).toStdString(), options.octaveOffset);
        r.numChannels = facts.numChannels;
        r.numFrames = facts.numFrames;
        r.sampleRate = facts.sampleRate;
        r.fileRoot = fileRootOf (facts.metadata);

        const auto loop = SourceLoop::fromMetadata (facts.metadata, facts.numFrames);
        r.loop = loopOf (loop);

        for (const auto& remark : loop.remarks)
            report.notMapped ("what a file's loops hold beyond one forward loop", path + ": " + remark.toStdString());

        if (facts.metadata["MidiPitchFraction"].getLargeIntValue() != 0 || facts.metadata["Detune"].getIntValue() != 0)
            report.notMapped ("a file's fine tuning (a pitch fraction or detune in its chunk)", path);

        recordings.push_back (std::move (r));
    }

    if (recordings.empty())
        throw ImportError (folderPath + ": holds no audio file (WAV, AIFF, FLAC, Ogg Vorbis)");

    const auto folderName = folder.getFileName().toStdString();
    const auto mapping = RecordingMapper::map (recordings, options.spread, folderName);
    RecordingMapper::build (mapping, recordings, instrument);
    result.table = RecordingMapper::table (mapping, recordings);

    instrument.name = instrument.patches.size() == 1 ? instrument.patches.front().name : folderName;
    instrument.about.push_back ("Mapped by vh-import from the names of " + std::to_string (mapping.placed.size()) + " recordings");
    return result;
}

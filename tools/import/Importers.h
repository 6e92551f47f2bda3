#pragma once

#include "ImportedInstrument.h"
#include "RecordingMapper.h"

// The formats vh-import reads. Each reads its source whole, checks it as it
// goes and throws ImportError naming the file (and line or byte offset) at the
// first thing it cannot read; it never writes outside stagingFolder.
namespace Importers
{
// An .sfz file (with the files it #includes and the samples it names).
ImportedInstrument importSfz (const juce::File& sfzFile);
// The same, with a folder for trimmed copies of samples that regions start
// (offset) or end (end) inside: the container has no start point per
// placement. Without one, offset and end are reported as not mapped.
ImportedInstrument importSfz (const juce::File& sfzFile, const juce::File& stagingFolder);

// What a kit import does with an instrument naming a sample file the kit
// lacks: refuse the kit (the default: a kit is imported whole or not at all),
// or leave the instrument out, its key silent, and say so in the report.
enum class MissingSamples { refuse, leaveOut };

// The report's entry for an instrument left out for a missing file, one place
// per instrument; a note beside it names every such instrument and file.
inline constexpr const char* instrumentsLeftOut = "instruments left out: a sample file is missing (--leave-out-missing)";

// A Hydrogen drum kit: its drumkit.xml, or the folder holding it.
ImportedInstrument importHydrogenKit (const juce::File& kit, MissingSamples missing = MissingSamples::refuse);

// A folder of recordings (WAV, AIFF, FLAC, Ogg Vorbis, at any depth), mapped
// by what their names say (RecordingName, RecordingMapper). Files a name does
// not place are left out and named in the report; an instrument without
// patches means that no file was placed. The mapping comes as a table too, for
// a look before anything is written.
struct RecordingOptions
{
    int octaveOffset = 0;               // octaves added to every note name
    RecordingMapper::Spread spread = RecordingMapper::Spread::nearest;
};

struct RecordingImport
{
    ImportedInstrument instrument;
    juce::String table;
};

RecordingImport importRecordings (const juce::File& folder, const RecordingOptions& options = {});

// A SoundFont 2 file. Its samples live inside it: they are written as WAV
// files into stagingFolder, which the caller made and removes.
ImportedInstrument importSoundFont (const juce::File& sf2File, const juce::File& stagingFolder);
}

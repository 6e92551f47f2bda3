#pragma once

#include "ImportedInstrument.h"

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

// A Hydrogen drum kit: its drumkit.xml, or the folder holding it.
ImportedInstrument importHydrogenKit (const juce::File& kit);

// A SoundFont 2 file. Its samples live inside it: they are written as WAV
// files into stagingFolder, which the caller made and removes.
ImportedInstrument importSoundFont (const juce::File& sf2File, const juce::File& stagingFolder);
}

#include "Importers.h"

ImportedInstrument Importers::importSoundFont (const juce::File& sf2File, const juce::File&)
{
    throw ImportError (sf2File.getFullPathName().toStdString() + ": SoundFont 2 files cannot be imported yet");
}
